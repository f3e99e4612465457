/*
 * Checks edge insertion, edge look-up and the split into biconnected components on small graphs
 * built from edge lists. The rejected edges and the splits are tables of cases run in a loop, and
 * SCOPED_TRACE puts the case name into a failure message. Edges are numbered from 0 in the order a
 * list gives them, so reordering a list changes the ids a case must expect.
 */
#include "quillmere/ringdecomposer/decomposer_graph.hpp"
#include "support/graphs.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quillmere::ringdecomposer {
namespace {

using test::graph_of;
using test::Pairs;

struct BadEdge {
  const char* name;
  Pairs before;
  std::size_t from, to;
  RingDecomposerError expected;
};

TEST(DecomposerGraph, AddEdgeReportsFirstBrokenRuleAndChangesNothing) {
  // Each case runs on five nodes, so 5 is the first index out of range.
  const BadEdge cases[] = {
      {"self loop", {}, 3, 3, RingDecomposerError::SelfLoop{3}},
      {"duplicate keeps call order", {{0, 1}}, 1, 0, RingDecomposerError::DuplicateEdge{1, 0}},
      {"from checked before to", {}, 7, 9, RingDecomposerError::NodeOutOfRange{7, 5}},
      {"to out of range", {}, 2, 5, RingDecomposerError::NodeOutOfRange{5, 5}},
      {"range before self loop", {}, 6, 6, RingDecomposerError::NodeOutOfRange{6, 5}},
  };
  for (const BadEdge& c : cases) {
    SCOPED_TRACE(c.name);
    DecomposerGraph g = graph_of(5, c.before);
    auto r = g.add_edge(c.from, c.to);
    // Stops the case here, because the next line reads an error that only a rejected edge has.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
    EXPECT_EQ(g.edge_count(), c.before.size());
    // The next edge still gets the next id.
    EXPECT_EQ(g.add_edge(3, 4).value_or(99), c.before.size());
  }
}

TEST(DecomposerGraph, EdgeIdsCountUpAndLookUpEitherWay) {
  DecomposerGraph g = graph_of(4, {{2, 1}, {0, 3}});
  // Added as (2, 1) but stored with the smaller end first, whereas a DuplicateEdge error keeps the
  // caller's order.
  EXPECT_EQ(g.edges()[0], (Edge{0, 1, 2}));
  EXPECT_EQ(*g.edge_id(1, 2), 0u);
  EXPECT_EQ(*g.edge_id(3, 0), 1u);
  auto missing = g.edge_id(3, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (RingDecomposerError{RingDecomposerError::EdgeNotFound{3, 1}}));
  const AdjacencyRows rows = g.adjacency();
  // Node 1 has a single neighbour, node 2, reached through edge 0.
  EXPECT_EQ(std::vector(rows.row(1).begin(), rows.row(1).end()), (std::vector<Neighbor>{{2, 0}}));
}

struct SplitCase {
  const char* name;
  std::size_t n;
  Pairs edges;
  // Order counts: edges 0-5, 1-5 and 0-1 list the nodes as 0, 5, 1.
  std::vector<std::vector<std::size_t>> nodes;  // per component
  // These are ids in the whole graph, not in the component's own graph.
  std::vector<std::vector<std::size_t>> edge_ids;
};

TEST(BiconnectedSplit, ComponentsNodesAndEdges) {
  const SplitCase cases[] = {
      {"tree has none", 4, {{0, 1}, {1, 2}, {1, 3}}, {}, {}},
      {"first appearance by edge id", 6, {{0, 5}, {1, 5}, {0, 1}}, {{0, 5, 1}}, {{0, 1, 2}}},
      // Two triangles joined by the chain 2-3-4: the chain's edges belong to no component.
      {"rings joined by a chain",
       8,
       {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 4}},
       {{4, 5, 6}, {0, 1, 2}},
       {{5, 6, 7}, {0, 1, 2}}},
      // Spiro junction at node 2: it has a local number in both components.
      {"spiro", 5, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 2}}, {{2, 3, 4}, {0, 1, 2}}, {{3, 4, 5}, {0, 1, 2}}},
      {"isolated nodes get no number", 5, {{1, 2}, {2, 3}, {3, 1}}, {{1, 2, 3}}, {{0, 1, 2}}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto comps = split_biconnected_components(graph_of(c.n, c.edges));
    // A count mismatch must end the case, since the loop indexes c.nodes by component.
    ASSERT_EQ(comps.size(), c.nodes.size());
    for (std::size_t k = 0; k < comps.size(); ++k) {
      EXPECT_EQ(comps[k].nodes, c.nodes[k]) << k;
      EXPECT_EQ(comps[k].edges, c.edge_ids[k]) << k;
      EXPECT_EQ(comps[k].graph.node_count(), c.nodes[k].size());
      EXPECT_EQ(comps[k].graph.edge_count(), c.edge_ids[k].size());
    }
  }
}

}  // namespace
}  // namespace quillmere::ringdecomposer
