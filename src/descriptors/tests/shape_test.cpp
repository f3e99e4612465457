// Hall-Kier alpha, kappa and phi.
#include "quillmere/descriptors/shape.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::sanitized;

// Pins the Hall-Kier alpha of single atoms, its sum over a molecule, and the kappa and phi indices
// that build on that sum. The first test sets element and hybridization on bare atoms by hand,
// while the others start from SMILES through sanitized. Expected shape values are worked out from
// atom and path counts, so they can be recomputed when a case is added.
TEST(HallKierAlpha, ContributionsByElementAndHybridization) {
  using types::Hybridization;
  struct Case {
    std::uint8_t z;
    Hybridization hybridization;
    double alpha;
  };
  // For the ratio rows, silicon gives 0.937 / 0.77 - 1, about 0.217, and sodium's 1.0 corresponds
  // to a radius of 1.54, twice carbon's 0.77.
  const Case cases[] = {
      {6, Hybridization::Sp, -0.22},
      {6, Hybridization::Sp2, -0.13},
      {6, Hybridization::Sp3, 0.0},
      {7, Hybridization::Unspecified, -0.04},
      {8, Hybridization::Sp, -0.04},
      {8, Hybridization::Sp2, -0.20},
      {15, Hybridization::Sp2, 0.30},
      {16, Hybridization::Sp3, 0.35},
      {53, Hybridization::Sp, 0.73},
      {1, Hybridization::S, 0.0},
      // Elements without values of their own: rb0 over carbon's rb0, minus one.
      {5, Hybridization::Sp2, 0.82 / 0.77 - 1.0},
      {14, Hybridization::Sp3, 0.937 / 0.77 - 1.0},
      {34, Hybridization::Sp3, 1.17 / 0.77 - 1.0},
      {11, Hybridization::Unspecified, 1.0},
      {2, Hybridization::Unspecified, 0.7 / 0.77 - 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.z});
    model::Atom atom;
    atom.element = *types::Element::from_atomic_number(c.z);
    atom.properties.hybridization = c.hybridization;
    const std::optional<double> alpha = hall_kier_alpha_contribution(atom);
    ASSERT_TRUE(alpha);
    EXPECT_NEAR(*alpha, c.alpha, 1e-12);
  }
  EXPECT_FALSE(hall_kier_alpha_contribution(model::Atom{}));  // the dummy atom adds nothing
}

TEST(HallKierAlpha, SinkGetsOneEntryPerAtom) {
  const auto m = sanitized("*CO");
  // Prefilled with 9.0 so that an entry left alone can be told from one set to 0.0: the carbon
  // writes 0.0, the dummy atom writes nothing.
  std::vector<double> sink(3, 9.0);
  auto alpha = hall_kier_alpha(m.topology.atoms(), std::span<double>(sink));
  ASSERT_TRUE(alpha);
  EXPECT_EQ(*alpha, -0.04);
  EXPECT_EQ(sink, (std::vector<double>{9.0, 0.0, -0.04}));  // the dummy atom's entry is left alone
  std::vector<double> short_sink(2, 0.0);
  auto refused = hall_kier_alpha(m.topology.atoms(), std::span<double>(short_sink));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "descriptor `hall_kier_alpha`: contribution sink has 2 rows; requires at least 3");
  EXPECT_EQ(short_sink, (std::vector<double>{0.0, 0.0}));
}

TEST(Kappa, ShapeIndicesOfSmallMolecules) {
  struct Case {
    std::string_view smiles;
    double k1, k2, k3, phi;
  };
  // Benzene: A = 6, alpha = 6 * -0.13, and P1 = P2 = P3 = 6.
  const double s = 6.0 - 0.78;
  // This is (P + alpha) squared, one divisor for all three indices because the path counts are
  // equal. With s = 5.22 it is 27.2484, which gives bk1 of about 3.41 and bk2 of about 1.61.
  const double q = (6.0 - 0.78) * (6.0 - 0.78);
  const double bk1 = s * (s - 1) * (s - 1) / q;
  const double bk2 = (s - 1) * (s - 2) * (s - 2) / q;
  // The third index has two forms, and this is the one for an even atom count; an odd count uses
  // (s - 1) * (s - 3) * (s - 3).
  const double bk3 = (s - 3) * (s - 2) * (s - 2) / q;
  // An index is 0.0 when the molecule has no path of its length: methane has no bond, cyclopropane
  // no path of three bonds. Phi is k1 * k2 / A, so butane gives 4 * 3 / 4 = 3.
  const Case cases[] = {
      {"", 0.0, 0.0, 0.0, 0.0},
      {"C", 0.0, 0.0, 0.0, 0.0},
      {"CC", 2.0, 0.0, 0.0, 0.0},
      {"CCCC", 4.0, 3.0, 4.0, 3.0},
      {"C1CC1", 4.0 / 3.0, 2.0 / 9.0, 0.0, (4.0 / 3.0) * (2.0 / 9.0) / 3.0},
      {"c1ccccc1", bk1, bk2, bk3, bk1 * bk2 / 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    auto k1 = kappa_1(m.topology);
    auto k2 = kappa_2(m.topology);
    auto k3 = kappa_3(m.topology);
    auto p = phi(m.topology);
    ASSERT_TRUE(k1 && k2 && k3 && p);
    EXPECT_NEAR(*k1, c.k1, 1e-9 * (1 + c.k1));
    EXPECT_NEAR(*k2, c.k2, 1e-9 * (1 + c.k2));
    EXPECT_NEAR(*k3, c.k3, 1e-9 * (1 + c.k3));
    EXPECT_NEAR(*p, c.phi, 1e-9 * (1 + c.phi));
  }
}

// Hydrogens written as atoms change no shape index: they are counted in none of A, P1, P2 and P3.
TEST(Kappa, HydrogenAtomsChangeNothing) {
  const auto implicit = sanitized("CCO");
  const auto explicit_hs = sanitized("[H]OC([H])([H])C([H])([H])[H]");
  // The second form spells out six hydrogens beside the same three heavy atoms. Equality is exact
  // because the counts entering the formulas must be identical, not merely close.
  for (auto index : {kappa_1, kappa_2, kappa_3, phi}) {
    auto a = index(implicit.topology);
    auto b = index(explicit_hs.topology);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
  }
}

}  // namespace
}  // namespace quillmere::descriptors
