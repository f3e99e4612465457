// CIP memo tables: what is put is found again, across the growth of the tables and their clearing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../cip_memo.hpp"
#include "quillmere/stereo/cip_digraph.hpp"
#include "support/cip_fixtures.hpp"

namespace quillmere::stereo {
namespace {

using testing::cip_topology;

TEST(CipMemo, ComparisonsFoundAcrossGrowthAndClear) {
  CipFlatMap<int> map;
  // Comparison keys hold edge ids high and the sorter low; spread both, so that the table grows
  // several times and probes run past occupied slots.
  std::vector<std::uint64_t> keys;
  for (std::uint64_t a = 0; a < 120; ++a) {
    for (std::uint64_t b = 0; b < 90; ++b) keys.push_back(a << 38 | b << 12 | (a + b) % 27 << 1 | (a & 1));
  }
  for (std::size_t i = 0; i < keys.size(); ++i) map.put(keys[i], static_cast<int>(i));
  map.put(keys[7], -7);  // a second put replaces
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int* v = map.find(keys[i]);
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i == 7 ? -7 : static_cast<int>(i));
  }
  EXPECT_EQ(map.find(keys.back() + (std::uint64_t{1} << 38)), nullptr);
  // The mark of an empty slot is never a key: refused, not found.
  map.put(~std::uint64_t{0}, 1);
  EXPECT_EQ(map.find(~std::uint64_t{0}), nullptr);

  map.clear();
  EXPECT_TRUE(map.empty());
  for (std::uint64_t k : keys) ASSERT_EQ(map.find(k), nullptr);
  map.put(keys[3], 33);
  ASSERT_NE(map.find(keys[3]), nullptr);
  EXPECT_EQ(*map.find(keys[3]), 33);
  EXPECT_EQ(map.find(keys[4]), nullptr);
}

TEST(CipMemo, CodesFoundPerNodeAndSorterPastOneChunk) {
  const model::Topology t = cip_topology("CC(O)C");
  CipMolecule molecule(t);
  auto g = CipDigraph::make(molecule, 1, false);
  ASSERT_TRUE(g);
  CipMemo& memo = cip_memo(*g);
  // More entries than one chunk holds, each node with several sorters put in no order.
  constexpr std::uint32_t nodes = 3000;
  constexpr std::uint8_t sorters[] = {12, 0, 26, 3, 9};
  const auto code_of = [](std::uint32_t node, std::uint8_t s) {
    return CipMemo::Code{node * 31 + s, node + 1, std::uint64_t{s} + 1, {}};
  };
  for (std::uint8_t s : sorters) {
    for (std::uint32_t n = 0; n < nodes; ++n)
      memo.remember(*sorted_key(n, s, CipMemo::SortKind::Sphere), code_of(n, s));
  }
  for (std::uint32_t n = 0; n < nodes; ++n) {
    for (std::uint8_t s : sorters) {
      const CipMemo::Code* c = memo.code(*sorted_key(n, s, CipMemo::SortKind::Sphere), *g, n + 1);
      ASSERT_NE(c, nullptr) << n << " " << int{s};
      EXPECT_EQ(c->id, n * 31 + s);
      EXPECT_EQ(c->cost, std::uint64_t{s} + 1);
    }
    // A sorter the node has no entry for, and a node beyond every row.
    EXPECT_EQ(memo.code(*sorted_key(n, 6, CipMemo::SortKind::Sphere), *g, n + 1), nullptr);
  }
  EXPECT_EQ(memo.code(*sorted_key(nodes, 0, CipMemo::SortKind::Sphere), *g, nodes + 1), nullptr);

  memo.clear();
  EXPECT_EQ(memo.code(*sorted_key(5, 12, CipMemo::SortKind::Sphere), *g, 6), nullptr);
  memo.remember(*sorted_key(5, 0, CipMemo::SortKind::Sphere), code_of(5, 0));
  ASSERT_NE(memo.code(*sorted_key(5, 0, CipMemo::SortKind::Sphere), *g, 6), nullptr);
  EXPECT_EQ(memo.code(*sorted_key(5, 0, CipMemo::SortKind::Sphere), *g, 6)->id, 5u * 31);
  EXPECT_EQ(memo.code(*sorted_key(5, 12, CipMemo::SortKind::Sphere), *g, 6), nullptr);
}

}  // namespace
}  // namespace quillmere::stereo
