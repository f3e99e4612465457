// CXSMARTS: the CX block after a written query graph or molecule, its fields in output positions,
// and CXSMILES read as molecules, written as CXSMARTS and read back as queries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "quillmere/smiles/cx_write.hpp"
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
  auto block = write_query_cx_extensions(copy, written->atom_output_order, written->bond_output_order,
                                         smiles::cx_fields::k_all);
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

// CXSMILES read as a molecule, written as CXSMARTS and read back as a query keep what the block
// carries.
TEST(CxSmartsWriter, MoleculeBlocksReadBackAsQueries) {
  struct Case {
    std::string_view cxsmiles;
    void (*check)(const model::QueryGraph&);
  };
  const Case cases[] = {
      {"CCO |(0,0,;1.5,0,;2.25,1.3,)|",
       [](const model::QueryGraph& q) {
         ASSERT_EQ(q.conformers_3d.size() + q.conformers_2d.size(), 1u);
       }},
      {"C[C@H](F)C[C@@H](C)Cl |o1:1,&1:4|",
       [](const model::QueryGraph& q) { EXPECT_EQ(q.stereo_groups.size(), 2u); }},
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
      {"CCC |LN:1:1.3|",
       [](const model::QueryGraph& q) { EXPECT_NE(q.props.get("_molLinkNodes"), nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cxsmiles);
    const smiles::ParsedMolecule m = test_support::parsed(c.cxsmiles);
    auto text = molecule_to_smarts(core::MoleculeRef{.topology = m.topology, .properties = m.props, .coordinates = m.coordinates}, {}, true);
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
