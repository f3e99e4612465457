// CIF value text: general number text and the quoting that makes any text one value token.
#include "quillmere/io/cif/cif_value_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace quillmere::io {
namespace {

struct GeneralCase {
  double x;
  // Counts significant digits, not digits after the point: 3.14159265 at 6 gives 3.14159.
  std::uint32_t precision;
  std::string_view text;
};

const GeneralCase k_general_cases[] = {
    {0.0, 9, "0"},
    {-0.0, 9, "-0"},
    {1234.5, 9, "1234.5"},
    {1200.0, 9, "1200"},
    {0.0001, 9, "0.0001"},
    {0.00001, 9, "1e-05"},
    {1234567890.0, 9, "1.23456789e+09"},
    {0.1 + 0.2, 9, "0.3"},
    {6.02e23, 9, "6.02e+23"},
    {3.5, 9, "3.5"},
    {90.0, 9, "90"},
    {3.14159265, 6, "3.14159"},
    {1e21, 9, "1e+21"},
    {123456789.4, 9, "123456789"},
    {999999999.6, 9, "1e+09"},
    {1e100, 9, "1e+100"},
    {-2.5e-7, 6, "-2.5e-07"},
    {std::numeric_limits<double>::infinity(), 9, "Inf"},
    {-std::numeric_limits<double>::infinity(), 9, "-Inf"},
    {-std::numeric_limits<double>::quiet_NaN(), 9, "-NaN"},
};

TEST(CifValueText, FormatGeneral) {
  for (const GeneralCase& c : k_general_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_cif_general(c.x, c.precision), c.text);
  }
}

struct QuoteCase {
  std::string_view text;
  std::string_view quoted;
};

// Plain words stay bare. Text that could be taken for something else, or holds a space or an
// underscore, gets single quotes; a single quote inside calls for double ones. With both kinds
// inside, or a line feed, just a text field is left, and its closing semicolon needs a line of its
// own. A carriage return alone does not call for a field. The last case lists punctuation that
// needs no quotes.
const QuoteCase k_quote_cases[] = {
    {"ALA", "ALA"},
    {"1.5", "1.5"},
    {"", "''"},
    {"?", "'?'"},
    {".", "'.'"},
    {"A B", "'A B'"},
    {"O'Brien", "\"O'Brien\""},
    {"a'b\"c", ";a'b\"c\n;"},
    {"two\nlines", ";two\nlines\n;"},
    {"C_1", "'C_1'"},
    {"data_x", "'data_x'"},
    {"#x", "'#x'"},
    {"$x", "'$x'"},
    {"[x", "'[x'"},
    {";x", "';x'"},
    {"caf\xc3\xa9", "'caf\xc3\xa9'"},
    {"a\rb", "'a\rb'"},
    {"!%&()*+,-./:<=>?@\\]^`{|}~", "!%&()*+,-./:<=>?@\\]^`{|}~"},
};

TEST(CifValueText, QuoteValue) {
  for (const QuoteCase& c : k_quote_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cif_quote_value(std::string(c.text)), c.quoted);
  }
}

}  // namespace
}  // namespace quillmere::io
