// The weighted superposition: fixed cases of the solver and a comparison with an SVD fit.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "quillmere/alignment/superpose.hpp"
#include "support/conformers.hpp"

namespace quillmere::alignment {
namespace {

using model::Point3D;
using test::Points;

// Checks superpose_points on cases with known answers and then against a separate SVD fit on
// random points. A Transform is a row-major 4x4 matrix that carries the probe onto the reference,
// with the translation in entries 3, 7 and 11. Many tests move these five points with
// moved_frame() and ask the solver to undo the motion. The points do not lie in one plane, so the
// rotation is fully determined and a mirror image cannot be turned back into the original.
// determinant() then tells a rotation from a reflection, and expect_maps_onto() checks the points
// themselves.
const Points k_tetra = {{0.0, 0.0, 0.0}, {1.5, 0.0, 0.0}, {0.0, 1.2, 0.1}, {0.3, 0.4, 1.7}, {-0.8, 0.6, 0.2}};

// A proper rotation about an arbitrary axis plus a translation.
Transform moved_frame() {
  // The angle is in radians, and AngleAxis needs a unit vector, hence normalized().
  const Eigen::Matrix3d r = Eigen::AngleAxisd(1.1, Eigen::Vector3d(0.3, -0.5, 0.8).normalized()).toRotationMatrix();
  Transform t{};
  for (int a = 0; a < 3; ++a) {
    // Stepping by 4 per row leaves the translation column free: r(1, 2) goes to entry 6, and entry
    // 7 is set below.
    for (int b = 0; b < 3; ++b) t[static_cast<std::size_t>(4 * a + b)] = r(a, b);
  }
  t[3] = 2.0;
  t[7] = -1.0;
  t[11] = 0.5;
  t[15] = 1.0;
  return t;
}

Points moved(const Points& pts, const Transform& t) {
  Points out;
  for (const Point3D& p : pts) out.push_back(apply_transform(t, p));
  return out;
}

// Expands the upper-left 3x3 block along its first row and ignores the translation. A rigid motion
// gives 1, and one that includes a reflection gives -1.
double determinant(const Transform& t) {
  return t[0] * (t[5] * t[10] - t[6] * t[9]) - t[1] * (t[4] * t[10] - t[6] * t[8]) + t[2] * (t[4] * t[9] - t[5] * t[8]);
}

// The probe comes before the reference here, the opposite of superpose_points. The loop runs over
// the probe, so the reference must have at least as many points.
void expect_maps_onto(const Transform& t, const Points& probe, const Points& reference, double tol) {
  for (std::size_t i = 0; i < probe.size(); ++i) {
    const Point3D p = apply_transform(t, probe[i]);
    EXPECT_NEAR(p.x, reference[i].x, tol) << "point " << i;
    EXPECT_NEAR(p.y, reference[i].y, tol) << "point " << i;
    EXPECT_NEAR(p.z, reference[i].z, tol) << "point " << i;
  }
}

TEST(Superpose, OnePointIsAPureTranslation) {
  const Points ref = {{1.0, 2.0, 3.0}}, probe = {{-4.0, 0.5, 7.0}};
  auto r = superpose_points(ref, probe, std::nullopt, false, k_default_max_iterations);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->residual, 0.0);
  // The translation is reference minus probe: 1 - (-4) = 5, 2 - 0.5 = 1.5 and 3 - 7 = -4. These
  // values are exact in binary, so the comparison needs no tolerance.
  const Transform expected = {1, 0, 0, 5.0, 0, 1, 0, 1.5, 0, 0, 1, -4.0, 0, 0, 0, 1};
  EXPECT_EQ(r->transform, expected);
}

TEST(Superpose, RotatedAndTranslatedCopyFitsExactly) {
  const Points probe = moved(k_tetra, moved_frame());
  // When an exact fit exists, positive weights cannot move it, so both runs must give the same
  // answer.
  for (const bool weighted : {false, true}) {
    SCOPED_TRACE(weighted);
    const std::vector<double> w = {1.0, 2.0, 0.5, 3.0, 1.5};
    auto r = superpose_points(k_tetra, probe, weighted ? std::optional<std::span<const double>>(w) : std::nullopt,
                              false, k_default_max_iterations);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->residual, 0.0, 1e-9);
    // Rounding could push a residual that should be zero slightly below it, and a caller taking
    // the square root would then get NaN.
    EXPECT_GE(r->residual, 0.0);
    EXPECT_NEAR(determinant(r->transform), 1.0, 1e-9);
    expect_maps_onto(r->transform, probe, k_tetra, 1e-6);
  }
}

// Far from the origin a copy still fits to the digits its coordinates keep there: the sums are taken
// about the centres, not about the origin.
TEST(Superpose, FarFromTheOriginACopyFitsToTheLastPlace) {
  for (const double shift : {0.0, 1e3, 1e6, 1e9, 1e12, 1e15}) {
    SCOPED_TRACE(shift);
    Transform far = moved_frame();
    far[3] += shift;
    far[7] -= 0.5 * shift;
    const Points probe = moved(k_tetra, far);
    // One unit in the last place, beside what the solver's stopping rule leaves of an exact fit.
    const double tol = (std::nextafter(shift, 2e15) - shift) + 1e-6;
    for (const bool reflect : {false, true}) {
      auto r =
          superpose_points(k_tetra, reflect ? moved(probe, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}) : probe,
                           std::nullopt, reflect, k_default_max_iterations);
      ASSERT_TRUE(r);
      // Without weights each of the five points counts as 1, so this is the root mean square
      // distance.
      EXPECT_LE(std::sqrt(r->residual / 5.0), tol);
      EXPECT_NEAR(determinant(r->transform), reflect ? -1.0 : 1.0, 1e-9);
    }
    // With the roles swapped the near set is sent out to the far one. The translation is then as
    // large as the shift and rounds at that scale, so each coordinate gets ten times the
    // tolerance.
    auto r = superpose_points(probe, k_tetra, std::nullopt, false, k_default_max_iterations);
    ASSERT_TRUE(r);
    expect_maps_onto(r->transform, k_tetra, probe, 10.0 * tol);
  }
}

TEST(Superpose, IdenticalSetsGiveTheIdentity) {
  auto r = superpose_points(k_tetra, k_tetra, std::nullopt, false, k_default_max_iterations);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->residual, 0.0, 1e-12);
  // Entries 0, 5, 10 and 15, the multiples of 5, form the diagonal.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(r->transform[i], (i % 5 == 0) ? 1.0 : 0.0, 1e-9) << i;
}

TEST(Superpose, MirrorImageNeedsTheImproperFit) {
  Points mirror = moved(k_tetra, moved_frame());
  // Negating one coordinate reverses the handedness, which no rotation can restore. The proper fit
  // must therefore keep a clear residual, while the improper one reaches zero.
  for (Point3D& p : mirror) p.x = -p.x;
  auto proper = superpose_points(k_tetra, mirror, std::nullopt, false, k_default_max_iterations);
  auto improper = superpose_points(k_tetra, mirror, std::nullopt, true, k_default_max_iterations);
  ASSERT_TRUE(proper);
  ASSERT_TRUE(improper);
  EXPECT_GT(proper->residual, 0.1);
  EXPECT_NEAR(improper->residual, 0.0, 1e-9);
  EXPECT_NEAR(determinant(improper->transform), -1.0, 1e-9);
  expect_maps_onto(improper->transform, mirror, k_tetra, 1e-6);
}

TEST(Superpose, NoSweepTakesTheSmallestDiagonalEntry) {
  // A half turn about z: the diagonal of the quaternion matrix is smallest at index 3, so with no
  // sweep the quaternion is the unit vector there and the rotation is exactly that half turn.
  Points probe;
  for (const Point3D& p : k_tetra) probe.push_back({-p.x, -p.y, p.z});
  auto r = superpose_points(k_tetra, probe, std::nullopt, false, 0);
  ASSERT_TRUE(r);
  // The translation entries are copied from the result, so this comparison tests the rotation
  // alone.
  const Transform half_turn_z = {-1, 0, 0, r->transform[3],  0, -1, 0, r->transform[7],
                                 0,  0, 1, r->transform[11], 0, 0,  0, 1};
  EXPECT_EQ(r->transform, half_turn_z);
  EXPECT_NEAR(r->residual, 0.0, 1e-9);

  // A general rotation: no sweep leaves a poorer fit than the converged solver.
  const Points turned = moved(k_tetra, moved_frame());
  auto rough = superpose_points(k_tetra, turned, std::nullopt, false, 0);
  ASSERT_TRUE(rough);
  EXPECT_GT(rough->residual, 1e-3);
  // Each diagonal entry of a rotation lies between -1 and 1, so the absolute values add up to 3
  // only if all three are 1 or -1. A half turn about z gives 1 + 1 + 1.
  const double d = std::abs(rough->transform[0]) + std::abs(rough->transform[5]) + std::abs(rough->transform[10]);
  EXPECT_EQ(d, 3.0);  // the identity or a half turn about an axis
}

TEST(Superpose, DoublingEveryWeightDoublesTheResidual) {
  Points probe = moved(k_tetra, moved_frame());
  // Two points are pushed out of place so that no exact fit is left; doubling a residual of zero
  // would show nothing.
  probe[2].y += 0.3;
  probe[4].z -= 0.2;
  const std::vector<double> w = {1.0, 0.5, 2.0, 1.0, 0.25};
  std::vector<double> w2;
  for (const double x : w) w2.push_back(2.0 * x);
  auto once = superpose_points(k_tetra, probe, w, false, k_default_max_iterations);
  auto twice = superpose_points(k_tetra, probe, w2, false, k_default_max_iterations);
  ASSERT_TRUE(once);
  ASSERT_TRUE(twice);
  EXPECT_GT(once->residual, 1e-3);
  EXPECT_NEAR(twice->residual, 2.0 * once->residual, 1e-12);
  // Scaling all weights by one factor leaves the centres and the best rotation where they were.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_NEAR(twice->transform[i], once->transform[i], 1e-9) << i;
}

TEST(Superpose, RefusedInputs) {
  const Points three(3), two(2);
  const std::vector<double> good = {1.0, 1.0, 1.0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    const Points* probe;
    std::vector<double> weights;
    // Tells a call without weights from one with an empty list, which the vector alone cannot do.
    bool has_weights;
    std::string_view message;
  };
  // The second row breaks two rules and reports the length, so the counts are compared before the
  // weights are read. Zero is refused with the same message as a negative weight. NaN compares
  // false with every number, so a plain test for w <= 0 would let it through.
  const Case cases[] = {
      {"lengths differ", &two, {}, false, "Mismatch in number of points"},
      {"lengths differ before weights", &two, {0.0, 1.0, 1.0}, true, "Mismatch in number of points"},
      {"weight count", &three, {1.0, 1.0}, true, "Mismatch in number of points"},
      {"zero weight", &three, {1.0, 0.0, 1.0}, true, "Negative weight specified for a point"},
      {"negative weight", &three, {1.0, 1.0, -2.0}, true, "Negative weight specified for a point"},
      {"NaN weight", &three, {nan, 1.0, 1.0}, true, "Negative weight specified for a point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = superpose_points(three, *c.probe,
                              c.has_weights ? std::optional<std::span<const double>>(c.weights) : std::nullopt, false,
                              k_default_max_iterations);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.message);
  }
  // The same points with valid weights are accepted, even with a limit of one iteration.
  EXPECT_TRUE(superpose_points(three, three, good, false, 1));
}

TEST(Superpose, EmptySetsGiveNaN) {
  auto r = superpose_points({}, {}, std::nullopt, false, k_default_max_iterations);
  // Empty input counts as success. The residual and translation are NaN while the diagonal stays
  // 1, so a caller that may have no points has to check for this itself.
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::isnan(r->residual));
  for (const std::size_t i : {3U, 7U, 11U}) EXPECT_TRUE(std::isnan(r->transform[i]));
  for (const std::size_t i : {0U, 5U, 10U, 15U}) EXPECT_EQ(r->transform[i], 1.0);
}

// An independent fit: the weighted Kabsch solution from Eigen's SVD.
Transform svd_fit(const Points& ref, const Points& probe, const std::vector<double>& w) {
  Eigen::Vector3d cr = Eigen::Vector3d::Zero(), cp = Eigen::Vector3d::Zero();
  double total = 0.0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    cr += w[i] * Eigen::Vector3d(ref[i].x, ref[i].y, ref[i].z);
    cp += w[i] * Eigen::Vector3d(probe[i].x, probe[i].y, probe[i].z);
    total += w[i];
  }
  // Dividing by the total weight gives the weighted centres, about which both sets are taken
  // below.
  cr /= total;
  cp /= total;
  Eigen::Matrix3d h = Eigen::Matrix3d::Zero();
  for (std::size_t i = 0; i < ref.size(); ++i) {
    // The probe is the left factor and the reference the right one. This order makes V * D * U^T
    // the rotation from probe to reference; swapping the factors would give its inverse.
    h += w[i] * (Eigen::Vector3d(probe[i].x, probe[i].y, probe[i].z) - cp) *
         (Eigen::Vector3d(ref[i].x, ref[i].y, ref[i].z) - cr).transpose();
  }
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
  // If V * U^T is a reflection, the last axis is flipped to get a proper rotation. Eigen sorts
  // singular values in decreasing order, so the last axis is the one where the flip costs least.
  d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1.0 : 1.0;
  const Eigen::Matrix3d r = svd.matrixV() * d * svd.matrixU().transpose();
  // The rotation acts about the origin, so the translation has to bring the rotated probe centre
  // onto the reference centre.
  const Eigen::Vector3d t = cr - r * cp;
  Transform out{};
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) out[static_cast<std::size_t>(4 * a + b)] = r(a, b);
    out[static_cast<std::size_t>(4 * a + 3)] = t(a);
  }
  out[15] = 1.0;
  return out;
}

// Sums weight times squared distance straight from the points, without dividing by the total
// weight, so it can be compared directly with the solver's residual.
double weighted_residual(const Transform& t, const Points& ref, const Points& probe, const std::vector<double>& w) {
  double sum = 0.0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    const Point3D p = apply_transform(t, probe[i]);
    sum += w[i] * ((p.x - ref[i].x) * (p.x - ref[i].x) + (p.y - ref[i].y) * (p.y - ref[i].y) +
                   (p.z - ref[i].z) * (p.z - ref[i].z));
  }
  return sum;
}

TEST(Superpose, AgreesWithAnSvdFitOnRandomSets) {
  const unsigned seed = 20261217;
  std::mt19937 rng(seed);
  // The weights start at 0.1 because the solver refuses zero.
  std::uniform_real_distribution<double> coord(-5.0, 5.0), noise(-0.4, 0.4), weight(0.1, 3.0);
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " trial " << trial);
    // The sizes cycle from 3 to 14 points.
    const std::size_t n = 3 + static_cast<std::size_t>(trial % 12);
    Points ref;
    std::vector<double> w;
    for (std::size_t i = 0; i < n; ++i) {
      // Braced initialisers are evaluated from left to right, so x, y and z use the random numbers
      // in a fixed order.
      ref.push_back({coord(rng), coord(rng), coord(rng)});
      w.push_back(weight(rng));
    }
    Points probe;
    for (const Point3D& p : ref) probe.push_back({p.x + noise(rng), p.y + noise(rng), p.z + noise(rng)});
    const Transform scramble = moved_frame();
    probe = moved(probe, scramble);
    auto ours = superpose_points(ref, probe, w, false, k_default_max_iterations);
    ASSERT_TRUE(ours);
    const Transform oracle = svd_fit(ref, probe, w);
    const double expected = weighted_residual(oracle, ref, probe, w);
    // The allowance is absolute near zero and relative for large residuals: an expected value of 9
    // allows 1e-5.
    EXPECT_NEAR(ours->residual, expected, 1e-6 * (1.0 + expected));
    // Recomputing from the returned matrix checks that the reported residual belongs to that
    // matrix.
    EXPECT_NEAR(weighted_residual(ours->transform, ref, probe, w), expected, 1e-6 * (1.0 + expected));
    // The first 12 entries hold the rotation and translation; the last row is left out.
    for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(ours->transform[i], oracle[i], 1e-4) << i;
  }
}

}  // namespace
}  // namespace quillmere::alignment
