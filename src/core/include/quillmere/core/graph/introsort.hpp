// Reproducible introsort: one fixed unstable sort whose placement of equal keys never varies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quillmere::core {

/// One sortable entry: the key that orders it and the position it came from.
struct SortSlot {
  std::int64_t key;
  std::size_t item;
};

/// Sorts the slots ascending by key with the fixed introsort (median-of-three quicksort, heap sort
/// past a depth limit of 2·⌊log2 n⌋, a final insertion pass over runs of at most 16). Only
/// key(a) < key(b) is ever tested, so where equal keys land is a function of the input order alone;
/// results that depend on it (ring order, the first wedged centre) are reproducible.
void reproducible_sort(std::span<SortSlot> slots) noexcept;

/// Sorts `items` in place by `key(item)` (an integer) with `reproducible_sort`.
template <class T, class KeyFn>
void reproducible_sort_by_key(std::vector<T>& items, KeyFn key) {
  std::vector<SortSlot> slots;
  slots.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) slots.push_back({static_cast<std::int64_t>(key(items[i])), i});
  reproducible_sort(slots);
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const SortSlot& s : slots) sorted.push_back(std::move(items[s.item]));
  items = std::move(sorted);
}

}  // namespace quillmere::core
