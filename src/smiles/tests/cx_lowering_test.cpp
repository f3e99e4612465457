// CX blocks read with a SMILES: what each record kind puts on the molecule, the exact errors of
// strict reading, and lenient reading, which drops a failing block whole with only its warning lines.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/smiles/parse.hpp"

namespace quillmere::smiles {
namespace {

using model::PropertyValue;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;

// Renders a property as text that also shows its stored type, so one string comparison checks
// both. A string comes out bare, an unsigned 1 as "u1", a signed 1 as "i1", and a missing key as
// "<absent>". Changing a property from signed to unsigned therefore fails a test even when the
// number stays the same.
std::string text_of(const PropertyValue* v) {
  if (!v) return "<absent>";
  if (const auto* s = v->as_string()) return s->str();
  if (const auto* u = v->as_uint()) return "u" + std::to_string(*u);
  if (const auto* i = v->as_int()) return "i" + std::to_string(*i);
  // Every element is followed by a semicolon, the last one too: a list holding "val" gives
  // "[val;]" and a list without elements gives "[]", which differs from the "<absent>" of a
  // missing key.
  if (const auto* l = v->as_string_vector()) {
    std::string out = "[";
    for (const auto& t : *l) out += t.str() + ";";
    return out + "]";
  }
  // Reached by a value that is none of the four kinds tried above, so an unexpected type shows up
  // as a mismatch instead of passing unnoticed.
  return "<other>";
}

std::string atom_prop(const ParsedMolecule& m, std::uint64_t atom, std::string_view key) {
  return text_of(m.topology.atom(AtomId{atom}).properties.props.get(key));
}
// `bond` is the stored row, which is not always the bond number that a CX record uses: the two can
// part once a ring closes before the bond in question.
std::string bond_prop(const ParsedMolecule& m, std::uint64_t bond, std::string_view key) {
  return text_of(m.topology.bond(BondId{bond}).properties().get(key));
}
// `group` is the position among the groups that were made, not the number of the record. The range
// check turns a group that was never made into a failed comparison instead of a read past the end
// of the span.
std::string group_prop(const ParsedMolecule& m, std::size_t group, std::string_view key) {
  if (group >= m.topology.substance_groups().size()) return "<no group>";
  return text_of(m.topology.substance_groups()[group].props.get(key));
}

// One text that must read under strict reading, together with what has to hold on the molecule
// afterwards.
struct Landing {
  std::string_view text;
  // Runs only after a successful read. An ASSERT inside it leaves just this function, so the cases
  // that follow still run.
  std::function<void(const ParsedMolecule&)> check;
  // Set where a check looks at the working key "_cxsmilesindex", which the clean-up removes.
  bool skip_cleanup = false;
  std::string_view warnings = "";  // standard error, every line with its line break
};

// Reads each text in turn and applies the checks that all cases share before the case's own. The
// ASSERT on the result returns from this function, so the first text that fails to read also ends
// the rest of its list.
void run_landings(std::span<const Landing> cases) {
  for (const Landing& c : cases) {
    SCOPED_TRACE(c.text);
    SmilesParseParams p;
    p.skip_cleanup = c.skip_cleanup;
    ::testing::internal::CaptureStderr();
    auto r = parse_smiles(c.text, p);
    // The capture is ended before the ASSERT below can return. GoogleTest allows one stderr
    // capture at a time, so leaving it open would abort the next test that starts one.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warnings);
    ASSERT_TRUE(r) << r.error().message();
    // Cuts from the first bar to the last, both included, hence the + 1: in "C |$A_p$|" the bars
    // are at 2 and 8, which gives 7 characters. This needs texts whose only bars are the two
    // around the block.
    const std::string_view block = c.text.substr(c.text.find('|'), c.text.rfind('|') - c.text.find('|') + 1);
    // The block is kept on the molecule exactly as written, bars included, whatever its records
    // did.
    EXPECT_EQ(text_of(r->props.get("_CXSMILES_Data")), block);
    c.check(*r);
  }
}

TEST(CxLowering, CoordinatesBecomeConformersOfThe3DList) {
  const Landing k_cases[] = {
      {"CC |(0,0,0;1.5,0,0)|",
       [](const ParsedMolecule& m) {
         // Even a block with all heights zero fills the 3D list and leaves the 2D list empty. Code
         // that wants flat coordinates from a CX block has to look at `is_3d`, not at which list
         // is filled.
         ASSERT_EQ(m.coordinates.conformers_3d.size(), 1u);
         EXPECT_TRUE(m.coordinates.conformers_2d.empty());
         EXPECT_EQ(m.coordinates.conformers_3d[0].id, 0u);
         // `is_3d` is decided by the heights: all zero gives false here, 0.5 in the next case
         // gives true, and 0.001 in the one after is still too small to count.
         EXPECT_FALSE(m.coordinates.conformers_3d[0].is_3d);
         EXPECT_EQ(m.coordinates.conformers_3d[0].coords[1], (model::Point3D{1.5, 0, 0}));
         EXPECT_EQ(m.coordinates.source_coordinate_dim, types::CoordinateDimension::ThreeD);
       }},
      {"CC |(0,0,0.5;1.5,0,0)|", [](const ParsedMolecule& m) { EXPECT_TRUE(m.coordinates.conformers_3d[0].is_3d); }},
      {"CC |(0,0,0.001;1.5,0,0)|", [](const ParsedMolecule& m) { EXPECT_FALSE(m.coordinates.conformers_3d[0].is_3d); }},
      // Fewer points than atoms: the rest sit at the origin; more points: the extra ones are dropped.
      {"CCC |(1,2;3,4)|",
       [](const ParsedMolecule& m) {
         // A point with only two numbers gets height 0, so "1,2" becomes (1, 2, 0).
         EXPECT_EQ(m.coordinates.conformers_3d[0].coords,
                   (std::vector<model::Point3D>{{1, 2, 0}, {3, 4, 0}, {0, 0, 0}}));
       }},
      {"C |(1,1;)|", [](const ParsedMolecule& m) { EXPECT_EQ(m.coordinates.conformers_3d[0].coords.size(), 1u); }},
      {"C |(1,1;2,2)|",
       [](const ParsedMolecule& m) {
         EXPECT_EQ(m.coordinates.conformers_3d[0].coords, (std::vector<model::Point3D>{{1, 1, 0}}));
       }},
      {"CCC |(1,1,;2,2,;3,3,;4,4,)|",
       [](const ParsedMolecule& m) {
         // A blank third number, as in "1,1,", also reads as height 0, and the fourth point is
         // dropped because there are three atoms.
         EXPECT_EQ(m.coordinates.conformers_3d[0].coords,
                   (std::vector<model::Point3D>{{1, 1, 0}, {2, 2, 0}, {3, 3, 0}}));
       }},
      {"CC |(0,0;1,0),(0,0;0,1;2,2)|",
       [](const ParsedMolecule& m) {
         // Each conformer is fitted to the atom count by itself: the first has exactly two points,
         // while the second loses its third point, "2,2".
         ASSERT_EQ(m.coordinates.conformers_3d.size(), 2u);
         EXPECT_EQ(m.coordinates.conformers_3d[1].coords, (std::vector<model::Point3D>{{0, 0, 0}, {0, 1, 0}}));
       }},
      {"CC |(0,0;1,0),(0,0;0,1)|",
       [](const ParsedMolecule& m) {
         ASSERT_EQ(m.coordinates.conformers_3d.size(), 2u);
         // Ids follow the order of the point lists in the block, starting from 0.
         EXPECT_EQ(m.coordinates.conformers_3d[1].id, 1u);
         using D = types::CoordinateDimension;
         // The source order holds one entry per conformer, and both say ThreeD although all
         // heights are zero: it names the list the conformer went to, not its shape.
         EXPECT_EQ(m.coordinates.source_conformer_order, (std::vector<D>{D::ThreeD, D::ThreeD}));
       }},
  };
  run_landings(k_cases);
}

TEST(CxLowering, AtomTextsPropertiesAndRadicals) {
  const Landing k_cases[] = {
      {"C |$A_p$|", [](const ParsedMolecule& m) { EXPECT_EQ(atom_prop(m, 0, "atomLabel"), "A_p"); }},
      {"*C |$Mod_p;$|",
       [](const ParsedMolecule& m) {
         // On a dummy atom the "_p" ending is cut off and the rest becomes the dummy label, with
         // no atom label beside it. On the carbon of the case above, the same ending stays part of
         // the atom label.
         EXPECT_EQ(atom_prop(m, 0, "dummyLabel"), "Mod");
         EXPECT_EQ(atom_prop(m, 0, "atomLabel"), "<absent>");
         // The text after the semicolon is blank, and a blank entry must leave the atom without
         // any property rather than with an empty label.
         EXPECT_TRUE(m.topology.atom(AtomId{1}).properties.props.empty());
       }},
      {"*C |$_AP1;_AP1$|",  // only a dummy atom becomes an attachment point
       [](const ParsedMolecule& m) {
         // The digit of "_AP1" is stored as a signed integer, hence "i1".
         EXPECT_EQ(atom_prop(m, 0, "_fromAttchpt"), "i1");
         EXPECT_EQ(atom_prop(m, 1, "_fromAttchpt"), "<absent>");
       }},
      {"CC |$_AV:v;$|", [](const ParsedMolecule& m) { EXPECT_EQ(atom_prop(m, 0, "molFileValue"), "v"); }},
      {"CC |atomProp:0.k.v:1.x.y|",
       [](const ParsedMolecule& m) {
         // Each entry is atom, key and value joined by dots, and a colon starts the next entry, so
         // one record can reach several atoms.
         EXPECT_EQ(atom_prop(m, 0, "k"), "v");
         EXPECT_EQ(atom_prop(m, 1, "x"), "y");
       }},
      // A later label record overwrites the label an atom property gave.
      {"C |atomProp:0.atomLabel.p,$q$|", [](const ParsedMolecule& m) { EXPECT_EQ(atom_prop(m, 0, "atomLabel"), "q"); }},
      {"CCC |^1:0,^5:2|",
       [](const ParsedMolecule& m) {
         // The digit after "^" is a code and not the electron count: ^1 gives one radical
         // electron, but ^5 gives three. Atom 1, which is not listed, stays at 0.
         EXPECT_EQ(m.topology.atom(AtomId{0}).properties.radical_electrons, 1);
         EXPECT_EQ(m.topology.atom(AtomId{1}).properties.radical_electrons, 0);
         EXPECT_EQ(m.topology.atom(AtomId{2}).properties.radical_electrons, 3);
       }},
  };
  run_landings(k_cases);
}

TEST(CxLowering, TypedZeroBondsAndLinkNodes) {
  const Landing k_cases[] = {
      {"[Cu]N |C:1.0|",
       [](const ParsedMolecule& m) {
         const model::Bond& b = m.topology.bond(BondId{0});
         EXPECT_EQ(b.order, BondOrder::Dative);
         // "C:1.0" names atom 1 and bond 0, and the dative bond has to start at the named atom.
         // The text reads as a bond from 0 to 1, so its ends are swapped.
         EXPECT_EQ(b.begin, AtomId{1});
         EXPECT_EQ(b.end, AtomId{0});
         // The neighbour lists must survive the swap of the ends: atom 1 still has exactly one
         // neighbour.
         EXPECT_EQ(m.topology.neighbors(AtomId{1}).size(), 1u);
       }},
      {"CO |H:0.0|", [](const ParsedMolecule& m) { EXPECT_EQ(m.topology.bond(BondId{0}).order, BondOrder::Hydrogen); }},
      // A coordinate bond turned round to start at its donor keeps the side its slash
      // put the donor on, so the mark flips with it.
      {"C/C=C(\\[CH4])F |C:3.2|",
       [](const ParsedMolecule& m) {
         // Bond 2 is read from atom 2 to atom 3 with a backslash. The record names atom 3, so the
         // bond is turned round and its mark changes to the upward one.
         const model::Bond& b = m.topology.bond(BondId{2});
         EXPECT_EQ(b.order, BondOrder::Dative);
         EXPECT_EQ(b.begin, AtomId{3});
         EXPECT_EQ(b.direction, BondDirection::EndUpRight);
       }},
      {"CC |Z:0|", [](const ParsedMolecule& m) { EXPECT_EQ(m.topology.bond(BondId{0}).order, BondOrder::Zero); }},
      // Ring-closure bonds are numbered where they close: bond 2 of C1CC1 is the ring bond 2-0.
      {"C1CC1 |Z:1|", [](const ParsedMolecule& m) { EXPECT_EQ(m.topology.bond(BondId{1}).order, BondOrder::Zero); }},
      {"CCC |LN:1:1.3|",
       [](const ParsedMolecule& m) { EXPECT_EQ(text_of(m.props.get("_molLinkNodes")), "1 3 2 2 1 2 3"); }},
      {"CCCC |LN:1:1.3.0.2,2:2.4|",
       [](const ParsedMolecule& m) {
         // Link nodes are joined by a bar, and their atoms are counted from 1. In the first, atom
         // 1 repeats 1 to 3 times between atoms 0 and 2, which gives the pairs "2 1" and "2 3".
         // The second names no outer atoms, so the two neighbours of atom 2 are taken, giving "3
         // 2" and "3 4".
         EXPECT_EQ(text_of(m.props.get("_molLinkNodes")), "1 3 2 2 1 2 3|2 4 2 3 2 3 4");
       }},
  };
  run_landings(k_cases);
}

// An atom listed twice in a substance group is one member; a polymer group's crossing
// bonds then come out the same when its written form is read again.
TEST(CxLowering, GroupMembersAreListedOnce) {
  auto r = parse_smiles("CCBCC |Sg:n:2,2,3,2::eu,SgD:1,1:N:v::::|", {});
  ASSERT_TRUE(r) << r.error().message();
  const auto groups = r->topology.substance_groups();
  ASSERT_EQ(groups.size(), 2u);
  // The list 2,2,3,2 leaves 2 and 3. The data group below goes by the same rule, with 1,1 leaving
  // a single 1.
  EXPECT_EQ(groups[0].atoms, (std::vector<AtomId>{AtomId{2}, AtomId{3}}));
  EXPECT_EQ(groups[1].atoms, (std::vector<AtomId>{AtomId{1}}));
}

TEST(CxLowering, SubstanceGroups) {
  // The display text expected for a data record that gives no coordinates. It is compared
  // character by character, so the runs of spaces matter.
  const std::string display = "    0.0000    0.0000    DR    ALL  0       0";
  const Landing k_cases[] = {
      {"CC |SgD:0:PROP:val::::|",
       [&](const ParsedMolecule& m) {
         ASSERT_EQ(m.topology.substance_groups().size(), 1u);
         const model::SubstanceGroup& g = m.topology.substance_groups()[0];
         EXPECT_EQ(g.kind, model::SubstanceGroupKind::Tag::Data);
         EXPECT_EQ(g.atoms, (std::vector<AtomId>{AtomId{0}}));
         // Collects the keys in stored order, because the comparison below fixes that order as
         // well as the set of keys. Setting the same properties in another sequence fails this
         // case.
         std::vector<std::string> keys;
         for (const auto& e : g.props.entries()) keys.push_back(e.key.str());
         EXPECT_EQ(keys, (std::vector<std::string>{"TYPE", "_cxsmilesindex", "FIELDNAME", "FIELDDISP", "DATAFIELDS",
                                                   "index"}));
         EXPECT_EQ(group_prop(m, 0, "TYPE"), "DAT");
         // The record number counts from 0, while "index" further down counts from 1, so this
         // first group carries "u0" and "u1".
         EXPECT_EQ(group_prop(m, 0, "_cxsmilesindex"), "u0");
         EXPECT_EQ(group_prop(m, 0, "FIELDNAME"), "PROP");
         EXPECT_EQ(group_prop(m, 0, "FIELDDISP"), display);
         EXPECT_EQ(group_prop(m, 0, "DATAFIELDS"), "[val;]");
         EXPECT_EQ(group_prop(m, 0, "index"), "u1");
         // The record's field is held twice, once as text properties and once in the typed
         // members. Code that changes one has to change the other, or these checks part.
         ASSERT_TRUE(g.data);
         EXPECT_EQ(g.data->values, (std::vector<types::PropertyText>{types::PropertyText("val")}));
         EXPECT_EQ(g.data->field_name, types::PropertyText("PROP"));
         EXPECT_FALSE(g.data->query_op);
         EXPECT_EQ(g.data_fields, (std::vector<types::PropertyText>{types::PropertyText("val")}));
       },
       true},
      {"CC |SgD:0:N:v:=:i:t:(1,2)|",
       [](const ParsedMolecule& m) {
         // After the atoms, the record's fields are name, value, query operator, info, tag and
         // coordinates, in that order. Swapping two of them in the reader would show up here,
         // since each holds a different text.
         EXPECT_EQ(group_prop(m, 0, "QUERYOP"), "=");
         EXPECT_EQ(group_prop(m, 0, "FIELDINFO"), "i");
         EXPECT_EQ(group_prop(m, 0, "FIELDTAG"), "t");
         // The parentheses around the coordinates are not part of the stored value.
         EXPECT_EQ(group_prop(m, 0, "COORDS"), "1,2");
         EXPECT_EQ(group_prop(m, 0, "_cxsmilesindex"), "<absent>");  // removed by the clean-up
       }},
      // A record over no atoms makes no group but takes its number.
      {"CC |SgD::A:a::::,Sg:n:0|",
       [](const ParsedMolecule& m) {
         ASSERT_EQ(m.topology.substance_groups().size(), 1u);
         // The two numbers count different things. This group comes from the second record, so its
         // record number is 1 counting from 0; it is the first group made, so its index is 1
         // counting from 1.
         EXPECT_EQ(group_prop(m, 0, "_cxsmilesindex"), "u1");
         EXPECT_EQ(group_prop(m, 0, "index"), "u1");
       },
       true},
      {"*CC* |Sg:n:1,2:n:ht|",
       [](const ParsedMolecule& m) {
         const model::SubstanceGroup& g = m.topology.substance_groups()[0];
         EXPECT_EQ(g.kind, model::SubstanceGroupKind::Tag::StructuralRepeatUnit);
         EXPECT_EQ(group_prop(m, 0, "LABEL"), "n");
         EXPECT_EQ(g.label, types::PropertyText("n"));
         EXPECT_EQ(group_prop(m, 0, "CONNECT"), "HT");
         EXPECT_EQ(g.connection, model::SGroupConnection(model::SGroupConnection::Tag::HeadToTail));
         // The record lists no bonds, so the crossing ones are found from the atoms. Atoms 1 and 2
         // are inside; bond 0 (0-1) and bond 2 (2-3) leave the group, and bond 1 lies within it.
         // The first crossing bond becomes the head.
         EXPECT_EQ(g.head_crossing_bonds, (std::vector<BondId>{BondId{0}}));
         EXPECT_EQ(g.bonds, (std::vector<BondId>{BondId{0}, BondId{2}}));
         EXPECT_EQ(g.crossing_bond_correspondence, (std::vector<BondId>{BondId{0}, BondId{2}}));
       }},
      // Atoms 1, 3 and 4 of the group: bonds 0 and 1 cross it at atom 1, bonds 4 and 5 at atom 4.
      {"CC(C)CC(C)C |Sg:blk:1,3,4:::0,1:4,5|",
       [](const ParsedMolecule& m) {
         EXPECT_EQ(group_prop(m, 0, "SUBTYPE"), "BLO");
         // The connection field is blank in this record, and the group then gets "EU".
         EXPECT_EQ(group_prop(m, 0, "CONNECT"), "EU");
         EXPECT_EQ(group_prop(m, 0, "__computedProps"), "[]");
         // The correspondence pairs head and tail bonds position by position: heads 0,1 with tails
         // 4,5 give 0-4 and 1-5, stored flat as 0,4,1,5.
         EXPECT_EQ(m.topology.substance_groups()[0].crossing_bond_correspondence,
                   (std::vector<BondId>{BondId{0}, BondId{4}, BondId{1}, BondId{5}}));
       }},
      {"CC(C)CC(C)C |Sg:n:1,3,4:n:ht&#44;f:0,1:4,5|",
       [](const ParsedMolecule& m) {
         const model::SubstanceGroup& g = m.topology.substance_groups()[0];
         // "&#44;" stands for a comma, so the field reads "ht,f". Only the part before the comma
         // reaches CONNECT.
         EXPECT_EQ(group_prop(m, 0, "CONNECT"), "HT");
         // The "f" reverses the pairing of the same bonds as in the case above: head 0 goes with
         // tail 5 and head 1 with tail 4.
         EXPECT_EQ(g.crossing_bond_correspondence, (std::vector<BondId>{BondId{0}, BondId{5}, BondId{1}, BondId{4}}));
       }},
      {"CC |Sg:n:0:n:HH|", [](const ParsedMolecule& m) { EXPECT_EQ(group_prop(m, 0, "CONNECT"), "EU"); }, false,
       "unrecognized CXSMILES CONNECT value: 'HH'. Assuming 'eu'\n"},
      {"C(C)(C)C |Sg:c:0|",
       [](const ParsedMolecule& m) {
         EXPECT_EQ(m.topology.substance_groups()[0].kind,
                   model::SubstanceGroupKind::generic(types::PropertyText("COM")));
         // Atom 0 has bonds 0, 1 and 2, and all three leave the one-atom group. The first two are
         // kept, bond 2 is left out, and the read still succeeds with a warning.
         EXPECT_EQ(m.topology.substance_groups()[0].bonds, (std::vector<BondId>{BondId{0}, BondId{1}}));
       },
       false,
       " single atom polymer Sgroup has more than two bonds to external atoms. Ignoring all bonds after the first "
       "two.\n"},
      {"CC |SgD:0:A:a::::,SgD:1:B:b::::,SgH:0:1|",
       [](const ParsedMolecule& m) {
         // "SgH:0:1" names the parent first and then the child. The text property holds the
         // parent's index counted from 1, while the typed `parent` below holds its position
         // counted from 0.
         EXPECT_EQ(group_prop(m, 1, "PARENT"), "u1");
         EXPECT_EQ(m.topology.substance_groups()[1].parent, SubstanceGroupId{0});
         EXPECT_FALSE(m.topology.substance_groups()[0].parent);
       }},
      // A child given a new parent leaves the old one without children: it may then take a parent below.
      {"CCC |SgD:0:a:b::::,SgD:1:c:d::::,SgD:2:e:f::::,SgH:0:1,2:1,1:0|",
       [](const ParsedMolecule& m) {
         const auto groups = m.topology.substance_groups();
         // The pairs apply from left to right: 0 takes 1, then 2 takes 1 away from 0, then 1 takes
         // 0. The end state is the chain 2, 1, 0. If the first link were still in force at the
         // last pair, that pair would close a cycle and the block would be refused.
         EXPECT_EQ(groups[0].parent, SubstanceGroupId{1});
         EXPECT_EQ(groups[1].parent, SubstanceGroupId{2});
         EXPECT_FALSE(groups[2].parent);
         // The property follows the final parent. Group 1 first had group 0 as its parent, and its
         // value must end as "u3" for group 2, not stay at "u1".
         EXPECT_EQ(group_prop(m, 0, "PARENT"), "u2");
         EXPECT_EQ(group_prop(m, 1, "PARENT"), "u3");
       }},
      // The child's number counts a record that made no group; it still names the group made later.
      {"CC |SgD::X:x::::,SgD:0:A:a::::,SgD:1:B:b::::,SgH:1:2|",
       [](const ParsedMolecule& m) {
         ASSERT_EQ(m.topology.substance_groups().size(), 2u);
         // Records 0, 1 and 2 are written, but record 0 makes no group, so records 1 and 2 become
         // groups 0 and 1. "SgH:1:2" speaks of records and has to be translated before the parent
         // is stored.
         EXPECT_EQ(m.topology.substance_groups()[1].parent, SubstanceGroupId{0});
         EXPECT_EQ(group_prop(m, 1, "PARENT"), "u1");
       }},
  };
  run_landings(k_cases);
}

TEST(CxLowering, StereoRecordsAndAttachments) {
  const Landing k_cases[] = {
      {"C[C@H](F)Cl |o1:1,&1:1,o1:3|",
       [](const ParsedMolecule& m) {
         const auto groups = m.topology.stereo_groups();
         // Records are gathered by kind and number together. The second "o1" adds atom 3 to the
         // first group, while "&1" has the same number but another kind and makes its own group.
         // An atom may sit in both, as atom 1 does.
         ASSERT_EQ(groups.size(), 2u);
         EXPECT_EQ(groups[0].kind, model::StereoGroupKind::Or);
         EXPECT_EQ(groups[0].atoms, (std::vector<AtomId>{AtomId{1}, AtomId{3}}));
         EXPECT_EQ(groups[0].id, 1u);
         // The number from the text goes to `id` only; `write_id` stays 0 after reading.
         EXPECT_EQ(groups[0].write_id, 0u);
         EXPECT_EQ(groups[1].kind, model::StereoGroupKind::And);
         EXPECT_EQ(groups[1].atoms, (std::vector<AtomId>{AtomId{1}}));
       }},
      {"CCCC |a:1,a:3|",
       [](const ParsedMolecule& m) {
         // Absolute records carry no number, so both of them join one group.
         ASSERT_EQ(m.topology.stereo_groups().size(), 1u);
         EXPECT_EQ(m.topology.stereo_groups()[0].atoms, (std::vector<AtomId>{AtomId{1}, AtomId{3}}));
       }},
      {"CC(F)=CC |c:2|",
       [](const ParsedMolecule& m) {
         const model::Bond& b = m.topology.bond(BondId{2});
         EXPECT_EQ(b.stereo, BondStereo::Cis);
         // Atom 1 has two neighbours besides the double bond, 0 and the fluorine 2, and the sense
         // of "c" is taken relative to the first-written one, 0. On the other end, atom 3 has only
         // atom 4.
         EXPECT_EQ(b.stereo_atoms(), (std::vector<AtomId>{AtomId{0}, AtomId{4}}));
         EXPECT_EQ(text_of(m.props.get("_needsDetectBondStereo")), "i1");
       }},
      {"CC(F)=CC |ctu:2|",
       [](const ParsedMolecule& m) { EXPECT_EQ(m.topology.bond(BondId{2}).stereo, BondStereo::Any); }},
      {"C=C |c:0|",
       [](const ParsedMolecule& m) {
         // Neither end has a neighbour to measure the sense against, so the record reads without
         // error but sets nothing, and no later detection is asked for.
         EXPECT_EQ(m.topology.bond(BondId{0}).stereo, BondStereo::None);
         EXPECT_EQ(m.props.get("_needsDetectBondStereo"), nullptr);
       }},
      {"CC(F)O |wU:1.0|",
       [](const ParsedMolecule& m) {
         const model::Bond& b = m.topology.bond(BondId{0});
         EXPECT_EQ(b.direction, BondDirection::BeginWedge);
         // "wU:1.0" names atom 1 and bond 0. A wedge starts at its named atom, so the bond read as
         // 0 to 1 is stored as 1 to 0. Losing the swap would put the wedge on the wrong centre.
         EXPECT_EQ(b.begin, AtomId{1});
         // The configuration code is 1 for a wedge here, 2 for a wavy bond and 3 for a hash in the
         // cases below.
         EXPECT_EQ(bond_prop(m, 0, "_MolFileBondCfg"), "u1");
         EXPECT_EQ(m.props.get("_needsDetectAtomStereo"), nullptr);  // read and removed by the parser
       }},
      {"C[C@H](F)O |w:1.0|",
       [](const ParsedMolecule& m) {
         EXPECT_EQ(m.topology.bond(BondId{0}).direction, BondDirection::Unknown);
         EXPECT_EQ(bond_prop(m, 0, "_MolFileBondCfg"), "u2");
         // A wavy bond says the centre is unknown, so it removes the tag that "@" had put on atom
         // 1.
         EXPECT_EQ(m.topology.atom(AtomId{1}).properties.chiral_tag, ChiralTag::Unspecified);
         EXPECT_EQ(text_of(m.props.get("_needsDetectBondStereo")), "i1");
       }},
      {"C=C |wD:0.0|",
       [](const ParsedMolecule& m) {
         EXPECT_EQ(bond_prop(m, 0, "_MolFileBondCfg"), "u3");
         EXPECT_EQ(m.props.get("_needsDetectBondStereo"), nullptr);
       }},
      {"*C1CCCCC1 |m:0:2.3.4|",
       [](const ParsedMolecule& m) {
         // The list starts with its length and then counts atoms from 1: the candidates 2, 3 and 4
         // become "3 4 5" after the leading 3. The properties go on bond 0, the one bond of the
         // dummy atom.
         EXPECT_EQ(bond_prop(m, 0, "_MolFileBondEndPts"), "(3 3 4 5)");
         EXPECT_EQ(bond_prop(m, 0, "_MolFileBondAttach"), "ANY");
       }},
  };
  run_landings(k_cases);
}

// One block that has to be refused. The strict and the lenient tests both run over these rows, so
// a new row is checked in both ways of reading.
struct Refusal {
  // Needs a space between the SMILES and the block, because the lenient test takes everything
  // before the first space as the SMILES alone.
  std::string_view text;
  std::string_view message;
  // What goes to standard error while reading, expected to be the same whether the block is then
  // refused or dropped.
  std::string_view warnings;
};

// Messages are compared whole, so their numbers count too. A byte position is measured from the
// block's opening bar, which is byte 0: "|o1:0,o1:1" has ten characters and fails at byte 10, its
// end. The range rows often use the first number that is out of range, such as bond 4 of 4 bonds,
// where the ids run from 0 to 3.
constexpr Refusal k_refusals[] = {
    {"C |$M_p$|",
     "unsupported CX record: CX special query-atom labels require a QueryGraph and are not representable in a "
     "concrete Molecule",
     ""},
    {"C |u:0|",
     "unsupported CX record: CX atom-query records require a QueryGraph and are not representable in a concrete "
     "Molecule",
     ""},
    {"C |s:0:1|",
     "unsupported CX record: CX substitution query records require a QueryGraph and are not representable in a "
     "concrete Molecule",
     ""},
    {"C |rb:0:2|",
     "unsupported CX record: CX ring-bond query records require a QueryGraph and are not representable in a "
     "concrete Molecule",
     ""},
    {"CC |rb:0:1|", "invalid CX extension: unrecognized CX ring-bond count at byte 7", "unrecognized rb value: 1\n"},
    {"CC |$a", "invalid CX extension: unterminated CX atom record at byte 3", ""},
    {"CC(C)C |LN:1:1.3|", "invalid CX extension: failure parsing CXSMILES extensions", ""},
    {"CCC |C:0.1|", "invalid CX extension: failure parsing CXSMILES extensions",
     "BOND NOT FOUND! 1 involving atom 0\n"},
    {"CC |wU:0.0,w:0.0|", "invalid CX extension: failure parsing CXSMILES extensions",
     "w block attempts to set wedging on bond 0 more than once.\n"},
    {"CCC |wU:0.1|", "invalid CX extension: failure parsing CXSMILES extensions",
     "atom 0 is not associated with bond 1(1-2) in w block\n"},
    {"*C(*)C |m:1:0.2|", "invalid CX extension: failure parsing CXSMILES extensions",
     "position variation bond to atom with more than one bond\n"},
    {"CC |SgD:0:A:a::::,SgH:0:5|", "invalid CX extension: child id references non-existent SGroup", ""},
    {"CC |o1:0,o1:1", "invalid CX extension: failure parsing CXSMILES extensions at byte 10", ""},
    // A number that names no atom, bond or group of the molecule is refused: dropped, the record
    // would say what the molecule does not hold, and a record left with no atoms ("m:0:9" as
    // "(0)") gives what no Mol reader takes.
    {"CC |atomProp:0.k.v:5.x.y|", "invalid CX extension: atomProp: names atom 5 of 2 atoms", ""},
    {"CC |^1:5|", "invalid CX extension: ^: names atom 5 of 2 atoms", ""},
    {"CCC |^1:0,^5:2,9|", "invalid CX extension: ^: names atom 9 of 3 atoms", ""},
    {"CC |C:5.0|", "invalid CX extension: C: names atom 5 of 2 atoms", ""},
    {"CC |C:0.3|", "invalid CX extension: C: names bond 3 of 1 bonds", ""},
    {"CO |H:0.4|", "invalid CX extension: H: names bond 4 of 1 bonds", ""},
    {"C.C |Z:0|", "invalid CX extension: Z: names bond 0 of 0 bonds", ""},
    {"CCC |LN:4:1.3|", "invalid CX extension: LN: names atom 4 of 3 atoms", ""},
    {"CC |SgD:0,5:N:v::::|", "invalid CX extension: SgD: names atom 5 of 2 atoms", ""},
    {"CC |Sg:n:0,7:n:ht|", "invalid CX extension: Sg: names atom 7 of 2 atoms", ""},
    {"CC(=O)OC |Sg:n:2:n:eu:4:2|", "invalid CX extension: Sg: names bond 4 of 4 bonds", ""},
    {"CC |Sg:n:0:::1|", "invalid CX extension: Sg: names bond 1 of 1 bonds", ""},
    {"CC |SgD:0:N:v::::,SgH:3:0|", "invalid CX extension: SgH: names group 3 of 1 groups", ""},
    {"C[C@H](F)Cl |&1:9|", "invalid CX extension: &1: names atom 9 of 4 atoms", ""},
    {"CCCC |a:1,a:3,o2:9|", "invalid CX extension: o2: names atom 9 of 4 atoms", ""},
    {"CC |a:7|", "invalid CX extension: a: names atom 7 of 2 atoms", ""},
    {"C |wU:0.7|", "invalid CX extension: wU: names bond 7 of 0 bonds", ""},
    {"CC(F)O |wD:9.0|", "invalid CX extension: wD: names atom 9 of 4 atoms", ""},
    {"CC |w:0.1|", "invalid CX extension: w: names bond 1 of 1 bonds", ""},
    {"CC(F)=CC |c:9|", "invalid CX extension: c: names bond 9 of 4 bonds", ""},
    {"CC(F)=CC |t:4|", "invalid CX extension: t: names bond 4 of 4 bonds", ""},
    {"CC(F)=CC |ctu:5|", "invalid CX extension: ctu: names bond 5 of 4 bonds", ""},
    {"*C |m:0:9|", "invalid CX extension: m: names atom 9 of 2 atoms", ""},
    {"*C |m:5:1|", "invalid CX extension: m: names atom 5 of 2 atoms", ""},
    // A group named as an ancestor of its own parent would make the hierarchy a cycle, which no
    // Mol writer can write.
    {"CC |SgD:0:a:b::::,SgH:0:0|", "invalid CX extension: SgH: group 0 would become its own ancestor", ""},
    {"CC |SgD:0:a:b::::,SgD:1:c:d::::,SgH:0:1,1:0|", "invalid CX extension: SgH: group 0 would become its own ancestor",
     ""},
    {"CCC |SgD:0:a:b::::,SgD:1:c:d::::,SgD:2:e:f::::,SgH:0:1,1:2,2:0|",
     "invalid CX extension: SgH: group 0 would become its own ancestor", ""},
    // Group 2 gained its child by taking it from group 0, and is then named as that child's child.
    {"CCC |SgD:0:a:b::::,SgD:1:c:d::::,SgD:2:e:f::::,SgH:0:1,2:1,1:2|",
     "invalid CX extension: SgH: group 2 would become its own ancestor", ""},
    // Link nodes the writer would refuse or drop are refused here.
    {"CCCC |LN:1:1.3.0.22:2.4|", "invalid CX extension: LN: link node on atom 1 names outer atom 22 of 4 atoms", ""},
    {"CCCC |LN:1:1.3.0.3|",
     "invalid CX extension: LN: link node on atom 1 names outer atom 3, which is not bonded to it", ""},
    {"CCC |LN:1:0.3|", "invalid CX extension: LN: link node on atom 1 repeats 0 to 3 times", ""},
    {"CCC |LN:1:1.3.0.0|", "invalid CX extension: LN: link node on atom 1 names outer atom 0 twice", ""},
    {"CC |LN:1:1.3.0.0|", "invalid CX extension: LN: link node on atom 1 names outer atom 0 twice", ""},
    {"CCC |LN:1:4.3|", "invalid CX extension: LN: link node on atom 1 repeats 4 to 3 times", ""},
    // A polymer group's head or tail bond listed twice would be written back as other bonds.
    {"CC(=O)OC |Sg:n:2:n:eu:1,1:2|", "invalid CX extension: Sg: polymer group 0 lists bond 1 twice", ""},
    {"CC(=O)OC |Sg:n:2:n:eu:1:2,1|", "invalid CX extension: Sg: polymer group 0 lists bond 1 twice", ""},
};

TEST(CxLowering, StrictReadingFailsWithTheExactError) {
  for (const Refusal& c : k_refusals) {
    SCOPED_TRACE(c.text);
    ::testing::internal::CaptureStderr();
    // Default parameters read strictly; no switch is needed to get the errors.
    auto r = parse_smiles(c.text, {});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warnings);
    // Has to stop the test here, since the error below can only be asked for when the read has
    // failed.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// Without strict reading the whole block goes, whatever part failed: the molecule is the one the
// SMILES alone gives, the name after the block is dropped too, and only the warning lines remain.
TEST(CxLowering, LenientReadingDropsTheWholeBlock) {
  SmilesParseParams lenient;
  lenient.strict_cxsmiles = false;
  for (const Refusal& c : k_refusals) {
    SCOPED_TRACE(c.text);
    const std::string_view smiles = c.text.substr(0, c.text.find(' '));
    // Read before the capture starts, so that nothing this call might print can mix with the
    // warnings of the block.
    auto plain = parse_smiles(smiles, lenient);
    ASSERT_TRUE(plain);
    ::testing::internal::CaptureStderr();
    // The added name would normally land on the molecule, which lets the last check show that it
    // goes with the block.
    auto r = parse_smiles(std::string(c.text) + " name", lenient);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warnings);
    ASSERT_TRUE(r) << r.error().message();
    // Compares the whole graph, so a bond turned round, a label or a group left over from a
    // half-applied block would be found without naming each one.
    EXPECT_EQ(r->topology, plain->topology);
    EXPECT_EQ(r->coordinates, plain->coordinates);
    EXPECT_EQ(text_of(r->props.get("_CXSMILES_Data")), "");
    // Only the block property may remain. A request for stereo detection left behind by a dropped
    // wedge or cis record would raise this count.
    EXPECT_EQ(r->props.size(), 1u);
    EXPECT_FALSE(r->name);
  }
}

TEST(CxLowering, RecordsBeforeAFailingOneDoNotLand) {
  SmilesParseParams lenient;
  lenient.strict_cxsmiles = false;
  ::testing::internal::CaptureStderr();
  // The failing record is the last one: atom 1 has three neighbours and the link node does not say
  // which are its outer atoms. The records before it are fine by themselves, so they show whether
  // anything is applied before the whole block is known to hold.
  auto r = parse_smiles("CC(C)C |(0,0;1,0;2,0;3,0),$A;B$,^1:0,SgD:0:N:v::::,o1:1,wU:1.0,c:0,LN:1:1.3|", lenient);
  // The output itself does not matter here, but it has to be fetched to end the capture.
  std::ignore = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->coordinates.conformers_3d.empty());
  EXPECT_TRUE(r->topology.atom(AtomId{0}).properties.props.empty());
  EXPECT_EQ(r->topology.atom(AtomId{0}).properties.radical_electrons, 0);
  EXPECT_TRUE(r->topology.substance_groups().empty());
  EXPECT_TRUE(r->topology.stereo_groups().empty());
  EXPECT_EQ(r->topology.bond(BondId{0}).direction, BondDirection::None);
  // "wU:1.0" would turn this bond round to start at atom 1. Checking the start atom as well as the
  // direction catches a swap that was not undone.
  EXPECT_EQ(r->topology.bond(BondId{0}).begin, AtomId{0});
}

TEST(CxLowering, NameAfterTheBlock) {
  auto r = parse_smiles("CC |$A;B$|   ethane ", {});
  ASSERT_TRUE(r);
  // Blanks between the block and the name are skipped, but those after the name belong to it: "
  // ethane " gives "ethane " with its last space.
  EXPECT_EQ(r->name, "ethane ");
  EXPECT_EQ(text_of(r->props.get("_CXSMILES_Data")), "|$A;B$|");
  SmilesParseParams no_name;
  no_name.parse_name = false;
  auto unnamed = parse_smiles("CC |$A;B$| ethane", no_name);
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->name);
}

// A wedge and a hash from the same centre of the same drawing give opposite tags.
TEST(CxLowering, WedgesSetChiralTagsFromTheFlatConformer) {
  // The centre, atom 1, lies at the origin with its four neighbours on the axes around it. The
  // text ends after the comma, so that a wedge record and the closing bar can be added.
  const std::string drawing = "FC(Cl)(Br)I |(0,1,;0,0,;-1,0,;1,0,;0,-1,),";
  auto up = parse_smiles(drawing + "wU:1.1|", {});
  auto down = parse_smiles(drawing + "wD:1.1|", {});
  ASSERT_TRUE(up && down);
  const ChiralTag a = up->topology.atom(AtomId{1}).properties.chiral_tag;
  const ChiralTag b = down->topology.atom(AtomId{1}).properties.chiral_tag;
  EXPECT_NE(a, ChiralTag::Unspecified);
  EXPECT_NE(b, ChiralTag::Unspecified);
  // The two tags are compared with each other and not with fixed values: the rule tested is that
  // the wedge direction decides the tag.
  EXPECT_NE(a, b);
  // The request for detection is used up while reading and must not stay on the molecule.
  EXPECT_EQ(up->props.get("_needsDetectAtomStereo"), nullptr);
  // Without coordinates there is nothing to read the wedge against.
  auto bare = parse_smiles("FC(Cl)(Br)I |wU:1.1|", {});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->topology.atom(AtomId{1}).properties.chiral_tag, ChiralTag::Unspecified);
}

// Without a flat conformer the tags come from the three-dimensional one, replacing written tags;
// the mirror image gives the other tag.
TEST(CxLowering, ThreeDimensionalCoordinatesSetChiralTags) {
  // The three neighbours take three corners of a tetrahedron around atom 1, leaving the fourth
  // corner for the hydrogen that is not written. The mirror text changes only the sign of each
  // height.
  const std::string points = "(0.6,0.6,0.6;0,0,0;-0.6,-0.6,0.6;-0.6,0.6,-0.6)";
  const std::string mirror = "(0.6,0.6,-0.6;0,0,0;-0.6,-0.6,-0.6;-0.6,0.6,0.6)";
  auto a = parse_smiles("CC(F)Cl |" + points + "|", {});
  auto b = parse_smiles("CC(F)Cl |" + mirror + "|", {});
  // The same points with opposite written tags. Both must end with the same tag, which shows that
  // the coordinates win over the text.
  auto written = parse_smiles("C[C@@H](F)Cl |" + points + "|", {});
  auto written_other = parse_smiles("C[C@H](F)Cl |" + points + "|", {});
  ASSERT_TRUE(a && b && written && written_other);
  const ChiralTag ta = a->topology.atom(AtomId{1}).properties.chiral_tag;
  EXPECT_NE(ta, ChiralTag::Unspecified);
  EXPECT_EQ(a->topology.atom(AtomId{1}).properties.source_valence_facts, (model::SourceAtomValenceFacts{3, 1}));
  EXPECT_NE(b->topology.atom(AtomId{1}).properties.chiral_tag, ChiralTag::Unspecified);
  EXPECT_NE(b->topology.atom(AtomId{1}).properties.chiral_tag, ta);
  EXPECT_EQ(written->topology.atom(AtomId{1}).properties.chiral_tag,
            written_other->topology.atom(AtomId{1}).properties.chiral_tag);
  // A flat block leaves written tags alone.
  auto flat = parse_smiles("C[C@H](F)Cl |(0,0;1,0;2,0;3,0)|", {});
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->topology.atom(AtomId{1}).properties.chiral_tag, ChiralTag::TetrahedralCcw);
}

// A 2,2'-dimethylbiphenyl: ring A atoms 1-6, ring B atoms 7-12, the axis 6-7 is stored bond 6 and
// the ring B bond 7-8 is CX bond 8. The drawing puts both rings flat on the x axis.
TEST(CxLowering, WedgesNextToAnAxisGiveItsTwist) {
  // Ring closures are numbered where they close. The closure 6-1 takes CX number 6, so the axis
  // 6-7 is CX bond 7 although it is stored bond 6. In the same way CX bond 13 is the closure 12-7,
  // the other ring bond at atom 7. The wedge records below use the CX numbers, and the expected
  // twists use the stored ones.
  const std::string biaryl = "Cc1ccccc1-c1ccccc1C";
  // Points of atoms 0 to 6, the methyl and ring A, ending in a semicolon so that ring B's seven
  // points can follow. The drawings share it and differ only in ring B.
  const std::string ring_a = "-0.5,1.732,;-1,0.866,;-2,0.866,;-2.5,0,;-2,-0.866,;-1,-0.866,;-0.5,0,;";
  const std::string drawing = "(" + ring_a + "0.5,0,;1,0.866,;2,0.866,;2.5,0,;2,-0.866,;1,-0.866,;0.5,-1.732,)";
  // Ring B turned by +60 degrees about the axis.
  const std::string twisted = "(" + ring_a +
                              "0.5,0,0;1,0.433,0.75;2,0.433,0.75;2.5,0,0;2,-0.433,-0.75;1,-0.433,-0.75;"
                              "0.5,-0.866,-1.5)";
  using Twists = std::vector<std::pair<std::uint64_t, BondStereo>>;
  // Each row changes one thing. Wedge and hash at the same place give opposite twists, and so do
  // wedges on the two ring B neighbours of atom 7. In the turned drawing atom 8 moves from height
  // 0 at y 0.866 to y 0.433 and height 0.75, which is 0.866 times the cosine and the sine of 60
  // degrees.
  const struct {
    std::string_view name;
    std::string cx;
    // All twisted bonds expected in the molecule, in stored order; an empty list means that no
    // bond may carry a twist.
    Twists twists;
  } cases[] = {
      {"a wedge without coordinates", "wU:7.8", {{6, BondStereo::AtropCw}}},
      {"a hash without coordinates", "wD:7.8", {{6, BondStereo::AtropCcw}}},
      {"a wedge in a drawing", drawing + ",wU:7.8", {{6, BondStereo::AtropCw}}},
      {"the wedge on ring B's other neighbour", drawing + ",wU:7.13", {{6, BondStereo::AtropCcw}}},
      {"wedges on both rings lie flat", drawing + ",wU:6.6,wU:7.8", {}},
      {"3D points decide, the hash only marks the axis", twisted + ",wD:7.8", {{6, BondStereo::AtropCw}}},
      {"no wedge", drawing, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = parse_smiles(biaryl + " |" + c.cx + "|", {});
    ASSERT_TRUE(m) << m.error().message();
    Twists got;
    // Goes over all bonds and not only the axis, so a twist that lands on a wrong bond fails too.
    for (const model::Bond& b : m->topology.bonds()) {
      if (b.stereo == BondStereo::AtropCw || b.stereo == BondStereo::AtropCcw) got.emplace_back(index(b.id), b.stereo);
    }
    EXPECT_EQ(got, c.twists);
  }
  // The perception's valence facts and hybridisation stay on the atoms.
  auto m = parse_smiles(biaryl + " |wU:7.8|", {});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->topology.atom(AtomId{6}).properties.source_valence_facts, (model::SourceAtomValenceFacts{4, 0}));
  EXPECT_EQ(m->topology.atom(AtomId{6}).properties.hybridization, types::Hybridization::Sp2);

  // A flat block whose axis atoms differ only in a height too small to count as 3D leaves the axis
  // no direction in the drawing plane.
  const std::string upright = "(" + ring_a + "-0.5,0,0.0005;1,0.866,;2,0.866,;2.5,0,;2,-0.866,;1,-0.866,;0.5,-1.732,)";
  // Atom 7 is put at (-0.5, 0, 0.0005), straight above atom 6 at (-0.5, 0). With the height left
  // out, the vector between them is (0, 0), which cannot be normalized, so the read ends in an
  // error instead of an arbitrary twist.
  auto failed = parse_smiles(biaryl + " |" + upright + ",wU:7.8|", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "SMILES source atropisomer stage failed: source Point3D normalization failed: cannot normalize "
            "zero-length vector from atom 6 to atom 7");
}

// A wedge on the bond beside a double bond: the bond's slash (or a "c"/"t" record) still gives the
// configuration once read, and the wedge still gives its centre's tag where a drawing is there.
TEST(CxLowering, WedgesBesideADoubleBondKeepItsConfiguration) {
  // Atoms 0-5: C, C, C, C(centre), N, O; CX bond 2 is the single bond 2-3 beside the double bond 1-2.
  const std::string drawing = "(-0.75,-1.29904,;0,0,;1.5,0,;2.25,1.29904,;3.75,1.29904,;1.5,2.59808,)";
  // A centre without a written tag, followed by the drawing and an open block. Any tag found on
  // atom 3 must then come from the wedge record that each text adds.
  const std::string bare = "[CH](N)O |" + drawing + ",";
  // The rows separate the two sources. With the same slashes, wedge and hash both give E, so the
  // wedge has no say in the configuration; changing the first slash gives Z. The "t" and "c" rows
  // have no slashes, and the record decides alone.
  const struct {
    std::string text;
    BondStereo stereo;
  } cases[] = {
      {"C/C=C/[C@H](N)O |wU:3.2|", BondStereo::E},
      {"C/C=C\\[C@H](N)O |wD:3.2|", BondStereo::Z},
      {"C/C=C/" + bare + "wU:3.2|", BondStereo::E},
      {"C/C=C/" + bare + "wD:3.2|", BondStereo::E},
      {"C\\C=C/" + bare + "wU:3.2|", BondStereo::Z},
      {"CC=C[C@H](N)O |t:1,wU:3.2|", BondStereo::E},
      {"CC=C[C@H](N)O |c:1,wD:3.2|", BondStereo::Z},
      // A wavy bond says the configuration is unknown, whatever the slash.
      {"C/C=C/[C@H](N)O |w:3.2|", BondStereo::Any},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = parse_smiles(c.text, {}, true);
    ASSERT_TRUE(m) << m.error().message();
    // Bond 1 is the double bond 1-2, while the wedge sits on bond 2 next to it.
    EXPECT_EQ(m->topology.bond(BondId{1}).stereo, c.stereo);
  }
  const auto tag = [](const std::string& text) {
    auto m = parse_smiles(text, {}, true);
    // An ASSERT cannot be used in a function that returns a value, so a text that fails to read is
    // reported as `Other`.
    return m ? m->topology.atom(AtomId{3}).properties.chiral_tag : ChiralTag::Other;
  };
  // Without coordinates the wedge cannot be read as a tag, and the tag written with "@" has to
  // stay as it was.
  EXPECT_EQ(tag("C/C=C/[C@H](N)O |wU:3.2|"), tag("C/C=C/[C@H](N)O"));
  const ChiralTag up = tag("C/C=C/" + bare + "wU:3.2|");
  const ChiralTag down = tag("C/C=C/" + bare + "wD:3.2|");
  EXPECT_NE(up, ChiralTag::Unspecified);
  EXPECT_NE(down, ChiralTag::Unspecified);
  // With a drawing, the direction of the wedge decides the tag of atom 3, although the same bond
  // also carries the slash of the double bond.
  EXPECT_NE(up, down);
}

TEST(CxLowering, LargeMoleculeWithABlockPerAtom) {
  constexpr std::size_t k_atoms = 50000;
  std::string text(k_atoms, 'C');
  text += " |(";
  // The point of atom i is (i, 0), so a point that slips to another atom can be seen from its x
  // value. The list ends in a semicolon, which must not count as a further point.
  for (std::size_t i = 0; i < k_atoms; ++i) text += std::to_string(i) + ",0;";
  text += "),$";
  for (std::size_t i = 0; i < k_atoms; ++i) text += "L;";
  text += "$,SgD:";
  // The atom list of the data group ends in a comma, which the reader has to accept without adding
  // a member.
  for (std::size_t i = 0; i < k_atoms; ++i) text += std::to_string(i) + ",";
  text += ":N:v::::,Sg:n:1,2:n:ht,a:5|";
  auto r = parse_smiles(text, {});
  ASSERT_TRUE(r) << r.error().message();
  // The last atom must hold the last point, x = 49999, which fails if the points are cut short or
  // shifted.
  EXPECT_EQ(r->coordinates.conformers_3d.at(0).coords.back().x, double(k_atoms - 1));
  EXPECT_EQ(r->topology.substance_groups().size(), 2u);
  EXPECT_EQ(r->topology.substance_groups()[0].atoms.size(), k_atoms);
}

// Each stereo-group record finds its group in constant time, so many records are read in
// linear time, and every group keeps its place and atoms.
TEST(CxLowering, ManyStereoGroupRecords) {
  constexpr std::uint32_t k_groups = 20000;
  std::string text = "C[C@H](F)C[C@H](F)C |";
  // Every number from 1 to 20000 makes its own group, and all of them hold atom 1, so nothing can
  // be merged by atom.
  for (std::uint32_t i = 1; i <= k_groups; ++i) text += "&" + std::to_string(i) + ":1,";
  // The number 7 is already taken by an "and" group. The "or" record must not join it but make a
  // new group at the end.
  text += "o7:4|";
  auto r = parse_smiles(text, {});
  ASSERT_TRUE(r) << r.error().message();
  const auto groups = r->topology.stereo_groups();
  ASSERT_EQ(groups.size(), k_groups + 1);
  // Groups stay in the order of their first record, so the one with number 20000 is at position
  // 19999 and the "or" group follows it.
  EXPECT_EQ(groups[k_groups - 1].id, k_groups);
  EXPECT_EQ(groups[k_groups - 1].atoms, (std::vector<AtomId>{AtomId{1}}));
  EXPECT_EQ(groups[k_groups].kind, model::StereoGroupKind::Or);
  EXPECT_EQ(groups[k_groups].atoms, (std::vector<AtomId>{AtomId{4}}));
}

// Random blocks after small molecules: strict reading fails or gives a valid molecule; lenient
// reading always gives one, either with the block or exactly as the SMILES alone.
TEST(CxLowering, RandomBlocksNeverBreakTheMolecule) {
  constexpr std::string_view k_smiles[] = {"CC(F)=CC", "*C1CCCCC1", "[Cu]N.CO", "C[C@H](F)Cl", "c1ccccc1"};
  // Whether a record holds depends on the molecule it meets: "Z:2" needs a third bond, and "w:0.0"
  // needs a bond at atom 0. Some, like "xyz", fail whatever the molecule, so both outcomes of
  // strict reading come up.
  constexpr std::string_view k_records[] = {
      "(0,0;1,0;2,1)", "$A;;Mod_p$", "$_AV:v$",  "atomProp:0.k.v", "C:1.0",
      "H:0.1",         "Z:0",        "Z:2",      "^1:0,2",         "a:1",
      "o1:1,3",        "&2:0",       "LN:1:1.3", "SgD:0:N:v::::",  "Sg:n:1,2:n:ht",
      "Sg:c:0:::0:1",  "SgH:0:1",    "m:0:2.3",  "wU:1.0",         "wD:1.1",
      "w:0.0",         "c:2",        "t:1",      "ctu:3",          "u:0",
      "s:0:1",         "rb:0:2",     "xyz",      "$M_p$"};
  // The seed is fixed so that runs repeat. The distributions may still draw differently with
  // another standard library, so the trace gives the full text as well as the seed.
  const unsigned seed = 1216;
  std::mt19937 rng(seed);
  // Both bounds are included, hence the - 1 on the array sizes. A count of 0 is possible and gives
  // the block "||", which is tested as well.
  std::uniform_int_distribution<std::size_t> record(0, std::size(k_records) - 1), count(0, 5),
      molecule(0, std::size(k_smiles) - 1);
  SmilesParseParams lenient;
  lenient.strict_cxsmiles = false;
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3000; ++i) {
    const std::string_view smiles = k_smiles[molecule(rng)];
    std::string text = std::string(smiles) + " |";
    // Each record is followed by a comma, the last one too, so every block that has records also
    // tests a trailing separator.
    for (std::size_t n = count(rng); n > 0; --n) text += std::string(k_records[record(rng)]) + ",";
    text += "|";
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << text);
    // Serves only to find out which result lenient reading owes: a refusal here means that the
    // block has to be dropped whole.
    auto strict = parse_smiles(text, {});
    auto r = parse_smiles(text, lenient);
    ASSERT_TRUE(r) << r.error().message();
    // Checks the conformers against the atom count, since a points record can have more or fewer
    // points than the drawn molecule has atoms.
    ASSERT_TRUE(r->coordinates.validate(r->topology.atom_count()));
    if (!strict) {
      ASSERT_EQ(r->topology, parse_smiles(smiles, lenient)->topology);
    }
  }
  // Ends the capture opened before the loop. Which warnings appear depends on the blocks drawn, so
  // they are not compared.
  std::ignore = ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace quillmere::smiles
