// The embedding parameters' presets and their JSON form: a writer whose every value is a JSON
// string, and a reader that takes those strings or native JSON values back.
#include "quillmere/conformer/params.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>

#include "json_value.hpp"
#include "quillmere/errors/display.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::conformer {

namespace {

using detail::JsonValue;

// Builds the named parameter presets and converts parameters to and from JSON. One table ties each
// scalar key to a member of EmbedParams, and both directions walk it: the writer turns members
// into quoted text, and the reader looks each key up in the parsed document and overwrites the
// member when the key is present. The coordinate map is handled apart from the table because it is
// nested. Reading works on a copy of the receiver, so a fault part-way leaves the receiver as it
// was.
EmbedParams preset(std::uint32_t et_version, bool enforce_chirality, bool torsions, bool knowledge, bool small_rings,
                   bool macrocycles) {
  EmbedParams p;
  p.et_version = et_version;
  p.enforce_chirality = enforce_chirality;
  p.use_exp_torsion_angle_prefs = torsions;
  p.use_basic_knowledge = knowledge;
  p.use_small_ring_torsions = small_rings;
  p.use_macrocycle_torsions = macrocycles;
  p.use_macrocycle14config = macrocycles;
  return p;
}

// The members of the JSON form in their written (and read) order, with the field each one holds.
enum class FieldKind : std::uint8_t { F64, Bool, U32, I32 };

// Exactly the pointer that `kind` names is set and the others stay null. Code that uses an entry
// must switch on `kind` first, as going through a null member pointer is undefined.
struct FieldRef {
  const char* key;
  FieldKind kind;
  double EmbedParams::* f64 = nullptr;
  bool EmbedParams::* flag = nullptr;
  std::uint32_t EmbedParams::* u32 = nullptr;
  std::int32_t EmbedParams::* i32 = nullptr;
};

// These builders keep `kind` and pointer in step: the parameter type rejects a member of another
// type at compile time. They fill FieldRef by position, so reordering its pointers means changing
// the nullptr padding here too.
constexpr FieldRef f64_field(const char* key, double EmbedParams::* m) { return {key, FieldKind::F64, m}; }
constexpr FieldRef bool_field(const char* key, bool EmbedParams::* m) { return {key, FieldKind::Bool, nullptr, m}; }
constexpr FieldRef u32_field(const char* key, std::uint32_t EmbedParams::* m) {
  return {key, FieldKind::U32, nullptr, nullptr, m};
}
constexpr FieldRef i32_field(const char* key, std::int32_t EmbedParams::* m) {
  return {key, FieldKind::I32, nullptr, nullptr, nullptr, m};
}

// An entry added here is both written and read. The order also decides which fault is reported
// when several members are bad: the first in this table, whatever their order in the text.
constexpr FieldRef k_fields[] = {
    f64_field("basinThresh", &EmbedParams::basin_thresh),
    f64_field("boundsMatForceScaling", &EmbedParams::bounds_mat_force_scaling),
    f64_field("boxSizeMult", &EmbedParams::box_size_mult),
    bool_field("clearConfs", &EmbedParams::clear_confs),
    bool_field("embedFragmentsSeparately", &EmbedParams::embed_fragments_separately),
    bool_field("enableSequentialRandomSeeds", &EmbedParams::enable_sequential_random_seeds),
    bool_field("enforceChirality", &EmbedParams::enforce_chirality),
    u32_field("ETversion", &EmbedParams::et_version),
    bool_field("forceTransAmides", &EmbedParams::force_trans_amides),
    bool_field("ignoreSmoothingFailures", &EmbedParams::ignore_smoothing_failures),
    u32_field("maxIterations", &EmbedParams::max_iterations),
    i32_field("numThreads", &EmbedParams::num_threads),
    u32_field("numZeroFail", &EmbedParams::num_zero_fail),
    bool_field("onlyHeavyAtomsForRMS", &EmbedParams::only_heavy_atoms_for_rms),
    f64_field("optimizerForceTol", &EmbedParams::optimizer_force_tol),
    f64_field("pruneRmsThresh", &EmbedParams::prune_rms_thresh),
    bool_field("randNegEig", &EmbedParams::rand_neg_eig),
    i32_field("randomSeed", &EmbedParams::random_seed),
    bool_field("symmetrizeConjugatedTerminalGroupsForPruning",
               &EmbedParams::symmetrize_conjugated_terminal_groups_for_pruning),
    u32_field("timeout", &EmbedParams::timeout),
    bool_field("trackFailures", &EmbedParams::track_failures),
    bool_field("useBasicKnowledge", &EmbedParams::use_basic_knowledge),
    bool_field("useExpTorsionAnglePrefs", &EmbedParams::use_exp_torsion_angle_prefs),
    bool_field("useMacrocycle14config", &EmbedParams::use_macrocycle14config),
    bool_field("useMacrocycleTorsions", &EmbedParams::use_macrocycle_torsions),
    bool_field("useRandomCoords", &EmbedParams::use_random_coords),
    bool_field("useSmallRingTorsions", &EmbedParams::use_small_ring_torsions),
    bool_field("useSymmetryForPruning", &EmbedParams::use_symmetry_for_pruning),
    bool_field("verbose", &EmbedParams::verbose),
};

// Leaves the value string open: for "timeout" the new element is "timeout":" and the caller must
// append the value to members.back() and close the quote. The key is not escaped, so it must hold
// no quote, backslash or control character.
void open_member(std::vector<std::string>& members, std::string_view key) {
  std::string m;
  m.push_back('"');
  m.append(key);
  m.append("\":\"");
  members.push_back(std::move(m));
}

void write_float_member(std::vector<std::string>& members, std::string_view key, double value) {
  open_member(members, key);
  errors::append_float_message(members.back(), value);
  members.back().push_back('"');
}

void write_bool_member(std::vector<std::string>& members, std::string_view key, bool value) {
  open_member(members, key);
  members.back().append(value ? "true" : "false");
  members.back().push_back('"');
}

void write_u32_member(std::vector<std::string>& members, std::string_view key, std::uint32_t value) {
  open_member(members, key);
  members.back().append(std::to_string(value));
  members.back().push_back('"');
}

void write_i32_member(std::vector<std::string>& members, std::string_view key, std::int32_t value) {
  open_member(members, key);
  members.back().append(std::to_string(value));
  members.back().push_back('"');
}

// The subject is the JSON key, giving texts such as "timeout must be an unsigned 32-bit integer".
std::string must_be(std::string_view subject, std::string_view expected) {
  return std::string(subject) + " must be " + std::string(expected);
}

// Whole-text decimal readers; the standard parsers take no leading "+".
template <class T>
std::optional<T> parse_decimal_integer(std::string_view text, bool allow_minus) {
  // The sign is taken off first so that what remains can be required to be digits alone: "+5"
  // reads as 5, while "+-5", " 5" and "5 " are refused.
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    if (negative && !allow_minus) return std::nullopt;
    text.remove_prefix(1);
  }
  // The emptiness test also covers a lone sign, for which all_of would return true on no
  // characters.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // The minus goes back on before parsing so that from_chars applies the true range of T:
  // "-2147483648" fits 32 bits although its digits alone do not. A value out of range gives no
  // result rather than a wrapped one.
  std::string digits = negative ? "-" + std::string(text) : std::string(text);
  T value{};
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Takes an optional sign, then a decimal number or inf, infinity or nan in any letter case. The
// whole text must be used up, so blanks or a unit after the number are refused.
std::optional<double> parse_float_text(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  std::string lower(body);
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "inf" || lower == "infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
  // from_chars would accept a minus of its own, so without this test "+-1" would read as -1.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.')) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Tested before the range error, since from_chars still reports where the number ends in that
  // case: "1e999x" is refused, while "1e999" goes on to the branch below.
  if (end != body.data() + body.size()) return std::nullopt;
  // from_chars leaves `value` unchanged on a range error, hence the second parse with strtod.
  if (ec == std::errc::result_out_of_range) {
    // Too large a literal reads as infinity, too small as zero, as decimal readers round.
    value = std::strtod(std::string(body).c_str(), nullptr);
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// A Number node has passed the reader's grammar and overflow checks, so strtod suffices and the
// result is finite. Infinity and NaN can enter only through the string form.
std::optional<double> read_float_value(const JsonValue& v) {
  if (v.kind == JsonValue::Kind::Number) return std::strtod(v.text.c_str(), nullptr);
  if (v.kind == JsonValue::Kind::String) return parse_float_text(v.text);
  return std::nullopt;
}

// A JSON integer (no fraction or exponent) in the range of T.
template <class T>
std::optional<T> integral_number(const JsonValue& v) {
  // The test is on the spelling, not the value: 5 is accepted, while 5.0 and 5e0 are refused.
  if (v.kind != JsonValue::Kind::Number || !v.integral) return std::nullopt;
  std::string_view text = v.text;
  // JSON allows -0, but the parser below refuses any minus for an unsigned T, so it is settled
  // here.
  if (text == "-0") return T{0};
  return parse_decimal_integer<T>(text, std::is_signed_v<T>);
}

// Accepts true and false, the integers 0 and 1, and the strings "true", "false", "1" and "0". The
// strings are compared exactly, so "True" is refused, and so is the number 1.0.
std::optional<bool> read_bool_value(const JsonValue& v) {
  if (v.kind == JsonValue::Kind::Bool) return v.boolean;
  if (v.kind == JsonValue::Kind::Number) {
    auto n = integral_number<std::uint64_t>(v);
    if (n && *n <= 1) return *n == 1;
    return std::nullopt;
  }
  if (v.kind == JsonValue::Kind::String) {
    if (v.text == "true" || v.text == "1") return true;
    if (v.text == "false" || v.text == "0") return false;
  }
  return std::nullopt;
}

// Both forms share the range check of T. The string form may also have a leading plus, which the
// JSON grammar forbids for a native number.
template <class T>
std::optional<T> read_integer_value(const JsonValue& v) {
  if (v.kind == JsonValue::Kind::Number) return integral_number<T>(v);
  if (v.kind == JsonValue::Kind::String) return parse_decimal_integer<T>(v.text, std::is_signed_v<T>);
  return std::nullopt;
}

// A missing key keeps the value already in `out`, which is how a partial document changes just the
// parameters it names. A null is not a missing key: no reader accepts it, so it fails. `out` is
// written only after the value has been read successfully.
Result<void, std::string> read_member(const JsonValue& object, const FieldRef& field, EmbedParams& out) {
  const JsonValue* v = object.find(field.key);
  if (v == nullptr) return {};
  switch (field.kind) {
    case FieldKind::F64: {
      auto value = read_float_value(*v);
      if (!value) return fail(must_be(field.key, "a floating-point number"));
      out.*field.f64 = *value;
      return {};
    }
    case FieldKind::Bool: {
      auto value = read_bool_value(*v);
      if (!value) return fail(must_be(field.key, "a boolean"));
      out.*field.flag = *value;
      return {};
    }
    case FieldKind::U32: {
      auto value = read_integer_value<std::uint32_t>(*v);
      if (!value) return fail(must_be(field.key, "an unsigned 32-bit integer"));
      out.*field.u32 = *value;
      return {};
    }
    case FieldKind::I32: {
      auto value = read_integer_value<std::int32_t>(*v);
      if (!value) return fail(must_be(field.key, "a 32-bit integer"));
      out.*field.i32 = *value;
      return {};
    }
  }
  return {};
}

// One bad entry fails the whole map. Elements after the third coordinate are ignored. Keys go
// through the integer parser, so "01" and "1" name the same atom; "01" sorts first and the point
// under "1" is kept.
Result<CoordMap, std::string> read_coord_map(const JsonValue& v) {
  if (v.kind != JsonValue::Kind::Object) return fail(must_be("coordMap", "an object"));
  CoordMap map;
  // Members are held in byte order of their keys, so a later key naming the same atom wins.
  for (const auto& [key, point] : v.members) {
    auto index = parse_decimal_integer<std::int32_t>(key, true);
    if (!index) return fail(must_be("coordMap key", "a 32-bit integer"));
    if (point.kind != JsonValue::Kind::Array) return fail(must_be("coordMap value", "an array"));
    if (point.elements.size() < 3) return fail(must_be("coordMap value", "an array with at least three coordinates"));
    std::array<double, 3> xyz{};
    static constexpr const char* k_axes[] = {"coordMap x", "coordMap y", "coordMap z"};
    for (std::size_t axis = 0; axis < 3; ++axis) {
      auto value = read_float_value(point.elements[axis]);
      if (!value) return fail(must_be(k_axes[axis], "a floating-point number"));
      // Needed even after a successful read, because the strings "inf" and "nan" are valid to
      // read_float_value.
      if (!model::coordinate_in_range(*value))
        return fail(must_be(k_axes[axis], "a finite number within the coordinate limit of 1e15"));
      xyz[axis] = *value;
    }
    map[*index] = xyz;
  }
  return map;
}

// The largest double has 309 digits before the point; with a sign, the point, six decimals and the
// terminator that is 318 bytes, so the buffer cannot truncate.
std::string six_decimals(double value) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return buffer;
}

}  // namespace

// The arguments are version, chirality, experimental torsions, basic knowledge, small rings and
// macrocycles. The last one sets both the macrocycle torsions and the macrocycle 1-4
// configuration, so etkdg_v3 differs from etkdg_v2 in those two members, and sr_etkdg_v3 from
// etkdg_v2 in the small-ring torsions alone.
EmbedParams EmbedParams::kdg() { return preset(1, true, false, true, false, false); }
EmbedParams EmbedParams::etdg() { return preset(1, false, true, false, false, false); }
EmbedParams EmbedParams::etdg_v2() { return preset(2, false, true, false, false, false); }
EmbedParams EmbedParams::etkdg() { return preset(1, true, true, true, false, false); }
EmbedParams EmbedParams::etkdg_v2() { return preset(2, true, true, true, false, false); }
EmbedParams EmbedParams::etkdg_v3() { return preset(2, true, true, true, false, true); }
EmbedParams EmbedParams::sr_etkdg_v3() { return preset(2, true, true, true, true, false); }

// Finished members are gathered first and joined at the end, so the optional ones need no care
// about commas. The scalars come in table order, then the coordinate map and the bounds matrix
// when they are set.
std::string to_json(const EmbedParams& params) {
  std::vector<std::string> members;
  for (const FieldRef& field : k_fields) {
    switch (field.kind) {
      case FieldKind::F64:
        write_float_member(members, field.key, params.*field.f64);
        break;
      case FieldKind::Bool:
        write_bool_member(members, field.key, params.*field.flag);
        break;
      case FieldKind::U32:
        write_u32_member(members, field.key, params.*field.u32);
        break;
      case FieldKind::I32:
        write_i32_member(members, field.key, params.*field.i32);
        break;
    }
  }
  if (params.coord_map) {
    std::string m = "\"coordMap\":{";
    bool first = true;
    for (const auto& [index, point] : *params.coord_map) {
      if (!first) m.push_back(',');
      first = false;
      // Coordinates are rounded to six decimals, so 1.23456789 is written as "1.234568" and reads
      // back as that rounded value.
      m += "\"" + std::to_string(index) + "\":[\"" + six_decimals(point[0]) + "\",\"" + six_decimals(point[1]) +
           "\",\"" + six_decimals(point[2]) + "\"]";
    }
    m.push_back('}');
    members.push_back(std::move(m));
  }
  if (params.bounds_mat) {
    const BoundsMatrix& matrix = *params.bounds_mat;
    const std::uint64_t n = matrix.dimension();
    std::string m = "\"boundsMatrix\":[";
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i != 0) m.push_back(',');
      m.push_back('[');
      for (std::uint64_t j = 0; j < n; ++j) {
        if (j != 0) m.push_back(',');
        m.push_back('"');
        // Element (i, j) is at i * n + j of the matrix data; the full square is written, diagonal
        // included.
        errors::append_float_message(m, matrix.data()[i * n + j]);
        m.push_back('"');
      }
      m.push_back(']');
    }
    m.push_back(']');
    members.push_back(std::move(m));
  }
  std::string out = "{";
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (k != 0) out.push_back(',');
    out += members[k];
  }
  out.push_back('}');
  return out;
}

// An empty text, or a document whose root is not an object, returns the receiver's values
// unchanged. Malformed JSON and a member of the wrong type both come back as
// InvalidEmbedParametersJson with the reason as text. Keys that are not looked up here have no
// effect.
Result<EmbedParams, EmbeddingNumericError> with_json(const EmbedParams& receiver, std::string_view text) {
  EmbedParams copy = receiver;
  if (text.empty()) return copy;
  auto invalid = [](std::string detail) {
    return fail(EmbeddingNumericError{EmbeddingNumericError::InvalidEmbedParametersJson{std::move(detail)}});
  };
  auto document = detail::read_embed_json(text);
  if (!document) return invalid(std::move(document).error());
  if (document->kind != JsonValue::Kind::Object) return copy;
  for (const FieldRef& field : k_fields) {
    auto read = read_member(*document, field, copy);
    if (!read) return invalid(std::move(read).error());
  }
  // A map in the text replaces the receiver's map as a whole; the two are not merged. An empty
  // object therefore sets an empty map, while leaving the key out keeps the old one.
  if (const JsonValue* map = document->find("coordMap")) {
    auto coords = read_coord_map(*map);
    if (!coords) return invalid(std::move(coords).error());
    copy.coord_map = *std::move(coords);
  }
  return copy;
}

}  // namespace quillmere::conformer
