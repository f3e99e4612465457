// Integer conversions of property values, the double reader's error reports and the stored-CIP
// readers.
#include "quillmere/core/property_numeric.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <limits>
#include <string>

#include "exact_decimal.hpp"

namespace quillmere::core {
namespace {

using model::PropertyText;
using model::PropertyValue;
using model::PropertyValueKind;

// A failed decimal scan; `magnitude_overflow` is the scan's own overflow, which each conversion
// reports in its own way.
struct ScanFailure {
  // Empty covers blank text and a lone sign; Character is a byte that is no digit; Overflow means
  // the value would pass the limit given to the scan.
  enum class Kind : std::uint8_t { Empty, Character, Overflow } kind;
  // Set together with `byte` for Character alone; both stay 0 for the other kinds. The position is
  // a 0-based offset into the text as given, since trimming removes bytes from the end and so
  // shifts nothing.
  std::size_t position = 0;
  std::uint8_t byte = 0;
};

// The sign is kept beside the absolute value because the callers treat a minus differently: the
// signed reader checks a range that depends on it, the unsigned readers wrap. "-0" gives value 0
// with `negative` true.
struct Magnitude {
  std::uint64_t value;
  bool negative;
};

// The six bytes that count as whitespace in the C locale, compared directly so that neither the
// current locale nor a negative `char` can change the answer.
bool is_ascii_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Trailing whitespace is dropped, leading whitespace is not: " 42" fails at byte 0.
std::expected<Magnitude, ScanFailure> scan_decimal(std::string_view text, std::uint64_t limit) noexcept {
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::unexpected(ScanFailure{ScanFailure::Kind::Empty});
  std::size_t pos = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    pos = 1;
  }
  // A sign with no digit after it, such as "+" or "- " once trimmed, is reported as empty and not
  // as a bad character.
  if (pos == text.size()) return std::unexpected(ScanFailure{ScanFailure::Kind::Empty});
  std::uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') {
      return std::unexpected(ScanFailure{ScanFailure::Kind::Character, pos, static_cast<std::uint8_t>(c)});
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value * 10 + digit` can neither pass the limit nor wrap. With
    // limit 4294967295 and value 429496729, digit 5 gives (4294967295 - 5) / 10 = 429496729 and is
    // accepted; digit 6 gives 429496728 and is refused. The subtraction needs a limit of at least
    // 9, which both limits used here meet.
    if (value > (limit - digit) / 10) return std::unexpected(ScanFailure{ScanFailure::Kind::Overflow});
    value = value * 10 + digit;
  }
  return Magnitude{value, negative};
}

// Overflow leaves the switch and shares the final return, so the function returns a value on every
// path.
errors::DecimalMagnitudeError magnitude_error(const ScanFailure& f) {
  switch (f.kind) {
    case ScanFailure::Kind::Empty: return errors::DecimalMagnitudeError::Empty{};
    case ScanFailure::Kind::Character:
      return errors::DecimalMagnitudeError::Character{.position = f.position, .byte = f.byte};
    case ScanFailure::Kind::Overflow: break;
  }
  return errors::DecimalMagnitudeError::Overflow{};
}

// Also the scan limit of the signed reader, which applies its narrower range afterwards. That
// keeps two failures apart: text beyond 32 bits, and text that fits 32 bits but not a signed
// integer.
constexpr std::uint64_t k_u32_limit = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t k_u64_limit = std::numeric_limits<std::uint64_t>::max();

}  // namespace

// A stored integer is returned as it is, an unsigned one if it fits, and text is scanned; any
// other kind is refused with its kind in the error.
Result<std::int32_t, errors::SignedPropertyReadError> property_value_to_i32(const PropertyValue& value) {
  using E = errors::SignedPropertyReadError;
  if (const auto* v = value.as_int()) return *v;
  if (const auto* v = value.as_uint()) {
    if (*v > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      return fail(E{E::UnsignedOverflow{.value = *v}});
    }
    return static_cast<std::int32_t>(*v);
  }
  const PropertyText* text = value.as_string();
  if (text == nullptr) return fail(E{E::InvalidKind{.kind = value.kind()}});
  auto m = scan_decimal(text->view(), k_u32_limit);
  if (!m) return fail(E{E::Lexical{.value = *text, .source = magnitude_error(m.error())}});
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
  const std::uint64_t bound = m->negative ? 2147483648U : 2147483647U;
  // "3000000000" passes the scan and fails here with its magnitude in the error, while
  // "5000000000" has already failed as a lexical overflow. The cast to 32 bits loses nothing
  // because the scan stopped at that limit.
  if (m->value > bound) {
    return fail(E{E::SignedTextOverflow{
        .value = *text, .magnitude = static_cast<std::uint32_t>(m->value), .negative = m->negative}});
  }
  // Negating in unsigned arithmetic keeps -2147483648 free of signed overflow.
  const std::uint32_t bits = m->negative ? 0U - static_cast<std::uint32_t>(m->value)
                                         : static_cast<std::uint32_t>(m->value);
  // Reinterprets the two's complement bits: for "-5" they are 4294967291, which reads back as -5.
  return std::bit_cast<std::int32_t>(bits);
}

Result<std::uint32_t, errors::UnsignedPropertyReadError> property_value_to_u32(const PropertyValue& value) {
  using E = errors::UnsignedPropertyReadError;
  if (const auto* v = value.as_uint()) return *v;
  if (const auto* v = value.as_int()) {
    // A negative stored integer is refused, unlike negative text, which wraps below.
    if (*v < 0) return fail(E{E::Negative{.value = *v}});
    return static_cast<std::uint32_t>(*v);
  }
  const PropertyText* text = value.as_string();
  if (text == nullptr) return fail(E{E::InvalidKind{.kind = value.kind()}});
  auto m = scan_decimal(text->view(), k_u32_limit);
  if (!m) return fail(E{E::Lexical{.value = *text, .source = magnitude_error(m.error())}});
  const auto magnitude = static_cast<std::uint32_t>(m->value);
  // Negative text wraps modulo 2^32: "-1" gives 4294967295 and "-0" gives 0.
  return m->negative ? 0U - magnitude : magnitude;
}

Result<std::uint64_t, errors::IndexPropertyReadError> property_value_to_u64(const PropertyValue& value) {
  using E = errors::IndexPropertyReadError;
  if (const auto* v = value.as_uint()) return *v;
  if (const auto* v = value.as_int()) {
    if (*v < 0) return fail(E{E::Negative{.value = *v}});
    return static_cast<std::uint64_t>(*v);
  }
  const PropertyText* text = value.as_string();
  if (text == nullptr) return fail(E{E::InvalidKind{.kind = value.kind()}});
  auto m = scan_decimal(text->view(), k_u64_limit);
  if (!m) {
    // Overflow has its own error here, holding just the text, so a `Lexical` error from this
    // reader has an Empty or Character source.
    if (m.error().kind == ScanFailure::Kind::Overflow) return fail(E{E::LexicalOverflow{.value = *text}});
    return fail(E{E::Lexical{.value = *text, .source = magnitude_error(m.error())}});
  }
  // Wraps modulo 2^64, so "-1" gives the largest 64-bit value.
  return m->negative ? std::uint64_t{0} - m->value : m->value;
}

// On failure the error keeps what the decimal reader left behind: the bytes consumed, the end and
// fail flags, and the value reached.
Result<double, errors::DoubleLexicalReadError> extract_numeric_property(std::string_view text) {
  const detail::DecimalRead r = detail::read_decimal_double(text);
  // The initial value is a placeholder; each status other than Ok assigns a kind before it is
  // used.
  errors::DoubleLexicalReadKind kind{};
  switch (r.status) {
    case detail::DecimalReadStatus::Ok: return r.value;
    case detail::DecimalReadStatus::Syntax: kind = errors::DoubleLexicalReadKind::Syntax; break;
    case detail::DecimalReadStatus::TrailingByte: kind = errors::DoubleLexicalReadKind::TrailingByte; break;
    case detail::DecimalReadStatus::Overflow: kind = errors::DoubleLexicalReadKind::Overflow; break;
  }
  return fail(errors::DoubleLexicalReadError{
      .kind_ = kind,
      .consumed = r.consumed,
      .state = errors::SourceNumericStreamState{.eof = r.eof, .fail = r.fail, .bad = false},
      .value_bits = std::bit_cast<std::uint64_t>(r.value),
  });
}

namespace {

// The position of a letter is the numeric value of its `CipDescriptor`, and both directions of the
// conversion cast through it. The order must therefore match the enumerators, and a new descriptor
// needs its letter at the same index. Case matters: "R" is 0, "r" is 2.
constexpr std::array<std::string_view, 12> k_cip_letters{"R", "S", "r", "s", "E", "Z",
                                                         "e", "z", "M", "P", "m", "p"};

errors::CipDescriptorError property_kind_error(PropertyValueKind expected, PropertyValueKind actual) {
  return errors::CipDescriptorError::Property{errors::PropertyValueError{.expected = expected, .actual = actual}};
}

// The reader's own wording, then where it stopped as a 1-based line and column of that byte.
struct JsonFailure {
  // A view that owns nothing; the parser fills it with string literals, which outlive any failure.
  std::string_view message;
  std::size_t offset;
};

std::string json_detail(std::string_view text, const JsonFailure& f) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < f.offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  std::string out(f.message);
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

// JSON allows just these four, so a vertical tab or form feed, which the decimal scan trims, is
// refused here.
bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A JSON array of unsigned 32-bit integers and nothing else. Written by hand because the grammar
// is tiny and every refusal (sign, fraction, exponent, leading zero, other types) must be exact.
std::expected<std::vector<std::uint32_t>, JsonFailure> parse_json_u32_array(std::string_view text) {
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && is_json_space(text[i])) ++i;
  };
  skip_space();
  if (i == text.size()) return std::unexpected(JsonFailure{"EOF while parsing a value", i});
  if (text[i] != '[') return std::unexpected(JsonFailure{"expected an array of unsigned integers", i});
  ++i;
  std::vector<std::uint32_t> out;
  skip_space();
  // The empty array is settled before the loop, so a `]` met where the loop expects a number must
  // follow a comma.
  if (i < text.size() && text[i] == ']') {
    ++i;
  } else {
    while (true) {
      skip_space();
      if (i == text.size()) return std::unexpected(JsonFailure{"EOF while parsing a list", i});
      const char c = text[i];
      if (c == ']') return std::unexpected(JsonFailure{"trailing comma", i});
      if (c == '-') return std::unexpected(JsonFailure{"negative number where an unsigned integer is expected", i});
      if (c < '0' || c > '9') return std::unexpected(JsonFailure{"expected an unsigned integer", i});
      const std::size_t start = i;
      std::uint64_t v = 0;
      // A leading zero is taken as a complete number, so in "[01]" the 1 is still unread and the
      // check below refuses it. Other numbers consume all their digits and cannot trip that check.
      if (c == '0') {
        ++i;
      } else {
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
          v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
          // Checked after each digit: the value before the step is at most 4294967295, so the
          // 64-bit product cannot wrap however long the number is. The failure points at the first
          // digit of the number.
          if (v > k_u32_limit) return std::unexpected(JsonFailure{"number out of range of unsigned 32-bit", start});
        }
      }
      if (i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E')) {
        return std::unexpected(JsonFailure{"fractional or exponent number where an unsigned integer is expected", i});
      }
      if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        return std::unexpected(JsonFailure{"invalid number with a leading zero", i});
      }
      out.push_back(static_cast<std::uint32_t>(v));
      skip_space();
      if (i == text.size()) return std::unexpected(JsonFailure{"EOF while parsing a list", i});
      if (text[i] == ']') {
        ++i;
        break;
      }
      if (text[i] != ',') return std::unexpected(JsonFailure{"expected `,` or `]`", i});
      ++i;
    }
  }
  skip_space();
  if (i != text.size()) return std::unexpected(JsonFailure{"trailing characters", i});
  return out;
}

}  // namespace

std::string_view cip_descriptor_letter(CipDescriptor d) noexcept { return k_cip_letters[static_cast<std::size_t>(d)]; }

// The text must equal a letter exactly, without trimming or case folding, so "R " is refused.
Result<CipDescriptor, errors::CipDescriptorError> parse_stored_cip_descriptor(std::string_view text) {
  for (std::size_t i = 0; i < k_cip_letters.size(); ++i) {
    if (text == k_cip_letters[i]) return static_cast<CipDescriptor>(i);
  }
  return fail(errors::CipDescriptorError{errors::CipDescriptorError::InvalidStoredDescriptor{.value = PropertyText(text)}});
}

Result<std::optional<CipDescriptor>, errors::CipDescriptorError> read_stored_cip_descriptor(
    const model::PropertyStore& props) {
  const PropertyValue* v = props.get("_CIPCode");
  // A missing property is a normal result without a descriptor; a property of another kind or with
  // an unknown letter is a failure.
  if (v == nullptr) return std::nullopt;
  const PropertyText* text = v->as_string();
  if (text == nullptr) return fail(property_kind_error(PropertyValueKind::String, v->kind()));
  QM_TRY(CipDescriptor d, parse_stored_cip_descriptor(text->view()));
  return d;
}

// Accepts two stored forms, an integer vector or a JSON array in text. A null pointer gives no
// order, whereas an empty vector or "[]" gives an order with no entries, so callers can tell the
// two apart.
Result<std::optional<std::vector<std::uint32_t>>, errors::CipDescriptorError> read_stored_cip_neighbor_order(
    const PropertyValue* value) {
  using E = errors::CipDescriptorError;
  if (value == nullptr) return std::nullopt;
  if (const auto* list = value->as_int_vector()) {
    std::vector<std::uint32_t> out;
    out.reserve(list->size());
    for (std::int32_t v : *list) {
      // The first negative entry rejects the whole list, and the error carries that entry as text,
      // not the list.
      if (v < 0) {
        return fail(E{E::InvalidNeighborOrder{.value = PropertyText(std::to_string(v)),
                                              .detail = "out of range integral type conversion attempted"}});
      }
      out.push_back(static_cast<std::uint32_t>(v));
    }
    return out;
  }
  if (const PropertyText* text = value->as_string()) {
    auto parsed = parse_json_u32_array(text->view());
    if (!parsed) {
      return fail(E{E::InvalidNeighborOrder{.value = *text, .detail = json_detail(text->view(), parsed.error())}});
    }
    return *std::move(parsed);
  }
  // The error names the integer vector as the expected kind, although text is accepted as well.
  return fail(property_kind_error(PropertyValueKind::IntVector, value->kind()));
}

}  // namespace quillmere::core
