// PDB field readers: decimals, sequence numbers and serials, elements from symbols and names, dates.
#include "quillmere/bio/pdb_fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillmere::bio {
namespace {

// Runs tables of column texts through the PDB field readers and compares each result with a
// literal value. The readers take text and return a value, except read_transform_row, which also
// fills the transform handed to it, so there the order of the calls matters. SCOPED_TRACE names
// the row that failed, as the checks share one loop body.
TEST(PdbFields, SourceDecimal) {
  struct Case {
    std::string_view field;
    double value;
    std::size_t consumed;
    int cls;
  };
  // The count of consumed characters includes leading blanks, so "   12.345" gives 9. An exponent
  // without digits is left unread: "3e+" gives 3.0 with one character consumed. Results out of the
  // range of a double, 1e-400 and 1e400, carry class 1; the other rows carry 2.
  const Case cases[] = {
      {"   12.345", 12.345, 9, 2},
      {"-0.000", -0.0, 6, 2},
      {"1e-400", 0.0, 6, 1},
      {"1e400", INFINITY, 5, 1},
      {"-1e400", -INFINITY, 6, 1},
      {"12.5abc", 12.5, 4, 2},
      {"5.", 5.0, 2, 2},
      {".5", 0.5, 2, 2},
      {"3e", 3.0, 1, 2},
      {"3e+", 3.0, 1, 2},
      {"3e+2", 300.0, 4, 2},
      {"+5", 5.0, 2, 2},
      {"+-5", -5.0, 3, 2},
      {"1.5e3x", 1500.0, 5, 2},
      {"-Infinity", -INFINITY, 9, 2},
      {std::string_view("12\0"
                        "34",
                        5),
       12.0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field));
    const SourceDecimal d = parse_source_decimal(c.field);
    EXPECT_EQ(d.value, c.value);
    // Needed beside the comparison above, because -0.0 == 0.0 holds and a lost minus sign would
    // pass.
    EXPECT_EQ(std::signbit(d.value), std::signbit(c.value));
    EXPECT_EQ(d.consumed, c.consumed);
    EXPECT_EQ(d.cls, c.cls);
    EXPECT_TRUE(d.found);
  }
  for (std::string_view none : {".", "-", "-+5", "in", "", "   ", "x1"}) {
    SCOPED_TRACE(std::string(none));
    EXPECT_FALSE(parse_source_decimal(none).found);
    EXPECT_EQ(parse_source_decimal(none).value, 0.0);
  }
  // NaN equals nothing, itself included, so it can't stand in the table. Its bracketed tail counts
  // when made of letters, digits and underscores (3 + 7 = 10 characters); the hyphen in "(a-b)"
  // leaves 3.
  EXPECT_TRUE(std::isnan(parse_source_decimal("NaN(abc_1)").value));
  EXPECT_EQ(parse_source_decimal("NaN(abc_1)").consumed, 10u);
  EXPECT_EQ(parse_source_decimal("nan(a-b)").consumed, 3u);
}

TEST(PdbFields, SequenceNumbersAndSerials) {
  struct Seq {
    std::string_view five;
    std::optional<std::int32_t> number;
    std::optional<std::uint8_t> code;
  };
  const Seq seqs[] = {
      {"  12A", 12, 'A'},          {"  12 ", 12, std::nullopt},    {"     ", std::nullopt, std::nullopt},
      {"  -3 ", -3, std::nullopt}, {"A000 ", 10000, std::nullopt}, {"a000 ", 10000, std::nullopt},
      {"1A   ", 1, std::nullopt}};
  for (const Seq& c : seqs) {
    SCOPED_TRACE(std::string(c.five));
    const PdbSeqNumber n = parse_pdb_seq_id(c.five);
    EXPECT_EQ(n.number, c.number);
    EXPECT_EQ(n.ins_code, c.code);
  }
  struct Serial {
    std::string_view five;
    std::int32_t value;
  };
  // Base 36 takes over after 99999: A0000 is 100000, and B0000 lies 36^4 = 1679616 above it, at
  // 1779616. For "[0000" the result equals 0 - 10 * 36^4 + 100000 = -16696160.
  const Serial serials[] = {{"99999", 99999},   {"A0000", 100000}, {"a0000", 100000}, {"A0001", 100001},
                            {"B0000", 1779616}, {"     ", 0},      {"   -7", -7},     {"[0000", -16696160}};
  for (const Serial& c : serials) {
    SCOPED_TRACE(std::string(c.five));
    EXPECT_EQ(parse_hybrid36_serial(c.five), c.value);
  }
  EXPECT_EQ(parse_source_int(" 1"), 1);
  EXPECT_EQ(parse_source_int("-5"), -5);
  EXPECT_EQ(parse_source_int("  "), 0);
  EXPECT_EQ(parse_source_int("99999999999"), std::nullopt);
}

TEST(PdbFields, ResidueKeys) {
  auto a = parse_residue_key("  12A", " A ");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name.raw(), "A");
  EXPECT_EQ(a->sequence_number, 12);
  EXPECT_EQ(a->insertion_code, std::uint8_t{'A'});
  auto blank = parse_residue_key("    ", "   ");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->name.raw(), "");
  EXPECT_FALSE(blank->sequence_number);
  auto bad = parse_residue_key("   1 ", "\xc3\xa9X");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "residue name contains non-ASCII byte 0xc3");
}

TEST(PdbFields, ElementsFromSymbolsAndAtomNames) {
  struct Name {
    std::string_view name;
    PdbElement element;
  };
  // The column of the letters decides: " CA " is carbon, "CA  " is calcium. A name filling four
  // columns such as "HG21" is hydrogen, where "HG  " is mercury.
  const Name names[] = {{" CA ", {6, false}}, {"CA  ", {20, false}}, {"HG21", {1, false}},  {"HG  ", {80, false}},
                        {"1HB ", {1, false}}, {"DG11", {1, true}},   {"FE  ", {26, false}}, {" ca ", {0, false}},
                        {" N  ", {7, false}}, {"ZN  ", {30, false}}, {"O1  ", {8, false}}};
  for (const Name& c : names) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(element_from_atom_name(c.name), c.element);
  }
  struct Symbol {
    std::string_view two;
    PdbElement element;
  };
  const Symbol symbols[] = {{"CL", {17, false}}, {"Cl", {17, false}}, {" X", {0, false}}, {"C-", {6, false}},
                            {" C", {6, false}},  {"Fe", {26, false}}, {" D", {1, true}},  {"XX", {0, false}}};
  for (const Symbol& c : symbols) {
    SCOPED_TRACE(std::string(c.two));
    EXPECT_EQ(element_from_symbol(static_cast<std::uint8_t>(c.two[0]), static_cast<std::uint8_t>(c.two[1])), c.element);
  }
}

TEST(PdbFields, DatesToIso) {
  struct Case {
    std::string_view date, iso;
  };
  // Two-digit years fall in either century, 98 in 1998 and 05 in 2005. An unknown month becomes
  // "xx", a blank one "01", and a day of one digit yields an empty text.
  const Case cases[] = {
      {"12-MAR-98", "1998-03-12"},   {"01-jan-05", "2005-01-01"}, {"12-FOO-98", "1998-xx-12"}, {"1-JAN-98", ""},
      {"12-DEC-2019", "2019-12-12"}, {"22-NOV-94", "1994-11-22"}, {"12-   -98", "1998-01-12"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date));
    EXPECT_EQ(pdb_date_to_iso(c.date), c.iso);
  }
}

TEST(PdbFields, TransformRows) {
  BioTransform t;
  std::string scale4 = "SCALE4      0.500000  0.000000  0.000000        0.00000";
  EXPECT_EQ(read_transform_row(scale4, t), 4);
  // Row 4 is reported by its number but must leave the transform as it was.
  EXPECT_EQ(t, BioTransform{});
  std::string scale2 = "SCALE2      0.000000  0.020000  0.000000        1.50000";
  // Row 2 lands at index 1 of the matrix and of the translation.
  EXPECT_EQ(read_transform_row(scale2, t), 2);
  EXPECT_DOUBLE_EQ(t.matrix[1][1], 0.02);
  EXPECT_DOUBLE_EQ(t.translation[1], 1.5);
  // A line too short for its numbers returns 0, which is no row number.
  EXPECT_EQ(read_transform_row("SCALE1    short", t), 0);
}

}  // namespace
}  // namespace quillmere::bio
