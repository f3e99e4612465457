// The cycle-space test against the listing of relevant cycles it stands in for.
#include "quillmere/core/aromaticity/relevant_candidate_cycles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quillmere/core/aromaticity/aromaticity.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "support/mini_smiles.hpp"

namespace quillmere::core {
namespace {

using testing::mol;

std::vector<std::vector<std::uint64_t>> sorted_bond_sets(const model::Topology& t, const IndexRows& atom_rows) {
  auto bonds = ring_bonds_from_atoms(t, atom_rows);
  EXPECT_TRUE(bonds) << bonds.error().message();
  std::vector<std::vector<std::uint64_t>> sets;
  if (!bonds) return sets;
  for (std::uint64_t r = 0; r < bonds->row_count(); ++r) {
    std::vector<std::uint64_t> set(bonds->row(r).begin(), bonds->row(r).end());
    std::ranges::sort(set);
    sets.push_back(std::move(set));
  }
  return sets;
}

enum class Verdict {
  Holds,           // the test shows the listing holds kept rings only
  ListsANewCycle,  // refused, and rightly: the listing has a cycle no kept ring is
  PastTheBound,    // refused, and rightly: the listing runs past its bound and answers nothing
  Refused,         // refused for its size; the listing decides
};

// Two atoms joined through eleven others (atom 0 to 1..11, those to 12), with all 55 of its 4-rings:
// each is a family of its own, three steps of the listing's bound each, past it for 22 bonds.
IndexRows every_four_ring_of_the_double_fan() {
  IndexRows rows;
  for (std::uint64_t i = 1; i <= 11; ++i) {
    for (std::uint64_t j = i + 1; j <= 11; ++j) rows.push_row(std::vector<std::uint64_t>{0, i, 12, j});
  }
  return rows;
}

struct Case {
  std::string_view name;
  std::string_view smiles;
  std::vector<std::uint64_t> not_candidate;  // atoms left out of the candidates
  IndexRows kept;                            // the kept rings; none: the ring search's
  Verdict verdict;
};

// Whenever the test answers yes, the listing must exist (within its bound) and hold nothing but
// kept rings, which is what lets the caller take an empty answer for it.
TEST(RelevantCandidateCycles, CycleSpaceTestAgreesWithTheListing) {
  const Case cases[] = {
      {"naphthalene", "C1=CC=C2C=CC=CC2=C1", {}, {}, Verdict::Holds},
      {"phenalene", "C1=CC2=CC=CC3=CC=CC(=C1)C23", {}, {}, Verdict::Holds},
      // Without the central atom no 6-ring runs through candidates alone, and the perimeter is a
      // sum of them.
      {"phenalene, centre not a candidate", "C1=CC2=CC=CC3=CC=CC(=C1)C23", {12}, {}, Verdict::Holds},
      {"perimidine", "C1=CC2=CC=CC3=C2C(=C1)NC=N3", {}, {}, Verdict::Holds},
      {"naphthostyril", "O=C1NC2=CC=CC3=CC=CC1=C23", {}, {}, Verdict::Holds},
      {"pyrene", "C1=CC2=CC=C3C=CC=C4C=CC(=C1)C2=C34", {}, {}, Verdict::Holds},
      {"fluoranthene", "C1=CC=C2C(=C1)C1=CC=CC3=CC=CC2=C31", {}, {}, Verdict::Holds},
      {"porphine", "C1=CC2=NC1=CC3=CC=C(N3)C=C4C=CC(=N4)C=C5C=CC(=C2)N5", {}, {}, Verdict::Holds},
      {"perylene", "C1=CC2=CC=CC3=C2C(=C1)C1=CC=CC2=CC=CC3=C21", {}, {}, Verdict::Holds},
      // Two rings of phenalene and their 10-ring sum kept: the third 6-ring is relevant and new.
      {"phenalene, a sum kept for a ring",
       "C1=CC2=CC=CC3=CC=CC(=C1)C23",
       {},
       IndexRows::from_lists({{0, 1, 2, 12, 10, 11}, {2, 3, 4, 5, 6, 12}, {0, 1, 2, 12, 6, 7, 8, 9, 10, 11}}),
       Verdict::ListsANewCycle},
      // Equal rings across fused small rings: the ring search keeps both, a finder keeping one
      // leaves the other to the listing.
      {"6-rings across fused 4-rings", "C1=CC=C2C3=CC2=C31", {}, {}, Verdict::Holds},
      {"6-rings across fused 4-rings, one kept",
       "C1=CC=C2C3=CC2=C31",
       {},
       IndexRows::from_lists({{3, 4, 5, 6}, {3, 4, 7, 6}, {0, 1, 2, 3, 4, 7}}),
       Verdict::ListsANewCycle},
      {"9-rings across fused 5-rings, one kept",
       "C1=CC=C2C=C3C=C2C=C3C=C1",
       {},
       IndexRows::from_lists({{3, 4, 5, 6, 7}, {5, 6, 7, 8, 9}, {0, 1, 2, 3, 7, 8, 9, 10, 11}}),
       Verdict::ListsANewCycle},
      {"a sum of three rings", "c1ccc3cc2cc3cc2cc1", {}, {}, Verdict::Holds},
      // The cube's six faces are all relevant.
      {"cubane, five faces kept",
       "C12C3C4C1C5C2C3C45",
       {},
       IndexRows::from_lists({{0, 1, 2, 3}, {0, 1, 6, 5}, {1, 2, 7, 6}, {2, 3, 4, 7}, {3, 0, 5, 4}}),
       Verdict::ListsANewCycle},
      {"cubane", "C12C3C4C1C5C2C3C45", {}, {}, Verdict::Holds},
      {"double fan, every 4-ring kept",
       "C(C1)(C2)(C3)(C4)(C5)(C6)(C7)(C8)(C9)(C%10)CC123456789%10",
       {},
       every_four_ring_of_the_double_fan(),
       Verdict::PastTheBound},
      // Eleven independent cycles in one set of ring bonds: past the sums it runs through.
      {"eleven fused 4-rings", "C1C2C3C4C5C6C7C8C9C%10C%11CCC%11C%10C9C8C7C6C5C4C3C2C1", {}, {}, Verdict::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Topology t = mol(c.smiles);
    SourceRingInfo rings = test_support::rings_of(t);
    if (c.kept.row_count() != 0) {
      auto bonds = ring_bonds_from_atoms(t, c.kept);
      ASSERT_TRUE(bonds) << bonds.error().message();
      auto given = SourceRingInfo::from_rings(t.atom_count(), t.bond_count(), c.kept, *bonds);
      ASSERT_TRUE(given) << given.error().message();
      rings = *std::move(given);
    }
    std::vector<std::uint8_t> candidate(t.atom_count(), 1);
    for (std::uint64_t a : c.not_candidate) candidate[a] = 0;

    const bool holds = detail::kept_rings_hold_relevant_cycles(t, rings.atom_rings(), rings.bond_rings(), candidate);
    const auto listed = detail::listed_relevant_candidate_cycles(t, rings.atom_rings(), rings.bond_rings(), candidate);
    EXPECT_EQ(holds, c.verdict == Verdict::Holds);
    IndexRows kept_atoms;
    for (std::uint64_t r = 0; r < rings.atom_rings().row_count(); ++r) {
      const auto row = rings.atom_rings().row(r);
      kept_atoms.push_row(std::vector<std::uint64_t>(row.begin(), row.end()));
    }
    auto kept = sorted_bond_sets(t, kept_atoms);
    std::ranges::sort(kept);
    bool new_cycle = false;
    if (listed) {
      for (const auto& set : sorted_bond_sets(t, *listed)) {
        new_cycle = new_cycle || !std::ranges::binary_search(kept, set);
      }
    }
    if (c.verdict == Verdict::Holds) {
      ASSERT_TRUE(listed.has_value());
      EXPECT_FALSE(new_cycle);
    }
    if (c.verdict == Verdict::PastTheBound) {
      EXPECT_FALSE(listed.has_value());
    }
    if (c.verdict == Verdict::ListsANewCycle) {
      ASSERT_TRUE(listed.has_value());
      EXPECT_TRUE(new_cycle);
    }
    // The entry answers nothing new where the test holds, and else what the listing gives (or
    // nothing new where the rings are glued in trees).
    const auto entry = detail::relevant_candidate_cycles(t, rings.atom_rings(), rings.bond_rings(), candidate);
    if (holds) {
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(entry->row_count(), 0U);
    } else if (entry && entry->row_count() != 0) {
      ASSERT_TRUE(listed.has_value());
      EXPECT_EQ(sorted_bond_sets(t, *entry), sorted_bond_sets(t, *listed));
    }
  }
}

// A ring state naming a bond past the topology's, in any of its rings, gets no listing (the caller's
// rings stand) rather than a read past the graph's bonds.
TEST(RelevantCandidateCycles, BondPastTheTopologyListsNothing) {
  const model::Topology t = mol("c1ccccc1");
  const std::vector<std::uint8_t> candidate(t.atom_count(), 1);
  const std::vector<std::uint64_t> atoms{0, 1, 2, 3, 4, 5}, bonds{0, 1, 2, 3, 4, 5}, past{0, 1, 2, 3, 4, 9};
  for (bool past_first : {true, false}) {
    SCOPED_TRACE(past_first ? "in the first ring" : "in the second ring");
    IndexRows atom_rows, bond_rows;
    atom_rows.push_row(atoms);
    atom_rows.push_row(atoms);
    bond_rows.push_row(past_first ? past : bonds);
    bond_rows.push_row(past_first ? bonds : past);
    auto rings = SourceRingInfo::from_rings(t.atom_count(), 10, atom_rows, bond_rows);
    ASSERT_TRUE(rings) << rings.error().message();
    EXPECT_FALSE(detail::relevant_candidate_cycles(t, rings->atom_rings(), rings->bond_rings(), candidate).has_value());
  }
}

}  // namespace
}  // namespace quillmere::core
