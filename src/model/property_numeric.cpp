// Numbers out of property values: integer conversions with their lexical rules, and the exact
// double reader's error reports.
#include "quillmere/model/property_numeric.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <limits>
#include <string>

#include "quillmere/types/decimal_text.hpp"

namespace quillmere::model {
namespace {

// A failed decimal scan; `magnitude_overflow` is the scan's own overflow, which each conversion
// reports in its own way.
struct ScanFailure {
  enum class Kind : std::uint8_t { Empty, Character, Overflow } kind;
  // `position` and `byte` are filled in only for `Character`; the other kinds leave them at zero.
  std::size_t position = 0;
  std::uint8_t byte = 0;
};

// The sign is kept apart from the digits, so the scan's limit applies to the magnitude alone and
// each conversion decides what a minus means.
struct Magnitude {
  std::uint64_t value;
  bool negative;
};

// A fixed ASCII set does not depend on the locale, and it accepts negative `char` values, for
// which `std::isspace` is undefined.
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
  // A lone sign counts as empty, also when whitespace followed it: "-  " is trimmed to "-" and
  // ends here.
  if (pos == text.size()) return std::unexpected(ScanFailure{ScanFailure::Kind::Empty});
  std::uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') {
      // Only the tail was trimmed, so the position counts from the start of the caller's text:
      // "12x4" reports byte 2.
      return std::unexpected(ScanFailure{ScanFailure::Kind::Character, pos, static_cast<std::uint8_t>(c)});
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so `value` cannot wrap. With limit 4294967295 and value
    // 429496729, digit 5 gives (limit - 5) / 10 = 429496729 and passes, while digit 6 gives
    // 429496728 and overflows. The scan stops here, so a bad character further on is not reported.
    if (value > (limit - digit) / 10) return std::unexpected(ScanFailure{ScanFailure::Kind::Overflow});
    value = value * 10 + digit;
  }
  return Magnitude{value, negative};
}

errors::DecimalMagnitudeError magnitude_error(const ScanFailure& f) {
  switch (f.kind) {
    case ScanFailure::Kind::Empty:
      return errors::DecimalMagnitudeError::Empty{};
    case ScanFailure::Kind::Character:
      return errors::DecimalMagnitudeError::Character{.position = f.position, .byte = f.byte};
    case ScanFailure::Kind::Overflow:
      break;
  }
  return errors::DecimalMagnitudeError::Overflow{};
}

constexpr std::uint64_t k_u32_limit = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t k_u64_limit = std::numeric_limits<std::uint64_t>::max();

}  // namespace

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
  // The scan limit is the unsigned maximum, wider than the result type. "2147483648" therefore
  // passes the scan and is reported below as `SignedTextOverflow` with its magnitude, while
  // "4294967296" is already a lexical overflow.
  auto m = scan_decimal(text->view(), k_u32_limit);
  if (!m) return fail(E{E::Lexical{.value = *text, .source = magnitude_error(m.error())}});
  // The negative side reaches one further: "-2147483648" is accepted and "2147483648" is not.
  const std::uint64_t bound = m->negative ? 2147483648U : 2147483647U;
  if (m->value > bound) {
    return fail(E{E::SignedTextOverflow{
        .value = *text, .magnitude = static_cast<std::uint32_t>(m->value), .negative = m->negative}});
  }
  // Negating in unsigned arithmetic keeps -2147483648 free of signed overflow.
  const std::uint32_t bits =
      m->negative ? 0U - static_cast<std::uint32_t>(m->value) : static_cast<std::uint32_t>(m->value);
  // For "-5" the bits are 4294967291, which reads back as -5.
  return std::bit_cast<std::int32_t>(bits);
}

Result<std::uint32_t, errors::UnsignedPropertyReadError> property_value_to_u32(const PropertyValue& value) {
  using E = errors::UnsignedPropertyReadError;
  if (const auto* v = value.as_uint()) return *v;
  if (const auto* v = value.as_int()) {
    if (*v < 0) return fail(E{E::Negative{.value = *v}});
    return static_cast<std::uint32_t>(*v);
  }
  const PropertyText* text = value.as_string();
  if (text == nullptr) return fail(E{E::InvalidKind{.kind = value.kind()}});
  auto m = scan_decimal(text->view(), k_u32_limit);
  if (!m) return fail(E{E::Lexical{.value = *text, .source = magnitude_error(m.error())}});
  // Lossless, because the scan has capped the magnitude at the 32-bit maximum.
  const auto magnitude = static_cast<std::uint32_t>(m->value);
  // Negative text wraps modulo 2^32, so "-1" gives 4294967295, whereas a stored signed -1 is
  // rejected above.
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
    // Overflow is taken out before `magnitude_error`, so `Lexical` carries only the empty and
    // bad-character cases here.
    if (m.error().kind == ScanFailure::Kind::Overflow) return fail(E{E::LexicalOverflow{.value = *text}});
    return fail(E{E::Lexical{.value = *text, .source = magnitude_error(m.error())}});
  }
  // The same wrap as in the 32-bit reader, modulo 2^64: "-1" gives 18446744073709551615.
  return m->negative ? std::uint64_t{0} - m->value : m->value;
}

Result<double, errors::DoubleLexicalReadError> extract_numeric_property(std::string_view text) {
  const types::DecimalRead r = types::read_decimal_double(text);
  // Each status other than `Ok` overwrites this initial value. The switch has no default, which
  // lets compilers warn when a new status is not handled.
  errors::DoubleLexicalReadKind kind{};
  switch (r.status) {
    case types::DecimalReadStatus::Ok:
      return r.value;
    case types::DecimalReadStatus::Syntax:
      kind = errors::DoubleLexicalReadKind::Syntax;
      break;
    case types::DecimalReadStatus::TrailingByte:
      kind = errors::DoubleLexicalReadKind::TrailingByte;
      break;
    case types::DecimalReadStatus::Overflow:
      kind = errors::DoubleLexicalReadKind::Overflow;
      break;
  }
  // The value travels as raw bits, so a signed zero or NaN is kept exactly and errors can be
  // compared bit for bit.
  return fail(errors::DoubleLexicalReadError{
      .kind_ = kind,
      .consumed = r.consumed,
      .state = errors::SourceNumericStreamState{.eof = r.eof, .fail = r.fail, .bad = false},
      .value_bits = std::bit_cast<std::uint64_t>(r.value),
  });
}

}  // namespace quillmere::model
