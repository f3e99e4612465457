// The crystal torsion term: energies at cis, trans and perpendicular, collinear atoms, and a
// gradient that agrees with the energy.
#include "../refinement_terms.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::conformer {
namespace {

// The vector is taken by value so that the kernel's point views refer to this call's own
// coordinates. A fresh kernel is built for each energy, with a single term and three coordinates
// per point, and is initialized before it is evaluated.
double torsion_energy(const detail::CrystalTorsion& t, std::vector<double> x) {
  forcefields::ForceFieldKernel kernel(3, forcefields::point_views(x, 3));
  kernel.add_term(detail::crystal_torsion_term({t}));
  EXPECT_TRUE(kernel.initialize());
  return kernel.energy().value();
}

// p1 = origin, p2 = (1, 0, 0), p0 = (0, 1, 0), p3 at the dihedral angle phi.
std::vector<double> at_angle(double phi) { return {0, 1, 0, 0, 0, 0, 1, 0, 0, 1, std::cos(phi), std::sin(phi)}; }

TEST(CrystalTorsionTerm, EnergiesAtTellingAngles) {
  // Each term adds V_k (1 + s_k cos(k phi)). With only V_2 = 100 and s_2 = -1, both planar angles
  // give 0, and phi = 90 degrees gives 100 (1 - cos 180) = 200.
  const detail::CrystalTorsion flat{{0, 100, 0, 0, 0, 0}, {1, -1, 1, 1, 1, 1}, {0, 1, 2, 3}};
  EXPECT_NEAR(torsion_energy(flat, at_angle(0.0)), 0.0, 1e-9);
  EXPECT_NEAR(torsion_energy(flat, at_angle(M_PI)), 0.0, 1e-9);
  EXPECT_NEAR(torsion_energy(flat, at_angle(M_PI / 2)), 200.0, 1e-9);
  // A onefold term with sign -1 tells cis from trans: 78.2 (1 - 1) = 0 at phi = 0, and 78.2 (1 +
  // 1) = 156.4 at 180 degrees.
  const detail::CrystalTorsion ester{{78.2, 0, 0, 0, 0, 0}, {-1, 1, 1, 1, 1, 1}, {0, 1, 2, 3}};
  EXPECT_NEAR(torsion_energy(ester, at_angle(0.0)), 0.0, 1e-9);
  EXPECT_NEAR(torsion_energy(ester, at_angle(M_PI)), 156.4, 1e-9);
  // Collinear: the value at cos phi = 0.
  const detail::CrystalTorsion all{{1, 2, 3, 4, 5, 6}, {1, -1, 1, 1, 1, -1}, {0, 1, 2, 3}};
  // The first three points lie on the x axis, so no dihedral is defined. At cos phi = 0 the odd
  // cosines vanish, leaving 1, 3 and 5, while cos 2phi, cos 4phi and cos 6phi are -1, 1 and -1.
  // Those match the signs given here, so the even terms double, for a total of 33.
  EXPECT_NEAR(torsion_energy(all, {-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0}), 1 + 2 * 2 + 3 + 4 * 2 + 5 + 6 * 2, 1e-9);
}

TEST(CrystalTorsionTerm, GradientAgreesWithTheEnergy) {
  const detail::CrystalTorsion sixfold{{0, 0, 0, 0, 0, 3.5}, {1, 1, 1, 1, 1, 1}, {0, 1, 2, 3}};
  std::vector<double> x{0.1, 1.2, 0.3, 0, 0, 0, 1.1, 0.1, -0.2, 1.4, 0.6, 0.9};
  forcefields::ForceFieldKernel kernel(3, forcefields::point_views(x, 3));
  kernel.add_term(detail::crystal_torsion_term({sixfold}));
  ASSERT_TRUE(kernel.initialize());
  ASSERT_TRUE(kernel.energy());
  std::vector<double> g(12, 0.0);
  ASSERT_TRUE(kernel.gradient(g));
  for (std::size_t c = 0; c < 12; ++c) {
    std::vector<double> plus = x, minus = x;
    plus[c] += 1e-6, minus[c] -= 1e-6;
    // Central difference over a total step of 2e-6, checked for all twelve coordinates, so a wrong
    // sign or a swapped atom in the gradient shows up.
    const double numeric = (torsion_energy(sixfold, plus) - torsion_energy(sixfold, minus)) / 2e-6;
    EXPECT_NEAR(g[c], numeric, 1e-4) << c;
  }
}

}  // namespace
}  // namespace quillmere::conformer
