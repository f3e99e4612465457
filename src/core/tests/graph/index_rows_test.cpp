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

}  // namespace
}  // namespace quillmere::core
