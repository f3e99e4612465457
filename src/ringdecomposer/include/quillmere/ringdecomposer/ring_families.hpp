// Unique ring families and relevant-cycle counts of a graph: the library's entry point.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "quillmere/ringdecomposer/cycle_families.hpp"
#include "quillmere/ringdecomposer/decomposer_graph.hpp"

namespace quillmere::ringdecomposer {

/// One unique ring family: the nodes and edges of all its cycles, in input-graph numbers. Nodes are
/// ordered by the component's local numbering (first appearance by edge id), edges ascending.
struct RingFamily {
  std::vector<std::size_t> nodes;
  std::vector<std::size_t> edges;
  bool operator==(const RingFamily&) const = default;
};

struct RingFamilyDecomposition {
  DecomposerGraph graph{0};          // the input graph, handed back unchanged
  std::vector<RingFamily> families;  // component by component, then by weight and smallest member
  double relevant_cycle_count = 0.0;
};

/// Each factor of a family's count must stay below this (the largest double below 2^512).
inline constexpr double k_path_count_limit = 1.3407807929942596e154;
/// Each family count, and each running sum before an addition, must stay below this (2^1023⁻).
inline constexpr double k_product_limit = 8.988465674311579e307;

/// Decomposes the graph into unique ring families and counts its relevant cycles. Reports
/// EmptyGraph for a graph without nodes, RelevantCycleCountOverflow when a count leaves the finite
/// range, and InvalidShortestPathDag for an inconsistent DAG.
[[nodiscard]] Result<RingFamilyDecomposition, RingDecomposerError> decompose_ring_families(DecomposerGraph graph);

/// The number of paths from `target` to `root` in root's shortest-path DAG (0 when the root is
/// never reached); InvalidShortestPathDag when the DAG's sources are not exactly the target.
[[nodiscard]] Result<double, RingDecomposerError> count_dag_paths(std::size_t root, std::size_t target,
                                                                  const ShortestPathTables& tables);

}  // namespace quillmere::ringdecomposer
