// The read-only graph that the ring searches walk: atom count, bond rows and neighbour rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "quillmere/model/adjacency.hpp"
#include "quillmere/model/bond.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// Where the neighbour rows come from: a topology's adjacency, or one explicit row per atom.
class NeighborSource {
 public:
  explicit NeighborSource(const model::Adjacency& adjacency) noexcept : adjacency_(&adjacency) {}
  explicit NeighborSource(std::span<const std::span<const model::AdjacencyEntry>> rows) noexcept : rows_(rows) {}

  /// The row of atom a in stored order; empty when the source has no row for it.
  [[nodiscard]] std::span<const model::AdjacencyEntry> neighbors(std::uint64_t a) const noexcept {
    if (adjacency_ != nullptr) return adjacency_->neighbors(a);
    return a < rows_.size() ? rows_[a] : std::span<const model::AdjacencyEntry>{};
  }

  /// Writes `neighbors(a)` for every atom a below `out.size()` into `out[a]`. An adjacency's rows
  /// are read from its row starts in one pass; a row the table cannot hold is asked for as
  /// `neighbors` asks, which refuses it there.
  void rows_into(std::span<std::span<const model::AdjacencyEntry>> out) const noexcept {
    if (adjacency_ == nullptr) {
      for (std::size_t a = 0; a < out.size(); ++a) out[a] = neighbors(a);
      return;
    }
    const std::span<const std::uint32_t> starts = adjacency_->offsets();
    const model::AdjacencyEntry* const entries = adjacency_->entries().data();
    const std::uint64_t entry_count = adjacency_->entries().size();
    const std::size_t held = starts.size() < 2 ? 0 : std::min<std::size_t>(out.size(), starts.size() - 1);
    for (std::size_t a = 0; a < held; ++a) {
      const std::uint32_t b = starts[a], e = starts[a + 1];
      out[a] = b <= e && e <= entry_count ? std::span(entries + b, e - b) : adjacency_->neighbors(a);
    }
    for (std::size_t a = held; a < out.size(); ++a) out[a] = {};
  }

 private:
  const model::Adjacency* adjacency_ = nullptr;
  std::span<const std::span<const model::AdjacencyEntry>> rows_;
};

/// A borrowed graph for ring perception. Of a bond row the searches read its order, id (its index),
/// begin and end; rows are read in stored order, which decides the order of the rings found.
struct RingGraphView {
  std::uint64_t atom_count = 0;
  std::span<const model::Bond> bonds;
  NeighborSource neighbors_source;
  /// Whether the rows are the build of the bond rows (as a topology's are): each bond listed once at
  /// each end, nothing else. Searches may then read the bonds where they would walk the rows, and
  /// need not test the entries' range: set by `of` alone, whose topology is valid by construction.
  bool rows_from_bonds = false;

  [[nodiscard]] std::uint64_t bond_count() const noexcept { return bonds.size(); }
  [[nodiscard]] std::span<const model::AdjacencyEntry> neighbors(std::uint64_t a) const noexcept {
    return neighbors_source.neighbors(a);
  }

  /// The view of a topology: its atoms, bond rows and adjacency.
  [[nodiscard]] static RingGraphView of(const model::Topology& t) noexcept {
    return {t.atom_count(), t.bonds(), NeighborSource(t.adjacency()), true};
  }
};

}  // namespace quillmere::core
