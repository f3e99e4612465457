// Lookups in a CIF block and the conversions of raw values.
#include "quillmere/io/cif/cif_document.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

#include "quillmere/io/cif/cif_parse.hpp"

namespace quillmere::io {
namespace {

struct AsStringCase {
  std::string_view raw;
  std::string_view content;
};

// An unquoted dot or question mark is a null and gives empty text, while a quoted one is content.
// A text field loses its opening semicolon and the last line end with the closing semicolon,
// including a carriage return there; line ends further up stay. Two semicolons with no line end
// between them are not a text field and come back unchanged.
const AsStringCase k_as_string_cases[] = {
    {"", ""},         {".", ""},          {"?", ""},          {"'?'", "?"}, {"\"a b\"", "a b"}, {";a\nb\n;", "a\nb"},
    {";a\r\n;", "a"}, {";\nx\n;", "\nx"}, {"plain", "plain"}, {"'", ""},    {";;", ";;"},
};

TEST(CifValue, AsString) {
  for (const AsStringCase& c : k_as_string_cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(cif_value_as_string(c.raw), c.content);
  }
}

struct F64Case {
  std::string_view raw;
  double value;  // NaN: the default
};

// NaN works as a marker because the texts inf and -NaN are themselves refused, so no case expects
// it as a parsed number.
const double k_default = std::nan("");

// Digits in closed parentheses after the number are dropped, so 3.5(12) gives 3.5, and empty
// parentheses are allowed too. A missing bracket, a letter inside or text behind gives the
// default. So do values too large or too small for a double, such as 1e400 and 1e-400, while
// 0e-400 is a true zero and 4.9e-324, the smallest double above zero, is kept. Spaces and quotes
// are not stripped.
const F64Case k_f64_cases[] = {
    {"?", k_default},      {".", k_default},    {"", k_default},        {"3.5(12)", 3.5},    {"3.5(1a)", k_default},
    {"3.5()", 3.5},        {"3.5(", k_default}, {"3.5(1)x", k_default}, {"inf", k_default},  {"-NaN", k_default},
    {"+2", 2.0},           {"++2", k_default},  {"1.234(5)", 1.234},    {"-0.5", -0.5},      {"1e400", k_default},
    {"1e-400", k_default}, {"0e-400", 0.0},     {"4.9e-324", 4.9e-324}, {"1.", 1.0},         {".5", 0.5},
    {"1e5", 1e5},          {"1e", k_default},   {"'1.0'", k_default},   {"1.0 ", k_default}, {"0x10", k_default},
};

TEST(CifValue, AsF64) {
  for (const F64Case& c : k_f64_cases) {
    SCOPED_TRACE(c.raw);
    const double v = cif_value_as_f64(c.raw, k_default);
    // NaN is unequal to itself, so the default has to be checked with isnan and not with
    // EXPECT_EQ.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(v)) << v;
    } else {
      EXPECT_EQ(v, c.value);
    }
  }
}

struct I32Case {
  std::string_view raw;
  std::int32_t value;
  // Holds the text after the position prefix. Empty can stand for success because the failures
  // listed all have a message, even the one for empty input.
  std::string_view message;  // empty: success
  CifErrorKind kind = CifErrorKind::InvalidValue;
};

// White space around the digits is skipped, but not between sign and digits. Both ends of the
// 32-bit range fit, and 2147483648, one past the top, is OutOfRange rather than InvalidValue, as
// is a number too long for 64 bits. Quotes are not stripped, and the message repeats the raw text
// with its spaces.
const I32Case k_i32_cases[] = {
    {" \t42\n ", 42, ""},
    {"+7", 7, ""},
    {"-2147483648", -2147483648, ""},
    {"2147483647", 2147483647, ""},
    {"2147483648", 0, "integer outside supported i32 range: 2147483648", CifErrorKind::OutOfRange},
    {"99999999999999999999", 0, "integer outside supported i32 range: 99999999999999999999", CifErrorKind::OutOfRange},
    {"4.0", 0, "not an integer: 4.0"},
    {"?", 0, "not an integer: ?"},
    {"", 0, "not an integer: "},
    {"  ", 0, "not an integer:   "},
    {"'1'", 0, "not an integer: '1'"},
    {"- 1", 0, "not an integer: - 1"},
};

TEST(CifValue, AsI32) {
  for (const I32Case& c : k_i32_cases) {
    SCOPED_TRACE(c.raw);
    auto v = cif_value_as_i32(c.raw);
    if (c.message.empty()) {
      ASSERT_TRUE(v) << v.error().message();
      EXPECT_EQ(*v, c.value);
      continue;
    }
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind_, c.kind);
    // A lone value has no file or place, so the error names cif-value as its source and a fixed
    // 1:1 as its position.
    EXPECT_EQ(v.error().message(), "cif-value:1:1: " + std::string(c.message));
  }
}

TEST(CifValue, AsChar) {
  // Empty input and an empty quoted string give the null character. The default x stands in just
  // for an unquoted question mark or dot.
  EXPECT_EQ(*cif_value_as_char("", 'x'), '\0');
  EXPECT_EQ(*cif_value_as_char("?", 'x'), 'x');
  EXPECT_EQ(*cif_value_as_char(".", 'x'), 'x');
  EXPECT_EQ(*cif_value_as_char("A", 'x'), 'A');
  EXPECT_EQ(*cif_value_as_char("'B'", 'x'), 'B');
  EXPECT_EQ(*cif_value_as_char("''", 'x'), '\0');
  EXPECT_EQ(*cif_value_as_char("'?'", 'x'), '?');
  // The second text is one letter but two bytes in UTF-8, and the result is a single char, so it
  // is refused like AB. The message keeps the quotes of the raw text.
  for (std::string_view raw : {"AB", "'\xc3\xa9'"}) {
    auto c = cif_value_as_char(raw, 'x');
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message_, "Not a single character: " + std::string(raw));
  }
}

CifDoc doc_of(std::string_view text) {
  auto doc = parse_cif(text, "<string>");
  // ASSERT macros return without a value and so cannot be used in a function that returns one. The
  // failure is recorded here and an empty document goes back to the caller.
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message());
  return doc ? *std::move(doc) : CifDoc{};
}

// Makes four items: the two _cell pairs at indices 0 and 1, the _atom loop with three rows at 2,
// and the _one loop with a single row at 3. The tests below count on these positions and on the
// null charges in the second and third rows.
const std::string_view k_atoms =
    "data_x\n_cell.length_a 10.5\n_cell.length_b ?\nloop_\n_atom.id\n_atom.type\n_atom.charge\n"
    "1 C 0\n2 N ?\n3 O .\nloop_\n_one.a\n_one.b\nx y\n";

TEST(CifFind, LoopTables) {
  const CifDoc doc = doc_of(k_atoms);
  const CifBlock& block = doc.blocks[0];
  // Each name is joined to the prefix and matched without regard to case. A leading question mark
  // makes a column optional; it keeps its place in the table and is marked as not present.
  const std::array<std::string_view, 3> with_optional = {"id", "?absent", "TYPE"};
  auto table = block.find("_atom.", with_optional);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->row_count(), 3u);
  EXPECT_FALSE(table->columns[1].present);
  EXPECT_EQ(table->get(1, 2)->text, "N");
  // Null covers three cases alike: an absent optional column, a row past the end and a column past
  // the width.
  EXPECT_EQ(table->get(1, 1), nullptr);
  EXPECT_EQ(table->get(3, 0), nullptr);
  EXPECT_EQ(table->get(0, 3), nullptr);
  EXPECT_EQ(table->text(1, 2), "N");
  EXPECT_EQ(table->text(2, 0), "3");
  const std::pair<std::size_t, std::size_t> outside[] = {{1, 1}, {3, 0}, {0, 3}};
  for (const auto& [row, column] : outside) EXPECT_FALSE(table->text(row, column));
  EXPECT_EQ(table->loop(), block.items[2].loop());
  // The search runs down the first column asked for, here _atom.id, and gives the row index. That
  // is why the error for 4 names that tag.
  EXPECT_EQ(*table->find_row("3"), 2u);
  auto missing = table->find_row("4");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "cif:1:1: Not found in _atom.id: 4");

  const std::array<std::string_view, 2> required = {"id", "absent"};
  // A missing required tag is no error: the call succeeds with a table of no rows and no columns.
  // With no first column to name, find_row on it reports <missing>.
  auto empty = block.find("_atom.", required);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->row_count(), 0u);
  EXPECT_TRUE(empty->columns.empty());
  EXPECT_EQ(empty->find_row("1").error().message_, "Not found in <missing>: 1");

  // The first name cannot be optional, even though _atom.id exists in the block.
  const std::array<std::string_view, 1> optional_first = {"?id"};
  auto bad = block.find("_atom.", optional_first);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind_, CifErrorKind::InvalidValue);
  EXPECT_EQ(bad.error().message(), "cif:1:1: The first tag in find() cannot be ?optional.");
}

TEST(CifFind, PairTablesAndFallbacks) {
  const CifDoc doc = doc_of(k_atoms);
  const CifBlock& block = doc.blocks[0];
  const std::array<std::string_view, 3> cell = {"length_a", "length_b", "?length_c"};
  auto table = block.find("_cell.", cell);
  ASSERT_TRUE(table);
  // A table made from pairs has no loop behind it and always shows one row.
  EXPECT_FALSE(table->loop_item);
  EXPECT_EQ(table->row_count(), 1u);
  EXPECT_EQ(*table->string(0, 0), "10.5");
  // The arguments are row, column and fallback column. Column 0 holds 10.5 and is used directly.
  // Column 1 holds a question mark, so column 0 steps in. Column 2 is absent, so the fallback's
  // raw question mark is returned as it is. When the fallback is the absent column, the result is
  // a dot.
  EXPECT_EQ(*table->value_or_fallback(0, 0, 1), "10.5");
  EXPECT_EQ(*table->value_or_fallback(0, 1, 0), "10.5");
  EXPECT_EQ(*table->value_or_fallback(0, 2, 1), "?");
  EXPECT_EQ(*table->value_or_fallback(0, 1, 2), ".");
  // Three columns allow indices 0 to 2. A fallback index of 3 is an error, not a null.
  auto wide = table->value_or_fallback(0, 1, 3);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind_, CifErrorKind::OutOfRange);
  EXPECT_EQ(wide.error().message_, "CIF row column index 3 is outside width 3");
  EXPECT_EQ(block.find("_cell.", {})->row_count(), 0u);

  const std::array<std::string_view, 3> atoms = {"id", "charge", "type"};
  auto loop = block.find("_atom.", atoms);
  // The charges are 0, a question mark and a dot. Both nulls give way to the type, N and O, while
  // 0 is a real value and stays. Row 7 does not exist and gives empty text.
  EXPECT_EQ(*loop->value_or_fallback(1, 1, 2), "N");
  EXPECT_EQ(*loop->value_or_fallback(2, 1, 2), "O");
  EXPECT_EQ(*loop->value_or_fallback(0, 1, 2), "0");
  EXPECT_EQ(*loop->value_or_fallback(7, 1, 2), "");
}

TEST(CifFind, ValuesAndColumns) {
  const CifDoc doc = doc_of(k_atoms);
  const CifBlock& block = doc.blocks[0];
  EXPECT_EQ(block.find_value("_cell.LENGTH_A")->text, "10.5");
  EXPECT_EQ(block.find_value("_one.b")->text, "y");  // a one-row loop
  EXPECT_EQ(block.find_value("_atom.id"), nullptr);  // three rows
  const auto column = block.find_column("_atom.type");
  ASSERT_TRUE(column);
  EXPECT_EQ(column->position, 1u);
  // Negative rows count from the end: with three rows, -1 is the last and -3 the first, so -4 is
  // outside just as 3 is.
  EXPECT_EQ(block.find_column_value(*column, -1)->text, "O");
  EXPECT_EQ(block.find_column_value(*column, 0)->text, "C");
  EXPECT_EQ(block.find_column_value(*column, 3), nullptr);
  EXPECT_EQ(block.find_column_value(*column, -4), nullptr);
  const auto pair = block.find_column("_cell.length_a");
  EXPECT_EQ(block.find_column_value(*pair, 0)->text, "10.5");
  // The text accessors find what the value accessors find.
  for (std::string_view tag : {"_cell.LENGTH_A", "_one.b", "_atom.id", "_cell.length_b", "_none"}) {
    const CifValue* value = block.find_value(tag);
    EXPECT_EQ(block.find_value_text(tag), value ? std::optional<std::string_view>(value->text) : std::nullopt) << tag;
  }
  // Besides rows inside and outside the loop, this asks for row 1 of a pair, which has just row 0,
  // and for item 9 of a block with four items.
  const std::pair<CifColumnRef, std::int64_t> cells[] = {
      {*column, -1}, {*column, 0}, {*column, 3}, {*column, -4}, {*pair, 0}, {*pair, 1}, {CifColumnRef{9, 0}, 0}};
  for (const auto& [ref, row] : cells) {
    const CifValue* value = block.find_column_value(ref, row);
    EXPECT_EQ(block.find_column_text(ref, row), value ? std::optional<std::string_view>(value->text) : std::nullopt)
        << ref.item << " " << row;
  }
  EXPECT_FALSE(block.find_column("_atom.mass"));
}

}  // namespace
}  // namespace quillmere::io
