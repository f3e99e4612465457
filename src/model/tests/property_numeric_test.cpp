// Tests for the integer conversions of property values and the exact double reader.
#include "quillmere/model/property_numeric.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <boost/multiprecision/cpp_int.hpp>
#include <cfenv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using quillmere::model::PropertyText;
using quillmere::model::PropertyValue;
namespace model = quillmere::model;
namespace errors = quillmere::errors;

// Wraps the text as a string-typed property value, so that the conversions have to parse it
// instead of reading a stored number.
PropertyValue numeric_text(std::string_view s) { return PropertyValue::of_string(PropertyText(s)); }

// A conversion case: the value read and either the result or the exact error message.
template <class T>
struct ConvCase {
  const char* name;
  PropertyValue value;
  // An empty result marks a case that must fail, and only then is the message compared. Success
  // rows leave the message empty.
  std::optional<T> result;
  std::string message;
};

// Shared by the i32, u32 and u64 tests; convert is the conversion under test. A failed ASSERT
// returns from this helper at once, so the cases after it are not run.
template <class T, class F>
void check_cases(const std::vector<ConvCase<T>>& cases, F convert) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = convert(c.value);
    if (c.result) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, *c.result);
    } else {
      ASSERT_FALSE(r) << *r;
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

// The expected messages show the steps. Trailing whitespace is dropped, so " \t" ends as an empty
// magnitude, but a leading space is an invalid character at byte 0. Byte positions count the sign,
// so the x in "-x" is at byte 1. The digits must first fit u32 and then the signed range:
// 4294967296 fails the first check, while 2147483648 passes it and fails the second. With a minus
// sign 2147483648 is accepted, as the smallest value.
TEST(PropertyValueToI32, ReadsIntegersAndDecimalTexts) {
  const std::vector<ConvCase<std::int32_t>> cases = {
      {"int", PropertyValue::of_int(-5), -5, ""},
      {"uint in range", PropertyValue::of_uint(2147483647U), 2147483647, ""},
      {"uint above", PropertyValue::of_uint(3000000000U), std::nullopt,
       "unsigned value 3000000000 causes positive_overflow converting to signed int"},
      {"plain", numeric_text("42"), 42, ""},
      {"plus", numeric_text("+42"), 42, ""},
      {"minus", numeric_text("-42"), -42, ""},
      {"trailing space", numeric_text("42 \n"), 42, ""},
      {"minus zero", numeric_text("-0"), 0, ""},
      {"smallest", numeric_text("-2147483648"), std::numeric_limits<std::int32_t>::min(), ""},
      {"leading space", numeric_text(" 42"), std::nullopt,
       "bad_any_cast reading string PropertyText([32, 52, 50]) as signed int: invalid decimal character 32 at byte 0"},
      {"letter", numeric_text("4x"), std::nullopt,
       "bad_any_cast reading string PropertyText([52, 120]) as signed int: invalid decimal character 120 at byte 1"},
      {"letter after sign", numeric_text("-x"), std::nullopt,
       "bad_any_cast reading string PropertyText([45, 120]) as signed int: invalid decimal character 120 at byte 1"},
      {"lone minus", numeric_text("-"), std::nullopt,
       "bad_any_cast reading string PropertyText([45]) as signed int: empty unsigned decimal magnitude"},
      {"empty", numeric_text(""), std::nullopt,
       "bad_any_cast reading string PropertyText([]) as signed int: empty unsigned decimal magnitude"},
      {"blank", numeric_text(" \t"), std::nullopt,
       "bad_any_cast reading string PropertyText([32, 9]) as signed int: empty unsigned decimal magnitude"},
      {"above signed", numeric_text("2147483648"), std::nullopt,
       "bad_any_cast reading string PropertyText([50, 49, 52, 55, 52, 56, 51, 54, 52, 56]): decimal magnitude "
       "2147483648 with negative=false exceeds signed int range"},
      {"below signed", numeric_text("-2147483649"), std::nullopt,
       "bad_any_cast reading string PropertyText([45, 50, 49, 52, 55, 52, 56, 51, 54, 52, 57]): decimal magnitude "
       "2147483649 with negative=true exceeds signed int range"},
      {"above u32", numeric_text("4294967296"), std::nullopt,
       "bad_any_cast reading string PropertyText([52, 50, 57, 52, 57, 54, 55, 50, 57, 54]) as signed int: unsigned "
       "decimal magnitude exceeds u32"},
      {"double", PropertyValue::of_double(1.0), std::nullopt, "bad_any_cast reading Double as signed int"},
      {"bool", PropertyValue::of_bool(true), std::nullopt, "bad_any_cast reading Bool as signed int"},
  };
  check_cases(cases, model::property_value_to_i32);
}

TEST(PropertyValueToI32, LexicalErrorKeepsTheWholeTextAndItsCause) {
  auto r = model::property_value_to_i32(numeric_text("12x "));
  ASSERT_FALSE(r);
  // get_if gives a pointer into the error held by r, so r must outlive both lexical and character.
  // Each pointer is asserted non-null before it is read.
  const auto* lexical = r.error().get_if<errors::SignedPropertyReadError::Lexical>();
  ASSERT_NE(lexical, nullptr);
  // The error keeps the text as given, including the trailing space that the reader would
  // otherwise drop; the position below therefore indexes this same text, with x at byte 2.
  EXPECT_EQ(lexical->value, PropertyText("12x "));
  const auto* character = lexical->source.get_if<errors::DecimalMagnitudeError::Character>();
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->position, 2U);
  EXPECT_EQ(character->byte, 120U);
  EXPECT_TRUE(r.error().source());
}

// Text and stored integers differ on purpose in these expectations: the text "-1" wraps modulo
// 2^32 to 4294967295, while a stored int of -1 is refused with negative_overflow. The wrap applies
// to the sign only, since a magnitude of 2^32 is still an error.
TEST(PropertyValueToU32, WrapsNegativeTexts) {
  const std::vector<ConvCase<std::uint32_t>> cases = {
      {"uint", PropertyValue::of_uint(4294967295U), 4294967295U, ""},
      {"int", PropertyValue::of_int(7), 7U, ""},
      {"negative int", PropertyValue::of_int(-1), std::nullopt,
       "signed value -1 causes negative_overflow converting to unsigned int"},
      {"minus one", numeric_text("-1"), 4294967295U, ""},
      {"minus zero", numeric_text("-0"), 0U, ""},
      {"largest", numeric_text("4294967295\r"), 4294967295U, ""},
      {"above", numeric_text("4294967296"), std::nullopt,
       "bad_any_cast reading string PropertyText([52, 50, 57, 52, 57, 54, 55, 50, 57, 54]) as unsigned int: unsigned "
       "decimal magnitude exceeds u32"},
      {"point", numeric_text("1.5"), std::nullopt,
       "bad_any_cast reading string PropertyText([49, 46, 53]) as unsigned int: invalid decimal character 46 at byte "
       "1"},
      {"list", PropertyValue::of_int_vector({1}), std::nullopt, "bad_any_cast reading IntVector as unsigned int"},
  };
  check_cases(cases, model::property_value_to_u32);
}

// The same rules with a wider limit: 4294967296 is now read, "-1" wraps to 2^64 - 1, and
// 18446744073709551616, which is 2^64, is the first magnitude refused. A negative stored int is
// still an error.
TEST(PropertyValueToU64, ReadsSixtyFourBitMagnitudes) {
  const std::vector<ConvCase<std::uint64_t>> cases = {
      {"uint", PropertyValue::of_uint(5U), 5U, ""},
      {"int", PropertyValue::of_int(2147483647), 2147483647U, ""},
      {"negative int", PropertyValue::of_int(-2), std::nullopt,
       "signed value -2 causes negative_overflow converting to uint64_t"},
      {"above u32", numeric_text("4294967296"), 4294967296U, ""},
      {"largest", numeric_text("18446744073709551615"), std::numeric_limits<std::uint64_t>::max(), ""},
      {"minus one", numeric_text("-1"), std::numeric_limits<std::uint64_t>::max(), ""},
      {"above u64", numeric_text("18446744073709551616"), std::nullopt,
       "bad_any_cast reading string PropertyText([49, 56, 52, 52, 54, 55, 52, 52, 48, 55, 51, 55, 48, 57, 53, 53, "
       "49, 54, 49, 54]) as uint64_t: unsigned decimal magnitude exceeds u64"},
      {"empty", numeric_text(""), std::nullopt,
       "bad_any_cast reading string PropertyText([]) as uint64_t: empty unsigned decimal magnitude"},
      {"names", PropertyValue::of_string_vector({}), std::nullopt, "bad_any_cast reading StringVector as uint64_t"},
  };
  check_cases(cases, model::property_value_to_u64);
}

// Comparing bit patterns tells -0.0 from 0.0, which compare equal as doubles, and shows a result
// that is off by a single unit in the last place.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The value an overflow error carries is this largest finite double, with the sign of the text,
// and not infinity.
constexpr double k_max = std::numeric_limits<double>::max();
constexpr double k_inf = std::numeric_limits<double>::infinity();

struct NumberCase {
  std::string_view text;
  double value;
};

TEST(ExtractNumericProperty, ReadsWholeNumbers) {
  // A zero significand stays zero whatever the exponent, so "0e999999" is no overflow. Underflow
  // is a success that keeps the sign: "-1e-400" reads as -0.0. 9007199254740993 is 2^53 + 1,
  // halfway between the doubles 2^53 and 2^53 + 2, and goes to the one with the even significand.
  const NumberCase cases[] = {
      {"1.5", 1.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"+7", 7.0},
      {"-0", -0.0},
      {"0e999999", 0.0},
      {"-.0e-5", -0.0},
      {"1E3", 1000.0},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"2.5e-1", 0.25},
      {"000123.4500", 123.45},
      {"-INF", -k_inf},
      {"Infinity", k_inf},
      {"+iNf", k_inf},
      {"0.1", 0.1},
      {"1.7976931348623157e308", k_max},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},  // largest subnormal
      {"9007199254740993", 9007199254740992.0},              // tie to even above 2^53
      {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = model::extract_numeric_property(c.text);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(bits(*r), bits(c.value));
  }
}

TEST(ExtractNumericProperty, ReadsNanForms) {
  // The words match in any case, and a closed pair of parentheses may follow with or without
  // content. An unclosed "nan(" is refused in ReportsWhereReadingStopped.
  for (std::string_view t : {"nan", "NaN", "nan(123)", "NAN()", "-nan", "-nan(x)"}) {
    SCOPED_TRACE(t);
    auto r = model::extract_numeric_property(t);
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::isnan(*r));
    // NaN is unequal to itself, so the result is checked through isnan and its sign bit, which
    // must follow a leading minus in the text.
    EXPECT_EQ(std::signbit(*r), t.front() == '-');
  }
}

struct ReadErrorCase {
  std::string_view text;
  errors::DoubleLexicalReadKind kind;
  // The number of bytes taken when reading stopped. For a trailing byte it includes that byte:
  // "12abc" gives 3, two digits and the a.
  std::size_t consumed;
  // Set when the reader ran into the end of the text: "1e" ends while an exponent digit is still
  // wanted, so eof is true, while "1ex" stops at the x with eof false.
  bool eof;
  bool fail;
  double value;
};

TEST(ExtractNumericProperty, ReportsWhereReadingStopped) {
  using K = errors::DoubleLexicalReadKind;
  // Syntax errors carry 0.0, a trailing byte carries the number read before it, and overflow
  // carries the largest finite value. Overflow takes precedence over a trailing byte: "1e400x"
  // reports Overflow with 5 bytes consumed, leaving out the x, and eof is false because text
  // remains. Unlike the integer conversions, this reader refuses a trailing space.
  const ReadErrorCase cases[] = {
      {"", K::Syntax, 0, true, true, 0.0},
      {"abc", K::Syntax, 0, false, true, 0.0},
      {"-", K::Syntax, 1, true, true, 0.0},
      {".", K::Syntax, 1, true, true, 0.0},
      {"infx", K::Syntax, 0, false, true, 0.0},
      {"nan(", K::Syntax, 0, false, true, 0.0},
      {" 1", K::Syntax, 0, false, true, 0.0},
      {"1e", K::Syntax, 2, true, true, 0.0},
      {"1e+", K::Syntax, 3, true, true, 0.0},
      {"1ex", K::Syntax, 2, false, true, 0.0},
      {"12abc", K::TrailingByte, 3, false, false, 12.0},
      {"1.5x", K::TrailingByte, 4, false, false, 1.5},
      {"1.2.3", K::TrailingByte, 4, false, false, 1.2},
      {"1 ", K::TrailingByte, 2, false, false, 1.0},
      {"1e400", K::Overflow, 5, true, true, k_max},
      {"-1e400", K::Overflow, 6, true, true, -k_max},
      {"1.8e308", K::Overflow, 7, true, true, k_max},
      {"1e400x", K::Overflow, 5, false, true, k_max},
  };
  for (const ReadErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = model::extract_numeric_property(c.text);
    ASSERT_FALSE(r) << *r;
    const errors::DoubleLexicalReadError& e = r.error();
    EXPECT_EQ(e.kind_, c.kind);
    EXPECT_EQ(e.consumed, c.consumed);
    EXPECT_EQ(e.state.eof, c.eof);
    EXPECT_EQ(e.state.fail, c.fail);
    EXPECT_FALSE(e.state.bad);
    // value_bits is optional, so its presence is asserted before it is dereferenced on the next
    // line.
    ASSERT_TRUE(e.value_bits.has_value());
    EXPECT_EQ(*e.value_bits, bits(c.value));
  }
}

TEST(ExtractNumericProperty, ErrorMessageNamesKindAndByte) {
  auto trailing = model::extract_numeric_property("1.5x");
  ASSERT_FALSE(trailing);
  // The byte in the message is the consumed count and not the index of the offending character:
  // the x of "1.5x" is at index 3 but is reported as byte 4.
  EXPECT_EQ(trailing.error().message(),
            "bad lexical cast: source type value could not be interpreted as target (TrailingByte, byte 4)");
  auto empty = model::extract_numeric_property("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(),
            "bad lexical cast: source type value could not be interpreted as target (Syntax, byte 0)");
}

// Runs the reader under one rounding direction and restores round-to-nearest.
std::expected<double, errors::DoubleLexicalReadError> read_in(int mode, std::string_view t) {
  // The rounding direction is state of the calling thread. The text must be read between the two
  // fesetround calls, and the result is kept in r so that the caller's assertions and message
  // formatting run in round-to-nearest again.
  std::fesetround(mode);
  auto r = model::extract_numeric_property(t);
  std::fesetround(FE_TONEAREST);
  return r;
}

struct DirectedCase {
  std::string_view text;
  int mode;
  // The expected result, or the value carried by the error when overflow is true.
  std::uint64_t bits;
  bool overflow;
};

TEST(ExtractNumericProperty, RoundsInTheCurrentDirection) {
  constexpr std::uint64_t tenth_down = 0x3FB9999999999999;  // 0.1 lies between these two
  constexpr std::uint64_t tenth_up = 0x3FB999999999999A;
  // Or-ing this bit onto a positive pattern gives the same magnitude with a minus sign.
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  constexpr std::uint64_t max_bits = 0x7FEFFFFFFFFFFFFF;
  // 0.1 with 30 digits takes the exact path; "0.1" the short one. Both must agree.
  const std::string_view long_tenth = "0.100000000000000000000000000000";
  // Directions act on the signed value, so a negative number rounds to the larger magnitude under
  // FE_DOWNWARD: -0.1 gives tenth_up with the sign set. The smallest subnormal is about 4.94e-324
  // and half of it about 2.47e-324, so to nearest 3e-324 goes up to pattern 1 and 2e-324 down to
  // 0. 1.7976931348623158e308 lies just above the largest double but less than half a step away,
  // so it overflows only when rounded upward.
  const DirectedCase cases[] = {
      {"0.1", FE_TONEAREST, tenth_up, false},
      {"0.1", FE_DOWNWARD, tenth_down, false},
      {"0.1", FE_UPWARD, tenth_up, false},
      {"0.1", FE_TOWARDZERO, tenth_down, false},
      {"-0.1", FE_DOWNWARD, sign | tenth_up, false},
      {"-0.1", FE_UPWARD, sign | tenth_down, false},
      {"-0.1", FE_TOWARDZERO, sign | tenth_down, false},
      {long_tenth, FE_DOWNWARD, tenth_down, false},
      {long_tenth, FE_UPWARD, tenth_up, false},
      {long_tenth, FE_TOWARDZERO, tenth_down, false},
      {"0.5", FE_DOWNWARD, bits(0.5), false},
      {"0.50000000000000000000000000", FE_UPWARD, bits(0.5), false},
      // Underflow rounds to zero, or to the smallest subnormal away from zero.
      {"1e-400", FE_UPWARD, 1, false},
      {"1e-400", FE_DOWNWARD, 0, false},
      {"-1e-400", FE_DOWNWARD, sign | 1, false},
      {"-1e-400", FE_UPWARD, sign, false},
      {"3e-324", FE_TONEAREST, 1, false},
      {"2e-324", FE_TONEAREST, 0, false},
      {"2e-324", FE_UPWARD, 1, false},
      // Overflow is an error only where the direction rounds away from zero.
      {"1e400", FE_TOWARDZERO, max_bits, false},
      {"1e400", FE_DOWNWARD, max_bits, false},
      {"1e400", FE_UPWARD, max_bits, true},
      {"-1e400", FE_UPWARD, sign | max_bits, false},
      {"-1e400", FE_DOWNWARD, sign | max_bits, true},
      {"1.7976931348623158e308", FE_TONEAREST, max_bits, false},
      {"1.7976931348623158e308", FE_UPWARD, max_bits, true},
      {"1.7976931348623158e308", FE_DOWNWARD, max_bits, false},
  };
  const int modes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  for (const DirectedCase& c : cases) {
    // The mode is part of the trace because the same text appears under several directions.
    SCOPED_TRACE(testing::Message() << c.text << " mode " << c.mode);
    auto r = read_in(c.mode, c.text);
    if (c.overflow) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind_, errors::DoubleLexicalReadKind::Overflow);
      EXPECT_EQ(*r.error().value_bits, c.bits);
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(bits(*r), c.bits);
    }
  }
  // An exact double reads as itself in every direction.
  for (int mode : modes) {
    // This is the full decimal expansion of the double nearest to 0.1. Nothing is left to round,
    // so a reader that nudged exact values in a directed mode would fail here.
    auto r = read_in(mode, "0.1000000000000000055511151231257827021181583404541015625");
    ASSERT_TRUE(r);
    EXPECT_EQ(bits(*r), tenth_up);
  }
}

// The exact decimal of m * 2^-k as text, for midpoints with hundreds of digits.
std::string exact_decimal(boost::multiprecision::cpp_int m, unsigned k) {
  // m * 2^-k = m * 5^k / 10^k
  boost::multiprecision::cpp_int scaled = m * boost::multiprecision::pow(boost::multiprecision::cpp_int(5), k);
  // The digits of m * 5^k without a point; the point belongs k places from the right.
  std::string digits = scaled.str();
  // Pads with zeros so that at least one digit stands before the point. For m = 1 and k = 2 the
  // digits are "25", one zero makes "025", and the point goes in at index 1 to give "0.25". For m
  // = 5 and k = 1, "25" is long enough and becomes "2.5".
  if (digits.size() <= k) digits.insert(0, k - digits.size() + 1, '0');
  digits.insert(digits.size() - k, ".");
  return digits;
}

TEST(ExtractNumericProperty, DigitsBeyondTheKeptOnesStillDecideATie) {
  using boost::multiprecision::cpp_int;
  // 1 + 2^-53 lies halfway between 1 and the next double; the tie goes to even (1.0).
  const std::string half_above_one = exact_decimal((cpp_int(1) << 53) + 1, 53);
  // Half the smallest subnormal, 2^-1075: 751 significant digits; the tie goes to zero.
  const std::string half_subnormal = exact_decimal(cpp_int(1), 1075);
  // Appended to a tie, this raises the value by a tiny amount in the 901st added digit. A reader
  // that drops far digits must still remember that one of them was not zero, or it would round to
  // even as for an exact tie.
  const std::string far_tail = std::string(900, '0') + "1";
  // The significand of 1 + 2^-53 as a whole number, which is the tie again once scaled by 10^-53.
  const std::string tie_digits = (((cpp_int(1) << 53) + 1) * boost::multiprecision::pow(cpp_int(5), 53)).str();
  struct Case {
    std::string text;
    std::uint64_t bits;
  };
  // Adding 1 to the bits of 1.0 gives the next double up. Nine hundred zeros alone leave the tie
  // as it was. In the last case far_tail adds 901 digits to the whole number, so the exponent
  // drops from -53 to -954 to keep the value in place.
  const Case cases[] = {
      {half_above_one, bits(1.0)},
      {half_above_one + far_tail, bits(1.0) + 1},
      {half_above_one + std::string(900, '0'), bits(1.0)},
      {half_subnormal, 0},
      {half_subnormal + far_tail, 1},
      // The same tie with the point moved into the exponent, then with a tail past the kept digits.
      {tie_digits + "e-53", bits(1.0)},
      {tie_digits + far_tail + "e-954", bits(1.0) + 1},
  };
  for (const Case& c : cases) {
    // The texts can run to many hundreds of characters, so only the first 40 go into the trace.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto r = model::extract_numeric_property(c.text);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(bits(*r), c.bits);
  }
}

TEST(ExtractNumericProperty, HugeExponentsSaturate) {
  // Twenty nines exceed even an unsigned 64-bit integer, so an exponent accumulated without a
  // bound would wrap and could turn into a small or opposite one.
  const std::string many_nines(20, '9');
  auto big = model::extract_numeric_property("1e" + many_nines);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind_, errors::DoubleLexicalReadKind::Overflow);
  auto small = model::extract_numeric_property("1e-" + many_nines);
  ASSERT_TRUE(small);
  // The result must be +0.0 to the bit, as underflow in round-to-nearest is a success and not an
  // error.
  EXPECT_EQ(bits(*small), 0U);
  // Many integer digits push the leading digit up just as an exponent does.
  auto wide = model::extract_numeric_property(std::string(400, '9'));
  // 400 nines are just under 1e400, far beyond the largest double, although the text has no
  // exponent at all.
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind_, errors::DoubleLexicalReadKind::Overflow);
  // The opposite shift: 400 zeros after the point and then a 1 make 1e-401, which underflows to
  // zero.
  auto tiny = model::extract_numeric_property("0." + std::string(400, '0') + "1");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(bits(*tiny), 0U);
}

}  // namespace
