// Starting coordinates, the distance-geometry field and the geometry checks of an attempt.
#include <gtest/gtest.h>

#include <cmath>

#include "quillmere/conformer/attempt_checks.hpp"
#include "quillmere/conformer/dg_field.hpp"
#include "quillmere/conformer/initial_coords.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"
#include "support/bounds_molecules.hpp"

namespace quillmere::conformer {
namespace {

// Gives each pair i < j the same interval; with n = 1 there is no pair and the loops do nothing.
// Nothing here requires lower <= upper, so a test can break a pair afterwards with another
// put_upper.
BoundsMatrix uniform_bounds(std::uint64_t n, double lower, double upper) {
  BoundsMatrix m = BoundsMatrix::create(n).value();
  for (std::uint64_t i = 0; i < n; ++i)
    for (std::uint64_t j = i + 1; j < n; ++j) {
      m.put_upper(i, j, upper);
      m.put_lower(i, j, lower);
    }
  return m;
}

// Equal bounds leave 1.5 as the only distance that can be drawn, so the result does not hang on
// the seed. The origin is the midpoint, which puts the points at +0.75 and -0.75 on the first
// axis.
TEST(PowerEigenSolver, TwoPointsEmbedOnTheFirstAxis) {
  const BoundsMatrix bounds = uniform_bounds(2, 1.5, 1.5);
  // Filled with 9.0 so that an axis the call forgot to write would show up in the zero checks
  // below.
  std::vector<double> coords(6, 9.0);
  AttemptGenerator generator = AttemptGenerator::from_seed(7);
  auto placed = metric_matrix_coordinates(coords, 3, bounds, EmbedParams{}, generator);
  ASSERT_TRUE(placed);
  EXPECT_TRUE(*placed);
  EXPECT_NEAR(coords[0], 0.75, 1e-9);
  EXPECT_NEAR(coords[3], -0.75, 1e-9);
  // The metric matrix of two points has one non-zero eigenvalue, so the second and third axes must
  // come out flat.
  for (const std::size_t k : {1, 2, 4, 5}) EXPECT_NEAR(coords[k], 0.0, 1e-9) << k;
}

TEST(PowerEigenSolver, EigenvaluesOfTheTwoPointMetricMatrix) {
  // T = [[0.5625, -0.5625], [-0.5625, 0.5625]] packed: eigenvalues 1.125 and 0.
  std::vector<double> packed{0.5625, -0.5625, 0.5625};
  // Sized for two eigenvalues and two vectors of two components each, one vector after the other:
  // vectors[0] and vectors[1] both belong to the eigenvalue 1.125.
  std::vector<double> values(2, 0.0);
  std::vector<double> vectors(4, 0.0);
  ASSERT_TRUE(power_eigen_solver(2, packed, 2, values, vectors, 1));
  EXPECT_NEAR(values[0], 1.125, 1e-9);
  // Compared exactly: a vanished eigenvalue must be reported as 0.0, not as a small remainder. Its
  // vector is left unchecked, while the signs of the first vector are fixed as plus, then minus.
  EXPECT_EQ(values[1], 0.0);
  EXPECT_NEAR(vectors[0], std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(vectors[1], -std::sqrt(0.5), 1e-9);
}

// A single point has no distances, so its metric matrix is zero. That counts as a successful
// placement, and the old 5.0 values must be overwritten with exact zeros.
TEST(PowerEigenSolver, OnePointStaysAtTheOrigin) {
  const BoundsMatrix bounds = uniform_bounds(1, 0.0, 0.0);
  std::vector<double> coords(3, 5.0);
  AttemptGenerator generator = AttemptGenerator::from_seed(1);
  auto placed = metric_matrix_coordinates(coords, 3, bounds, EmbedParams{}, generator);
  ASSERT_TRUE(placed);
  EXPECT_TRUE(*placed);
  for (const double c : coords) EXPECT_EQ(c, 0.0);
}

// The six pairs are at most 0.5 apart, so their squares sum to at most 6 * 0.25 = 1.5, which is
// below n = 4.
TEST(PowerEigenSolver, SmallSeedsAreReproducible) {
  // Squared distances summing below n give the solver a seed of 0; equal input, equal output.
  const BoundsMatrix bounds = uniform_bounds(4, 0.3, 0.5);
  std::vector<double> first(12);
  std::vector<double> second(12);
  EmbedParams params;
  params.num_zero_fail = 2;
  // Two generators from one seed, because drawing distances advances a generator: a shared one
  // would hand the second call other distances.
  AttemptGenerator g1 = AttemptGenerator::from_seed(3);
  AttemptGenerator g2 = AttemptGenerator::from_seed(3);
  auto a = metric_matrix_coordinates(first, 3, bounds, params, g1);
  auto b = metric_matrix_coordinates(second, 3, bounds, params, g2);
  ASSERT_TRUE(a && b);
  // The verdicts are compared with each other, not with true, since reproducibility has to hold
  // for a refused placement as well. The coordinates must then match bit for bit, without a
  // tolerance.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(first, second);
}

// A refusal is a successful call that holds false. The tests go through value(), so an error
// returned in place of false would not pass as a refusal.
TEST(MetricMatrixCoordinates, RefusalsAreAttemptFailures) {
  AttemptGenerator generator = AttemptGenerator::from_seed(1);
  std::vector<double> coords(12);
  EmbedParams no_zero;
  no_zero.num_zero_fail = 0;
  EXPECT_FALSE(metric_matrix_coordinates(coords, 3, uniform_bounds(4, 1.0, 2.0), no_zero, generator).value());
  BoundsMatrix inverted = uniform_bounds(4, 1.0, 2.0);
  // Pair (0, 1) now has lower 1.0 above upper 0.5, so no distance can be drawn for it; the other
  // five pairs stay valid.
  inverted.put_upper(0, 1, 0.5);
  EXPECT_FALSE(metric_matrix_coordinates(coords, 3, inverted, EmbedParams{}, generator).value());
}

TEST(DistanceGeometryField, TermsFollowTheOptions) {
  BoundsMatrix bounds = uniform_bounds(3, 1.0, 2.0);
  bounds.put_upper(0, 2, 7.0);  // wider than the basin: no distance term for (0, 2)
  // Three points on a line at 0, 1.5 and 3, so the neighbouring pairs lie inside their interval of
  // 1 to 2.
  std::vector<double> coords{0, 0, 0, 1.5, 0, 0, 3, 0, 0};
  DistanceGeometryFieldOptions options;
  auto field = build_distance_geometry_field(bounds, coords, 3, {}, options);
  ASSERT_TRUE(field) << field.error().message();
  // Pairs (0, 1) and (1, 2) both remain, yet the count is 1: the distance pairs share one entry in
  // terms().
  ASSERT_EQ(field->terms().size(), 1u);  // no fourth dimension for three coordinates
  // A threshold this large exceeds the width 7 - 1 = 6 of pair (0, 2), so the basin no longer
  // rules that pair out.
  options.basin_threshold = 100000000.0;
  field = build_distance_geometry_field(bounds, coords, 3, {}, options);
  ASSERT_TRUE(field);

  struct Case {
    const char* name;
    DistanceGeometryFieldOptions options;
    const char* message;
  };
  // Three points have indices 0 to 2, so 3 is the first bad index. The mask needs one entry per
  // point and gets two for three points. Each fault has its own options object, so that one
  // refusal cannot hide the other.
  DistanceGeometryFieldOptions bad_fixed;
  bad_fixed.fixed_points = {3};
  DistanceGeometryFieldOptions bad_mask;
  bad_mask.fixed_point_mask = std::vector<std::uint8_t>(2, 0);
  for (const Case& c :
       {Case{"fixed", bad_fixed, "bad fixed point index"}, Case{"mask", bad_mask, "bad fixed point bitset"}}) {
    auto refused = build_distance_geometry_field(bounds, coords, 3, {}, c.options);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message(), c.message);
  }
  // Nine coordinates in three dimensions are three points, which a matrix for two points cannot
  // describe.
  auto wrong = build_distance_geometry_field(uniform_bounds(2, 1, 2), coords, 3, {}, options);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "Wrong size metric matrix");
}

TEST(DistanceGeometryField, FirstMinimizationMeetsTheBounds) {
  const BoundsMatrix bounds = uniform_bounds(4, 1.4, 1.6);
  // Four points in four dimensions: the origin and 3 along each of x, y and z. The distances begin
  // at 3 and about 4.24, so the minimizer has to pull them in to between 1.4 and 1.6, which a
  // regular tetrahedron can satisfy.
  std::vector<double> coords{0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0};
  EmbedParams params;
  // One workspace for all three, as a worker keeps it.
  AttemptWorkspace workspace;
  auto ok = first_minimization(coords, 4, bounds, {}, params, 5.0, std::nullopt, workspace);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_TRUE(*ok);
  auto past = minimize_fourth_dimension(coords, 4, bounds, {}, params, 5.0,
                                        std::chrono::steady_clock::now() - std::chrono::seconds(1), workspace);
  ASSERT_TRUE(past);
  // Already at the bounds: the energy may be low enough to need no pass; otherwise the deadline
  // ends it at once.
  std::vector<double> far{0, 0, 0, 2, 5, 0, 0, 2, 0, 5, 0, 2, 0, 0, 5, 2};
  // These points are 5 and about 7.07 apart, each with 2 in the fourth coordinate, so work
  // certainly remains. A deadline one second in the past then ends the attempt with false, not
  // with an error.
  auto late = minimize_fourth_dimension(far, 4, bounds, {}, params, 5.0,
                                        std::chrono::steady_clock::now() - std::chrono::seconds(1), workspace);
  ASSERT_TRUE(late);
  EXPECT_FALSE(*late);
}

// Describes a centre at index 4 with neighbours 0 to 3, so it fits only coordinates of five points
// in that order.
ChiralSets one_set(double lower, double upper) {
  auto set = std::make_shared<ChiralSet>();
  set->center = 4;
  set->neighbors = {0, 1, 2, 3};
  set->volume_lower = lower;
  set->volume_upper = upper;
  return ChiralSets{set};
}

// Neighbours 0 to 2 on the axes and 3 at the origin make the volume `scale`^3.
std::vector<double> scaled_volume(double volume) {
  const double s = std::cbrt(std::fabs(volume));
  std::vector<double> c{s, 0, 0, 0, s, 0, 0, 0, s, 0, 0, 0, 0.1, 0.1, 0.1};
  // Swapping x and y of points 0 and 1 exchanges the two points, as their z is 0 in both. That
  // mirrors the frame and turns the volume from s^3 to -s^3.
  if (volume < 0) std::swap(c[0], c[3]), std::swap(c[1], c[4]);
  if (volume == 0.0) c[2 * 3 + 2] = 0.0;
  return c;
}

TEST(AttemptChecks, ChiralVolumeBounds) {
  struct Case {
    double lower, upper, volume;
    bool pass;
  };
  // The bounds have slack: against a lower bound of 5 a volume of 4.5 passes and 3.9 fails, and
  // -4.5 passes an upper bound of -5. The slack does not reach across zero, so a flat centre or
  // one of the wrong sign fails.
  for (const Case& c : {Case{5, 100, 4.5, true}, Case{5, 100, 3.9, false}, Case{5, 100, -6, false},
                        Case{-100, -5, 0.0, false}, Case{-100, -5, -4.5, true}}) {
    std::vector<double> coords = scaled_volume(c.volume);
    const PointBuffer points{coords, 3};
    auto v = chiral_volume(points, {0, 1, 2, 3});
    ASSERT_TRUE(v);
    // Confirms the frame has the volume the case names before the verdict is judged by it.
    EXPECT_NEAR(*v, c.volume, 1e-9);
    EXPECT_EQ(check_chiral_volumes(points, one_set(c.lower, c.upper)).value(), c.pass) << c.volume;
  }
  // Nine values are three points, so index 3 is one past the end and must be reported instead of
  // read.
  std::vector<double> three(9);
  auto out = chiral_volume(PointBuffer{three, 3}, {0, 1, 2, 3});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "chiral point index out of range");
}

TEST(AttemptChecks, TetrahedralCentres) {
  std::vector<double> coords{1, 1, 1, 1, -1, -1, -1, 1, -1, -1, -1, 1, 0, 0, 0};
  // The neighbours below span a volume of 16, yet they pass with volume bounds of 0 to 0: this
  // check looks at where the centre lies, not at the volume interval.
  const ChiralSets sets = one_set(0, 0);
  EXPECT_TRUE(check_tetrahedral_centers(PointBuffer{coords, 3}, sets).value());
  std::vector<double> off = coords;
  // Moves the centre to the centroid of neighbours 0, 1 and 2, that is onto a face of the
  // tetrahedron and no longer inside it.
  off[12] = 1.0 / 3, off[13] = 1.0 / 3, off[14] = -1.0 / 3;
  EXPECT_FALSE(check_tetrahedral_centers(PointBuffer{off, 3}, sets).value());
  // Neighbours at +x, -x, +y and -y with the centre in their plane, the square-planar arrangement.
  std::vector<double> flat{1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0};
  EXPECT_FALSE(check_tetrahedral_centers(PointBuffer{flat, 3}, sets).value());
  // A neighbour on top of its centre fails the check rather than the call.
  std::vector<double> coincident = coords;
  coincident[0] = coincident[1] = coincident[2] = 0.0;
  EXPECT_FALSE(check_tetrahedral_centers(PointBuffer{coincident, 3}, sets).value());
}

// A marked phosphorus with two neighbours 166 degrees apart reads as square-planar, another
// molecule: the check fails it and passes it at 100 degrees, passes a carbon at 166 degrees, and
// passes every frame while non-tetrahedral stereo is not read. A neighbour on top of the centre
// fails the attempt, not the call.
TEST(AttemptChecks, MarkedCentresReadAsTetrahedral) {
  const auto frame = [](double degrees) {
    const double r = degrees * M_PI / 180.0;
    // C, the centre, Cl, S: C on x, Cl at `degrees` from it in the xy plane, S above both.
    return std::vector<double>{1.8, 0, 0, 0, 0, 0, 2.0 * std::cos(r), 2.0 * std::sin(r), 0, 0, -1.05, 1.82};
  };
  auto set = std::make_shared<ChiralSet>();
  set->center = 1;
  // With three neighbours the centre fills the fourth place itself. The indices follow the atom
  // order of the SMILES strings, which is also the point order of the frame.
  set->neighbors = {0, 2, 3, 1};
  set->volume_lower = -100.0;
  set->volume_upper = -2.0;
  const ChiralSets sets{set};
  struct Case {
    const char* smiles;
    double degrees;
    bool pass;
  };
  for (const Case& c :
       {Case{"C[P@](Cl)S", 166.0, false}, Case{"C[P@](Cl)S", 100.0, true}, Case{"C[C@H](Cl)S", 166.0, true}}) {
    SCOPED_TRACE(std::string(c.smiles) + " " + std::to_string(c.degrees));
    const model::Topology t = bounds_test::topology_of(c.smiles);
    // The tag has to survive parsing; otherwise the case would no longer be about a marked centre.
    ASSERT_NE(t.atom(AtomId{1}).properties.chiral_tag, types::ChiralTag::Unspecified);
    std::vector<double> coords = frame(c.degrees);
    EXPECT_EQ(check_tetrahedral_classes(PointBuffer{coords, 3}, sets, t).value(), c.pass);
  }
  const model::Topology phosphine = bounds_test::topology_of("C[P@](Cl)S");
  std::vector<double> coincident = frame(100.0);
  // Only x needs clearing: the first carbon lies on the x axis and the centre at the origin.
  coincident[0] = 0.0;
  EXPECT_FALSE(check_tetrahedral_classes(PointBuffer{coincident, 3}, sets, phosphine).value());
  std::vector<double> opposite = frame(166.0);
  ::setenv(core::k_nontetrahedral_stereo_switch, "0", 1);
  // The verdict is stored while the switch is set and read after it is unset, so a throwing
  // value() cannot leave the process-wide variable behind for later tests. The calls above ran
  // without the switch, so its value has to be looked up at the time of the call.
  const auto unread = check_tetrahedral_classes(PointBuffer{opposite, 3}, sets, phosphine);
  ::unsetenv(core::k_nontetrahedral_stereo_switch);
  EXPECT_TRUE(unread.value());
}

TEST(AttemptChecks, DoubleBondGeometryAndStereo) {
  const auto bent = [](double degrees) {
    const double r = degrees * M_PI / 180.0;
    // Point 1 is the vertex at (1, 0, 0): the directions to points 0 and 2 enclose the given
    // angle, so 90 degrees puts point 2 at (1, 1, 0) and 180 at (2, 0, 0).
    return std::vector<double>{0, 0, 0, 1, 0, 0, 1 - std::cos(r), std::sin(r), 0};
  };
  // The middle index is the vertex of the angle. The limit for a nearly linear end lies between
  // 176 and 178 degrees.
  const DoubleBondEnd end{2, 1, 0};
  std::vector<double> at178 = bent(178.0);
  std::vector<double> at176 = bent(176.0);
  EXPECT_FALSE(check_double_bond_geometry(PointBuffer{at178, 3}, std::span(&end, 1)).value());
  EXPECT_TRUE(check_double_bond_geometry(PointBuffer{at176, 3}, std::span(&end, 1)).value());

  std::vector<double> trans{0, 1, 0, 0, 0, 0, 1, 0, 0, 1, -1, 0};
  std::vector<double> cis{0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0};
  std::vector<double> perpendicular{0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
  // The sign states the wanted side for the outer points 0 and 3 across the bond 1-2: -1 for the
  // same side, 1 for opposite sides.
  const StereoDoubleBond want_cis{{0, 1, 2, 3}, -1};
  const StereoDoubleBond want_trans{{0, 1, 2, 3}, 1};
  EXPECT_FALSE(check_double_bond_stereo(PointBuffer{trans, 3}, std::span(&want_cis, 1)).value());
  EXPECT_TRUE(check_double_bond_stereo(PointBuffer{cis, 3}, std::span(&want_cis, 1)).value());
  EXPECT_TRUE(check_double_bond_stereo(PointBuffer{trans, 3}, std::span(&want_trans, 1)).value());
  // At a dihedral of 90 degrees the outer points are on neither side, and the check lets that
  // pass; only a clear contradiction fails.
  EXPECT_TRUE(check_double_bond_stereo(PointBuffer{perpendicular, 3}, std::span(&want_cis, 1)).value());
}

}  // namespace
}  // namespace quillmere::conformer
