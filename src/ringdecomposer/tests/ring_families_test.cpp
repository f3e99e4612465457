#include "quillmere/ringdecomposer/ring_families.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "quillmere/ringdecomposer/cycle_families.hpp"
#include "quillmere/ringdecomposer/relevance.hpp"
#include "support/graphs.hpp"

namespace quillmere::ringdecomposer {
namespace {

using test::graph_of;
using test::Pairs;

// A ring 0 .. n-1 added as (i, i + 1) and finally (0, n - 1).
Pairs ring(std::size_t n, std::size_t offset = 0) {
  Pairs out;
  for (std::size_t i = 0; i + 1 < n; ++i) out.emplace_back(offset + i, offset + i + 1);
  out.emplace_back(offset, offset + n - 1);
  return out;
}

Pairs join(Pairs a, const Pairs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CycleFamilies, SingleRingsGiveOneFamilyWithPinnedEnds) {
  struct Case {
    std::size_t size;
    CycleFamilyKind kind;
    std::size_t root, p, q;
    std::optional<std::size_t> apex;
  };
  const Case cases[] = {{6, CycleFamilyKind::Even, 5, 1, 3, 2}, {5, CycleFamilyKind::Odd, 4, 2, 1, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    DecomposerGraph g = graph_of(c.size, ring(c.size));
    ShortestPathTables t = build_shortest_path_tables(g);
    for (std::size_t r = 0; r < c.size; ++r) EXPECT_FALSE(t.reachable(r, r));
    const auto families = find_cycle_families(g, t);
    ASSERT_EQ(families.size(), 1u);
    const CycleFamily& f = families[0];
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.root, c.root);
    EXPECT_EQ(f.p, c.p);
    EXPECT_EQ(f.q, c.q);
    EXPECT_EQ(f.apex, c.apex);
    EXPECT_EQ(f.weight, c.size);
    EXPECT_EQ(f.edge_bits, std::vector<std::uint8_t>(c.size, 1));
    EXPECT_FALSE(f.relevant);
  }
}

TEST(CycleFamilies, DistanceOneNodeWithReachableNeighbourHasRootAsDagPredecessor) {
  DecomposerGraph g = graph_of(6, ring(6));
  ShortestPathTables t = build_shortest_path_tables(g);
  const auto families = find_cycle_families(g, t);
  // Root 5: nodes 0 and 4 are at distance 1 and each has a neighbour in V_5.
  EXPECT_EQ(std::vector(t.dag_preds(5, 0).begin(), t.dag_preds(5, 0).end()), (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(std::vector(t.dag_preds(5, 4).begin(), t.dag_preds(5, 4).end()), (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(std::vector(t.dag_preds(5, 2).begin(), t.dag_preds(5, 2).end()), (std::vector<std::uint32_t>{1, 3}));
}

struct DecomposeCase {
  const char* name;
  std::size_t n;
  Pairs edges;
  std::vector<std::size_t> family_sizes;  // nodes per family, in result order
  double count;
};

// Five hubs in a cycle, each neighbouring pair joined by two paths of two edges.
Pairs hub_cycle() {
  Pairs out;
  std::size_t next = 5;
  for (std::size_t h = 0; h < 5; ++h) {
    for (int k = 0; k < 2; ++k) {
      out.emplace_back(h, next);
      out.emplace_back(next, (h + 1) % 5);
      ++next;
    }
  }
  return out;
}

TEST(DecomposeRingFamilies, FamiliesAndRelevantCycleCounts) {
  const DecomposeCase cases[] = {
      {"nodes without edges", 3, {}, {}, 0},
      {"tree", 4, {{0, 1}, {1, 2}, {1, 3}}, {}, 0},
      {"six-membered ring", 6, ring(6), {6}, 1},
      // Naphthalene-like: the ten-membered perimeter is the sum of the two hexagons.
      {"two hexagons sharing an edge", 10, join(ring(6), {{5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 0}}), {6, 6}, 2},
      // Two nodes of degree 3 joined by three paths of two edges.
      {"three four-rings through two nodes", 5, {{0, 2}, {2, 1}, {0, 3}, {3, 1}, {0, 4}, {4, 1}}, {4, 4, 4}, 3},
      {"five hubs", 15, hub_cycle(), {4, 4, 4, 4, 4, 15}, 37},
      // Cubane: six four-membered faces, each its own family.
      {"cube",
       8,
       {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}},
       {4, 4, 4, 4, 4, 4},
       6},
  };
  for (const DecomposeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t edge_count = c.edges.size();
    auto r = decompose_ring_families(graph_of(c.n, c.edges));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->graph.node_count(), c.n);
    EXPECT_EQ(r->graph.edge_count(), edge_count);
    std::vector<std::size_t> sizes;
    for (const RingFamily& f : r->families) sizes.push_back(f.nodes.size());
    EXPECT_EQ(sizes, c.family_sizes);
    EXPECT_EQ(r->relevant_cycle_count, c.count);
  }
}

TEST(DecomposeRingFamilies, HubCycleBigFamilyHoldsEverythingWith32Cycles) {
  auto r = decompose_ring_families(graph_of(15, hub_cycle()));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->families.size(), 6u);
  const RingFamily& big = r->families[5];
  EXPECT_EQ(big.nodes.size(), 15u);
  ASSERT_EQ(big.edges.size(), 20u);
  for (std::size_t e = 0; e < 20; ++e) EXPECT_EQ(big.edges[e], e);
}

TEST(DecomposeRingFamilies, SingleRingFamilyListsItsNodesAndEdges) {
  auto r = decompose_ring_families(graph_of(6, ring(6)));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->families.size(), 1u);
  EXPECT_EQ(r->families[0].nodes, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(r->families[0].edges, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

TEST(DecomposeRingFamilies, ComponentFoundFirstComesFirst) {
  // A triangle on nodes 3..5 and a square on 0..2 + 6, joined by the bridge 2-3. The depth-first
  // search completes the triangle first.
  const Pairs edges = {{0, 1}, {1, 2}, {2, 6}, {6, 0}, {2, 3}, {3, 4}, {4, 5}, {5, 3}};
  auto r = decompose_ring_families(graph_of(7, edges));
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->families.size(), 2u);
  EXPECT_EQ(r->families[0].nodes, (std::vector<std::size_t>{3, 4, 5}));
  EXPECT_EQ(r->families[0].edges, (std::vector<std::size_t>{5, 6, 7}));
  EXPECT_EQ(r->families[1].nodes, (std::vector<std::size_t>{0, 1, 2, 6}));
  EXPECT_EQ(r->relevant_cycle_count, 2);
}

TEST(DecomposeRingFamilies, EmptyGraphFails) {
  auto r = decompose_ring_families(DecomposerGraph(0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (RingDecomposerError{RingDecomposerError::EmptyGraph{}}));
  EXPECT_EQ(r.error().message(), "graph has no nodes");
}

TEST(Relevance, SumOfShorterCyclesIsNotRelevant) {
  // Two hexagons sharing an edge: three families would include the perimeter, if found; every
  // family that is found and is a sum of shorter ones must be marked not relevant.
  DecomposerGraph g = graph_of(10, join(ring(6), {{5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 0}}));
  auto comps = split_biconnected_components(g);
  ASSERT_EQ(comps.size(), 1u);
  ShortestPathTables t = build_shortest_path_tables(comps[0].graph);
  auto families = find_cycle_families(comps[0].graph, t);
  const FamilyClassification cls = classify_cycle_families(comps[0].graph, t, families);
  std::size_t relevant = 0;
  for (const CycleFamily& f : families) {
    if (f.relevant) {
      ++relevant;
      EXPECT_EQ(f.weight, 6u);
    }
  }
  EXPECT_EQ(relevant, 2u);
  EXPECT_EQ(cls.unique_family_count(), 2u);
}

TEST(CountDagPaths, TwoByThreePathsContributeSix) {
  // Root 0 reaches p = 3 through two middle nodes and q = 7 through three; p and q are joined by
  // an apex 8. The cycle family (0, p, q, apex) counts 2 · 3 = 6 cycles.
  const Pairs edges = {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {0, 4}, {0, 5}, {0, 6}, {4, 7}, {5, 7}, {6, 7}, {3, 8}, {7, 8}};
  auto r = decompose_ring_families(graph_of(9, edges));
  ASSERT_TRUE(r.has_value());
  // Four-rings: one through 1 and 2, three through 4, 5 and 6; then the six variants of the
  // six-ring 0-a-3-8-7-b.
  EXPECT_EQ(r->relevant_cycle_count, 1 + 3 + 6);
}

}  // namespace
}  // namespace quillmere::ringdecomposer
