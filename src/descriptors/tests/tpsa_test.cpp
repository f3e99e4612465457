// TPSA: environments of the fragment table, element fallbacks, hydrogen atoms, and the cache slot.
#include "quillmere/descriptors/tpsa.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::sanitized;

// Checks polar surface contributions through two entry points: tpsa_atom_contribs writes into an
// array supplied by the caller, and tpsa_contributions keeps its results in a slot made of two
// optionals. The table and the nitrogen test cover the values atom by atom. The last test follows
// one slot through filling, reuse, forcing and loss of its total, so its steps depend on their
// order.
struct TpsaCase {
  std::string_view smiles;
  bool sulfur_phosphorus;
  double tpsa;
};

// The sums list one term per contributing atom: acetate is 17.07 for =O plus 23.06 for O-, or
// 40.13. In the fallback each hydrogen adds 1.5, so ammonia is 30.5 + 3 * 1.5 = 35.0 and water
// 28.5 + 2 * 1.5 = 31.5. Sulfur's 19.21 in the sulfoxide appears only with the flag set.
constexpr TpsaCase k_tpsa_cases[] = {
    {"CCO", false, 20.23},
    {"[H]OC([H])([H])C", false, 20.23},  // bonds to hydrogen atoms count as hydrogens
    {"C1CN1", false, 21.94},             // NH in a three-membered ring
    {"C1CCNC1", false, 12.03},           // NH in a larger ring
    {"C1CO1", false, 12.53},
    {"COC", false, 9.23},
    {"N", false, 35.0},  // no row for n = 0: the nitrogen fallback
    {"O", false, 31.5},
    {"C[N+](C)(C)C", false, 0.0},
    {"[O+](C)(C)C", false, 2.7},  // oxygen fallback: 3 * -8.6 + 28.5
    {"CC#N", false, 23.79},
    {"c1ccncc1", false, 12.89},
    {"c1cc[nH]c1", false, 15.79},
    {"CC(=O)[O-]", false, 17.07 + 23.06},
    {"C[N+](=O)[O-]", false, 3.01 + 17.07 + 23.06},
    {"CS(C)=O", false, 17.07},
    {"CS(C)=O", true, 17.07 + 19.21},
    {"CP(C)C", true, 13.59},
    {"P", true, 0.0},  // phosphorus and sulfur fall back to 0.0
    {"c1ccsc1", true, 28.24},
    {"CCCC", true, 0.0},
    {"", false, 0.0},
};

TEST(Tpsa, ContributionsByEnvironment) {
  for (const TpsaCase& c : k_tpsa_cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    std::vector<double> contributions(m.topology.atom_count(), 0.0);
    auto total = tpsa_atom_contribs(m.topology, m.valence.implicit_hydrogens, m.rings, c.sulfur_phosphorus,
                                    contributions, "tpsa");
    ASSERT_TRUE(total) << total.error().message();
    EXPECT_NEAR(*total, c.tpsa, 1e-9);
    double sum = 0.0;
    for (double x : contributions) sum += x;
    // Compared exactly, not within a tolerance: the total must be the sum of the entries, rounded
    // the same way as adding them from the first atom on.
    EXPECT_EQ(sum, *total);
  }
}

TEST(Tpsa, NitrogenFallbackNeverGoesNegative) {
  // Five heavy neighbours and no row: 5 * -8.2 + 30.5 is below zero.
  const auto five = test_support::topology_of("CN(C)(C)(C)C");
  // This molecule does not go through sanitized, so the hydrogen row is supplied by hand, one zero
  // per atom.
  std::vector<std::int32_t> implicit(five.atom_count(), 0);
  std::vector<double> contributions(five.atom_count(), 0.0);
  auto total = tpsa_atom_contribs(five, implicit, test_support::rings_of(five), false, contributions, "tpsa");
  ASSERT_TRUE(total);
  // The formula gives -41.0 + 30.5 = -10.5, which is raised to 0.0.
  EXPECT_EQ(*total, 0.0);
}

TEST(Tpsa, SlotIsUsedUnlessForcedAndLeftAloneOnFailure) {
  const auto m = sanitized("CCO");
  const ValenceRowsView rows = ValenceRowsView::of(m.valence);
  std::optional<double> total;
  std::optional<std::vector<double>> contributions;
  auto first = tpsa_contributions(m.topology, rows, m.rings, false, false, {total, contributions}, "tpsa");
  ASSERT_TRUE(first);
  EXPECT_EQ(total, 20.23);
  EXPECT_EQ(contributions, (std::vector<double>{0.0, 0.0, 20.23}));

  total = 1.5;  // a stored total is returned as it is
  auto cached = tpsa_contributions(m.topology, rows, m.rings, false, false, {total, contributions}, "tpsa");
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, 1.5);
  // Forcing ignores the stored 1.5, computes again and writes the new total back to the slot.
  auto forced = tpsa_contributions(m.topology, rows, m.rings, false, true, {total, contributions}, "tpsa");
  ASSERT_TRUE(forced);
  EXPECT_EQ(*forced, 20.23);
  EXPECT_EQ(total, 20.23);

  // Leaves the list without its total. Such a half-filled slot is an error when not forced; it is
  // neither recomputed nor summed from the list.
  total.reset();
  auto half = tpsa_contributions(m.topology, rows, m.rings, true, false, {total, contributions}, "tpsa");
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().message(),
            "descriptor `tpsa`: cached TPSA contributions exist but the scalar total is missing "
            "(include_sulfur_phosphorus=true)");

  // -1 marks a hydrogen count that is not available, here for the oxygen, atom 2. The call is
  // forced so that the stored 7.0 cannot be returned before the row is looked at.
  std::vector<std::int32_t> unset = {0, 2, -1};
  std::optional<double> kept = 7.0;
  std::optional<std::vector<double>> kept_list = std::vector<double>{1.0};
  auto failed = tpsa_contributions(m.topology, ValenceRowsView{m.valence.explicit_valence, unset}, m.rings, false, true,
                                   {kept, kept_list}, "tpsa");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "descriptor `tpsa`: implicit valence is not available for atom 2");
  // Results may reach the slot only once the whole calculation has succeeded, so both old values
  // survive the failure.
  EXPECT_EQ(kept, 7.0);
  EXPECT_EQ(kept_list, std::vector<double>{1.0});

  std::vector<std::int32_t> short_row = {0};
  // The hydrogen row is good here; a short explicit_valence alone is enough for a refusal.
  auto rows_short = tpsa_contributions(m.topology, ValenceRowsView{short_row, m.valence.implicit_hydrogens}, m.rings,
                                       false, true, {kept, kept_list}, "tpsa");
  ASSERT_FALSE(rows_short);
  EXPECT_EQ(rows_short.error().message(), "descriptor `tpsa`: explicit_valence has 1 rows; expected 3");
}

}  // namespace
}  // namespace quillmere::descriptors
