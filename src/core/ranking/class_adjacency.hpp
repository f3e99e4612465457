// Edge counts between the classes of a partition, for the canonical ranking's sparse path.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace quillmere::core::detail::rank_refine {

constexpr std::uint32_t k_none = std::numeric_limits<std::uint32_t>::max();

// Edge counts between pairs of classes, with each class's list of the classes it touches, so that
// the neighbours of a class that is renumbered whole can be found without visiting its atoms.
class ClassAdjacency {
 public:
  void reset(std::uint32_t cells, std::size_t edges) {
    head_.assign(cells, k_none);
    nodes_.clear();
    nodes_.reserve(2 * edges + 16);
    // Room for every edge at half load: the pairs start as few as the first classes allow, and the
    // table grows when renumbering leaves too many dead ones.
    std::size_t cap = 64;
    while (cap < 2 * edges) cap *= 2;
    keys_.assign(cap, k_empty);
    counts_.assign(cap, 0);
    used_ = 0;
    seen_.assign(cells, 0);
  }

  void add(std::uint32_t a, std::uint32_t b) {
    if (++slot(a, b) != 1) return;
    link(a, b);
    if (a != b) link(b, a);
  }

  void remove(std::uint32_t a, std::uint32_t b) { --slot(a, b); }

  // Calls f(cell) once for every class with an edge to `cell` that `counted(other)` says is still
  // counted, dropping the other list entries: the caller stops counting a pair for good once it
  // has no use for it.
  template <class F, class C>
  void for_each_neighbour_class(std::uint32_t cell, F&& f, C&& counted) {
    std::uint32_t prev = k_none;
    seen_list_.clear();
    for (std::uint32_t i = head_[cell]; i != k_none;) {
      const std::uint32_t other = nodes_[i].cell;
      const std::uint32_t next = nodes_[i].next;
      if (seen_[other] || !counted(other) || count(cell, other) == 0) {
        (prev == k_none ? head_[cell] : nodes_[prev].next) = next;
      } else {
        seen_[other] = 1;
        seen_list_.push_back(other);
        f(other);
        prev = i;
      }
      i = next;
    }
    for (std::uint32_t c : seen_list_) seen_[c] = 0;
  }

 private:
  struct Node {
    std::uint32_t cell;
    std::uint32_t next;
  };
  static constexpr std::uint64_t k_empty = std::numeric_limits<std::uint64_t>::max();

  [[nodiscard]] static std::uint64_t key(std::uint32_t a, std::uint32_t b) noexcept {
    return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
  }
  [[nodiscard]] static std::size_t hash(std::uint64_t k) noexcept {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }

  [[nodiscard]] std::uint32_t count(std::uint32_t a, std::uint32_t b) const noexcept {
    const std::uint64_t k = key(a, b);
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = hash(k) & mask;; i = (i + 1) & mask) {
      if (keys_[i] == k) return counts_[i];
      if (keys_[i] == k_empty) return 0;
    }
  }

  std::uint32_t& slot(std::uint32_t a, std::uint32_t b) {
    if (2 * (used_ + 1) > keys_.size()) grow();
    const std::uint64_t k = key(a, b);
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = hash(k) & mask;
    while (keys_[i] != k && keys_[i] != k_empty) i = (i + 1) & mask;
    if (keys_[i] == k_empty) {
      keys_[i] = k;
      ++used_;
    }
    return counts_[i];
  }

  // Rebuilds the table without the pairs whose count fell to zero.
  void grow() {
    std::vector<std::uint64_t> old_keys = std::move(keys_);
    std::vector<std::uint32_t> old_counts = std::move(counts_);
    std::size_t live = 0;
    for (std::size_t i = 0; i < old_keys.size(); ++i) live += old_keys[i] != k_empty && old_counts[i] != 0;
    std::size_t cap = 64;
    while (cap < 4 * live) cap *= 2;
    keys_.assign(cap, k_empty);
    counts_.assign(cap, 0);
    used_ = live;
    const std::size_t mask = cap - 1;
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] == k_empty || old_counts[i] == 0) continue;
      std::size_t j = hash(old_keys[i]) & mask;
      while (keys_[j] != k_empty) j = (j + 1) & mask;
      keys_[j] = old_keys[i];
      counts_[j] = old_counts[i];
    }
  }

  void link(std::uint32_t from, std::uint32_t to) {
    nodes_.push_back({to, head_[from]});
    head_[from] = static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> counts_;
  std::size_t used_ = 0;
  std::vector<std::uint32_t> head_;
  std::vector<Node> nodes_;
  std::vector<std::uint8_t> seen_;
  std::vector<std::uint32_t> seen_list_;
};

}  // namespace quillmere::core::detail::rank_refine
