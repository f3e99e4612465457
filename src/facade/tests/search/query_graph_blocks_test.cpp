// The molecule as a query graph: neighbour lists, the name property, bond queries and the copies.
#include "quillmere/facade/search/query_graph_blocks.hpp"

#include <gtest/gtest.h>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/predicate.hpp"
#include "support/molecules.hpp"

namespace quillmere::facade {
namespace {

// Converts a molecule's topology, coordinate and property blocks into a query graph and checks the
// rows that come out. Each test builds a small topology from element numbers and atom pairs,
// passes it to query_graph_from_molecule_blocks and reads the graph's lists directly. The call
// returns either a graph or an error, so a test asserts which one it holds before reading it.
TEST(QueryGraphFromBlocks, NoBondsGiveEmptyNeighbourLists) {
  const Topology t = testing::topology({6, 8, 7}, {});
  auto g = query_graph_from_molecule_blocks(t, CoordinateBlock{}, PropertiesBlock{});
  ASSERT_TRUE(g) << g.error().message();
  ASSERT_EQ(g->adjacency.size(), 3u);
  for (const auto& list : g->adjacency) EXPECT_TRUE(list.empty());
  for (const model::QueryAtom& a : g->atoms) EXPECT_EQ(a.predicate_origin, model::PredicateOrigin::CarrierDerived);
  EXPECT_FALSE(g->source_ring_info.initialized);
  EXPECT_FALSE(g->source_conformer_order.has_value());
}

TEST(QueryGraphFromBlocks, NameBecomesTheNameProperty) {
  PropertiesBlock named;
  named.name = "ethanol";
  // "zeta" goes in before the name key, so the sorted order checked below cannot come from the
  // order of insertion.
  ASSERT_TRUE(named.props.insert(types::PropertyText("zeta"), model::PropertyValue::of_int(1)));
  // The store already holds the value "old" under the name key. The block's name field must
  // replace it, which leaves two entries rather than three.
  ASSERT_TRUE(named.props.insert(types::PropertyText(model::keys::k_name),
                                 model::PropertyValue::of_string(types::PropertyText("old"))));
  const Topology t = testing::topology({6, 6, 8}, {{0, 1}, {1, 2}});
  auto g = query_graph_from_molecule_blocks(t, CoordinateBlock{}, named);
  ASSERT_TRUE(g) << g.error().message();
  const model::PropertyValue* name = g->props.get(model::keys::k_name);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->as_string()->view(), "ethanol");
  // Insertion order is the keys' sorted order: "_Name" before "zeta".
  ASSERT_EQ(g->props.entries().size(), 2u);
  EXPECT_EQ(g->props.entries()[0].key.view(), model::keys::k_name);

  PropertiesBlock unnamed;
  ASSERT_TRUE(unnamed.props.insert(types::PropertyText("zeta"), model::PropertyValue::of_int(1)));
  auto plain = query_graph_from_molecule_blocks(t, CoordinateBlock{}, unnamed);
  ASSERT_TRUE(plain);
  // With no name in the block, the properties reach the graph unchanged and no name entry is made
  // up.
  EXPECT_EQ(plain->props, unnamed.props);
}

TEST(QueryGraphFromBlocks, BondQueriesStayPredicates) {
  Topology t = testing::topology({6, 6, 8}, {{0, 1}, {1, 2}});
  const model::BondPredicateTree query = model::BondPredicateTree::negate(model::BondPredicateTree{});
  // Bond 1 alone gets a query. Bond 0 stays plain, so the two origins can be compared within one
  // graph.
  EXPECT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& row) { row.set_query(model::BondQuery{query}); }));
  CoordinateBlock coords;
  coords.conformers_2d.push_back(testing::conformer_2d(0, 3));
  coords.source_conformer_order = std::vector<types::CoordinateDimension>{types::CoordinateDimension::TwoD};
  auto g = query_graph_from_molecule_blocks(t, coords, PropertiesBlock{});
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_EQ(g->bonds[0].predicate_origin, model::PredicateOrigin::CarrierDerived);
  EXPECT_EQ(g->bonds[1].predicate_origin, model::PredicateOrigin::Explicit);
  EXPECT_EQ(g->bonds[1].predicate, query);
  // The query has moved into the graph row's predicate, so the copied bond must no longer carry it
  // as well.
  EXPECT_FALSE(g->bonds[1].bond.query());
  // Each entry is a neighbour atom followed by the bond that leads to it. Atom 1 reaches atom 0
  // through bond 0 and atom 2 through bond 1.
  EXPECT_EQ(g->adjacency[1], (model::QueryNeighborList{{0, 0}, {2, 1}}));
  EXPECT_EQ(g->conformers_2d, coords.conformers_2d);
  EXPECT_EQ(g->source_conformer_order, coords.source_conformer_order);

  // The order now names one 2D and one 3D conformer while the block still stores one 2D and no 3D,
  // so the counts disagree and the conversion must fail.
  coords.source_conformer_order->push_back(types::CoordinateDimension::ThreeD);
  auto mismatch = query_graph_from_molecule_blocks(t, coords, PropertiesBlock{});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(),
            "query graph coordinate validation failed: source conformer order contains 1 2D and 1 3D entries; "
            "expected 1 and 0");
}

}  // namespace
}  // namespace quillmere::facade
