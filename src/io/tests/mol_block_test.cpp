// The V2000 block reader: header and counts line, atom and bond lines with their column rules, the
// dimension of the conformer, and the concrete or query form.
#include "quillmere/io/mol_block.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/io/float_prefix.hpp"
#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io {
namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::BondPredicate;
using model::BondPredicateTree;
using test::atom_facts;
using test::atom_line;
using test::bond_line;
using test::counts_line;
using test::mol_block;
using test::outcome;
using test::read_block;
using test::text_property;

AtomPredicateTree an(std::uint8_t z) { return AtomPredicateTree(AtomPredicate::AtomicNumber{z}); }

// One atom line with `symbol` in columns 32-34, read strict and lenient.
struct SymbolCase {
  std::string_view symbol;
  std::uint8_t atomic_number;
  std::optional<std::uint16_t> isotope;
  std::string_view dummy_label;  // "<none>" when absent
  std::string_view atom_label;
  std::string_view strict_outcome;
  std::string_view lenient_outcome;
};

const SymbolCase k_symbol_cases[] = {
    {"C", 6, std::nullopt, "<none>", "<none>", "ok", "ok"},
    {"CL", 17, std::nullopt, "<none>", "<none>", "ok", "ok"},
    {"Cl", 17, std::nullopt, "<none>", "<none>", "ok", "ok"},
    {"R1", 0, 1, "R1", "<none>", "ok", "ok"},
    {"R12", 0, 12, "R12", "<none>", "ok", "ok"},
    {"R0", 0, std::nullopt, "R0", "<none>", "ok", "ok"},
    {"Rb", 37, std::nullopt, "<none>", "<none>", "ok", "ok"},
    {"R#", 0, std::nullopt, "R#", "<none>", "ok", "ok"},
    {"Pol", 0, std::nullopt, "Pol", "<none>", "ok", "ok"},
    {"D", 1, 2, "<none>", "<none>", "ok", "ok"},
    {"T", 1, 3, "<none>", "<none>", "ok", "ok"},
    {"L", 0, std::nullopt, "<none>", "<none>", "ok", "ok"},
    {"LP", 0, std::nullopt, "<none>", "<none>", "ok", "ok"},
    {"ALK", 0, std::nullopt, "<none>", "ALK", "ok", "ok"},
    {"Xx", 0, std::nullopt, "Xx", "<none>", "Element 'Xx' not found", "ok"},
    {"", 0, std::nullopt, "<none>", "<none>", "Element '' not found", "Element '' not found"},
};

TEST(MolBlockReader, SymbolClasses) {
  for (const SymbolCase& c : k_symbol_cases) {
    SCOPED_TRACE(std::string(c.symbol));
    const std::string text = mol_block({atom_line(0, 0, 0, c.symbol)}, {});
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(strict ? "strict" : "lenient");
      const auto r = read_block(text, strict);
      ASSERT_EQ(outcome(r), strict ? c.strict_outcome : c.lenient_outcome);
      if (!r) continue;
      const test::AtomFacts a = atom_facts(*r, 0);
      EXPECT_EQ(a.element.atomic_number(), c.atomic_number);
      EXPECT_EQ(a.properties->isotope, c.isotope);
      EXPECT_EQ(text_property(a.properties->props, "dummyLabel"), c.dummy_label);
      EXPECT_EQ(text_property(a.properties->props, "atomLabel"), c.atom_label);
    }
  }
}

// The query symbols make the block a query; their predicates are the fixed trees.
TEST(MolBlockReader, QuerySymbolsGiveQueryAtoms) {
  struct QuerySymbol {
    std::string_view symbol;
    AtomPredicateTree expected;
  };
  const QuerySymbol cases[] = {
      {"A", AtomPredicateTree::negate(an(1))},
      {"Q", AtomPredicateTree::negate(AtomPredicateTree::any_of({an(6), an(1)}))},
      {"QH", AtomPredicateTree::negate(an(6))},
      {"X", AtomPredicateTree::any_of({an(9), an(17), an(35), an(53), an(85)})},
      {"XH", AtomPredicateTree::any_of({an(9), an(17), an(35), an(53), an(85), an(1)})},
      {"*", AtomPredicateTree(AtomPredicate::Any{})},
      {"AH", AtomPredicateTree(AtomPredicate::Any{})},
      {"ALK", an(0)},
  };
  for (const QuerySymbol& c : cases) {
    SCOPED_TRACE(std::string(c.symbol));
    const auto r = read_block(mol_block({atom_line(0, 0, 0, c.symbol)}, {}));
    ASSERT_TRUE(r) << outcome(r);
    ASSERT_TRUE(std::holds_alternative<QueryMolBlock>(*r));
    const model::QueryAtom& q = std::get<QueryMolBlock>(*r).graph.atoms[0];
    EXPECT_EQ(q.predicate, c.expected);
    EXPECT_EQ(q.predicate_origin, model::PredicateOrigin::Explicit);
    EXPECT_EQ(text_property(q.properties.props, "_MolFileAtomQuery"), "1");
    EXPECT_EQ(q.properties.no_implicit, c.symbol != "ALK");
  }
  const auto m = read_block(mol_block({atom_line(0, 0, 0, "M")}, {}));
  ASSERT_TRUE(m);
  const auto* negated =
      std::get_if<AtomPredicateTree::Not>(&std::get<QueryMolBlock>(*m).graph.atoms[0].predicate.node());
  ASSERT_NE(negated, nullptr);
  const auto* non_metals = std::get_if<AtomPredicateTree::Or>(&negated->operand->node());
  ASSERT_NE(non_metals, nullptr);
  EXPECT_EQ(non_metals->operands.size(), 23u);  // the 22 non-metals, then hydrogen
  EXPECT_EQ(non_metals->operands.back(), an(1));
}

// Charge codes (columns 37-39): 4 - code for 1 to 7; a field of exactly "  0" is absent, "000" and
// blanks read 0; any other code is refused, where 4 - code made charges no file meant (" 56" -52).
TEST(MolBlockReader, ChargeCodes) {
  struct ChargeCase {
    std::string_view field;
    std::string_view outcome;
    std::int8_t charge;
  };
  const ChargeCase cases[] = {
      {"  0", "ok", 0},
      {"000", "ok", 0},
      {"   ", "ok", 0},
      {"  5", "ok", -1},
      {"  4", "ok", 0},
      {"  1", "ok", 3},
      {"  3", "ok", 1},
      {"  7", "ok", -3},
      {"-12", "V2000 charge code -12 on line 5 is none of 0 to 7", 0},
      {" -1", "V2000 charge code -1 on line 5 is none of 0 to 7", 0},
      {"  8", "V2000 charge code 8 on line 5 is none of 0 to 7", 0},
      {" 56", "V2000 charge code 56 on line 5 is none of 0 to 7", 0},
      {"133", "unsupported molfile format: V2000 charge code is outside the detached formal-charge model", 0},
      {" x ", "Cannot convert ' x ' to int on line 5", 0},
  };
  for (const ChargeCase& c : cases) {
    SCOPED_TRACE(std::string(c.field));
    std::string line = atom_line(0, 0, 0, "C");
    line.replace(36, 3, std::string(c.field.substr(0, 3)));
    const auto r = read_block(mol_block({line}, {}));
    ASSERT_EQ(outcome(r), c.outcome);
    if (r) {
      EXPECT_EQ(atom_facts(*r, 0).properties->formal_charge, c.charge);
    }
  }
}

// Fields read with the signed rule, the keyed atom fields and the atom map number.
TEST(MolBlockReader, AtomFieldRules) {
  struct FieldCase {
    std::size_t column;  // 0-based start
    std::string_view field;
    std::string_view key;
    std::string_view stored;
  };
  const FieldCase cases[] = {
      {39, "   ", "molParity", "0"},
      {39, "  0", "molParity", "<none>"},
      {39, "  2", "molParity", "2"},
      {45, "000", "molStereoCare", "0"},
      {45, "  0", "molStereoCare", "<none>"},
      {48, "000", "molTotValence", "<none>"},
      {48, "  3", "molTotValence", "3"},
      {48, "+12", "molTotValence", "12"},
      {48, "-12", "molTotValence", "-12"},
      {66, "  1", "molRxnExachg", "1"},
      // A field that reads 0, however it is written, is no map: a map of 0 was written "[CH4:0]".
      {60, "  0", "molAtomMapNumber", "<none>"},
      {60, "000", "molAtomMapNumber", "<none>"},
      {60, "   ", "molAtomMapNumber", "<none>"},
      {60, " 0 ", "molAtomMapNumber", "<none>"},
      {60, "0  ", "molAtomMapNumber", "<none>"},
      {60, "-0 ", "molAtomMapNumber", "<none>"},
      {60, "  +", "molAtomMapNumber", "<none>"},
      {60, " 12", "molAtomMapNumber", "12"},
      {60, " +1", "molAtomMapNumber", "1"},  // a sign is read, not taken for a 0
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " '" + std::string(c.field) + "'");
    std::string line = atom_line(0, 0, 0, "C");
    line.replace(c.column, 3, c.field);
    const auto r = read_block(mol_block({line}, {}));
    ASSERT_TRUE(r) << outcome(r);
    EXPECT_EQ(text_property(atom_facts(*r, 0).properties->props, c.key), c.stored);
    if (c.key == "molAtomMapNumber" && c.stored == "<none>") {
      EXPECT_EQ(atom_facts(*r, 0).properties->atom_map, std::nullopt);
    }
  }
  std::string line = atom_line(0, 0, 0, "C");
  line.replace(60, 3, " -2");
  EXPECT_EQ(outcome(read_block(mol_block({line}, {}))),
            "unsupported molfile format: negative V2000 atom-map number is not representable in the detached atom "
            "model");
  line = atom_line(0, 0, 0, "C", 0, 0, 0);
  line.replace(39, 3, "   ");
  const auto parity = read_block(mol_block({line}, {}));
  ASSERT_TRUE(parity);
  EXPECT_EQ(atom_facts(*parity, 0).properties->mol_parity(), 0);
}

TEST(MolBlockReader, MassDifferenceAndHydrogenCount) {
  const auto c13 = read_block(mol_block({atom_line(0, 0, 0, "C", 1)}, {}));
  ASSERT_TRUE(c13);
  EXPECT_EQ(atom_facts(*c13, 0).properties->isotope, 13);
  EXPECT_EQ(outcome(read_block(mol_block({atom_line(0, 0, 0, "R1", -1)}, {}))),
            "unsupported molfile format: V2000 negative isotope offset is not representable in the detached isotope "
            "model");
  const auto none = read_block(mol_block({atom_line(0, 0, 0, "H", -1)}, {}));
  ASSERT_TRUE(none);
  EXPECT_EQ(atom_facts(*none, 0).properties->isotope, std::nullopt);

  // A hydrogen count makes the atom a query: "  1" is no implicit hydrogen, n > 1 is n - 1 or more.
  const auto h0 = read_block(mol_block({atom_line(0, 0, 0, "C", 0, 0, 0, 1)}, {}));
  ASSERT_TRUE(h0);
  ASSERT_TRUE(std::holds_alternative<QueryMolBlock>(*h0));
  EXPECT_EQ(*atom_facts(*h0, 0).query,
            AtomPredicateTree::all_of({an(6), AtomPredicateTree(AtomPredicate::ImplicitHydrogenCount{0})}));
  EXPECT_TRUE(atom_facts(*h0, 0).properties->no_implicit);
  // The atom's own fields as they stand then (isotope, charge) become nested conjunctions.
  const auto deuteron = read_block(mol_block({atom_line(0, 0, 0, "D", 0, 3, 0, 1)}, {}));
  ASSERT_TRUE(deuteron);
  EXPECT_EQ(*atom_facts(*deuteron, 0).query,
            AtomPredicateTree::all_of(
                {AtomPredicateTree::all_of(
                     {AtomPredicateTree::all_of({an(1), AtomPredicate::Isotope{2}}), AtomPredicate::FormalCharge{1}}),
                 AtomPredicateTree(AtomPredicate::ImplicitHydrogenCount{0})}));
  const auto h2 = read_block(mol_block({atom_line(0, 0, 0, "*", 0, 0, 0, 3)}, {}));
  ASSERT_TRUE(h2);
  EXPECT_EQ(*atom_facts(*h2, 0).query, AtomPredicateTree(AtomPredicate::ImplicitHydrogenCountLessEqual{2}));
}

TEST(MolBlockReader, HeaderCountsAndLineLengths) {
  struct BlockCase {
    std::string text;
    std::string strict_outcome;
    std::string lenient_outcome;
  };
  const std::string atom = atom_line(0, 0, 0, "C");
  const BlockCase cases[] = {
      {"a\nb\nc\n", "empty molfile block", "empty molfile block"},
      {"t\n\n\n  0\nM  END\n", "invalid V2000 counts line", "invalid V2000 counts line"},
      {"t\n\n\n  0  0  0  0  0  0  0  0  0  0999 V3000\nM  END\n", "Line 5 does not start with 'M  V30 '\n",
       "Line 5 does not start with 'M  V30 '\n"},  // the V3000 reader takes it
      {"t\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2001\nM  END\n", "Unsupported CTAB version: 'V2001' at line 4", "ok"},
      {"t\n\n\n  0  0  0  0  0  0  0  0  0  0999 X2000\nM  END\n", "CTAB version string invalid at line 4", "ok"},
      {"t\n\n\n  0  0  0  0  0  0  0  0  0  0999 V20\nM  END\n", "CTAB version string invalid at line 4", "ok"},
      {"t\n\n\n  0  0  0  0  0  0  0  0  0  0999 V\nM  END\n", "ok", "ok"},  // 35 bytes: V2000
      {"t\n\n\n x0  0\nM  END\n", "Cannot convert ' x0' to unsigned int on line 4",
       "Cannot convert ' x0' to unsigned int on line 4"},
      {"t\n\n\n  1  0\n", "EOF hit while reading atoms", "EOF hit while reading atoms"},
      {"t\n\n\n  1  1\n" + atom + "\n", "EOF hit while reading bonds", "EOF hit while reading bonds"},
      {"t\n\n\n  1  0\n" + atom.substr(0, 33) + "\nM  END\n",
       "Atom line too short: '" + atom.substr(0, 33) + "' on line 5", "ok"},
      {"t\n\n\n  1  0\n" + atom.substr(0, 31) + "\nM  END\n",
       "Atom line too short: '" + atom.substr(0, 31) + "' on line 5",
       "Atom line too short: '" + atom.substr(0, 31) + "' on line 5"},
      {"t\n\n\n  1  0\n    1.0a00" + atom.substr(10) + "\nM  END\n", "Cannot process coordinates on line 5",
       "Cannot process coordinates on line 5"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(read_block(c.text, true)), c.strict_outcome);
    EXPECT_EQ(outcome(read_block(c.text, false)), c.lenient_outcome);
  }
  MolBlockLineCursor cursor;
  bool wedges = false;
  EXPECT_FALSE(parse_mol_block("a\nb\nc", true, wedges, cursor));
  EXPECT_EQ(cursor.lines_consumed, 3u);
  EXPECT_TRUE(cursor.hit_end);
}

TEST(MolBlockReader, EmptyBlockAndItsProperties) {
  for (const bool three_d : {false, true}) {
    const std::string program = three_d ? "  quillmer          3D" : "  quillmer          2D";
    const std::string text = "name\n" + program + "\ncomment\r\n  0  0\nM  END\n";
    MolBlockLineCursor cursor;
    bool wedges = false;
    const auto r = parse_mol_block(text, true, wedges, cursor);
    ASSERT_TRUE(r) << outcome(r);
    EXPECT_EQ(cursor.lines_consumed, 5u);
    const auto& block = std::get<ConcreteMolBlock>(*r);
    ASSERT_EQ(block.coordinates.conformers_2d.size(), three_d ? 0u : 1u);
    ASSERT_EQ(block.coordinates.conformers_3d.size(), three_d ? 1u : 0u);
    EXPECT_TRUE(three_d ? block.coordinates.conformers_3d[0].coords.empty()
                        : block.coordinates.conformers_2d[0].coords.empty());
    EXPECT_EQ(block.properties.name, "name");
    EXPECT_EQ(text_property(block.properties.props, "_MolFileInfo"), program);
    EXPECT_EQ(text_property(block.properties.props, "_MolFileComments"), "comment");
    EXPECT_EQ(text_property(block.properties.props, "_MolFileChiralFlag"), "0");
  }
}

// The same block with its lines ended by "\n", by "\r\n" or by both in turn, its title grown a byte at
// a time so that its line ends fall at every offset, with and without a property line before
// "M  END" (a block of "M  END" alone is not given to the property lines' reader): each reads the
// same, and the cursor stops after "M  END", where the data items begin.
TEST(MolBlockReader, LineEndsAtEveryOffsetAndTheCursorAfterMEnd) {
  const std::string program = "  quillmer          2D";
  const std::string comment = "one\rtwo";  // a lone carriage return is text
  const std::vector<std::string> body = {counts_line(3, 2),
                                         atom_line(1.25, -0.5, 0, "C"),
                                         atom_line(-12.75, 3.0, 0, "O"),
                                         atom_line(0, 101.5, 0, "N"),
                                         bond_line(1, 2, 1),
                                         bond_line(2, 3, 2)};
  const std::string data = "> <p>\nv\n\n$$$$\n";
  for (const bool charged : {false, true}) {
    for (const int ends : {0, 1, 2}) {  // "\n", "\r\n", both in turn
      for (std::size_t n = 0; n <= 80; ++n) {
        const std::string title(n, 't');
        std::vector<std::string> lines = {title, program, comment};
        lines.insert(lines.end(), body.begin(), body.end());
        if (charged) lines.emplace_back("M  CHG  1   3   1");
        lines.emplace_back("M  END");
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
          text += lines[i] + (ends == 1 || (ends == 2 && i % 2 == 1) ? "\r\n" : "\n");
        const std::size_t rest = text.size();
        text += data;
        SCOPED_TRACE(std::to_string(n) + " " + std::to_string(ends) + (charged ? " charged" : ""));
        MolBlockLineCursor cursor;
        bool wedges = false;
        const auto r = parse_mol_block(text, true, wedges, cursor);
        ASSERT_TRUE(r) << outcome(r);
        EXPECT_EQ(cursor.lines_consumed, lines.size());
        EXPECT_EQ(cursor.rest_offset, rest);
        const auto& block = std::get<ConcreteMolBlock>(*r);
        EXPECT_EQ(block.properties.name, title);
        EXPECT_EQ(text_property(block.properties.props, "_MolFileInfo"), program);
        EXPECT_EQ(text_property(block.properties.props, "_MolFileComments"), comment);
        ASSERT_EQ(block.topology.atoms().size(), 3u);
        ASSERT_EQ(block.topology.bonds().size(), 2u);
        EXPECT_EQ(block.topology.atoms()[2].element.atomic_number(), 7);
        EXPECT_EQ(block.topology.atoms()[2].properties.formal_charge, charged ? 1 : 0);
        EXPECT_EQ(block.topology.bonds()[1].order, types::BondOrder::Double);
        ASSERT_EQ(block.coordinates.conformers_2d.size(), 1u);
        const auto& coords = block.coordinates.conformers_2d[0].coords;
        ASSERT_EQ(coords.size(), 3u);
        EXPECT_EQ(coords[0].x, 1.25);
        EXPECT_EQ(coords[1].x, -12.75);
        EXPECT_EQ(coords[2].y, 101.5);
      }
    }
  }
  // A last line without a line feed ends the block, a carriage return after it too; nothing follows.
  for (const std::string_view last : {"M  END", "M  END\r"}) {
    const std::string text =
        "t\n" + program + "\n\n" + counts_line(1, 0) + "\n" + atom_line(0, 0, 0, "C") + "\n" + std::string(last);
    SCOPED_TRACE(std::string(last));
    MolBlockLineCursor cursor;
    bool wedges = false;
    const auto r = parse_mol_block(text, true, wedges, cursor);
    ASSERT_TRUE(r) << outcome(r);
    EXPECT_EQ(cursor.lines_consumed, 6u);
    EXPECT_EQ(cursor.rest_offset, text.size());
    EXPECT_EQ(std::get<ConcreteMolBlock>(*r).topology.atoms().size(), 1u);
  }
}

// Atom and bond lines of the usual lengths may be taken without a search for their line end when
// one follows at that length. A line feed inside those columns must still end the line there: each
// block with a line feed at every offset of an atom or bond line (the line end at the usual length
// still in place) reads as the same block with that line feed written "\r\n", which gives the same
// lines but leaves no line end at the usual length.
TEST(MolBlockReader, LineFeedsInsideUsualAtomAndBondLines) {
  const std::string header = "t\n  quillmer          2D\n\n";
  const std::vector<std::string> atoms = {atom_line(1.5, -0.75, 0, "C"), atom_line(-2.25, 0.5, 0, "N"),
                                          atom_line(0, 3.125, 0, "O")};
  ASSERT_EQ(atoms[0].size(), 69u);
  const auto block = [&](const std::vector<std::string>& bonds) {
    std::string text = header + counts_line(3, static_cast<int>(bonds.size())) + "\n";
    for (const std::string& a : atoms) text += a + "\n";
    for (const std::string& b : bonds) text += b + "\n";
    return text + "M  END\n";
  };
  struct Site {
    std::string text;
    std::size_t line_start;
    std::size_t length;
  };
  std::vector<Site> sites;
  const auto site_of = [&](const std::string& text, const std::string& line, std::size_t nth) {
    std::size_t at = text.find(line);
    for (std::size_t i = 0; i < nth; ++i) at = text.find(line, at + 1);
    return Site{text, at, line.size()};
  };
  sites.push_back(site_of(block({bond_line(1, 2, 1), bond_line(2, 3, 2)}), atoms[0], 0));
  sites.push_back(site_of(block({bond_line(1, 2, 1), bond_line(2, 3, 2)}), atoms[2], 0));
  sites.push_back(site_of(block({bond_line(1, 2, 1), bond_line(2, 3, 2)}), bond_line(1, 2, 1), 0));
  // Bond lines of 12 columns: the second is taken at the length of the first.
  sites.push_back(site_of(block({"  1  2  1  0", "  2  3  2  0"}), "  2  3  2  0", 0));
  sites.push_back(site_of(block({"  1  2  1  0", "  2  3  2  0"}), "  1  2  1  0", 0));
  for (const Site& site : sites) {
    ASSERT_NE(site.line_start, std::string::npos);
    ASSERT_EQ(site.text[site.line_start + site.length], '\n');
    for (std::size_t k = 0; k < site.length; ++k) {
      std::string taken = site.text;
      taken[site.line_start + k] = '\n';
      std::string searched = site.text;
      searched.replace(site.line_start + k, 1, "\r\n");
      SCOPED_TRACE("'" + site.text.substr(site.line_start, site.length) + "' at " + std::to_string(k));
      for (const bool strict : {true, false}) {
        MolBlockLineCursor taken_cursor;
        MolBlockLineCursor searched_cursor;
        bool taken_wedges = false;
        bool searched_wedges = false;
        const auto a = parse_mol_block(taken, strict, taken_wedges, taken_cursor);
        const auto b = parse_mol_block(searched, strict, searched_wedges, searched_cursor);
        ASSERT_EQ(outcome(a), outcome(b));
        EXPECT_EQ(taken_cursor.lines_consumed, searched_cursor.lines_consumed);
        EXPECT_EQ(taken_cursor.hit_end, searched_cursor.hit_end);
        if (!a) continue;
        ASSERT_TRUE(taken_cursor.rest_offset && searched_cursor.rest_offset);
        EXPECT_EQ(*taken_cursor.rest_offset + 1, *searched_cursor.rest_offset);
        ASSERT_EQ(a->index(), b->index());
        const auto* c = std::get_if<ConcreteMolBlock>(&*a);
        if (c == nullptr) continue;
        const auto& d = std::get<ConcreteMolBlock>(*b);
        ASSERT_EQ(c->topology.atoms().size(), d.topology.atoms().size());
        for (std::size_t i = 0; i < c->topology.atoms().size(); ++i) {
          EXPECT_EQ(c->topology.atoms()[i].element, d.topology.atoms()[i].element);
          EXPECT_TRUE(c->topology.atoms()[i].properties == d.topology.atoms()[i].properties);
        }
        ASSERT_EQ(c->topology.bonds().size(), d.topology.bonds().size());
        for (std::size_t i = 0; i < c->topology.bonds().size(); ++i) {
          EXPECT_EQ(c->topology.bonds()[i].begin, d.topology.bonds()[i].begin);
          EXPECT_EQ(c->topology.bonds()[i].end, d.topology.bonds()[i].end);
          EXPECT_EQ(c->topology.bonds()[i].order, d.topology.bonds()[i].order);
        }
        EXPECT_TRUE(c->coordinates == d.coordinates);
      }
    }
  }
  // The blank before the symbol is the one column the usual atom line's checks pass over: a line
  // feed there ends the line, which is then too short.
  std::string cut = block({bond_line(1, 2, 1), bond_line(2, 3, 2)});
  cut[cut.find(atoms[0]) + 30] = '\n';
  EXPECT_EQ(outcome(read_block(cut, false)), "Atom line too short: '" + atoms[0].substr(0, 30) + "' on line 5");
}

// "M  END" is taken at its length; a longer line that starts with it ends the block as well, and
// the data items begin after it.
TEST(MolBlockReader, EndLinesTakenOrSearched) {
  for (const std::string_view end : {"M  END", "M  END  ", "M  ENDx", "M  END\r"}) {
    const std::string text = "t\n\n\n" + counts_line(1, 0) + "\n" + atom_line(0, 0, 0, "C") + "\n" + std::string(end) +
                             "\n> <p>\nv\n\n$$$$\n";
    SCOPED_TRACE("'" + std::string(end) + "'");
    MolBlockLineCursor cursor;
    bool wedges = false;
    const auto r = parse_mol_block(text, true, wedges, cursor);
    ASSERT_TRUE(r) << outcome(r);
    EXPECT_EQ(cursor.lines_consumed, 6u);
    EXPECT_EQ(cursor.rest_offset, text.find("> <p>"));
  }
}

TEST(MolBlockReader, CoordinatesAndDimension) {
  std::string comma = atom_line(0, 0, 0, "C");
  comma.replace(0, 10, "       1,5");
  EXPECT_EQ(outcome(read_block(mol_block({comma}, {}))), "Cannot process coordinates on line 5");

  struct DimensionCase {
    double z;
    int stereo;
    std::string_view program;
    bool conformer_3d;
    bool is_3d;
  };
  const DimensionCase cases[] = {
      {0.0, 1, "  quillmer          3D", false, false},  // a wedge: the header's 3D is not believed
      {0.0, 0, "  quillmer          3D", true, true},
      {0.0, 0, "  quillmer          3d", true, true},
      {0.0, 0, "  quillmer          3X", false, false},   // only D or d after the 3
      {0.0, 0, "  quillmer           3D", false, false},  // one column late
      {0.0, 0, "  quillmer          4D", false, false},
      {1.5, 1, "  quillmer          2D", true, true},  // a z value settles it
      {0.0005, 0, "  quillmer          2D", true, false},
      {-0.0, 0, "  quillmer          2D", true, false},  // a negative zero is no zero
  };
  for (const DimensionCase& c : cases) {
    for (const bool on_last : {false, true}) {
      SCOPED_TRACE(std::to_string(c.z) + " " + std::string(c.program) + (on_last ? " on the last atom" : ""));
      const std::string first = atom_line(0, 0, on_last ? 0.0 : c.z, "C");
      const std::string last = atom_line(1, 0, on_last ? c.z : 0.0, "C");
      const auto b = read_block(mol_block({first, last}, {bond_line(1, 2, 1, c.stereo)}, {}, c.program));
      ASSERT_TRUE(b) << outcome(b);
      const model::CoordinateBlock& coords = std::get<ConcreteMolBlock>(*b).coordinates;
      ASSERT_EQ(coords.conformers_3d.size(), c.conformer_3d ? 1u : 0u);
      EXPECT_EQ(coords.conformers_2d.size(), c.conformer_3d ? 0u : 1u);
      if (c.conformer_3d) {
        EXPECT_EQ(coords.conformers_3d[0].is_3d, c.is_3d);
      }
      EXPECT_EQ(coords.source_coordinate_dim,
                c.is_3d ? types::CoordinateDimension::ThreeD : types::CoordinateDimension::TwoD);
    }
  }
}

TEST(MolBlockReader, BondLines) {
  const std::string c1 = atom_line(0, 0, 0, "C");
  const std::string c2 = atom_line(1, 0, 0, "C");
  struct BondCase {
    std::string line;
    std::string outcome;
    bool query;
  };
  const BondCase cases[] = {
      {bond_line(1, 2, 1), "ok", false},
      {bond_line(1, 2, 8), "ok", true},
      {bond_line(1, 2, 12), "ok", true},
      {"  1  2  1  0  0  1  0", "ok", true},   // topology: ring
      {"  1  2  1  0  0  x  0", "ok", false},  // an unreadable topology field is ignored
      {"  1  2  1  0  0  3  0", "Unrecognized bond topology specifier: 3 on line 7", false},
      {"  0  2  1  0", "invalid bond endpoint field on line 7:   0  2  1  0", false},
      {"  1  3  1  0", "invalid bond endpoint field on line 7:   1  3  1  0", false},
      {"  1  2  ", "Bond line too short: '  1  2  ' on line 7", false},
      {bond_line(1, 1, 1), "invalid detached topology: bond 0 is a self-loop on atom 0", false},
  };
  for (const BondCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto r = read_block(mol_block({c1, c2}, {c.line}));
    ASSERT_EQ(outcome(r), c.outcome);
    if (r) {
      EXPECT_EQ(std::holds_alternative<QueryMolBlock>(*r), c.query);
    }
  }
  const auto twice = read_block(mol_block({c1, c2}, {bond_line(1, 2, 1), bond_line(1, 2, 1)}));
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().get_if<SdfReadError::Topology>() != nullptr);

  // Types 5 to 7 become order alternatives; topology joins the bond's query.
  const auto either = read_block(mol_block({c1, c2}, {"  1  2  5  0  0  2  0"}));
  ASSERT_TRUE(either);
  const model::QueryBond& q = std::get<QueryMolBlock>(*either).graph.bonds[0];
  EXPECT_EQ(q.predicate,
            BondPredicateTree::all_of(
                {BondPredicateTree(BondPredicate::OrderIn{{types::BondOrder::Single, types::BondOrder::Double}}),
                 BondPredicateTree(BondPredicate::IsInRing{false})}));
  EXPECT_EQ(text_property(q.bond.properties(), "_MolFileBondQuery"), "1");
  EXPECT_EQ(text_property(q.bond.properties(), "_MolFileBondType"), "5");
}

TEST(MolBlockReader, BondStereoCodesAndWedgeFlag) {
  struct StereoCase {
    int code;
    types::BondDirection direction;
    bool wedge_seen;
  };
  const StereoCase cases[] = {
      {0, types::BondDirection::None, false},        {1, types::BondDirection::BeginWedge, true},
      {3, types::BondDirection::EitherDouble, true}, {4, types::BondDirection::Unknown, false},
      {6, types::BondDirection::BeginDash, true},    {7, types::BondDirection::None, false}};
  for (const StereoCase& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string text =
        mol_block({atom_line(0, 0, 0, "C"), atom_line(1, 0, 0, "O")}, {bond_line(1, 2, 1, c.code)});
    MolBlockLineCursor cursor;
    bool wedges = false;
    const auto r = parse_mol_block(text, true, wedges, cursor);
    ASSERT_TRUE(r);
    const model::Bond& b = std::get<ConcreteMolBlock>(*r).topology.bonds()[0];
    EXPECT_EQ(b.direction, c.direction);
    EXPECT_EQ(wedges, c.wedge_seen);
    EXPECT_EQ(text_property(b.properties(), "_MolFileBondStereo"), c.code == 0 ? "<none>" : std::to_string(c.code));
    // A wavy bond is the V3000 configuration 2, which a CX text keeps; the others leave none.
    EXPECT_EQ(text_property(b.properties(), "_MolFileBondCfg"), c.code == 4 ? "2" : "<none>");
  }
}

// The x coordinate of a one-atom block whose first ten columns are `field`: its bits, or the error.
std::optional<std::uint64_t> x_bits_of_field(std::string_view field, std::string& error) {
  std::string line = atom_line(0, 0, 0, "C");
  line.replace(0, 10, field);
  const auto r = read_block(mol_block({line}, {}));
  if (!r) {
    error = outcome(r);
    return std::nullopt;
  }
  return std::bit_cast<std::uint64_t>(std::get<ConcreteMolBlock>(*r).coordinates.conformers_2d[0].coords[0].x);
}

// What the longest-prefix reader makes of a field's text.
std::uint64_t prefix_reader_bits(std::string_view field) {
  return std::bit_cast<std::uint64_t>(parse_float_prefix(field));
}

// Whether a field of the coordinate characters is one number with blanks around it (a sign, digits
// with at most one point, digits on one side of it at least) or blank.
bool one_number_or_blank(std::string_view field) {
  std::size_t i = field.find_first_not_of(' ');
  if (i == std::string_view::npos) return true;
  if (field[i] == '+' || field[i] == '-') ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < field.size() && field[i] != ' '; ++i) {
    if (field[i] >= '0' && field[i] <= '9') {
      ++digits;
    } else if (field[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits > 0 && field.find_first_not_of(' ', i) == std::string_view::npos;
}

// Plain decimals take a short way; a field that is one number reads bit for bit as the
// longest-prefix reader reads it (signed zeros included), a blank one as 0, and any other text (a
// second number, a character outside the coordinate set) is an error.
TEST(MolBlockReader, CoordinateFieldsReadWhole) {
  struct CoordinateCase {
    std::string_view field;       // ten columns
    std::optional<double> value;  // nothing: "Cannot process coordinates"
  };
  using namespace std::string_view_literals;
  const CoordinateCase cases[] = {
      {"    1.2345", 1.2345},
      {"   -1.2345", -1.2345},
      {"   -0.0000", -0.0},
      {"    0.0000", 0.0},
      {"-0        ", -0.0},
      {"     -.5  ", -0.5},
      {"     .5   ", 0.5},
      {"       5. ", 5.0},
      {"0000000001", 1.0},
      {"000.000001", 0.000001},
      {".000000001", 0.000000001},
      {"9999999999", 9999999999.0},
      {"99999.9999", 99999.9999},
      {"-9999.9999", -9999.9999},
      {"    0.1000", 0.1},
      {"  2.675000", 2.675},
      {"1.23456789", 1.23456789},
      {"12345.6789", 12345.6789},
      {"-1234.5678", -1234.5678},
      {"    0.0001", 0.0001},
      {"  -10.0000", -10.0},
      {" +123.4567", 123.4567},
      {"    -.1234", -0.1234},
      {"   +1.2345", 1.2345},
      {"          ", 0.0},
      // A NUL is no coordinate character: it once ended the field ("    1\0" "2990" read 1).
      {"   1.0\0\0\0\0"sv, std::nullopt},
      {"\0  1.0    "sv, std::nullopt},
      {"    1\0"
       "2990"sv,
       std::nullopt},
      // Two numbers, or signs and points that make none: once read as their first number (or 0).
      {"--123.4567", std::nullopt},
      {"1 234.5678", std::nullopt},
      {" -1 4.5678", std::nullopt},
      {"  - 1.2345", std::nullopt},
      {"    -     ", std::nullopt},
      {"    .     ", std::nullopt},
      {"   -.     ", std::nullopt},
      {"  -+5     ", std::nullopt},
      {"  --1.0   ", std::nullopt},
      {"   1,234  ", std::nullopt},
      {" 1.2.3    ", std::nullopt},
      {"  1-2     ", std::nullopt},
      {"   1 2    ", std::nullopt},
      {"  .1.1    ", std::nullopt},
      {"   1e5    ", std::nullopt},
      {"    inf   ", std::nullopt},
      {"   0x1p3  ", std::nullopt},
      {"  \t1.0    ", std::nullopt},
      {"  \r1.0    ", std::nullopt},
  };
  for (const CoordinateCase& c : cases) {
    SCOPED_TRACE("'" + std::string(c.field) + "'");
    ASSERT_EQ(c.field.size(), 10u);
    std::string error;
    const std::optional<std::uint64_t> bits = x_bits_of_field(c.field, error);
    if (!c.value) {
      EXPECT_EQ(bits, std::nullopt);
      EXPECT_EQ(error, "Cannot process coordinates on line 5");
      continue;
    }
    ASSERT_TRUE(bits) << error;
    EXPECT_EQ(*bits, std::bit_cast<std::uint64_t>(*c.value));
  }

  // Fields of the coordinate characters, most of them in or near the plain form.
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  constexpr std::string_view k_chars = "0123456789 -+.,";
  for (int k = 0; k < 20000; ++k) {
    std::string field(10, ' ');
    const std::size_t begin = next() % 4;
    const std::size_t end = 10 - next() % 4;
    const std::size_t point = begin + next() % (end - begin);
    for (std::size_t i = begin; i < end; ++i) field[i] = i == point ? '.' : static_cast<char>('0' + next() % 10);
    if (next() % 2) field[begin] = '-';
    for (std::uint64_t noise = next() % 4; noise == 1; noise = 0) field[next() % 10] = k_chars[next() % k_chars.size()];
    SCOPED_TRACE("'" + field + "'");
    std::string error;
    const std::optional<std::uint64_t> bits = x_bits_of_field(field, error);
    if (!one_number_or_blank(field)) {
      EXPECT_EQ(bits, std::nullopt);
      continue;
    }
    ASSERT_TRUE(bits) << error;
    EXPECT_EQ(*bits, prefix_reader_bits(field));
  }
}

// Coordinate `column` (0 to 2) of a one-atom block whose columns for it are `field`: its bits, or the
// error.
std::optional<std::uint64_t> coordinate_bits_of_field(std::size_t column, std::string_view field, std::string& error) {
  std::string line = atom_line(0, 0, 0, "C");
  line.replace(10 * column, 10, field);
  const auto r = read_block(mol_block({line}, {}));
  if (!r) {
    error = outcome(r);
    return std::nullopt;
  }
  const model::CoordinateBlock& coords = std::get<ConcreteMolBlock>(*r).coordinates;
  if (!coords.conformers_2d.empty()) {
    const model::Point2D p = coords.conformers_2d[0].coords[0];
    return std::bit_cast<std::uint64_t>(column == 0 ? p.x : column == 1 ? p.y : 0.0);
  }
  const model::Point3D p = coords.conformers_3d[0].coords[0];
  return std::bit_cast<std::uint64_t>(column == 0 ? p.x : column == 1 ? p.y : p.z);
}

// The usual layout (a point in the sixth column, four decimals) is read by whole words: every mix of
// blanks, signs, digits and points in the first four columns, and bytes at and beside the digits'
// range in each later column, read in each of the three coordinates as the longest-prefix reader
// reads them when they make one number, and fail as the general reader fails otherwise: a byte
// outside the coordinate set, a field that is no one number, a byte of a multi-byte character.
TEST(MolBlockReader, UsualCoordinateLayoutAndItsNeighbours) {
  using namespace std::string_view_literals;
  std::vector<std::string> fields;
  constexpr std::string_view k_head = " -+07.";
  for (const char a : k_head) {
    for (const char b : k_head) {
      for (const char c : k_head) {
        for (const char d : k_head) fields.push_back(std::string{a, b, c, d} + "5.2500");
      }
    }
  }
  constexpr std::string_view k_bytes = "/0:9. -+,\0e\x80"sv;
  for (const std::string_view base : {"   -1.2345"sv, "   12.3456"sv, "    0.0000"sv, "99999.9999"sv}) {
    for (std::size_t at = 4; at < 10; ++at) {
      for (const char b : k_bytes) {
        std::string field(base);
        field[at] = b;
        fields.push_back(field);
      }
    }
  }
  const auto in_coordinate_set = [](std::string_view f) {
    return f.find_first_not_of("0123456789+,-. ") == std::string_view::npos;
  };
  for (const std::string& field : fields) {
    SCOPED_TRACE("'" + field + "'");
    for (std::size_t column = 0; column < 3; ++column) {
      SCOPED_TRACE(column);
      std::string error;
      const std::optional<std::uint64_t> bits = coordinate_bits_of_field(column, field, error);
      if (field.find('\x80') != std::string::npos) {
        EXPECT_EQ(bits, std::nullopt);
        EXPECT_EQ(error, "Cannot process coordinates on line 5: columns " + std::to_string(10 * column + 1) + "-" +
                             std::to_string(10 * column + 10) + " hold a non-ASCII byte");
        continue;
      }
      if (!in_coordinate_set(field) || !one_number_or_blank(field)) {
        EXPECT_EQ(bits, std::nullopt);
        EXPECT_EQ(error, "Cannot process coordinates on line 5");
        continue;
      }
      ASSERT_TRUE(bits) << error;
      EXPECT_EQ(*bits, prefix_reader_bits(field));
    }
  }
}

// A coordinate field that holds a byte of a multi-byte character is refused, naming the line and the
// columns, on the usual line and on every other: sliced by bytes it read as 0, and its neighbours
// from the wrong columns.
TEST(MolBlockReader, CoordinateColumnsWithPartOfACharacterAreRefused) {
  struct SplitCase {
    std::string line;
    std::string_view error;
  };
  const std::string tail = " C   0  0  0  0  0  0  0  0  0  0  0  0";
  const SplitCase cases[] = {
      {"    1.0000   -5.700\xc3\xa9    7.0000" + tail, "columns 11-20"},
      {"   -5.700\xc3\xa9    1.0000    7.0000" + tail, "columns 1-10"},
      {"    1.0000    7.0000\xc3\xa9   -5.7000" + tail, "columns 21-30"},
      {"    1.0000    7.0000   -5.7\xc3\xa9" + tail, "columns 21-30"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.line);
    for (const bool strict : {true, false}) {
      EXPECT_EQ(outcome(read_block(mol_block({c.line}, {}), strict)),
                "Cannot process coordinates on line 5: " + std::string(c.error) + " hold a non-ASCII byte");
    }
  }
}

// Columns 35 on of an atom line: a line whose every field is absent (" 0", "  0"), cut anywhere,
// sets nothing; a field that is not absent is read even when the line ends right after it, and a
// field the line cuts short is not.
TEST(MolBlockReader, OptionalAtomColumnsAbsentOrCut) {
  const std::string plain = atom_line(0, 0, 0, "C");
  ASSERT_EQ(plain.size(), 69u);
  for (std::size_t length = 32; length <= plain.size() + 3; ++length) {
    std::string line = (plain + "  0").substr(0, length);
    SCOPED_TRACE(std::to_string(length));
    const auto r = read_block(mol_block({line}, {}), false);
    ASSERT_TRUE(r) << outcome(r);
    const test::AtomFacts a = atom_facts(*r, 0);
    EXPECT_EQ(a.element.atomic_number(), 6);
    EXPECT_EQ(a.query, nullptr);
    EXPECT_TRUE(a.properties->props.empty());
    EXPECT_EQ(a.properties->formal_charge, 0);
    EXPECT_EQ(a.properties->isotope, std::nullopt);
    EXPECT_EQ(a.properties->atom_map, std::nullopt);
    EXPECT_EQ(a.properties->mol_parity(), std::nullopt);
    EXPECT_EQ(a.properties->mol_inversion_flag(), std::nullopt);
  }

  struct ColumnCase {
    std::size_t column;
    std::string_view field;
    std::string_view key;  // the text property it sets, or "" when it sets a field
  };
  const ColumnCase cases[] = {
      {34, " 1", ""},
      {36, "  3", ""},
      {39, "  1", "molParity"},
      {42, "  1", ""},
      {45, "  1", "molStereoCare"},
      {45, "000", "molStereoCare"},
      {48, "  4", "molTotValence"},
      {54, "  1", "molRxnRole"},
      {57, "  2", "molRxnComponent"},
      {60, "  7", "molAtomMapNumber"},
      {63, "  1", ""},
      {66, "  1", "molRxnExachg"},
  };
  for (const ColumnCase& c : cases) {
    std::string line = plain;
    line.replace(c.column, c.field.size(), c.field);
    for (const bool cut : {false, true}) {
      const std::size_t length = c.column + c.field.size() - (cut ? 1 : 0);
      SCOPED_TRACE(std::to_string(c.column) + " '" + std::string(c.field) + "' to " + std::to_string(length));
      const auto r = read_block(mol_block({line.substr(0, length)}, {}));
      ASSERT_TRUE(r) << outcome(r);
      const test::AtomFacts a = atom_facts(*r, 0);
      bool read = false;
      switch (c.column) {
        case 34:
          read = a.properties->isotope == 13;
          break;
        case 36:
          read = a.properties->formal_charge == 1;
          break;
        case 42:
          read = a.query != nullptr;
          break;
        case 63:
          read = a.properties->mol_inversion_flag() == 1;
          break;
        default:
          read = text_property(a.properties->props, c.key) == std::to_string(std::stoi(std::string(c.field)));
          break;
      }
      EXPECT_EQ(read, !cut);
      if (cut) {
        EXPECT_TRUE(a.properties->props.empty());
      }
    }
  }
}

// The right-aligned three-column numbers of the counts and bond lines, and the bond line's columns
// 10 on, absent, cut or present.
TEST(MolBlockReader, BondLineNumberFields) {
  const std::string c1 = atom_line(0, 0, 0, "C");
  const std::string c2 = atom_line(1, 0, 0, "C");
  struct TypeCase {
    std::string_view field;  // columns 7-9
    std::string_view outcome;
    std::string_view stored;  // _MolFileBondType
  };
  using namespace std::string_view_literals;
  const TypeCase types[] = {
      {"  1", "ok", "1"},
      {" 01", "ok", "1"},
      {"001", "ok", "1"},
      {"1  ", "ok", "1"},
      {" 1 ", "ok", "1"},
      {"1 2", "ok", "1"},
      {" 12", "ok", "12"},
      {"123", "ok", "123"},
      {"+1 ", "ok", "1"},
      {"  +", "ok", "0"},
      {"   ", "ok", "0"},
      {"1\0 "sv, "Cannot convert '1\0 ' to unsigned int on line 7"sv, ""},  // a NUL ends no number
      {"  0", "ok", "0"},
      {"  1\x80"sv, "Cannot convert a field to unsigned int on line 7: columns 7-9 hold a non-ASCII byte", ""},
      {" x1", "Cannot convert ' x1' to unsigned int on line 7", ""},
      {" -1", "Cannot convert ' -1' to unsigned int on line 7", ""},
  };
  for (const TypeCase& c : types) {
    SCOPED_TRACE("'" + std::string(c.field) + "'");
    const auto r = read_block(mol_block({c1, c2}, {"  1  2" + std::string(c.field)}));
    ASSERT_EQ(outcome(r), c.outcome);
    if (!r) continue;
    const model::PropertyStore& props = std::holds_alternative<ConcreteMolBlock>(*r)
                                            ? std::get<ConcreteMolBlock>(*r).topology.bonds()[0].properties()
                                            : std::get<QueryMolBlock>(*r).graph.bonds[0].bond.properties();
    EXPECT_EQ(text_property(props, "_MolFileBondType"), c.stored);
  }
  // Atom numbers and counts take the same rule.
  EXPECT_EQ(outcome(read_block(mol_block({c1, c2}, {" 01002  1"}))), "ok");
  struct AtomNumberCase {
    std::string_view field;              // columns 1-3, the first atom's number
    std::optional<std::uint64_t> begin;  // nothing: the line is refused
  };
  const AtomNumberCase numbers[] = {
      {"  2", 1},
      {" 02", 1},
      {"002", 1},
      {"2  ", 1},
      {" 2 ", 1},
      {"+2 ", 1},
      {"  0", std::nullopt},
      {"  3", std::nullopt},
      {" 12", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const AtomNumberCase& c : numbers) {
    SCOPED_TRACE("'" + std::string(c.field) + "'");
    for (const std::string_view tail : {"  1  1  0", "  1  1  0  0  0  0", "  1  1"}) {
      const auto r = read_block(mol_block({c1, c2}, {std::string(c.field) + std::string(tail)}));
      ASSERT_EQ(r.has_value(), c.begin.has_value()) << outcome(r);
      if (!r) continue;
      const model::Bond& b = std::get<ConcreteMolBlock>(*r).topology.bonds()[0];
      EXPECT_EQ(index(b.begin), *c.begin);
      EXPECT_EQ(index(b.end), 0U);
      EXPECT_EQ(b.order, types::BondOrder::Single);
    }
  }
  EXPECT_EQ(outcome(read_block("t\n\n\n 2   0\n" + c1 + "\nM  END\n")), "Atom line too short: 'M  END' on line 6");
  EXPECT_EQ(outcome(read_block("t\n\n\n001  0\n" + c1 + "\nM  END\n")), "ok");

  struct TailCase {
    std::string line;
    std::string_view stereo;  // _MolFileBondStereo
    std::string_view status;  // molReactStatus
    bool query;
  };
  const std::string bond = "  1  2  1  0  0  0  0";
  const TailCase tails[] = {
      {bond, "<none>", "<none>", false},
      {bond.substr(0, 9), "<none>", "<none>", false},
      {bond.substr(0, 11), "<none>", "<none>", false},
      {bond.substr(0, 17), "<none>", "<none>", false},
      {bond + "  0  0", "<none>", "<none>", false},
      {"  1  2  1  1", "1", "<none>", false},
      {"  1  2  1 00", "0", "<none>", false},
      {"  1  2  1  0  0  1", "<none>", "<none>", true},
      {"  1  2  1  0  0  1 ", "<none>", "<none>", true},
      {"  1  2  1  0  0  0  1", "<none>", "1", false},
      {"  1  2  1  0  0  0 -1", "<none>", "-1", false},
      {"  1  2  1  0  0  0  ", "<none>", "<none>", false},
      {"  1  2  1  0  9  0  0", "<none>", "<none>", false},
      {"  1  2  1  6  0  0  0", "6", "<none>", false},
      {"  1  2  1  0  0  0  0 ", "<none>", "<none>", false},
  };
  // The last field cut inside a character is refused, where it read as empty.
  EXPECT_EQ(outcome(read_block(mol_block({c1, c2}, {bond + "\x80"}))),
            "Cannot convert a field to int on line 7: columns 19-21 hold a non-ASCII byte");
  for (const TailCase& c : tails) {
    SCOPED_TRACE("'" + c.line + "'");
    const auto r = read_block(mol_block({c1, c2}, {c.line}));
    ASSERT_TRUE(r) << outcome(r);
    ASSERT_EQ(std::holds_alternative<QueryMolBlock>(*r), c.query);
    const model::PropertyStore& props = c.query ? std::get<QueryMolBlock>(*r).graph.bonds[0].bond.properties()
                                                : std::get<ConcreteMolBlock>(*r).topology.bonds()[0].properties();
    EXPECT_EQ(text_property(props, "_MolFileBondStereo"), c.stereo);
    EXPECT_EQ(text_property(props, "molReactStatus"), c.status);
  }
}

TEST(MolBlockReader, UsualBondLinesAndTheStereoCareOfTheirAtoms) {
  // The bond line nearly every writer gives, of each plain type, cut after its type or given in
  // full, between atoms with and without properties: each row must read as the general rules say.
  const std::string c = atom_line(0, 0, 0, "C");
  // Column 48 holds the stereo care box; column 60 (the exchange flag) only sets a property.
  const std::string cared = c.substr(0, 45) + "  1" + c.substr(48);
  const std::string other = c.substr(0, 66) + "  1";
  struct TypeCase {
    int type;
    types::BondOrder order;
    bool aromatic;
  };
  const TypeCase types[] = {{0, types::BondOrder::Unspecified, false}, {1, types::BondOrder::Single, false},
                            {2, types::BondOrder::Double, false},      {3, types::BondOrder::Triple, false},
                            {4, types::BondOrder::Aromatic, true},     {9, types::BondOrder::Dative, false}};
  struct EndsCase {
    const std::string* first;
    const std::string* second;
    std::string_view care;  // the bond's molStereoCare
  };
  const EndsCase ends[] = {{&c, &c, "<none>"},    {&cared, &c, "<none>"},     {&c, &cared, "<none>"},
                           {&cared, &cared, "1"}, {&other, &other, "<none>"}, {&cared, &other, "<none>"}};
  for (const TypeCase& t : types) {
    for (const EndsCase& e : ends) {
      for (bool full : {false, true}) {
        char line[32];
        std::snprintf(line, sizeof line, "%3d%3d%3d  0%s", 2, 1, t.type, full ? "  0  0  0" : "");
        SCOPED_TRACE("'" + std::string(line) + "' " + e.first->substr(31) + " / " + e.second->substr(31));
        const auto r = read_block(mol_block({*e.first, *e.second}, {line}));
        ASSERT_TRUE(r) << outcome(r);
        const model::Bond& b = std::get<ConcreteMolBlock>(*r).topology.bonds()[0];
        EXPECT_EQ(index(b.begin), 1U);
        EXPECT_EQ(index(b.end), 0U);
        EXPECT_EQ(b.order, t.order);
        EXPECT_EQ(b.is_aromatic, t.aromatic);
        EXPECT_EQ(b.direction, types::BondDirection::None);
        EXPECT_EQ(text_property(b.properties(), "_MolFileBondType"), std::to_string(t.type));
        EXPECT_EQ(text_property(b.properties(), "molStereoCare"), e.care);
        EXPECT_EQ(b.properties().size(), e.care == "1" ? 2U : 1U);
      }
    }
  }
}

TEST(MolBlockReader, UsualAtomLinesReadAsTheGeneralRules) {
  // A line of exactly 69 columns may be read without the general reader; the same line with blanks
  // after its last column always goes through it. Each pair must give the same outcome, atom and
  // coordinates, in the usual form and in forms one column away from it.
  std::vector<std::string> lines;
  for (const std::string_view symbol : {"C", "N", "H", "Cl", "Br", "Na", "Rb", "D", "T", "R",  "A",
                                        "Q", "L", "X", "Xx", "CL", "LP", "R1", "c", "*", "Pol"})
    lines.push_back(atom_line(1.5, -0.75, 0, symbol));
  lines.push_back(atom_line(-12.3456, 123.4567, 0.5, "O"));
  lines.push_back(atom_line(12345.6789, -1234.5678, -0.0001, "S"));
  const std::string base = atom_line(0, 0, 0, "C");
  ASSERT_EQ(base.size(), 69u);
  const auto with = [&](std::size_t column, std::string_view text) {
    std::string line = base;
    line.replace(column, text.size(), text);
    return line;
  };
  for (const std::string_view symbol : {" C ", "  C", "C C", "Cl1", "C\t ", "\xc3\xa9 "})
    lines.push_back(with(31, symbol));
  for (const std::string_view field :
       {"     1.5  ", "   1.50000", "  +1.5000 ", "1.5000e+00", "    -.5000", "   1,5000 "})
    lines.push_back(with(10, field));
  lines.push_back(with(30, "\x80"));
  // One byte changed in each optional column, so that every word of the comparison sees one.
  for (std::size_t column = 34; column < base.size(); ++column) lines.push_back(with(column, "1"));
  // Charge codes and parities of one digit, which many writers set on otherwise usual lines, each
  // with each, one past the digits the usual line takes included.
  for (const char charge : std::string_view("012345678")) {
    for (const char parity : std::string_view("01234")) {
      std::string line = with(38, std::string(1, charge));
      line[41] = parity;
      lines.push_back(line);
      lines.push_back(with(31, "N  ").replace(38, 1, 1, charge).replace(41, 1, 1, parity));
    }
  }

  for (const std::string& line : lines) {
    SCOPED_TRACE("'" + line + "'");
    for (const bool strict : {true, false}) {
      const auto usual = read_block(mol_block({line}, {}), strict);
      const auto general = read_block(mol_block({line + "   "}, {}), strict);
      ASSERT_EQ(outcome(usual), outcome(general));
      if (!usual) continue;
      const test::AtomFacts a = atom_facts(*usual, 0);
      const test::AtomFacts b = atom_facts(*general, 0);
      EXPECT_EQ(a.element, b.element);
      EXPECT_TRUE(*a.properties == *b.properties);
      ASSERT_EQ(a.query == nullptr, b.query == nullptr);
      if (a.query != nullptr) {
        EXPECT_TRUE(*a.query == *b.query);
      }
      ASSERT_EQ(usual->index(), general->index());
      if (const auto* c = std::get_if<ConcreteMolBlock>(&*usual)) {
        EXPECT_TRUE(c->coordinates == std::get<ConcreteMolBlock>(*general).coordinates);
      }
    }
  }
}

}  // namespace
}  // namespace quillmere::io
