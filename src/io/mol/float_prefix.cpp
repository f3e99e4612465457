// The longest-prefix number reader of Mol-file fields: the forms are told apart here, decimal text
// is rounded by the exact decimal reader of core, hexadecimal text by the significand words below.
#include "quillmere/io/float_prefix.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "quillmere/core/graph/property_numeric.hpp"

namespace quillmere::io {

namespace {

constexpr std::uint64_t k_default_nan_bits = 0x7FF8000000000000ULL;
constexpr std::uint64_t k_sign_bit = 0x8000000000000000ULL;

// The text, with bytes past its end reading as NUL.
struct FloatScan {
  std::string_view text;
  [[nodiscard]] unsigned char at(std::size_t i) const noexcept {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  }
};

constexpr unsigned char lower_ascii(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
constexpr bool is_dec(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
constexpr int hex_value(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower_ascii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
constexpr int radix_digit(unsigned char c) noexcept {  // 0-9, then a-z / A-Z as 10-35
  if (c >= '0' && c <= '9') return c - '0';
  c = lower_ascii(c);
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 99;
}

double signed_zero(bool negative) noexcept { return negative ? -0.0 : 0.0; }

// "nan", its optional "(payload)" read in the C base-0 convention; `i` is just past "nan". `end`
// becomes the index past what was read.
double read_nan(const FloatScan& s, std::size_t i, bool negative, std::size_t& end_of_number) noexcept {
  std::uint64_t bits = k_default_nan_bits;
  end_of_number = i;
  if (s.at(i) == '(') {
    const std::size_t begin = i + 1;
    std::size_t end = begin;
    while (end < s.text.size()) {
      const unsigned char c = s.at(end);
      if (!(is_dec(c) || (lower_ascii(c) >= 'a' && lower_ascii(c) <= 'z') || c == '_')) break;
      ++end;
    }
    if (end < s.text.size() && s.at(end) == ')') {
      std::size_t p = begin;
      unsigned base = 10;
      if (end - begin >= 2 && s.at(p) == '0' && lower_ascii(s.at(p + 1)) == 'x') {
        base = 16;
        p += 2;
      } else if (s.at(p) == '0') {
        base = 8;
      }
      const std::size_t digits_begin = p;
      std::uint64_t value = 0;
      bool overflow = false;
      for (; p < end; ++p) {
        const int d = radix_digit(s.at(p));
        if (d >= static_cast<int>(base)) break;
        const auto du = static_cast<std::uint64_t>(d);
        if (value > (std::numeric_limits<std::uint64_t>::max() - du) / base) overflow = true;
        if (!overflow) value = value * base + du;
      }
      if (p == end && p > digits_begin) {
        bits = overflow ? 0x7FFFFFFFFFFFFFFFULL : (k_default_nan_bits | (value & 0x0007FFFFFFFFFFFFULL));
      }
      end_of_number = end + 1;
    }
  }
  if (negative) bits |= k_sign_bit;
  return std::bit_cast<double>(bits);
}

// Significand times a power of two, rounded once to nearest (ties to even) at the precision of the
// result: 53 bits for normal numbers, the fixed 2^-1074 step below 2^-1022.
double round_binary(std::uint64_t mantissa, bool sticky, std::int64_t exponent, bool negative) noexcept {
  if (mantissa == 0) return signed_zero(negative);
  const int top = 63 - std::countl_zero(mantissa);
  const std::int64_t top_exponent = exponent + top;
  if (top_exponent >= 1024)
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // The bit of `mantissa` that becomes the result's last kept bit.
  std::int64_t keep_from = top - 52;
  if (top_exponent < -1022) keep_from = -1074 - exponent;
  double magnitude = 0.0;
  if (keep_from <= 0) {
    magnitude = std::ldexp(static_cast<double>(mantissa), static_cast<int>(exponent));  // exact
  } else {
    std::uint64_t kept = 0;
    bool half = false;
    bool rest = sticky;
    if (keep_from < 64) {
      kept = mantissa >> keep_from;
      half = ((mantissa >> (keep_from - 1)) & 1U) != 0;
      if (keep_from >= 2) rest = rest || (mantissa & ((std::uint64_t{1} << (keep_from - 1)) - 1)) != 0;
    } else if (keep_from == 64) {
      half = (mantissa >> 63) != 0;
      rest = rest || (mantissa & ~k_sign_bit) != 0;
    }
    if (half && (rest || (kept & 1U) != 0)) ++kept;
    // At most 2^53 here, so the conversion is exact; the scaling is exact or overflows to infinity.
    magnitude = std::ldexp(static_cast<double>(kept), static_cast<int>(exponent + keep_from));
  }
  return negative ? -magnitude : magnitude;
}

// Exponent digits saturate far beyond every exponent that can matter, so a long run of digits
// neither overflows nor changes the result.
constexpr std::int64_t k_exponent_cap = std::int64_t{1} << 52;

// The hexadecimal form; `i` is just past "0x". `end` becomes the index past what was read (the "0"
// alone when no hexadecimal digit follows the "x").
double read_hex(const FloatScan& s, std::size_t i, bool negative, std::size_t& end) noexcept {
  const bool starts = hex_value(s.at(i)) >= 0 || (s.at(i) == '.' && hex_value(s.at(i + 1)) >= 0);
  end = i - 1;
  if (!starts) return signed_zero(negative);
  std::uint64_t mantissa = 0;
  int mantissa_digits = 0;  // hexadecimal digits held, counted from the first non-zero one
  bool sticky = false;
  bool point = false;
  std::int64_t exponent = 0;  // binary exponent of the last held digit's lowest bit
  for (;; ++i) {
    const unsigned char c = s.at(i);
    if (c == '.') {
      if (point) break;
      point = true;
      continue;
    }
    const int d = hex_value(c);
    if (d < 0) break;
    if (mantissa_digits < 16) {
      if (mantissa_digits > 0 || d != 0) {
        mantissa = (mantissa << 4) | static_cast<std::uint64_t>(d);
        ++mantissa_digits;
      }
      if (point) exponent -= 4;
    } else {
      sticky = sticky || d != 0;
      if (!point) exponent += 4;
    }
  }
  if (lower_ascii(s.at(i)) == 'p') {
    std::size_t e = i + 1;
    bool exp_negative = false;
    if (s.at(e) == '+' || s.at(e) == '-') {
      exp_negative = s.at(e) == '-';
      ++e;
    }
    if (is_dec(s.at(e))) {
      std::int64_t value = 0;
      for (; is_dec(s.at(e)); ++e) {
        if (value < k_exponent_cap) value = value * 10 + (s.at(e) - '0');
      }
      exponent += exp_negative ? -value : value;
      i = e;
    }
  }
  end = i;
  return round_binary(mantissa, sticky, exponent, negative);
}

// Powers of ten that a double holds exactly.
constexpr double k_exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// At most this many digits make an integer below 2^53, which a double holds exactly.
constexpr int k_exact_digits = 15;

// The decimal form: the grammar is settled here and the value is the exact reader's. `end_of_number`
// becomes the index past the number, or 0 when there is none.
double read_decimal(const FloatScan& s, std::size_t sign_pos, std::size_t i, bool negative,
                    std::size_t& end_of_number) noexcept {
  bool any_digit = false;
  bool nonzero = false;
  bool point = false;
  // The digits as one integer and the count after the point, while they stay exact.
  std::uint64_t digits = 0;
  int digit_count = 0;
  int fraction_digits = 0;
  for (;; ++i) {
    const unsigned char c = s.at(i);
    if (c == '.') {
      if (point) break;
      point = true;
      continue;
    }
    if (!is_dec(c)) break;
    any_digit = true;
    nonzero = nonzero || c != '0';
    if (++digit_count <= k_exact_digits) digits = digits * 10 + (c - '0');
    if (point) ++fraction_digits;
  }
  end_of_number = 0;
  if (!any_digit) return 0.0;
  std::size_t end = i;
  if (lower_ascii(s.at(i)) == 'e') {
    std::size_t e = i + 1;
    if (s.at(e) == '+' || s.at(e) == '-') ++e;
    if (is_dec(s.at(e))) {
      while (is_dec(s.at(e))) ++e;
      end = e;
    }
  }
  end_of_number = end;
  if (!nonzero) return signed_zero(negative);
  // Coordinates and most other fields: an exact integer divided by an exact power of ten, which
  // IEEE division rounds once, to nearest with ties to even, as the exact reader rounds the text.
  if (end == i && digit_count <= k_exact_digits) {
    const double value = static_cast<double>(digits) / k_exact_powers_of_ten[fraction_digits];
    return negative ? -value : value;
  }
  auto value = core::extract_numeric_property(s.text.substr(sign_pos, end - sign_pos));
  if (value) return *value;
  // The exact reader reports overflow with the largest finite value; beyond it lies infinity.
  if (value.error().kind_ == errors::DoubleLexicalReadKind::Overflow) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  return value.error().value_bits ? std::bit_cast<double>(*value.error().value_bits) : signed_zero(negative);
}

// The value of the number at the start of `text` (after C white space) and the index past it, 0
// when the text starts with no number.
double scan_float(std::string_view text, std::size_t& end) noexcept {
  const FloatScan s{text};
  std::size_t i = 0;
  end = 0;
  while (i < text.size() && (s.at(i) == ' ' || (s.at(i) >= 0x09 && s.at(i) <= 0x0D))) ++i;
  const std::size_t sign_pos = i;
  bool negative = false;
  if (s.at(i) == '+' || s.at(i) == '-') {
    negative = s.at(i) == '-';
    ++i;
  }
  const unsigned char c = lower_ascii(s.at(i));
  if (c == 'i') {
    if (lower_ascii(s.at(i + 1)) == 'n' && lower_ascii(s.at(i + 2)) == 'f') {
      end = i + 3;
      constexpr std::string_view k_rest = "inity";
      std::size_t k = 0;
      while (k < k_rest.size() && lower_ascii(s.at(end + k)) == static_cast<unsigned char>(k_rest[k])) ++k;
      if (k == k_rest.size()) end += k;
      return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    return 0.0;
  }
  if (c == 'n') {
    if (lower_ascii(s.at(i + 1)) == 'a' && lower_ascii(s.at(i + 2)) == 'n') return read_nan(s, i + 3, negative, end);
    return 0.0;
  }
  if (c == '0' && lower_ascii(s.at(i + 1)) == 'x') return read_hex(s, i + 2, negative, end);
  return read_decimal(s, sign_pos, i, negative, end);
}

}  // namespace

double parse_float_prefix(std::string_view text) noexcept {
  std::size_t end = 0;
  return scan_float(text, end);
}

std::optional<double> parse_float_whole(std::string_view text) noexcept {
  std::size_t end = 0;
  const double value = scan_float(text, end);
  if (end == 0) return std::nullopt;
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (!(c == ' ' || (c >= 0x09 && c <= 0x0D))) return std::nullopt;
  }
  return value;
}

}  // namespace quillmere::io
