// Pending neighbour lists: the adjacency entries of bonds appended since an adjacency was built.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/model/adjacency.hpp"

namespace quillmere::model {

/// Neighbour entries of bonds appended since an adjacency was last built, one list per atom row.
/// The lists share one flat pool, so appending a bond costs no allocation per atom.
class PendingNeighbors {
 public:
  PendingNeighbors() = default;
  explicit PendingNeighbors(std::uint64_t atom_count) : head_(atom_count, k_none), tail_(atom_count, k_none) {}

  /// Number of lists (atom rows covered).
  [[nodiscard]] std::uint64_t list_count() const noexcept { return head_.size(); }
  /// One more empty list, for an atom row appended to the graph.
  void add_list() {
    head_.push_back(k_none);
    tail_.push_back(k_none);
  }
  /// Appends an entry to `atom`'s list, which must exist.
  void push(AtomId atom, AdjacencyEntry entry);
  /// The bond of the first entry of `atom`'s list whose neighbour is `neighbor`.
  [[nodiscard]] std::optional<BondId> find(AtomId atom, AtomId neighbor) const noexcept;
  /// The entries of `atom`'s list in order.
  [[nodiscard]] std::vector<AdjacencyEntry> entries(AtomId atom) const;
  [[nodiscard]] bool empty() const noexcept { return nodes_.empty(); }
  /// Empties every list; the number of lists stays.
  void clear() noexcept;

 private:
  static constexpr std::uint64_t k_none = ~std::uint64_t{0};
  struct Node {
    AdjacencyEntry entry;
    std::uint64_t next;
  };
  std::vector<std::uint64_t> head_;
  std::vector<std::uint64_t> tail_;
  std::vector<Node> nodes_;
};

}  // namespace quillmere::model
