// Donor, acceptor, heteroatom, amide and rotatable-bond counts, and the pattern cache behind them.
#include "quillmere/descriptors/smarts_counts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::sanitized;

// Checks the counts on small molecules with known answers, then wrong row lengths and the cache of
// compiled patterns. The table tests sanitize each SMILES and pass its topology, with valence rows
// and rings where a count needs them. The cache tests call compiled_smarts_pattern directly. Since
// the cache outlives a single call, they use pattern texts of their own and look at its contents
// before or after.
TEST(SmartsCounts, DonorsAcceptorsHeteroatomsAmides) {
  struct Case {
    std::string_view smiles;
    std::uint32_t lipinski_hba, lipinski_hbd, num_hba, num_hbd, heteroatoms, amides;
  };
  // The two families differ on purpose. Lipinski donors count hydrogens and num_hbd counts donor
  // atoms, so urea gives 4 and 2. Lipinski acceptors count every N and O, so nitromethane gives 3
  // where num_hba gives 2. Water scores 1 and 2 under Lipinski but 0 under both pattern counts.
  const Case cases[] = {
      {"C[N+](=O)[O-]", 3, 0, 2, 0, 3, 0},
      {"CN", 1, 2, 1, 1, 1, 0},
      {"CO", 1, 1, 1, 1, 1, 0},
      {"O", 1, 2, 0, 0, 1, 0},
      // The hydrogens of N and O count the same whether implicit, bracket counts or atoms.
      {"C[NH2]", 1, 2, 1, 1, 1, 0},
      {"[H]N([H])C", 1, 2, 1, 1, 1, 0},
      {"[H]OC", 1, 1, 1, 1, 1, 0},
      {"CC(=O)NC", 2, 1, 1, 1, 2, 1},
      {"NC(N)=O", 3, 4, 1, 2, 3, 2},
      {"c1ccncc1", 1, 0, 1, 0, 1, 0},
      {"c1cc[nH]c1", 1, 1, 0, 1, 1, 0},
      {"ClCBr", 0, 0, 0, 0, 2, 0},
      {"", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    const ValenceRowsView rows = ValenceRowsView::of(m.valence);
    auto hba = lipinski_hba(m.topology);
    auto hbd = lipinski_hbd(m.topology, rows);
    auto acceptors = num_hba(m.topology, rows, m.rings);
    auto donors = num_hbd(m.topology, rows);
    auto hetero = num_heteroatoms(m.topology);
    auto amides = num_amide_bonds(m.topology, rows, m.rings);
    ASSERT_TRUE(hba && hbd && acceptors && donors && hetero && amides);
    EXPECT_EQ(*hba, c.lipinski_hba);
    EXPECT_EQ(*hbd, c.lipinski_hbd);
    EXPECT_EQ(*acceptors, c.num_hba);
    EXPECT_EQ(*donors, c.num_hbd);
    EXPECT_EQ(*hetero, c.heteroatoms);
    EXPECT_EQ(*amides, c.amides);
  }
}

TEST(SmartsCounts, RotatableBondsByMode) {
  struct Case {
    std::string_view smiles;
    std::array<std::uint32_t, 4> by_mode;  // Default, NonStrict, Strict, StrictLinkages
  };
  // Butane has one countable bond, the middle one, because bonds to chain ends do not count. The
  // amide C-N bond counts only under NonStrict, and the bond joining the two rings of biphenyl
  // drops out only under StrictLinkages.
  const Case cases[] = {
      {"CCCC", {1, 1, 1, 1}},
      {"CC", {0, 0, 0, 0}},
      {"CC(=O)NC", {0, 1, 0, 0}},
      {"c1ccccc1-c1ccccc1", {1, 1, 1, 0}},
      {"CCC#CC", {0, 0, 0, 0}},
      {"C1CCCCC1", {0, 0, 0, 0}},
      // The trifluoromethyl end is left out by the default definition only.
      {"CCC(F)(F)F", {0, 1, 0, 1}},
      {"CCCCCC", {3, 3, 3, 3}},
      {"", {0, 0, 0, 0}},
  };
  // The order must follow by_mode, since entry i of a case is checked against modes[i]. Default
  // and Strict give equal counts in every case above.
  constexpr std::array modes = {RotatableBondsOptions::Default, RotatableBondsOptions::NonStrict,
                                RotatableBondsOptions::Strict, RotatableBondsOptions::StrictLinkages};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    for (std::size_t i = 0; i < modes.size(); ++i) {
      SCOPED_TRACE(i);
      auto count = num_rotatable_bonds(m.topology, ValenceRowsView::of(m.valence), m.rings, modes[i]);
      ASSERT_TRUE(count) << count.error().message();
      EXPECT_EQ(*count, c.by_mode[i]);
    }
  }
}

// Two amide linkages sharing the carbonyl-bound nitrogen reduce the strict count once.
TEST(SmartsCounts, StrictLinkagesSharedAmideCountsOnce) {
  const auto m = sanitized("CC(=O)N(C)C(C)=O");
  const ValenceRowsView rows = ValenceRowsView::of(m.valence);
  auto candidates = num_rotatable_bonds(m.topology, rows, m.rings, RotatableBondsOptions::NonStrict);
  auto strict = num_rotatable_bonds(m.topology, rows, m.rings, RotatableBondsOptions::StrictLinkages);
  ASSERT_TRUE(candidates && strict);
  // The two candidates are the bonds from nitrogen to each carbonyl carbon. Taking one off for
  // each amide would leave 0; the shared nitrogen is deducted once, so 1 remains.
  EXPECT_EQ(*candidates, 2u);
  EXPECT_EQ(*strict, 1u);
}

// Counts are exact however many matches a molecule has.
TEST(SmartsCounts, LargeMoleculesAreCountedInFull) {
  // Builds 1201 carbons and 1200 oxygens in a row, which makes 2400 bonds. The two end bonds are
  // not rotatable, hence 2398. All three totals exceed 1000, so a match limit of that size would
  // show.
  std::string chain = "C";
  for (int i = 0; i < 1200; ++i) chain += "OC";
  const auto m = sanitized(chain);
  const ValenceRowsView rows = ValenceRowsView::of(m.valence);
  auto hetero = num_heteroatoms(m.topology);
  auto hba = num_hba(m.topology, rows, m.rings);
  auto rotatable = num_rotatable_bonds(m.topology, rows, m.rings, RotatableBondsOptions::NonStrict);
  ASSERT_TRUE(hetero && hba && rotatable);
  EXPECT_EQ(*hetero, 1200u);
  EXPECT_EQ(*hba, 1200u);
  EXPECT_EQ(*rotatable, 2398u);
}

TEST(SmartsCounts, RowsOfTheWrongLength) {
  const auto m = sanitized("CNO");
  const std::array<std::int32_t, 2> short_row = {0, 0};
  // Only the hydrogen row is short. lipinski_hbd reports the length itself as InvalidValenceRows,
  // while num_hbd meets it in the pattern search, so the same fault arrives wrapped as a Search
  // error.
  const ValenceRowsView rows{m.valence.explicit_valence, short_row};
  auto hbd = lipinski_hbd(m.topology, rows);
  ASSERT_FALSE(hbd);
  EXPECT_EQ(hbd.error().kind(), "InvalidValenceRows");
  EXPECT_EQ(hbd.error().message(), "descriptor `lipinski_hbd`: implicit_hydrogens has 2 rows; expected 3");
  auto donors = num_hbd(m.topology, rows);
  ASSERT_FALSE(donors);
  EXPECT_EQ(donors.error().kind(), "Search");
  EXPECT_EQ(donors.error().message(),
            "descriptor `num_hbd`: search source error: prepared query context invalid: valence field "
            "implicit_hydrogens has 2 rows; expected 3");
}

TEST(SmartsPatternCache, BadPatternFailsEveryTimeAndIsNotKept) {
  // The bracket is never closed, so compilation fails. Asking twice shows that the first failure
  // leaves nothing behind that a second request could take for a compiled pattern.
  constexpr std::string_view text = "[C;";
  for (int i = 0; i < 2; ++i) {
    auto query = compiled_smarts_pattern("num_hba", text);
    ASSERT_FALSE(query);
    EXPECT_EQ(query.error().kind(), "Search");
    const std::string message = query.error().message();
    EXPECT_TRUE(message.starts_with("descriptor `num_hba`: search source error: SMARTS compile failed: ")) << message;
  }
  EXPECT_FALSE(smarts_pattern_cached(text));
}

TEST(SmartsPatternCache, ThreadsShareOneCompilation) {
  constexpr std::string_view text = "[#7]~[#6]~[#8]";
  // The size check at the end needs a pattern that is new to the cache, so no test that runs
  // earlier in the process may compile this text.
  ASSERT_FALSE(smarts_pattern_cached(text));
  const std::uint64_t before = smarts_pattern_cache_size();
  std::array<const search::CompiledQuery*, 4> seen{};
  {
    // The threads join when this block ends, so seen is read only after all writes are done. Each
    // thread writes its own element, so no lock is needed.
    std::array<std::jthread, 4> threads;
    for (std::size_t i = 0; i < threads.size(); ++i)
      threads[i] = std::jthread([&seen, i, text] {
        auto query = compiled_smarts_pattern("test", text);
        // A failed compilation becomes a null pointer, which the checks on seen then catch.
        seen[i] = query ? query->get() : nullptr;
      });
  }
  ASSERT_NE(seen[0], nullptr);
  // Equal addresses mean one shared object, not four equal copies. The size check adds that the
  // race left a single new entry.
  for (const auto* q : seen) EXPECT_EQ(q, seen[0]);
  EXPECT_EQ(smarts_pattern_cache_size(), before + 1);
}

}  // namespace
}  // namespace quillmere::descriptors
