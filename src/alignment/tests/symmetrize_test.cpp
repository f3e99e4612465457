// Terminal-group relaxation: which atoms and bonds change, and the maps it lets through.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "quillmere/alignment/molecule.hpp"
#include "quillmere/alignment/symmetrize.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::alignment {
namespace {

// Checks how symmetrize_terminal_groups loosens a query so that terminal atoms drawn with
// different bonds or charges can stand in for each other. Each test builds a query from a
// sanitized molecule and compares it before and after relaxation, or counts the atom maps that
// result. Sanitized owns the topology, rings and valence data that view() hands to the matcher, so
// it has to outlive the view.
struct Sanitized {
  test_support::SanitizedMolecule mol;
  explicit Sanitized(std::string_view smiles) : mol(test_support::sanitized(smiles)) {}
  [[nodiscard]] search::MatchTarget view() const {
    return search::MatchTarget::of(mol.topology, &mol.rings, search::ValenceRowsView::of(mol.valence));
  }
};

// The atoms whose bond rows became the relaxed single-or-double predicate.
std::vector<std::uint64_t> relaxed_bonds(std::string_view smiles) {
  const Sanitized m(smiles);
  auto q = query_graph_from_topology(m.mol.topology);
  EXPECT_TRUE(q);
  // EXPECT_TRUE only records a failure and runs on, and ASSERT_TRUE cannot be used in a function
  // that returns a value, so the early return guards the dereference below.
  if (!q) return {};
  auto relaxed = symmetrize_terminal_groups(*q, m.view());
  EXPECT_TRUE(relaxed) << (relaxed ? "" : relaxed.error().message());
  if (!relaxed) return {};
  std::vector<std::uint64_t> out;
  for (std::size_t k = 0; k < relaxed->bonds.size(); ++k) {
    // The result holds bond indices, found by comparing the two queries position by position; this
    // relies on relaxation keeping the bond order.
    if (relaxed->bonds[k].predicate != q->bonds[k].predicate) out.push_back(k);
  }
  return out;
}

TEST(TerminalGroups, WhichBondsAreRelaxed) {
  struct Case {
    std::string_view smiles;
    std::vector<std::uint64_t> bonds;
  };
  // In "CC(=O)[O-]" bond 0 joins the carbons and bonds 1 and 2 lead to the oxygens. With an
  // explicit hydrogen one oxygen is no longer terminal, and the remaining one is not relaxed
  // alone.
  const Case cases[] = {
      {"CC(=O)[O-]", {1, 2}},     // carboxylate
      {"CC(=O)O", {1, 2}},        // the acid, its hydrogen implicit
      {"CC(=O)O[H]", {}},         // an explicit hydrogen makes the oxygen D2
      {"C[N+](=O)[O-]", {1, 2}},  // nitro
      {"CC(=N)N", {1, 2}},        // amidine
      {"CCO", {}},                // nothing to relax
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    EXPECT_EQ(relaxed_bonds(c.smiles), c.bonds);
  }
}

TEST(TerminalGroups, RelaxedRowsLoseChargeAndBondData) {
  const Sanitized m("CC(=O)[O-]");
  auto q = query_graph_from_topology(m.mol.topology);
  ASSERT_TRUE(q);
  auto relaxed = symmetrize_terminal_groups(*q, m.view());
  ASSERT_TRUE(relaxed);
  // Atom 3 is the charged oxygen. Its charge is cleared so that it can also pair with a neutral
  // oxygen, while the methyl carbon keeps its properties.
  EXPECT_EQ(relaxed->atoms[3].properties.formal_charge, 0);
  EXPECT_EQ(relaxed->atoms[0].properties, q->atoms[0].properties);
  const model::QueryBond& b = relaxed->bonds[2];
  EXPECT_EQ(b.predicate_origin, model::PredicateOrigin::Explicit);
  // The fixed order is cleared and the predicate decides instead, but the bond still starts at the
  // same atom.
  EXPECT_EQ(b.bond.order, types::BondOrder::Unspecified);
  EXPECT_EQ(b.bond.begin, m.mol.topology.bonds()[2].begin);
  EXPECT_EQ(
      b.predicate,
      (model::BondPredicateTree(model::BondPredicate::OrderIn{{types::BondOrder::Single, types::BondOrder::Double}})));
}

TEST(TerminalGroups, ACarboxylateMatchesEitherWayRound) {
  const Sanitized probe("CC(=O)[O-]");
  const Sanitized reference("CC([O-])=O");
  std::vector<AtomMap> owned;
  // The fifth argument turns relaxation on. The oxygens are listed in opposite order in the two
  // strings, so the single plain map pairs probe atom 2 with reference atom 3, and 3 with 2.
  auto plain = candidate_atom_maps(probe.view(), reference.view(), {}, 0, false, true, owned);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size(), 1U);  // only the oxygens drawn alike pair up
  auto relaxed = candidate_atom_maps(probe.view(), reference.view(), {}, 0, true, true, owned);
  ASSERT_TRUE(relaxed);
  // The maps are copied out because the result may refer to `owned`, which is passed to the next
  // call as well.
  std::vector<AtomMap> maps(relaxed->begin(), relaxed->end());
  ASSERT_EQ(maps.size(), 2U);
  EXPECT_NE(maps[0], maps[1]);

  const std::vector<AtomMap> caller = {{{0, 0}}};
  // Maps from the caller win over matching, even with relaxation on. The result points into the
  // caller's vector, which must therefore outlive it.
  auto given = candidate_atom_maps(probe.view(), reference.view(), caller, 0, true, true, owned);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->data(), caller.data());  // the caller's maps, not a copy
}

}  // namespace
}  // namespace quillmere::alignment
