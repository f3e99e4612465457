// Reproducible introsort: every step is fixed so equal keys always land in the same places.
#include "quillmere/core/graph/introsort.hpp"

#include <bit>
#include <utility>

namespace quillmere::core {
namespace {

constexpr std::size_t k_insertion_threshold = 16;

bool less(const SortSlot& a, const SortSlot& b) noexcept { return a.key < b.key; }

// Places `value` at `hole` within the heap [base, base + len): the hole sinks to the bottom through
// the larger child (the right one on ties), then the value rises no higher than `top`.
void adjust_heap(SortSlot* base, std::size_t hole, std::size_t len, SortSlot value) noexcept {
  const std::size_t top = hole;
  std::size_t child = hole;
  while (len >= 2 && child < (len - 1) / 2) {
    child = 2 * (child + 1);
    if (less(base[child], base[child - 1])) --child;
    base[hole] = base[child];
    hole = child;
  }
  if ((len & 1) == 0 && child == (len - 2) / 2) {
    child = 2 * (child + 1);
    base[hole] = base[child - 1];
    hole = child - 1;
  }
  std::size_t parent = hole == 0 ? 0 : (hole - 1) / 2;
  while (hole > top && less(base[parent], value)) {
    base[hole] = base[parent];
    hole = parent;
    parent = hole == 0 ? 0 : (hole - 1) / 2;
  }
  base[hole] = value;
}

void heap_sort(SortSlot* base, std::size_t len) noexcept {
  if (len < 2) return;
  for (std::size_t parent = (len - 2) / 2;; --parent) {
    adjust_heap(base, parent, len, base[parent]);
    if (parent == 0) break;
  }
  for (std::size_t i = len - 1; i >= 1; --i) {
    SortSlot value = base[i];
    base[i] = base[0];
    adjust_heap(base, 0, i, value);
  }
}

void move_median_to_first(SortSlot* result, SortSlot* a, SortSlot* b, SortSlot* c) noexcept {
  SortSlot* pick;
  if (less(*a, *b)) {
    pick = less(*b, *c) ? b : (less(*a, *c) ? c : a);
  } else {
    pick = less(*a, *c) ? a : (less(*b, *c) ? c : b);
  }
  std::swap(*result, *pick);
}

// Partitions (first, last) around the pivot at `pivot`; the median-of-three guarantees both cursors
// stop inside the range, so neither needs a bound check.
SortSlot* unguarded_partition(SortSlot* first, SortSlot* last, const SortSlot* pivot) noexcept {
  for (;;) {
    while (less(*first, *pivot)) ++first;
    --last;
    while (less(*pivot, *last)) --last;
    if (!(first < last)) return first;
    std::swap(*first, *last);
    ++first;
  }
}

void loop(SortSlot* first, SortSlot* last, std::size_t depth_limit) noexcept {
  while (static_cast<std::size_t>(last - first) > k_insertion_threshold) {
    if (depth_limit == 0) {
      heap_sort(first, static_cast<std::size_t>(last - first));
      return;
    }
    --depth_limit;
    SortSlot* mid = first + (last - first) / 2;
    move_median_to_first(first, first + 1, mid, last - 1);
    SortSlot* cut = unguarded_partition(first + 1, last, first);
    loop(cut, last, depth_limit);
    last = cut;
  }
}

void unguarded_linear_insert(SortSlot* last) noexcept {
  SortSlot value = *last;
  SortSlot* next = last - 1;
  while (less(value, *next)) {
    *last = *next;
    last = next;
    --next;
  }
  *last = value;
}

void insertion_sort(SortSlot* first, SortSlot* last) noexcept {
  if (first == last) return;
  for (SortSlot* i = first + 1; i != last; ++i) {
    if (less(*i, *first)) {
      SortSlot value = *i;
      for (SortSlot* p = i; p != first; --p) *p = *(p - 1);
      *first = value;
    } else {
      unguarded_linear_insert(i);
    }
  }
}

}  // namespace

void reproducible_sort(std::span<SortSlot> slots) noexcept {
  const std::size_t n = slots.size();
  if (n <= 1) return;
  const auto log2n = static_cast<std::size_t>(std::bit_width(n) - 1);
  SortSlot* first = slots.data();
  SortSlot* last = first + n;
  loop(first, last, 2 * log2n);
  if (n > k_insertion_threshold) {
    insertion_sort(first, first + k_insertion_threshold);
    for (SortSlot* i = first + k_insertion_threshold; i != last; ++i) unguarded_linear_insert(i);
  } else {
    insertion_sort(first, last);
  }
}

}  // namespace quillmere::core
