// SD records: data headers, data values and where they end, strict and lenient data sections, and
// the typed property lists.
#include "quillmere/io/sdf_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "support/canonical.hpp"
#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io {
namespace {

using model::PropertyValue;
using model::SdfDataField;
using test::outcome;
using types::PropertyText;

// Checks how an SD record is read: a molecule block is joined with hand-written data text and
// handed to parse_sdf_record, and the outcome, data fields, properties and typed lists are
// compared with table rows. three_atoms supplies the plain C-C-O block that the data tables append
// to, so its three atoms and two bonds fix the lengths the list cases expect. The record tables
// run each row strictly and leniently, since the modes differ in what they refuse. One test
// compares reads on a used thread with reads on a new one, because the readers keep state per
// thread.
std::string three_atoms() {
  return test::mol_block({test::atom_line(0, 0, 0, "C"), test::atom_line(1, 0, 0, "C"), test::atom_line(2, 0, 0, "O")},
                         {test::bond_line(1, 2, 1), test::bond_line(2, 3, 1)});
}

TEST(SdfDataHeader, Names) {
  struct HeaderCase {
    std::string_view line;
    std::optional<std::string_view> name;
  };
  // A name starts after the first '<' and runs to the last '>', so "> <a>b>" gives "a>b", and
  // blanks inside the brackets stay. A second '>' standing before the '<' also counts: "> x>
  // <NAME" gives the rest of the line, while "> <NAME" has only the leading '>' and gives no name.
  const HeaderCase cases[] = {
      {"> <MW>", "MW"},          {">  25  <MELTING.POINT> (MD-0894)", "MELTING.POINT"},
      {"> <a>b>", "a>b"},        {"> x> <NAME", "NAME"},
      {"> <NAME", std::nullopt}, {"> NAME", std::nullopt},
      {"> <>", std::nullopt},    {"> < spaced >", " spaced "},
      {"x <MW>", std::nullopt},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(parse_data_header(c.line), c.name);
  }
  // A form feed is not an SD blank, so trimming from the right stops at it and keeps it.
  EXPECT_EQ(trim_sd_blanks(" \t\r\n a\f \n"), "a\f");
}

// One data section and what each mode makes of it. The fields are checked only in a mode whose
// outcome is "ok", so a row refused by strict reading still states what lenient reading finds.
struct DataCase {
  std::string_view name;
  std::string data;  // after "M  END"
  std::string strict_outcome;
  std::string lenient_outcome;
  std::vector<SdfDataField> fields;  // when read
};

TEST(SdfRecordReader, DataSections) {
  const std::string ok = "ok";
  // Only a truly empty line ends a value: the line of two spaces in "lines of a value" stays part
  // of it, and an empty line right after a header gives an empty value. A header without a name is
  // passed over with its value when a named one follows, but fails the read in both modes when
  // none does.
  const DataCase cases[] = {
      {"no items", "$$$$\n", ok, ok, {}},
      {"nothing after the block", "", ok, ok, {}},
      {"repeated name", "> <A>\n1\n\n> <A>\n2\n\n$$$$\n", ok, ok, {{"A", "1"}, {"A", "2"}}},
      {"lines of a value", "> <v>\nx\n  y\n  \nz\n\n", ok, ok, {{"v", "x\n  y\n  \nz"}}},
      {"empty value", "> <v>\n\n> <w>\n1\n", ok, ok, {{"v", ""}, {"w", "1"}}},
      {"crlf", "> <A>\r\n1\r\n\r\n$$$$\r\n", ok, ok, {{"A", "1"}}},
      {"last line without line end", "> <A>\n1", ok, ok, {{"A", "1"}}},
      {"stray line", "junk\n> <A>\n1\n", "Problems encountered parsing data fields", ok, {{"A", "1"}}},
      {"indented record end", "> <A>\n1\n\n  $$$$\n", "Problems encountered parsing data fields", ok, {{"A", "1"}}},
      {"nameless header skipped", "> 12 (no name)\nv\n\n> <A>\n1\n", ok, ok, {{"A", "1"}}},
      {"nameless header to the end",
       "> <NAME\nv\n$$$$\n",
       "End of data field name not found",
       "End of data field name not found",
       {}},
      {"nameless header at the end",
       "> <NAME\nv\n",
       "End of data field name not found",
       "End of data field name not found",
       {}},
      // A line beginning with "$$$$" ends the record, inside a value too, as every SD reader splits.
      {"record end inside a value", "> <A>\n1\n$$$$\n> <B>\n2\n", ok, ok, {{"A", "1"}}},
      {"record end line with more", "> <A>\n1\n\n$$$$ trailing\n> <B>\n2\n", ok, ok, {{"A", "1"}}},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(strict ? "strict" : "lenient");
      SdfReadParams params;
      params.strict_parsing = strict;
      const auto r = parse_sdf_record(three_atoms() + c.data, params);
      ASSERT_EQ(outcome(r), strict ? c.strict_outcome : c.lenient_outcome);
      // A refused record holds nothing to inspect, and its message was already compared above.
      if (!r) continue;
      EXPECT_EQ(r->data_fields, c.fields);
      const auto& props = std::get<ConcreteMolBlock>(r->graph).properties;
      // The same list must reach both the record and the properties of its block, with order and
      // repeated names kept.
      EXPECT_EQ(props.sdf_data_fields, c.fields);
      for (const SdfDataField& f : c.fields) {
        // The property store keeps one value per name while the field list keeps each item. For
        // A=1 then A=2 the first is skipped and the second must read "2". Comparing addresses
        // tells the last entry itself from an earlier one with the same name.
        if (&f != &c.fields.back() && f.name == c.fields.back().name) continue;  // the last value wins
        EXPECT_EQ(test::text_property(props.props, f.name), f.value);
      }
    }
  }
}

// The data section begins on the line after "M  END", whatever the lines of the block end with
// and whichever lines the block holds.
TEST(SdfRecordReader, DataSectionAfterEveryFormOfBlock) {
  // Expects text with bare line feeds; text that already holds "\r\n" would gain a second carriage
  // return.
  const auto crlf = [](std::string text) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  std::string cut = three_atoms();
  cut.pop_back();  // "M  END" without its line end
  // The property line sits between the bonds and "M  END", so the start of the data cannot be
  // worked out from the atom and bond counts alone.
  const std::string charged = test::mol_block({test::atom_line(0, 0, 0, "C"), test::atom_line(1, 0, 0, "O")},
                                              {test::bond_line(1, 2, 1)}, {"M  CHG  1   2  -1"});
  struct BlockCase {
    std::string_view name;
    std::string text;
    std::vector<SdfDataField> fields;
  };
  // These rows must read in both modes, so a blank line between "M  END" and the first header does
  // not count as a stray line, even when strict.
  const BlockCase cases[] = {
      {"line feeds", three_atoms() + "> <A>\n1\n\n$$$$\n", {{"A", "1"}}},
      {"carriage returns and line feeds", crlf(three_atoms() + "> <A>\n1\n\n> <B>\n2\n"), {{"A", "1"}, {"B", "2"}}},
      {"property lines", charged + "> <A>\n1\n", {{"A", "1"}}},
      {"blank line first", three_atoms() + "\n> <A>\n1\n", {{"A", "1"}}},
      {"block without its last line end", cut, {}},
      {"empty title and comment",
       test::mol_block({test::atom_line(0, 0, 0, "C")}, {}, {}, "", "") + "> <A>\nx\n",
       {{"A", "x"}}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    for (const bool strict : {true, false}) {
      SdfReadParams params;
      params.strict_parsing = strict;
      const auto r = parse_sdf_record(c.text, params);
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->data_fields, c.fields);
    }
  }
}

TEST(SdfRecordReader, TitleAndQueryRecords) {
  auto r = parse_sdf_record(three_atoms(), SdfReadParams{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title(), "test");
  // The atom symbol "A" turns the block into a query, so the record holds a QueryMolBlock;
  // std::get would throw if it held the concrete form.
  auto q = parse_sdf_record(test::mol_block({test::atom_line(0, 0, 0, "A")}, {}) + "> <A>\nv\n", SdfReadParams{});
  ASSERT_TRUE(q) << q.error().message();
  const auto& query = std::get<QueryMolBlock>(q->graph);
  EXPECT_EQ(q->title(), "test");
  EXPECT_EQ(test::text_property(query.graph.props, "A"), "v");
  EXPECT_EQ(query.sdf_data_fields, (std::vector<SdfDataField>{{"A", "v"}}));
  // Errors of the block come unchanged.
  EXPECT_EQ(outcome(parse_sdf_record("a\nb\n", SdfReadParams{})), "empty molfile block");
}

// A record read after others gives what it gives on a fresh thread: the readers keep their lines,
// rows and working tables per thread between records, and nothing of an earlier record (more atoms,
// other properties, a query, a failure part-way) may reach the next.
TEST(SdfRecordReader, RecordReadAfterOthersReadsAsAlone) {
  // Written line by line; the counts line promises 14 atoms and 14 bonds, which the loops below
  // must match.
  std::string chain = "chain\n  quillmer          2D\n\n" + test::counts_line(14, 14) + "\n";
  for (int i = 0; i < 14; ++i) {
    const bool ring = i < 6;
    // Atoms 0 to 5 lie on a unit circle about 60 degrees apart (1.0472 radians). The rest zigzag
    // to the right: i = 6 gives x = 2.8, y = 0, and i = 7 gives x = 4.1, y = 0.75.
    const double x = ring ? std::cos(i * 1.0472) : 1.5 + 1.3 * (i - 5);
    const double y = ring ? std::sin(i * 1.0472) : (i % 2) * 0.75;
    chain += test::atom_line(x, y, 0, i == 13 ? "N" : i == 9 ? "O" : "C", 0, i == 13 ? 3 : 0) + "\n";
  }
  // The modulo closes the ring: i = 6 bonds atom 6 to atom 1. Bond orders alternate between single
  // and double.
  for (int i = 1; i <= 6; ++i) chain += test::bond_line(i, i % 6 + 1, i % 2 == 0 ? 2 : 1) + "\n";
  // The first bond ties ring atom 1 to atom 7, then i = 2 gives 7-8 and so on up to 13-14. These
  // eight and the six ring bonds make 14.
  for (int i = 1; i <= 8; ++i) chain += test::bond_line(i == 1 ? 1 : i + 5, i + 6, i == 3 ? 2 : 1) + "\n";
  chain += "M  CHG  1  14   1\nM  END\n> <MW>\n180\n\n$$$$\n";

  // Sizes run from 14 atoms down to one, so rows left over from a larger record would show in a
  // smaller one.
  const std::string records[] = {
      chain,
      // A trans double bond, read from the flat conformer.
      test::mol_block({test::atom_line(0, 0, 0, "C"), test::atom_line(1.3, 0.75, 0, "C"),
                       test::atom_line(2.6, 0, 0, "C"), test::atom_line(3.9, 0.75, 0, "C")},
                      {test::bond_line(1, 2, 1), test::bond_line(2, 3, 2), test::bond_line(3, 4, 1)}),
      // A centre from its wedge.
      test::mol_block({test::atom_line(0, 0, 0, "C"), test::atom_line(0, 1.3, 0, "F"),
                       test::atom_line(-1.1, -0.65, 0, "Cl"), test::atom_line(1.1, -0.65, 0, "Br")},
                      {test::bond_line(1, 2, 1, 1), test::bond_line(1, 3, 1), test::bond_line(1, 4, 1)}),
      three_atoms() + "> <A>\n1\n\n$$$$\n",
      test::mol_block({test::atom_line(0, 0, 0, "A"), test::atom_line(1, 0, 0, "C")}, {test::bond_line(1, 2, 1)}),
      // Fails in its bond lines, after its rows were read.
      test::mol_block({test::atom_line(0, 0, 0, "C"), test::atom_line(1, 0, 0, "C")},
                      {test::bond_line(1, 2, 1), test::bond_line(2, 9, 1)}),
      test::v3000_text(test::v3000_ctab({"1 C 0 0 0 0", "2 O 1.3 0 0 0 CHG=-1"}, {"1 1 1 2"})),
      test::mol_block({test::atom_line(0, 0, 0, "O")}, {}),
  };
  // What a read gives, as far as a test can tell records apart.
  struct Seen {
    std::string outcome;
    std::string smiles;
    // This and the next two stay unset for a query or a failed read. Two unset optionals compare
    // equal, so for such records the outcome, SMILES and fields carry the check.
    std::optional<model::Topology> topology;
    std::optional<model::CoordinateBlock> coordinates;
    std::optional<MolProperties> properties;
    std::vector<SdfDataField> fields;
  };
  const auto read = [](const std::string& text) {
    const auto r = parse_sdf_record(text, SdfReadParams{});
    Seen seen;
    if (!r) {
      seen.outcome = r.error().message();
      return seen;
    }
    seen.outcome = "ok";
    seen.smiles = test::canonical_of_record(*r);
    if (const auto* c = std::get_if<ConcreteMolBlock>(&r->graph)) {
      seen.topology = c->topology;
      seen.coordinates = c->coordinates;
      seen.properties = c->properties;
    }
    seen.fields = r->data_fields;
    return seen;
  };
  for (std::size_t k = 0; k < std::size(records); ++k) {
    SCOPED_TRACE(records[k]);
    Seen alone;
    // A new thread starts with fresh per-thread state, which makes this the reference reading.
    // Joining at once ensures that alone is filled before it is used.
    std::thread([&] { alone = read(records[k]); }).join();
    for (std::size_t j = 0; j < std::size(records); ++j) {
      // The results are dropped because only what these reads leave behind on this thread matters.
      // State from earlier rounds of the outer loop stays as well.
      if (j != k) std::ignore = read(records[j]);
    }
    const Seen again = read(records[k]);
    EXPECT_EQ(again.outcome, alone.outcome);
    EXPECT_EQ(again.smiles, alone.smiles);
    EXPECT_EQ(again.fields, alone.fields);
    EXPECT_TRUE(again.topology == alone.topology);
    EXPECT_TRUE(again.coordinates == alone.coordinates);
    EXPECT_TRUE(again.properties == alone.properties);
  }
}

struct ListCase {
  std::string_view item;
  std::string value;
  std::string strict_outcome;
  std::string lenient_outcome;
  std::vector<std::optional<PropertyValue>> values;  // of the stored list; none stored when empty
};

TEST(SdfPropertyLists, TypedListsOnAtomsAndBonds) {
  const std::string ok = "ok";
  // These helpers wrap each value in an optional, so a row can mix typed values with none for an
  // atom or bond that gets no value.
  const auto d = [](double v) { return std::optional<PropertyValue>(PropertyValue::of_double(v)); };
  const auto i = [](std::int32_t v) { return std::optional<PropertyValue>(PropertyValue::of_int(v)); };
  const auto t = [](std::string_view v) {
    return std::optional<PropertyValue>(PropertyValue::of_string(PropertyText(v)));
  };
  const auto b = [](bool v) { return std::optional<PropertyValue>(PropertyValue::of_bool(v)); };
  const std::optional<PropertyValue> none;
  // Blanks, tabs and line feeds separate values, and a trailing blank adds an empty one, so "1 2 3
  // " counts as four. A leading "[?]" names the marker for a missing value. Text that does not fit
  // the type leaves its place unset without failing the read: 2147483648 is one above the int32
  // range, and "true" is not taken as a bool. A wrong count fails strict reading, while lenient
  // reading stores no list.
  const ListCase cases[] = {
      {"atom.dprop.q", "0.1 0.2 -3e2", ok, ok, {d(0.1), d(0.2), d(-300.0)}},
      {"atom.iprop.n", "[?] 1 ? 3", ok, ok, {i(1), none, i(3)}},
      {"atom.iprop.n", "1 2 3 ", "SDF atom property list 'atom.iprop.n' has 4 values, expected 3", ok, {}},
      {"atom.iprop.n", "1 x 3", ok, ok, {i(1), none, i(3)}},
      {"atom.iprop.n", "1 n/a 2147483648", ok, ok, {i(1), none, none}},
      {"atom.iprop.n", "+1\t-2\n3", ok, ok, {i(1), i(-2), i(3)}},
      {"atom.prop.s", "a b c", ok, ok, {t("a"), t("b"), t("c")}},
      {"atom.bprop.f", "1 0 true", ok, ok, {b(true), b(false), none}},
      {"atom.dprop.q",
       "inf -Infinity 1e",
       ok,
       ok,
       {d(std::numeric_limits<double>::infinity()), d(-std::numeric_limits<double>::infinity()), none}},
      {"bond.iprop.k", "5 6", ok, ok, {i(5), i(6)}},
      {"bond.iprop.k", "5", "SDF bond property list 'bond.iprop.k' has 1 values, expected 2", ok, {}},
      {"atom.prop.", "a b c", ok, ok, {}},    // a prefix alone names no list
      {"atoms.prop.x", "a b c", ok, ok, {}},  // no prefix
      {"atom.iprop.n", "[] 1 2 3", ok, ok, {i(1), i(2), i(3)}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " = " + c.value);
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(strict ? "strict" : "lenient");
      SdfReadParams params;
      params.strict_parsing = strict;
      const std::string text = three_atoms() + "> <" + std::string(c.item) + ">\n" + c.value + "\n\n";
      const auto r = parse_sdf_record(text, params);
      ASSERT_EQ(outcome(r), strict ? c.strict_outcome : c.lenient_outcome);
      if (!r) continue;
      const auto& block = std::get<ConcreteMolBlock>(r->graph);
      ASSERT_EQ(r->data_fields.size(), 1u);  // the item is a data item either way
      // Covers a wrong count read leniently and names that match no list prefix. Leaving here also
      // keeps such names away from the key lookup below.
      if (c.values.empty()) {
        EXPECT_TRUE(block.properties.sdf_property_lists.empty());
        continue;
      }
      ASSERT_EQ(block.properties.sdf_property_lists.size(), 1u);
      const model::SdfPropertyList& list = block.properties.sdf_property_lists[0];
      EXPECT_EQ(list.values, c.values);
      // "atom." and "bond." both take five characters, so searching from index 5 finds the second
      // dot: in "atom.iprop.n" it is at 10, and the key is "n".
      const std::string_view key = c.item.substr(c.item.find('.', 5) + 1);
      EXPECT_EQ(list.name.view(), key);
      const bool atoms = c.item.starts_with("atom");
      for (std::size_t k = 0; k < c.values.size(); ++k) {
        // Values follow file order: value k belongs to atom k or bond k, counted from zero.
        const model::PropertyStore& row =
            atoms ? block.topology.atoms()[k].properties.props : block.topology.bonds()[k].properties();
        // An unset value must leave the key absent from that row, not stored as an empty or
        // default value.
        const PropertyValue* stored = row.get(key);
        EXPECT_EQ(stored != nullptr, c.values[k].has_value()) << k;
        if (stored != nullptr && c.values[k]) {
          EXPECT_EQ(*stored, *c.values[k]);
        }
      }
    }
  }
  // With the lists switched off the items stay plain data.
  SdfReadParams off;
  off.process_property_lists = false;
  const auto r = parse_sdf_record(three_atoms() + "> <atom.iprop.n>\n1 2 3\n\n", off);
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::get<ConcreteMolBlock>(r->graph).properties.sdf_property_lists.empty());
  // With processing off, the atom must not have gained the key "n" either.
  EXPECT_EQ(std::get<ConcreteMolBlock>(r->graph).topology.atoms()[0].properties.props.get("n"), nullptr);
}

}  // namespace
}  // namespace quillmere::io
