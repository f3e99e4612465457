/*
 * Checks how many ring families compute_ring_families finds in known molecules, and that it gives
 * them in the molecule's own atom and bond numbers. The first test runs a table of graphs and
 * counts, including rings that exist only when a dative or hydrogen bond is let in. The second
 * leaves a bond out of the searched graph, so that edge numbers and bond numbers differ.
 */
#include "quillmere/core/rings/ring_families.hpp"

#include <gtest/gtest.h>

#include "support/graph_fixtures.hpp"

namespace quillmere::core {
namespace {

using testing::BondRows;
using testing::topology_of;
using types::BondOrder;

TEST(RingFamilies, FamiliesInAtomAndBondTerms) {
  struct Case {
    const char* name;
    std::uint64_t atoms;
    BondRows bonds;
    RingSearchParams params;
    std::uint64_t families, count;
  };
  BondRows dative = testing::ring_bonds(5);
  // Changing any one bond of a lone ring is enough to open it when that order is excluded.
  dative.back().order = BondOrder::Dative;
  BondRows hydrogen = testing::ring_bonds(5);
  hydrogen.back().order = BondOrder::Hydrogen;
  // Counts can exceed bonds - atoms + 1, the size of a smallest set: cubane has 12 - 8 + 1 = 5 but
  // six families.
  const Case cases[] = {
      {"benzene", 6, testing::ring_bonds(6), {}, 1, 1},
      {"naphthalene", 10, testing::naphthalene(), {}, 2, 2},
      {"cubane", 8, testing::cubane(), {}, 6, 6},
      {"adamantane", 10, testing::adamantane(), {}, 4, 4},
      {"bicyclo[2.2.2]octane", 8, testing::bicyclooctane(), {}, 3, 3},
      {"no ring", 3, {{0, 1}, {1, 2}}, {}, 0, 0},
      {"no atoms", 0, {}, {}, 0, 0},
      {"dative ring, excluded", 5, dative, {}, 0, 0},
      {"dative ring, included", 5, dative, {.include_dative_bonds = true}, 1, 1},
      {"hydrogen-bonded ring, excluded", 5, hydrogen, {}, 0, 0},
      {"hydrogen-bonded ring, included", 5, hydrogen, {.include_hydrogen_bonds = true}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = compute_ring_families(topology_of(c.atoms, c.bonds), c.params);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->atom_families.row_count(), c.families);
    EXPECT_EQ(r->bond_families.row_count(), c.families);
    EXPECT_EQ(r->relevant_cycle_count, c.count);
  }
}

TEST(RingFamilies, EdgesMapBackToTheirBonds) {
  // Bond 0 is a zero-order bond left out of the graph, so edge e stands for bond e + 1.
  const model::Topology t = topology_of(4, {{3, 0, BondOrder::Zero}, {0, 1}, {1, 2}, {2, 0}});
  auto r = compute_ring_families(t, {});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->bond_families.row_count(), 1u);
  // Unmapped edge numbers would read 0, 1, 2 here.
  EXPECT_EQ(std::vector(r->bond_families[0].begin(), r->bond_families[0].end()), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(std::vector(r->atom_families[0].begin(), r->atom_families[0].end()), (std::vector<std::uint64_t>{0, 1, 2}));
}

}  // namespace
}  // namespace quillmere::core
