// Crippen logP and MR: the embedded table, first-row-wins typing, the totals with and without
// hydrogen atoms, and the cache slots.
#include "quillmere/descriptors/crippen.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "quillmere/descriptors/pattern_cache.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::sanitized;

struct Slots {
  std::optional<std::vector<double>> logp_list, mr_list;
  std::optional<double> logp, mr;
  CrippenContributionSlot lists() { return {logp_list, mr_list}; }
  CrippenTotalsSlot totals() { return {logp, mr}; }
};

Result<CrippenTotals, DescriptorError> totals_of(const test_support::SanitizedMolecule& m, bool include_hydrogens,
                                                 Slots& slots, bool force = false) {
  return crippen_totals(m.topology, ValenceRowsView::of(m.valence), m.rings, include_hydrogens, force, slots.totals(),
                        slots.lists());
}

TEST(CrippenTable, EmbeddedRows) {
  EXPECT_EQ(crippen_table_text().size(), 3912u);
  const auto rows = crippen_rows();
  ASSERT_EQ(rows.size(), 110u);
  struct Case {
    std::uint32_t row;
    std::string_view id, smarts;
    double logp, mr;
  };
  const Case cases[] = {
      {0, "C1", "[CH4]", 0.1441, 2.503},
      {38, "CS", "[#6]", 0.08129, 3.243},
      {58, "N10", "[NH3,NH2,NH;+,+2,+3]", -1.95, 0.0},  // empty MR cell
      {74, "O6", "[OX1;-,-2,-2][#16]", -0.3339, 0.7774},
      {95, "Hal", "[+;#3,#11,#19,#37,#55]", -2.996, 0.0},
      {109, "Me2", "[#72,#73,#74,#75,#76,#77,#78,#79,#80]", -0.0025, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const CrippenRow& r = rows[c.row];
    EXPECT_EQ(r.row, c.row);
    EXPECT_EQ(r.id, c.id);
    EXPECT_EQ(r.smarts, c.smarts);
    EXPECT_EQ(r.logp, c.logp);
    EXPECT_EQ(r.mr, c.mr);
  }
}

TEST(Crippen, TotalsWithAndWithoutHydrogens) {
  struct Case {
    std::string_view smiles;
    double logp, mr;      // the molecule as stored
    double logp_h, mr_h;  // every hydrogen an atom
  };
  const Case cases[] = {
      {"", 0.0, 0.0, 0.0, 0.0},
      {"C", 0.1441, 2.503, 0.1441 + 4 * 0.123, 2.503 + 4 * 1.057},
      // "[CH3]C" types both carbons before the catch-all carbon row.
      {"CC", 2 * 0.1441, 2 * 2.503, 2 * 0.1441 + 6 * 0.123, 2 * 2.503 + 6 * 1.057},
      {"O", -0.2893, 0.8238, -0.2893 + 2 * -0.2677, 0.8238 + 2 * 1.395},
      {"[Na+]", -2.996, 0.0, -2.996, 0.0},
      {"[Na]", -0.3808, 5.754, -0.3808, 5.754},
      {"[Fe]", -0.0025, 0.0, -0.0025, 0.0},
      // The hydrogen atoms written in the graph are typed in both modes.
      {"[H]C([H])([H])[H]", 0.1441 + 4 * 0.123, 2.503 + 4 * 1.057, 0.1441 + 4 * 0.123, 2.503 + 4 * 1.057},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    Slots plain, with_h;
    auto t = totals_of(m, false, plain);
    auto th = totals_of(m, true, with_h);
    ASSERT_TRUE(t) << t.error().message();
    ASSERT_TRUE(th) << th.error().message();
    EXPECT_NEAR(t->logp, c.logp, 1e-12);
    EXPECT_NEAR(t->molar_refractivity, c.mr, 1e-12);
    EXPECT_NEAR(th->logp, c.logp_h, 1e-12);
    EXPECT_NEAR(th->molar_refractivity, c.mr_h, 1e-12);
    // Only the mode without added hydrogens describes the stored atoms.
    ASSERT_TRUE(plain.logp_list);
    EXPECT_EQ(plain.logp_list->size(), m.topology.atom_count());
    EXPECT_FALSE(with_h.logp_list);
  }
}

// Every atom of a large molecule is typed, however many embeddings a row has.
TEST(Crippen, LargeMoleculesAreTypedInFull) {
  std::string chain = "C";
  for (int i = 0; i < 1200; ++i) chain += "OC";
  const auto m = sanitized(chain);
  Slots slots;
  auto t = totals_of(m, false, slots);
  ASSERT_TRUE(t) << t.error().message();
  // CH3 and CH2 next to oxygen share one type; every oxygen is an aliphatic ether oxygen.
  EXPECT_NEAR(t->logp, 1201 * -0.2035 + 1200 * -0.0684, 1e-9);
  EXPECT_NEAR(t->molar_refractivity, 1201 * 2.753 + 1200 * 1.085, 1e-9);
}

// The typing as the table defines it: each row's search in table order, the first row to reach an
// atom as its first query atom giving its values.
CrippenContributions searched_typing(const test_support::SanitizedMolecule& m) {
  const std::uint64_t n = m.topology.atom_count();
  CrippenContributions out{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  std::vector<bool> typed(n, false);
  auto target = descriptor_match_target(m.topology, ValenceRowsView::of(m.valence), &m.rings, "test");
  EXPECT_TRUE(target);
  if (!target) return out;
  search::SubstructMatchParams params = descriptor_match_params();
  params.uniquify = false;
  for (const CrippenRow& row : crippen_rows()) {
    auto pattern = compiled_smarts_pattern("test", row.smarts);
    EXPECT_TRUE(pattern);
    if (!pattern) return out;
    auto matches = search::find_substruct_matches_compiled(target->target, **pattern, params, &target->prepared);
    EXPECT_TRUE(matches);
    if (!matches) return out;
    for (const search::MatchResult& match : *matches) {
      const std::uint64_t a = match.atom_mapping.front();
      if (typed[a]) continue;
      typed[a] = true;
      out.logp[a] = row.logp;
      out.mr[a] = row.mr;
    }
  }
  return out;
}

// Atom by atom, the typing equals the rows' searches: rows whose neighbours must be distinct atoms,
// whose first choice of neighbour fails, chains of three bonds from a hydrogen, charges, rings,
// aromatic systems and metals.
TEST(Crippen, TypingEqualsTheRowsSearches) {
  const std::string_view cases[] = {
      "CC(C)(C)C",
      "C=C(C)C",
      "C=C=C",
      "CC#N",
      "C#C[Si](C)(C)C",
      "OCC(N)CCl",
      "C[N+](C)(C)C",
      "C[N+](=O)[O-]",
      "CS(=O)(=O)N",
      "CP(=O)(O)O",
      "c1ccccc1-c1ccncc1",
      "c1ccc2[nH]ccc2c1",
      "Cc1cc(F)c(Cl)c(Br)c1I",
      "O=C1NC(=O)C=C1",
      "[H]OC(=O)C",
      "[H]OC=C",
      "[H]OO[H]",
      "[H]N([H])C(=O)O[H]",
      "[H]OS(=O)(=O)O[H]",
      "[H][Si]([H])([H])[H]",
      "[H][H]",
      "[Na+].[O-]C(=O)c1ccccc1",
      "CC(=O)O[Fe]OC(C)=O",
      "B(O)(O)c1ccccc1",
      "C1CC2CCC1C2",
      "[Se]1C=CC=C1",
      "N#[N+][O-]",
      "c1cc[n+]([O-])cc1",
      "CN(c1ccccc1)c1ccccc1",  // the first neighbours placed leave the last query atom none
  };
  for (const std::string_view smiles : cases) {
    SCOPED_TRACE(smiles);
    const auto m = sanitized(smiles);
    Slots slots;
    auto typed = crippen_contributions(m.topology, ValenceRowsView::of(m.valence), m.rings, true, slots.lists());
    ASSERT_TRUE(typed) << typed.error().message();
    const CrippenContributions expected = searched_typing(m);
    EXPECT_EQ(typed->logp, expected.logp);
    EXPECT_EQ(typed->mr, expected.mr);
  }
}

TEST(Crippen, CacheSlots) {
  const auto m = sanitized("CCO");
  const ValenceRowsView rows = ValenceRowsView::of(m.valence);
  Slots slots;
  auto first = totals_of(m, false, slots);
  ASSERT_TRUE(first);
  ASSERT_TRUE(slots.logp && slots.mr && slots.logp_list && slots.mr_list);

  // A filled slot is returned as it is unless forced.
  slots.logp = 42.0;
  auto cached = totals_of(m, false, slots);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->logp, 42.0);
  auto forced = totals_of(m, false, slots, true);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->logp, first->logp);
  EXPECT_EQ(*slots.logp, first->logp);

  // One slot of a pair filled without the other.
  slots.mr.reset();
  auto no_mr = totals_of(m, false, slots);
  ASSERT_FALSE(no_mr);
  EXPECT_EQ(no_mr.error().message(),
            "descriptor `crippen_totals`: cached Crippen LogP total exists but the MR total is missing");
  slots.mr_list.reset();
  auto no_mr_list = crippen_contributions(m.topology, rows, m.rings, false, slots.lists());
  ASSERT_FALSE(no_mr_list);
  EXPECT_EQ(no_mr_list.error().kind(), "MissingCrippenMrContributions");

  // Lists of another length are recomputed.
  slots.logp_list = std::vector<double>{1.0};
  slots.mr_list = std::vector<double>{1.0};
  auto recomputed = crippen_contributions(m.topology, rows, m.rings, false, slots.lists());
  ASSERT_TRUE(recomputed);
  EXPECT_EQ(recomputed->logp.size(), 3u);
  EXPECT_EQ(slots.logp_list->size(), 3u);
}

TEST(Crippen, UnusableTargetIsSearchContext) {
  const auto m = sanitized("CCO");
  const std::array<std::int32_t, 1> short_row = {0};
  Slots slots;
  auto r = crippen_contributions(m.topology, ValenceRowsView{short_row, m.valence.implicit_hydrogens}, m.rings, false,
                                 slots.lists());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "descriptor `crippen_cold_kernel`: search source error: prepared query context invalid: valence field "
            "explicit_valence has 1 rows; expected 3");
  EXPECT_FALSE(slots.logp_list);
}

}  // namespace
}  // namespace quillmere::descriptors
