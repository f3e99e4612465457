// Tests of adding conformers to a molecule being built: ids, checks in order, the source order.
#include "quillmere/facade/value/builder_conformers.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::facade {
namespace {

using model::CoordinateBlock;
using model::CoordinateDimension;
using model::Point2D;
using model::Point3D;
using Order = std::vector<CoordinateDimension>;
// Adds conformers to a coordinate block and checks the id given, the source order and the refusal
// of bad points. Ids are counted separately in the 2D and 3D tables, and the source order records
// how the two kinds follow one another. Error cases compare the whole block with a copy taken
// before the call, since a refused conformer must leave no trace.
constexpr auto D2 = CoordinateDimension::TwoD;
constexpr auto D3 = CoordinateDimension::ThreeD;
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();

std::vector<Point3D> points3(std::size_t n) { return std::vector<Point3D>(n, Point3D{1.0, 2.0, 3.0}); }

TEST(AddConformerToBuilder, IdsFillTheFirstGapOfTheirOwnTable) {
  CoordinateBlock b;
  for (std::uint64_t expected : {0u, 1u, 2u}) EXPECT_EQ(*add_conformer_to_builder(b, 2, points3(2)), expected);
  EXPECT_EQ(b.source_conformer_order, (Order{D3, D3, D3}));
  EXPECT_TRUE(b.conformers_3d[0].is_3d);

  b.conformers_3d.erase(b.conformers_3d.begin() + 1);  // ids 0 and 2 remain
  // Without a stored order the next call has to derive one, which is possible here because only 3D
  // conformers are present.
  b.source_conformer_order.reset();
  EXPECT_EQ(*add_conformer_to_builder(b, 2, points3(2)), 1u);
  // A 2D conformer has its own ids; the order is first made from the stored 3D conformers.
  EXPECT_EQ(*add_conformer_to_builder(b, 2, std::vector<Point2D>(2)), 0u);
  // Two 3D conformers were left, one was added into the gap and the 2D one came last.
  EXPECT_EQ(b.source_conformer_order, (Order{D3, D3, D3, D2}));
  EXPECT_TRUE(b.validate(2));

  CoordinateBlock both;
  both.conformers_2d.push_back({.id = 0, .coords = std::vector<Point2D>(1), .props = {}});
  both.conformers_3d.push_back({.id = 0, .coords = points3(1), .is_3d = true, .props = {}});
  // The 3D table already holds id 0, so the new conformer gets 1; the 2D conformer's id plays no
  // part.
  EXPECT_EQ(*add_conformer_to_builder(both, 1, points3(1)), 1u);
  EXPECT_FALSE(both.source_conformer_order);  // the interleaving stays unknown

  CoordinateBlock empty;
  // Zero rows match zero atoms, so an empty conformer is accepted and stored.
  EXPECT_EQ(*add_conformer_to_builder(empty, 0, std::vector<Point2D>{}), 0u);
  EXPECT_EQ(empty.conformers_2d.size(), 1u);
}

TEST(AddConformerToBuilder, RefusesBadPointsAndChangesNothing) {
  struct Case {
    const char* name;
    ConformerInput input;
    std::string message;
  };
  std::vector<Point3D> bad_y = points3(6);
  // The fault in row 4 must be reported before the one in row 5, although x comes before y. This
  // shows that points are checked row by row, not column by column.
  bad_y[4].y = k_nan;
  bad_y[5].x = k_inf;
  std::vector<Point3D> short_and_bad = points3(5);
  // Both faults are present at once, so the expected message shows that the row count is checked
  // first.
  short_and_bad[0].x = k_nan;
  std::vector<Point2D> bad_2d(6);
  bad_2d[2].x = -k_inf;
  const std::vector<Case> cases = {
      {"NaN y before a later infinity", bad_y, "3D conformer 1 atom row 4 has a non-finite y coordinate"},
      {"row count before values", short_and_bad, "3D conformer 1 has 5 coordinate rows, expected 6"},
      {"2D", bad_2d, "2D conformer 0 atom row 2 has a non-finite x coordinate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinateBlock b;
    // The stored conformer takes 3D id 0, which is why the 3D messages name conformer 1 while the
    // 2D message names conformer 0.
    b.conformers_3d.push_back({.id = 0, .coords = points3(6), .is_3d = true, .props = {}});
    const CoordinateBlock before = b;
    auto r = add_conformer_to_builder(b, 6, c.input);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_NE(r.error().get_if<errors::OperationError::InvalidCoordinates>(), nullptr);
    EXPECT_EQ(b, before);
    // A successful call could have derived an order from the stored conformer; a refused one must
    // not leave it behind.
    EXPECT_FALSE(b.source_conformer_order);
  }
}

}  // namespace
}  // namespace quillmere::facade
