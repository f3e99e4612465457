// Connected bond subgraphs walked depth first with each atom's degree within the subgraph kept as
// bonds are added and taken away, so that a fingerprint reads a subgraph's shape without rebuilding
// it. The subgraphs are those of the path service's enumeration, each once; only the order in which
// they are met may differ, so it serves callers that keep a set of bits or sums of counts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/model/topology.hpp"

namespace quillmere::fingerprints {

class SubgraphWalk {
 public:
  /// The subgraphs of the bonds `usable` marks; the other bonds take part in none.
  SubgraphWalk(const model::Topology& topology, std::span<const std::uint8_t> usable)
      : begin_(topology.bond_count()), end_(topology.bond_count()), degree_(topology.atom_count(), 0) {
    const std::uint64_t bond_count = topology.bond_count();
    for (const model::Bond& b : topology.bonds()) {
      begin_[index(b.id)] = index(b.begin);
      end_[index(b.id)] = index(b.end);
    }
    // Each usable bond's neighbourhood: the other usable bonds at its ends, the lower-numbered atom's
    // first, in one flat array (count, then fill).
    offsets_.assign(bond_count + 1, 0);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::uint64_t> cursor;
      if (pass == 1) {
        for (std::uint64_t b = 0; b < bond_count; ++b) offsets_[b + 1] += offsets_[b];
        entries_.resize(offsets_[bond_count]);
        cursor.assign(offsets_.begin(), offsets_.end() - 1);
      }
      for (std::uint64_t t = 0; t < topology.atom_count(); ++t) {
        const auto row = topology.neighbors(AtomId{t});
        for (const model::AdjacencyEntry& e : row) {
          const std::uint64_t b = index(e.bond);
          if (!usable[b]) continue;
          for (const model::AdjacencyEntry& other : row) {
            if (other.bond == e.bond || !usable[index(other.bond)]) continue;
            if (pass == 0) {
              ++offsets_[b + 1];
            } else {
              entries_[cursor[b]++] = index(other.bond);
            }
          }
        }
      }
    }
    usable_.assign(usable.begin(), usable.end());
  }

  [[nodiscard]] std::span<const std::uint64_t> bonds() const noexcept { return bonds_; }
  [[nodiscard]] std::span<const std::uint64_t> atoms() const noexcept { return atoms_; }
  [[nodiscard]] std::uint32_t degree(std::uint64_t atom) const noexcept { return degree_[atom]; }
  [[nodiscard]] std::uint64_t begin_atom(std::uint64_t bond) const noexcept { return begin_[bond]; }
  [[nodiscard]] std::uint64_t end_atom(std::uint64_t bond) const noexcept { return end_[bond]; }

  /// Calls `visit(*this)` once for every connected subgraph of `min_length` to `max_length` usable
  /// bonds (1 <= min_length <= max_length); with `root`, only for those with a bond at that atom.
  template <class Visit>
  void run(std::uint64_t min_length, std::uint64_t max_length, std::optional<std::uint64_t> root, Visit&& visit) {
    forbidden_.assign(usable_.size(), 0);
    for (std::uint64_t b = 0; b < usable_.size(); ++b) {
      if (!usable_[b]) continue;
      if (root && begin_[b] != *root && end_[b] != *root) continue;
      // A subgraph is found from its first key bond: later keys never take an earlier one.
      forbidden_[b] = 1;
      add(b);
      candidates_.assign(entries_.begin() + static_cast<std::ptrdiff_t>(offsets_[b]),
                         entries_.begin() + static_cast<std::ptrdiff_t>(offsets_[b + 1]));
      extend(min_length, max_length, 0, visit);
      remove();
    }
  }

 private:
  void add(std::uint64_t bond) {
    bonds_.push_back(bond);
    for (std::uint64_t a : {begin_[bond], end_[bond]})
      if (degree_[a]++ == 0) atoms_.push_back(a);
  }
  void remove() {
    const std::uint64_t bond = bonds_.back();
    bonds_.pop_back();
    for (std::uint64_t a : {end_[bond], begin_[bond]})
      if (--degree_[a] == 0) atoms_.pop_back();
  }

  // Each level sees the bonds forbidden when it was entered plus those it tries itself; its
  // candidates are what was left of its parent's plus the new bond's neighbours, and sit above its
  // parent's in one table. A level's marks are undone when it returns.
  template <class Visit>
  void extend(std::uint64_t min_length, std::uint64_t max_length, std::size_t lo, Visit& visit) {
    const std::uint64_t size = bonds_.size();
    if (size >= min_length) visit(*this);
    if (size >= max_length) {
      candidates_.resize(lo);
      return;
    }
    const std::size_t marks = marked_.size();
    std::size_t hi = candidates_.size();
    if (size + 1 == max_length) {
      // The children are the last level: they are visited in place, without candidates of their own.
      while (hi > lo) {
        const std::uint64_t c = candidates_[--hi];
        if (forbidden_[c]) continue;
        forbidden_[c] = 1;
        marked_.push_back(c);
        add(c);
        visit(*this);
        remove();
      }
    } else {
      while (hi > lo) {
        const std::uint64_t c = candidates_[--hi];
        if (forbidden_[c]) continue;
        forbidden_[c] = 1;
        marked_.push_back(c);
        const std::size_t child = candidates_.size();
        candidates_.resize(child + (hi - lo));
        std::copy_n(candidates_.begin() + static_cast<std::ptrdiff_t>(lo), hi - lo,
                    candidates_.begin() + static_cast<std::ptrdiff_t>(child));
        for (std::uint64_t i = offsets_[c]; i < offsets_[c + 1]; ++i)
          if (!forbidden_[entries_[i]]) candidates_.push_back(entries_[i]);
        add(c);
        extend(min_length, max_length, child, visit);
        remove();
      }
    }
    for (std::size_t i = marks; i < marked_.size(); ++i) forbidden_[marked_[i]] = 0;
    marked_.resize(marks);
    candidates_.resize(lo);
  }

  std::vector<std::uint64_t> begin_, end_;
  std::vector<std::uint64_t> offsets_, entries_;
  std::vector<std::uint8_t> usable_;
  std::vector<std::uint32_t> degree_;
  std::vector<std::uint64_t> bonds_, atoms_;
  std::vector<std::uint8_t> forbidden_;
  std::vector<std::uint64_t> marked_, candidates_;
};

}  // namespace quillmere::fingerprints
