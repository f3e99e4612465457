// V2000 substance-group lines on the three-carbon chain of the property-line tests (the first
// property line is line 10): the fields each line sets, strict and lenient handling, and finishing.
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

using model::SubstanceGroup;
using test::outcome;
using test::read_block;
using types::PropertyText;

// std::get throws std::bad_variant_access when the block was read as anything other than a
// ConcreteMolBlock, which fails the test too. The span only views the topology inside c, so the
// contents have to stay alive while the groups are looked at.
std::span<const SubstanceGroup> groups_of(const MolBlockContents& c) {
  return std::get<ConcreteMolBlock>(c).topology.substance_groups();
}

std::string group_text(const SubstanceGroup& g, std::string_view key) { return test::text_property(g.props, key); }

using GroupCheck = std::function<void(std::span<const SubstanceGroup>)>;

// One input read twice, strictly and leniently, with the outcome expected of each. Where both
// outcomes are the same message, the input is refused in either mode; where only the lenient one
// is "ok", the reader drops or makes up for what it cannot use.
struct SGroupCase {
  std::string_view name;
  // Property lines without their line ends, which block_of adds. They are views, so the text has
  // to outlive the case, as string literals do.
  std::vector<std::string_view> lines;
  std::string strict_outcome;
  std::string lenient_outcome;
  // Run after each read that succeeds, so one check has to hold for the strict and the lenient
  // result alike. It may be null.
  GroupCheck check;
};

std::string block_of(const std::vector<std::string_view>& lines) {
  std::string out =
      test::mol_block({test::atom_line(0, 0, 0, "C"), test::atom_line(1, 0, 0, "C"), test::atom_line(2, 0, 0, "C")},
                      {test::bond_line(1, 2, 1), test::bond_line(2, 3, 1)});
  std::string props;
  // Building the string from the view's own length keeps a NUL inside a line, which the NUL case
  // needs.
  for (std::string_view l : lines) props += std::string(l) + "\n";
  // The lines go right before the closing "M  END" line. This works only while mol_block ends its
  // text with exactly that line; with anything after it the property lines would land in the wrong
  // place.
  out.insert(out.size() - std::string_view("M  END\n").size(), props);
  return out;
}

std::vector<SGroupCase> sgroup_cases() {
  const std::string ok = "ok";
  return {
      {"types",
       {"M  STY  2   1 SUP   2 DAT", "M  STY  1   1 MUL"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         // Three entries on two STY lines give two groups, since the last entry names group 1
         // again. ASSERT, because the lines below index the span.
         ASSERT_EQ(g.size(), 2u);
         EXPECT_EQ(g[0].kind.tag, model::SubstanceGroupKind::Tag::Superatom);  // the second STY of 1 is ignored
         EXPECT_EQ(g[1].kind.tag, model::SubstanceGroupKind::Tag::Data);
         EXPECT_EQ(g[1].rdkit_sequence_id, 2u);
         ASSERT_GE(g[0].props.entries().size(), 2u);
         EXPECT_EQ(g[0].props.entries()[0].key.view(), "TYPE");
         EXPECT_EQ(g[0].props.entries()[1].key.view(), "index");
         EXPECT_EQ(*g[0].props.get("index")->as_uint(), 1u);
         // Every group carries its data values, an empty list without data.
         EXPECT_EQ(*g[0].props.get("DATAFIELDS")->as_string_vector(), std::vector<PropertyText>{});
       }},
      {"unknown type",
       {"M  STY  2   1 XYZ   2 GEN"},
       "S group XYZ on line 10",
       ok,
       [](std::span<const SubstanceGroup> g) {
         // Lenient reading drops only the entry with the unknown type and goes on along the same
         // line, so group 2 is still made.
         ASSERT_EQ(g.size(), 1u);
         EXPECT_EQ(g[0].kind, model::SubstanceGroupKind::generic(PropertyText("GEN")));
       }},
      {"no entries",
       {"M  STY  0", "M  STY   "},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_TRUE(g.empty()); }},
      {"members",
       {"M  STY  1   1 SUP", "M  SAL   1  2   1   2", "M  SBL   1  1   2", "M  SPA   1  1   2"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         // After the group number a member line gives a count and then that many numbers: "1  2
         // 1   2" is group 1 with two atoms, 1 and 2.
         ASSERT_EQ(g.size(), 1u);
         EXPECT_EQ(g[0].atoms, (std::vector<AtomId>{AtomId{0}, AtomId{1}}));
         EXPECT_EQ(g[0].bonds, (std::vector<BondId>{BondId{1}}));
         // SPA can name atom 2 only because the SAL line made that atom a member; "parent atom not
         // a member" shows the refusal.
         EXPECT_EQ(g[0].parent_atoms, (std::vector<AtomId>{AtomId{1}}));
       }},
      // A member named again is one member: kept twice, the group would be written as a V3000 list
      // longer than the atoms there are, which the reader refuses.
      {"members named again",
       {"M  STY  1   1 SUP", "M  SAL   1  3   1   2   1", "M  SAL   1  2   2   1", "M  SBL   1  2   2   2",
        "M  SPA   1  2   2   2"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 1u);
         // Repeats are dropped within a line and across lines, and the first naming sets the
         // order: 1 2 1 followed by 2 1 leaves atoms 1 and 2.
         EXPECT_EQ(g[0].atoms, (std::vector<AtomId>{AtomId{0}, AtomId{1}}));
         EXPECT_EQ(g[0].bonds, (std::vector<BondId>{BondId{1}}));
         EXPECT_EQ(g[0].parent_atoms, (std::vector<AtomId>{AtomId{1}}));
       }},
      {"member out of range",
       {"M  STY  1   1 SUP", "M  SAL   1  3   1   2   4"},
       "SGroup SAL index 4 out of range on line 11",
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_TRUE(g.empty()); }},  // marked invalid, then dropped
      {"member 0",
       {"M  STY  1   1 SUP", "M  SBL   1  1   0"},
       "SGroup SBL index 0 out of range on line 11",
       ok,
       nullptr},
      // A negative index names no row either; it would otherwise point far beyond the rows.
      {"negative member",
       {"M  STY  1   1 SUP", "M  SAL   1  1  -1"},
       "SGroup SAL index -1 out of range on line 11",
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_TRUE(g.empty()); }},
      {"parent atom not a member",
       {"M  STY  1   1 SUP", "M  SAL   1  1   1", "M  SPA   1  1   2"},
       "Atom with bookmark 2 is not a member of current SubstanceGroup on line 12",
       ok,
       nullptr},
      {"unknown group",
       {"M  SLB  1   5   7", "M  SAL   5  1   1"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_TRUE(g.empty()); }},
      {"labels and fields",
       {"M  STY  2   1 MUL   2 SUP", "M  SMT   1 3", "M  SMT   2 Ph", "M  SLB  1   2  11", "M  SCN  1   1 HT ",
        "M  SST  1   2 ALT", "M  SNC  1   2 256", "M  SBT  1   2   1", "M  SCL   2 AA", "M  SDS EXP  1   2"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 2u);
         // What SMT sets depends on the type of the group: for MUL the text goes to MULT and there
         // is no label, for SUP it is the label.
         EXPECT_EQ(group_text(g[0], "MULT"), "3");
         EXPECT_FALSE(g[0].label.has_value());
         EXPECT_EQ(g[1].label, PropertyText("Ph"));
         EXPECT_EQ(group_text(g[1], "LABEL"), "Ph");
         // SLB, SCN, SST, SNC and SBT give a count and then pairs of group and value, so "1   2
         // 11" is one pair that gives group 2 the number 11.
         EXPECT_EQ(g[1].external_id, 11u);
         EXPECT_EQ(g[0].connection, model::SGroupConnection(model::SGroupConnection::Tag::HeadToTail));
         EXPECT_EQ(group_text(g[0], "CONNECT"), "HT");
         EXPECT_EQ(g[1].subtype, PropertyText("ALT"));
         // 256 is the highest number a strict read accepts; 257 is refused in "component over
         // 256".
         EXPECT_EQ(g[1].component_number, 256u);
         EXPECT_EQ(g[1].bracket_style, model::SGroupBracketStyle(model::SGroupBracketStyle::Tag::Parenthesis));
         EXPECT_EQ(group_text(g[1], "BRKTYP"), "PAREN");
         EXPECT_EQ(g[1].group_class, PropertyText("AA"));
         EXPECT_EQ(g[1].expansion_state, PropertyText("E"));
       }},
      {"bad subtype",
       {"M  STY  1   1 SRU", "M  SST  1   1 XYZ"},
       "Unsupported SGroup subtype 'XYZ' on line 11",
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_TRUE(g.empty()); }},
      {"bad connection",
       {"M  STY  1   1 SRU", "M  SCN  1   1 XX "},
       "Unsupported SGroup connection type 'XX' on line 11",
       ok,
       nullptr},
      {"component over 256",
       {"M  STY  1   1 COM", "M  SNC  1   1 257"},
       "SGroup SNC value over 256: '257' on line 11",
       ok,
       nullptr},
      {"bracket style", {"M  STY  1   1 SRU", "M  SBT  1   1   2"}, "Invalid SBT value '2' on line 11", ok, nullptr},
      {"bad sds",
       {"M  STY  1   1 SUP", "M  SDS XYZ  1   1"},
       "bad SDS line on line 11",
       "bad SDS line on line 11",
       nullptr},
      {"too short",
       {"M  STY  2   1 SUP"},
       "SGroup STY line too short: 'M  STY  2   1 SUP' on line 10",
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_EQ(g.size(), 1u); }},
      {"integer field",
       {"M  STY  1  1x SUP"},
       "Cannot convert ' 1x' to int on line 10",
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_TRUE(g.empty()); }},
      // A NUL ends no number: it once read " 1\0" as group 1 here.
      {"integer field with a NUL",
       {std::string_view("M  STY  1  1\0 SUP", 17)},
       std::string("Cannot convert ' 1") + '\0' + "' to int on line 10",
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_TRUE(g.empty()); }},
      {"brackets",
       {"M  STY  1   1 SRU", "M  SDI   1  4    1.0000    2.0000    1.0000    4.0000"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 1u);
         ASSERT_TRUE(g[0].display);
         // The 4 after the group number counts coordinates, not brackets: two x, y pairs make one
         // bracket.
         ASSERT_EQ(g[0].display->brackets.size(), 1u);
         // The pairs (1, 2) and (1, 4) become the first two points with z at 0; the third point,
         // for which the line has no numbers, stays at zero.
         const model::SGroupBracket expected{{{{1, 2, 0}, {1, 4, 0}, {0, 0, 0}}}};
         EXPECT_EQ(g[0].display->brackets[0], expected);
       }},
      // A number is read whole: a sign with its digits, where "+5" once read 0; a field holding two
      // numbers is refused, where it read as the first.
      {"signed component",
       {"M  STY  1   1 COM", "M  SNC  1   1  +5"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 1u);
         EXPECT_EQ(g[0].component_number, 5u);
       }},
      // Sliced by bytes, a field holding part of a character read as empty, so as 0.
      {"member field with a byte of a character",
       {"M  STY  1   1 SUP", "M  SAL   1  1  \xc3\xa9"},
       "Cannot convert a field to int on line 11: columns 15-17 hold a non-ASCII byte",
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_TRUE(g.empty()); }},
      {"bracket field of two numbers",
       {"M  STY  1   1 SRU", "M  SDI   1  4    1.0000    2.0000    1.0000    4 0000"},
       "Cannot convert '    4 0000' to double on line 11",
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_TRUE(g.empty()); }},
      {"bracket count",
       {"M  STY  1   1 SRU", "M  SDI   1  2    1.0000    2.0000"},
       "Unexpected number of coordinates for SDI on line 11",
       ok,
       nullptr},
      {"crossing vector",
       {"M  STY  1   1 SRU", "M  SAL   1  1   1", "M  SBL   1  1   1", "M  SBV   1   1    5.0000"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 1u);
         // Bond 1 joins atom 1, a member, to atom 2, which is not, so it crosses the edge of the
         // group and SBV is accepted. With both ends inside the group, the next case gets the
         // XBOND message.
         ASSERT_EQ(g[0].cstates.size(), 1u);
         EXPECT_EQ(g[0].cstates[0].vector, (model::SGroupPoint{0, 0, 0}));  // not a superatom: not read
       }},
      {"not a crossing bond",
       {"M  STY  1   1 SUP", "M  SAL   1  2   1   2", "M  SBL   1  1   1", "M  SBV   1   1    1.0000    0.0000"},
       "Bond with index 0 is not an XBOND for current SubstanceGroup",
       ok,
       nullptr},
      {"data header",
       {"M  STY  1   1 DAT", "M  SDT   1 MW                            N ", "M  SDD   1 disp"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 1u);
         ASSERT_TRUE(g[0].data);
         // The name sits in a fixed column, and the blanks that pad it are cut off.
         EXPECT_EQ(g[0].data->field_name, PropertyText("MW"));
         EXPECT_EQ(g[0].data->field_type, PropertyText("N"));
         // The line ends before any query type, so the optional stays empty.
         EXPECT_FALSE(g[0].data->query_type.has_value());
         EXPECT_EQ(group_text(g[0], "QUERYTYPE"), "<none>");
         EXPECT_EQ(g[0].data->field_display, PropertyText("disp"));
       }},
      {"data text",
       {"M  STY  1   1 DAT", "M  SCD   1 ab", "M  SCD   1 cd", "M  SCD   1 ef", "M  SED   1 gh   "},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 1u);
         // SCD lines pile up until a SED line closes the value: ab, cd, ef and gh join into one
         // entry, and the blanks after gh are cut. Three SCD lines in a row are the most a strict
         // read takes.
         EXPECT_EQ(g[0].data->values, std::vector<PropertyText>{PropertyText("abcdefgh")});
         EXPECT_EQ(*g[0].props.get("DATAFIELDS")->as_string_vector(),
                   std::vector<PropertyText>{PropertyText("abcdefgh")});
       }},
      // A character a writer cut between two data lines is whole again once they are joined; a text
      // column that begins or ends inside one is refused, where it read as no text at all.
      {"character cut between data lines",
       {"M  STY  1   1 DAT", "M  SCD   1 caf\xc3", "M  SED   1 \xa9 au lait"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 1u);
         // The bytes c3 and a9 are no character on their own, so the check for UTF-8 has to wait
         // until the pieces are joined, or this text would be refused.
         EXPECT_EQ(g[0].data->values, std::vector<PropertyText>{PropertyText("caf\xc3\xa9 au lait")});
       }},
      {"data lines that are no text joined",
       {"M  STY  1   1 DAT", "M  SCD   1 caf\xc3", "M  SED   1 au lait"},
       "the data field of SGroup 1 ending on line 12 is not UTF-8 text",
       "the data field of SGroup 1 ending on line 12 is not UTF-8 text",
       nullptr},
      {"field name cut inside a character",
       {"M  STY  1   1 DAT",
        "M  SDT   1 "
        "nnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
        "\xc3\xa9T"},
       "columns 12-41 of line 11 cut a character of the text",
       "columns 12-41 of line 11 cut a character of the text",
       nullptr},
      {"four data lines",
       {"M  STY  1   1 DAT", "M  SCD   1 a", "M  SCD   1 b", "M  SCD   1 c", "M  SCD   1 d", "M  SED   1 e"},
       "Found too many consecutive SCD lines, (#4 at line 14) for SGroup 1",
       ok,
       nullptr},
      {"data for another group",
       {"M  STY  2   1 DAT   2 DAT", "M  SCD   1 a", "M  SED   2 b", "M  SED   1 c"},
       "Found a Data Field not matching the SGroup of the last Data Field at line 12",
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 1u);  // group 2 was marked and dropped
         // The SED line of group 2 does not close the value that group 1 has open: "a" waits, "b"
         // is left out, and the later SED of group 1 adds "c" and closes it.
         EXPECT_EQ(g[0].data->values, std::vector<PropertyText>{PropertyText("ac")});
       }},
      {"attachment points",
       {"M  STY  1   1 SUP", "M  SAP   1  1   3   0 1 "},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 1u);
         ASSERT_EQ(g[0].attach_points.size(), 1u);
         // An entry is atom, leaving atom and label: "3   0 1 " is atom 3, no leaving atom, and
         // the label "1 ", which keeps its blank.
         EXPECT_EQ(g[0].attach_points[0].atom, AtomId{2});
         EXPECT_FALSE(g[0].attach_points[0].leaving_atom.has_value());
         EXPECT_EQ(g[0].attach_points[0].label, PropertyText("1 "));
       }},
      {"short attachment entry",
       {"M  STY  1   1 SUP", "M  SAL   1  1   3", "M  SBL   1  1   2", "M  SAP   1  1   3"},
       "SGroup SAP line too short: 'M  SAP   1  1   3' on line 13",
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 1u);  // finished from the group's one bond, 2-3
         ASSERT_EQ(g[0].attach_points.size(), 1u);
         // The line stops after atom 3, so the leaving atom is worked out: bond 2 joins atoms 2
         // and 3, atom 3 is in the group, and the other end is atom 2, AtomId{1}.
         EXPECT_EQ(g[0].attach_points[0].leaving_atom, AtomId{1});
         // The line has no label columns, and the label is then two blanks rather than an empty
         // text.
         EXPECT_EQ(g[0].attach_points[0].label, PropertyText("  "));
       }},
      {"short attachment without a bond",
       {"M  STY  1   1 SUP", "M  SAP   1  1   3"},
       "SGroup SAP line too short: 'M  SAP   1  1   3' on line 11",
       ok,
       [](std::span<const SubstanceGroup> g) { EXPECT_TRUE(g.empty()); }},
      {"attachment atom 0",
       {"M  STY  1   1 SUP", "M  SAP   1  1   0   0 1 "},
       "SGroup attach atom index 0 out of range on line 11",
       "SGroup attach atom index 0 out of range on line 11",
       nullptr},
      {"parents",
       {"M  STY  2   3 SUP   7 SUP", "M  SPL  1   7   3"},
       ok,
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 2u);
         EXPECT_EQ(g[0].id, SubstanceGroupId{0});
         EXPECT_EQ(g[1].id, SubstanceGroupId{1});
         // SPL pairs are child, then parent: "7   3" puts group 7 under group 3. The link uses the
         // place in the list, 0, while the PARENT property keeps the file's number 3.
         EXPECT_EQ(g[1].parent, SubstanceGroupId{0});
         EXPECT_EQ(*g[1].props.get("PARENT")->as_uint(), 3u);
       }},
      {"missing parent",
       {"M  STY  2   3 SUP   7 SUP", "M  SPL  1   7   5"},
       "SGroup 5 referenced as parent not found.",
       "SGroup 5 referenced as parent not found.",
       nullptr},
      {"own parent",
       {"M  STY  1   3 SUP", "M  SPL  1   3   3"},
       "SGroup 3 is its own ancestor through M  SPL",
       "SGroup 3 is its own ancestor through M  SPL",
       nullptr},
      {"parent cycle",
       {"M  STY  3   1 SUP   3 SUP   7 SUP", "M  SPL  2   3   7   7   3"},
       "SGroup 3 is its own ancestor through M  SPL",
       "SGroup 3 is its own ancestor through M  SPL",
       nullptr},
      {"parent dropped",
       {"M  STY  2   2 SRU   3 SUP", "M  SST  1   2 XYZ", "M  SPL  1   3   2"},
       "Unsupported SGroup subtype 'XYZ' on line 11",
       "SGroup 2 referenced as parent not found.",
       nullptr},
      {"child dropped",
       {"M  STY  2   2 SUP   3 SRU", "M  SST  1   3 XYZ", "M  SPL  1   3   2"},
       "Unsupported SGroup subtype 'XYZ' on line 11",
       "SGroup 3 missing",
       nullptr},
      {"renumbered without a gap",
       {"M  STY  3   1 SUP   2 SRU   3 SUP", "M  SST  1   2 XYZ"},
       "Unsupported SGroup subtype 'XYZ' on line 11",
       ok,
       [](std::span<const SubstanceGroup> g) {
         ASSERT_EQ(g.size(), 2u);
         // Group 2 is dropped for its subtype. The numbers from the file stay 1 and 3, but the ids
         // close up to 0 and 1, so that an id still matches the group's place in the list.
         EXPECT_EQ(g[0].rdkit_sequence_id, 1u);
         EXPECT_EQ(g[1].rdkit_sequence_id, 3u);
         EXPECT_EQ(g[1].id, SubstanceGroupId{1});
       }},
  };
}

TEST(V2000SGroupLines, LineKindsAndFinishing) {
  for (const SGroupCase& c : sgroup_cases()) {
    // This trace and the one for the mode say which read failed, as all cases share the assertions
    // below.
    SCOPED_TRACE(std::string(c.name));
    const std::string text = block_of(c.lines);
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(strict ? "strict" : "lenient");
      const auto r = read_block(text, strict);
      // A wrong outcome ends the whole test, so the cases after it are not run.
      ASSERT_EQ(outcome(r), strict ? c.strict_outcome : c.lenient_outcome);
      // An empty std::function throws when called, hence the test of c.check. An ASSERT that fails
      // inside a check leaves only that lambda, and the loop goes on to the next read.
      if (r && c.check) c.check(groups_of(*r));
    }
  }
}

}  // namespace
}  // namespace quillmere::io
