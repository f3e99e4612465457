// Shortest-path tables, shortest-path DAGs and the cycle families of one biconnected component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/ringdecomposer/decomposer_graph.hpp"

namespace quillmere::ringdecomposer {

inline constexpr std::uint32_t k_no_value = std::numeric_limits<std::uint32_t>::max();

/// Distances, predecessors and reachable sets of one component under the vertex order π (lower
/// degree first, then lower node number), plus the shortest-path DAG of every root that owns a cycle
/// family. Tables are n × n with the root as row.
struct ShortestPathTables {
  std::size_t n = 0;
  AdjacencyRows adj;
  std::vector<std::size_t> degree;
  std::vector<std::uint32_t> dist_table;  // k_no_value: not reached
  std::vector<std::uint32_t> pred_table;  // k_no_value: none
  std::vector<std::uint8_t> reachable_table;
  // DAG of root r: one slot per adjacency entry (a node's DAG predecessors are among its
  // neighbours) and a fill count per node; stored only for roots that own a family.
  std::vector<std::size_t> dag_block;     // per root: block number, or k_no_block
  std::vector<std::uint32_t> dag_slots;   // blocks of adj.entries.size() slots
  std::vector<std::uint32_t> dag_counts;  // blocks of n counts

  static constexpr std::size_t k_no_block = std::numeric_limits<std::size_t>::max();

  /// d(r, v), or nothing when v has not been reached.
  [[nodiscard]] std::optional<std::uint32_t> dist(std::size_t r, std::size_t v) const noexcept {
    const std::uint32_t d = dist_table[r * n + v];
    return d == k_no_value ? std::nullopt : std::optional(d);
  }
  [[nodiscard]] std::optional<std::uint32_t> pred(std::size_t r, std::size_t v) const noexcept {
    const std::uint32_t p = pred_table[r * n + v];
    return p == k_no_value ? std::nullopt : std::optional(p);
  }
  /// Whether v lies in V_r: some shortest path from r to v runs through nodes preceding r in π.
  [[nodiscard]] bool reachable(std::size_t r, std::size_t v) const noexcept { return reachable_table[r * n + v] != 0; }
  /// v precedes u in π.
  [[nodiscard]] bool precedes(std::size_t v, std::size_t u) const noexcept {
    return degree[v] < degree[u] || (degree[v] == degree[u] && v < u);
  }
  /// The DAG predecessors of v toward root r in the order added; empty when r kept no DAG.
  [[nodiscard]] std::span<const std::uint32_t> dag_preds(std::size_t r, std::size_t v) const noexcept {
    const std::size_t b = dag_block[r];
    if (b == k_no_block) return {};
    return std::span(dag_slots).subspan(b * adj.entries.size() + adj.offsets[v], dag_counts[b * n + v]);
  }
};

/// Runs the restricted and then the unrestricted breadth-first pass from every root; DAGs stay empty.
[[nodiscard]] ShortestPathTables build_shortest_path_tables(const DecomposerGraph& graph);

enum class CycleFamilyKind : std::uint8_t { Odd = 0, Even = 1 };

/// One cycle family: every cycle made of a shortest path r→p, a shortest path r→q and the closing
/// edge (p, q) (Odd) or edges (p, apex), (apex, q) (Even). `edge_bits` holds one prototype cycle.
struct CycleFamily {
  CycleFamilyKind kind = CycleFamilyKind::Odd;
  std::optional<std::size_t> apex;
  std::vector<std::uint8_t> edge_bits;  // one byte (0 or 1) per component edge
  std::size_t weight = 0;
  std::size_t root = 0;
  std::size_t p = 0;
  std::size_t q = 0;
  bool relevant = false;
};

/// The cycle families of the component, stably sorted by weight; fills the tables' DAGs.
[[nodiscard]] std::vector<CycleFamily> find_cycle_families(const DecomposerGraph& graph, ShortestPathTables& tables);

/// True when the predecessor chains from a and from b to r share no node but r.
[[nodiscard]] bool paths_meet_only_at_root(std::size_t r, std::size_t a, std::size_t b,
                                           const ShortestPathTables& tables);

}  // namespace quillmere::ringdecomposer
