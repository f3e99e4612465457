// The bond sets that Morgan environments cover, in two stores: dense bit rows for molecules of up to
// a few thousand bonds, sorted bond lists beyond, where rows of B bits per atom would grow with the
// square of the molecule. Both order and compare sets alike, so they give the same environments.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/model/adjacency.hpp"

namespace quillmere::fingerprints::detail {

/// Bond sets as rows of ceil(B / 64) words, bit b of word b / 64 for bond b.
class DenseNeighbourhoods {
 public:
  using Word = std::uint64_t;

  void start(std::size_t atoms, std::size_t bonds) {
    words_ = (bonds + 63) / 64;
    current_.assign(atoms * words_, 0);
    grown_.assign(atoms * words_, 0);
  }
  void begin_layer() { std::copy(current_.begin(), current_.end(), grown_.begin()); }
  void keep(std::size_t /*atom*/) noexcept {}  // begin_layer already copied every row
  void grow(std::size_t atom, std::span<const model::AdjacencyEntry> neighbors) noexcept {
    Word* row = grown_.data() + atom * words_;
    for (const model::AdjacencyEntry& e : neighbors) {
      const std::uint64_t b = index(e.bond);
      row[b / 64] |= Word{1} << (b % 64);
      const Word* other = current_.data() + index(e.neighbor) * words_;
      for (std::size_t w = 0; w < words_; ++w) row[w] |= other[w];
    }
  }
  void end_layer() noexcept { current_.swap(grown_); }

  /// The set grown in this layer (valid until `end_layer`).
  [[nodiscard]] std::span<const Word> grown(std::size_t atom) const noexcept {
    return {grown_.data() + atom * words_, words_};
  }
  /// The sets as unsigned numbers whose most significant bit is the highest bond's.
  [[nodiscard]] static int compare(std::span<const Word> a, std::span<const Word> b) noexcept {
    for (std::size_t w = a.size(); w-- > 0;) {
      if (a[w] != b[w]) return a[w] < b[w] ? -1 : 1;
    }
    return 0;
  }

 private:
  std::size_t words_ = 0;
  std::vector<Word> current_;
  std::vector<Word> grown_;
};

/// Bond sets as ascending lists of bond indices, rebuilt row by row each layer.
class SparseNeighbourhoods {
 public:
  using Word = std::uint32_t;

  void start(std::size_t atoms, std::size_t /*bonds*/) {
    current_.clear();
    current_offsets_.assign(atoms + 1, 0);
    grown_.clear();
    grown_offsets_.assign(1, 0);
  }
  void begin_layer() {
    grown_.clear();
    grown_offsets_.assign(1, 0);
  }
  void keep(std::size_t atom) {
    const auto row = current(atom);
    grown_.insert(grown_.end(), row.begin(), row.end());
    grown_offsets_.push_back(grown_.size());
  }
  void grow(std::size_t atom, std::span<const model::AdjacencyEntry> neighbors) {
    const std::size_t first = grown_.size();
    for (const model::AdjacencyEntry& e : neighbors) {
      grown_.push_back(static_cast<Word>(index(e.bond)));
      const auto other = current(index(e.neighbor));
      grown_.insert(grown_.end(), other.begin(), other.end());
    }
    std::sort(grown_.begin() + static_cast<std::ptrdiff_t>(first), grown_.end());
    grown_.erase(std::unique(grown_.begin() + static_cast<std::ptrdiff_t>(first), grown_.end()), grown_.end());
    grown_offsets_.push_back(grown_.size());
    static_cast<void>(atom);
  }
  void end_layer() noexcept {
    current_.swap(grown_);
    current_offsets_.swap(grown_offsets_);
  }

  [[nodiscard]] std::span<const Word> grown(std::size_t atom) const noexcept {
    return {grown_.data() + grown_offsets_[atom], grown_offsets_[atom + 1] - grown_offsets_[atom]};
  }
  /// The same order as the dense rows: the highest bond in only one of the sets decides.
  [[nodiscard]] static int compare(std::span<const Word> a, std::span<const Word> b) noexcept {
    std::size_t i = a.size();
    std::size_t j = b.size();
    while (i > 0 && j > 0) {
      --i;
      --j;
      if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    }
    if (i == 0 && j == 0) return 0;
    return i == 0 ? -1 : 1;
  }

 private:
  [[nodiscard]] std::span<const Word> current(std::size_t atom) const noexcept {
    if (current_offsets_.size() <= atom + 1) return {};
    return {current_.data() + current_offsets_[atom], current_offsets_[atom + 1] - current_offsets_[atom]};
  }

  std::vector<Word> current_;
  std::vector<std::size_t> current_offsets_;
  std::vector<Word> grown_;
  std::vector<std::size_t> grown_offsets_;
};

/// A set of bond sets; only membership is asked. Keys are copied into one arena.
template <class Word>
class NeighbourhoodSet {
 public:
  void clear(std::size_t expected) {
    arena_.clear();
    offsets_.assign(1, 0);
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.assign(capacity, k_empty);
  }
  [[nodiscard]] bool contains(std::span<const Word> key) const noexcept {
    for (std::size_t s = hash(key) & (slots_.size() - 1);; s = (s + 1) & (slots_.size() - 1)) {
      if (slots_[s] == k_empty) return false;
      if (equal(slots_[s], key)) return true;
    }
  }
  void insert(std::span<const Word> key) {
    if (2 * (offsets_.size()) > slots_.size()) rehash(2 * slots_.size());
    std::size_t s = hash(key) & (slots_.size() - 1);
    for (; slots_[s] != k_empty; s = (s + 1) & (slots_.size() - 1)) {
      if (equal(slots_[s], key)) return;
    }
    slots_[s] = static_cast<std::uint32_t>(offsets_.size() - 1);
    arena_.insert(arena_.end(), key.begin(), key.end());
    offsets_.push_back(arena_.size());
  }

 private:
  static constexpr std::uint32_t k_empty = ~std::uint32_t{0};

  [[nodiscard]] std::span<const Word> key_at(std::uint32_t k) const noexcept {
    return {arena_.data() + offsets_[k], offsets_[k + 1] - offsets_[k]};
  }
  [[nodiscard]] bool equal(std::uint32_t k, std::span<const Word> key) const noexcept {
    const auto stored = key_at(k);
    return std::equal(stored.begin(), stored.end(), key.begin(), key.end());
  }
  [[nodiscard]] static std::size_t hash(std::span<const Word> key) noexcept {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ key.size();
    for (Word w : key) {
      h ^= static_cast<std::uint64_t>(w);
      h *= 0xff51afd7ed558ccdull;
      h ^= h >> 32;
    }
    return static_cast<std::size_t>(h);
  }
  void rehash(std::size_t capacity) {
    slots_.assign(capacity, k_empty);
    for (std::uint32_t k = 0; k + 1 < offsets_.size(); ++k) {
      std::size_t s = hash(key_at(k)) & (capacity - 1);
      while (slots_[s] != k_empty) s = (s + 1) & (capacity - 1);
      slots_[s] = k;
    }
  }

  std::vector<Word> arena_;
  std::vector<std::size_t> offsets_{0};
  std::vector<std::uint32_t> slots_;
};

}  // namespace quillmere::fingerprints::detail
