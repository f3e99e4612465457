// The JSON reader of fingerprint settings (one pass that checks and builds the tree), the typed
// member reads, and the writers and readers of the three parameter records.
#include "quillmere/fingerprints/generator_json.hpp"

#include "quillmere/fingerprints/generator_state.hpp"
#include "quillmere/platform/utf8.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_write.hpp"

#include <charconv>
#include <limits>

namespace quillmere::fingerprints {
namespace {

// Joins the two texts without a separator, so a caller that wants a space puts it at the start of
// `what` or the end of `key`.
std::unexpected<FingerprintJsonError> invalid(std::string_view key, std::string_view what) {
  std::string message(key);
  message += what;
  return fail(FingerprintJsonError{FingerprintJsonError::Invalid{std::move(message)}});
}

// A recursive-descent reader over bytes; line and column count from 1, columns in bytes.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Accepts exactly one value with white space around it; anything after it is an error. The
  // reader only views its text, which must stay alive until this returns.
  Result<JsonNode, FingerprintJsonError> document() {
    JsonNode root;
    skip_space();
    QM_TRY_VOID(value(root, 0));
    skip_space();
    if (pos_ != text_.size()) return syntax("unexpected text after the JSON value");
    return root;
  }

 private:
  std::unexpected<FingerprintJsonError> syntax(std::string_view what) const {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return fail(
        FingerprintJsonError{FingerprintJsonError::Parse{errors::JsonSyntaxError{std::string(what), line, column}}});
  }

  bool at_end() const noexcept { return pos_ >= text_.size(); }
  // Reads without a bounds check; test `at_end` first.
  char peek() const noexcept { return text_[pos_]; }

  void skip_space() noexcept {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  // The first byte decides the kind of value. Strings, numbers and literals all end up as text in
  // `node.value`, with no mark of which they were, so `"true"` and `true` look the same to the
  // typed readers. The writers here rely on that, since they put flags and numbers in quotes.
  Result<void, FingerprintJsonError> value(JsonNode& node, std::uint32_t depth) {
    if (at_end()) return syntax("unexpected end of input, expected a value");
    switch (peek()) {
      case '{':
        // Depth counts open containers: a root object is at depth 1, and an array inside it at
        // depth 2.
        return object(node, depth + 1);
      case '[':
        return array(node, depth + 1);
      case '"':
        return string(node.value);
      case 't':
        return literal(node, "true");
      case 'f':
        return literal(node, "false");
      case 'n':
        return literal(node, "null");
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number(node);
        return syntax("unexpected character, expected a value");
    }
  }

  Result<void, FingerprintJsonError> object(JsonNode& node, std::uint32_t depth) {
    // Checked before descending, so hostile or damaged input with very deep nesting ends in a
    // syntax error and not in exhausted stack space.
    if (depth > k_json_max_depth) return syntax("JSON nesting is too deep");
    node.is_object = true;
    ++pos_;
    skip_space();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return {};
    }
    for (;;) {
      skip_space();
      // Also reached after a comma, so a trailing comma as in `{"a":1,}` is refused: a member name
      // must follow.
      if (at_end() || peek() != '"')
        return syntax(at_end() ? "unexpected end of input, expected a member name" : "expected a member name");
      std::string key;
      QM_TRY_VOID(string(key));
      skip_space();
      if (at_end() || peek() != ':') return syntax("expected ':' after a member name");
      ++pos_;
      skip_space();
      JsonNode child;
      QM_TRY_VOID(value(child, depth));
      // `try_emplace` keeps the first entry of a duplicate name, so `find` returns the first
      // value, although both members stay in `children`. This must run before the next line, which
      // moves `key` away and changes the size used as the index.
      node.key_index.try_emplace(key, node.children.size());
      node.children.push_back(JsonMember{std::move(key), std::move(child)});
      skip_space();
      if (at_end()) return syntax("unexpected end of input in an object");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return {};
      }
      return syntax("expected ',' or '}' in an object");
    }
  }

  Result<void, FingerprintJsonError> array(JsonNode& node, std::uint32_t depth) {
    if (depth > k_json_max_depth) return syntax("JSON nesting is too deep");
    node.is_array = true;
    ++pos_;
    skip_space();
    if (!at_end() && peek() == ']') {
      ++pos_;
      return {};
    }
    for (;;) {
      skip_space();
      JsonNode child;
      // After a comma `value` sees the closing bracket of `[1,]` and reports an unexpected
      // character, so trailing commas are refused here too.
      QM_TRY_VOID(value(child, depth));
      // Array entries have an empty name and no `key_index` entry, so they are reached by walking
      // `children`, not through `find`.
      node.children.push_back(JsonMember{std::string(), std::move(child)});
      skip_space();
      if (at_end()) return syntax("unexpected end of input in an array");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return {};
      }
      return syntax("expected ',' or ']' in an array");
    }
  }

  Result<void, FingerprintJsonError> literal(JsonNode& node, std::string_view word) {
    // `substr` stops at the end of the text, so a cut-off "tru" simply fails to match. A longer
    // word such as "trueX" passes here and is refused by the caller, which finds X where a
    // separator or the end should be.
    if (text_.substr(pos_, word.size()) != word) return syntax("invalid literal");
    node.value = std::string(word);
    pos_ += word.size();
    return {};
  }

  // Checks the JSON number grammar without converting. The text is kept as written, so range and
  // integer checks are left to `parse_u32` and `parse_bool`.
  Result<void, FingerprintJsonError> number(JsonNode& node) {
    const std::size_t start = pos_;
    const auto digits = [&] {
      const std::size_t from = pos_;
      while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
      return pos_ - from;
    };
    if (peek() == '-') ++pos_;
    if (at_end()) return syntax("unexpected end of input in a number");
    // A leading 0 stands alone, as JSON requires. For "012" the number ends after the 0, and the
    // caller then refuses the "12".
    if (peek() == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return syntax("invalid number");
    }
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (digits() == 0) return syntax("invalid number: expected a digit after '.'");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (digits() == 0) return syntax("invalid number: expected an exponent digit");
    }
    node.value = std::string(text_.substr(start, pos_ - start));
    return {};
  }

  Result<std::uint32_t, FingerprintJsonError> hex4() {
    // `pos_` is at most the text size here, so the unsigned subtraction cannot wrap.
    if (text_.size() - pos_ < 4) return syntax("unexpected end of input in a \\u escape");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_];
      // Each digit moves the value up four bits: "00e9" gives 0xE9 = 233. `pos_` advances only
      // after a valid digit, so an error points at the bad one.
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return syntax("invalid \\u escape");
      ++pos_;
    }
    return v;
  }

  // Picks the shortest UTF-8 form by range, from one to four bytes. U+00E9 becomes C3 A9 and
  // U+20AC becomes E2 82 AC. Surrogate values must be resolved beforehand, as `string` does.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Appends to `out` without clearing it, so callers pass an empty string. On return `pos_` is
  // just past the closing quote.
  Result<void, FingerprintJsonError> string(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      if (at_end()) return syntax("unexpected end of input in a string");
      const char c = peek();
      if (c == '"') {
        ++pos_;
        return {};
      }
      // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
      // be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return syntax("control character in a string");
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      ++pos_;
      if (at_end()) return syntax("unexpected end of input in an escape");
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          QM_TRY(std::uint32_t cp, hex4());
          // A character above U+FFFF is written as two escapes, high half first. D83D followed by
          // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A half without its partner is
          // refused, since it has no valid UTF-8 form.
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") return syntax("unpaired surrogate in a \\u escape");
            pos_ += 2;
            QM_TRY(std::uint32_t low, hex4());
            if (low < 0xDC00 || low > 0xDFFF) return syntax("unpaired surrogate in a \\u escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return syntax("unpaired surrogate in a \\u escape");
          }
          append_utf8(out, cp);
          break;
        }
        default:
          // Steps back onto the escape letter, so the reported column points at it.
          --pos_;
          return syntax("invalid escape in a string");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Tab, line feed, form feed, carriage return and space; vertical tab is not trimmed.
std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view k_space = "\t\n\f\r ";
  const auto first = s.find_first_not_of(k_space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(k_space) - first + 1);
}

// A 32-bit count: an optional sign and digits. A negative value is no count, where wrapping it
// would make "-6" a count of 4294967290; "-0" is 0.
std::optional<std::uint32_t> parse_u32(std::string_view raw) {
  std::string_view s = trim_ascii(raw);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A sign with no digits after it is no number.
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end check refuses trailing text, so "12x" and "3.0" fail. Overflow such as 4294967296 sets
  // `ec`, and a second sign as in "+-5" fails because `from_chars` takes no minus for an unsigned
  // type.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  if (negative && v != 0) return std::nullopt;
  return v;
}

// A number first (a sign and digits), then a word, as a text stream reads a boolean.
std::optional<bool> parse_bool(std::string_view raw) {
  std::string_view s = trim_ascii(raw);
  std::size_t prefix = 0;
  if (prefix < s.size() && (s[prefix] == '+' || s[prefix] == '-')) ++prefix;
  const std::size_t digits_from = prefix;
  while (prefix < s.size() && s[prefix] >= '0' && s[prefix] <= '9') ++prefix;
  if (prefix > digits_from) {
    std::int64_t v = 0;
    const char* begin = s.data() + digits_from;
    const auto [end, ec] = std::from_chars(begin, s.data() + prefix, v);
    const bool fits = ec == std::errc{} && end == s.data() + prefix;
    if (digits_from > 0 && s.front() == '-') v = -v;
    // A 0 or 1 must be the whole text: "1" is true, "0" and "-0" are false, and "1x" is refused
    // without trying the words.
    if (fits && (v == 0 || v == 1)) {
      if (prefix == s.size()) return v == 1;
      return std::nullopt;
    }
    // Any other number on its own, such as "2" or "-1", is not a boolean.
    if (prefix == s.size()) return std::nullopt;
  }
  const std::string_view word = trim_ascii(s.substr(prefix));
  // The words match in lower case only; "True" is refused.
  if (word == "true") return true;
  if (word == "false") return false;
  return std::nullopt;
}

// Writes the value as a quoted string, which `read_json_bool` accepts. The key goes out unescaped,
// so it must need no escaping. Pass `comma` as false for the first member of an object.
void append_flag(std::string& out, std::string_view key, bool value, bool comma = true) {
  if (comma) out += ',';
  out += '"';
  out += key;
  out += "\":\"";
  out += value ? "true" : "false";
  out += '"';
}

void append_number(std::string& out, std::string_view key, std::uint32_t value, bool comma = true) {
  if (comma) out += ',';
  out += '"';
  out += key;
  out += "\":\"";
  out += std::to_string(value);
  out += '"';
}

// "{" + the kind's members + "," + the common object without its braces + "}".
std::string arguments_object(std::string own, bool count_simulation, std::uint32_t fp_size,
                             std::uint32_t bits_per_feature, bool include_chirality,
                             const std::vector<std::uint32_t>& bounds) {
  // `own` must arrive as an open object with at least one member, as `type_member` starts it,
  // since a comma is added right after it. Copying from position 1 for size - 2 characters drops
  // the outer braces of the common object.
  const std::string common =
      write_generator_arguments_json(count_simulation, fp_size, bits_per_feature, include_chirality, bounds);
  own += ',';
  own.append(common, 1, common.size() - 2);
  own += '}';
  return own;
}

// Returns an object that is still open, so that callers can append members; they must add the
// closing brace themselves.
std::string type_member(std::string_view type) {
  std::string out = "{\"type\":\"";
  out += type;
  out += '"';
  return out;
}

// A parameter record's document, or nothing for blank text, which leaves the receiver as it is. A
// document that is no object has no members: it reads as "{}".
Result<std::optional<JsonNode>, FingerprintJsonError> read_parameter_json(std::string_view text) {
  // Blankness is judged by Unicode white space, which is wider than the four characters the JSON
  // reader skips. Text made of such characters alone is blank, not a syntax error.
  if (platform::trim_unicode_white_space(text).empty()) return std::nullopt;
  QM_TRY(JsonNode root, read_generator_json(text));
  return std::optional<JsonNode>(std::move(root));
}

// The five common members into their places, the bound list emptied first.
Result<void, FingerprintJsonError> read_common(const JsonNode& node, bool& count_simulation, std::uint32_t& fp_size,
                                               std::uint32_t& bits_per_feature, bool& include_chirality,
                                               std::vector<std::uint32_t>& bounds) {
  // The current value is passed as the fallback, so a missing member leaves its field as it was.
  // An error partway through leaves earlier fields already changed, which is why callers hand in
  // the fields of a copy or a new object.
  QM_TRY(count_simulation, read_json_bool(node, "countSimulation", count_simulation));
  QM_TRY(fp_size, read_json_u32(node, "fpSize", fp_size));
  QM_TRY(bits_per_feature, read_json_u32(node, "numBitsPerFeature", bits_per_feature));
  QM_TRY(include_chirality, read_json_bool(node, "includeChirality", include_chirality));
  // The bounds are the exception to keeping old values: a document without `countBounds` leaves
  // the list empty, whatever it held before.
  bounds.clear();
  if (const JsonNode* list = node.find("countBounds")) {
    // An array, or the empty string written for no bounds; any other value ("1,2", a lone count)
    // would read as no bounds at all.
    if (list->is_object || (!list->is_array && !list->value.empty()))
      return invalid("countBounds", " must be an array of 32-bit integers");
    // An entry may be a bare or a quoted number: `[1,"2"]` reads as 1 and 2. One bad entry fails
    // the whole read.
    for (const auto& [key, child] : list->children) {
      const auto bound = parse_u32(child.value);
      if (!bound || child.is_array || child.is_object) return invalid("countBounds entry", " must be a 32-bit integer");
      bounds.push_back(*bound);
    }
  }
  return {};
}

}  // namespace

// The pointer leads into this node's children and is valid only while the node lives and gains no
// members. A missing name gives null.
const JsonNode* JsonNode::find(std::string_view key) const {
  const auto it = key_index.find(key);
  return it == key_index.end() ? nullptr : &children[it->second].value;
}

Result<JsonNode, FingerprintJsonError> read_generator_json(std::string_view text) {
  return JsonReader(text).document();
}

// The fallback covers only a missing member. One that is present but unreadable is an error, and
// that includes `null`, whose text is not a number.
Result<std::uint32_t, FingerprintJsonError> read_json_u32(const JsonNode& node, std::string_view key,
                                                          std::uint32_t fallback) {
  const JsonNode* member = node.find(key);
  if (member == nullptr) return fallback;
  const auto v = member->is_object || member->is_array ? std::nullopt : parse_u32(member->value);
  if (!v) return invalid(key, " must be a 32-bit integer");
  return *v;
}

// Follows the same rule as `read_json_u32`: absent gives the fallback, present but unreadable
// gives an error.
Result<bool, FingerprintJsonError> read_json_bool(const JsonNode& node, std::string_view key, bool fallback) {
  const JsonNode* member = node.find(key);
  if (member == nullptr) return fallback;
  const auto v = member->is_object || member->is_array ? std::nullopt : parse_bool(member->value);
  if (!v) return invalid(key, " must be a boolean");
  return *v;
}

// Writes the escaped content only; the caller adds the quotes. Each escape produced here is one
// that `JsonReader` reads back.
void write_json_string(std::string& out, std::string_view text) {
  constexpr char k_hex[] = "0123456789ABCDEF";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += k_hex[static_cast<unsigned char>(c) >> 4];
          out += k_hex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
}

// With bounds 1 and 2 the last member reads `"countBounds":["1","2"]`. `arguments_object` strips
// the outer braces of this text, so it must start with "{" and end with "}" with no space around
// them.
std::string write_generator_arguments_json(bool count_simulation, std::uint32_t fp_size, std::uint32_t bits_per_feature,
                                           bool include_chirality, const std::vector<std::uint32_t>& count_bounds) {
  std::string out = "{";
  append_flag(out, "countSimulation", count_simulation, false);
  append_number(out, "fpSize", fp_size);
  append_number(out, "numBitsPerFeature", bits_per_feature);
  append_flag(out, "includeChirality", include_chirality);
  out += ",\"countBounds\":";
  // No bounds are written as an empty string, not as `[]`; `read_common` accepts both.
  if (count_bounds.empty()) {
    out += "\"\"";
  } else {
    out += '[';
    for (std::size_t i = 0; i < count_bounds.size(); ++i) {
      if (i > 0) out += ',';
      out += '"';
      out += std::to_string(count_bounds[i]);
      out += '"';
    }
    out += ']';
  }
  out += '}';
  return out;
}

std::string morgan_params_json(const MorganParams& p) {
  std::string own = type_member("MorganArguments");
  append_flag(own, "onlyNonzeroInvariants", p.only_nonzero_invariants);
  append_number(own, "radius", p.radius);
  return arguments_object(std::move(own), p.count_simulation, p.fp_size, p.bits_per_feature, p.include_chirality,
                          p.count_bounds);
}

std::string morgan_params_info(const MorganParams& p) {
  return "MorganArguments onlyNonzeroInvariants=" + std::string(p.only_nonzero_invariants ? "1" : "0") +
         " radius=" + std::to_string(p.radius);
}

std::string atom_pair_params_json(const AtomPairParams& p) {
  std::string own = type_member("AtomPairArguments");
  append_flag(own, "use2D", p.use_2d);
  append_number(own, "minDistance", p.min_distance);
  append_number(own, "maxDistance", p.max_distance);
  return arguments_object(std::move(own), p.count_simulation, p.fp_size, p.bits_per_feature, p.include_chirality,
                          p.count_bounds);
}

std::string atom_pair_params_info(const AtomPairParams& p) {
  return "AtomPairArguments use2D=" + std::string(p.use_2d ? "1" : "0") +
         " minDistance=" + std::to_string(p.min_distance) + " maxDistance=" + std::to_string(p.max_distance);
}

std::string torsion_params_json(const TopologicalTorsionParams& p) {
  std::string own = type_member("TopologicalTorsionArguments");
  append_number(own, "torsionAtomCount", p.torsion_atom_count);
  append_flag(own, "onlyShortestPaths", p.only_shortest_paths);
  return arguments_object(std::move(own), p.count_simulation, p.fp_size, p.bits_per_feature, p.include_chirality,
                          p.count_bounds);
}

std::string torsion_params_info(const TopologicalTorsionParams& p) {
  return "TopologicalTorsionArguments torsionAtomCount=" + std::to_string(p.torsion_atom_count) +
         " onlyShortestPaths=" + std::string(p.only_shortest_paths ? "1" : "0");
}

// Returns a finished object, closing brace included, so callers can insert it as it is.
std::string atom_pair_invariants_json(const AtomPairAtomInvariants& g) {
  std::string out = type_member("AtomPairAtomInvGenerator");
  append_flag(out, "includeChirality", g.include_chirality);
  append_flag(out, "topologicalTorsionCorrection", g.topological_torsion_correction);
  out += '}';
  return out;
}

// The name here differs from the JSON type "AtomPairAtomInvGenerator", which is the one the
// readers compare against, so the two must not be swapped.
std::string atom_pair_invariants_info(const AtomPairAtomInvariants& g) {
  return "AtomPairInvariantGenerator topologicalTorsionCorrection=" +
         std::string(g.topological_torsion_correction ? "1" : "0");
}

// Lays the document over a copy of the receiver. Blank text returns the receiver as it is, members
// that are present replace fields, and any bad member fails the call without touching the
// receiver. "{}" differs from blank text in one way: it empties the count bounds.
Result<MorganParams, FingerprintJsonError> morgan_params_with_json(const MorganParams& receiver,
                                                                   std::string_view text) {
  QM_TRY(std::optional<JsonNode> document, read_parameter_json(text));
  if (!document) return receiver;
  const JsonNode& root = *document;
  MorganParams p = receiver;
  QM_TRY(p.radius, read_json_u32(root, "radius", p.radius));
  QM_TRY(p.only_nonzero_invariants, read_json_bool(root, "onlyNonzeroInvariants", p.only_nonzero_invariants));
  QM_TRY_VOID(
      read_common(root, p.count_simulation, p.fp_size, p.bits_per_feature, p.include_chirality, p.count_bounds));
  return p;
}

// Only the types are checked here. Whether the distances make sense together is left to
// `atom_pair_arguments_from_params`, so a minimum above the maximum reads without error.
Result<AtomPairParams, FingerprintJsonError> atom_pair_params_with_json(const AtomPairParams& receiver,
                                                                        std::string_view text) {
  QM_TRY(std::optional<JsonNode> document, read_parameter_json(text));
  if (!document) return receiver;
  const JsonNode& root = *document;
  AtomPairParams p = receiver;
  QM_TRY(p.use_2d, read_json_bool(root, "use2D", p.use_2d));
  QM_TRY(p.min_distance, read_json_u32(root, "minDistance", p.min_distance));
  QM_TRY(p.max_distance, read_json_u32(root, "maxDistance", p.max_distance));
  QM_TRY_VOID(
      read_common(root, p.count_simulation, p.fp_size, p.bits_per_feature, p.include_chirality, p.count_bounds));
  return p;
}

Result<TopologicalTorsionParams, FingerprintJsonError> torsion_params_with_json(
    const TopologicalTorsionParams& receiver, std::string_view text) {
  QM_TRY(std::optional<JsonNode> document, read_parameter_json(text));
  if (!document) return receiver;
  const JsonNode& root = *document;
  TopologicalTorsionParams p = receiver;
  // The torsion members use their own names, while the shared ones go through `read_common`, with
  // the same rule for missing members and bounds as in the other two records.
  QM_TRY(p.torsion_atom_count, read_json_u32(root, "torsionAtomCount", p.torsion_atom_count));
  QM_TRY(p.only_shortest_paths, read_json_bool(root, "onlyShortestPaths", p.only_shortest_paths));
  QM_TRY_VOID(
      read_common(root, p.count_simulation, p.fp_size, p.bits_per_feature, p.include_chirality, p.count_bounds));
  return p;
}

// ---- Generator documents -----------------------------------------------------------------------

namespace {

using errors::FingerprintGeneratorError;

// `type` usually views text inside the parsed tree, so it is copied into the error, which outlives
// that tree.
std::unexpected<FingerprintJsonError> unsupported(std::string_view component, std::string_view type) {
  return std::unexpected(
      FingerprintJsonError(FingerprintJsonError::UnsupportedComponent{component, std::string(type)}));
}

// A required object member of the root.
Result<const JsonNode*, FingerprintJsonError> required_object(const JsonNode& root, std::string_view key) {
  // A member that is present but is an array or a plain value gets the same error as a missing
  // one. The returned pointer leads into `root`.
  const JsonNode* node = root.find(key);
  if (node == nullptr || !node->is_object) return invalid("missing " + std::string(key), " node in JSON");
  return node;
}

// The "type" text of a component, labelled by the component's name when absent.
Result<std::string_view, FingerprintJsonError> component_type(const JsonNode& node, std::string_view label) {
  const JsonNode* type = node.find("type");
  if (type == nullptr) return invalid(label, " type not specified in JSON");
  // The result views the node's text, so the tree must outlive it.
  return std::string_view(type->value);
}

// Leaves the root object open: callers append the optional invariant members and then the closing
// brace. `arguments` goes in as raw JSON and must already be a complete object.
void open_document(std::string& out, const std::string& arguments, std::string_view environment) {
  out += "{\"name\":\"FingerprintGenerator\",\"fingerprintArguments\":";
  out += arguments;
  out += ",\"atomEnvironmentGenerator\":";
  out += type_member(environment);
  out += '}';
}

Result<std::string, MorganGeneratorError> feature_invariants_json(const FeatureAtomInvariants& features) {
  std::string out = type_member("MorganFeatureAtomInvGenerator");
  // Three states must survive a round trip. Absent patterns write no member, an empty list writes
  // an empty string, and other lists write an array. On reading, the first leaves `patterns` unset
  // and the second gives an engaged empty list.
  if (features.patterns) {
    out += ",\"patternSMARTS\":";
    if (features.patterns->empty()) {
      out += "\"\"";
    } else {
      out += '[';
      for (std::size_t i = 0; i < features.patterns->size(); ++i) {
        auto smarts = search::query_graph_to_smarts((*features.patterns)[i], search::SmartsWriteParams{});
        if (!smarts)
          return fail(
              MorganGeneratorError::SmartsWrite{errors::Box<errors::SmartsWriteError>(std::move(smarts).error())});
        if (i > 0) out += ',';
        out += '"';
        // SMARTS can contain backslashes and slashes as bond marks, so the text has to be escaped.
        write_json_string(out, *smarts);
        out += '"';
      }
      out += ']';
    }
  }
  out += '}';
  return out;
}

// Every pattern must read back: pattern i owns bit i of the invariant, so a pattern dropped here
// would move the bits of every later one.
Result<std::vector<model::QueryGraph>, MorganGeneratorError> read_feature_patterns(const JsonNode& list) {
  std::vector<model::QueryGraph> patterns;
  for (const JsonMember& child : list.children) {
    // The outer `value` is the member's node and the inner one its text.
    auto parsed = search::parse_smarts_with_params(child.value.value, search::SmartsParseParams{});
    if (!parsed)
      return fail(MorganGeneratorError::SmartsParse{errors::Box<errors::SmartsParseError>(std::move(parsed).error())});
    patterns.push_back(*std::move(parsed));
  }
  return patterns;
}

Result<AtomPairAtomInvariants, FingerprintJsonError> read_atom_pair_invariants_json(const JsonNode& node) {
  AtomPairAtomInvariants g;
  QM_TRY(g.include_chirality, read_json_bool(node, "includeChirality", false));
  QM_TRY(g.topological_torsion_correction, read_json_bool(node, "topologicalTorsionCorrection", false));
  return g;
}

MorganGeneratorError json_error(FingerprintJsonError e) { return MorganGeneratorError::Json{std::move(e)}; }

}  // namespace

Result<std::string, MorganGeneratorError> morgan_generator_json(const FingerprintGenerator& generator) {
  const auto* morgan = std::get_if<MorganArguments>(&generator.kind);
  // Only a generator of the Morgan kind can be written here; any other yields an Unsupported error
  // and no text.
  if (morgan == nullptr) return fail(MorganGeneratorError::Fingerprint{errors::FingerprintError::Unsupported{}});
  const FingerprintArguments& a = generator.arguments;
  std::string own = type_member("MorganArguments");
  append_flag(own, "onlyNonzeroInvariants", morgan->only_nonzero_invariants);
  append_number(own, "radius", morgan->radius);
  // Written only when set, so that the documents of every other generator stay as they were; without
  // it a generator with redundant environments would read back without them.
  if (morgan->include_redundant_environments) append_flag(own, "includeRedundantEnvironments", true);
  const std::string arguments = arguments_object(std::move(own), a.count_simulation, a.fp_size, a.num_bits_per_feature,
                                                 a.include_chirality, a.count_bounds);
  std::string out;
  open_document(out, arguments, "MorganEnvGenerator");
  // With no atom invariants set, no branch applies and the member is left out; the reader then
  // restores the same empty state.
  if (const auto* c = std::get_if<ConnectivityAtomInvariants>(&generator.atom_invariants)) {
    std::string inv = type_member("MorganAtomInvGenerator");
    append_flag(inv, "includeRingMembership", c->include_ring_membership);
    out += ",\"atomInvariantsGenerator\":" + inv + '}';
  } else if (const auto* f = std::get_if<FeatureAtomInvariants>(&generator.atom_invariants)) {
    QM_TRY(std::string inv, feature_invariants_json(*f));
    out += ",\"atomInvariantsGenerator\":" + inv;
  } else if (const auto* p = std::get_if<AtomPairAtomInvariants>(&generator.atom_invariants)) {
    // This text is already closed, as is the feature text above, while the connectivity text still
    // needs its brace. An extra brace here would end the root object early.
    out += ",\"atomInvariantsGenerator\":" + atom_pair_invariants_json(*p);
  }
  if (generator.bond_invariants) {
    std::string bond = type_member("MorganBondInvGenerator");
    append_flag(bond, "useBondTypes", generator.bond_invariants->use_bond_types);
    append_flag(bond, "useChirality", generator.bond_invariants->use_chirality);
    out += ",\"bondInvariantsGenerator\":" + bond + '}';
  }
  out += '}';
  return out;
}

Result<FingerprintGenerator, MorganGeneratorError> morgan_generator_from_json(std::string_view text) {
  // `root` stays in this scope because the pointers and text views taken below lead into it.
  auto root = read_generator_json(text);
  if (!root) return fail(json_error(std::move(root).error()));
  // The lambda returns the plain JSON error type, so its many steps can use the short error macro,
  // and the result is wrapped into the Morgan error once, after the call.
  auto read = [&]() -> Result<FingerprintGenerator, FingerprintJsonError> {
    QM_TRY(const JsonNode* args, required_object(*root, "fingerprintArguments"));
    QM_TRY(std::string_view args_type, component_type(*args, "FingerprintArguments"));
    if (args_type != "MorganArguments") return invalid("JSON does not describe a Morgan fingerprint generator", "");
    QM_TRY(const JsonNode* env, required_object(*root, "atomEnvironmentGenerator"));
    QM_TRY(std::string_view env_type, component_type(*env, "AtomEnvironmentGenerator"));
    // Known environment types of other fingerprints are reported as unsupported; a name that is
    // not known at all is reported as invalid.
    if (env_type == "RDKitFPEnvGenerator" || env_type == "AtomPairEnvGenerator" ||
        env_type == "TopologicalTorsionEnvGenerator")
      return unsupported("atomEnvironmentGenerator", env_type);
    if (env_type != "MorganEnvGenerator") return invalid("Unknown AtomEnvGenerator type: ", env_type);

    FingerprintGenerator g;
    MorganArguments m;
    FingerprintArguments& a = g.arguments;
    // Members missing from the document take fixed values here, such as radius 3, since there is
    // no receiver to fall back on.
    QM_TRY(m.radius, read_json_u32(*args, "radius", 3));
    QM_TRY(m.only_nonzero_invariants, read_json_bool(*args, "onlyNonzeroInvariants", false));
    QM_TRY(m.include_redundant_environments, read_json_bool(*args, "includeRedundantEnvironments", false));
    // Set before `read_common`, which uses the current value as its fallback: a document without
    // `countSimulation` thus reads as false.
    a.count_simulation = false;
    QM_TRY_VOID(
        read_common(*args, a.count_simulation, a.fp_size, a.num_bits_per_feature, a.include_chirality, a.count_bounds));
    g.kind = m;
    // Stays in place unless the document names an atom invariant generator, which is handled after
    // the lambda.
    g.atom_invariants = std::monostate{};
    g.reported_use_bond_types = true;
    g.reported_include_ring_membership = true;
    return g;
  };
  auto built = read();
  if (!built) return fail(json_error(std::move(built).error()));
  FingerprintGenerator g = *std::move(built);

  // This part runs outside the lambda because reading feature patterns can fail with a SMARTS
  // error, which the lambda's error type does not carry.
  if (const JsonNode* atoms = root->find("atomInvariantsGenerator")) {
    auto type = component_type(*atoms, "AtomInvariantsGenerator");
    if (!type) return fail(json_error(std::move(type).error()));
    if (*type == "MorganAtomInvGenerator") {
      auto ring = read_json_bool(*atoms, "includeRingMembership", true);
      if (!ring) return fail(json_error(std::move(ring).error()));
      g.atom_invariants = ConnectivityAtomInvariants{*ring};
    } else if (*type == "AtomPairAtomInvGenerator") {
      auto pair = read_atom_pair_invariants_json(*atoms);
      if (!pair) return fail(json_error(std::move(pair).error()));
      g.atom_invariants = *pair;
    } else if (*type == "MorganFeatureAtomInvGenerator") {
      FeatureAtomInvariants features;
      // Without the member, `patterns` stays unset, which is different from an engaged empty list.
      if (const JsonNode* list = atoms->find("patternSMARTS")) {
        QM_TRY(std::vector<model::QueryGraph> patterns, read_feature_patterns(*list));
        features.patterns = std::move(patterns);
      }
      g.atom_invariants = std::move(features);
    } else if (*type == "RDKitFPAtomInvGenerator") {
      return fail(json_error(unsupported("atomInvariantsGenerator", *type).error()));
    } else {
      return fail(json_error(invalid("Unknown AtomInvariantsGenerator type: ", *type).error()));
    }
  }
  // The member is optional, and without it `bond_invariants` is not assigned. When it is present,
  // missing flags read as bond types on and chirality off.
  if (const JsonNode* bonds = root->find("bondInvariantsGenerator")) {
    auto type = component_type(*bonds, "BondInvariantsGenerator");
    if (!type) return fail(json_error(std::move(type).error()));
    if (*type != "MorganBondInvGenerator")
      return fail(json_error(invalid("Unknown BondInvariantsGenerator type: ", *type).error()));
    MorganBondInvariants b;
    auto types = read_json_bool(*bonds, "useBondTypes", true);
    if (!types) return fail(json_error(std::move(types).error()));
    auto chirality = read_json_bool(*bonds, "useChirality", false);
    if (!chirality) return fail(json_error(std::move(chirality).error()));
    b.use_bond_types = *types;
    b.use_chirality = *chirality;
    g.bond_invariants = b;
  }
  return g;
}

std::string torsion_generator_json(const FingerprintGenerator& generator) {
  std::string out;
  open_document(out, torsion_params_json(topological_torsion_params_of(generator)), "TopologicalTorsionEnvGenerator");
  // Atom-pair invariants are the one kind written, matching the one kind that
  // `torsion_generator_from_json` accepts.
  if (const auto* p = std::get_if<AtomPairAtomInvariants>(&generator.atom_invariants))
    out += ",\"atomInvariantsGenerator\":" + atom_pair_invariants_json(*p);
  out += '}';
  return out;
}

Result<FingerprintGenerator, FingerprintJsonError> torsion_generator_from_json(std::string_view text) {
  QM_TRY(JsonNode root, read_generator_json(text));
  QM_TRY(const JsonNode* args, required_object(root, "fingerprintArguments"));
  // Both objects are looked up before either type is checked, so a missing environment is reported
  // even when the arguments are of the wrong type.
  QM_TRY(const JsonNode* env, required_object(root, "atomEnvironmentGenerator"));
  QM_TRY(std::string_view args_type, component_type(*args, "FingerprintArguments"));
  if (args_type != "TopologicalTorsionArguments")
    return invalid("JSON does not describe a Topological Torsion fingerprint generator", "");
  QM_TRY(std::string_view env_type, component_type(*env, "AtomEnvironmentGenerator"));
  // Any other environment name is reported as unsupported, whether it is a known one or not; the
  // Morgan reader tells the two apart.
  if (env_type != "TopologicalTorsionEnvGenerator") return unsupported("atomEnvironmentGenerator", env_type);

  FingerprintGenerator g;
  TopologicalTorsionArguments t;
  FingerprintArguments& a = g.arguments;
  QM_TRY(t.torsion_atom_count, read_json_u32(*args, "torsionAtomCount", 4));
  QM_TRY(t.only_shortest_paths, read_json_bool(*args, "onlyShortestPaths", false));
  // Count simulation falls back to true here, where the Morgan reader falls back to false. It must
  // be set before `read_common` for that to take effect.
  a.count_simulation = true;
  QM_TRY_VOID(
      read_common(*args, a.count_simulation, a.fp_size, a.num_bits_per_feature, a.include_chirality, a.count_bounds));
  g.kind = t;
  g.atom_invariants = std::monostate{};
  if (const JsonNode* atoms = root.find("atomInvariantsGenerator")) {
    QM_TRY(std::string_view type, component_type(*atoms, "AtomInvariantsGenerator"));
    if (type != "AtomPairAtomInvGenerator") return unsupported("atomInvariantsGenerator", type);
    QM_TRY(AtomPairAtomInvariants pair, read_atom_pair_invariants_json(*atoms));
    g.atom_invariants = pair;
  }
  // A bond invariant generator is refused whatever its type. The type is read first so that the
  // error can name it, and if it is absent the error says that instead.
  if (const JsonNode* bonds = root.find("bondInvariantsGenerator")) {
    QM_TRY(std::string_view type, component_type(*bonds, "BondInvariantsGenerator"));
    return unsupported("bondInvariantsGenerator", type);
  }
  return g;
}

}  // namespace quillmere::fingerprints
