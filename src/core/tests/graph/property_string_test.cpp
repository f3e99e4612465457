// Tests for the text forms of property values, integers and doubles.
#include "quillmere/core/graph/property_string.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using quillmere::model::PropertyText;
using quillmere::model::PropertyValue;
namespace core = quillmere::core;

// Compares the text forms of property values with written-out strings and, for doubles, checks
// that the text reads back to the same bits. One table of doubles goes through both format_double
// and format_property_value, so the two must agree on each entry. A loop over bit patterns then
// sends format_double's text through strtod. The last table covers strings, 32-bit integers,
// vectors and bools.
struct DoubleCase {
  double value;
  std::string_view text;
};

TEST(FormatDouble, WritesSeventeenSignificantDigitsTrimmed) {
  // The switch to exponent form follows the seventeen digits: 1e16 stays plain and 1e17 does not,
  // and at the small end 0.0001 stays plain while 0.00001 does not. 1.2345678901234567e16 prints
  // with a final 8 because doubles of that size are two apart and the tie goes to the even
  // neighbour.
  const DoubleCase cases[] = {
      {0.1, "0.10000000000000001"},
      {1.0, "1"},
      {12.0, "12"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.33333333333333331"},
      {100.0, "100"},
      {1e16, "10000000000000000"},
      {1.2345678901234567e16, "12345678901234568"},
      {1e17, "1e+17"},
      {1e22, "1e+22"},
      {1.25e100, "1.25e+100"},
      {0x1p100, "1.2676506002282294e+30"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1.0000000000000001e-05"},
      {1.5e-7, "1.4999999999999999e-07"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "4.9406564584124654e-324"},
      {0.0, "0"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const DoubleCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing text keeps -0 apart from 0 and makes the nan entries testable, which comparing
    // doubles would not.
    EXPECT_EQ(core::format_double(c.value), c.text);
    EXPECT_EQ(core::format_property_value(PropertyValue::of_double(c.value)), c.text);
  }
}

// The step is smaller than 0x0010000000000000, the width of one binade, so no binade is jumped
// over. Starting at 1 takes in the subnormals, and stopping below the pattern of infinity keeps x
// finite.
TEST(FormatDouble, ReadsBackToTheSameDouble) {
  // A spread of bit patterns across every binade, subnormals included.
  for (std::uint64_t b = 1; b < 0x7FF0000000000000; b += 0x000C3A1F2E3D4C5B) {
    const double x = std::bit_cast<double>(b);
    const std::string t = core::format_double(x);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(t.c_str(), nullptr)), b) << t;
  }
}

TEST(FormatPropertyValue, WritesEveryKind) {
  struct Case {
    PropertyValue value;
    std::string_view text;
  };
  // Vector elements are joined with bare commas and no quoting, so the two strings "a,b" and "c"
  // give [a,b,c].
  const std::vector<Case> cases = {
      {PropertyValue::of_string(PropertyText("a b\n")), "a b\n"},
      {PropertyValue::of_string(PropertyText("")), ""},
      {PropertyValue::of_int(-2147483647 - 1), "-2147483648"},
      {PropertyValue::of_int(0), "0"},
      {PropertyValue::of_uint(4294967295U), "4294967295"},
      {PropertyValue::of_int_vector({1, -2, 3}), "[1,-2,3]"},
      {PropertyValue::of_int_vector({}), "[]"},
      {PropertyValue::of_string_vector({PropertyText("a,b"), PropertyText("c")}), "[a,b,c]"},
      {PropertyValue::of_string_vector({}), "[]"},
      {PropertyValue::of_bool(true), "1"},
      {PropertyValue::of_bool(false), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::format_property_value(c.value), c.text);
  }
  // The smallest int is written as a subtraction because 2147483648 does not fit an int, so its
  // negation would have a wider type.
  EXPECT_EQ(core::format_i32(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(core::format_i32(7), "7");
}

}  // namespace
