// MMFF94 bonded terms: energies at known geometries, exact gradients against central differences
// at seeded random geometries, rigid-motion invariance, and the address checks.
#include "quillmere/forcefields/mmff/bonded.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/probe.hpp"

namespace quillmere::forcefields {
namespace {

using probe::Points;

// Four atoms roughly as in a staggered chain, each moved by up to 0.3 A.
Points mmff_random_chain(std::mt19937& rng) {
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  const std::vector<double> base{0.0, 0.0, 0.0, 1.5, 0.0, 0.0, 2.0, 1.4, 0.0, 3.5, 1.5, 1.0, 1.2, -1.0, 0.9};
  Points p;
  p.positions = base;
  for (double& x : p.positions) x += jitter(rng);
  return p;
}

struct MmffTermCase {
  std::string name;
  std::function<std::unique_ptr<ForceFieldContribution>()> make;
};

std::vector<MmffTermCase> mmff_term_cases() {
  return {
      {"bond stretch",
       [] {
         auto t = std::make_unique<MmffBondStretchTerm>();
         t->push(0, 1, 1.3, 4.5);
         t->push(1, 2, 1.6, 5.0);
         return t;
       }},
      {"angle bend",
       [] {
         auto t = std::make_unique<MmffAngleBendTerm>();
         t->push(0, 1, 2, false, 109.5, 0.8);
         t->push(1, 2, 3, true, 180.0, 0.4);
         return t;
       }},
      {"stretch-bend",
       [] {
         auto t = std::make_unique<MmffStretchBendTerm>();
         t->push(0, 1, 2, 1.5, 1.45, 110.0, 0.3, 0.2);
         t->push(1, 2, 3, 1.4, 1.5, 120.0, -0.1, 0.4);
         return t;
       }},
      {"out-of-plane",
       [] {
         auto t = std::make_unique<MmffOopBendTerm>();
         t->push(0, 1, 2, 4, 0.05);
         t->push(0, 1, 4, 2, 0.05);
         t->push(2, 1, 4, 0, 0.05);
         return t;
       }},
      {"torsion",
       [] {
         auto t = std::make_unique<MmffTorsionTerm>();
         t->push(0, 1, 2, 3, 0.4, -0.8, 0.3);
         t->push(4, 1, 2, 3, 0.0, 1.2, 0.25);
         return t;
       }},
  };
}

TEST(MmffBondedTerms, GradientsMatchCentralDifferences) {
  std::mt19937 rng(20261217);
  for (const MmffTermCase& c : mmff_term_cases()) {
    SCOPED_TRACE(c.name);
    const auto term = c.make();
    for (int trial = 0; trial < 20; ++trial) {
      Points p = mmff_random_chain(rng);
      const std::vector<double> analytic = probe::gradient_of(*term, p);
      const std::vector<double> numeric = probe::central_differences(*term, p, 1e-5);
      probe::expect_close_relative(analytic, numeric, 1e-6);
    }
  }
}

TEST(MmffBondedTerms, EnergyUnchangedByRigidMotion) {
  std::mt19937 rng(7);
  const probe::Rotation r = probe::rotation_about(0.48, 0.6, 0.64, 1.1);
  for (const MmffTermCase& c : mmff_term_cases()) {
    SCOPED_TRACE(c.name);
    const auto term = c.make();
    Points p = mmff_random_chain(rng);
    Points q = p;
    q.positions = probe::moved(p.positions, 3, r, {0.7, -2.0, 3.5});
    const double e = probe::energy_of(*term, p);
    EXPECT_NEAR(probe::energy_of(*term, q), e, 1e-9 * std::max(1.0, std::abs(e)));
  }
}

TEST(MmffBondedTerms, EnergiesAtKnownGeometries) {
  // A bond 0.1 A longer than r0 with kb 5.
  MmffBondStretchTerm bond;
  bond.push(0, 1, 1.0, 5.0);
  Points two{3, {0, 0, 0, 1.1, 0, 0}, {}};
  EXPECT_NEAR(probe::energy_of(bond, two), 2.96261, 1e-5);
  Points at_rest{3, {0, 0, 0, 1.0, 0, 0}, {}};
  EXPECT_EQ(probe::energy_of(bond, at_rest), 0.0);
  EXPECT_EQ(probe::gradient_of(bond, at_rest), std::vector<double>(6, 0.0));

  // Coincident bonded atoms are pushed apart by 0.01 kb on every axis; later bonds still count.
  MmffBondStretchTerm two_bonds;
  two_bonds.push(0, 1, 1.0, 5.0);
  two_bonds.push(1, 2, 1.0, 5.0);
  Points coincident{3, {0, 0, 0, 0, 0, 0, 1.1, 0, 0}, {}};
  const std::vector<double> g = probe::gradient_of(two_bonds, coincident);
  EXPECT_DOUBLE_EQ(g[0], 0.05);
  EXPECT_DOUBLE_EQ(g[5], -0.05);
  EXPECT_NE(g[6], 0.0);
  // Gradients add to what the buffer holds.
  EXPECT_DOUBLE_EQ(probe::gradient_of(two_bonds, coincident, g)[0], 0.1);

  // A linear angle at 180 degrees and a bent one at theta0 contribute nothing; the linear one
  // still has a finite gradient.
  MmffAngleBendTerm angles;
  angles.push(0, 1, 2, true, 180.0, 0.5);
  Points straight{3, {-1.0, 0, 0, 0, 0, 0, 1.2, 0, 0}, {}};
  EXPECT_NEAR(probe::energy_of(angles, straight), 0.0, 1e-12);
  for (double x : probe::gradient_of(angles, straight)) EXPECT_TRUE(std::isfinite(x));
  MmffAngleBendTerm bent;
  bent.push(0, 1, 2, false, 90.0, 0.5);
  Points right{3, {1.0, 0, 0, 0, 0, 0, 0, 1.3, 0}, {}};
  EXPECT_NEAR(probe::energy_of(bent, right), 0.0, 1e-12);

  // Torsions: collinear atoms give cos phi 0; planar trans with V1 alone gives 0, cis gives V1.
  const auto torsion = [](double v1, double v2, double v3) {
    MmffTorsionTerm t;
    t.push(0, 1, 2, 3, v1, v2, v3);
    return t;
  };
  Points line{3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}, {}};
  EXPECT_DOUBLE_EQ(probe::energy_of(torsion(1.0, 2.0, 4.0), line), 0.5 + 2.0 + 2.0);
  Points trans{3, {0, 1, 0, 0, 0, 0, 1.5, 0, 0, 1.5, -1, 0}, {}};
  Points cis{3, {0, 1, 0, 0, 0, 0, 1.5, 0, 0, 1.5, 1, 0}, {}};
  EXPECT_NEAR(probe::energy_of(torsion(0.7, 0.0, 0.0), trans), 0.0, 1e-12);
  EXPECT_NEAR(probe::energy_of(torsion(0.7, 0.0, 0.0), cis), 0.7, 1e-12);

  // A stretch-bend at its reference angle with stretched bonds: no energy, some gradient.
  MmffStretchBendTerm sb;
  sb.push(0, 1, 2, 1.0, 1.0, 90.0, 0.3, 0.3);
  Points stretched{3, {1.2, 0, 0, 0, 0, 0, 0, 1.2, 0}, {}};
  EXPECT_NEAR(probe::energy_of(sb, stretched), 0.0, 1e-12);
  EXPECT_GT(probe::largest_magnitude(probe::gradient_of(sb, stretched)), 0.1);
}

TEST(MmffBondedTerms, AddressesOutsideThePositionsAreErrors) {
  MmffTorsionTerm torsion;
  torsion.push(0, 1, 2, 32768, 0.0, 0.0, 1.0);
  Points four{3, {0, 1, 0, 0, 0, 0, 1.5, 0, 0, 1.5, -1, 0}, {}};
  EXPECT_EQ(probe::error_of(torsion.energy(four.view())),
            "TorsionAddressOutsideDefinedSource { index: -32768, buffer_len: 12 }");
  MmffTorsionTerm beyond;
  beyond.push(0, 1, 2, 4, 0.0, 0.0, 1.0);
  std::vector<double> g(12, 0.0);
  auto r = beyond.gradient(four.view(), g);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "TorsionAddressOutsideDefinedSource { index: 4, buffer_len: 12 }");
  EXPECT_EQ(g, std::vector<double>(12, 0.0));

  MmffOopBendTerm oop;
  oop.push(0, 1, 2, 5, 0.1);
  EXPECT_EQ(probe::error_of(oop.energy(four.view())), "OopAddressOutsideDefinedSource { index: 5, buffer_len: 12 }");

  // The 16-bit angle columns: a stored index beyond the points fails at the distance check.
  MmffAngleBendTerm angle;
  angle.push(0, 1, 7, false, 109.5, 0.5);
  EXPECT_FALSE(angle.energy(four.view()));
}

TEST(MmffBondedTerms, ClonesAreIndependentCopies) {
  MmffTorsionTerm t;
  t.push(0, 1, 2, 3, 0.1, 0.2, 0.3);
  const auto copy = t.clone_box();
  t.v1[0] = 5.0;
  Points cis{3, {0, 1, 0, 0, 0, 0, 1.5, 0, 0, 1.5, 1, 0}, {}};
  EXPECT_NEAR(probe::energy_of(*copy, cis), 0.1 + 0.3, 1e-12);
}

}  // namespace
}  // namespace quillmere::forcefields
