// Atom, ring, spiro and bridgehead counts.
#include "quillmere/descriptors/counts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "quillmere/test_support/molecules.hpp"

namespace quillmere::descriptors {
namespace {

using test_support::sanitized;

// Checks atom counts, the sp3 carbon fraction, ring classes, and spiro and bridgehead counts
// against tables of small molecules. Further tests alter one input at a time, either a valence
// entry or the way a ring set is labelled, to pin down which data each function reads. The ring
// tests pass the rings found during sanitizing, and the last one swaps in made-up rings so that
// the source of the answer shows in the count.
TEST(AtomCounts, HeavyTotalAndCsp3) {
  struct Case {
    std::string_view smiles;
    std::uint32_t heavy, total;
    double csp3;
  };
  // Acetic acid has one sp3 carbon of two, hence 0.5, and four hydrogens on four heavy atoms,
  // hence 8. The dummy atom is left out of heavy but counted in total, and a molecule without
  // carbon gives 0.0 instead of dividing by zero.
  const Case cases[] = {
      {"C", 1, 5, 1.0},
      {"[H]C([H])([H])[H]", 1, 5, 1.0},
      {"CC(=O)O", 4, 8, 0.5},
      {"c1ccccc1", 6, 12, 0.0},
      // A dummy atom is neither heavy nor carbon.
      {"*CO", 2, 6, 1.0},
      {"[Na+].[Cl-]", 2, 2, 0.0},
      {"", 0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    const ValenceRowsView rows = ValenceRowsView::of(m.valence);
    auto heavy = num_heavy_atoms(m.topology);
    auto total = total_atom_count(m.topology, rows);
    auto csp3 = fraction_csp3(m.topology, rows);
    ASSERT_TRUE(heavy && total && csp3);
    EXPECT_EQ(*heavy, c.heavy);
    EXPECT_EQ(*total, c.total);
    EXPECT_EQ(*csp3, c.csp3);
  }
}

TEST(AtomCounts, ReadImplicitEntriesOnlyWhereNeeded) {
  auto m = sanitized("CN");
  std::vector<std::int32_t> implicit = {3, -1};  // no count for the nitrogen
  const ValenceRowsView rows{m.valence.explicit_valence, implicit};
  // The fraction reads the hydrogens of carbons only.
  EXPECT_TRUE(fraction_csp3(m.topology, rows));
  auto total = total_atom_count(m.topology, rows);
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().message(), "descriptor `total_atom_count`: implicit valence is not available for atom 1");
  // The nitrogen now takes no implicit hydrogens, so its -1 is not read: two atoms plus the
  // carbon's 3 give 5.
  m.topology.mutable_atom_field(AtomId{1}, &model::AtomProperties::no_implicit) = true;
  total = total_atom_count(m.topology, rows);
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 5u);
}

TEST(RingCounts, ClassesOfStoredRings) {
  using enum RingClass;
  // The columns of counts below follow this order, so reordering one means reordering the other.
  constexpr std::array k_classes = {Hetero,        Aromatic,        Saturated,      Aliphatic,       AromaticHetero,
                                    AromaticCarbo, AliphaticHetero, AliphaticCarbo, SaturatedHetero, SaturatedCarbo};
  struct Case {
    std::string_view smiles;
    std::uint32_t rings;
    std::array<std::uint32_t, 10> counts;  // in the order of k_classes
  };
  // A ring can fall in several classes, so a row may add up to more than its ring count. One
  // double bond makes a ring aliphatic but not saturated, and so does sharing an aromatic bond, as
  // in the fused row. The dummy atom makes its ring hetero.
  const Case cases[] = {
      {"c1ccccc1", 1, {0, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"c1ccncc1", 1, {1, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"C1CCC=CC1", 1, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0}},
      {"C1CCNCC1", 1, {1, 0, 1, 1, 0, 0, 1, 0, 1, 0}},
      {"*1CCCCC1", 1, {1, 0, 1, 1, 0, 0, 1, 0, 1, 0}},
      {"c1ccc2c(c1)CCCN2", 2, {1, 1, 0, 1, 0, 1, 1, 0, 0, 0}},
      {"CCO", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    auto rings = num_rings(m.rings);
    ASSERT_TRUE(rings);
    EXPECT_EQ(*rings, c.rings);
    for (std::size_t i = 0; i < k_classes.size(); ++i) {
      SCOPED_TRACE(ring_class_function(k_classes[i]));
      auto count = count_ring_class(m.topology, m.rings, k_classes[i]);
      ASSERT_TRUE(count);
      EXPECT_EQ(*count, c.counts[i]);
    }
  }
}

TEST(RingCounts, SpiroAndBridgeheadAtoms) {
  struct Case {
    std::string_view smiles;
    std::uint32_t spiro, bridgehead;
  };
  // A spiro atom is the single atom two rings share. Rings that share one bond, as in naphthalene
  // and decalin, give neither kind; norbornane's two rings share a path of two bonds, whose ends
  // are the two bridgeheads.
  const Case cases[] = {
      {"C1CCC2(CC1)CCCC2", 1, 0},         // spiro[4.5]decane
      {"C1CC2CCC1C2", 0, 2},              // norbornane
      {"c1ccc2ccccc2c1", 0, 0},           // naphthalene
      {"C1CCC2CCCCC2C1", 0, 0},           // decalin
      {"C1C2CC3CC1CC(C2)C3", 0, 4},       // adamantane
      {"C1CC12CC2", 1, 0},                // spiropentane
      {"C1CCC2(C1)CCC1(C2)CCCC1", 2, 0},  // a dispiro chain
      {"CCO", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = sanitized(c.smiles);
    auto spiro = num_spiro_atoms(m.topology, &m.rings);
    auto bridgehead = num_bridgehead_atoms(m.topology, &m.rings);
    ASSERT_TRUE(spiro && bridgehead);
    EXPECT_EQ(*spiro, c.spiro);
    EXPECT_EQ(*bridgehead, c.bridgehead);
    // Without stored rings, or with rings that are not smallest rings, they are found for the call.
    core::SourceRingInfo approximate = m.rings;
    // The rings stay the same and just their label changes, which must send the functions to their
    // own ring search with equal results.
    approximate.set_find_type(core::RingFindType::Approximate);
    const std::array<const core::SourceRingInfo*, 2> others = {nullptr, &approximate};
    for (const core::SourceRingInfo* stored : others) {
      auto s = num_spiro_atoms(m.topology, stored);
      auto b = num_bridgehead_atoms(m.topology, stored);
      ASSERT_TRUE(s && b);
      EXPECT_EQ(*s, c.spiro);
      EXPECT_EQ(*b, c.bridgehead);
    }
  }
}

TEST(RingCounts, StoredRingsAreTrustedOnlyAsSmallestRings) {
  // Two rings that share exactly one atom: stored as smallest rings they are read as they are.
  const auto m = sanitized("C1CCCCC1");
  // These triangles do not exist in cyclohexane. They share atom 2 and no bond, so a count of 1
  // can come from the stored rings but not from the molecule.
  auto rings = core::SourceRingInfo::from_rings(6, 6, core::IndexRows::from_lists({{0, 1, 2}, {2, 3, 4}}),
                                                core::IndexRows::from_lists({{0, 1, 5}, {2, 3, 4}}));
  ASSERT_TRUE(rings);
  rings->set_find_type(core::RingFindType::Sssr);
  auto trusted = num_spiro_atoms(m.topology, &*rings);
  ASSERT_TRUE(trusted);
  EXPECT_EQ(*trusted, 1u);
  // Under this label the made-up rings are passed over; the search finds cyclohexane's one ring,
  // which has no spiro atom.
  rings->set_find_type(core::RingFindType::Unknown);
  auto found = num_spiro_atoms(m.topology, &*rings);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, 0u);
}

}  // namespace
}  // namespace quillmere::descriptors
