// The bounds matrix: its initial state, the checked setters, the merge rule and triangle
// smoothing on small hand-made matrices.
#include "quillmere/conformer/bounds_matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::conformer {
namespace {

// The reset gives the starting state the tests count on: lower bounds 0, upper bounds 1000 and a
// zero diagonal. The size must be one that create accepts.
BoundsMatrix fresh(std::uint64_t n) {
  auto m = BoundsMatrix::create(n);
  EXPECT_TRUE(m);
  reset_bounds_matrix(*m);
  return *std::move(m);
}

TEST(BoundsMatrix, StartsWithoutBoundsAndMirrorsPairs) {
  const BoundsMatrix m = fresh(4);
  for (std::uint64_t i = 0; i < 4; ++i) {
    for (std::uint64_t j = 0; j < 4; ++j) {
      if (i == j) {
        EXPECT_EQ(m.data()[i * 4 + j], 0.0);
        continue;
      }
      EXPECT_EQ(m.lower(i, j), 0.0);
      EXPECT_EQ(m.upper(i, j), 1000.0);
    }
  }
  BoundsMatrix w = fresh(3);
  ASSERT_TRUE(w.set_lower(2, 0, 1.25));
  EXPECT_EQ(w.lower(0, 2), 1.25);
  // One square array holds both bounds. The cell below the diagonal, here 2 * 3 + 0 = 6, is the
  // lower bound of the pair, and its mirror cell (0, 2) is the upper bound. The setter and getter
  // take the pair in either order.
  EXPECT_EQ(w.data()[2 * 3 + 0], 1.25);
}

TEST(BoundsMatrix, CreationRefusesSizesThatDoNotFit) {
  // 2^33 squared is 2^66, an element count that 64 bits cannot hold.
  const auto overflow = BoundsMatrix::create(std::uint64_t{1} << 33);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().debug(), "DimensionOverflow { dimension: 8589934592 }");
  // 2^31 squared is 2^62, which still fits in 64 bits, so the count is formed and it is the
  // allocation that fails.
  const auto huge = BoundsMatrix::create(std::uint64_t{1} << 31);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "AllocationFailed { elements: 4611686018427387904 }");
  const auto empty = BoundsMatrix::create(0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->data().empty());
}

TEST(BoundsMatrix, SettersCheckTheValueBeforeTheIndices) {
  BoundsMatrix m = fresh(5);
  struct Case {
    bool lower;
    std::uint64_t i, j;
    double value;
    const char* message;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The first row has a bad value and bad indices, and the value is reported. The third has two
  // bad indices, and the row is reported before the column. NaN is refused as well as a negative
  // number.
  const Case cases[] = {
      {true, 9, 9, -0.5, "InvalidBound { kind: Lower, row: 9, column: 9 }"},
      {false, 1, 2, nan, "InvalidBound { kind: Upper, row: 1, column: 2 }"},
      {true, 7, 9, 1.0, "IndexOutOfBounds { axis: Row, index: 7, dimension: 5 }"},
      {false, 1, 7, 1.0, "IndexOutOfBounds { axis: Column, index: 7, dimension: 5 }"},
  };
  for (const Case& c : cases) {
    const auto r = c.lower ? m.set_lower(c.i, c.j, c.value) : m.set_upper(c.i, c.j, c.value);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // A refused call must leave the matrix untouched.
  EXPECT_EQ(m, fresh(5));
}

TEST(BoundsMatrix, MergeWidensToTheUnionOfIntervals) {
  BoundsMatrix m = fresh(3);
  ASSERT_TRUE(merge_pair_bounds(m, 0, 2, 1.2, 1.5));
  EXPECT_EQ(m.lower(0, 2), 1.2);
  EXPECT_EQ(m.upper(0, 2), 1.5);
  // The pair is given in reverse and still meets the same bounds: the lower becomes min(1.2, 1.1)
  // = 1.1 and the upper stays max(1.5, 1.4) = 1.5.
  ASSERT_TRUE(merge_pair_bounds(m, 2, 0, 1.1, 1.4));
  EXPECT_EQ(m.lower(0, 2), 1.1);
  EXPECT_EQ(m.upper(0, 2), 1.5);
  // An open upper bound never replaces a real one; an unset lower bound keeps the real one.
  ASSERT_TRUE(merge_pair_bounds(m, 0, 2, 0.0, 1000.0));
  EXPECT_EQ(m.lower(0, 2), 1.1);
  EXPECT_EQ(m.upper(0, 2), 1.5);
}

TEST(BoundsMatrix, MergeRefusesEmptyIntervalsAndMissingLowerBounds) {
  BoundsMatrix m = fresh(3);
  // Merging wants the upper bound strictly above the lower, though smoothing accepts a pair whose
  // bounds are equal.
  const auto equal = merge_pair_bounds(m, 0, 1, 1.5, 1.5);
  ASSERT_FALSE(equal);
  EXPECT_EQ(equal.error().message(),
            "invalid distance bounds: upper bound not greater than lower bound for atom pair (0, 1); requested "
            "lower=1.500000, upper=1.500000, current lower=0.000000, current upper=1000.000000");
  // A zero lower bound is refused beside a real upper bound, while 0 with 1000 passes in the merge
  // test above. Only the start of the message is compared.
  const auto unset = merge_pair_bounds(m, 0, 1, 0.0, 2.0);
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().message().rfind("invalid distance bounds: bad lower bound for atom pair (0, 1)", 0), 0u);
  // The larger index of the pair is the row of the lower-bound cell, so atom 4 is reported as a
  // row although it was passed second.
  const auto outside = merge_pair_bounds(m, 1, 4, 1.0, 2.0);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(),
            "distance bounds storage: IndexOutOfBounds { axis: Row, index: 4, dimension: 3 }");
}

// The route through atom 1 is 1.0 + 1.5 = 2.5, which replaces the open 1000.
TEST(TriangleSmoothing, UpperBoundsFollowTheShorterRoute) {
  BoundsMatrix m = fresh(3);
  m.put_upper(0, 1, 1.0);
  m.put_upper(1, 2, 1.5);
  EXPECT_TRUE(triangle_smooth(m, 0.0));
  EXPECT_EQ(m.upper(0, 2), 2.5);
}

// Atom 2 is at most 1.0 from atom 1, and atom 1 at least 3.0 from atom 0, so atoms 0 and 2 are at
// least 3.0 - 1.0 = 2.0 apart.
TEST(TriangleSmoothing, LowerBoundsRiseThroughAThirdAtom) {
  BoundsMatrix m = fresh(3);
  m.put_lower(0, 1, 3.0);
  m.put_upper(0, 1, 4.0);
  m.put_upper(1, 2, 1.0);
  EXPECT_TRUE(triangle_smooth(m, 0.0));
  EXPECT_EQ(m.lower(0, 2), 2.0);
}

TEST(TriangleSmoothing, InconsistentBoundsFailOrPassWithinTheTolerance) {
  // Atoms 0 and 2 can be at most 1.0 + 1.0 = 2.0 apart, so any far_lower above 2 contradicts the
  // upper bounds.
  const auto build = [](double far_lower) {
    BoundsMatrix m = fresh(3);
    m.put_upper(0, 1, 1.0);
    m.put_upper(1, 2, 1.0);
    m.put_lower(0, 2, far_lower);
    return m;
  };
  BoundsMatrix hard = build(3.0);
  EXPECT_FALSE(triangle_smooth(hard, 0.0));
  // A failed smoothing leaves its changes behind: the lower bound of (1, 2) was raised to 3.0 -
  // 1.0 = 2.0, above its upper bound of 1.0.
  EXPECT_EQ(hard.lower(1, 2), 2.0);
  BoundsMatrix strict = build(2.02);
  EXPECT_FALSE(triangle_smooth(strict, 0.0));
  BoundsMatrix tolerant = build(2.02);
  EXPECT_TRUE(triangle_smooth(tolerant, 0.05));
  // The lower bound rises to 2.02 - 1.0 = 1.02, just over the upper bound of 1.0. Within the
  // tolerance the upper bound is lifted to meet it, so the two end equal.
  EXPECT_NEAR(tolerant.upper(1, 2), 1.02, 1e-12);
  EXPECT_EQ(tolerant.upper(1, 2), tolerant.lower(1, 2));
}

// Sizes 0 and 1 have no pairs to smooth, and a pair with equal bounds is consistent even at zero
// tolerance.
TEST(TriangleSmoothing, TinyMatricesAndEqualBoundsPass) {
  BoundsMatrix none = fresh(0);
  BoundsMatrix one = fresh(1);
  EXPECT_TRUE(triangle_smooth(none, 0.0));
  EXPECT_TRUE(triangle_smooth(one, 0.0));
  BoundsMatrix m = fresh(3);
  m.put_lower(0, 1, 1.0);
  m.put_upper(0, 1, 1.0);
  EXPECT_TRUE(triangle_smooth(m, 0.0));
}

TEST(BoundsMatrixRows, RowsAreTheRowMajorData) {
  BoundsMatrix m = fresh(2);
  m.put_upper(0, 1, 1.5);
  m.put_lower(0, 1, 1.25);
  // The upper bound 1.5 lands in row 0, column 1 and the lower bound 1.25 in row 1, column 0.
  EXPECT_EQ(bounds_matrix_rows(m), (std::vector<std::vector<double>>{{0.0, 1.5}, {1.25, 0.0}}));
}

}  // namespace
}  // namespace quillmere::conformer
