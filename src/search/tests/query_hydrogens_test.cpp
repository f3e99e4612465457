// Query hydrogen merging: which hydrogen atoms merge, the terms their neighbours gain, and what
// groups, stereo groups and conformers keep.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quillmere/search/smarts_parse.hpp"
#include "support/query_text.hpp"

namespace quillmere::search {
namespace {

using test::graph_of;
using test::tree_text;

const SmartsParseParams k_merge{.merge_hs = true};

struct MergeCase {
  std::string_view smarts;
  std::size_t atoms;
  std::size_t bonds;
  std::vector<std::string_view> predicates;  // of the atoms kept, in order
};

TEST(QueryHydrogens, WhichHydrogensMerge) {
  const MergeCase cases[] = {
      {"C([H])[H]", 1, 0, {"And(And(AtomType(C), Not(HydrogenCount(0))), Not(HydrogenCount(1)))"}},
      {"[#1]C", 1, 0, {"And(AtomType(C), Not(HydrogenCount(0)))"}},
      // A match-anything atom takes the first term in place of joining it.
      {"*[H]", 1, 0, {"Not(HydrogenCount(0))"}},
      // Isotope-labelled hydrogens stay, with their bond.
      {"[2H]C", 2, 1, {"And(AtomicNumber(1), Isotope(2))", "AtomType(C)"}},
      // Hydrogens bonded only to hydrogens stay.
      {"[H][H]", 2, 1, {"AtomicNumber(1)", "AtomicNumber(1)"}},
      // A plain hydrogen between two heavy atoms is removed once and counted for both.
      {"C[H]N", 2, 0, {"And(AtomType(C), Not(HydrogenCount(0)))", "And(AtomType(N), Not(HydrogenCount(0)))"}},
      // An And-hydrogen merges with one neighbour, not with two.
      {"[#1&+0]C", 1, 0, {"And(AtomType(C), Not(HydrogenCount(0)))"}},
      {"C[#1&+0]C", 3, 2, {"AtomType(C)", "And(AtomicNumber(1), FormalCharge(0))", "AtomType(C)"}},
      // A hydrogen written as an alternative never merges.
      {"[#1,C]C", 2, 1, {"Or(AtomicNumber(1), AtomType(C))", "AtomType(C)"}},
      {"[C&$(*),#1]C", 2, 1, {"Or(And(AtomType(C), Recursive($(*), 100)), AtomicNumber(1))", "AtomType(C)"}},
      // A hydrogen count is not a hydrogen atom.
      {"[H1]C", 2, 1, {"HydrogenCount(1)", "AtomType(C)"}},
      {"CCO", 3, 2, {"AtomType(C)", "AtomType(C)", "AtomType(O)"}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.smarts);
    const model::QueryGraph g = graph_of(c.smarts, k_merge);
    ASSERT_EQ(g.atoms.size(), c.atoms);
    EXPECT_EQ(g.bonds.size(), c.bonds);
    for (std::size_t a = 0; a < c.atoms; ++a) {
      EXPECT_EQ(tree_text(g.atoms[a].predicate), c.predicates[a]) << a;
      EXPECT_EQ(index(g.atoms[a].id), a);
    }
  }
}

TEST(QueryHydrogens, RecursiveQueriesMergeAtAnyDepth) {
  const model::QueryGraph g = graph_of("[$([C;$(C[H])])]", k_merge);
  const auto* outer = g.atoms[0].predicate.leaf()->get_if<model::AtomPredicate::RecursiveSmarts>();
  ASSERT_NE(outer, nullptr);
  const model::QueryGraph& level1 = *outer->value.query_graph;
  ASSERT_EQ(level1.atoms.size(), 1u);
  const auto& and_node = std::get<model::AtomPredicateTree::And>(level1.atoms[0].predicate.node());
  const auto* inner = and_node.operands[1].leaf()->get_if<model::AtomPredicate::RecursiveSmarts>();
  ASSERT_NE(inner, nullptr);
  const model::QueryGraph& level2 = *inner->value.query_graph;
  ASSERT_EQ(level2.atoms.size(), 1u);
  EXPECT_TRUE(level2.bonds.empty());
  EXPECT_EQ(tree_text(level2.atoms[0].predicate), "And(AtomType(C), Not(HydrogenCount(0)))");
  EXPECT_EQ(inner->value.serial_number, 100u);
  EXPECT_EQ(outer->value.serial_number, 101u);
}

TEST(QueryHydrogens, GroupsAndConformersFollowTheRemoval) {
  // C0, H1, H2, C3, O4 with bonds C0-H1, C0-H2, C0-C3, C3-O4.
  model::QueryGraph g = graph_of("C([H])([H])CO");
  model::Conformer3D conformer{.id = 7, .coords = {}, .is_3d = true, .props = {}};
  for (int a = 0; a < 5; ++a) conformer.coords.push_back({double(a), 0.0, 0.0});
  ASSERT_TRUE(g.add_conformer_3d(conformer));
  g.stereo_groups = {model::StereoGroup{.atoms = {AtomId{1}}}, model::StereoGroup{.kind = model::StereoGroupKind::Or,
                                                                                  .atoms = {AtomId{0}, AtomId{3}},
                                                                                  .bonds = {BondId{0}, BondId{3}}}};
  std::vector<model::SubstanceGroup> groups(4);
  groups[0].atoms = {AtomId{1}};  // holds a merged hydrogen
  groups[1].atoms = {AtomId{3}};  // a child of the removed group
  groups[1].parent = SubstanceGroupId{0};
  groups[2].atoms = {AtomId{3}, AtomId{4}};  // kept, renumbered
  groups[2].bonds = {BondId{3}};
  groups[3].atoms = {AtomId{0}};  // kept, its parent is kept
  groups[3].parent = SubstanceGroupId{2};
  for (std::size_t i = 0; i < groups.size(); ++i) groups[i].id = SubstanceGroupId{i};
  ASSERT_TRUE(g.set_substance_groups(groups));

  ASSERT_TRUE(merge_query_hydrogens(g));
  ASSERT_EQ(g.atoms.size(), 3u);
  ASSERT_EQ(g.bonds.size(), 2u);
  EXPECT_EQ(index(g.bonds[1].bond.begin), 1u);
  EXPECT_EQ(index(g.bonds[1].bond.end), 2u);
  ASSERT_EQ(g.conformers_3d.size(), 1u);
  EXPECT_EQ(g.conformers_3d[0].id, 7u);
  ASSERT_EQ(g.conformers_3d[0].coords.size(), 3u);
  EXPECT_EQ(g.conformers_3d[0].coords[1].x, 3.0);
  ASSERT_EQ(g.stereo_groups.size(), 1u);  // the group of the hydrogen alone is gone
  EXPECT_EQ(g.stereo_groups[0].atoms, (std::vector<AtomId>{AtomId{0}, AtomId{1}}));
  EXPECT_EQ(g.stereo_groups[0].bonds, (std::vector<BondId>{BondId{1}}));
  ASSERT_EQ(g.substance_groups.size(), 2u);
  EXPECT_EQ(index(g.substance_groups[0].id), 0u);
  EXPECT_EQ(g.substance_groups[0].atoms, (std::vector<AtomId>{AtomId{1}, AtomId{2}}));
  EXPECT_EQ(g.substance_groups[0].bonds, (std::vector<BondId>{BondId{1}}));
  EXPECT_EQ(g.substance_groups[1].parent, SubstanceGroupId{0});
  EXPECT_TRUE(model::validate_query_graph(g));
}

TEST(QueryHydrogens, GraphWithoutHydrogensIsRebuilt) {
  model::QueryGraph g = graph_of("CC=O");
  g.bonds[0].predicate_origin = model::PredicateOrigin::CarrierDerived;
  g.bonds[1].bond.set_query(model::BondQuery{});
  g.source_ring_info.initialized = true;
  ASSERT_TRUE(merge_query_hydrogens(g));
  ASSERT_EQ(g.atoms.size(), 3u);
  ASSERT_EQ(g.bonds.size(), 2u);
  for (const model::QueryBond& b : g.bonds) {
    EXPECT_EQ(b.predicate_origin, model::PredicateOrigin::Explicit);
    EXPECT_FALSE(b.bond.query());
  }
  EXPECT_EQ(g.source_ring_info, model::SourceRingInfo{});
}

TEST(QueryHydrogens, FailuresLeaveTheGraphAsItWas) {
  model::QueryGraph g = graph_of("C[H]");
  g.atoms[0].predicate = model::AtomPredicate(model::AtomPredicate::RecursiveSmarts{});
  const model::QueryGraph before = g;
  EXPECT_EQ(merge_query_hydrogens(g).error().message(), "recursive structure query has no owned query graph");
  EXPECT_EQ(g, before);

  model::QueryGraph t = graph_of("C[H]");
  auto order = model::TemplateAttachmentOrder::create({model::TemplateAttachment{AtomId{1}, "a"}});
  ASSERT_TRUE(order);
  t.atoms[0].properties.set_template_attachment_order(*order);
  const model::QueryGraph kept = t;
  EXPECT_EQ(merge_query_hydrogens(t).error().message(),
            "template attachment remap failed for carrier atom 0: template attachment entry 0 loses referenced atom 1");
  EXPECT_EQ(t, kept);
}

}  // namespace
}  // namespace quillmere::search
