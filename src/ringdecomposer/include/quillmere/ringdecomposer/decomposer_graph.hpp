// The undirected simple graph that ring-family decomposition works on, and its biconnected split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/ringdecomposer.gen.hpp"

namespace quillmere::ringdecomposer {

using errors::RingDecomposerError;

/// One adjacency entry: the node at the other end and the edge leading there.
struct Neighbor {
  std::size_t node;
  std::size_t edge;
  bool operator==(const Neighbor&) const = default;
};

/// One edge; `low` < `high`.
struct Edge {
  std::size_t id;
  std::size_t low;
  std::size_t high;
  bool operator==(const Edge&) const = default;
};

/// Compressed adjacency rows of a graph: row v is entries[offsets[v] .. offsets[v + 1]).
struct AdjacencyRows {
  std::vector<std::size_t> offsets;
  std::vector<Neighbor> entries;
  [[nodiscard]] std::span<const Neighbor> row(std::size_t v) const {
    return std::span(entries).subspan(offsets[v], offsets[v + 1] - offsets[v]);
  }
};

/// A simple undirected graph over nodes 0 .. node_count − 1. Edge ids count up from 0 in the order
/// edges are added; an edge is listed in both endpoints' rows in that order.
class DecomposerGraph {
 public:
  explicit DecomposerGraph(std::size_t node_count) : node_count_(node_count) {}

  /// Adds the edge and returns its id. Reports NodeOutOfRange (from first, then to), SelfLoop, or
  /// DuplicateEdge (with from and to as given); a failed call changes nothing.
  [[nodiscard]] Result<std::size_t, RingDecomposerError> add_edge(std::size_t from, std::size_t to);

  /// The id of the edge joining a and b, in either order; EdgeNotFound when there is none.
  [[nodiscard]] Result<std::size_t, RingDecomposerError> edge_id(std::size_t a, std::size_t b) const;

  [[nodiscard]] std::size_t node_count() const noexcept { return node_count_; }
  [[nodiscard]] std::size_t edge_count() const noexcept { return edges_.size(); }
  [[nodiscard]] std::span<const Edge> edges() const noexcept { return edges_; }

  /// The adjacency rows, built from the edges in id order (the order each row lists its edges).
  [[nodiscard]] AdjacencyRows adjacency() const;

 private:
  [[nodiscard]] std::uint64_t key(std::size_t low, std::size_t high) const noexcept {
    return static_cast<std::uint64_t>(low) * static_cast<std::uint64_t>(node_count_) + high;
  }
  std::size_t node_count_;
  std::vector<Edge> edges_;
  // Keyed by low·node_count + high; lookups by node pair never scan a row.
  std::unordered_map<std::uint64_t, std::size_t> edge_index_;
};

/// One biconnected component with at least two edges, over local node numbers and edge ids.
struct BiconnectedComponent {
  DecomposerGraph graph{0};
  std::vector<std::size_t> nodes;  // local node -> input node, in first appearance by edge id
  std::vector<std::size_t> edges;  // local edge -> input edge, ascending
};

/// Splits the graph into its biconnected components, dropping bridges, in the order the depth-first
/// search completes them.
[[nodiscard]] std::vector<BiconnectedComponent> split_biconnected_components(const DecomposerGraph& graph);

}  // namespace quillmere::ringdecomposer
