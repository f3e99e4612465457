// V3000 SGROUP blocks (group lines, the DEFAULT line, ids and parents, the end and count checks),
// the KEY=VALUE items of a group line, and the COLLECTION blocks that give enhanced stereo groups.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/io/mol_block.hpp"
#include "support/mol_text.hpp"
#include "support/read_helpers.hpp"

namespace quillmere::io::v3000_sgroup_block_test {
namespace {

using model::SubstanceGroup;
using test::outcome;
using test::read_block;
using test::v3000_ctab;
using test::v3000_text;

// Atoms indexed 5, 7 and 9 (rows 0, 1, 2) and bonds indexed 3 (5-7) and 4 (7-9), so that file
// indices and rows differ. The first line after "BEGIN SGROUP" is line 17.
const std::vector<std::string> k_sgroup_atoms{"5 C 0 0 0 0", "7 C 1 0 0 0", "9 O 2 0 0 0"};
// Bond index 3 is row 0 and bond index 4 is row 1. With just two rows, a 3 is a valid index but
// not a valid position, which lets the cases tell the two readings apart.
const std::vector<std::string> k_sgroup_bonds{"3 1 5 7", "4 1 7 9"};

// The count is passed in and not taken from group_lines, so that a case can make the counts line
// disagree with the block.
std::string sgroup_text(const std::vector<std::string>& group_lines, int count) {
  std::vector<std::string> block{"BEGIN SGROUP"};
  block.insert(block.end(), group_lines.begin(), group_lines.end());
  block.push_back("END SGROUP");
  return v3000_text(v3000_ctab(k_sgroup_atoms, k_sgroup_bonds, block, count));
}

// The span does not own the groups: the contents passed in must outlive it, so callers keep the
// read result in a local variable. Both a concrete molecule and a query graph can carry groups.
std::span<const SubstanceGroup> groups_of(const MolBlockContents& c) {
  if (const auto* concrete = std::get_if<ConcreteMolBlock>(&c)) return concrete->topology.substance_groups();
  return std::get<QueryMolBlock>(c).graph.substance_groups;
}

// Reads the group's property map, where items are stored under the key as written. Many cases
// check this text next to the typed field, since the reader fills both.
std::string group_text(const SubstanceGroup& g, std::string_view key) { return test::text_property(g.props, key); }

using GroupCheck = std::function<void(const SubstanceGroup&)>;

struct ItemCase {
  // Must begin with a blank, because it is appended directly to the header.
  std::string items;  // after "1 SUP 0" (or `header`)
  // Either "ok" or the complete error message, compared exactly.
  std::string_view strict_outcome;
  // May be null, as it is in the rows that fail. An ASSERT inside a check leaves only that check,
  // not the test that called it.
  GroupCheck check;  // the one group, in strict mode; lenient mode must drop it when strict fails
  std::string header = "1 SUP 0";
};

// The row with a NUL inside its message needs the sv suffix: a view made from a plain literal
// would end at the NUL and lose the rest of the expected text.
std::vector<ItemCase> item_cases() {
  using namespace std::string_view_literals;
  const std::string_view ok = "ok";
  using model::SGroupBracketStyle;
  using model::SGroupConnection;
  // Bad numbers are treated differently by key. In ATOMS an "x" reads as 0, and the message then
  // says index 0 is out of range. SAP reports the text it could not convert. COMPNO=-1 wraps to
  // 4294967295 and fails as a value over 256, while COMPNO=x has a message of its own.
  return {
      {" ATOMS=(2 5 7) XBONDS=(1 3)", ok,
       [](const SubstanceGroup& g) {
         // File indices become rows: atoms 5 and 7 are rows 0 and 1, and bond 3 is row 0.
         EXPECT_EQ(g.atoms, (std::vector<AtomId>{AtomId{0}, AtomId{1}}));
         EXPECT_EQ(g.bonds, std::vector<BondId>{BondId{0}});
       }},
      {" ATOMS=(1 8)", "SGroup atom index 8 out of range on line 17", nullptr},
      {" ATOMS=(3 5 x 7)", "SGroup atom index 0 out of range on line 17", nullptr},
      {" CBONDS=(1 4)", ok,
       [](const SubstanceGroup& g) {
         // CBONDS fills the same list as XBONDS; the role map is what marks the bond as contained.
         EXPECT_EQ(g.bonds, std::vector<BondId>{BondId{1}});
         EXPECT_EQ(g.bond_roles.at(BondId{1}), model::SGroupBondRole::Contained);
       }},
      {" XBONDS=(1 5)", "SGroup bond index 5 out of range on line 17", nullptr},
      {" ATOMS=(1 5) PATOMS=(1 5)", ok,
       [](const SubstanceGroup& g) { EXPECT_EQ(g.parent_atoms, std::vector<AtomId>{AtomId{0}}); }},
      {" ATOMS=(1 5) PATOMS=(1 7)", "Atom with bookmark 7 is not a member of current SubstanceGroup on line 17",
       nullptr},
      // XBHEAD and XBCORR name 1-based bond positions, not bond indices.
      {" XBHEAD=(1 2) XBCORR=(2 1 2)", ok,
       [](const SubstanceGroup& g) {
         // Position 2 is row 1, the bond with index 4. XBCORR=(1 3) fails below although a bond
         // with index 3 exists, because there is no third row.
         EXPECT_EQ(g.head_crossing_bonds, std::vector<BondId>{BondId{1}});
         EXPECT_EQ(g.crossing_bond_correspondence, (std::vector<BondId>{BondId{0}, BondId{1}}));
       }},
      {" XBHEAD=(1 0)", "SGroup XBHEAD bond-row position 0 is invalid on line 17", nullptr},
      {" XBCORR=(1 3)", "SGroup XBCORR bond-row position 3 out of range on line 17", nullptr},
      {" BRKXYZ=(9 1 2 0 1 5 0 0 0 0)", ok,
       [](const SubstanceGroup& g) {
         // The check stops here if there is no display, before the brackets are reached through
         // it.
         ASSERT_TRUE(g.display);
         ASSERT_EQ(g.display->brackets.size(), 1u);
         // Nine numbers are three points of x, y and z. A count of 4 fails as the wrong number of
         // coordinates, whereas a count of 12 is refused as a count.
         const model::SGroupBracket expected{{{{1, 2, 0}, {1, 5, 0}, {0, 0, 0}}}};
         EXPECT_EQ(g.display->brackets[0], expected);
       }},
      {" BRKXYZ=(4 1 2 1 5)", "Unexpected number of coordinates for BRKXYZ on line 17", nullptr},
      {" BRKXYZ=(12 1 2 1 5)", "invalid count value", nullptr},
      {" ATOMS=(1 5) XBONDS=(1 3) CSTATE=(4 3 0.5 0 0)", ok,
       [](const SubstanceGroup& g) {
         ASSERT_EQ(g.cstates.size(), 1u);
         // CSTATE=(4 3 0.5 0 0) is bond index 3, hence row 0, and a vector. Atom 5 is in the group
         // and atom 7 is not, so the bond crosses its border; with both atoms inside, the same
         // item is refused. That message names the row 0, not the file's index 3. A MUL group
         // takes the bond alone and gets a zero vector.
         EXPECT_EQ(g.cstates[0].bond, BondId{0});
         EXPECT_EQ(g.cstates[0].vector, (model::SGroupPoint{0.5, 0.0, 0.0}));
       }},
      {" ATOMS=(1 5) XBONDS=(1 3) CSTATE=(1 3)", "Unexpected number of fields for CSTATE field on line 17", nullptr},
      // The crossing bond needs exactly one end inside the group.
      {" ATOMS=(2 5 7) XBONDS=(1 3) CSTATE=(4 3 0 0 0)", "Bond with index 0 is not an XBOND for current SubstanceGroup",
       nullptr},
      {" ATOMS=(1 5) CSTATE=(4 3 0 0 0)", "Bond with index 0 is not an XBOND for current SubstanceGroup", nullptr},
      {" ATOMS=(1 5) XBONDS=(1 3) CSTATE=(1 3)", ok,
       [](const SubstanceGroup& g) { EXPECT_EQ(g.cstates[0].vector, (model::SGroupPoint{0, 0, 0})); }, "1 MUL 0"},
      {" SAP=(3 7 aidx 1)", ok,
       [](const SubstanceGroup& g) {
         ASSERT_EQ(g.attach_points.size(), 1u);
         EXPECT_EQ(g.attach_points[0].atom, AtomId{1});
         // The word "aidx" stands for the attachment atom itself, so both fields hold row 1.
         EXPECT_EQ(g.attach_points[0].leaving_atom, AtomId{1});
         EXPECT_EQ(g.attach_points[0].label, types::PropertyText("1"));
         // The three SAP values are atom, leaving atom and label, so nothing sets an order.
         EXPECT_EQ(g.attach_points[0].order, std::nullopt);
       }},
      {" SAP=(3 7 0 xx)", ok,
       [](const SubstanceGroup& g) {
         // A leaving atom of 0 means there is none; it is not an index out of range.
         EXPECT_EQ(g.attach_points[0].leaving_atom, std::nullopt);
         // The byte is dropped whatever it is. In the case whose value has no closing ")", the
         // last byte is the second half of a two-byte character, and the half that remains is what
         // gives the invalid UTF-8 message.
         EXPECT_EQ(g.attach_points[0].label, types::PropertyText("xx"));  // the last byte, the ")", is dropped
       }},
      {" SAP=(3 7 9 Al)", ok,
       [](const SubstanceGroup& g) {
         // File index 9 is row 2, whereas 8 fails as a leaving atom because no atom has that
         // index.
         EXPECT_EQ(g.attach_points[0].leaving_atom, AtomId{2});
         EXPECT_EQ(g.attach_points[0].label, types::PropertyText("Al"));
       }},
      {" SAP=(3 7 1)", "SGroup SAP label missing on line 17", nullptr},
      {" SAP=(3 8 0 1)", "SGroup attach atom index 8 out of range on line 17", nullptr},
      {" SAP=(3 7 8 1)", "SGroup leaving atom index 8 out of range on line 17", nullptr},
      {" SAP=(3 7 x 1)", "Cannot convert 'x' to int on line 17", nullptr},
      // A NUL ends no number: "1\0" once read as leaving atom 1.
      {std::string(" SAP=(3 7 1") + '\0' + " 1)", "Cannot convert '1\0' to int on line 17"sv, nullptr},
      {" SAP=(3 7 0 \xC3\xA9", "SGroup SAP label has invalid UTF-8 byte truncation on line 17", nullptr},
      {" LABEL=Ph ESTATE=E", ok,
       [](const SubstanceGroup& g) {
         EXPECT_EQ(g.label, types::PropertyText("Ph"));
         EXPECT_EQ(group_text(g, "LABEL"), "Ph");
         EXPECT_EQ(g.expansion_state, types::PropertyText("E"));
       }},
      // Two blanks: the key is " LABEL", stored as it is written.
      {"  LABEL=X", ok,
       [](const SubstanceGroup& g) {
         // The comparison of keys includes the blank, so the typed label is not set and the item
         // is kept as an ordinary property.
         EXPECT_EQ(g.label, std::nullopt);
         EXPECT_EQ(group_text(g, " LABEL"), "X");
       }},
      {" LABEL=\"a \"\"b\"\"\"", ok,
       [](const SubstanceGroup& g) { EXPECT_EQ(g.label, types::PropertyText("a \"b\"")); }},
      {" LABEL='x", "Found character when expecting a separator (space) on line 17", nullptr},
      {" CLASS=AA", ok, [](const SubstanceGroup& g) { EXPECT_EQ(g.group_class, types::PropertyText("AA")); }},
      {" CLASS=aa", "Unsupported SGroup template class 'aa' on line 17", nullptr},
      {" SUBTYPE=ALT", ok, [](const SubstanceGroup& g) { EXPECT_EQ(g.subtype, types::PropertyText("ALT")); }},
      {" SUBTYPE=alt", "Unsupported SGroup subtype 'alt' on line 17", nullptr},
      {" CONNECT=HT", ok,
       [](const SubstanceGroup& g) {
         // The typed value and the written text are both kept. Matching is by exact case, so "ht"
         // is refused.
         EXPECT_EQ(g.connection, SGroupConnection(SGroupConnection::Tag::HeadToTail));
         EXPECT_EQ(group_text(g, "CONNECT"), "HT");
       }},
      {" CONNECT=ht", "Unsupported SGroup connection type 'ht' on line 17", nullptr},
      {" BRKTYP=PAREN", ok,
       [](const SubstanceGroup& g) {
         EXPECT_EQ(g.bracket_style, SGroupBracketStyle(SGroupBracketStyle::Tag::Parenthesis));
       }},
      {" BRKTYP=ROUND", ok,
       [](const SubstanceGroup& g) {
         // An unknown bracket style is accepted and keeps its text. CLASS, SUBTYPE and CONNECT
         // instead fail strict reading on a word they do not know.
         EXPECT_EQ(g.bracket_style, SGroupBracketStyle::unknown(types::PropertyText("ROUND")));
         EXPECT_EQ(group_text(g, "BRKTYP"), "ROUND");
       }},
      {" COMPNO=256", ok, [](const SubstanceGroup& g) { EXPECT_EQ(g.component_number, 256u); }},
      {" COMPNO=257", "SGroup SNC value over 256: '257' on line 17", nullptr},
      {" COMPNO=-1", "SGroup SNC value over 256: '4294967295' on line 17", nullptr},
      {" COMPNO=x", "Invalid COMPNO label found on line 17", nullptr},
      {" PARENT=", "PARENT label not found on line 17", nullptr},
      {" PARENT=x", "Invalid PARENT label found on line 17", nullptr},
      {" FIELDNAME=HYD FIELDTYPE=T FIELDINFO=i FIELDDISP=d QUERYTYPE=SQ QUERYOP== FIELDDATA=3", ok,
       [](const SubstanceGroup& g) {
         ASSERT_TRUE(g.data);
         EXPECT_EQ(g.data->field_name, types::PropertyText("HYD"));
         EXPECT_EQ(g.data->field_type, types::PropertyText("T"));
         EXPECT_EQ(g.data->field_info, types::PropertyText("i"));
         EXPECT_EQ(g.data->field_display, types::PropertyText("d"));
         EXPECT_EQ(g.data->query_type, types::PropertyText("SQ"));
         // In QUERYOP== the first "=" ends the key and the second one is the value.
         EXPECT_EQ(g.data->query_op, types::PropertyText("="));
         EXPECT_EQ(g.data->values, std::vector<types::PropertyText>{types::PropertyText("3")});
         // The data values are also stored as a property, and the two lists must stay equal.
         const auto* values = g.props.get("DATAFIELDS")->as_string_vector();
         ASSERT_NE(values, nullptr);
         EXPECT_EQ(*values, g.data->values);
       },
       "1 DAT 0"},
      {" MULT=2 atoms=(1 5)", ok,
       [](const SubstanceGroup& g) {
         EXPECT_EQ(group_text(g, "MULT"), "2");
         // The value of an unknown key ends at the first blank, so "(1 5)" is not taken as a list
         // and no atom is set.
         EXPECT_EQ(group_text(g, "atoms"), "(1");  // keys compare with case: any other key, a text value
         EXPECT_TRUE(g.atoms.empty());
       }},
  };
}

TEST(V3000SGroupItems, EachKeyAndItsMessages) {
  // Each row is read twice. The strict read must give the exact outcome, and the lenient read must
  // succeed whatever the item is.
  for (const ItemCase& c : item_cases()) {
    SCOPED_TRACE(c.header + c.items);
    const std::string text = sgroup_text({c.header + c.items}, 1);
    const auto strict = read_block(text, true);
    ASSERT_EQ(outcome(strict), c.strict_outcome);
    const auto lenient = read_block(text, false);
    ASSERT_TRUE(lenient) << outcome(lenient);
    if (!strict) {
      // The counts line still says 1 here, so this also shows that lenient reading accepts fewer
      // groups than announced.
      EXPECT_TRUE(groups_of(*lenient).empty());  // the bad item drops the group
      continue;
    }
    // The size is asserted first because the next line indexes the group.
    ASSERT_EQ(groups_of(*strict).size(), 1u);
    if (c.check) c.check(groups_of(*strict)[0]);
    ASSERT_EQ(groups_of(*lenient).size(), 1u);
  }
}

TEST(V3000SGroupItems, LenientReadingOfCountsAndLongData) {
  // A count above the atoms: strict reading fails, lenient reading gives no atoms and reads the
  // rest of the value as items.
  EXPECT_EQ(outcome(read_block(sgroup_text({"1 SUP 0 ATOMS=(5 5 7 9 5 7) LABEL=Ph"}, 1), true)), "invalid count value");
  const auto over = read_block(sgroup_text({"1 SUP 0 ATOMS=(5 5 7 9 5 7) LABEL=Ph"}, 1), false);
  ASSERT_TRUE(over) << outcome(over);
  // The group survives with an empty atom list, unlike the bad items of the table above, which
  // drop their group.
  ASSERT_EQ(groups_of(*over).size(), 1u);
  EXPECT_TRUE(groups_of(*over)[0].atoms.empty());

  const std::string long_value(250, 'a');
  const std::string line = "1 DAT 0 FIELDNAME=note FIELDDATA=" + long_value;
  const auto strict = read_block(sgroup_text({line}, 1), true);
  const auto lenient = read_block(sgroup_text({line}, 1), false);
  ASSERT_TRUE(strict && lenient) << outcome(strict) << outcome(lenient);
  // Strict reading cuts a data value at 200 bytes, while lenient reading keeps all 250.
  EXPECT_EQ(groups_of(*strict)[0].data->values[0].size(), 200u);
  EXPECT_EQ(groups_of(*lenient)[0].data->values[0].size(), 250u);
  // A cut at 200 bytes never splits a character.
  const std::string accented = "1 DAT 0 FIELDDATA=" + std::string(199, 'a') + "\xC3\xA9" + "bbb";
  // The 199 letters and the two-byte character make 201 bytes. A cut at 200 would keep half of the
  // character, so the cut moves back to 199 and the character goes entirely.
  const auto cut = read_block(sgroup_text({accented}, 1), true);
  ASSERT_TRUE(cut) << outcome(cut);
  EXPECT_EQ(groups_of(*cut)[0].data->values[0].str(), std::string(199, 'a'));
}

TEST(V3000SGroupItems, DefaultLine) {
  struct DefaultCase {
    std::string default_line;
    std::string group_line;
    std::string_view strict_outcome;
    GroupCheck check;
  };
  const DefaultCase cases[] = {
      // A key the line gave itself is skipped in the DEFAULT text.
      {"DEFAULT ATOMS=(1 9) CLASS=AA", "1 SUP 0 ATOMS=(1 5)", "ok",
       [](const SubstanceGroup& g) {
         // To skip ATOMS the reader has to pass over the whole bracketed value, blank included, or
         // CLASS would not be found after it.
         EXPECT_EQ(g.atoms, std::vector<AtomId>{AtomId{0}});
         EXPECT_EQ(g.group_class, types::PropertyText("AA"));
       }},
      {"DEFAULT LABEL=\"a b\" CLASS=AA", "1 SUP 0 LABEL=x", "ok",
       [](const SubstanceGroup& g) {
         // The skipped value here is quoted and contains a blank, and the item after it must still
         // be read.
         EXPECT_EQ(g.label, types::PropertyText("x"));
         EXPECT_EQ(g.group_class, types::PropertyText("AA"));
       }},
      {"DEFAULT  CLASS=AA", "1 SUP 0 CLASS=DNA", "ok",
       [](const SubstanceGroup& g) {
         // The second blank makes the DEFAULT key " CLASS", which is not the key the line gave. It
         // is therefore not skipped, but stored as a property beside the typed class DNA.
         EXPECT_EQ(g.group_class, types::PropertyText("DNA"));
         EXPECT_EQ(group_text(g, " CLASS"), "AA");
       }},
      {"DEFAULT LABEL= x", "1 SUP 0 LABEL=y", "Found unexpected whitespace at DEFAULT label LABEL on line 17", nullptr},
      // Messages of DEFAULT items carry the DEFAULT line's number.
      {"DEFAULT CLASS=aa", "1 SUP 0", "Unsupported SGroup template class 'aa' on line 17", nullptr},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.default_line);
    const std::string text = sgroup_text({c.default_line, c.group_line}, 1);
    const auto strict = read_block(text, true);
    ASSERT_EQ(outcome(strict), c.strict_outcome);
    const auto lenient = read_block(text, false);
    ASSERT_TRUE(lenient) << outcome(lenient);
    if (!strict) {
      EXPECT_TRUE(groups_of(*lenient).empty());
      continue;
    }
    ASSERT_EQ(groups_of(*strict).size(), 1u);
    // Called without a null test: the rows with a null check all fail strict reading and have left
    // the loop above.
    c.check(groups_of(*strict)[0]);
  }
}

TEST(V3000SGroupBlock, GroupLinesAndBlockChecks) {
  struct BlockCase {
    std::vector<std::string> lines;  // between BEGIN SGROUP and END SGROUP (line 17 on)
    int count;
    std::string_view strict_outcome;
    // A line whose ids cannot be read fails in both modes. An unknown type, a wrong count, a
    // repeated sequence ID or a bad parent is an error for strict reading alone.
    std::string_view lenient_outcome;
    std::size_t lenient_groups;
  };
  // The sequence ID is the leading run of digits, so "x SUP 0" has an empty one and "12a 0" is ID
  // 12 followed by the type "a". 4294967296 is one more than 32 unsigned bits can hold. In the
  // last row groups 1 and 2 name each other and 3 hangs below 2, so of the four groups only 4 is
  // left.
  const BlockCase cases[] = {
      {{"1 SUP 0", "2 DAT 0"}, 2, "ok", "ok", 2},
      {{"1 SUP"}, 1, "SGroup line too short: '1 SUP' on line 17", "SGroup line too short: '1 SUP' on line 17", 0},
      {{"x SUP 0"},
       1,
       "Cannot convert '' to unsigned sequence ID on line 17",
       "Cannot convert '' to unsigned sequence ID on line 17",
       0},
      {{"4294967296 SUP 0"},
       1,
       "Unsigned sequence ID '4294967296' is out of range on line 17",
       "Unsigned sequence ID '4294967296' is out of range on line 17",
       0},
      {{"1 SUP +"},
       1,
       "Cannot convert '+' to unsigned external ID on line 17",
       "Cannot convert '+' to unsigned external ID on line 17",
       0},
      // A group line ending in "-" continues on the next line, like any V3000 line.
      {{"1 SUP -", "0 LABEL=x"}, 1, "ok", "ok", 1},
      {{"1 XYZ 0"}, 1, "Unsupported SGroup type 'XYZ' on line 17", "ok", 1},
      {{"12a 0"}, 1, "Unsupported SGroup type 'a' on line 17", "ok", 1},
      {{"1 SUP 0"}, 2, "Found 1 SGroups when 2 were expected.", "ok", 1},
      // The first group with a sequence ID stays.
      {{"1 SUP 0 LABEL=a", "1 SUP 0 LABEL=b"}, 2, "Found 1 SGroups when 2 were expected.", "ok", 1},
      {{"1 SUP 0 PARENT=5"}, 1, "SGroup 1 references missing parent SGroup 5", "ok", 0},
      // A group that is its own ancestor goes like an orphan, with every group below it.
      {{"1 SUP 0 PARENT=1"}, 1, "SGroup 1 is its own ancestor through PARENT", "ok", 0},
      {{"1 SUP 0 PARENT=2", "2 SUP 0 PARENT=1", "3 SUP 0 PARENT=2", "4 SUP 0"},
       4,
       "SGroup 1 is its own ancestor through PARENT",
       "ok",
       1},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.lines.front());
    const std::string text = sgroup_text(c.lines, c.count);
    ASSERT_EQ(outcome(read_block(text, true)), c.strict_outcome);
    const auto lenient = read_block(text, false);
    ASSERT_EQ(outcome(lenient), c.lenient_outcome);
    // Rows that fail in both modes have no groups to count, so their 0 is not compared.
    if (lenient) {
      EXPECT_EQ(groups_of(*lenient).size(), c.lenient_groups);
    }
  }
  // The group count is the number of group lines read: a third line stands where END belongs.
  EXPECT_EQ(
      outcome(read_block(v3000_text(v3000_ctab(k_sgroup_atoms, k_sgroup_bonds,
                                               {"BEGIN SGROUP", "1 SUP 0", "2 SUP 0", "3 SUP 0", "END SGROUP"}, 2)),
                         true)),
      "END SGROUP line not found on line 19");
  // Without strict reading a missing END line is left to the table reader, which then meets END CTAB.
  const auto open =
      read_block(v3000_text(v3000_ctab(k_sgroup_atoms, k_sgroup_bonds, {"BEGIN SGROUP", "1 SUP 0"}, 1)), false);
  ASSERT_TRUE(open) << outcome(open);
  EXPECT_EQ(groups_of(*open).size(), 1u);
  EXPECT_EQ(
      outcome(read_block(v3000_text(v3000_ctab(k_sgroup_atoms, k_sgroup_bonds, {"BEGIN SGROUP", "1 SUP 0"}, 1)), true)),
      "END SGROUP line not found on line 18");
}

TEST(V3000SGroupBlock, IdsAndParents) {
  // Sequence IDs 2 and 1: the groups come out in ascending sequence ID with compact ids.
  const auto sorted = read_block(sgroup_text({"2 SUP 0 LABEL=b", "1 DAT 0"}, 2));
  ASSERT_TRUE(sorted) << outcome(sorted);
  const auto groups = groups_of(*sorted);
  ASSERT_EQ(groups.size(), 2u);
  // The id is the position after sorting, while rdkit_sequence_id and the "index" property keep
  // the number from the file: group 2, written first, gets id 1.
  EXPECT_EQ(groups[0].id, SubstanceGroupId{0});
  EXPECT_EQ(groups[0].kind.tag, model::SubstanceGroupKind::Tag::Data);
  EXPECT_EQ(groups[0].rdkit_sequence_id, 1u);
  EXPECT_EQ(groups[1].id, SubstanceGroupId{1});
  EXPECT_EQ(group_text(groups[1], "TYPE"), "SUP");
  // The pointer is checked before the next line reads through it.
  ASSERT_NE(groups[1].props.get("index")->as_uint(), nullptr);
  EXPECT_EQ(*groups[1].props.get("index")->as_uint(), 2u);

  // Parents are resolved to compact ids; an external ID is kept and stored as "ID".
  const auto family = read_block(sgroup_text({"10 SRU 7", "20 SRU 0 PARENT=10", "30 SRU 0 PARENT=20"}, 3));
  ASSERT_TRUE(family) << outcome(family);
  const auto f = groups_of(*family);
  ASSERT_EQ(f.size(), 3u);
  // The number after the type is the external ID. The other two lines write 0 there.
  EXPECT_EQ(f[0].external_id, 7u);
  EXPECT_EQ(*f[0].props.get("ID")->as_uint(), 7u);
  EXPECT_EQ(f[0].parent, std::nullopt);
  // PARENT=10 names a sequence ID, and the group with that ID is at position 0. A parent kept as
  // 10 would point to no group at all.
  EXPECT_EQ(f[1].parent, SubstanceGroupId{0});
  EXPECT_EQ(f[2].parent, SubstanceGroupId{1});

  // Lenient reading drops a group whose parent is missing, and its descendants with it.
  const auto orphans = read_block(
      sgroup_text({"1 SUP 0", "2 SRU 0 PARENT=9", "3 SRU 0 PARENT=2", "4 SRU 0 PARENT=3", "5 SUP 0 PARENT=1"}, 5),
      false);
  ASSERT_TRUE(orphans) << outcome(orphans);
  const auto o = groups_of(*orphans);
  // Group 2 names a missing parent 9, 3 hangs on 2 and 4 on 3, so the whole chain goes. Dropping
  // just the direct orphan would leave 3 and 4 with parents that no longer exist.
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].rdkit_sequence_id, 1u);
  EXPECT_EQ(o[1].rdkit_sequence_id, 5u);
  // Ids are compact among the groups that stay, so group 5 is now second and its parent, group 1,
  // is id 0.
  EXPECT_EQ(o[1].parent, SubstanceGroupId{0});
  // A dropped invalid group takes its children too.
  const auto invalid_parent = read_block(sgroup_text({"1 SUP 0 CLASS=bad", "2 SUP 0 PARENT=1"}, 2), false);
  ASSERT_TRUE(invalid_parent) << outcome(invalid_parent);
  // Group 2 has no error of its own, but its PARENT=1 no longer names a group that was kept.
  EXPECT_TRUE(groups_of(*invalid_parent).empty());
}

TEST(V3000Collections, StereoGroups) {
  struct CollectionCase {
    std::string line;  // the one line of the block, line 17
    std::string_view outcome;
    // Left empty both for lines that are skipped and for lines that fail; the failing ones are not
    // compared.
    std::vector<model::StereoGroup> groups;
  };
  using model::StereoGroupKind;
  // Sets the kind, id and atoms; any other field keeps its default, which the comparison with the
  // groups read relies on.
  const auto group = [](StereoGroupKind kind, std::uint32_t id, std::vector<AtomId> atoms) {
    model::StereoGroup g;
    g.kind = kind;
    g.id = id;
    g.atoms = std::move(atoms);
    return g;
  };
  // Atom numbers here are 1-based positions, not file indices: the atoms are indexed 5, 7 and 9,
  // yet ATOMS=(2 1 3) gives rows 0 and 2, and 4 is out of range. The digits after the keyword are
  // the id, 0 if there are none. Unlike group item keys, these words match in any case. The -1
  // wraps to 4294967295, and "(2 )" fails because it has no value to repeat.
  const CollectionCase cases[] = {
      {"MDLV30/STEABS ATOMS=(2 1 3)", "ok", {group(StereoGroupKind::Absolute, 0, {AtomId{0}, AtomId{2}})}},
      {"MDLV30/STERAC12 ATOMS=(1 3)", "ok", {group(StereoGroupKind::And, 12, {AtomId{2}})}},
      {"mdlv30/sterel2 atoms=(1 2)", "ok", {group(StereoGroupKind::Or, 2, {AtomId{1}})}},
      {"MDLV30/STEREL ATOMS=(1 2)", "ok", {group(StereoGroupKind::Or, 0, {AtomId{1}})}},
      // A list shorter than its count repeats its last value.
      {"MDLV30/STEREL1 ATOMS=(3 2)", "ok", {group(StereoGroupKind::Or, 1, {AtomId{1}, AtomId{1}, AtomId{1}})}},
      {"MDLV30/STEXYZ1 ATOMS=(1 1)", "Unrecognized stereogroup type : 'MDLV30/STEXYZ1 ATOMS=(1 1)' on line17", {}},
      {"MDLV30/STEREL1 ATOMS=(1 4)", "Stereo group atom index 4 out of range on line 17", {}},
      {"MDLV30/STEREL1 ATOMS=(1 -1)", "Stereo group atom index 4294967295 out of range on line 17", {}},
      {"MDLV30/STEREL1 ATOMS=(2 )", "Stereo group has no initialized atom index on line 17", {}},
      // Lines of other forms are skipped.
      {"MDLV30/HILITE BONDS=(1 1)", "ok", {}},
      {"MDLV30/STEREL1 BONDS=(1 1)", "ok", {}},
      {"MDLV30/STEREL1 ATOMS=(1 1) x", "ok", {}},
  };
  for (const CollectionCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto r = read_block(
        v3000_text(v3000_ctab(k_sgroup_atoms, k_sgroup_bonds, {"BEGIN COLLECTION", c.line, "END COLLECTION"})));
    ASSERT_EQ(outcome(r), c.outcome);
    if (!r) continue;
    const auto found = std::get<ConcreteMolBlock>(*r).topology.stereo_groups();
    // Copied into a vector to compare with the expected list, so the order of groups and of their
    // atoms counts.
    EXPECT_EQ(std::vector<model::StereoGroup>(found.begin(), found.end()), c.groups);
  }
  const std::vector<std::string> two_abs{"BEGIN COLLECTION", "MDLV30/STEABS ATOMS=(1 1)", "MDLV30/STEABS ATOMS=(1 2)",
                                         "END COLLECTION"};
  const std::string text = v3000_text(v3000_ctab(k_sgroup_atoms, k_sgroup_bonds, two_abs));
  // The line break at the end is part of the message and has to match too.
  EXPECT_EQ(outcome(read_block(text, true)), "Seen a second ABS stereo group on line 18\n");
  const auto lenient = read_block(text, false);
  ASSERT_TRUE(lenient) << outcome(lenient);
  // The two groups are kept apart, not merged into one.
  EXPECT_EQ(std::get<ConcreteMolBlock>(*lenient).topology.stereo_groups().size(), 2u);
}

TEST(V3000Collections, LongCountsStayBoundedByTheLine) {
  // A count of four billion atoms repeats the last value only as far as the line could have held.
  const auto r = read_block(v3000_text(v3000_ctab(
      k_sgroup_atoms, k_sgroup_bonds, {"BEGIN COLLECTION", "MDLV30/STEREL1 ATOMS=(4000000000 1)", "END COLLECTION"})));
  // 4000000000 still fits in 32 unsigned bits, so the count is not refused as out of range and the
  // read succeeds.
  ASSERT_TRUE(r) << outcome(r);
  const auto groups = std::get<ConcreteMolBlock>(*r).topology.stereo_groups();
  ASSERT_EQ(groups.size(), 1u);
  // The line is some forty characters long, so 100 is a loose upper limit. Without a bound the
  // list would grow to four billion entries.
  EXPECT_LT(groups[0].atoms.size(), 100u);
}

}  // namespace
}  // namespace quillmere::io::v3000_sgroup_block_test
