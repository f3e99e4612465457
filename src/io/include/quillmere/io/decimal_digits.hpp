// Decimal text of a double for the structure writers: rounded digits and fixed-point text, half away
// from zero on an 18- or 19-digit integer approximation (the standard formatters round ties to even).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::io {

/// The sign, digits and decimal exponent of a double: value = 0.d1d2d3... x 10^exponent. For a
/// non-finite value `finite` is false and `text()` is "NaN" or "Inf".
struct DecimalDigits {
  bool negative = false;  // the sign bit, so true for -0.0
  bool finite = true;
  std::uint8_t count = 0;  // 0 to 20 digits; the first is not 0 unless the value is zero
  std::int32_t exponent = 0;
  std::array<char, 20> bytes{};

  [[nodiscard]] std::string_view digits() const noexcept { return {bytes.data(), count}; }
  // "NaN" or "Inf" for a non-finite value.
  [[nodiscard]] std::string_view text() const noexcept { return {bytes.data(), count}; }
};

/// The mode word of `decimal_digits` that keeps `d` fractional digits.
[[nodiscard]] constexpr std::uint32_t fractional_digits_mode(std::uint32_t d) noexcept { return d & 0x7FFFFFFFu; }
/// The mode word of `decimal_digits` that keeps `s` (at least 1) significant digits.
[[nodiscard]] constexpr std::uint32_t significant_digits_mode(std::uint32_t s) noexcept {
  return 0x80000000u | ((s == 0 ? 0 : s - 1) & 0x07FFFFFFu);
}

/// The decimal form of `x` rounded half away from zero. `mode` with its top bit clear is the number
/// of fractional digits to keep; with the top bit set its low 27 bits hold the significant digits
/// to keep minus one. Digits beyond the 19th significant one are not computed; trailing zeros are
/// dropped, and a value that rounds to nothing gives no digits. Pure; never fails.
[[nodiscard]] DecimalDigits decimal_digits(double x, std::uint32_t mode) noexcept;

/// `x` as fixed-point text with exactly `fractional` digits after the point (none, and no point,
/// for 0), rounded half away from zero: format_fixed(2.5, 0) is "3". A negative value keeps its
/// "-" when every printed digit is 0; NaN and infinities give "NaN", "Inf", "-Inf". No padding.
[[nodiscard]] std::string format_fixed(double x, std::uint32_t fractional);

}  // namespace quillmere::io
