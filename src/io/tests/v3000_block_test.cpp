// The V3000 connection table: logical lines and their continuations, the COUNTS line, the order of
// the blocks, link nodes, 3D constraints, skipped blocks, the END lines, and what the reader keeps.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "quillmere/io/mol_block.hpp"
#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io {
namespace {

using test::molecule_props;
using test::outcome;
using test::read_block;
using test::text_property;
using test::v3000_block;

// Header lines 1-3, the counts line 4; the table starts on line 5.
constexpr std::string_view k_atoms[] = {"BEGIN ATOM", "1 C 0 0 0 0", "2 O 1.2 0 0 0", "END ATOM"};
constexpr std::string_view k_bonds[] = {"BEGIN BOND", "1 1 1 2", "END BOND"};

// A table of the two atoms and their bond, with `middle` after the bond block (lines 14 on).
std::string ethanol_like(std::initializer_list<std::string_view> middle, std::string_view counts = "COUNTS 2 1 0 0 0",
                         std::string_view end = "END CTAB") {
  // The first four lines stand outside the V30 table. The counts here stay at 0 because the real
  // ones are on the COUNTS line; a strict read refuses anything else.
  std::string out = "test\n  quillmer          2D\n\n  0  0  0     0  0            999 V3000\n";
  // Callers pass table lines without the "M  V30 " prefix, which is put on here.
  const auto add = [&](std::string_view line) {
    out += "M  V30 ";
    out += line;
    out += '\n';
  };
  add("BEGIN CTAB");
  add(counts);
  for (std::string_view l : k_atoms) add(l);
  for (std::string_view l : k_bonds) add(l);
  for (std::string_view l : middle) add(l);
  // An empty end leaves the END CTAB line out, for the cases about a table that is not closed.
  if (!end.empty()) add(end);
  out += "M  END\n";
  return out;
}

struct TableCase {
  std::string_view name;
  // An owned string, because most rows build their text in a temporary that is gone once the table
  // is filled.
  std::string text;
  std::string strict_outcome;
  std::string lenient_outcome;
};

// Rows with the same message twice are refused in both modes; where the lenient outcome is "ok",
// the reader goes on past the broken rule.
TEST(V3000ConnectionTable, BlockOrderAndMessages) {
  const std::string ok = "ok";
  const TableCase cases[] = {
      {"plain", ethanol_like({}), ok, ok},
      {"initial counts not zero",
       [] {
         std::string t = ethanol_like({});
         t.replace(t.find("  0  0  0     0"), 6, "  2  1");
         return t;
       }(),
       "V3000 mol blocks should have 0s in the initial counts line. (line: 4)", ok},
      {"initial counts unreadable",
       [] {
         std::string t = ethanol_like({});
         // Only the first three-column field changes. Counts that are merely not zero pass a
         // lenient read, but a field that is no number stops both modes.
         t.replace(t.find("  0  0  0     0"), 3, " x0");
         return t;
       }(),
       "Cannot convert ' x0' to unsigned int on line 4", "Cannot convert ' x0' to unsigned int on line 4"},
      {"no BEGIN CTAB", v3000_block({"COUNTS 0 0"}), "BEGIN CTAB line not found", "BEGIN CTAB line not found"},
      {"prefix with case", "t\n\n\n  0  0  0     0  0            999 V3000\nm  V30 BEGIN CTAB\nM  END\n",
       "Line 5 does not start with 'M  V30 '\n", "Line 5 does not start with 'M  V30 '\n"},
      {"lower-case COUNTS", ethanol_like({}, "counts 2 1 0 0 0"), ok, ok},
      // The COUNTS line's own words, where both once said "invalid V2000 counts line".
      {"COUNTS without blank", ethanol_like({}, "COUNTS2 1"), "V3000 COUNTS line not found on line 6",
       "V3000 COUNTS line not found on line 6"},
      {"one COUNTS value", ethanol_like({}, "COUNTS 2"),
       "V3000 COUNTS line on line 6 gives 1 value: it needs an atom count and a bond count",
       "V3000 COUNTS line on line 6 gives 1 value: it needs an atom count and a bond count"},
      {"no COUNTS value", ethanol_like({}, "COUNTS "),
       "V3000 COUNTS line on line 6 gives 0 values: it needs an atom count and a bond count",
       "V3000 COUNTS line on line 6 gives 0 values: it needs an atom count and a bond count"},
      {"COUNTS letter", ethanol_like({}, "COUNTS 2 1a"), "invalid bond count field on line 6: 1A",
       "invalid bond count field on line 6: 1A"},
      // A count is one whole number: "1+" once read as 1.
      {"COUNTS sign after the digits", ethanol_like({}, "COUNTS 2 1+"), "invalid bond count field on line 6: 1+",
       "invalid bond count field on line 6: 1+"},
      {"sixth COUNTS value ignored", ethanol_like({}, "COUNTS 2 1 0 0 0 x"), ok, ok},
      {"lower-case BEGIN ATOM",
       v3000_block({"BEGIN CTAB", "COUNTS 1 0", "begin atom", "1 C 0 0 0 0", "END ATOM", "END CTAB"}),
       "BEGIN ATOM line not found", "BEGIN ATOM line not found"},
      {"atom line where END ATOM belongs",
       v3000_block({"BEGIN CTAB", "COUNTS 1 0", "BEGIN ATOM", "1 C 0 0 0 0", "2 C 0 0 0 0", "END ATOM", "END CTAB"}),
       "END ATOM line not found on line 9", "END ATOM line not found on line 9"},
      {"no BEGIN BOND",
       v3000_block(
           {"BEGIN CTAB", "COUNTS 2 1", "BEGIN ATOM", "1 C 0 0 0 0", "2 C 0 0 0 0", "END ATOM", "1 1 1 2", "END CTAB"}),
       "BEGIN BOND line not found", "BEGIN BOND line not found"},
      {"no END BOND",
       ethanol_like({}, "COUNTS 2 1 0 0 0", "")
           .replace(ethanol_like({}, "COUNTS 2 1 0 0 0", "").find("END BOND"), 8, "END CTAB"),
       "END BOND line not found at line 13", "END BOND line not found at line 13"},
      {"SGROUP block twice",
       ethanol_like({"BEGIN SGROUP", "1 SUP 0 ATOMS=(1 1)", "END SGROUP", "BEGIN SGROUP", "END SGROUP"},
                    "COUNTS 2 1 1 0 0"),
       "BEGIN SGROUP found more than once on line 17", "BEGIN SGROUP found more than once on line 17"},
      {"SGROUP block not announced", ethanol_like({"BEGIN SGROUP", "1 SUP 0 ATOMS=(1 1)", "END SGROUP"}),
       "BEGIN SGROUP found but Sgroups NOT expected on line 14", ok},
      {"SGROUP block missing", ethanol_like({}, "COUNTS 2 1 1 0 0"), "BEGIN SGROUP line not found on line 14", ok},
      {"3D constraints read", ethanol_like({"BEGIN OBJ3D", "1 PLANE", "2 LINE", "END OBJ3D"}, "COUNTS 2 1 0 2 0"), ok,
       ok},
      {"3D constraints, wrong END line",
       ethanol_like({"BEGIN OBJ3D", "1 PLANE", "2 LINE", "FINISH"}, "COUNTS 2 1 0 2 0"),
       "END OBJ3D line not found on line 17", ok},
      {"3D constraints not announced", ethanol_like({"BEGIN OBJ3D", "END OBJ3D"}),
       "BEGIN OBJ3D found but 3n3DConstraints NOT expected on line 14", ok},
      {"3D constraints twice",
       ethanol_like({"BEGIN OBJ3D", "1 PLANE", "END OBJ3D", "BEGIN OBJ3D", "1 PLANE", "END OBJ3D"}, "COUNTS 2 1 0 1 0"),
       "BEGIN OBJ3D found more than once on line 17", "BEGIN OBJ3D found more than once on line 17"},
      {"3D constraints missing", ethanol_like({}, "COUNTS 2 1 0 1 0"), "BEGIN OBJ3D line not found on line 14", ok},
      {"other block skipped", ethanol_like({"BEGIN RGROUP 1", "RLOGIC 0 0 \"\"", "END RGROUP"}), ok, ok},
      {"no END CTAB", ethanol_like({"SOMETHING ELSE"}, "COUNTS 2 1 0 0 0", ""), "END CTAB line not found on line 14",
       ok},
      {"property line after END CTAB",
       ethanol_like({}).replace(ethanol_like({}).find("M  END"), 0, "M  CHG  1   1   1\n"),
       "M  END line not found on line 15", "M  END line not found on line 15"},
      {"text ends after END CTAB", ethanol_like({}).substr(0, ethanol_like({}).find("M  END")),
       "M  END line not found on line 15", "M  END line not found on line 15"},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT in both modes, so a wrong message hides neither the other mode nor the rows that
    // follow.
    EXPECT_EQ(outcome(read_block(c.text, true)), c.strict_outcome);
    EXPECT_EQ(outcome(read_block(c.text, false)), c.lenient_outcome);
  }
}

// Counts that say nothing is there read no block; an empty block that is there all the same is
// skipped like any unknown one, up to its END line, and one that holds a line is refused, where its
// atoms or bonds were once dropped.
TEST(V3000ConnectionTable, CountsDecideWhichBlocksAreRead) {
  // With 0 atoms announced the reader does not ask for an ATOM block, and this empty one is passed
  // over.
  const auto none = read_block(v3000_block({"BEGIN CTAB", "COUNTS 0 0", "BEGIN ATOM", "END ATOM", "END CTAB"}));
  ASSERT_TRUE(none) << outcome(none);
  EXPECT_EQ(std::get<ConcreteMolBlock>(*none).topology.atom_count(), 0u);
  // Cutting out the bond row leaves an empty BOND block. Its 15 characters are 7 of prefix, 7 of
  // "1 1 1 2" and the line end. The offset comes from a second text built with the same arguments,
  // so the two calls have to stay alike.
  const auto empty_bonds =
      read_block(ethanol_like({}, "COUNTS 2 0 0 0 0")
                     .replace(ethanol_like({}, "COUNTS 2 0 0 0 0").find("M  V30 1 1 1 2\n"), 15, ""));
  ASSERT_TRUE(empty_bonds) << outcome(empty_bonds);
  EXPECT_EQ(std::get<ConcreteMolBlock>(*empty_bonds).topology.bond_count(), 0u);
  for (const bool strict : {true, false}) {
    EXPECT_EQ(
        outcome(read_block(
            v3000_block({"BEGIN CTAB", "COUNTS 0 0", "BEGIN ATOM", "1 C 0 0 0 0", "END ATOM", "END CTAB"}), strict)),
        "COUNTS line gives 0 atoms, but the ATOM block holds a line on line 8");
    EXPECT_EQ(outcome(read_block(ethanol_like({}, "COUNTS 2 0 0 0 0"), strict)),
              "COUNTS line gives 0 bonds, but the BOND block holds a line on line 12");
  }
  // A sign is read with its number: "+1" counts one bond, where it once read as 0 and dropped it.
  const auto plus = read_block(ethanol_like({}, "COUNTS 2 +1 0 0 0"));
  ASSERT_TRUE(plus) << outcome(plus);
  EXPECT_EQ(std::get<ConcreteMolBlock>(*plus).topology.bond_count(), 1u);
  EXPECT_EQ(std::get<ConcreteMolBlock>(*plus).topology.atom_count(), 2u);
  // The message shows 1X for 1x: the value is in upper case by the time it is reported.
  EXPECT_EQ(outcome(read_block(ethanol_like({}, "COUNTS 2 1x 0 0 0"))), "invalid bond count field on line 6: 1X");
}

// A physical line ending in "-" continues on the next; every physical line needs the prefix, and
// the logical line has the number of its last physical line.
TEST(V3000ConnectionTable, ContinuationLines) {
  // A break can fall inside a word: "BEGIN CT-" and "AB" give BEGIN CTAB. The dash goes and
  // nothing takes its place, so the blank before it is what keeps 1.5 and 2.5 apart. The line with
  // only a dash adds nothing, and the row reads "1 C 1.5 2.5 0 0".
  const auto joined = read_block(v3000_block(
      {"BEGIN CT-", "AB", "COUNTS 1 0 0 0 1", "BEGIN ATOM", "1 C 1.5 -", "-", "2.5 0 0", "END ATOM", "END CTAB"}));
  ASSERT_TRUE(joined) << outcome(joined);
  const auto& block = std::get<ConcreteMolBlock>(*joined);
  ASSERT_EQ(block.topology.atom_count(), 1u);
  EXPECT_EQ(block.coordinates.conformers_2d[0].coords[0].x, 1.5);
  EXPECT_EQ(block.coordinates.conformers_2d[0].coords[0].y, 2.5);
  // The chiral flag is the fifth COUNTS value, 1 here, and is kept as text.
  EXPECT_EQ(text_property(block.properties.props, "_MolFileChiralFlag"), "1");

  // The number in a message is that of the last physical line of the logical line.
  EXPECT_EQ(outcome(read_block(
                v3000_block({"BEGIN CTAB", "COUNTS 1 0", "BEGIN ATOM", "1 C 0 -", "0", "END ATOM", "END CTAB"}))),
            "Bad atom line : '1 C 0 0' on line 9");

  const std::string no_prefix = "t\n\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CT-\nAB\nM  END\n";
  EXPECT_EQ(outcome(read_block(no_prefix)), "Line 6 does not start with 'M  V30 '\n");

  MolBlockLineCursor cursor;
  bool wedges = false;
  // The text ends right after a line that asks for a continuation, with five physical lines in
  // all.
  const std::string cut = "t\n\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN CT-\n";
  EXPECT_EQ(outcome(parse_mol_block(cut, true, wedges, cursor)), "Line 6 does not start with 'M  V30 '\n");
  EXPECT_TRUE(cursor.hit_end);
  // The cursor is filled in on failure too and counts only lines that were there.
  EXPECT_EQ(cursor.lines_consumed, 5u);
}

TEST(V3000ConnectionTable, CursorEndsOnTheEndLine) {
  // A data item follows the block, as in an SD file; the block reader has to leave it for whoever
  // reads on.
  const std::string text = ethanol_like({}) + "> <x>\n1\n\n";
  MolBlockLineCursor cursor;
  bool wedges = false;
  ASSERT_TRUE(parse_mol_block(text, true, wedges, cursor));
  // Header and counts make 4 lines, BEGIN CTAB and COUNTS 2, the atoms 4, the bonds 3, END CTAB
  // and M  END 2: 15 in all. One more would swallow the heading of the data item.
  EXPECT_EQ(cursor.lines_consumed, 15u);
  EXPECT_FALSE(cursor.hit_end);
}

TEST(V3000ConnectionTable, LinkNodesAndHeaderProperties) {
  // The keyword is matched in either case, and a LINKNODE line with nothing after it adds no
  // entry, not even a separator.
  const auto r = read_block(ethanol_like({"LINKNODE 1 3 2 1 2 1 5", "linknode 1 4 2 2 3 2 4", "LINKNODE"}));
  ASSERT_TRUE(r) << outcome(r);
  const model::PropertyStore& props = molecule_props(*r);
  EXPECT_EQ(text_property(props, "_molLinkNodes"), "1 3 2 1 2 1 5|1 4 2 2 3 2 4");
  EXPECT_EQ(text_property(props, "_MolFileInfo"), "  quillmer          2D");
  EXPECT_EQ(text_property(props, "_MolFileChiralFlag"), "0");
  EXPECT_EQ(std::get<ConcreteMolBlock>(*r).properties.name, "test");
  // Without link nodes the property is not set.
  EXPECT_EQ(text_property(molecule_props(*read_block(ethanol_like({}))), "_molLinkNodes"), "<none>");
}

// Of several COLLECTION blocks the last one with stereo groups wins.
TEST(V3000ConnectionTable, LastCollectionWithGroupsWins) {
  // Reads one table and copies out its stereo groups. The copy is needed because the span views
  // the result r, which is gone when the lambda returns.
  const auto stereo_of = [](std::initializer_list<std::string_view> blocks) {
    const auto r = read_block(ethanol_like(blocks));
    // EXPECT, as a fatal ASSERT cannot be used in a function that returns a value. A failed read
    // gives an empty list, which the size assertions then report.
    EXPECT_TRUE(r) << outcome(r);
    std::vector<model::StereoGroup> groups;
    if (r) {
      const auto groups_span = std::get<ConcreteMolBlock>(*r).topology.stereo_groups();
      groups.assign(groups_span.begin(), groups_span.end());
    }
    return groups;
  };
  // The second block holds a highlight and no stereo group, so it does not clear what the first
  // one gave.
  const auto kept = stereo_of({"BEGIN COLLECTION", "MDLV30/STERAC1 ATOMS=(1 1)", "END COLLECTION", "BEGIN COLLECTION",
                               "MDLV30/HILITE ATOMS=(1 2)", "END COLLECTION"});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].kind, model::StereoGroupKind::And);
  // Both blocks have a group now, and the later one replaces the earlier instead of adding to it:
  // one group is left, not two.
  const auto replaced = stereo_of({"BEGIN COLLECTION", "MDLV30/STERAC1 ATOMS=(1 1)", "END COLLECTION",
                                   "BEGIN COLLECTION", "MDLV30/STEREL3 ATOMS=(1 2)", "END COLLECTION"});
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].kind, model::StereoGroupKind::Or);
  // The 3 at the end of STEREL3 becomes the id, while the letters choose the kind: STEREL is Or,
  // STERAC is And.
  EXPECT_EQ(replaced[0].id, 3u);
  EXPECT_EQ(replaced[0].atoms, std::vector<AtomId>{AtomId{1}});
}

// The dimension follows the V2000 rules, with wedges from bond CFG 1 and 3 only.
TEST(V3000ConnectionTable, ConformerDimension) {
  struct DimensionCase {
    std::string_view z;
    // Pasted straight after the bond row, so it brings its own leading blank.
    std::string_view cfg;
    std::string_view program;
    // Tells whether the conformer is in the 3D list; is_3d is the flag on it and is looked at only
    // there.
    bool conformer_3d;
    bool is_3d;
  };
  // With z at 0 the header's 2D or 3D decides, unless a wedge makes the table flat. A z of 1.5
  // outweighs both the wedge and the 2D of the header. The last row stands apart: -0.0 equals 0,
  // yet the conformer goes to the 3D list with is_3d false.
  const DimensionCase cases[] = {
      {"0", "", "  quillmer          2D", false, false},
      {"0", "", "  quillmer          3D", true, true},
      {"0", " CFG=1", "  quillmer          3D", false, false},
      {"0", " CFG=2", "  quillmer          3D", true, true},  // an either bond is no wedge
      {"1.5", " CFG=1", "  quillmer          2D", true, true},
      {"-0.0", "", "  quillmer          2D", true, false},
  };
  for (const DimensionCase& c : cases) {
    SCOPED_TRACE(std::string(c.z) + std::string(c.cfg) + std::string(c.program));
    const std::string atom = "1 C 0 0 " + std::string(c.z) + " 0";
    const std::string bond = "1 1 1 2" + std::string(c.cfg);
    const std::string text = v3000_block({"BEGIN CTAB", "COUNTS 2 1 0 0 0", "BEGIN ATOM", atom, "2 C 1 0 0 0",
                                          "END ATOM", "BEGIN BOND", bond, "END BOND", "END CTAB"},
                                         c.program);
    MolBlockLineCursor cursor;
    bool wedges = false;
    // Called directly because wedges is an output argument.
    const auto r = parse_mol_block(text, true, wedges, cursor);
    ASSERT_TRUE(r) << outcome(r);
    // The flag reports the bonds, whatever the dimension turns out to be: it is true for the 1.5
    // row, which ends up 3D, and false for the either bond of CFG=2.
    EXPECT_EQ(wedges, c.cfg == " CFG=1");
    const model::CoordinateBlock& coords = std::get<ConcreteMolBlock>(*r).coordinates;
    // Checked for each row, so a flat one has to leave the 3D list empty. ASSERT, because the
    // first element is read below.
    ASSERT_EQ(coords.conformers_3d.size(), c.conformer_3d ? 1u : 0u);
    if (c.conformer_3d) {
      EXPECT_EQ(coords.conformers_3d[0].is_3d, c.is_3d);
    }
  }
}

}  // namespace
}  // namespace quillmere::io
