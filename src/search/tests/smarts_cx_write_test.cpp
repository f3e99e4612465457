// CXSMARTS: the CX block after a written query graph or molecule, its fields in output positions,
// and CXSMILES read as molecules, written as CXSMARTS and read back as queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>
#include <string_view>

#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "quillmere/smiles/cx_write.hpp"
#include "quillmere/core/stereo/atropisomer_wedging.hpp"
#include "quillmere/errors/error_ref.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using errors::SmartsWriteError;
using test::graph_of;
using types::PropertyText;

std::string cx_smarts(const model::QueryGraph& g) {
  auto r = query_graph_to_cx_smarts(g, {});
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : std::string("<failed>");
}

void set_prop(model::QueryAtom& atom, std::string_view key, std::string_view value) {
  std::ignore = atom.properties.props.insert(PropertyText(key), model::PropertyValue::of_string(PropertyText(value)));
}

TEST(CxSmartsWriter, AtomFieldsInOutputPositions) {
  model::QueryGraph radicals = graph_of("CCCCCC");
  radicals.atoms[0].properties.radical_electrons = 1;
  radicals.atoms[3].properties.radical_electrons = 1;
  radicals.atoms[5].properties.radical_electrons = 2;
  EXPECT_EQ(cx_smarts(radicals), "CCCCCC |^1:0,3,^2:5|");
  radicals.atoms[1].properties.radical_electrons = 4;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cx_smarts(radicals), "CCCCCC |^1:0,3,^2:5|");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unsupported number of radical electrons 4\n");

  model::QueryGraph props = graph_of("CCC");
  set_prop(props.atoms[2], "my.key", "x.y");
  set_prop(props.atoms[2], "_hidden", "z");
  EXPECT_EQ(cx_smarts(props), "CCC |atomProp:2.my&#46;key.x&#46;y|");

  model::QueryGraph labels = graph_of("CC");
  set_prop(labels.atoms[1], "atomLabel", "R1");
  EXPECT_EQ(cx_smarts(labels), "CC |$;R1$|");

  model::QueryGraph values = graph_of("CCC");
  set_prop(values.atoms[2], "molFileValue", "v");
  EXPECT_EQ(cx_smarts(values), "CCC |$_AV:;;v$|");

  // Positions follow the written order, not the stored one.
  model::QueryGraph rooted = graph_of("CCO");
  rooted.atoms[2].properties.radical_electrons = 1;
  SmartsWriteParams from_oxygen;
  from_oxygen.rooted_at_atom = 2;
  auto written = write_query_graph_smarts(rooted, from_oxygen);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->text, "OCC");
  model::QueryGraph copy = rooted;
  auto block =
      write_query_cx_extensions(copy, written->atom_output_order, written->bond_output_order, smiles::cx_fields::k_all);
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, "|^1:0|");

  // Nothing to say: no block and no blank.
  EXPECT_EQ(cx_smarts(graph_of("CC")), "CC");
}

TEST(CxSmartsWriter, SubstanceGroupsOfTheWorkedExample) {
  model::QueryGraph g = graph_of("CCCC");
  std::vector<model::SubstanceGroup> groups(3);
  groups[0].kind = model::SubstanceGroupKind::Tag::Data;
  groups[0].atoms = {AtomId{0}, AtomId{1}};
  groups[0].data = model::SGroupData{};
  groups[0].data->field_name = PropertyText("pKa");
  groups[0].data->values = {PropertyText("4.2")};
  groups[1].kind = model::SubstanceGroupKind::Tag::StructuralRepeatUnit;
  groups[1].atoms = {AtomId{2}, AtomId{3}};
  groups[1].label = PropertyText("n");
  groups[1].connection = model::SGroupConnection(model::SGroupConnection::Tag::HeadToTail);
  groups[1].head_crossing_bonds = {BondId{1}};
  groups[2].kind = model::SubstanceGroupKind::Tag::Data;
  groups[2].atoms = {AtomId{2}};
  groups[2].data = model::SGroupData{};
  groups[2].data->field_name = PropertyText("note");
  groups[2].data->values = {PropertyText("x")};
  std::ignore = groups[2].props.insert(PropertyText("FIELDTAG"), model::PropertyValue::of_string(PropertyText("t")));
  groups[2].parent = SubstanceGroupId{1};
  for (std::size_t i = 0; i < groups.size(); ++i) groups[i].id = SubstanceGroupId{i};
  ASSERT_TRUE(g.set_substance_groups(std::move(groups)));
  const std::string text = cx_smarts(g);
  EXPECT_EQ(text, "CCCC |SgD:0,1:pKa:4.2::::,SgD:2:note:x:::t:,Sg:n:2,3:n:ht:::,SgH:2:1|");
  EXPECT_EQ(cx_smarts(graph_of(text)), text);  // and the reader gives the same groups back
}

model::SubstanceGroup group_of(model::SubstanceGroupKind kind, std::vector<AtomId> atoms) {
  model::SubstanceGroup g;
  g.kind = std::move(kind);
  g.atoms = std::move(atoms);
  return g;
}

void set_group_prop(model::SubstanceGroup& g, std::string_view key, model::PropertyValue value) {
  std::ignore = g.props.insert(PropertyText(key), std::move(value));
}

model::PropertyValue text_value(std::string_view text) { return model::PropertyValue::of_string(PropertyText(text)); }

model::SubstanceGroup data_group(std::vector<AtomId> atoms, std::string_view name, std::string_view value) {
  model::SubstanceGroup g = group_of(model::SubstanceGroupKind::Tag::Data, std::move(atoms));
  g.data = model::SGroupData{};
  g.data->field_name = PropertyText(name);
  g.data->values = {PropertyText(value)};
  return g;
}

// The groups are placed into the graph as they are, ids by position, so that the writer meets what
// a stored or hand-built graph may hold.
Result<std::string, SmartsWriteError> group_block(std::string_view smiles, std::vector<model::SubstanceGroup> groups,
                                                  std::uint32_t fields = smiles::cx_fields::k_all) {
  model::QueryGraph g = graph_of(smiles);
  for (std::size_t i = 0; i < groups.size(); ++i) groups[i].id = SubstanceGroupId{i};
  g.substance_groups = std::move(groups);
  std::vector<std::uint64_t> atoms(g.atoms.size());
  std::vector<std::uint64_t> bonds(g.bonds.size());
  for (std::uint64_t i = 0; i < atoms.size(); ++i) atoms[i] = i;
  for (std::uint64_t i = 0; i < bonds.size(); ++i) bonds[i] = i;
  auto block = write_query_cx_extensions(g, atoms, bonds, fields);
  if (!block) return block;  // a failed call may leave its marks: the caller drops its copy
  EXPECT_EQ(g.props.get("_cxsmilesOutputIndex"), nullptr);
  for (const model::SubstanceGroup& sg : g.substance_groups) EXPECT_EQ(sg.props.get("_cxsmilesOutputIndex"), nullptr);
  return block;
}

// The query's group fields keep their texts whole and code copolymers by their subtype.
TEST(CxSmartsWriter, SubstanceGroupRecords) {
  using Tag = model::SubstanceGroupKind::Tag;
  auto copolymer = [](std::optional<std::string_view> subtype) {
    model::SubstanceGroup g = group_of(Tag::Copolymer, {AtomId{0}});
    if (subtype) g.subtype = PropertyText(*subtype);
    return std::vector<model::SubstanceGroup>{g};
  };
  model::SubstanceGroup no_atoms = data_group({}, "pKa", "4.2");
  model::SubstanceGroup repeat = group_of(Tag::StructuralRepeatUnit, {AtomId{2}, AtomId{3}});
  repeat.label = PropertyText("n");
  repeat.connection = model::SGroupConnection(model::SGroupConnection::Tag::HeadToTail);
  repeat.head_crossing_bonds = {BondId{1}};
  repeat.crossing_bond_correspondence = {BondId{1}, BondId{2}};
  model::SubstanceGroup tails = group_of(Tag::StructuralRepeatUnit, {});
  tails.crossing_bond_correspondence = {BondId{5}, BondId{7}, BondId{6}, BondId{8}};
  model::SubstanceGroup typed = group_of(Tag::Superatom, {AtomId{1}});
  set_group_prop(typed, "TYPE", text_value("DAT"));
  set_group_prop(typed, "FIELDNAME", model::PropertyValue::of_int(7));
  set_group_prop(typed, "DATAFIELDS", model::PropertyValue::of_string_vector({PropertyText("a"), PropertyText("b")}));
  model::SubstanceGroup delimiters = data_group({AtomId{0}}, "x:y", "1,2");
  model::SubstanceGroup superatom = group_of(Tag::Superatom, {AtomId{0}});
  model::SubstanceGroup child = data_group({AtomId{1}}, "c", "1");
  child.parent = SubstanceGroupId{0};
  model::SubstanceGroup data = data_group({AtomId{1}}, "d", "2");
  model::SubstanceGroup polymer = group_of(Tag::Monomer, {AtomId{0}});
  struct Case {
    std::string_view name;
    std::vector<model::SubstanceGroup> groups;
    std::uint32_t fields;
    std::string_view block;
  };
  const std::uint32_t all = smiles::cx_fields::k_all;
  const Case cases[] = {
      {"data group without atoms", {no_atoms}, all, "|SgD:pKa:4.2::::|"},
      {"polymer group without atoms", {group_of(Tag::Mer, {})}, all, "|Sg:mer:::::|"},
      {"copolymer without subtype", copolymer(std::nullopt), all, "|Sg:co:0:::::|"},
      {"copolymer RAN", copolymer("RAN"), all, "|Sg:ran:0:::::|"},
      {"copolymer BLO", copolymer("BLO"), all, "|Sg:blk:0:::::|"},
      {"copolymer ALT", copolymer("ALT"), all, "|Sg:alt:0:::::|"},
      {"copolymer lower-case ran", copolymer("ran"), all, "|Sg:co:0:::::|"},
      {"one head bond and two correspondence entries", {repeat}, all, "|Sg:n:2,3:n:ht:::|"},
      {"tail bonds at odd positions", {tails}, all, "|Sg:n::::7,8:|"},
      {"TYPE, an Int name and DATAFIELDS", {typed}, all, "|SgD:1:7:a,b::::|"},
      {"texts unchanged", {delimiters}, all, "|SgD:0:x:y:1,2::::|"},
      {"superatom: no record, its child no hierarchy", {superatom, child}, all, "|SgD:1:c:1::::|"},
      {"polymer only: indices from 0", {data, polymer, child}, smiles::cx_fields::k_polymer, "|Sg:mon:0:::::|"},
      {"polymer parent of data", {polymer, child}, all, "|SgD:1:c:1::::,Sg:mon:0:::::,SgH:1:0|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto block = group_block("CCCCCCCCCC", c.groups, c.fields);
    ASSERT_TRUE(block) << block.error().message();
    EXPECT_EQ(*block, c.block);
  }
}

TEST(CxSmartsWriter, SubstanceGroupFailuresHaveTheirKinds) {
  using Tag = model::SubstanceGroupKind::Tag;
  model::SubstanceGroup head = group_of(Tag::StructuralRepeatUnit, {AtomId{0}});
  set_group_prop(head, "XBHEAD", model::PropertyValue::of_int(1));
  model::SubstanceGroup corr = group_of(Tag::StructuralRepeatUnit, {AtomId{0}});
  set_group_prop(corr, "XBCORR", text_value("1 2"));
  model::SubstanceGroup fields = data_group({AtomId{0}}, "f", "v");
  set_group_prop(fields, "DATAFIELDS", text_value("v"));
  model::SubstanceGroup keyed = data_group({AtomId{0}}, "k", "v");
  set_group_prop(keyed, "index", text_value("abc"));
  model::SubstanceGroup orphan = data_group({AtomId{0}}, "o", "v");
  orphan.parent = SubstanceGroupId{9};
  model::SubstanceGroup far_atom = data_group({AtomId{7}}, "a", "v");
  model::SubstanceGroup far_bond = group_of(Tag::StructuralRepeatUnit, {AtomId{0}});
  far_bond.head_crossing_bonds = {BondId{0}, BondId{6}};
  struct Case {
    std::string_view name;
    model::SubstanceGroup group;
    std::string_view message;
  };
  const Case cases[] = {
      {"XBHEAD property", head,
       "SGroup SubstanceGroupId(0) property XBHEAD: bad_any_cast from Int to vector<unsigned int>"},
      {"XBCORR property", corr,
       "SGroup SubstanceGroupId(0) property XBCORR: bad_any_cast from String to vector<unsigned int>"},
      {"DATAFIELDS not a list", fields, "CX property value has the wrong source type: "},
      {"index not a number", keyed, "SGroup SubstanceGroupId(0) property index: "},
      {"parent outside the list", orphan, "query graph is invalid: SGroup 0 parent 9 is outside 1 groups"},
      {"group atom outside the graph", far_atom, "CX source atom 7 is outside reverse order of length 3"},
      {"crossing bond outside the graph", far_bond, "CX source bond 6 is outside order of length 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto block = group_block("CCC", {c.group});
    ASSERT_FALSE(block) << *block;
    EXPECT_EQ(block.error().message().substr(0, c.message.size()), c.message);
  }
  // An atom store whose computed-key list is no list of texts cannot be listed for atomProp.
  model::QueryGraph listed = graph_of("CC");
  set_prop(listed.atoms[1], "note", "n");
  set_prop(listed.atoms[1], "__computedProps", "x");
  auto unlisted = write_query_cx_extensions(listed, {0, 1}, {0}, smiles::cx_fields::k_all);
  ASSERT_FALSE(unlisted);
  EXPECT_NE(unlisted.error().get_if<SmartsWriteError::CxPropertyList>(), nullptr) << unlisted.error().message();
  EXPECT_EQ(unlisted.error().message().substr(0, 33), "property listing failed on atom 1");

  model::QueryGraph counter = graph_of("CC");
  ASSERT_TRUE(counter.props.insert(PropertyText("_cxsmilesOutputIndex"), text_value("x")));
  counter.substance_groups = {data_group({AtomId{0}}, "n", "v")};
  auto bad_start = write_query_cx_extensions(counter, {0, 1}, {0}, smiles::cx_fields::k_all);
  ASSERT_FALSE(bad_start);
  EXPECT_NE(bad_start.error().get_if<SmartsWriteError::CxMoleculePropertyUInt>(), nullptr)
      << bad_start.error().message();
}

// A cis ring double bond in a ring of nine is written against its reference atoms: missing ones are
// refused naming the bond and the side that needs one, one the atom order does not reach by index.
TEST(CxSmartsWriter, RingDoubleBondConfigurationNeedsItsReferenceAtoms) {
  model::QueryGraph g = graph_of("C1CCCC(C)=CCCC1");
  g.source_ring_info.initialized = true;
  g.source_ring_info.find_type = 1;
  g.source_ring_info.atom_rings = {
      {AtomId{0}, AtomId{1}, AtomId{2}, AtomId{3}, AtomId{4}, AtomId{6}, AtomId{7}, AtomId{8}, AtomId{9}}};
  g.source_ring_info.bond_rings = {
      {BondId{0}, BondId{1}, BondId{2}, BondId{3}, BondId{5}, BondId{6}, BondId{7}, BondId{8}, BondId{9}}};
  g.bonds[5].bond.stereo = types::BondStereo::Cis;
  g.bonds[5].bond.set_stereo_atoms({AtomId{3}, AtomId{7}});
  const std::vector<std::uint64_t> atoms{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<std::uint64_t> bonds{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  model::QueryGraph written = g;
  auto block = write_query_cx_extensions(written, atoms, bonds, smiles::cx_fields::k_all);
  ASSERT_TRUE(block) << block.error().message();
  EXPECT_EQ(*block, "|c:5|");

  model::QueryGraph missing = g;
  missing.bonds[5].bond.clear_stereo_atoms();
  auto refused = write_query_cx_extensions(missing, atoms, bonds, smiles::cx_fields::k_all);
  ASSERT_FALSE(refused) << *refused;
  EXPECT_EQ(refused.error(), SmartsWriteError(SmartsWriteError::CxRingStereoReferenceMissing{5, 0}));
  EXPECT_EQ(refused.error().message(), "CX ring bond 5 has no source stereo atoms for side 0");

  // The same ring with the methyl on the double bond's end: only that side needs a reference.
  model::QueryGraph end_side = graph_of("C1CCCC=C(C)CCC1");
  end_side.source_ring_info = g.source_ring_info;
  end_side.source_ring_info.atom_rings = {
      {AtomId{0}, AtomId{1}, AtomId{2}, AtomId{3}, AtomId{4}, AtomId{5}, AtomId{7}, AtomId{8}, AtomId{9}}};
  end_side.source_ring_info.bond_rings = {
      {BondId{0}, BondId{1}, BondId{2}, BondId{3}, BondId{4}, BondId{6}, BondId{7}, BondId{8}, BondId{9}}};
  end_side.bonds[4].bond.stereo = types::BondStereo::Trans;
  auto end_refused = write_query_cx_extensions(end_side, atoms, bonds, smiles::cx_fields::k_all);
  ASSERT_FALSE(end_refused) << *end_refused;
  EXPECT_EQ(end_refused.error(), SmartsWriteError(SmartsWriteError::CxRingStereoReferenceMissing{4, 1}));

  model::QueryGraph methyl_reference = g;
  methyl_reference.bonds[5].bond.set_stereo_atoms({AtomId{5}, AtomId{7}});
  auto outside = write_query_cx_extensions(methyl_reference, {0, 1, 2, 3, 4}, bonds, smiles::cx_fields::k_all);
  ASSERT_FALSE(outside) << *outside;
  EXPECT_EQ(outside.error().message(), "CX ring atomOrder index 5 is outside 5 items");
}

// Label and value texts are escaped where a CX delimiter would end them early.
TEST(CxSmartsWriter, TextsWithDelimitersAreEscaped) {
  model::QueryGraph g = graph_of("CC");
  set_prop(g.atoms[0], "atomLabel", "a;b$c");
  set_prop(g.atoms[1], "note", "p,q:r");
  const std::string text = cx_smarts(g);
  EXPECT_EQ(text.find("a;b"), std::string::npos) << text;
  const model::QueryGraph back = graph_of(text);
  const model::PropertyValue* label = back.atoms[0].properties.props.get("atomLabel");
  ASSERT_NE(label, nullptr) << text;
  EXPECT_EQ(*label->as_string(), PropertyText("a;b$c")) << text;
  const model::PropertyValue* note = back.atoms[1].properties.props.get("note");
  ASSERT_NE(note, nullptr) << text;
  EXPECT_EQ(*note->as_string(), PropertyText("p,q:r")) << text;
}

TEST(CxSmartsWriter, ConformerChoice) {
  model::QueryGraph g = graph_of("CC");
  model::Conformer2D flat;
  flat.coords = {{0.0, 0.0}, {1.5, 0.0}};
  g.conformers_2d.push_back(flat);
  EXPECT_EQ(cx_smarts(g), "CC |(0,0,;1.5,0,)|");

  model::Conformer3D solid;
  solid.coords = {{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}};
  solid.is_3d = true;
  g.conformers_3d.push_back(solid);
  auto mixed = query_graph_to_cx_smarts(g, {});
  ASSERT_FALSE(mixed);
  EXPECT_EQ(mixed.error().message(),
            "query CX source conformer order: mixed coordinate collections lack their source conformer order");
  ASSERT_TRUE(g.set_source_conformer_order(
      std::vector<types::CoordinateDimension>{types::CoordinateDimension::ThreeD, types::CoordinateDimension::TwoD}));
  EXPECT_EQ(cx_smarts(g), "CC |(0,0,1;1,0,)|");

  model::QueryGraph copy = g;
  auto without = write_query_cx_extensions(copy, {0, 1}, {0}, smiles::cx_fields::k_all_but_coords);
  ASSERT_TRUE(without);
  EXPECT_EQ(*without, "");
}

TEST(CxSmartsWriter, OrdersOutsideTheGraphAreRefused) {
  model::QueryGraph g = graph_of("CC");
  auto atom = write_query_cx_extensions(g, {0, 5}, {0}, smiles::cx_fields::k_all);
  ASSERT_FALSE(atom);
  EXPECT_EQ(atom.error().message(), "CX source atom 5 is outside reverse order of length 2");
  auto bond = write_query_cx_extensions(g, {0, 1}, {3}, smiles::cx_fields::k_all);
  ASSERT_FALSE(bond);
  EXPECT_EQ(bond.error().message(), "CX source bond 3 is outside order of length 1");
}

// A bond without a wedge is marked from its Mol file configuration; a value there that is no
// unsigned number names the bond, while a wedged bond's value is never read.
TEST(CxSmartsWriter, UnreadableBondConfigurationNamesItsBond) {
  const auto with_cfg = [](model::PropertyValue value, types::BondDirection direction) {
    model::QueryGraph g = graph_of("CCO");
    g.bonds[1].bond.direction = direction;
    g.bonds[1].bond.edit_properties(
        [&](model::PropertyStore& p) { std::ignore = p.insert(PropertyText("_MolFileBondCfg"), std::move(value)); });
    return g;
  };
  model::QueryGraph text = with_cfg(model::PropertyValue::of_string(PropertyText("up")), types::BondDirection::None);
  auto r = write_query_cx_extensions(text, {0, 1, 2}, {0, 1}, smiles::cx_fields::k_all);
  ASSERT_FALSE(r) << *r;
  ASSERT_NE(r.error().get_if<SmartsWriteError::CxBondPropertyUInt>(), nullptr) << r.error().message();
  EXPECT_EQ(r.error().message().substr(0, 31), "bond 1 property _MolFileBondCfg") << r.error().message();

  model::QueryGraph negative = with_cfg(model::PropertyValue::of_int(-1), types::BondDirection::None);
  auto n = write_query_cx_extensions(negative, {0, 1, 2}, {0, 1}, smiles::cx_fields::k_all);
  ASSERT_FALSE(n) << *n;
  EXPECT_EQ(n.error().kind(), "CxBondPropertyUInt");

  model::QueryGraph wavy = with_cfg(model::PropertyValue::of_string(PropertyText("up")), types::BondDirection::Unknown);
  auto w = write_query_cx_extensions(wavy, {0, 1, 2}, {0, 1}, smiles::cx_fields::k_all);
  if (!w) {
    EXPECT_NE(w.error().kind(), "CxBondPropertyUInt") << w.error().message();
  }
}

// Stereo groups are collected from the query graph: a member outside it fails as the collection.
TEST(CxSmartsWriter, StereoGroupMembersOutsideTheGraphAreRefused) {
  const auto with_group = [](std::vector<AtomId> atoms, std::vector<BondId> bonds) {
    model::QueryGraph g = graph_of("C[C@H](F)Cl");
    model::StereoGroup group;
    group.kind = model::StereoGroupKind::Or;
    group.atoms = std::move(atoms);
    group.bonds = std::move(bonds);
    g.stereo_groups.push_back(std::move(group));
    return g;
  };
  model::QueryGraph fine = with_group({AtomId{1}}, {});
  EXPECT_NE(cx_smarts(fine).find("o1:"), std::string::npos) << cx_smarts(fine);
  for (auto [atoms, bonds, message] :
       std::initializer_list<std::tuple<std::vector<AtomId>, std::vector<BondId>, std::string_view>>{
           {{AtomId{7}}, {}, "atom 7"}, {{AtomId{1}}, {BondId{9}}, "bond 9"}}) {
    model::QueryGraph g = with_group(atoms, bonds);
    auto r = write_query_cx_extensions(g, {0, 1, 2, 3}, {0, 1, 2}, smiles::cx_fields::k_all);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error().kind(), "CxStereoGroup") << r.error().message();
    EXPECT_EQ(r.error().message().substr(0, 35), "CX source stereo-group collection: ") << r.error().message();
    EXPECT_NE(r.error().message().find(message), std::string::npos) << r.error().message();
  }
}

// A failure of the block's coordinate text is the query writer's own kind, with the CX writer's error
// inside, not a traversal failure.
TEST(CxSmartsWriter, ShortConformerIsACoordinateOutputFailure) {
  model::QueryGraph g = graph_of("CCO");
  model::Conformer3D short_one;
  short_one.coords = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
  g.conformers_3d.push_back(short_one);
  auto r = write_query_cx_extensions(g, {0, 1, 2}, {0, 1}, smiles::cx_fields::k_all);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().get_if<SmartsWriteError::CxCoordinateOutput>(), nullptr) << r.error().message();
  EXPECT_EQ(r.error().message(), "query CX coordinate output: CX conformer atom 2 is outside 2 coordinate rows");
}

// One line per bond, in a fixed order: its atoms, order, wedge and double-bond configuration.
std::vector<std::string> bond_lines(const model::QueryGraph& g) {
  std::vector<std::string> out;
  for (const model::QueryBond& q : g.bonds) {
    const model::Bond& b = q.bond;
    std::string line = std::to_string(index(b.begin)) + ">" + std::to_string(index(b.end)) + " order " +
                       std::to_string(static_cast<int>(b.order)) + " direction " +
                       std::to_string(static_cast<int>(b.direction)) + " stereo " +
                       std::to_string(static_cast<int>(b.stereo));
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A recursive SMARTS numbers its bonds with the outer ones, as the reader counts them: a chain bond
// once the atom after it is read, a ring bond at its closing digit. The records of the outer bonds
// must carry those numbers, before and after the recursive atom, at any depth of nesting.
TEST(CxSmartsWriter, BondRecordsBesideRecursiveSmarts) {
  struct Case {
    std::string_view smarts;
    std::string_view written;
  };
  const Case cases[] = {
      {"N->[$(*~C)]", "N-[$(*~C)] |C:0.1|"},
      {"[C$(*~C)]->N", "[C&$(*~C)]-N |C:0.1|"},
      {"[!$(CC)]->C", "[!$(CC)]-C |C:0.1|"},
      {"[$(CC),$(CCC)]->C", "[$(CC),$(CCC)]-C |C:0.3|"},
      {"[$(C1CC1)]->C", "[$(C1CC1)]-C |C:0.3|"},
      // A record on the bond before the recursive atom keeps its number.
      {"N->C[$(CC)]", "N-C[$(CC)] |C:0.0|"},
      {"N->[$(*~C)]C->O", "N-[$(*~C)]C-O |C:0.1,2.3|"},
      {"N->[$(*~[$(C~N)])]C->O", "N-[$(*~[$(C~N)])]C-O |C:0.2,2.4|"},
      // A ring bond closed after the recursive atom.
      {"C1C[$(CC)]C->1", "C1C[$(CC)]C->1 |C:3.4|"},
      // Other fragments go on counting.
      {"N->[$(*~C)].[$(CC)]C~C |Z:4|", "N-[$(*~C)].[$(CC)]C~C |C:0.1,Z:4|"},
      {"[$(CC)]C(F)(Cl)C->N |w:1.1|", "[$(CC)]C(F)(Cl)C-N |w:1.1,C:4.5|"},
      {"[$(CC)]C1CCCC=CCC1 |ctu:6|", "[$(CC)]C1CCCC=CCC1 |ctu:6|"},
      // No record reaches a bond inside a recursive SMARTS: its dative bond stays in the text.
      {"[$(*->C)]C", "[$(*->C)]C"},
      {"N->[$(*->C)]", "N-[$(*->C)] |C:0.1|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smarts);
    const model::QueryGraph g = graph_of(c.smarts);
    EXPECT_EQ(cx_smarts(g), c.written);
    const model::QueryGraph back = graph_of(c.written);
    EXPECT_EQ(cx_smarts(back), c.written);
    EXPECT_EQ(bond_lines(back), bond_lines(g));
  }
  // Asked to write no dative bond, the recursive SMARTS writes none either.
  EXPECT_EQ(query_graph_to_cx_smarts(graph_of("[$(*->C)]C"), {.include_dative_bonds = false}), "[$(*-C)]C");
}

// The atoms of each listed bond, "begin-end".
std::vector<std::string> ends_of(const model::QueryGraph& g, const std::vector<BondId>& bonds) {
  std::vector<std::string> out;
  for (BondId b : bonds) {
    const model::Bond& bond = g.bonds.at(index(b)).bond;
    out.push_back(std::to_string(index(bond.begin)) + "-" + std::to_string(index(bond.end)));
  }
  return out;
}

// The reader takes a polymer's crossing bonds as rows of the graph it builds, where the ring bonds
// follow the chain bonds; a crossing bond written after a ring closure has another row than its
// position, and kept its group only when the writer gave it that row.
TEST(CxSmartsWriter, PolymerCrossingBondsAreTheRowsReadBack) {
  struct Case {
    std::string_view smarts;
    std::string_view written;
  };
  const Case cases[] = {
      {"C1CC1C(C)(C)C |Sg:n:4::ht:3,4:5|", "C1CC1C(C)(C)C |Sg:n:4::ht:3,4::|"},
      {"C1CC1C(C)C |Sg:n:3::ht:2,3:4|", "C1CC1C(C)C |Sg:n:3::ht:2,3::|"},
      // Two rings under one reused label, read back in text order.
      {"C1CC1C2CC2C(C)C |Sg:n:6::ht:6,7:8|", "C1CC1C1CC1C(C)C |Sg:n:6::ht:6,7::|"},
      {"CC(C)(C)C1CC1 |Sg:n:1::ht:0,1:2|", "CC(C)(C)C1CC1 |Sg:n:1::ht:0,1::|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smarts);
    const model::QueryGraph g = graph_of(c.smarts);
    ASSERT_EQ(g.substance_groups.size(), 1u);
    EXPECT_EQ(cx_smarts(g), c.written);
    const model::QueryGraph back = graph_of(c.written);
    EXPECT_EQ(cx_smarts(back), c.written);
    ASSERT_EQ(back.substance_groups.size(), 1u);
    EXPECT_EQ(ends_of(back, back.substance_groups[0].head_crossing_bonds),
              ends_of(g, g.substance_groups[0].head_crossing_bonds));
  }
}

// CXSMILES read as a molecule, written as CXSMARTS and read back as a query keep what the block
// carries.
TEST(CxSmartsWriter, MoleculeBlocksReadBackAsQueries) {
  struct Case {
    std::string_view cxsmiles;
    void (*check)(const model::QueryGraph&);
  };
  const Case cases[] = {
      {"CCO |(0,0,;1.5,0,;2.25,1.3,)|",
       [](const model::QueryGraph& q) { ASSERT_EQ(q.conformers_3d.size() + q.conformers_2d.size(), 1u); }},
      {"C[C@H](F)C[C@@H](C)Cl |o1:1,&1:4|", [](const model::QueryGraph& q) { EXPECT_EQ(q.stereo_groups.size(), 2u); }},
      {"CCC |SgD:1:pKa:4.2::::|",
       [](const model::QueryGraph& q) {
         ASSERT_EQ(q.substance_groups.size(), 1u);
         EXPECT_EQ(q.substance_groups[0].atoms, (std::vector<AtomId>{AtomId{1}}));
       }},
      {"*CC* |$R1;;;$|",
       [](const model::QueryGraph& q) {
         const model::PropertyValue* label = q.atoms[0].properties.props.get("atomLabel");
         ASSERT_NE(label, nullptr);
       }},
      {"CCC |LN:1:1.3|", [](const model::QueryGraph& q) { EXPECT_NE(q.props.get("_molLinkNodes"), nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cxsmiles);
    const smiles::ParsedMolecule m = test_support::parsed(c.cxsmiles);
    auto text = molecule_to_smarts(
        core::MoleculeRef{.topology = m.topology, .properties = m.props, .coordinates = m.coordinates}, {}, true);
    ASSERT_TRUE(text) << text.error().message();
    SCOPED_TRACE(*text);
    auto back = parse_smarts(*text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->atoms.size(), m.topology.atom_count());
    c.check(*back);
  }
}

}  // namespace
}  // namespace quillmere::search

namespace quillmere::search {
namespace {

using test::graph_of;

// A query graph of `smiles` with the valence facts a sanitized molecule caches, which the
// atropisomer wedge pickers read; `twisted` gets clockwise atropisomer stereo.
model::QueryGraph atropisomer_graph(std::string_view smiles, BondId twisted) {
  const test_support::SanitizedMolecule m = test_support::sanitized(smiles);
  model::QueryGraph g = graph_of(smiles);
  EXPECT_EQ(g.atoms.size(), m.topology.atom_count());
  for (std::size_t i = 0; i < g.atoms.size() && i < m.valence.implicit_hydrogens.size(); ++i) {
    g.atoms[i].properties.source_valence_facts = {static_cast<std::int8_t>(m.valence.explicit_valence[i]),
                                                  static_cast<std::int8_t>(m.valence.implicit_hydrogens[i])};
  }
  g.bonds[index(twisted)].bond.stereo = types::BondStereo::AtropCw;
  return g;
}

Result<std::string, SmartsWriteError> block_in_atom_order(model::QueryGraph g, std::uint32_t fields) {
  std::vector<std::uint64_t> atoms(g.atoms.size());
  std::vector<std::uint64_t> bonds(g.bonds.size());
  for (std::uint64_t i = 0; i < atoms.size(); ++i) atoms[i] = i;
  for (std::uint64_t i = 0; i < bonds.size(); ++i) bonds[i] = i;
  return write_query_cx_extensions(g, atoms, bonds, fields);
}

// With atropisomer wedges asked for alone, the axes are wedged by the query graph's own picker: the
// field is the one the full bond configuration writes for a graph without centres, also when the
// atoms carry no cached hydrogen counts, and a failure of the picker is the stereo-group
// collection's kind with the atropisomer error inside.
TEST(CxSmartsWriter, AtropisomerWedgesAloneUseTheQueryPicker) {
  const std::uint32_t alone = smiles::cx_fields::k_bond_atropisomer;
  const std::uint32_t full = smiles::cx_fields::k_bond_cfg;
  const model::QueryGraph biaryl = atropisomer_graph("Cc1ccccc1-c1ccccc1C", BondId{6});
  auto axis_only = block_in_atom_order(biaryl, alone);
  ASSERT_TRUE(axis_only) << axis_only.error().message();
  EXPECT_EQ(*axis_only, "|wU:6.5|");
  auto configured = block_in_atom_order(biaryl, full);
  ASSERT_TRUE(configured) << configured.error().message();
  EXPECT_EQ(*axis_only, *configured);

  model::QueryGraph no_facts = biaryl;
  for (model::QueryAtom& a : no_facts.atoms) a.properties.source_valence_facts = {-1, -1};
  auto uncached = block_in_atom_order(no_facts, alone);
  ASSERT_TRUE(uncached) << uncached.error().message();
  EXPECT_EQ(*uncached, *axis_only);

  // 3D rows without the 3D flag are a drawing, in whose plane an axis standing along z has no
  // direction.
  model::QueryGraph upright = biaryl;
  model::Conformer3D rows;
  for (std::size_t i = 0; i < upright.atoms.size(); ++i) rows.coords.push_back({static_cast<double>(i), 1.0, 0.0});
  rows.coords[6] = {0.0, 0.0, 0.0};
  rows.coords[7] = {0.0, 0.0, 1.5};
  upright.conformers_3d.push_back(rows);
  auto refused = block_in_atom_order(upright, alone | smiles::cx_fields::k_coords);
  ASSERT_FALSE(refused) << *refused;
  const auto* group = refused.error().get_if<SmartsWriteError::CxStereoGroup>();
  ASSERT_NE(group, nullptr) << refused.error().message();
  EXPECT_EQ(refused.error().message(),
            "CX source stereo-group collection: source Point3D normalization failed: cannot normalize zero-length "
            "vector from atom 6 to atom 7");
  const errors::ErrorRef cause = errors::ErrorRef::of(refused.error()).source();
  ASSERT_TRUE(cause);
  EXPECT_EQ(cause.type_name(), "AtropisomerError");
}

// Without a conformer a wedge beside an axis is turned by the written order of the axis's carriers;
// an axis end with none is refused naming the axis, whichever mode writes the wedge.
TEST(CxSmartsWriter, AWedgeBesideAnAxisNeedsCarriersOnBothEnds) {
  model::QueryGraph g = atropisomer_graph("CCC", BondId{0});
  g.bonds[1].bond.direction = types::BondDirection::BeginWedge;
  for (std::uint32_t fields : {smiles::cx_fields::k_all_but_coords, smiles::cx_fields::k_bond_atropisomer}) {
    SCOPED_TRACE(fields);
    auto refused = block_in_atom_order(g, fields);
    ASSERT_FALSE(refused) << *refused;
    EXPECT_EQ(refused.error(), SmartsWriteError(SmartsWriteError::CxBondConfigAtropMissingCarriers{0}));
    EXPECT_EQ(refused.error().message(), "Internal error - should not occur (atrop bond 0)");
  }
  // With carriers on both ends the wedge is written.
  model::QueryGraph carried = atropisomer_graph("CCCC", BondId{1});
  carried.bonds[2].bond.direction = types::BondDirection::BeginWedge;
  auto written = block_in_atom_order(carried, smiles::cx_fields::k_all_but_coords);
  ASSERT_TRUE(written) << written.error().message();
}

}  // namespace
}  // namespace quillmere::search
