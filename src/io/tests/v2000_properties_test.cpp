// V2000 property lines, read through the block reader on a three-carbon chain (atoms on lines 5-7,
// bonds on lines 8-9, the first property line is line 10).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/io/mol_block.hpp"
#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io {
namespace {

using test::atom_facts;
using test::outcome;
using test::read_block;
using test::text_property;

// The chain, atom 1 carrying charge code 3 (+1) in the atom block.
std::string chain_with(std::initializer_list<std::string_view> lines, bool end_line = true) {
  std::string text = test::mol_block(
      {test::atom_line(0, 0, 0, "C", 0, 3), test::atom_line(1, 0, 0, "C"), test::atom_line(2, 0, 0, "C")},
      {test::bond_line(1, 2, 1), test::bond_line(2, 3, 1)}, lines);
  // mol_block always closes with the end line, so cutting exactly its seven characters leaves a
  // text that stops after the last given line, whose own line feed stays.
  if (!end_line) text.resize(text.size() - std::string_view("M  END\n").size());
  return text;
}

using Check = std::function<void(const MolBlockContents&)>;

// One text and what reading it must give in each mode: `ok` or the whole error message. The two
// differ where the strict reader refuses what the lenient one takes, as with a blank first
// property line.
struct PropertyCase {
  std::string_view name;
  std::string text;
  std::string strict_outcome;
  std::string lenient_outcome;
  // Empty when only the outcome matters. One check serves both modes, so it must hold for each
  // read that succeeds; for a second attachment point that is the lenient read alone.
  Check check;  // run on every successful read
};

// Counts atoms from 0, while the property lines count from 1: `M  CHG  1   2   1` shows up at
// index 1. The reference leads into `c` and must not outlive it.
const model::AtomProperties& props_of(const MolBlockContents& c, std::size_t atom) {
  return *atom_facts(c, atom).properties;
}

std::vector<PropertyCase> property_cases() {
  const std::string ok = "ok";
  // Three ways lead here, in both modes: the record separator comes before the end line, the text
  // runs out, or `S  SKP  1` passes over the end line itself. With a second end line after the
  // skip the block is read.
  const std::string missing = "Problems encountered parsing Mol data, M  END missing";
  return {
      {"end first", chain_with({}), ok, ok,
       [](const MolBlockContents& c) {
         EXPECT_EQ(props_of(c, 0).formal_charge, 1);  // no CHG or RAD line: the atom block's charge stays
         EXPECT_TRUE(std::get<ConcreteMolBlock>(c).topology.substance_groups().empty());
       }},
      {"end with text after it", "t\n\n\n  0  0\nM  END and more\n", ok, ok, nullptr},
      {"record end before end line", chain_with({"M  CHG  1   2   1", "$$$$"}), missing, missing, nullptr},
      {"no end line", chain_with({"M  CHG  1   2   1"}, false), missing, missing, nullptr},
      {"blank first line", chain_with({""}),
       "Problems encountered parsing Mol data, unexpected blank line found at line 10", ok, nullptr},
      {"blank later line", chain_with({"M  CHG  1   2   1", ""}), ok, ok, nullptr},
      {"charge and radical", chain_with({"M  CHG  1   2   1", "M  RAD  1   3   2"}), ok, ok,
       [](const MolBlockContents& c) {
         EXPECT_EQ(props_of(c, 0).formal_charge, 0);  // reset by the first charge line
         EXPECT_EQ(props_of(c, 1).formal_charge, 1);
         EXPECT_EQ(props_of(c, 2).formal_charge, 0);
         // Radical code 2 means one unpaired electron. The RAD line after the CHG line must leave
         // the charge just given to atom 2 in place.
         EXPECT_EQ(props_of(c, 2).radical_electrons, 1);
       }},
      {"zch keeps block charges", chain_with({"M  ZCH  1   2  -2"}), ok, ok,
       [](const MolBlockContents& c) {
         // Unlike `M  CHG`, this line resets nothing: atom 1 keeps the +1 of its atom line and
         // only the named atom changes.
         EXPECT_EQ(props_of(c, 0).formal_charge, 1);
         EXPECT_EQ(props_of(c, 1).formal_charge, -2);
       }},
      {"radical codes", chain_with({"M  RAD  3   1   1   2   2   3   3"}), ok, ok,
       [](const MolBlockContents& c) {
         // Codes 1 and 3 both become two electrons, so the code cannot be told from the stored
         // number. Code 4 is an error in both modes, and its message counts the atom from 0.
         EXPECT_EQ(props_of(c, 0).radical_electrons, 2);
         EXPECT_EQ(props_of(c, 1).radical_electrons, 1);
         EXPECT_EQ(props_of(c, 2).radical_electrons, 2);
       }},
      {"bad radical", chain_with({"M  RAD  1   1   4"}), "Unrecognized radical value 4 for atom 0 on line 10",
       "Unrecognized radical value 4 for atom 0 on line 10", nullptr},
      {"charge atom out of range", chain_with({"M  CHG  1   4   1"}), "Atom index 4 out of range on line 10",
       "Atom index 4 out of range on line 10", nullptr},
      {"isotopes", chain_with({"M  ISO  2   1  13   2    ", "M  ISO  1   3  -3"}), ok, ok,
       [](const MolBlockContents& c) {
         EXPECT_EQ(props_of(c, 0).isotope, 13);
         // The second entry names atom 2 but has blanks for its mass, which is read as no isotope.
         // An entry that is missing altogether is different: a count of 2 with one entry fails in
         // both modes.
         EXPECT_EQ(props_of(c, 1).isotope, std::nullopt);
         EXPECT_EQ(props_of(c, 2).isotope, std::nullopt);
       }},
      {"isotope cleared", "t\n\n\n  1  0\n" + test::atom_line(0, 0, 0, "D") + "\nM  ISO  1   1   0\nM  END\n", ok, ok,
       [](const MolBlockContents& c) { EXPECT_EQ(props_of(c, 0).isotope, std::nullopt); }},
      {"isotope count beyond entries", chain_with({"M  ISO  2   1  13"}),
       "Cannot convert '' to unsigned int on line 10", "Cannot convert '' to unsigned int on line 10", nullptr},
      {"zero-order bonds", chain_with({"M  ZBO  1   1", "M  ZBO  1   2  13"}), ok, ok,
       [](const MolBlockContents& c) {
         const auto bonds = std::get<ConcreteMolBlock>(c).topology.bonds();
         EXPECT_EQ(bonds[0].order, types::BondOrder::Zero);
         // Code 13 maps to an ionic bond, and the absent value on the first line to order zero. A
         // code with no counterpart in the model, such as 22, fails the read in both modes.
         EXPECT_EQ(bonds[1].order, types::BondOrder::Ionic);
       }},
      {"zbo value", chain_with({"M  ZBO  1   1  22"}),
       "unsupported molfile format: V2000 ZBO bond type outside the detached BondOrder model",
       "unsupported molfile format: V2000 ZBO bond type outside the detached BondOrder model", nullptr},
      {"zbo bond 0", chain_with({"M  ZBO  1   0   1"}), "Bad ZBO specification on line 10",
       "Bad ZBO specification on line 10", nullptr},
      {"hydrogens", chain_with({"M  HYD  1   1", "M  HYD  1   2   0"}), ok, ok,
       [](const MolBlockContents& c) {
         EXPECT_EQ(text_property(props_of(c, 0).props, "_ZBO_H"), "<none>");
         EXPECT_EQ(props_of(c, 1).explicit_hydrogens, 0);
         // The mark sets a written count of 0 apart from an atom that no HYD line gave a count.
         // Counts must fit eight bits: 256 is refused, not wrapped to 0.
         EXPECT_EQ(text_property(props_of(c, 1).props, "_ZBO_H"), "1");
       }},
      {"hydrogen count", chain_with({"M  HYD  1   2 256"}),
       "unsupported molfile format: V2000 HYD count outside the detached u8 explicit-hydrogen model",
       "unsupported molfile format: V2000 HYD count outside the detached u8 explicit-hydrogen model", nullptr},
      {"attachment point", chain_with({"M  APO  1   2   3"}), ok, ok,
       [](const MolBlockContents& c) { EXPECT_EQ(text_property(props_of(c, 1).props, "molAttachPoint"), "-1"); }},
      {"second attachment point", chain_with({"M  APO  1   2   1", "M  APO  1   2   2"}),
       "Multiple ATTCHPT values for atom 2 on line 11", ok,
       [](const MolBlockContents& c) { EXPECT_EQ(text_property(props_of(c, 1).props, "molAttachPoint"), "1"); }},
      {"attachment value", chain_with({"M  APO  1   2   4"}), "Value 4 from APO specification on line 10 is invalid",
       "Value 4 from APO specification on line 10 is invalid", nullptr},
      {"skip over the end line", chain_with({"S  SKP  1"}), missing, missing, nullptr},
      {"skip", chain_with({"S  SKP  1", "M  END"}), ok, ok, nullptr},
      {"negative skip", chain_with({"S  SKP -1"}), "negative skip value -1 on line 10",
       "negative skip value -1 on line 10", nullptr},
      {"alias", chain_with({"A    1", "Ali"}), ok, ok,
       [](const MolBlockContents& c) { EXPECT_EQ(text_property(props_of(c, 0).props, "molFileAlias"), "Ali"); }},
      {"alias of atom 0", chain_with({"A    0", "x"}), "Atom index 0 out of range on line 11",
       "Atom index 0 out of range on line 11", nullptr},
      {"alias last", chain_with({"A    1"}, false), "EOF hit while reading atom alias line",
       "EOF hit while reading atom alias line", nullptr},
      {"group abbreviation", chain_with({"G    1", "abc"}), ok, ok, nullptr},
      {"value", chain_with({"V    3 a value"}), ok, ok,
       [](const MolBlockContents& c) { EXPECT_EQ(text_property(props_of(c, 2).props, "molFileValue"), "a value"); }},
      {"pxa", chain_with({"M  PXA   2 text"}), ok, ok,
       [](const MolBlockContents& c) { EXPECT_EQ(text_property(props_of(c, 1).props, "_MolFile_PXA"), "text"); }},
      {"link node", chain_with({"M  LIN  1   2   3   1   3"}), ok, ok,
       [](const MolBlockContents& c) {
         // The line reads: one entry, atom 2, repeat count 3, substituents 1 and 3. The stored
         // text reads: repeat 1 to 3, two bonds, 2-1 and 2-3. The line gives only the upper limit;
         // the reader puts the 1 in front.
         EXPECT_EQ(text_property(test::molecule_props(c), "_molLinkNodes"), "1 3 2 2 1 2 3");
       }},
      {"link node of a five-atom chain",
       test::mol_block(
           {test::atom_line(0, 0, 0, "C"), test::atom_line(1, 0, 0, "C"), test::atom_line(2, 0, 0, "C"),
            test::atom_line(3, 0, 0, "C"), test::atom_line(4, 0, 0, "C")},
           {test::bond_line(1, 2, 1), test::bond_line(2, 3, 1), test::bond_line(3, 4, 1), test::bond_line(4, 5, 1)},
           {"M  LIN  1   4   3   3   5"}),
       ok, ok,
       [](const MolBlockContents& c) {
         // In the three-carbon case the bond count and the link atom are both 2. With atom 4 as
         // the link they differ, so a swap of the two would show.
         EXPECT_EQ(text_property(test::molecule_props(c), "_molLinkNodes"), "1 3 2 4 3 4 5");
       }},
      {"two link nodes", chain_with({"M  LIN  2   2   3   1   3   3   2   2"}), ok, ok,
       [](const MolBlockContents& c) {
         // Entries are joined by a bar. The second one, atom 3 with repeat 2, has a single
         // substituent, so it lists one bond: `1 2 1 3 2`. An entry without even the first
         // substituent, or with a repeat of 1, is an error.
         EXPECT_EQ(text_property(test::molecule_props(c), "_molLinkNodes"), "1 3 2 2 1 2 3|1 2 1 3 2");
       }},
      {"link repeat", chain_with({"M  LIN  1   2   1   1   3"}),
       "LIN specification: repeat count must be >=2 on line 10",
       "LIN specification: repeat count must be >=2 on line 10", nullptr},
      {"link substituent", chain_with({"M  LIN  1   2   3"}), "LIN specification has bad substituent idx on line 10",
       "LIN specification has bad substituent idx on line 10", nullptr},
      {"link repeat missing", chain_with({"M  LIN  1   2"}), "LIN specification missing repeat count on line 10",
       "LIN specification missing repeat count on line 10", nullptr},
      {"link atom", chain_with({"M  LIN  1   9   3   1"}), "LIN specification has bad atom idx on line 10",
       "LIN specification has bad atom idx on line 10", nullptr},
      {"unknown lines", chain_with({"M  MRV XYZ", "M  FOO  1", "X"}), ok, ok, nullptr},
      // A V3000 table under a counts line without "V3000" was passed over, leaving no atoms.
      {"V3000 line", "t\n\n\n  0  0\nM  V30 BEGIN CTAB\nM  V30 COUNTS 1 0 0 0 0\nM  END\n",
       "V3000 line in a V2000 block on line 5: a V3000 connection table needs \"V3000\" in columns 35-39 of the "
       "counts line",
       "V3000 line in a V2000 block on line 5: a V3000 connection table needs \"V3000\" in columns 35-39 of the "
       "counts line",
       nullptr},
      {"V3000 line after others", chain_with({"M  CHG  1   2   1", "M  V30 END CTAB"}),
       "V3000 line in a V2000 block on line 11: a V3000 connection table needs \"V3000\" in columns 35-39 of the "
       "counts line",
       "V3000 line in a V2000 block on line 11: a V3000 connection table needs \"V3000\" in columns 35-39 of the "
       "counts line",
       nullptr},
      {"crs", chain_with({"M  CRS  1"}), "Unsupported SGroup subtype 'M  CRS' on line 10",
       "Unsupported SGroup subtype 'M  CRS' on line 10", nullptr},
      {"strict count field", chain_with({"M  ZCH  x   1   1"}), "Cannot convert '  x' to unsigned int on line 10",
       "Cannot convert '  x' to unsigned int on line 10", nullptr},
  };
}

TEST(V2000PropertyLines, LineKinds) {
  for (const PropertyCase& c : property_cases()) {
    SCOPED_TRACE(std::string(c.name));
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(strict ? "strict" : "lenient");
      const auto r = read_block(c.text, strict);
      ASSERT_EQ(outcome(r), strict ? c.strict_outcome : c.lenient_outcome);
      // An expected failure gets past the assertion too, and then there are no contents to look
      // at.
      if (r && c.check) c.check(*r);
    }
  }
}

TEST(V2000PropertyLines, CursorStopsAtTheEndLine) {
  MolBlockLineCursor cursor;
  bool wedges = false;
  const std::string text = chain_with({"A    1", "Ali"}) + "> <x>\n1\n";
  ASSERT_TRUE(parse_mol_block(text, true, wedges, cursor));
  // Nine lines of header, atoms and bonds, then the alias, its text and the end line make 12. The
  // data field after them is not counted, which leaves it for whoever reads on from the cursor.
  EXPECT_EQ(cursor.lines_consumed, 12u);
  EXPECT_FALSE(cursor.hit_end);
  MolBlockLineCursor short_cursor;
  EXPECT_FALSE(parse_mol_block(chain_with({}, false), true, wedges, short_cursor));
  // The cursor is filled in on a failed read as well: four header lines, three atoms and two bonds
  // were taken before the text ran out.
  EXPECT_EQ(short_cursor.lines_consumed, 9u);
  EXPECT_TRUE(short_cursor.hit_end);
}

}  // namespace
}  // namespace quillmere::io
