// V2000 query property lines: the old-style atom list, "M  ALS", "M  RGP", "M  RBC", "M  SUB" and
// "M  UNS" and "M  MRV SMA", read on a star of four carbons (atom 1 bonded to 2, 3 and 4). Atoms are on lines 5-8,
// bonds on lines 9-11, the first property line is line 12.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/io/mol_block.hpp"
#include "quillmere/io/mol_post.hpp"
#include "quillmere/search/query_placeholders.hpp"
#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io::v2000_query_lines_test {
namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using test::atom_facts;
using test::outcome;
using test::read_block;
using test::text_property;

// The star, atom 1 carrying charge code `charge_code` in the atom block (3 is +1).
std::string star_with(std::initializer_list<std::string_view> lines, int charge_code = 0) {
  // Atom 1 has three bonds, atoms 2 to 4 have one each, and there is no ring. The degree cases
  // rest on these numbers, so a changed bond here changes what they expect.
  return test::mol_block({test::atom_line(0, 0, 0, "C", 0, charge_code), test::atom_line(1, 0, 0, "C"),
                          test::atom_line(-1, 0, 0, "C"), test::atom_line(0, 1, 0, "C")},
                         {test::bond_line(1, 2, 1), test::bond_line(1, 3, 1), test::bond_line(1, 4, 1)}, lines);
}

AtomPredicateTree leaf(AtomPredicate p) { return AtomPredicateTree(std::move(p)); }
AtomPredicateTree both(AtomPredicateTree a, AtomPredicateTree b) {
  return AtomPredicateTree::all_of({std::move(a), std::move(b)});
}
// What the element field of a carbon line turns into when a property line adds a query to the
// atom. A list line gives AtomicNumberIn instead, even when it names one element.
const AtomPredicateTree k_carbon = leaf(AtomPredicate::AtomicNumber{6});
const AtomPredicateTree k_c_or_n = leaf(AtomPredicate::AtomicNumberIn{{6, 7}});

using QueryCheck = std::function<void(const MolBlockContents&)>;

// Atom `atom` (0-based) has exactly the query `expected` and the element `element`.
QueryCheck atom_query(std::size_t atom, AtomPredicateTree expected, std::uint8_t element = 6) {
  // Captures by copy, because the check is stored in a case and runs after the arguments of this
  // function are gone.
  return [=](const MolBlockContents& c) {
    const test::AtomFacts a = atom_facts(c, atom);
    // A concrete block gives a null query. The fatal assertion leaves only this lambda, which is
    // enough to keep the next line from following the null pointer.
    ASSERT_NE(a.query, nullptr);
    EXPECT_EQ(*a.query, expected);
    // A list of several elements leaves the atom with element 0 when it comes from `M  ALS`, but
    // with the first listed one when it comes from an old-style line: 8 for the NOT list of 8 and
    // 7. A one-element `M  ALS` gives that element, such as 17 for CL.
    EXPECT_EQ(a.element.atomic_number(), element);
    EXPECT_EQ(text_property(a.properties->props, "_MolFileAtomQuery"), "1");
  };
}

struct QueryLineCase {
  std::string_view name;
  std::string text;
  // Both modes must give this same outcome. It is a view, so it must refer to a string literal,
  // which outlives the call that builds the cases.
  std::string_view outcome;
  QueryCheck check;
};

std::vector<QueryLineCase> query_line_cases() {
  const std::string_view ok = "ok";
  // Two limits apply to an old-style number: 201 is out of range, with the line named, while 150
  // is within that range but beyond the periodic table and gets this message.
  const std::string_view outside =
      "unsupported molfile format: old-style V2000 atom-list element outside the detached periodic table";
  // Shows that a line without effect does not turn the block into a query: a list count of 0, RBC
  // 0, a blank UNS value and an MRV line of another kind leave it concrete. With a list count of 0
  // even atom 9 of four is accepted.
  const auto plain = [](const MolBlockContents& c) { EXPECT_TRUE(std::holds_alternative<ConcreteMolBlock>(c)); };
  return {
      {"old-style list", star_with({"  1 F    2   6   7"}), ok,
       [](const MolBlockContents& c) {
         atom_query(0, leaf(AtomPredicate::AtomicNumberIn{{6, 7}}))(c);
         EXPECT_TRUE(atom_facts(c, 0).properties->no_implicit);
       }},
      {"old-style NOT list", star_with({"  1 T    2   8   7"}), ok,
       atom_query(0, leaf(AtomPredicate::AtomicNumberNotIn{{8, 7}}), 8)},
      {"old-style count 6", star_with({"  1 F    6   6   7"}), "atom-list query count 6 out of range on line 12",
       nullptr},
      {"old-style number above 200", star_with({"  1 F    1 201"}),
       "atom-list atomic number 201 out of range on line 12", nullptr},
      // No element above the periodic table enters a list, in first place or later.
      {"old-style 150 first", star_with({"  1 F    2 150   6"}), outside, nullptr},
      {"old-style 150 second", star_with({"  1 F    2   6 150"}), outside, nullptr},
      {"old-style bad modifier", star_with({"  1 X    1   6"}), "Unrecognized atom-list query modifier: 'X' on line 12",
       nullptr},
      {"old-style too short", star_with({"  1 "}), "Atom list line too short: '  1 '", nullptr},
      {"ALS on a plain carbon", star_with({"M  ALS   1  2 F C   N   "}), ok, atom_query(0, k_c_or_n, 0)},
      {"ALS NOT on a plain carbon", star_with({"M  ALS   1  2 T C   N   "}), ok,
       atom_query(0, leaf(AtomPredicate::AtomicNumberNotIn{{6, 7}}), 0)},
      // The charge leaf of the field query stays behind the list.
      {"ALS on a charged carbon", star_with({"M  ALS   1  2 F C   N   "}, 3), ok,
       atom_query(0, both(k_c_or_n, leaf(AtomPredicate::FormalCharge{1})), 0)},
      {"ALS NOT on a charged carbon", star_with({"M  ALS   1  2 T C   N   "}, 3), ok,
       atom_query(0, AtomPredicateTree::negate(both(k_c_or_n, leaf(AtomPredicate::FormalCharge{1}))), 0)},
      {"ALS of one element", star_with({"M  ALS   2  1 F CL  "}), ok,
       atom_query(1, leaf(AtomPredicate::AtomicNumberIn{{17}}), 17)},
      {"ALS count 0 names any atom", star_with({"M  ALS   9  0 F"}), ok, plain},
      {"ALS second list replaces a wide one", star_with({"M  ALS   1  2 F C   N   ", "M  ALS   1  1 F O   "}), ok,
       atom_query(0, leaf(AtomPredicate::AtomicNumberIn{{8}}), 8)},
      {"ALS empty symbol", star_with({"M  ALS   1  1 F  C  "}), "Element '' not found in atom list on line 12",
       nullptr},
      {"ALS unknown symbol", star_with({"M  ALS   1  1 F Xx  "}), "Element 'Xx' not found in atom list on line 12",
       nullptr},
      {"ALS short for its count", star_with({"M  ALS   1  2 F C   "}),
       "Atom list line too short: 'M  ALS   1  2 F C   ' on line 12", nullptr},
      {"ALS shorter than its fields", star_with({"M  ALS   1  1"}), "Atom list line too short: 'M  ALS   1  1'",
       nullptr},
      {"ALS negative count", star_with({"M  ALS   1 -1 F"}), "negative length atom list: 'M  ALS   1 -1 F' on line 12.",
       nullptr},
      {"ALS bad modifier", star_with({"M  ALS   1  1 X C   "}), "Unrecognized atom-list query modifier: 'X' on line 12",
       nullptr},
      {"ALS atom out of range", star_with({"M  ALS   9  1 F C   "}), "Atom index 9 out of range on line 12", nullptr},
      {"RGP", star_with({"M  RGP  1   3  12"}), ok,
       [](const MolBlockContents& c) {
         const test::AtomFacts a = atom_facts(c, 2);
         EXPECT_EQ(text_property(a.properties->props, "_MolFileRLabel"), "12");
         EXPECT_EQ(text_property(a.properties->props, "dummyLabel"), "R12");
         // The label doubles as the isotope, but not without limit: 999 in the next case leaves
         // the isotope unset and is still kept in the dummy label.
         EXPECT_EQ(a.properties->isotope, 12);
         ASSERT_NE(a.query, nullptr);
         // Any replaces the carbon of the atom line; joined to it, the atom would still match
         // carbon alone.
         EXPECT_EQ(*a.query, leaf(AtomPredicate::Any{}));
       }},
      {"RGP label 999", star_with({"M  RGP  1   3 999"}), ok,
       [](const MolBlockContents& c) {
         EXPECT_EQ(atom_facts(c, 2).properties->isotope, std::nullopt);
         EXPECT_EQ(text_property(atom_facts(c, 2).properties->props, "dummyLabel"), "R999");
       }},
      {"RBC as drawn", star_with({"M  RBC  1   2  -2"}), ok,
       [](const MolBlockContents& c) {
         // -2 asks for the count as drawn. The reader does not work it out; it puts in a
         // placeholder that postprocess_molfile later replaces with the number, as the
         // cyclopropane test below shows.
         EXPECT_EQ(*atom_facts(c, 1).query, both(k_carbon, leaf(AtomPredicate::RingBondCount{static_cast<std::int32_t>(
                                                               search::k_drawn_count_placeholder)})));
         EXPECT_EQ(text_property(test::molecule_props(c), "_NeedsQueryScan"), "1");
       }},
      {"RBC none", star_with({"M  RBC  1   2  -1"}), ok,
       [](const MolBlockContents& c) {
         // -1 means no ring bonds and becomes an exact count of 0. A written 0 means no query at
         // all, as the `RBC 0` case shows.
         EXPECT_EQ(*atom_facts(c, 1).query, both(k_carbon, leaf(AtomPredicate::RingBondCount{0})));
       }},
      {"RBC four or more", star_with({"M  RBC  1   2   4"}), ok,
       [](const MolBlockContents& c) {
         EXPECT_EQ(*atom_facts(c, 1).query, both(k_carbon, leaf(AtomPredicate::RingBondCountLessEqual{4})));
       }},
      {"RBC 0", star_with({"M  RBC  1   2   0"}), ok, plain},
      {"RBC 5", star_with({"M  RBC  1   2   5"}), "Value 5 is not supported as a ring-bond count query. line: 12",
       nullptr},
      {"SUB as drawn", star_with({"M  SUB  1   1  -2"}), ok,
       [](const MolBlockContents& c) {
         // For the degree, -2 is worked out while reading: three bond lines name atom 1, so the
         // leaf holds 3 and no placeholder is left.
         EXPECT_EQ(*atom_facts(c, 0).query, both(k_carbon, leaf(AtomPredicate::ExplicitDegree{3})));
       }},
      {"SUB none", star_with({"M  SUB  1   2  -1"}), ok,
       [](const MolBlockContents& c) {
         // The number asked for stands even against the drawing: atom 2 has one bond, yet -1 gives
         // a degree of 0.
         EXPECT_EQ(*atom_facts(c, 1).query, both(k_carbon, leaf(AtomPredicate::ExplicitDegree{0})));
       }},
      {"SUB 7", star_with({"M  SUB  1   2   7"}), "Value 7 is not supported as a degree query. line: 12", nullptr},
      {"UNS", star_with({"M  UNS  1   2   1"}), ok,
       [](const MolBlockContents& c) {
         EXPECT_EQ(*atom_facts(c, 1).query, both(k_carbon, leaf(AtomPredicate::IsUnsaturated{})));
       }},
      {"MRV SMA", star_with({"M  MRV SMA   2 [#6;R]"}), ok,
       [](const MolBlockContents& c) {
         EXPECT_TRUE(std::holds_alternative<QueryMolBlock>(c));
         const test::AtomFacts a = atom_facts(c, 1);
         ASSERT_NE(a.query, nullptr);
         // Taken apart step by step, since the recursive part is checked by its text and serial
         // number alone. The assertions on the way keep the later lines from using a null pointer
         // or a missing operand.
         const auto* all = std::get_if<AtomPredicateTree::And>(&a.query->node());
         ASSERT_NE(all, nullptr);
         ASSERT_EQ(all->operands.size(), 2u);
         EXPECT_EQ(all->operands[0], k_carbon);
         const AtomPredicate* smarts = all->operands[1].leaf();
         ASSERT_NE(smarts, nullptr);
         const auto* recursive = smarts->get_if<AtomPredicate::RecursiveSmarts>();
         ASSERT_NE(recursive, nullptr);
         // The SMARTS is the rest of the line after the atom number and is kept as written. A text
         // that does not parse, such as `[C`, fails the read in both modes.
         EXPECT_EQ(recursive->value.source_smarts, types::PropertyText("[#6;R]"));
         EXPECT_EQ(recursive->value.serial_number, 0u);
         EXPECT_EQ(text_property(a.properties->props, "MRV SMA"), "[#6;R]");
         EXPECT_EQ(text_property(a.properties->props, "_MolFileAtomQuery"), "1");
       }},
      {"MRV SMA unparsable", star_with({"M  MRV SMA   2 [C"}), "Cannot parse smarts: '[C' on line 12", nullptr},
      {"MRV SMA atom out of range", star_with({"M  MRV SMA   9 C"}), "Atom index 9 out of range on line 12", nullptr},
      {"MRV other lines", star_with({"M  MRV XYZ   2 [C"}), ok, plain},
      {"UNS 2", star_with({"M  UNS  1   2   2"}),
       "Value 2 is not supported as an unsaturation query (only 0 and 1 are allowed). line: 12", nullptr},
      {"UNS blank value", star_with({"M  UNS  1   2    "}), ok, plain},
      {"UNS atom out of range", star_with({"M  UNS  1   9   1"}), "Atom index 9 out of range on line 12", nullptr},
      // The field query is built once, for the first line; later leaves join it in line order.
      {"RBC then UNS", star_with({"M  RBC  1   2   1", "M  UNS  1   2   1"}), ok,
       [](const MolBlockContents& c) {
         // The expected tree is a pair within a pair: carbon and one ring bond from the first
         // line, then that pair and the leaf of the second line. Carbon stands in it once.
         EXPECT_EQ(*atom_facts(c, 1).query,
                   both(both(k_carbon, leaf(AtomPredicate::RingBondCount{1})), leaf(AtomPredicate::IsUnsaturated{})));
       }},
      // A count larger than the entries fails at the first missing one, and so does a negative count.
      {"count beyond the entries", star_with({"M  UNS  2   2   1"}), "Cannot convert '' to unsigned int on line 12",
       nullptr},
      {"negative count", star_with({"M  UNS -1   2   1"}), "Cannot convert '' to unsigned int on line 12", nullptr},
  };
}

TEST(V2000QueryLines, EachLineKind) {
  for (const QueryLineCase& c : query_line_cases()) {
    SCOPED_TRACE(std::string(c.name));
    for (const bool strict : {true, false}) {
      const auto r = read_block(c.text, strict);
      ASSERT_EQ(outcome(r), c.outcome);
      // A matching error message gets this far with no contents, so the read has to be tested
      // before `*r`.
      if (r && c.check) c.check(*r);
    }
  }
}

TEST(V2000QueryLines, AsDrawnRingBondCountIsFilledFromTheStructure) {
  // Cyclopropane with a methyl: atom 1 has two ring bonds as drawn, atom 4 none.
  const std::string text = test::mol_block(
      {test::atom_line(0, 0, 0, "C"), test::atom_line(1, 0, 0, "C"), test::atom_line(0.5, 1, 0, "C"),
       test::atom_line(-1, 0, 0, "C")},
      {test::bond_line(1, 2, 1), test::bond_line(2, 3, 1), test::bond_line(3, 1, 1), test::bond_line(1, 4, 1)},
      {"M  RBC  2   1  -2   4  -2"});
  MolBlockLineCursor cursor;
  bool wedges = false;
  auto contents = parse_mol_block(text, true, wedges, cursor);
  ASSERT_TRUE(contents) << outcome(contents);
  // The contents are moved out of the result, so `contents` must not be used below. Sanitizing and
  // hydrogen removal are off: the counts are filled in without either, and atom indices still
  // match the atom lines.
  auto done = postprocess_molfile(MolPostRecord{.contents = *std::move(contents), .derived = {}, .data_fields = {}},
                                  MolPostOptions{.sanitize = false, .remove_hydrogens = false});
  ASSERT_TRUE(done) << done.error().message();
  const auto& graph = std::get<QueryMolBlock>(done->contents).graph;
  EXPECT_EQ(graph.atoms[0].predicate, both(k_carbon, leaf(AtomPredicate::RingBondCount{2})));
  EXPECT_EQ(graph.atoms[3].predicate, both(k_carbon, leaf(AtomPredicate::RingBondCount{0})));
}

// The bonds' endpoints and the drawn degrees are tables the thread keeps between blocks: a block read
// after a larger one must see only its own bonds.
TEST(V2000QueryLines, BondTablesOfAnEarlierBlockDoNotCarryOver) {
  // Five bonds, the first joining atoms 5 and 6, atom 1 with four. The attachment entry without its
  // leaving atom is read leniently: the crossing bond's other end is taken.
  const std::string earlier =
      test::mol_block({test::atom_line(0, 0, 0, "C"), test::atom_line(1, 0, 0, "C"), test::atom_line(-1, 0, 0, "C"),
                       test::atom_line(0, 1, 0, "C"), test::atom_line(0, -1, 0, "C"), test::atom_line(0, -2, 0, "C")},
                      {test::bond_line(5, 6, 1), test::bond_line(1, 2, 1), test::bond_line(1, 3, 1),
                       test::bond_line(1, 4, 1), test::bond_line(1, 5, 1)},
                      {"M  SUB  1   1  -2"});
  struct Case {
    std::string_view name;
    std::string text;
    bool strict;
    std::string outcome;
    QueryCheck check;
  };
  const std::vector<Case> cases = {
      {"degree of the centre", star_with({"M  SUB  1   1  -2"}), true, "ok",
       [](const MolBlockContents& c) {
         // In the earlier block atom 1 has four bonds, so a leftover degree would not give this 3.
         EXPECT_EQ(*atom_facts(c, 0).query, both(k_carbon, leaf(AtomPredicate::ExplicitDegree{3})));
       }},
      {"degree of a leaf", star_with({"M  SUB  1   2  -2"}), true, "ok",
       [](const MolBlockContents& c) {
         // Atom 2 has one bond in both blocks, so counts added to leftover ones would show as 2.
         EXPECT_EQ(*atom_facts(c, 1).query, both(k_carbon, leaf(AtomPredicate::ExplicitDegree{1})));
       }},
      {"leaving atom from the crossing bond",
       star_with({"M  STY  1   1 SUP", "M  SAL   1  1   1", "M  SBL   1  1   1", "M  SAP   1  1   1"}), false, "ok",
       [](const MolBlockContents& c) {
         const auto groups = std::get<ConcreteMolBlock>(c).topology.substance_groups();
         ASSERT_EQ(groups.size(), 1u);
         ASSERT_EQ(groups[0].attach_points.size(), 1u);
         EXPECT_EQ(groups[0].attach_points[0].atom, types::AtomId{0});
         // The SAP entry names atom 1 only. Bond 1 of the star joins atoms 1 and 2, so the leaving
         // atom is atom 2, id 1. In the earlier block bond 1 joins atoms 5 and 6, so leftover
         // endpoints would give another id.
         EXPECT_EQ(groups[0].attach_points[0].leaving_atom, types::AtomId{1});
       }},
      {"crossing bond past the block's bonds",
       star_with({"M  STY  1   1 SUP", "M  SAL   1  1   1", "M  SBL   1  1   1", "M  SBV   1   4    1.0000    0.0000"}),
       true, "SGroup bond index 4 out of range on line 15", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    for (const bool after_earlier : {false, true}) {
      if (after_earlier) {
        // The earlier block has to be read through, else its tables might not be filled and the
        // second pass would prove nothing. Its own `-2` asks for a drawn degree, so that table is
        // in use as well.
        ASSERT_EQ(outcome(read_block(earlier)), "ok");
      }
      const auto r = read_block(c.text, c.strict);
      ASSERT_EQ(outcome(r), c.outcome);
      if (r && c.check) c.check(*r);
    }
  }
}

}  // namespace
}  // namespace quillmere::io::v2000_query_lines_test
