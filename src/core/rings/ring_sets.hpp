// The lists and sets the smallest-ring search keeps: rings one after another in one array, the atom
// sets of the rings recorded so far, and an ordered set of atom indices.
#pragma once

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "graph/sentinels.hpp"

namespace quillmere::core::ring_search {

using Ring = std::vector<std::uint64_t>;
using RingView = std::span<const std::uint64_t>;
// Rings one after another in one array: ring r is entries[ends[r - 1] .. ends[r]). The array's
// size only grows: past the last ring's end it is room, which the next rings are written into
// without a fill or an insert's bookkeeping (lists are emptied and refilled ring by ring all the time).
struct RingList {
  std::vector<std::uint64_t> entries;
  std::vector<std::size_t> ends;

  void clear() noexcept { ends.clear(); }
  [[nodiscard]] std::size_t size() const noexcept { return ends.size(); }
  // The entries the rings hold.
  [[nodiscard]] std::size_t used() const noexcept { return ends.empty() ? 0 : ends.back(); }
  [[nodiscard]] RingView operator[](std::size_t r) const noexcept {
    const std::size_t begin = r == 0 ? 0 : ends[r - 1];
    return {entries.data() + begin, ends[r] - begin};
  }
  // Room for `n` entries after the last ring, which the caller writes and then ends with
  // `ends.push_back(used() + n)`.
  [[nodiscard]] std::uint64_t* room(std::size_t n) {
    const std::size_t at = used();
    if (entries.size() < at + n) entries.resize(std::max(at + n, 2 * entries.size()));
    return entries.data() + at;
  }
  // `ring` must not point into this list.
  void push(RingView ring) {
    const std::size_t end = used() + ring.size();
    std::copy(ring.begin(), ring.end(), room(ring.size()));
    ends.push_back(end);
  }
};

// A ring's atom set as its atoms in descending order: comparing two such lists lexicographically
// orders the sets as binary numbers with weight 2^i for atom i.
inline void atom_set(RingView ring, Ring& key) {
  key.assign(ring.begin(), ring.end());
  std::sort(key.begin(), key.end(), std::greater<>());
  key.erase(std::unique(key.begin(), key.end()), key.end());
}

// The atom sets of the rings recorded so far: set `id` is that of ring `id` of the caller's ring
// list, which it appends to as it inserts. A ring is first taken as the probe, which is then looked
// up or inserted. In a molecule of at most 64 atoms (most of them) a set is one word with bit i for
// atom i, and the words order the sets as their descending lists do. A larger set is held only by
// its ring: the probe's atoms are marked, and the hash is a sum over its atoms, so no sorted copy of
// a ring is made (a large ring system can find the same large ring from each of its roots).
class RecordedSets {
 public:
  void clear(std::uint64_t atom_count) {
    one_word_ = atom_count <= 64;
    words_.clear();
    if (one_word_) return;
    if (marks_.size() < atom_count) marks_.resize(atom_count, 0);
    hashes_.clear();
    counts_.clear();
    if (slots_.size() > 64)
      slots_.assign(64, 0);
    else
      slots_.assign(slots_.empty() ? 64 : slots_.size(), 0);
  }
  [[nodiscard]] std::size_t size() const noexcept { return one_word_ ? words_.size() : hashes_.size(); }

  void take(RingView ring) {
    if (one_word_) {
      std::uint64_t w = 0;
      for (std::uint64_t a : ring) w |= std::uint64_t{1} << a;
      probe_word_ = w;
      return;
    }
    // Marks only ever grow, so no mark of an earlier probe (or molecule) equals this one.
    ++probe_mark_;
    std::uint64_t h = 0, count = 0;
    for (std::uint64_t a : ring) {
      if (marks_[a] == probe_mark_) continue;
      marks_[a] = probe_mark_;
      ++count;
      h += mix(a);
    }
    probe_hash_ = h ^ count;
    probe_count_ = count;
  }
  // The id of the probe's set, when `rings` (the caller's ring list) holds it.
  [[nodiscard]] std::optional<std::size_t> find(const RingList& rings) const noexcept {
    if (one_word_) {
      for (std::size_t id = 0; id < words_.size(); ++id) {
        if (words_[id] == probe_word_) return id;
      }
      return std::nullopt;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = probe_hash_ & mask;; s = (s + 1) & mask) {
      const std::uint32_t slot = slots_[s];
      if (slot == 0) return std::nullopt;
      const std::size_t id = slot - 1;
      if (hashes_[id] != probe_hash_ || counts_[id] != probe_count_) continue;
      // As many atoms, each among the probe's: the same set.
      const RingView held = rings[id];
      if (std::ranges::all_of(held, [&](std::uint64_t a) { return marks_[a] == probe_mark_; })) return id;
    }
  }
  // The probe, which must be absent; returns its id, which the caller's next ring must take.
  std::size_t insert() {
    if (one_word_) {
      words_.push_back(probe_word_);
      return words_.size() - 1;
    }
    if (2 * (hashes_.size() + 1) > slots_.size()) grow();
    hashes_.push_back(probe_hash_);
    counts_.push_back(probe_count_);
    place(hashes_.size() - 1);
    return hashes_.size() - 1;
  }
  // Puts the ids in atom-set order; `keys` is room for the sorted sets.
  void sort(std::vector<std::size_t>& ids, const RingList& rings, RingList& keys, Ring& key) {
    if (one_word_) {
      std::sort(ids.begin(), ids.end(), [&](std::size_t a, std::size_t b) { return words_[a] < words_[b]; });
      return;
    }
    keys.clear();
    for (std::size_t id : ids) {
      atom_set(rings[id], key);
      keys.push(key);
    }
    order_.resize(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
      const RingView x = keys[a], y = keys[b];
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    });
    sorted_.resize(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) sorted_[i] = ids[order_[i]];
    ids.swap(sorted_);
  }

 private:
  static std::uint64_t mix(std::uint64_t x) noexcept {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  }
  void place(std::size_t id) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hashes_[id] & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(id + 1);
  }
  void grow() {
    slots_.assign(2 * slots_.size(), 0);
    for (std::size_t id = 0; id < hashes_.size(); ++id) place(id);
  }

  bool one_word_ = true;
  std::vector<std::uint64_t> words_;
  std::uint64_t probe_word_ = 0;
  // Sets past one word: per id its hash and atom count, the open-addressing slots (id + 1, 0 for
  // none), and per atom the mark of the last probe that holds it.
  std::vector<std::uint64_t> hashes_, counts_;
  std::vector<std::uint32_t> slots_;
  std::vector<std::uint64_t> marks_;
  std::uint64_t probe_mark_ = 0, probe_hash_ = 0, probe_count_ = 0;
  std::vector<std::size_t> order_, sorted_;  // scratch of sort
};

// A set of atom indices below a bound, kept as bit words with a summary level above each level, so
// that the smallest member and the next one after a given one are found in a few word steps.
class OrderedAtomSet {
 public:
  static constexpr std::uint64_t k_end = k_no_index;

  void reset(std::uint64_t bound) {
    std::size_t depth = 0;
    std::uint64_t bits = bound;
    do {
      const std::uint64_t words = (bits + 63) / 64;
      if (levels_.size() <= depth) levels_.emplace_back();
      levels_[depth].assign(words == 0 ? 1 : words, 0);
      bits = words;
      ++depth;
    } while (bits > 1);
    depth_ = depth;
    one_word_ = depth == 1 ? levels_[0].data() : nullptr;
  }
  [[nodiscard]] bool empty() const noexcept { return levels_[depth_ - 1][0] == 0; }
  // Whether the bound is at most 64, so that the set is one word.
  [[nodiscard]] bool one_word() const noexcept { return one_word_ != nullptr; }
  // Makes a set of one word hold exactly the atoms whose bits are set.
  void assign_word(std::uint64_t bits) noexcept { *one_word_ = bits; }
  void insert(std::uint64_t a) {
    if (one_word_ != nullptr) {
      *one_word_ |= 1ull << a;
      return;
    }
    for (std::size_t l = 0; l < depth_; ++l, a /= 64) {
      std::uint64_t& word = levels_[l][a / 64];
      const bool was_empty = word == 0;
      word |= 1ull << (a % 64);
      if (!was_empty) return;
    }
  }
  void erase(std::uint64_t a) {
    if (one_word_ != nullptr) {
      *one_word_ &= ~(1ull << a);
      return;
    }
    for (std::size_t l = 0; l < depth_; ++l, a /= 64) {
      std::uint64_t& word = levels_[l][a / 64];
      word &= ~(1ull << (a % 64));
      if (word != 0) return;
    }
  }
  // The smallest member at or above `from`, or k_end.
  [[nodiscard]] std::uint64_t next(std::uint64_t from) const noexcept {
    if (one_word_ != nullptr) {
      if (from >= 64) return k_end;
      const std::uint64_t bits = *one_word_ & (~0ull << from);
      return bits == 0 ? k_end : static_cast<std::uint64_t>(std::countr_zero(bits));
    }
    std::size_t l = 0;
    std::uint64_t pos = from;
    // Climb until a word holds a member at or after the position.
    for (;;) {
      if (l == depth_) return k_end;
      const std::vector<std::uint64_t>& level = levels_[l];
      if (pos / 64 >= level.size()) return k_end;
      const std::uint64_t bits = level[pos / 64] & (~0ull << (pos % 64));
      if (bits != 0) {
        pos = (pos / 64) * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
        break;
      }
      pos = pos / 64 + 1;
      ++l;
    }
    // Descend to the first member below the word found.
    while (l > 0) {
      --l;
      pos = pos * 64 + static_cast<std::uint64_t>(std::countr_zero(levels_[l][pos]));
    }
    return pos;
  }
  [[nodiscard]] std::uint64_t first() const noexcept { return next(0); }
  // Empties the set in time proportional to its members (one store for a set of one word).
  void clear() {
    if (one_word_ != nullptr) {
      *one_word_ = 0;
      return;
    }
    for (std::uint64_t a = first(); a != k_end; a = first()) erase(a);
  }

 private:
  std::vector<std::vector<std::uint64_t>> levels_;
  std::size_t depth_ = 0;
  // The only word of a set of at most 64 atoms (most molecules): its members are set and found
  // without the walk over the levels.
  std::uint64_t* one_word_ = nullptr;
};

}  // namespace quillmere::core::ring_search
