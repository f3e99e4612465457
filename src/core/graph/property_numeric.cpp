// Readers of the stored CIP properties, and numeric reads that fail told in words.
#include "quillmere/core/graph/property_numeric.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <string>

#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/errors/excerpt.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::core {

using model::PropertyText;
using model::PropertyValue;
using model::PropertyValueKind;

namespace {

// The position of each letter is the number of its descriptor: one function casts a descriptor to
// an index here, another casts a matching index back, so the order must stay that of the
// enumerators. Case matters, as "R" and "r" are separate entries.
constexpr std::array<std::string_view, 12> k_cip_letters{"R", "S", "r", "s", "E", "Z", "e", "z", "M", "P", "m", "p"};

// Both stored-value readers report a value of the wrong kind through this one error.
errors::CipDescriptorError property_kind_error(PropertyValueKind expected, PropertyValueKind actual) {
  return errors::CipDescriptorError::Property{errors::PropertyValueError{.expected = expected, .actual = actual}};
}

// The reader's own wording, then where it stopped as a 1-based line and column of that byte.
struct JsonFailure {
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

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A JSON array of unsigned 32-bit integers and nothing else. Written by hand because the grammar
// is tiny and every refusal (sign, fraction, exponent, leading zero, other types) must be exact.
std::expected<std::vector<std::uint32_t>, JsonFailure> parse_json_u32_array(std::string_view text) {
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && is_json_space(text[i])) ++i;
  };
  skip_space();
  // Empty or blank text is a failure, not an empty list; an empty list has to be written as "[]".
  if (i == text.size()) return std::unexpected(JsonFailure{"EOF while parsing a value", i});
  if (text[i] != '[') return std::unexpected(JsonFailure{"expected an array of unsigned integers", i});
  ++i;
  std::vector<std::uint32_t> out;
  skip_space();
  // Only here may the bracket close without a value before it. Text that ends right after "["
  // takes the other branch, whose first check reports the end of input.
  if (i < text.size() && text[i] == ']') {
    ++i;
  } else {
    while (true) {
      skip_space();
      if (i == text.size()) return std::unexpected(JsonFailure{"EOF while parsing a list", i});
      const char c = text[i];
      // A closing bracket in the place of a value can only follow a comma, since the empty array
      // was handled before the loop.
      if (c == ']') return std::unexpected(JsonFailure{"trailing comma", i});
      if (c == '-') return std::unexpected(JsonFailure{"negative number where an unsigned integer is expected", i});
      if (c < '0' || c > '9') return std::unexpected(JsonFailure{"expected an unsigned integer", i});
      const std::size_t start = i;
      std::uint64_t v = 0;
      // A zero is taken alone, so "0" is complete and "01" leaves its "1" for the leading-zero
      // check below.
      if (c == '0') {
        ++i;
      } else {
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
          v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
          // Checking after every digit keeps `v` within 32 bits before the next multiplication, so
          // the 64-bit sum cannot wrap however many digits follow. The failure points at the
          // number's first digit, not at the digit that overflowed.
          if (v > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(JsonFailure{"number out of range of unsigned 32-bit", start});
        }
      }
      // The form decides, not the value: "1.0" and "1e2" are refused although both are whole.
      if (i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E')) {
        return std::unexpected(JsonFailure{"fractional or exponent number where an unsigned integer is expected", i});
      }
      // The digit loop stops only at a non-digit, so a digit can remain here only after a lone
      // zero.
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
  // Anything but white space after the closing bracket fails, as the "x" in "[1] x" does.
  if (i != text.size()) return std::unexpected(JsonFailure{"trailing characters", i});
  return out;
}

}  // namespace

// The index is not checked, so `d` must be one of the twelve enumerators.
std::string_view cip_descriptor_letter(CipDescriptor d) noexcept { return k_cip_letters[static_cast<std::size_t>(d)]; }

// The match is exact, without trimming or case folding: "R " fails, and the error carries the
// rejected text.
Result<CipDescriptor, errors::CipDescriptorError> parse_stored_cip_descriptor(std::string_view text) {
  for (std::size_t i = 0; i < k_cip_letters.size(); ++i) {
    if (text == k_cip_letters[i]) return static_cast<CipDescriptor>(i);
  }
  return fail(
      errors::CipDescriptorError{errors::CipDescriptorError::InvalidStoredDescriptor{.value = PropertyText(text)}});
}

Result<std::optional<CipDescriptor>, errors::CipDescriptorError> read_stored_cip_descriptor(
    const model::PropertyStore& props) {
  const PropertyValue* v = props.get(model::keys::k_cip_code);
  // An absent property is a success holding no descriptor, which callers must tell apart from an
  // error.
  if (v == nullptr) return std::nullopt;
  const PropertyText* text = v->as_string();
  if (text == nullptr) return fail(property_kind_error(PropertyValueKind::String, v->kind()));
  QM_TRY(CipDescriptor d, parse_stored_cip_descriptor(text->view()));
  return d;
}

Result<std::optional<std::vector<std::uint32_t>>, errors::CipDescriptorError> read_stored_cip_neighbor_order(
    const PropertyValue* value) {
  using E = errors::CipDescriptorError;
  if (value == nullptr) return std::nullopt;
  // The order may be stored as an integer vector or as text holding a JSON array; both give the
  // same unsigned list.
  if (const auto* list = value->as_int_vector()) {
    std::vector<std::uint32_t> out;
    out.reserve(list->size());
    for (std::int32_t v : *list) {
      // The first negative entry fails the whole read, so no partial list is returned.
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
  return fail(property_kind_error(PropertyValueKind::IntVector, value->kind()));
}

namespace {

// A value of a kind no whole number is read from, in words.
std::string kind_reason(const PropertyValue& value) {
  switch (value.kind()) {
    case PropertyValueKind::Double:
      return "it holds the real number " + format_property_value(value) + ", not a whole number";
    case PropertyValueKind::Bool:
      return std::string("it holds the truth value ") + (*value.as_bool() ? "true" : "false") + ", not a whole number";
    case PropertyValueKind::IntVector:
      return "it holds a list of whole numbers, not one whole number";
    case PropertyValueKind::StringVector:
      return "it holds a list of texts, not a whole number";
    // Int, UInt and String values land here. The callers first test the errors that carry a number
    // or a text, so this wording is left for what those do not cover.
    default:
      return "it holds no whole number";
  }
}

// `range` is used only when the text is a whole number that is too large; any other cause reads as
// not a whole number.
std::string text_reason(const PropertyText& text, const errors::DecimalMagnitudeError& why, std::string_view range) {
  std::string out = "it holds the text '" + errors::excerpt(text.view()) + "', ";
  if (why.get_if<errors::DecimalMagnitudeError::Overflow>() != nullptr)
    return out + "a whole number outside " + std::string(range);
  return out + "which is not a whole number";
}

constexpr std::string_view k_signed_range = "-2147483648 to 2147483647";

}  // namespace

// The error's own alternative picks the wording, and `value` is consulted only when none of the
// three tested here matches, to describe its kind.
std::string unreadable_number_reason(const PropertyValue& value, const errors::SignedPropertyReadError& why) {
  using E = errors::SignedPropertyReadError;
  if (const auto* o = why.get_if<E::UnsignedOverflow>())
    return "it holds " + std::to_string(o->value) + ", a whole number outside " + std::string(k_signed_range);
  if (const auto* t = why.get_if<E::SignedTextOverflow>()) {
    return "it holds the text '" + errors::excerpt(t->value.view()) + "', a whole number outside " +
           std::string(k_signed_range);
  }
  if (const auto* l = why.get_if<E::Lexical>()) return text_reason(l->value, l->source, k_signed_range);
  return kind_reason(value);
}

// Works as the signed overload does, with the unsigned range; a stored -3 gives "it holds -3, a
// negative number".
std::string unreadable_number_reason(const PropertyValue& value, const errors::UnsignedPropertyReadError& why) {
  using E = errors::UnsignedPropertyReadError;
  if (const auto* n = why.get_if<E::Negative>()) return "it holds " + std::to_string(n->value) + ", a negative number";
  if (const auto* l = why.get_if<E::Lexical>()) return text_reason(l->value, l->source, "0 to 4294967295");
  return kind_reason(value);
}

}  // namespace quillmere::core
