// Alignment under an atom map, conformer selection, conformer moves and the error texts they carry.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quillmere/alignment/mapped.hpp"
#include "support/conformers.hpp"

namespace quillmere::alignment {
namespace {

using model::Conformer3D;
using model::Point3D;
using test::conformer_3d;
using test::Points;

// The points don't lie on one line, so the best rotation of the set onto itself is unique and must
// be the identity.
const Points k_points = {{0.0, 0.0, 0.0}, {1.4, 0.0, 0.0}, {2.1, 1.2, 0.0}, {1.4, 2.4, 0.3}};
const AtomMap k_identity = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};

TEST(AlignMapped, SelfAlignmentIsExact) {
  auto r = align_mapped_points(k_points, k_points, k_identity, std::nullopt, false, k_default_max_iterations);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->rmsd, 0.0, 1e-9);
  // The matrix is stored row by row, so the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(r->transform[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-9) << i;
}

// Doubling all weights leaves the best fit where it is and doubles the weighted sum of squares.
// The divisor stays at four pairs, so the mean square doubles and the RMSD grows by the root of 2.
// Dividing by the sum of weights would make both results equal.
TEST(AlignMapped, RmsdDividesByPairsNotWeights) {
  Points probe = k_points;
  probe[1].y += 0.5;
  probe[3].z -= 0.4;
  const std::vector<double> ones(4, 1.0), twos(4, 2.0);
  auto plain = align_mapped_points(probe, k_points, k_identity, ones, false, k_default_max_iterations);
  auto doubled = align_mapped_points(probe, k_points, k_identity, twos, false, k_default_max_iterations);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(doubled);
  // Without a real deviation the two comparisons below would hold trivially, as 0 = 2 * 0.
  EXPECT_GT(plain->rmsd, 0.01);
  EXPECT_NEAR(doubled->mean_square_deviation, 2.0 * plain->mean_square_deviation, 1e-12);
  EXPECT_NEAR(doubled->rmsd, std::sqrt(2.0) * plain->rmsd, 1e-12);
}

// The swap sets probe atoms 0 and 2, 2.42 apart, against reference atoms 1 and 2, 1.39 apart, so
// some deviation must remain. Listing a pair twice is allowed and acts like a weight of 2 on it,
// which doesn't disturb an exact fit.
TEST(AlignMapped, RepeatedAtomsAreRepeatedPoints) {
  // Swapping two atoms in the map is a different pairing: the fit is no longer exact.
  auto swapped = align_mapped_points(k_points, k_points, AtomMap{{1, 0}, {0, 1}, {2, 2}, {3, 3}}, std::nullopt, false,
                                     k_default_max_iterations);
  auto repeated = align_mapped_points(k_points, k_points, AtomMap{{0, 0}, {0, 0}, {2, 2}}, std::nullopt, false,
                                      k_default_max_iterations);
  ASSERT_TRUE(swapped);
  ASSERT_TRUE(repeated);
  EXPECT_GT(swapped->rmsd, 0.1);
  EXPECT_NEAR(repeated->rmsd, 0.0, 1e-9);
}

TEST(AlignMapped, FarFromTheOriginTheRmsdStaysANumber) {
  // Coordinates near 1e8 make the closed-form residual a difference of sums near 1e17.
  Points far, probe;
  // The probe differs from the reference by about a thousandth in x and z. Doubles near 1e8 are
  // about 1.5e-8 apart, so the offset survives in the stored coordinates.
  for (std::size_t i = 0; i < 40; ++i) {
    const double k = static_cast<double>(i);
    far.push_back({1e8 + 0.37 * k, -1e8 + 1.1 * std::sin(k), 1e8 + 0.9 * std::cos(3.0 * k)});
    probe.push_back({far.back().x + 1e-3 * std::cos(k), far.back().y, far.back().z + 1e-3});
  }
  AtomMap map;
  for (std::uint64_t i = 0; i < 40; ++i) map.push_back({i, i});
  for (const bool reflect : {false, true}) {
    auto r = align_mapped_points(probe, far, map, std::nullopt, reflect, k_default_max_iterations);
    ASSERT_TRUE(r);
    EXPECT_FALSE(std::isnan(r->rmsd));
    // A residual that rounding pushed below zero would turn into NaN under the square root, so the
    // mean square is checked as well.
    EXPECT_GE(r->mean_square_deviation, 0.0);
  }
}

// Several cases are wrong in more than one way and so fix the order of the checks: the probe index
// before the reference index of the same pair, and indices before weights. Among the weights the
// first bad one is named, index 1 and not 2. NaN compares false with everything, so it is caught
// only by asking whether a weight is greater than zero, not whether it is at most zero.
TEST(AlignMapped, RefusedMapsAndWeights) {
  // The reference has one atom fewer than the probe, so a message shows which side's size was
  // checked.
  const Points probe = k_points, reference(3);
  struct Case {
    const char* name;
    AtomMap map;
    std::optional<std::vector<double>> weights;
    std::string message;
  };
  const Case cases[] = {
      {"empty", {}, std::nullopt, "alignment atom map is empty"},
      {"probe index", {{0, 0}, {4, 1}}, std::nullopt, "probe atom index 4 is out of range for 4 atoms"},
      {"reference index", {{0, 3}}, std::nullopt, "reference atom index 3 is out of range for 3 atoms"},
      {"probe before reference", {{9, 9}}, std::nullopt, "probe atom index 9 is out of range for 4 atoms"},
      {"indices before weights", {{0, 5}}, std::vector<double>{}, "reference atom index 5 is out of range for 3 atoms"},
      {"weight count", {{0, 0}, {1, 1}}, std::vector<double>{1.0}, "alignment has 2 mapped atoms but 1 weights"},
      {"zero weight",
       {{0, 0}, {1, 1}, {2, 2}},
       std::vector<double>{1.0, 0.0, -1.0},
       "alignment weight at index 1 must be positive"},
      {"NaN weight", {{0, 0}}, std::vector<double>{std::nan("")}, "alignment weight at index 0 must be positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::span<const double>> w;
    if (c.weights) w = *c.weights;
    auto r = align_mapped_points(probe, reference, c.map, w, false, k_default_max_iterations);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// Any negative id, down to the smallest 32-bit value, selects the first conformer. Id 4 occurs at
// positions 0 and 2, and the earlier one wins.
TEST(SelectConformer, IdsNegativeIdsAndRowCounts) {
  const std::vector<Conformer3D> confs = {conformer_3d(4, k_points), conformer_3d(7, Points(3)),
                                          conformer_3d(4, Points(4))};
  struct Case {
    std::int32_t id;
    std::optional<std::size_t> index;
    std::string message;
  };
  const Case cases[] = {
      {-1, 0, ""},
      {-2147483647 - 1, 0, ""},
      {4, 0, ""},  // the first of two conformers with one id
      {5, std::nullopt, "conformer id 5 was not found"},
      {7, std::nullopt, "3D conformer 7 has 3 coordinate rows, expected 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = select_conformer_checked(confs, c.id, 4);
    if (c.index) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, *c.index);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
  // The unchecked variant finds the same conformer by id but doesn't look at its rows, so id 7
  // with its three rows is accepted here.
  auto unchecked = select_conformer(confs, 7);
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(*unchecked, 1U);
  // An empty list gets its own message whatever the id, including -1, which would otherwise mean
  // the first conformer.
  for (const std::int32_t id : {-1, 0, 5}) {
    auto none = select_conformer({}, id);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "molecule has no 3D conformers");
  }
}

// The row count error is shown directly as the alignment error's own text, so no separate source
// is reported beneath it.
TEST(SelectConformer, InvalidCoordinatesIsTransparent) {
  const std::vector<Conformer3D> confs = {conformer_3d(2, Points(1))};
  auto r = select_conformer_checked(confs, 2, 3);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().get_if<AlignmentError::InvalidCoordinates>(), nullptr);
  EXPECT_FALSE(r.error().source());
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(r.error().debug().rfind("InvalidCoordinates(RowCount {", 0), 0U) << r.error().debug();
}

// The nines in the last row would show up in the coordinates if that row were ever applied. Exact
// comparison is possible because multiplying by 1 and adding zeros doesn't round, leaving one
// addition per axis on both sides.
TEST(ApplyTransform, MovesEveryRowOfOneConformer) {
  std::vector<Conformer3D> confs = {conformer_3d(0, k_points), conformer_3d(1, k_points)};
  const Transform shift = {1, 0, 0, 1.0, 0, 1, 0, -2.0, 0, 0, 1, 0.5, 9, 9, 9, 9};  // last row unused
  ASSERT_TRUE(apply_transform_to_conformer(confs, 1, shift));
  EXPECT_EQ(confs[0].coords, k_points);
  for (std::size_t i = 0; i < k_points.size(); ++i) {
    EXPECT_EQ(confs[1].coords[i], (Point3D{k_points[i].x + 1.0, k_points[i].y - 2.0, k_points[i].z + 0.5}));
  }
  const Transform identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // A negative id moves the first conformer, and the identity must give its coordinates back
  // unchanged.
  ASSERT_TRUE(apply_transform_to_conformer(confs, -1, identity));
  EXPECT_EQ(confs[0].coords, k_points);
  auto missing = apply_transform_to_conformer(confs, 3, identity);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "conformer id 3 was not found");
}

}  // namespace
}  // namespace quillmere::alignment
