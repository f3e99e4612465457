// Tests of bulk 3D conformer appends and of filtering conformers down to kept atom rows.
#include "quillmere/model/conformer_append.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/rows.hpp"

namespace quillmere::model {
namespace {

using test::k_2d;
using test::k_3d;
using Order = std::vector<CoordinateDimension>;

// Point i of conformer `id` is (i, id[, 0]) so filtered rows can be recognised.
Conformer2D numbered_2d(std::uint64_t id, std::size_t points) {
  Conformer2D c{.id = id, .coords = {}, .props = {}};
  for (std::size_t i = 0; i < points; ++i) c.coords.push_back({double(i), double(id)});
  return c;
}
Conformer3D numbered_3d(std::uint64_t id, std::size_t points) {
  Conformer3D c{.id = id, .coords = {}, .is_3d = true, .props = {}};
  for (std::size_t i = 0; i < points; ++i) c.coords.push_back({double(i), double(id), 0.0});
  return c;
}
// Ids of 2D conformers count from 0 and those of 3D conformers from 10, so a y value or an id in a
// message tells which conformer it belongs to. The order is stored as given and not checked
// against the counts, which lets the failure cases below build blocks whose markers and conformers
// disagree.
CoordinateBlock numbered_block(std::size_t n2, std::size_t n3, std::optional<Order> order, std::size_t points = 3) {
  CoordinateBlock b;
  for (std::size_t i = 0; i < n2; ++i) b.conformers_2d.push_back(numbered_2d(i, points));
  for (std::size_t i = 0; i < n3; ++i) b.conformers_3d.push_back(numbered_3d(10 + i, points));
  b.source_conformer_order = std::move(order);
  return b;
}

// One append: the block before it, whether the present 3D conformers are replaced, how many are
// added, and the counts and order expected afterwards. An expected order of nullopt means that the
// interleaving stays unknown.
struct AppendCase {
  const char* name;
  CoordinateBlock before;
  bool replace;
  std::size_t appended;
  std::size_t expected_2d;
  std::size_t expected_3d;
  std::optional<Order> order;
};

// With replace, the 3D markers leave the order before the new ones go to its end: {2D, 3D, 2D}
// becomes {2D, 2D}, and two appended conformers make it {2D, 2D, 3D, 3D}. A missing order is first
// derived when at most one kind is left, but two kinds give no hint of their interleaving, so it
// stays absent.
TEST(Append3dConformers, KeepsTheSourceOrder) {
  const std::vector<AppendCase> cases = {
      {"replace inside an order", numbered_block(2, 1, Order{k_2d, k_3d, k_2d}), true, 2, 2, 2,
       Order{k_2d, k_2d, k_3d, k_3d}},
      {"one 2D, no order", numbered_block(1, 0, std::nullopt), false, 2, 1, 2, Order{k_2d, k_3d, k_3d}},
      {"both kinds, no order", numbered_block(1, 1, std::nullopt), false, 2, 1, 3, std::nullopt},
      {"replace 3D only, no order", numbered_block(0, 2, std::nullopt), true, 2, 0, 2, Order{k_3d, k_3d}},
      {"replace leaves an empty order", numbered_block(0, 1, Order{k_3d}), true, 0, 0, 0, Order{}},
      {"empty numbered_block", numbered_block(0, 0, std::nullopt), false, 1, 0, 1, Order{k_3d}},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateBlock b = c.before;
    std::vector<Conformer3D> added;
    for (std::size_t i = 0; i < c.appended; ++i)
      added.push_back(numbered_3d(100 + i, 5));  // point counts are not looked at
    append_3d_conformers(b, c.replace, added);
    EXPECT_EQ(b.conformers_2d.size(), c.expected_2d);
    // A wrong count must end the test here, because back() below is undefined on an empty vector.
    ASSERT_EQ(b.conformers_3d.size(), c.expected_3d);
    EXPECT_EQ(b.source_conformer_order, c.order);
    // The case that replaces with nothing leaves no 3D conformer to look at.
    if (c.appended > 0) {
      EXPECT_EQ(b.conformers_3d.back(), added.back());
    }
  }
}

// Entry i of the table is the new row of old row i, and -1 drops it. {0, -1, 1} therefore keeps
// points 0 and 2, which matches the kept count of 2 passed beside it.
TEST(KeepAtomRows, KeepsTheListedRowsInOrder) {
  CoordinateBlock b = numbered_block(2, 0, std::nullopt);
  ASSERT_TRUE(keep_atom_rows(b, test::table({0, -1, 1}), 2));
  for (const Conformer2D& c : b.conformers_2d)
    EXPECT_EQ(c.coords, (std::vector<Point2D>{{0.0, double(c.id)}, {2.0, double(c.id)}}));
  EXPECT_FALSE(b.source_conformer_order);

  // The second 3D conformer has id 11, so its one kept point, row 1, is (1, 11, 0). The order
  // speaks of conformers and not of atoms, so dropping rows leaves it as it was.
  CoordinateBlock mixed = numbered_block(1, 2, Order{k_3d, k_2d, k_3d});
  ASSERT_TRUE(keep_atom_rows(mixed, test::table({-1, 0, -1}), 1));
  EXPECT_EQ(mixed.conformers_3d[1].coords, (std::vector<Point3D>{{1.0, 11.0, 0.0}}));
  EXPECT_EQ(mixed.source_conformer_order, (Order{k_3d, k_2d, k_3d}));

  // Fewer points than entries: only the leading entries apply.
  CoordinateBlock short_rows = numbered_block(0, 1, std::nullopt, 2);
  // The count is compared with the points kept in the conformer: entries 0 and 1 keep both points,
  // which gives 2, although the table as a whole lists three kept rows.
  ASSERT_TRUE(keep_atom_rows(short_rows, test::table({0, 1, -1, 2}), 2));
  EXPECT_EQ(short_rows.conformers_3d[0].coords.size(), 2u);

  // Without conformers there is nothing to compare, so a count of 7 that the table cannot give is
  // still accepted.
  CoordinateBlock none;
  EXPECT_TRUE(keep_atom_rows(none, test::table({-1}), 7));
}

struct KeepFailure {
  const char* name;
  CoordinateBlock before;
  RowTable keep;
  std::uint64_t expected_rows;
  std::string message;
  CoordinateBlock after;  // the conformers before the failing one are filtered, the rest untouched
};

// Keeps rows 0 and 2 of the first `filtered` 2D conformers of `b`.
CoordinateBlock with_2d_filtered(CoordinateBlock b, std::size_t filtered) {
  // The expected points are written out by hand, so the check does not lean on the function under
  // test. It fits blocks with three points per conformer, and `filtered` must not exceed the
  // number of 2D conformers.
  for (std::size_t i = 0; i < filtered; ++i) b.conformers_2d[i].coords = {{0.0, double(i)}, {2.0, double(i)}};
  return b;
}

// Conformers are visited in marker order. With {2D, 2D} over a single 2D conformer, the first
// marker filters it and the second finds none left; with {2D} over one of each kind, the 3D
// conformer is left over at the end. Both are reported as a missing order, after the first
// conformer has already changed.
TEST(KeepAtomRows, FailuresStopAtTheFailingConformer) {
  CoordinateBlock id5 = numbered_block(0, 1, std::nullopt, 4);
  id5.conformers_3d[0].id = 5;
  // The 3D conformer after the 2D one has a fourth point the keep list has no entry for.
  CoordinateBlock long_3d = numbered_block(1, 1, Order{k_2d, k_3d});
  // The message for this conformer expects 3, the number of table entries, and not the 2 rows that
  // would be kept: the point count is checked against the table before the kept count matters.
  long_3d.conformers_3d[0].coords.push_back({9.0, 9.0, 9.0});
  const std::vector<KeepFailure> cases = {
      {"more points than entries", id5, test::table({0, 1, 2}), 3, "3D conformer 5 has 4 coordinate rows, expected 3",
       id5},
      {"kept count differs", numbered_block(1, 0, std::nullopt), test::table({0, 1, 2}), 2,
       "2D conformer 0 has 3 coordinate rows, expected 2", numbered_block(1, 0, std::nullopt)},
      {"mixed without order", numbered_block(1, 1, std::nullopt), test::table({0, 1, 2}), 3,
       "mixed coordinate collections lack their source conformer order", numbered_block(1, 1, std::nullopt)},
      {"marker without conformer", numbered_block(1, 0, Order{k_2d, k_2d}), test::table({0, -1, 1}), 2,
       "mixed coordinate collections lack their source conformer order",
       with_2d_filtered(numbered_block(1, 0, Order{k_2d, k_2d}), 1)},
      {"conformer without marker", numbered_block(1, 1, Order{k_2d}), test::table({0, -1, 1}), 2,
       "mixed coordinate collections lack their source conformer order",
       with_2d_filtered(numbered_block(1, 1, Order{k_2d}), 1)},
      {"empty order over conformers", numbered_block(0, 1, Order{}), test::table({0, 1, 2}), 3,
       "mixed coordinate collections lack their source conformer order", numbered_block(0, 1, Order{})},
      {"later conformer too long", long_3d, test::table({0, -1, 1}), 2,
       "3D conformer 10 has 4 coordinate rows, expected 3", with_2d_filtered(long_3d, 1)},
  };
  for (const KeepFailure& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateBlock b = c.before;
    auto r = keep_atom_rows(b, c.keep, c.expected_rows);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    // A failure does not roll the block back, so a caller that needs the old rows must keep its
    // own copy.
    EXPECT_EQ(b, c.after);
  }
}

}  // namespace
}  // namespace quillmere::model
