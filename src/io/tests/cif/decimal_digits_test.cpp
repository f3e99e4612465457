// Decimal digits and fixed-point text: the rounding examples, and the digits of random doubles
// against their exact decimal values.
#include "quillmere/io/decimal_digits.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <boost/multiprecision/cpp_int.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace quillmere::io {
namespace {

struct FixedCase {
  double x;
  std::uint32_t places;
  std::string_view text;
};

const FixedCase k_fixed_cases[] = {
    {0.125, 2, "0.13"},
    {2.5, 0, "3"},
    {-2.5, 0, "-3"},
    {123.4567, 3, "123.457"},
    {0.0, 3, "0.000"},
    {-0.0, 3, "-0.000"},
    {-0.0004, 3, "-0.000"},
    {0.0006, 3, "0.001"},
    {1e21, 1, "1000000000000000000000.0"},
    {std::numeric_limits<double>::quiet_NaN(), 3, "NaN"},
    {-std::numeric_limits<double>::infinity(), 2, "-Inf"},
    {0.5, 0, "1"},
    {0.4, 0, "0"},
    {9.9996, 3, "10.000"},
    {0.00004, 3, "0.000"},
    {12.0, 0, "12"},
    {1.5, 4, "1.5000"},
    {-1234.5, 1, "-1234.5"},
    {5e-324, 2, "0.00"},
};

TEST(DecimalText, FormatFixed) {
  for (const FixedCase& c : k_fixed_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_fixed(c.x, c.places), c.text);
  }
  // Beyond the 19th significant digit only zeros are printed.
  EXPECT_EQ(format_fixed(1.7976931348623157e308, 0), "1797693134862315708" + std::string(290, '0'));
}

struct DigitsCase {
  double x;
  std::uint32_t mode;
  std::string_view digits;
  std::int32_t exponent;
};

const DigitsCase k_digits_cases[] = {
    {0.5, fractional_digits_mode(0), "1", 1},         {0.4, fractional_digits_mode(0), "", 0},
    {9.999, significant_digits_mode(3), "1", 2},      {0.0, significant_digits_mode(9), "0", 1},
    {1234.5, significant_digits_mode(9), "12345", 4}, {5e-324, significant_digits_mode(3), "494", -323},
    {1e300, significant_digits_mode(1), "1", 301},
};

TEST(DecimalText, DigitsAndExponent) {
  for (const DigitsCase& c : k_digits_cases) {
    SCOPED_TRACE(c.x);
    const DecimalDigits d = decimal_digits(c.x, c.mode);
    EXPECT_TRUE(d.finite);
    EXPECT_EQ(d.digits(), c.digits);
    EXPECT_EQ(d.exponent, c.exponent);
  }
  EXPECT_TRUE(decimal_digits(-0.0, significant_digits_mode(9)).negative);
  const DecimalDigits nan = decimal_digits(-std::numeric_limits<double>::quiet_NaN(), 0);
  EXPECT_FALSE(nan.finite);
  EXPECT_TRUE(nan.negative);
  EXPECT_EQ(nan.text(), "NaN");
  EXPECT_EQ(decimal_digits(std::numeric_limits<double>::infinity(), 0).text(), "Inf");
}

using boost::multiprecision::cpp_int;

cpp_int pow10(int n) {
  cpp_int p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// |x| exactly as numerator / 10^scale.
struct Exact {
  cpp_int numerator;
  int scale;
  int exponent;  // |x| = 0.d1d2... x 10^exponent
};

Exact exact_of(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  Exact out{cpp_int(m), 0, 0};
  if (e >= 0) {
    out.numerator <<= e;
  } else {
    cpp_int five = 1;
    for (int i = 0; i < -e; ++i) five *= 5;
    out.numerator *= five;
    out.scale = -e;
  }
  out.exponent = static_cast<int>(out.numerator.str().size()) - out.scale;
  return out;
}

// The check of one result: the digits equal the exact value rounded half away from zero to
// `keep` significant digits, unless the exact value lies within the approximation's error (one
// unit of the 18th significant digit) of the rounding boundary. keep >= 19: no rounding, and the
// digits are the exact ones up to that error.
void expect_digits(double x, int keep, const DecimalDigits& d, bool strict) {
  const Exact exact = exact_of(x);
  const std::string all = exact.numerator.str();
  ASSERT_TRUE(d.finite);
  const cpp_int ours = d.count == 0 ? cpp_int(0) : cpp_int(std::string(d.digits()));
  // Scale everything to units of 10^(exponent - 40): 40 significant digits in integers.
  const int unit = exact.exponent - 40;
  const auto scaled = [&](const cpp_int& digits, int power) {  // digits x 10^power in units
    return power - unit >= 0 ? digits * pow10(power - unit) : digits / pow10(unit - power);
  };
  const cpp_int value = scaled(exact.numerator, -exact.scale);
  const cpp_int got = scaled(ours, d.exponent - static_cast<int>(d.count));
  const cpp_int error = pow10(40 - 18);
  if (keep >= 19) {
    const cpp_int diff = got > value ? cpp_int(got - value) : cpp_int(value - got);
    EXPECT_LE(diff, error) << x << " keep " << keep << " got " << d.digits() << "e" << d.exponent;
    return;
  }
  const cpp_int step = pow10(40 - keep);
  cpp_int rounded = value / step;
  const cpp_int rest = value % step;
  if (rest * 2 >= step) rounded += 1;
  rounded *= step;
  if (got == rounded) return;
  const cpp_int boundary = (value / step) * step + step / 2;
  const cpp_int distance = value > boundary ? cpp_int(value - boundary) : cpp_int(boundary - value);
  EXPECT_TRUE(!strict && distance <= error) << x << " keep " << keep << " exact " << all << "e" << exact.exponent
                                            << " got " << d.digits() << "e" << d.exponent;
}

TEST(DecimalText, RandomDoublesAgainstExactValues) {
  const std::uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int n = 0; n < 3000; ++n) {
    double x = 0;
    do {
      x = std::bit_cast<double>(rng());
    } while (!std::isfinite(x) || x == 0.0);
    for (const int keep : {1, 6, 9, 17, 18, 19, 20}) {
      expect_digits(x, keep, decimal_digits(x, significant_digits_mode(static_cast<std::uint32_t>(keep))), false);
      if (::testing::Test::HasFailure()) return;
    }
    // Fractional mode keeps D digits after the point, which is D + exponent significant ones.
    const auto places = static_cast<std::uint32_t>(rng() % 12);
    const DecimalDigits fractional = decimal_digits(x, fractional_digits_mode(places));
    const int keep = static_cast<int>(places) + exact_of(x).exponent;
    if (keep >= 1 && keep <= 18) expect_digits(x, keep, fractional, false);
  }
}

// Values (2u + 1) / 2^j end in a 5: exact ties, which must round away from zero. Their products
// with the powers of ten used here are exact, so no tolerance applies.
TEST(DecimalText, TiesRoundAwayFromZero) {
  const std::uint64_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  for (int n = 0; n < 3000; ++n) {
    const auto odd = static_cast<double>(2 * (rng() % (1u << 20)) + 1);
    const int j = 1 + static_cast<int>(rng() % 12);
    const double x = std::ldexp(odd, -j) * ((rng() & 1) != 0 ? -1.0 : 1.0);
    const int length = static_cast<int>(exact_of(x).numerator.str().size());
    if (length < 2 || length > 18) continue;
    expect_digits(x, length - 1, decimal_digits(x, significant_digits_mode(static_cast<std::uint32_t>(length - 1))),
                  true);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace quillmere::io
