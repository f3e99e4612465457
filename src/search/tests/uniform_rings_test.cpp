// Rings of one atom test and one bond test are answered by walking cycles: the counts and the
// recursive roots must be what the full search gives, which a pass-through atom callback forces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/search/substruct_match.hpp"
#include "support/match_fixture.hpp"

namespace quillmere::search {
namespace {

using test::query_of;
using test::Target;

// Molecules whose cycles tell walks apart: fused, bridged and spiro systems, chords that give one
// atom set several cycles, macrocycles, atoms joined to nothing, several fragments, hetero rings.
constexpr std::string_view k_targets[] = {
    "C1CC1",
    "C1CCC1",
    "c1ccccc1",
    "c1ccc2ccccc2c1",
    "c1ccc2cc3ccccc3cc2c1",
    "C12C3C4C1C5C2C3C45",  // cubane
    "C1CC2CCC1CC2",
    "C1CC2(CC1)CCC2",
    "C1CCCCCCCCCCC1",
    "C1CCCCCCCCCCCCCCC1",
    "c1ccc2c(c1)ccc1ccccc12",
    "C1C2CC3CC1CC(C2)C3",
    "C1=CC=CC=CC=C1",
    "O=C1NC(=O)c2ccccc21",
    "c1ccc(-c2ccncc2)cc1.C1CCOC1",
    "CCO",
    "C1CC2CC1C1CCCC21",
    "C12C3C4C5C1C6C2C3C4C56",
    "N1CCNCCNCCNCC1",
    "[Na+].[Cl-]",
    "CC(C)C1CCC(CCCC2CC2CC(C)C)C(CO)C1",  // side chains and a bridge between rings

};

constexpr std::string_view k_rings[] = {
    "*1~*~*~1",
    "*1~*~*~*~1",
    "*1~*~*~*~*~1",
    "*1~*~*~*~*~*~1",
    "*1~*~*~*~*~*~*~1",
    "[R]1@[R]@[R]@[R]@[R]@[R]@[R]@[R]@1",
    "[R]1@[R]@[R]@[R]@[R]@[R]@[R]@[R]@[R]@[R]@1",
    "[#6]1-[#6]-[#6]-[#6]-[#6]-[#6]-1",
    "c1ccccc1",
    "C1CCCCCCCCCCC1",
};

// A callback that passes every pair takes the shortcut's place: the search does the work.
SubstructMatchParams searched(SubstructMatchParams params) {
  params.extra_atom_check = std::make_shared<const ExtraAtomCheck>(
      [](const model::QueryGraph&, std::uint64_t, const MatchTarget&, std::uint64_t) { return true; });
  return params;
}

TEST(UniformRings, CountsAreTheSearchsCounts) {
  for (const std::string_view smiles : k_targets) {
    const Target target(smiles);
    const MatchTarget view = target.view();
    const PreparedTarget prepared =
        PreparedTarget::borrowing(view.topology->adjacency(), view.ring_info, view.valence_rows);
    for (const std::string_view smarts : k_rings) {
      SCOPED_TRACE(std::string(smarts) + " in " + std::string(smiles));
      auto compiled = compile_query(query_of(smarts));
      ASSERT_TRUE(compiled);
      for (const std::uint64_t cap : {0u, 1u, 2u, 3u, 1000u}) {
        SubstructMatchParams params;
        params.max_matches = cap;
        auto rows = find_substruct_matches_generic(view, *compiled, params, prepared);
        ASSERT_TRUE(rows);
        const auto count = count_uniform_ring_matches(view, compiled->query, params, prepared);
        ASSERT_TRUE(count) << "the shortcut applies to every ring here";
        EXPECT_EQ(*count, rows->size()) << "cap " << cap;
      }
    }
  }
}

TEST(UniformRings, RingQueriesFindTheSearchsMatches) {
  // A ring query whose cycle the target lacks is answered before the search: the answer, and the
  // first matches where there are some, must be the full search's.
  for (const std::string_view smiles : k_targets) {
    const Target target(smiles);
    for (const std::string_view smarts : k_rings) {
      SCOPED_TRACE(std::string(smarts) + " in " + std::string(smiles));
      const model::QueryGraph query = query_of(smarts);
      for (const std::uint64_t cap : {0u, 1u}) {
        SubstructMatchParams params;
        params.max_matches = cap;
        EXPECT_EQ(test::mappings(query, target, params), test::mappings(query, target, searched(params)));
      }
    }
  }
}

TEST(UniformRings, ARingTestTheTargetCannotAnswerIsStillReported) {
  // Without ring information the walk cannot be built; the search runs and reports the missing data.
  const Target target("C1CCCCC1");
  const MatchTarget view = MatchTarget::of(target.mol.topology, nullptr, ValenceRowsView::of(target.mol.valence));
  for (const std::string_view smarts : {"[R]1@[R]@[R]@[R]@[R]@[R]@1", "[R]1@[R]@[R]@[R]@1", "*1@*@*@*@*@1"}) {
    SCOPED_TRACE(smarts);
    auto r = find_substruct_matches_default(view, query_of(smarts), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "QueryContext") << r.error().message();
  }
}

TEST(UniformRings, OtherQueriesAndOptionsAreLeftToTheSearch) {
  const Target target("c1ccccc1");
  const MatchTarget view = target.view();
  const PreparedTarget prepared =
      PreparedTarget::borrowing(view.topology->adjacency(), view.ring_info, view.valence_rows);
  SubstructMatchParams plain;
  SubstructMatchParams repeated;
  repeated.uniquify = false;  // every labelled map counts: not a count of cycles
  SubstructMatchParams chiral;
  chiral.use_chirality = true;
  struct Case {
    std::string_view smarts;
    const SubstructMatchParams* params;
  };
  const SubstructMatchParams callback = searched({});
  const Case cases[] = {
      {"*1~*~*~*~*~*~1", &repeated},    {"*1~*~*~*~*~*~1", &chiral},
      {"*1~*~*~*~*~*~1", &callback},    {"c1cccnc1", &plain},
      {"c1ccccc1-*", &plain},           {"*1~*~*~*~*~*~1.*", &plain},
      {"C1=CC=CC=C1", &plain},          {"*~*", &plain},
      {"[$(*1~*~*~1)]1~*~*~1", &plain}, {"[#7,#8]1~*~*~*~*~*~1", &plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smarts);
    EXPECT_FALSE(count_uniform_ring_matches(view, query_of(c.smarts), *c.params, prepared));
  }
}

TEST(UniformRings, RecursiveRingsRootWhereTheSearchRootsThem) {
  constexpr std::string_view k_recursive[] = {
      "[$(*1~*~*~*~*~*~1)]",
      "[$(*1~*~*~*~1)]",
      "[$(*1~*~*~*~*~*~*~1)]",
      "[$([R]1@[R]@[R]@[R]@[R]@[R]@[R]@[R]@[R]@[R]@1),$([R]1@[R]@[R]@[R]@[R]@[R]@[R]@[R]@1)]",
      "[$([#6]1-[#6]-[#6]-[#6]-[#6]-[#6]-1);!$(*=*)]",
  };
  SubstructMatchParams params;
  params.max_matches = 0;
  for (const std::string_view smiles : k_targets) {
    const Target target(smiles);
    for (const std::string_view smarts : k_recursive) {
      SCOPED_TRACE(std::string(smarts) + " in " + std::string(smiles));
      const model::QueryGraph query = query_of(smarts);
      EXPECT_EQ(test::mappings(query, target, params), test::mappings(query, target, searched(params)));
    }
  }
}

}  // namespace
}  // namespace quillmere::search
