#include "quillmere/core/graph/index_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quillmere::core {
namespace {

// The table of no rows stores no offsets; every way of making one must still read and compare as
// the same table, and rows pushed onto it start at offset 0.
TEST(IndexRows, EveryTableOfNoRowsIsTheSame) {
  const IndexRows tables[] = {IndexRows{}, IndexRows::empty_rows(0), IndexRows::from_parts({0}, {}),
                              IndexRows::from_lists({})};
  for (const IndexRows& t : tables) {
    EXPECT_EQ(t.row_count(), 0u);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(std::vector<std::uint64_t>(t.offsets().begin(), t.offsets().end()), std::vector<std::uint64_t>{0});
    EXPECT_TRUE(t.entries().empty());
    EXPECT_EQ(t, IndexRows{});
  }
  EXPECT_NE(IndexRows{}, IndexRows::empty_rows(1));

  IndexRows grown;
  grown.push_row(std::vector<std::uint64_t>{4, 5});
  grown.push_row({});
  EXPECT_EQ(grown, IndexRows::from_parts({0, 2, 2}, {4, 5}));
  EXPECT_EQ(grown.row_count(), 2u);
  EXPECT_EQ(std::vector<std::uint64_t>(grown.row(0).begin(), grown.row(0).end()), (std::vector<std::uint64_t>{4, 5}));
  EXPECT_TRUE(grown.row(1).empty());
}

// A held table stores 32 bits, but its readers index and count with its values as 64-bit ones:
// the largest entry plus one must not wrap, and a table compares equal to the wide one it came from.
TEST(CompactIndexRows, ReadsAndComparesAsTheWideTable) {
  constexpr std::uint64_t k_max = CompactIndexRows::k_max_index;
  const IndexRows wide = IndexRows::from_lists({{k_max, 0}, {}, {7}});
  const CompactIndexRows compact = CompactIndexRows::converted(wide);
  EXPECT_EQ(compact, wide);
  EXPECT_EQ(wide, compact);
  EXPECT_EQ(IndexRows::converted(compact), wide);
  EXPECT_EQ(compact.row(0)[0] + 1, k_max + 1);
  EXPECT_EQ(std::vector<std::uint64_t>(compact.row(0).begin(), compact.row(0).end()),
            (std::vector<std::uint64_t>{k_max, 0}));
  EXPECT_EQ(std::vector<std::uint64_t>(compact.offsets().begin(), compact.offsets().end()),
            (std::vector<std::uint64_t>{0, 2, 2, 3}));
  EXPECT_NE(compact, IndexRows::from_lists({{k_max, 0}, {}, {8}}));

  CompactIndexRows pushed;
  pushed.push_row(wide.row(0));
  pushed.push_row({});
  pushed.push_row(compact.row(2));
  EXPECT_EQ(pushed, compact);
  EXPECT_EQ(CompactIndexRows::converted(IndexRows{}), CompactIndexRows::empty_rows(0));

  EXPECT_TRUE(CompactIndexRows::fits(std::vector<std::uint64_t>{0, k_max}));
  EXPECT_FALSE(CompactIndexRows::fits(std::vector<std::uint64_t>{0, k_max + 1}));
  EXPECT_TRUE(IndexRows::fits(std::vector<std::uint64_t>{k_max + 1}));
}

// A held table is one block (offsets, then entries): a copy owns its own block, a moved-from
// table is the table of no rows, and a table filled in place reads as the one built from parts.
TEST(CompactIndexRows, OwnsOneBlock) {
  const CompactIndexRows parts = CompactIndexRows::from_parts({0, 2, 2, 3}, {4, 5, 6});
  CompactIndexRows copy = parts;
  EXPECT_EQ(copy, parts);
  EXPECT_NE(copy.entries().data(), parts.entries().data());
  CompactIndexRows moved = std::move(copy);
  EXPECT_EQ(moved, parts);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): the state a move leaves is the point
  EXPECT_EQ(copy, CompactIndexRows{});
  moved.push_row(std::vector<std::uint64_t>{7});
  EXPECT_EQ(moved, CompactIndexRows::from_parts({0, 2, 2, 3, 4}, {4, 5, 6, 7}));
  EXPECT_EQ(parts.row_count(), 3u);
  moved = parts;
  EXPECT_EQ(moved, parts);

  CompactIndexRows filled = CompactIndexRows::for_filling(3, 3);
  auto [offsets, entries] = filled.parts_to_fill();
  ASSERT_EQ(offsets.size(), 4u);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(std::vector<std::uint32_t>(offsets.begin(), offsets.end()), (std::vector<std::uint32_t>{0, 0, 0, 3}));
  offsets[1] = offsets[2] = 2;
  entries[0] = 4, entries[1] = 5, entries[2] = 6;
  EXPECT_EQ(filled, parts);
  EXPECT_EQ(CompactIndexRows::for_filling(0, 0), CompactIndexRows{});
  EXPECT_EQ(CompactIndexRows::empty_rows(2), IndexRows::empty_rows(2));
  EXPECT_EQ(CompactIndexRows::from_parts({0}, {}), CompactIndexRows{});
}

}  // namespace
}  // namespace quillmere::core
