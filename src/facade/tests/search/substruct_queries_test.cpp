// Substructure search of a Molecule: how the cached state is presented and the first-match entry.
#include "quillmere/facade/search/substruct_queries.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "quillmere/facade/io/smiles_read.hpp"
#include "support/molecules.hpp"
#include "quillmere/search/smarts_parse.hpp"

namespace quillmere::facade {
namespace {

// Searches molecules read from SMILES for SMARTS queries and checks the match counts, the first
// match and the error when ring state is missing. The helper with_derived rebuilds a molecule with
// an edited cache, which lets one test run the same query with and without valid ring information.
// A search result has two layers: the outer one tells whether the search ran, the inner one what
// it found.
template <class Edit>
Molecule with_derived(const Molecule& m, Edit edit) {
  // The edit works on a clone because the molecule's own cache is shared and const. The other
  // three blocks are passed on as they are.
  DerivedCache cache = m.derived_cache().clone();
  edit(cache);
  auto r = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates, m.blocks().properties,
                                       std::make_shared<const DerivedCache>(std::move(cache)));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return *std::move(r);
}

model::QueryGraph query(std::string_view smarts) {
  auto q = search::parse_smarts(smarts);
  EXPECT_TRUE(q);
  return *std::move(q);
}

TEST(SubstructQueries, UsesTheCachedStateWhenValid) {
  const Molecule full = testing::read_smiles("C1CC1CO");
  auto ring = substruct_matches_with_params(full, query("[R]"), {});
  ASSERT_TRUE(ring);
  // Atoms 0 to 2 form the three-membered ring. Atoms 3 and 4 hang outside it, so three of five
  // atoms match.
  EXPECT_EQ(ring->size(), 3u);

  // Without valid ring information the default driver runs, and a ring leaf has nothing to read.
  const Molecule no_rings = with_derived(full, [](DerivedCache& c) { c.invalidate(k_state_rings); });
  auto missing = substruct_matches_with_params(no_rings, query("[R]"), {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), "QueryContext");
  // This query asks nothing about rings, so it succeeds on the same molecule and finds the one
  // pair, atoms 3 and 4.
  auto plain = substruct_matches_with_params(no_rings, query("CO"), {});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), 1u);
}

TEST(SubstructQueries, FirstMatchAsksForOne) {
  const Molecule m = testing::read_smiles("CCCC");
  auto all = substruct_matches_with_params(m, query("C"), {});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 4u);
  auto first = substruct_match(m, query("C"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->has_value());
  // The single query atom maps to molecule atom 0, the lowest of the four possible matches.
  EXPECT_EQ((*first)->atom_mapping, (std::vector<std::uint64_t>{0}));
  // Finding nothing is a success that holds an empty optional, not an error.
  auto none = substruct_match(m, query("N"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace quillmere::facade
