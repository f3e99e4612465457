// Energy terms on small hand-made geometries: constraint ranges, distance-geometry violations,
// the MMFF non-bonded pair energies, and the torsion gradient distribution.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quillmere/forcefields/constraints.hpp"
#include "quillmere/forcefields/distance_geometry.hpp"
#include "quillmere/forcefields/mmff/nonbonded.hpp"
#include "quillmere/forcefields/torsion_geometry.hpp"
#include "support/probe.hpp"

namespace quillmere::forcefields {
namespace {

constexpr double k_pi = 3.141592653589793;

// Atoms 0 and 2 at unit distance from atom 1, the angle at atom 1 given in degrees.
probe::Points angle_of(double degrees) {
  const double t = degrees * k_pi / 180.0;
  // Everything lies in the xy plane with atom 1 at the origin. For 100 degrees atom 2 is at about
  // (-0.174, 0.985, 0).
  return {3, {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, std::cos(t), std::sin(t), 0.0}, {}};
}

TEST(AngleConstraintTerm, IsFlatInsideItsRangeAndQuadraticInDegreesOutside) {
  struct AngleCase {
    double minimum;
    double maximum;
    double energy;  // for k = 3 and an angle of 100 degrees
  };
  // The energy is k times the squared violation, without a factor of one half. At 100 degrees a
  // minimum of 110 is missed by 10, giving 3 * 100 = 300, and a maximum of 95 is exceeded by 5,
  // giving 3 * 25 = 75.
  const AngleCase cases[] = {{90.0, 120.0, 0.0}, {110.0, 120.0, 3.0 * 100.0}, {60.0, 95.0, 3.0 * 25.0}};
  for (const AngleCase& c : cases) {
    SCOPED_TRACE(c.minimum);
    probe::Points points = angle_of(100.0);
    const AngleConstraintTerm term({{c.minimum, c.maximum, 3.0, 0, 1, 2}});
    EXPECT_NEAR(probe::energy_of(term, points), c.energy, 1e-9);
    if (c.energy == 0.0) {
      // Inside the range the gradient must be exactly zero, so this is an equality and not a
      // tolerance.
      EXPECT_EQ(probe::gradient_of(term, points), std::vector<double>(9, 0.0));
    }
  }
  // Coincident end atoms: the squared lengths are floored, so nothing becomes NaN.
  probe::Points coincident{3, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {}};
  const AngleConstraintTerm term({{110.0, 120.0, 3.0, 0, 1, 2}});
  EXPECT_TRUE(std::isfinite(probe::energy_of(term, coincident)));
  for (double g : probe::gradient_of(term, coincident)) EXPECT_TRUE(std::isfinite(g));
}

TEST(DistanceConstraintTerm, IsFlatInsideItsRangeAndHalfHarmonicOutside) {
  probe::Points points{3, {2.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {}};
  // The distance is 2.0, so the minimum is missed by 0.5 and the energy is 0.5 * 10 * 0.25 = 1.25.
  // Unlike the angle constraint, this term has the factor of one half.
  const DistanceConstraintTerm term({{2.5, 3.0, 10.0, 0, 1}});
  EXPECT_DOUBLE_EQ(probe::energy_of(term, points), 1.25);
  // f = 10 (2.0 - 2.5) / 2.0 = -2.5 along p0 - p1 = (2, 0, 0): the points are pulled apart.
  EXPECT_EQ(probe::gradient_of(term, points), (std::vector<double>{-5.0, 0.0, 0.0, 5.0, 0.0, 0.0}));

  const DistanceConstraintTerm inside({{1.5, 3.0, 10.0, 0, 1}});
  EXPECT_EQ(probe::energy_of(inside, points), 0.0);
  // The atoms are listed in reverse, which must not matter to the energy. The distance exceeds the
  // maximum by 0.5, giving 0.5 * 4 * 0.25 = 0.5.
  const DistanceConstraintTerm above({{0.5, 1.5, 4.0, 1, 0}});
  EXPECT_DOUBLE_EQ(probe::energy_of(above, points), 0.5);

  // Coincident points below a positive minimum: the energy counts, the direction is zero.
  probe::Points coincident{3, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, {}};
  // At distance 0 the whole minimum of 2.5 is missing: 0.5 * 10 * 6.25 = 31.25. The gradient has
  // no direction to follow here, since the difference vector is zero.
  EXPECT_DOUBLE_EQ(probe::energy_of(term, coincident), 31.25);
  EXPECT_EQ(probe::gradient_of(term, coincident), std::vector<double>(6, 0.0));
}

TEST(DistanceConstraintTerm, ChecksItsViewAndIndices) {
  probe::Points points{3, {2.0, 0.0, 0.0, 0.0, 0.0, 0.0}, {}};
  ForceFieldView uninitialised = points.view();
  // Clears the flag on this local view only. Later calls to points.view() build a fresh view with
  // the flag set.
  uninitialised.initialised = false;
  // A term without records gives zero even on an uninitialised view; the same view is an error as
  // soon as there is one record, as the next check shows.
  EXPECT_EQ(probe::ok(DistanceConstraintTerm().energy(uninitialised)), 0.0);
  const DistanceConstraintTerm term({{2.5, 3.0, 10.0, 0, 1}});
  EXPECT_EQ(probe::error_of(term.energy(uninitialised)), "NotInitialized");

  struct BadConstraint {
    std::uint32_t i;
    std::uint32_t j;
    const char* debug;
  };
  // The upper bound is the number of points, so with two points the valid indices are 0 and 1 and
  // index 2 is the first to fail.
  const BadConstraint cases[] = {{2, 0, "IndexOutOfRange { argument: I, index: 2, upper_bound: 2 }"},
                                 {0, 2, "IndexOutOfRange { argument: J, index: 2, upper_bound: 2 }"}};
  for (const BadConstraint& c : cases) {
    SCOPED_TRACE(c.debug);
    // A valid record comes before the bad one, so the failure arises partway through the
    // evaluation.
    const DistanceConstraintTerm bad({{0.5, 1.0, 1.0, 0, 1}, {2.5, 3.0, 1.0, c.i, c.j}});
    EXPECT_EQ(probe::error_of(bad.energy(points.view())), c.debug);
    std::vector<double> g(6, 0.0);
    EXPECT_EQ(probe::error_of(bad.gradient(points.view(), g)), c.debug);
    // The constraint before the failing one has added its part: f = (2 - 1) / 2 along (2, 0, 0).
    EXPECT_EQ(g, (std::vector<double>{1.0, 0.0, 0.0, -1.0, 0.0, 0.0}));
  }
}

TEST(DistanceGeometryTerms, ViolationValues) {
  // A pair at twice its upper bound: v = 3, energy 9 w. At distance 0 below a lower bound: v = 1,
  // energy w, and no direction for the gradient.
  probe::Points pair{3, {0.0, 0.0, 0.0, 4.0, 0.0, 0.0}, {}};
  DgDistanceTerm stretched(DgTermHeader{3, 2});
  // Bounds are given lower first, then upper, then the weight. The violation of 3 is (4 / 2)^2 -
  // 1, and the energy is 0.5 * 3^2 = 4.5.
  stretched.add(1, 0, 1.0, 2.0, 0.5);
  EXPECT_DOUBLE_EQ(probe::energy_of(stretched, pair), 4.5);
  probe::Points together{3, {1.0, 2.0, 3.0, 1.0, 2.0, 3.0}, {}};
  DgDistanceTerm squeezed(DgTermHeader{3, 2});
  squeezed.add(1, 0, 1.5, 2.0, 0.5);
  EXPECT_DOUBLE_EQ(probe::energy_of(squeezed, together), 0.5);
  EXPECT_EQ(probe::gradient_of(squeezed, together), std::vector<double>(6, 0.0));

  // Volume 2 below the range [3, 4]: energy w (2 - 3)^2, gradient factor w (2 - 3).
  probe::Points tetrahedron{3, {2.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0}, {}};
  DgChiralTerm chiral(DgTermHeader{3, 4});
  // Here the upper bound precedes the lower one, the reverse of the distance term's order. The
  // three edges from atom 3 have lengths 2, 1 and 1 at right angles, hence the volume of 2.
  chiral.add({{0, 1, 2, 3}, 4.0, 3.0, 1.5});
  EXPECT_DOUBLE_EQ(probe::energy_of(chiral, tetrahedron), 1.5);
  const std::vector<double> g = probe::gradient_of(chiral, tetrahedron);
  // Atom 1 moves along v2 x v3 = (1, 0, 0) scaled by -w.
  EXPECT_EQ(std::vector<double>(g.begin(), g.begin() + 3), (std::vector<double>{-1.5, 0.0, 0.0}));

  // A fourth coordinate of 0.5 with weight 2: energy 0.5, gradient entry 1.0.
  probe::Points lifted{4, {0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0.5}, {}};
  DgFourthDimensionTerm flatten(DgTermHeader{4, 2});
  flatten.add({1, 2.0});
  // The energy is 2 * 0.5^2 = 0.5. The gradient entry checked next is 2 * 0.5 = 1.0, half of the
  // true derivative, which is why the central-difference test scales this term by 0.5.
  EXPECT_DOUBLE_EQ(probe::energy_of(flatten, lifted), 0.5);
  EXPECT_EQ(probe::gradient_of(flatten, lifted), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 1.0}));
}

TEST(DistanceGeometryTerms, SatisfiedRecordsCostNothing) {
  // The origin and the three unit vectors, all with a zero fourth coordinate. Pair (1, 0) is 1
  // apart, pair (3, 2) about 1.414, and the volume seen from the origin is 1, so each value lies
  // within its bounds.
  probe::Points points{4, {0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0}, {}};
  DgDistanceTerm distances(DgTermHeader{4, 4});
  distances.add(1, 0, 0.5, 1.5, 1.0);
  distances.add(3, 2, 1.0, 2.0, 1.0);
  DgChiralTerm chiral(DgTermHeader{4, 4});
  chiral.add({{1, 2, 3, 0}, 2.0, 0.5, 1.0});
  DgFourthDimensionTerm flatten(DgTermHeader{4, 4});
  flatten.add({0, 3.0});
  flatten.add({3, 3.0});
  for (const ForceFieldContribution* term :
       std::initializer_list<const ForceFieldContribution*>{&distances, &chiral, &flatten}) {
    EXPECT_EQ(probe::energy_of(*term, points), 0.0);
    // Satisfied records must leave the array exactly at zero, all 16 entries for four points in
    // four dimensions.
    EXPECT_EQ(probe::gradient_of(*term, points), std::vector<double>(16, 0.0));
  }
}

// These mismatches stop the process instead of coming back as an error result, so each one runs in
// a child process through EXPECT_DEATH.
TEST(DistanceGeometryTermsDeathTest, StopOnAFieldOfAnotherDimension) {
  probe::Points flat{3, {0.0, 0.0, 0.0, 1.0, 0.0, 0.0}, {}};
  DgFourthDimensionTerm flatten(DgTermHeader{4, 2});
  // The term has no records yet, and the call still stops: the header is checked against the view
  // before any record matters. This differs from the distance constraint term, which returns zero
  // when empty.
  EXPECT_DEATH(static_cast<void>(flatten.energy(flat.view())), "force field has wrong dimension");
  DgDistanceTerm ownerless(DgTermHeader{});
  EXPECT_DEATH(static_cast<void>(ownerless.energy(flat.view())), "no owner");
  probe::Points empty{3, {}, {}};
  DgDistanceTerm distances(DgTermHeader{3, 2});
  // The dimension agrees, so what fails here is the position array, which is empty although the
  // header expects two points.
  EXPECT_DEATH(static_cast<void>(distances.energy(empty.view())), "bad vector");
}

TEST(MmffNonbondedTerm, PairEnergies) {
  struct PairCase {
    const char* name;
    double r;
    std::optional<MmffVdwPair> vdw;
    std::optional<MmffElectrostaticPair> charges;
    double energy;
  };
  // At 0.95 the buffer of 0.05 brings the distance to 1, so the charge energy is the bare constant
  // and its power in the dielectric makes no difference. The 1-4 case is 0.75 * 332.0716 =
  // 249.0537. In the last row the charge product 0.1 gives 33.20716, divided by 3.2 + 0.05.
  const PairCase cases[] = {
      {"van der Waals at R*", 3.2, MmffVdwPair{3.2, 0.25}, std::nullopt, -0.25},
      {"charges at 0.95", 0.95, std::nullopt, MmffElectrostaticPair{1.0, 1, false}, 332.0716},
      {"1-4 charges at 0.95", 0.95, std::nullopt, MmffElectrostaticPair{1.0, 1, true}, 249.0537},
      {"distance-dependent dielectric at 0.95", 0.95, std::nullopt, MmffElectrostaticPair{1.0, 2, false}, 332.0716},
      {"both parts", 3.2, MmffVdwPair{3.2, 0.25}, MmffElectrostaticPair{0.1, 1, false}, -0.25 + 33.20716 / 3.25},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    probe::Points points{3, {0.0, 0.0, 0.0, 0.0, c.r, 0.0}, {}};
    MmffNonbondedTerm term;
    ASSERT_TRUE(term.push_pair(2, 0, 1, c.vdw, c.charges));
    EXPECT_NEAR(probe::energy_of(term, points), c.energy, 1e-12 * std::abs(c.energy));
  }
  // A part that is absent ignores the other part's columns.
  MmffNonbondedTerm charges_only;
  // The larger index comes first, which is accepted. A pair with a single part still takes one row
  // in every column, and the absent part reads as zero there.
  ASSERT_TRUE(charges_only.push_pair(2, 1, 0, std::nullopt, MmffElectrostaticPair{1.0, 1, false}));
  EXPECT_EQ(charges_only.pairs().vdw_a()[0], 0.0);
  EXPECT_EQ(charges_only.pairs().pair_flags_1()[0], 1u);
}

TEST(MmffNonbondedTerm, CoincidentAtomsStayFiniteAndArePushedApart) {
  probe::Points points{3, {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 3.0, 1.0, 1.0}, {}};
  MmffNonbondedTerm term;
  // Atoms 0 and 1 share a position, so this pair has no direction of its own. Atom 2 lies 2 away
  // along x.
  ASSERT_TRUE(term.push_pair(3, 0, 1, MmffVdwPair{2.0, 0.1}, MmffElectrostaticPair{0.2, 1, false}));
  ASSERT_TRUE(term.push_pair(3, 2, 0, std::nullopt, MmffElectrostaticPair{1.0, 1, false}));
  EXPECT_TRUE(std::isfinite(probe::energy_of(term, points)));
  const std::vector<double> g = probe::gradient_of(term, points);
  // Pair (0, 1): 0.01 R* + 0.02 on every axis; pair (2, 0) is still evaluated after it.
  const double push = 0.01 * 2.0 + 0.02;
  // Atom 1 takes part only in the coincident pair, so its entries show the fixed push of 0.04
  // alone.
  EXPECT_DOUBLE_EQ(g[4], -push);
  EXPECT_DOUBLE_EQ(g[5], -push);
  const double coulomb = -332.0716 / (2.05 * 2.05) / 2.0 * 2.0;  // dE/dR / R times (p2 - p0).x
  EXPECT_DOUBLE_EQ(g[6], coulomb);
  // Atom 0 belongs to both pairs and collects the push and the opposite of atom 2's entry: 0.04 +
  // 79.02, about 79.06.
  EXPECT_DOUBLE_EQ(g[0], push - coulomb);
}

TEST(MmffNonbondedTerm, PushPairChecksBothAtoms) {
  MmffNonbondedTerm term;
  // Index 7 is out of range for three atoms, yet the call succeeds: with both parts absent there
  // is nothing to store, and no row is added.
  ASSERT_TRUE(term.push_pair(3, 0, 7, std::nullopt, std::nullopt));
  EXPECT_TRUE(term.pairs().empty());
  // Once a part is present the indices are checked, and a rejected pair must leave the table
  // unchanged, as the check after this one confirms.
  EXPECT_EQ(probe::error_of(term.push_pair(3, 0, 3, MmffVdwPair{1.0, 1.0}, std::nullopt)),
            "BondIndexOutOfRange { argument: Second, index: 3, upper_bound: 3 }");
  EXPECT_TRUE(term.pairs().empty());
}

TEST(TorsionGradientDistribution, AddsScaledRowsAndChecksAtomsFirst) {
  const std::vector<double> positions = {1.0, 0.2, 0.0, 0.0, 0.0, 0.0, 0.0, 1.5, 0.0, 0.7, 1.8, 0.9};
  // The distribution step gets its directions from this geometry and not from the positions, so
  // one geometry can serve several calls.
  const TorsionGeometry geometry = torsion_geometry(positions, 0, 1, 2, 3);

  std::vector<double> rows(12, 0.5);
  ASSERT_TRUE(distribute_torsion_gradient(geometry, 0.0, rows, 0, 1, 2, 3));
  // A zero derivative must leave the existing values of 0.5 untouched, neither cleared nor
  // changed.
  EXPECT_EQ(rows, std::vector<double>(12, 0.5));

  std::vector<double> once(12, 0.0);
  ASSERT_TRUE(distribute_torsion_gradient(geometry, 1.3, once, 0, 1, 2, 3));
  std::vector<double> twice(12, 0.0);
  ASSERT_TRUE(distribute_torsion_gradient(geometry, 1.3, twice, 0, 1, 2, 3));
  ASSERT_TRUE(distribute_torsion_gradient(geometry, 1.3, twice, 0, 1, 2, 3));
  for (std::size_t i = 0; i < 12; ++i) EXPECT_DOUBLE_EQ(twice[i], 2.0 * once[i]);
  // One torsion exerts no net force.
  for (std::size_t axis = 0; axis < 3; ++axis)
    EXPECT_NEAR(once[axis] + once[3 + axis] + once[6 + axis] + once[9 + axis], 0.0, 1e-12);

  // Nine values are rows for atoms 0 to 2 only, while atom 3 is named in the second place of the
  // call below.
  std::vector<double> three_rows(9, 0.5);
  auto missing = distribute_torsion_gradient(geometry, 1.3, three_rows, 0, 3, 1, 2);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (TorsionRowMissing{1, 3, 3}));
  // Atom 0 has a row and comes first in the list, yet its row is unchanged. All four atoms are
  // checked before anything is written, so a failure here leaves no partial result, unlike the
  // distance constraint's gradient.
  EXPECT_EQ(three_rows, std::vector<double>(9, 0.5));

  // A planar cis arrangement: cos phi = 1 and both normals agree, so nothing moves.
  const std::vector<double> planar = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.5, 0.0, 1.0, 1.5, 0.0};
  const TorsionGeometry flat = torsion_geometry(planar, 0, 1, 2, 3);
  EXPECT_EQ(flat.cos_phi, 1.0);
  std::vector<double> still(12, 0.0);
  ASSERT_TRUE(distribute_torsion_gradient(flat, 1.3, still, 0, 1, 2, 3));
  EXPECT_EQ(still, std::vector<double>(12, 0.0));
}

}  // namespace
}  // namespace quillmere::forcefields
