// The UFF energy terms at telling geometries, their gradients against central differences, and the
// helpers that choose atoms and numbers for them.
#include "quillmere/forcefields/uff/terms.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::forcefields {
namespace {

// Evaluates UFF energy terms one at a time at geometries whose energy can be worked out by hand,
// then checks their gradients numerically. UffOneTerm ties one term to its own coordinates through
// a kernel, and the point builders supply angles and torsions of a chosen size. Wrong orders pass
// construction and initialisation and are reported only when the energy or gradient is asked for.
// The later tests need no kernel: they cover the helpers that turn bond orders into numbers, index
// atom pairs, pick torsion bonds and map atoms to fragments.
constexpr double k_uff_pi = std::numbers::pi;

// One term over its own points.
struct UffOneTerm {
  // The kernel looks at this buffer through point_views, so the vector must not be resized or
  // replaced once the kernel is built. Changing values in place is what moves the points.
  std::vector<double> coords;
  ForceFieldKernel kernel;

  UffOneTerm(std::vector<double> xyz, std::unique_ptr<ForceFieldContribution> term) : coords(std::move(xyz)) {
    // The views are taken from the member and not from xyz, which has already been moved from.
    kernel = ForceFieldKernel(3, point_views(coords, 3));
    kernel.add_term(std::move(term));
    EXPECT_TRUE(kernel.initialize());
  }
  // Initialises the kernel again on each call, because gradient_error changes the coordinates in
  // between. A failure is recorded with EXPECT, as ASSERT cannot be used in a function that
  // returns a value, and NAN is handed back.
  double energy() {
    EXPECT_TRUE(kernel.initialize());
    auto e = kernel.energy();
    EXPECT_TRUE(e) << e.error().message();
    return e ? *e : NAN;
  }
  std::vector<double> gradient() {
    (void)energy();
    // Starting from zeros means the result holds this one term's gradient and nothing else.
    std::vector<double> g(coords.size(), 0.0);
    EXPECT_TRUE(kernel.gradient(g));
    return g;
  }
  // Largest difference between the gradient and central differences, relative to max(1, |g|).
  double gradient_error() {
    // Taken before any coordinate is moved, so it belongs to the same points the differences are
    // centred on.
    const std::vector<double> g = gradient();
    // With a floor of 1, small gradients are compared absolutely and large ones relatively: an
    // error of 0.001 beside a component of 500 counts as 0.000002.
    double worst = 0.0, scale = 1.0;
    for (const double v : g) scale = std::max(scale, std::abs(v));
    for (std::size_t c = 0; c < coords.size(); ++c) {
      const double x = coords[c];
      // An energy near 100 is rounded at about 1e-14, which over 2h becomes about 1e-8, well under
      // the 1e-5 limit used below. A much smaller step would let rounding dominate.
      const double h = 1e-6;
      coords[c] = x + h;
      const double up = energy();
      coords[c] = x - h;
      const double down = energy();
      // Restores the saved value; adding h back could leave a rounding error that builds up over
      // the coordinates.
      coords[c] = x;
      worst = std::max(worst, std::abs((up - down) / (2 * h) - g[c]) / scale);
    }
    return worst;
  }
};

// Three points with the angle at the second: arms of 1.2 and 1.5.
std::vector<double> uff_angle_points(double theta) {
  // The vertex is the origin and the first arm lies along +x, so theta = pi / 2 puts the third
  // point at (0, 1.5, 0) up to rounding.
  return {1.2, 0, 0, 0, 0, 0, 1.5 * std::cos(theta), 1.5 * std::sin(theta), 0};
}

// Four points of a torsion of dihedral angle phi about the x axis.
std::vector<double> uff_torsion_points(double phi) {
  // Phi = 0 puts both outer points on the same side of the axis, and phi = pi puts the last one at
  // (1.5, -1, 0), opposite the first.
  return {0, 1, 0, 0, 0, 0, 1.5, 0, 0, 1.5, std::cos(phi), std::sin(phi)};
}

// Fixes the force constant at 100 and the vertex at point 1. The three coefficients matter to the
// order-0 form and stay 0 for the others.
std::unique_ptr<ForceFieldContribution> uff_angle(std::uint32_t order, double theta0, double c0 = 0, double c1 = 0,
                                                  double c2 = 0) {
  return std::make_unique<UffAngleBendTerm>(UffAngleValues{100.0, c0, c1, c2, theta0, 0, 1, 2, order});
}

TEST(UffTerms, BondStretch) {
  const double kb = 700.0, r0 = 1.5;
  UffOneTerm at_rest({0, 0, 0, r0, 0, 0}, std::make_unique<UffBondStretchTerm>(r0, kb, 0, 1));
  EXPECT_DOUBLE_EQ(at_rest.energy(), 0.0);
  for (const double v : at_rest.gradient()) EXPECT_DOUBLE_EQ(v, 0.0);
  UffOneTerm stretched({0, 0, 0, 0, r0 + 0.1, 0}, std::make_unique<UffBondStretchTerm>(r0, kb, 0, 1));
  // Half of kb times the squared stretch: 0.5 * 700 * 0.01 = 3.5.
  EXPECT_NEAR(stretched.energy(), 0.005 * kb, 1e-9);
  UffOneTerm coincident({1, 1, 1, 1, 1, 1}, std::make_unique<UffBondStretchTerm>(r0, kb, 0, 1));
  // Coincident points give no direction to push along, so a fixed gradient of equal and opposite
  // parts is expected, which moves the atoms apart when followed downhill.
  EXPECT_EQ(coincident.gradient(), (std::vector<double>{7, 7, 7, -7, -7, -7}));
}

TEST(UffTerms, AngleBendValues) {
  struct Case {
    std::uint32_t order;
    double theta;
    double energy;
  };
  const double ka = 100.0;
  // The wall is exp(-20 (theta - 0.25)) with theta in radians, so at theta = 0 the exponent is 5
  // and the wall adds about 148.4 to the 200 of the order-1 form.
  const double wall_at_zero = std::exp(5.0);
  const Case cases[] = {
      {2, k_uff_pi / 2, ka / 2},
      {2, k_uff_pi, 0.0},
      {1, k_uff_pi, 0.0},
      {1, 0.0, 2 * ka + wall_at_zero},
      {4, k_uff_pi / 2, 0.0},
      {3, 2 * k_uff_pi / 3, 0.0},
      // Just above 30 degrees the wall is off; at 29 degrees it adds exp(-20 (theta - 0.25)).
      {2, 31 * k_uff_pi / 180, ka * (1 - std::cos(2 * 31 * k_uff_pi / 180)) / 4},
      {2, 29 * k_uff_pi / 180,
       ka * (1 - std::cos(2 * 29 * k_uff_pi / 180)) / 4 + std::exp(-20 * (29 * k_uff_pi / 180 - 0.25))},
  };
  for (const Case& c : cases) {
    // All orders get theta0 = pi, yet order 3 must still be 0 at 120 degrees: for orders 1 to 4
    // the expected energies follow from the order alone, as in ka (1 - cos 2 theta) / 4 for order
    // 2.
    UffOneTerm t(uff_angle_points(c.theta), uff_angle(c.order, k_uff_pi));
    EXPECT_NEAR(t.energy(), c.energy, 1e-9 * std::max(1.0, c.energy)) << c.order << " at " << c.theta;
  }
  // The order-0 form never gets the wall: C0 + C1 cos + C2 cos 2 theta at 10 degrees.
  UffOneTerm fourier(uff_angle_points(10 * k_uff_pi / 180), uff_angle(0, 1.9, 1.0, 0.5, 0.25));
  const double c = std::cos(10 * k_uff_pi / 180);
  // 2c^2 - 1 is cos 2 theta, giving about 172.73. A wall at this angle would add about 4.5, far
  // outside the tolerance.
  EXPECT_NEAR(fourier.energy(), 100.0 * (1.0 + 0.5 * c + 0.25 * (2 * c * c - 1)), 1e-9);
}

TEST(UffTerms, AngleBadOrder) {
  UffOneTerm t(uff_angle_points(1.0), uff_angle(5, k_uff_pi));
  // Calls the kernel directly, because the helper's energy() would record the expected error as a
  // test failure.
  auto e = t.kernel.energy();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().debug(), "AngleBadOrder { order: 5 }");
  std::vector<double> g(9, 0.0);
  auto r = t.kernel.gradient(g);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "AngleBadOrder { order: 5 }");
}

TEST(UffTerms, TorsionValues) {
  struct Case {
    std::uint32_t order;
    double cos_term;
    double phi;
    double energy;
  };
  const double v = 3.0;
  // Expected values follow V / 2 (1 - cos_term cos(n phi)). For order 3 with cos_term -1 at phi =
  // 0 that is 1.5 * (1 + 1) = 3, the full barrier.
  const Case cases[] = {
      {2, 1.0, k_uff_pi, 0.0}, {2, 1.0, k_uff_pi / 2, v},   {3, -1.0, k_uff_pi, 0.0},
      {3, -1.0, 0.0, v},       {6, 1.0, k_uff_pi / 3, 0.0},
  };
  for (const Case& c : cases) {
    UffOneTerm t(uff_torsion_points(c.phi), std::make_unique<UffTorsionTerm>(v, c.cos_term, 0, 1, 2, 3, c.order));
    EXPECT_NEAR(t.energy(), c.energy, 1e-9) << c.order << " at " << c.phi;
  }
  // Collinear i, j, k: cos phi is taken as 0.
  UffOneTerm collinear({-1, 0, 0, 0, 0, 0, 1.5, 0, 0, 1.5, 1, 0},
                       std::make_unique<UffTorsionTerm>(v, 1.0, 0, 1, 2, 3, 2));
  // With cos phi = 0, cos 2 phi = 2 * 0 - 1 = -1, so the order-2 energy is the full v and not 0.
  EXPECT_NEAR(collinear.energy(), v, 1e-12);
  UffOneTerm bad(uff_torsion_points(1.0), std::make_unique<UffTorsionTerm>(v, 1.0, 0, 1, 2, 3, 4));
  auto e = bad.kernel.energy();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().debug(), "TorsionBadOrder { order: 4 }");
  std::vector<double> g(12, 0.0);
  EXPECT_FALSE(bad.kernel.gradient(g));
}

TEST(UffTerms, InversionValues) {
  // Centre 1 in the plane of its three neighbours: energy K (C0 + C1 + C2), 0 for a carbon.
  std::vector<double> planar = {1, 0, 0, 0, 0, 0, -0.5, 0.8, 0, -0.5, -0.8, 0};
  UffOneTerm flat(planar, std::make_unique<UffInversionTerm>(2.0, 1, -1, 0, std::array<std::uint32_t, 4>{0, 1, 2, 3}));
  EXPECT_NEAR(flat.energy(), 0.0, 1e-12);
  UffOneTerm pyramid({1, 0, 0.3, 0, 0, 0, -0.5, 0.8, 0.3, -0.5, -0.8, 0.3},
                     std::make_unique<UffInversionTerm>(2.0, 1, -1, 0, std::array<std::uint32_t, 4>{0, 1, 2, 3}));
  // Lifting the three neighbours to one side of the centre must cost energy; only the sign is
  // checked here.
  EXPECT_GT(pyramid.energy(), 0.0);
  // A neighbour on the centre: no gradient.
  UffOneTerm touching({0, 0, 0, 0, 0, 0, -0.5, 0.8, 0, -0.5, -0.8, 0.3},
                      std::make_unique<UffInversionTerm>(2.0, 1, -1, 0, std::array<std::uint32_t, 4>{0, 1, 2, 3}));
  for (const double g : touching.gradient()) EXPECT_EQ(g, 0.0);
}

TEST(UffTerms, VanDerWaalsValues) {
  const double x = 3.8, d = 0.1;
  UffOneTerm minimum({0, 0, 0, x, 0, 0}, std::make_unique<UffVdwTerm>(x, d, 10 * x, 0, 1));
  // The distance equals x, the bottom of the well, where the energy is -d and the slope vanishes.
  EXPECT_NEAR(minimum.energy(), -d, 1e-15);
  for (const double g : minimum.gradient()) EXPECT_NEAR(g, 0.0, 1e-15);
  UffOneTerm beyond({0, 0, 0, 10 * x + 1e-9, 0, 0}, std::make_unique<UffVdwTerm>(x, d, 10 * x, 0, 1));
  EXPECT_EQ(beyond.energy(), 0.0);
  for (const double g : beyond.gradient()) EXPECT_EQ(g, 0.0);
  UffOneTerm at_cutoff({0, 0, 0, 10 * x, 0, 0}, std::make_unique<UffVdwTerm>(x, d, 10 * x, 0, 1));
  // The cutoff itself is still inside the range. The energy there is only about -2 * 0.1 * 1e-6 =
  // -2e-7, so the test asks for the sign, while 1e-9 further out it must be exactly 0.
  EXPECT_LT(at_cutoff.energy(), 0.0);
  UffOneTerm coincident({2, 2, 2, 2, 2, 2}, std::make_unique<UffVdwTerm>(x, d, 10 * x, 0, 1));
  EXPECT_EQ(coincident.energy(), 0.0);
  // As for the bond, a fixed push stands in where the distance gives no direction; the energy is 0
  // at the same place.
  EXPECT_EQ(coincident.gradient(), (std::vector<double>{100, 100, 100, -100, -100, -100}));
}

TEST(UffTerms, GradientsMatchCentralDifferences) {
  // The fixed seed repeats the same points from run to run with a given standard library. Other
  // points could land on the 30 degree edge of the angle wall, where the energy steps by about
  // 0.004 and a central difference means nothing.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  std::vector<double> xyz(12);
  for (int trial = 0; trial < 20; ++trial) {
    for (double& v : xyz) v = u(rng);
    const auto a = [](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
      return std::array<std::uint32_t, 4>{i, j, k, 3};
    };
    std::vector<std::unique_ptr<ForceFieldContribution>> terms;
    terms.push_back(std::make_unique<UffBondStretchTerm>(1.4, 500.0, 0, 1));
    terms.push_back(std::make_unique<UffAngleBendTerm>(UffAngleValues{80.0, 1.2, -0.9, 0.4, 1.9, 0, 1, 2, 0}));
    for (std::uint32_t order = 1; order <= 4; ++order) {
      terms.push_back(
          std::make_unique<UffAngleBendTerm>(UffAngleValues{80.0, 0, 0, 0, k_uff_pi / order, 0, 1, 2, order}));
    }
    for (const std::uint32_t n : {2u, 3u, 6u})
      terms.push_back(std::make_unique<UffTorsionTerm>(2.5, -1.0, 0, 1, 2, 3, n));
    terms.push_back(std::make_unique<UffInversionTerm>(2.0, 1, -1, 0, a(0, 1, 2)));
    terms.push_back(std::make_unique<UffInversionTerm>(7.0, 0.2, -1.1, 1, a(2, 1, 0)));
    // Points in this box are at most about 5.2 apart, so the cutoff of 18 is never crossed and the
    // energy stays smooth under the small moves.
    terms.push_back(std::make_unique<UffVdwTerm>(1.8, 0.3, 18.0, 0, 3));
    for (std::size_t k = 0; k < terms.size(); ++k) {
      // Moves the term out of the list, so each entry can be used only once per trial.
      UffOneTerm t(xyz, std::move(terms[k]));
      EXPECT_LT(t.gradient_error(), 1e-5) << "trial " << trial << ", term " << k;
    }
  }
}

TEST(UffTerms, BondOrdersAsNumbers) {
  using types::BondOrder;
  const std::pair<BondOrder, double> numbers[] = {
      {BondOrder::Single, 1.0},     {BondOrder::Dative, 1.0},      {BondOrder::DativeOne, 1.0},
      {BondOrder::Double, 2.0},     {BondOrder::Hextuple, 6.0},    {BondOrder::Aromatic, 1.5},
      {BondOrder::OneAndHalf, 1.5}, {BondOrder::FiveAndHalf, 5.5}, {BondOrder::Unspecified, 0.0},
      {BondOrder::Ionic, 0.0},      {BondOrder::Hydrogen, 0.0},    {BondOrder::Zero, 0.0},
  };
  // Exact comparison is sound because whole and half numbers have exact binary values.
  for (const auto& [order, n] : numbers) EXPECT_EQ(bond_order_as_number(order).value(), n);
  // These orders give an error and not 0, unlike the ionic, hydrogen and unspecified bonds above.
  for (const BondOrder order :
       {BondOrder::ThreeCenter, BondOrder::DativeLeft, BondOrder::DativeRight, BondOrder::Other}) {
    auto n = bond_order_as_number(order);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().message(), "Bad bond type");
  }
}

TEST(UffTerms, RelationMatrixIndex) {
  const std::tuple<std::uint64_t, std::uint64_t, std::uint32_t> pairs[] = {{0, 0, 0}, {0, 3, 3}, {1, 1, 4},
                                                                           {2, 1, 5}, {1, 2, 5}, {3, 3, 9}};
  // Cells run along the upper triangle row by row: with 4 atoms, row 0 takes 0 to 3 and row 1
  // starts at 4, so (1, 2) is 5. Swapping the two atoms gives the same cell.
  for (const auto& [i, j, k] : pairs) EXPECT_EQ(relation_matrix_index(4, i, j).value(), k) << i << "," << j;
  // The last cell of the largest accepted matrix. One atom more is refused even for the small pair
  // (0, 1), so the limit depends on the atom count alone.
  EXPECT_EQ(relation_matrix_index(65535, 65534, 65534).value(), 65534u * 65535u / 2u + 65534u);
  EXPECT_EQ(relation_matrix_index(65536, 0, 1).error().debug(), "NeighborMatrixIndexOverflow { n_atoms: 65536 }");
  EXPECT_EQ(relation_matrix_index(4, 4, 1).error().debug(), "NeighborMatrixIndexOutOfRange { n_atoms: 4, i: 4, j: 1 }");
}

TEST(UffTerms, TorsionBondsHaveNoMatchLimit) {
  // A chain of 1,100 carbons has 1,097 bonds between atoms of two neighbours each: all of them
  // are central bonds, past the matcher's usual limit of 1,000 matches.
  const model::Topology chain = test_support::topology_of(std::string(1100, 'C'));
  auto bonds = find_torsion_bonds(chain);
  ASSERT_TRUE(bonds) << bonds.error().message();
  EXPECT_EQ(bonds->size(), 1097u);
  // Atoms in a triple bond and atoms of one neighbour are no central atoms.
  auto few = find_torsion_bonds(test_support::topology_of("CC#CCCC(C)C"));
  ASSERT_TRUE(few);
  // Atoms 1 and 2 share the triple bond and atoms 0, 6 and 7 are ends, which leaves only 3-4 and
  // 4-5.
  EXPECT_EQ(*few, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 4}, {4, 5}}));
}

TEST(UffTerms, AtomsToFragments) {
  EXPECT_EQ(map_atoms_to_fragments(4, core::IndexRows::from_lists({{0, 2}, {1, 3}})).value(),
            (std::vector<std::uint64_t>{0, 1, 0, 1}));
  EXPECT_EQ(map_atoms_to_fragments(3, core::IndexRows::from_lists({{0, 5}})).error().debug(),
            "AtomOutOfRange { component_index: 0, atom_index: 5, atom_count: 3 }");
  // Atom 2 is in no fragment either, but the duplicate is what gets reported. An atom must appear
  // in exactly one fragment.
  EXPECT_EQ(map_atoms_to_fragments(3, core::IndexRows::from_lists({{0, 1}, {1}})).error().debug(),
            "DuplicateAtom { atom_index: 1, first_component: 0, second_component: 1 }");
  EXPECT_EQ(map_atoms_to_fragments(3, core::IndexRows::from_lists({{0, 2}})).error().debug(),
            "MissingAtom { atom_index: 1 }");
}

}  // namespace
}  // namespace quillmere::forcefields
