// The longest-prefix number reader: every form, rounding at the edges, and the NaN payloads.
#include "quillmere/io/float_prefix.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quillmere::io {
namespace {

struct FloatBitsCase {
  std::string_view text;
  std::uint64_t bits;
};

constexpr std::uint64_t k_pos_inf = 0x7FF0000000000000ULL;
constexpr std::uint64_t k_neg_inf = 0xFFF0000000000000ULL;
constexpr std::uint64_t k_neg_zero = 0x8000000000000000ULL;
constexpr std::uint64_t k_min_subnormal = 1;

std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }

// Every case compares bit patterns, so the sign of zero and NaN payloads count.
const FloatBitsCase k_float_cases[] = {
    {"  -12.5", bits_of(-12.5)},
    {"1e", bits_of(1.0)},
    {"1e+", bits_of(1.0)},
    {"1.2.3", bits_of(1.2)},
    {"1e5.5", bits_of(100000.0)},
    {"0042", bits_of(42.0)},
    {"", 0},
    {".", 0},
    {"-", 0},
    {"e5", 0},
    {"x1", 0},
    {"-0", k_neg_zero},
    {"-0.000e7", k_neg_zero},
    {"-0x", k_neg_zero},
    {"-0x.", k_neg_zero},
    {"0.1", 0x3FB999999999999AULL},
    {"9007199254740993", bits_of(9007199254740992.0)},
    {"9007199254740993.0000000000000000000001", bits_of(9007199254740994.0)},
    {"1e308", bits_of(1e308)},
    {"1e309", k_pos_inf},
    {"-1e309", k_neg_inf},
    {"2.4703282292062328e-324", k_min_subnormal},
    {"2.4703282292062327e-324", 0},
    {"1e-400", 0},
    {"-1e-400", k_neg_zero},
    {"1e99999999999999999999", k_pos_inf},
    {"0x1.8p1", bits_of(3.0)},
    {"0x.8", bits_of(0.5)},
    {"0x1p-1074", k_min_subnormal},
    {"0x1p-1075", 0},
    {"0x3p-1076", k_min_subnormal},
    {"0x1p1024", k_pos_inf},
    {"0x1.fffffffffffff8p1023", k_pos_inf},  // rounds up past the largest finite value
    {"0x1.fffffffffffff7p1023", 0x7FEFFFFFFFFFFFFFULL},
    {"0X1P+3", bits_of(8.0)},
    {"0x1p", bits_of(1.0)},
    {"0x0p99999999999999999999", 0},
    {"0x1p99999999999999999999", k_pos_inf},
    {"0x1p-99999999999999999999", 0},
    {"0x10000000000000001", bits_of(18446744073709551616.0)},  // 65 bits: the tie goes to even
    {"0x10000000000000801", 0x43F0000000000001ULL},            // just above the tie: rounds up
    {"0x0.000000000000000000001p84", bits_of(1.0)},
    {"inf", k_pos_inf},
    {"INFINITY", k_pos_inf},
    {"info", k_pos_inf},
    {"-Inf", k_neg_inf},
    {"-ix", 0},
    {"-in", 0},
    {"nan", 0x7FF8000000000000ULL},
    {"-nan", 0xFFF8000000000000ULL},
    {"NaN(123)", 0x7FF800000000007BULL},
    {"nan(0x7b)", 0x7FF800000000007BULL},
    {"nan(0173)", 0x7FF800000000007BULL},
    {"nan(12a)", 0x7FF8000000000000ULL},
    {"nan(0x)", 0x7FF8000000000000ULL},
    {"nan(08)", 0x7FF8000000000000ULL},
    {"nan(1_2)", 0x7FF8000000000000ULL},
    {"nan(", 0x7FF8000000000000ULL},
    {"nan(5", 0x7FF8000000000000ULL},
    {"nan(99999999999999999999)", 0x7FFFFFFFFFFFFFFFULL},
    {"-nan(123)", 0xFFF800000000007BULL},
    {"\t\v +1.5x", bits_of(1.5)},
};

TEST(FloatPrefix, ReadsTheLongestNumericPrefix) {
  for (const FloatBitsCase& c : k_float_cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(bits_of(parse_float_prefix(c.text)), c.bits);
  }
}

// A decimal of many digits is rounded on all of them: the midpoint between 1 and the next double up,
// then 2,000 zeros and a 1 far beyond the first 1,125 digits, rounds up, not to even.
TEST(FloatPrefix, LongDecimalsRoundOnEveryDigit) {
  const std::string midpoint = "1.00000000000000011102230246251565404236316680908203125";  // 1 + 2^-53
  std::string long_above = midpoint + std::string(2000, '0') + "1";
  EXPECT_EQ(bits_of(parse_float_prefix(midpoint)), bits_of(1.0));  // exact tie: to even
  EXPECT_EQ(bits_of(parse_float_prefix(long_above)), bits_of(1.0000000000000002));

  // Just above half the smallest subnormal, and its negative.
  const std::string half_min_digits =  // 2^-1075 written out in full, without its exponent
      "2.470328229206232720882843964341106861825299013071623822127928412503377536351043759326499181808179961898982823"
      "47722858865463328355177969898199387398005390939063150356595155702263922908583924491051844359318028499365361525"
      "00319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531246597263"
      "57957462276646527282722005637400648549997709659947045402082816622623785739345073633900796776193057750674017632"
      "46736009689513405355374585166611342237666786041621596804619144672918403005300575308490487653917113865916462395"
      "24912623653881879636239373280423891018672348497668235089863388587925628302755995657524455507255189313690836254"
      "779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125";
  EXPECT_EQ(bits_of(parse_float_prefix(half_min_digits + "e-324")), 0u);  // exactly half: to even (zero)
  EXPECT_EQ(bits_of(parse_float_prefix(half_min_digits + "1e-324")), k_min_subnormal);
  EXPECT_EQ(bits_of(parse_float_prefix("-" + half_min_digits + "1e-324")), k_neg_zero | k_min_subnormal);
}

// Short plain decimals, the form of nearly every coordinate, are read as the C library's correctly
// rounded reader reads them, whatever the digits, the place of the point and the sign.
TEST(FloatPrefix, ShortDecimalsMatchTheCorrectlyRoundedReader) {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int k = 0; k < 20000; ++k) {
    const int length = 1 + static_cast<int>(next() % 16);
    std::string text = next() % 2 ? "-" : "";
    const int point = static_cast<int>(next() % (length + 1));
    for (int d = 0; d < length; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + next() % 10);
    }
    SCOPED_TRACE(text);
    EXPECT_EQ(bits_of(parse_float_prefix(text)), bits_of(std::strtod(text.c_str(), nullptr)));
  }
  // Fifteen digits are the most an exact integer holds; sixteen go to the exact reader.
  const FloatBitsCase edges[] = {
      {"999999999999999", bits_of(999999999999999.0)},   {"0.000000000000001", bits_of(1e-15)},
      {"9007199254740993", bits_of(9007199254740992.0)},  // 2^53 + 1: a tie, to even
      {"-0.10000000000000001", bits_of(-0.1)},           {"   -1.2345", bits_of(-1.2345)},
  };
  for (const FloatBitsCase& c : edges) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(bits_of(parse_float_prefix(c.text)), c.bits);
  }
}

}  // namespace
}  // namespace quillmere::io
