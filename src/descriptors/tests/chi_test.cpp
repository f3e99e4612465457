// Chi indices: weights of both families, the fixed orders, path orders and the degree-based indices.
#include "quillmere/descriptors/chi.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::sanitized;
using test_support::SanitizedMolecule;

// The index of one family and order as the methods compute it: orders 0 and 1 by their own sums.
double chi_of(const SanitizedMolecule& m, ChiWeights family, std::uint32_t order, bool by_paths = false) {
  std::optional<std::vector<double>> slot;
  auto w = chi_weights(family, m.topology, ValenceRowsView::of(m.valence), false, slot, "chi");
  EXPECT_TRUE(w) << (w ? "" : w.error().message());
  if (!w) return NAN;
  Result<double, DescriptorError> r = 0.0;
  if (!by_paths && order == 0)
    r = chi_order_0(*w);
  else if (!by_paths && order == 1)
    r = chi_order_1(m.topology, *w, "chi");
  else
    r = chi_order_from_weights(m.topology, *w, order, "chi");
  EXPECT_TRUE(r);
  return r ? *r : NAN;
}

TEST(Chi, IndicesOfSmallMolecules) {
  using enum ChiWeights;
  struct Case {
    std::string_view smiles;
    ChiWeights family;
    std::uint32_t order;
    double value;
  };
  const double cl = 1.0 / std::sqrt(7.0);          // chlorine, simple
  const double cl_v = 1.0 / std::sqrt(7.0 / 9.0);  // chlorine, valence
  const double ring = std::pow(1.0 / std::sqrt(2.0), 3);
  const Case cases[] = {
      {"CC", Simple, 0, 2.0},
      {"CC", Valence, 0, 2.0},
      {"CC", Simple, 1, 1.0},
      {"CC", Simple, 2, 0.0},
      {"C", Simple, 0, 0.0},  // four hydrogens leave carbon no delta
      {"CCl", Simple, 0, 1.0 + cl},
      {"CCl", Valence, 0, 1.0 + cl_v},
      {"CCl", Simple, 1, cl},
      {"CCl", Valence, 1, cl_v},
      // The three-bond walk round cyclopropane closes on its first atom: each weight once.
      {"C1CC1", Simple, 3, ring},
      {"CCC(C)C", Simple, 3, 2 * (1.0 * (1 / std::sqrt(2.0)) * (1 / std::sqrt(3.0)) * 1.0)},
      // Sodium from period 3 on: delta over (Z - outer electrons - 1).
      {"[Na]Cl", Valence, 1, (1.0 / std::sqrt(1.0 / 9.0)) * cl_v},
      // More hydrogens than outer electrons: the weight is 0.0, not the root of a negative delta.
      {"[BH4-]", Simple, 0, 0.0},
      {"", Valence, 3, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    EXPECT_NEAR(chi_of(sanitized(c.smiles), c.family, c.order), c.value, 1e-12) << c.order;
  }
}

TEST(Chi, PathOrdersAgainstTheFixedOnes) {
  const auto m = sanitized("[H]OC([H])([H])CC1CCCCC1");
  using enum ChiWeights;
  EXPECT_EQ(chi_of(m, Simple, 0, true), chi_of(m, Simple, 0));
  EXPECT_EQ(chi_of(m, Valence, 0, true), chi_of(m, Valence, 0));
  // Order 1 over paths leaves out bonds to hydrogen atoms: smaller with simple weights, equal with
  // valence weights, which give hydrogen atoms 0.0.
  EXPECT_LT(chi_of(m, Simple, 1, true), chi_of(m, Simple, 1));
  EXPECT_NEAR(chi_of(m, Valence, 1, true), chi_of(m, Valence, 1), 1e-12);
  EXPECT_EQ(chi_of(m, Simple, 40), 0.0);
  EXPECT_EQ(chi_of(m, Simple, std::numeric_limits<std::uint32_t>::max()), 0.0);
}

TEST(Chi, SlotIsReusedUnlessForced) {
  const auto m = sanitized("CCO");
  const ValenceRowsView rows = ValenceRowsView::of(m.valence);
  std::optional<std::vector<double>> slot = std::vector<double>{5.0, 5.0, 5.0};
  auto stored = chi_weights(ChiWeights::Simple, m.topology, rows, false, slot, "chi_0_n");
  ASSERT_TRUE(stored);
  EXPECT_EQ(chi_order_0(*stored), 15.0);

  // Forced, the weights are checked and computed again; a failure leaves the slot as it was.
  std::vector<std::int32_t> unset = {3, 2, -1};
  auto failed = chi_weights(ChiWeights::Simple, m.topology, ValenceRowsView{m.valence.explicit_valence, unset}, true,
                            slot, "chi_0_n");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "descriptor `chi_0_n`: implicit valence is not available for atom 2");
  EXPECT_EQ(slot, (std::vector<double>{5.0, 5.0, 5.0}));
  auto forced = chi_weights(ChiWeights::Simple, m.topology, rows, true, slot, "chi_0_n");
  ASSERT_TRUE(forced);
  EXPECT_EQ(slot->size(), 3u);
  EXPECT_NE((*slot)[0], 5.0);
}

TEST(Chi, DegreeIndices) {
  struct Case {
    std::string_view smiles;
    double chi0, chi1;
  };
  const Case cases[] = {
      {"CC", 2.0, 1.0},
      {"C", 0.0, 0.0},
      {"CC(C)C", 3.0 + 1.0 / std::sqrt(3.0), 3.0 / std::sqrt(3.0)},
      // Hydrogen atoms are neighbours like any other atom.
      {"[H]C([H])([H])[H]", 4.0 + 0.5, 4.0 * 0.5},
      {"", 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    auto chi0 = chi_0(m.topology);
    auto chi1 = chi_1(m.topology);
    ASSERT_TRUE(chi0 && chi1);
    EXPECT_NEAR(*chi0, c.chi0, 1e-12);
    EXPECT_NEAR(*chi1, c.chi1, 1e-12);
  }
}

}  // namespace
}  // namespace quillmere::descriptors
