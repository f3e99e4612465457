/*
 * Checks a sort that must place equal keys the same way on each run, although it keeps their input
 * order only for short inputs. Each slot pairs a key with its starting index, so the items read
 * back after sorting show exactly where every input element went. The tests pin the stable range,
 * the first length beyond it, and general correctness on larger inputs.
 */
#include "quillmere/core/graph/introsort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace quillmere::core {
namespace {

std::vector<SortSlot> slots_of(const std::vector<std::int64_t>& keys) {
  std::vector<SortSlot> out;
  for (std::size_t i = 0; i < keys.size(); ++i) out.push_back({keys[i], i});
  return out;
}

std::vector<std::size_t> items_of(const std::vector<SortSlot>& slots) {
  std::vector<std::size_t> out;
  for (const SortSlot& s : slots) out.push_back(s.item);
  return out;
}

// The last two cases hold exactly sixteen items, the longest input for which stability is
// promised.
TEST(ReproducibleSort, UpToSixteenItemsIsStable) {
  const std::vector<std::vector<std::int64_t>> cases = {
      {},
      {7},
      {2, 1, 2, 1},
      {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
      {3, 1, 3, 2, 1, 3, 2, 2, 1, 0, 3, 0, 1, 2, 3, 0},
  };
  for (const auto& keys : cases) {
    SCOPED_TRACE(keys.size());
    std::vector<SortSlot> slots = slots_of(keys);
    std::vector<SortSlot> expected = slots;
    // The comparison looks at keys alone, so ties keep input order and the result serves as the
    // reference.
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.key < b.key; });
    reproducible_sort(slots);
    EXPECT_EQ(items_of(slots), items_of(expected));
  }
}

TEST(ReproducibleSort, SeventeenEqualKeysMoveTheMiddleItemToTheFront) {
  std::vector<SortSlot> slots = slots_of(std::vector<std::int64_t>(17, 4));
  reproducible_sort(slots);
  const std::vector<std::size_t> order = items_of(slots);
  // With 17 items the middle index is 17 / 2 = 8. Only the front is pinned by number; the rest is
  // checked to be a permutation.
  EXPECT_EQ(order.front(), 8u);
  std::vector<std::size_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(sorted[i], i);
  // The same input always lands the same way.
  std::vector<SortSlot> again = slots_of(std::vector<std::int64_t>(17, 4));
  reproducible_sort(again);
  EXPECT_EQ(items_of(again), order);
}

TEST(ReproducibleSort, SortsAnyInputIntoAPermutation) {
  const unsigned seed = 20260917;
  std::mt19937 rng(seed);
  for (int round = 0; round < 500; ++round) {
    const std::size_t n = rng() % 400;
    // A range of 1 to 8 gives keys from -3 up to at most 4, so long inputs are full of ties and
    // include negative keys.
    const std::int64_t range = 1 + static_cast<std::int64_t>(rng() % 8);
    std::vector<std::int64_t> keys(n);
    for (auto& k : keys) k = static_cast<std::int64_t>(rng() % static_cast<unsigned>(range)) - 3;
    // Every other round a sawtooth, which drives quicksort deep enough to reach the heap sort.
    if (round % 2 == 1) {
      // The keys run 0, 7, 1, 8, 2, 9 and so on, repeating after thirteen items.
      for (std::size_t i = 0; i < n; ++i) keys[i] = static_cast<std::int64_t>((i * 7) % 13);
    }
    std::vector<SortSlot> slots = slots_of(keys);
    reproducible_sort(slots);
    ASSERT_TRUE(std::is_sorted(slots.begin(), slots.end(), [](auto& a, auto& b) { return a.key < b.key; }))
        << "seed " << seed << " round " << round;
    std::vector<std::size_t> items = items_of(slots);
    std::sort(items.begin(), items.end());
    // Finding 0 to n - 1 once each proves that no slot was lost or doubled; the next loop proves
    // that each key stayed with its item.
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(items[i], i) << "seed " << seed << " round " << round;
    for (const SortSlot& s : slots) ASSERT_EQ(s.key, keys[s.item]);
  }
}

TEST(ReproducibleSortByKey, OrdersValuesByTheirKey) {
  std::vector<std::vector<int>> rings = {{1, 2, 3, 4, 5, 6}, {1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10}};
  // The two rings of size 3 tie and keep their input order, {1, 2, 3} before {8, 9, 10}.
  reproducible_sort_by_key(rings, [](const std::vector<int>& r) { return r.size(); });
  EXPECT_EQ(rings, (std::vector<std::vector<int>>{{1, 2, 3}, {8, 9, 10}, {4, 5, 6, 7}, {1, 2, 3, 4, 5, 6}}));
}

}  // namespace
}  // namespace quillmere::core
