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

  [[nodiscard]] std::span<const std::uint64_t> bonds() const noexcept { return {bonds_.data(), size_}; }
  [[nodiscard]] std::span<const std::uint64_t> atoms() const noexcept { return {atoms_.data(), atom_count_}; }
  [[nodiscard]] std::uint32_t degree(std::uint64_t atom) const noexcept { return degree_[atom]; }
  [[nodiscard]] std::uint64_t begin_atom(std::uint64_t bond) const noexcept { return begin_[bond]; }
  [[nodiscard]] std::uint64_t end_atom(std::uint64_t bond) const noexcept { return end_[bond]; }

  /// Calls `visit(*this)` once for every connected subgraph of `min_length` to `max_length` usable
  /// bonds (1 <= min_length <= max_length); with `root`, only for those with a bond at that atom.
  template <class Visit>
  void run(std::uint64_t min_length, std::uint64_t max_length, std::optional<std::uint64_t> root, Visit&& visit) {
    const std::uint64_t bond_count = usable_.size();
    // A subgraph holds at most max_length bonds, and a bond is marked by one level at a time.
    bonds_.assign(std::min(max_length, bond_count), 0);
    atoms_.assign(degree_.size(), 0);
    marked_.assign(bond_count, 0);
    forbidden_.assign(bond_count, 0);
    for (std::uint64_t b = 0; b < bond_count; ++b) {
      if (!usable_[b]) continue;
      if (root && begin_[b] != *root && end_[b] != *root) continue;
      // A subgraph is found from its first key bond: later keys never take an earlier one.
      forbidden_[b] = 1;
      add(b);
      const std::uint64_t row = offsets_[b + 1] - offsets_[b];
      reserve_candidates(row);
      std::copy_n(entries_.begin() + static_cast<std::ptrdiff_t>(offsets_[b]), row, candidates_.begin());
      top_ = row;
      extend(min_length, max_length, 0, visit);
      remove();
    }
  }

 private:
  void add(std::uint64_t bond) {
    bonds_[size_++] = bond;
    const std::uint64_t u = begin_[bond], v = end_[bond];
    if (degree_[u]++ == 0) atoms_[atom_count_++] = u;
    if (degree_[v]++ == 0) atoms_[atom_count_++] = v;
  }
  // Undoes the last add: an atom whose degree falls back to 0 was the last one that add listed.
  void remove() {
    const std::uint64_t bond = bonds_[--size_];
    if (--degree_[end_[bond]] == 0) --atom_count_;
    if (--degree_[begin_[bond]] == 0) --atom_count_;
  }
  void reserve_candidates(std::size_t n) {
    if (n > candidates_.size()) candidates_.resize(std::max(n, 2 * candidates_.size()));
  }

  // Each level sees the bonds forbidden when it was entered plus those it tries itself; its
  // candidates, candidates_[lo, top_), are what was left of its parent's plus the new bond's
  // neighbours, and sit above its parent's in one table. A level's marks are undone when it returns.
  template <class Visit>
  void extend(std::uint64_t min_length, std::uint64_t max_length, std::size_t lo, Visit& visit) {
    const std::uint64_t size = size_;
    if (size >= min_length) visit(*this);
    if (size >= max_length) {
      top_ = lo;
      return;
    }
    const std::size_t marks = marks_;
    std::size_t hi = top_;
    if (size + 1 == max_length) {
      // The children are the last level: they are visited in place, without candidates of their own.
      while (hi > lo) {
        const std::uint64_t c = candidates_[--hi];
        if (forbidden_[c]) continue;
        forbidden_[c] = 1;
        marked_[marks_++] = c;
        add(c);
        visit(*this);
        remove();
      }
    } else {
      while (hi > lo) {
        const std::uint64_t c = candidates_[--hi];
        if (forbidden_[c]) continue;
        forbidden_[c] = 1;
        marked_[marks_++] = c;
        const std::size_t child = top_;
        reserve_candidates(child + (hi - lo) + (offsets_[c + 1] - offsets_[c]));
        std::uint64_t* table = candidates_.data();
        std::copy_n(table + lo, hi - lo, table + child);
        std::size_t top = child + (hi - lo);
        for (std::uint64_t i = offsets_[c]; i < offsets_[c + 1]; ++i)
          if (!forbidden_[entries_[i]]) table[top++] = entries_[i];
        top_ = top;
        add(c);
        extend(min_length, max_length, child, visit);
        remove();
      }
    }
    for (std::size_t i = marks; i < marks_; ++i) forbidden_[marked_[i]] = 0;
    marks_ = marks;
    top_ = lo;
  }

  std::vector<std::uint64_t> begin_, end_;
  std::vector<std::uint64_t> offsets_, entries_;
  std::vector<std::uint8_t> usable_;
  std::vector<std::uint32_t> degree_;
  // The subgraph's bonds and atoms, the marked bonds and the candidates: tables with their used
  // lengths, sized once per run (the candidates grow as needed).
  std::vector<std::uint64_t> bonds_, atoms_, marked_, candidates_;
  std::size_t size_ = 0, atom_count_ = 0, marks_ = 0, top_ = 0;
  std::vector<std::uint8_t> forbidden_;
};

}  // namespace quillmere::fingerprints
