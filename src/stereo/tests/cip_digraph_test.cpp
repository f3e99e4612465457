// CIP digraph: expansion with duplicates and hydrogens, fractional atomic numbers, the node limit
// and the molecule tables' failures.
#include <gtest/gtest.h>

#include <string>

#include "../cip_memo.hpp"
#include "quillmere/stereo/cip_digraph.hpp"
#include "support/cip_fixtures.hpp"

namespace quillmere::stereo {
namespace {

using testing::cip_topology;

// One line per child of `node`: atom, atomic number, distance, mass class and kind.
std::string children_of(CipDigraph& g, std::uint32_t node) {
  auto edges = g.node_edges(node);
  EXPECT_TRUE(edges);
  std::string out;
  for (std::uint32_t e : *edges) {
    if (g.edge(e).begin != node) continue;
    const CipNode& c = g.node(g.edge(e).end);
    if (!out.empty()) out += ' ';
    if ((c.flags & k_node_implicit_hydrogen) != 0) {
      out += "H";
      continue;
    }
    out += std::to_string(c.atom) + ":" + std::to_string(c.atomic_number.num) + "/" +
           std::to_string(c.atomic_number.den) + "@" + std::to_string(c.distance);
    if ((c.flags & k_node_bond_duplicate) != 0) out += "=dup";
    if ((c.flags & k_node_ring_duplicate) != 0) out += "=ring";
    if (c.is_duplicate() && c.mass != 0.0) out += "!mass";
  }
  return out;
}

std::uint32_t child_for_atom(CipDigraph& g, std::uint32_t node, std::uint32_t atom) {
  auto edges = g.node_edges(node);
  EXPECT_TRUE(edges);
  for (std::uint32_t e : *edges) {
    const CipNode& c = g.node(g.edge(e).end);
    if (g.edge(e).begin == node && c.atom == atom && c.is_ordinary()) return g.edge(e).end;
  }
  ADD_FAILURE() << "no child for atom " << atom;
  return 0;
}

TEST(CipDigraph, ExpandsWithDuplicatesAndHydrogens) {
  struct Case {
    std::string_view what;
    std::string_view smiles;
    std::uint64_t root;
    bool duplicate_root_bonds;
    std::vector<std::uint32_t> path;  // atoms from the root's child down to the node expanded
    std::string_view children;
  };
  const std::vector<Case> cases = {
      // C0 C1 (=O2) O3 below the root C0: the carbonyl gets its oxygen twice.
      {"carbonyl carbon", "CC(=O)O", 0, false, {1}, "2:8/1@3 2:8/1@0=dup 3:8/1@3"},
      {"carbonyl oxygen", "CC(=O)O", 0, false, {1, 2}, "1:6/1@2=dup"},
      {"sulfoxide root", "CS(=O)C", 1, false, {}, "0:6/1@2 2:8/1@2 3:6/1@2"},
      {"sulfoxide oxygen", "CS(=O)C", 1, false, {2}, ""},
      {"sulfoxide root, duplicated", "CS(=O)C", 1, true, {}, "0:6/1@2 2:8/1@2 2:8/1@0=dup 3:6/1@2"},
      {"sulfoxide oxygen, duplicated", "CS(=O)C", 1, true, {2}, "1:16/1@1=dup"},
      {"ring closure", "C1CCCCC1", 0, false, {1, 2, 3, 4, 5}, "0:6/1@1=ring H H"},
      {"triple bond", "CC#N", 0, false, {1}, "2:7/1@3 2:7/1@0=dup 2:7/1@0=dup"},
      {"triple bond, far end", "CC#N", 0, false, {1, 2}, "1:6/1@2=dup 1:6/1@2=dup"},
      {"implicit and explicit hydrogens", "C[CH3]", 0, false, {}, "1:6/1@2 H H H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const model::Topology t = cip_topology(c.smiles);
    CipMolecule molecule(t);
    auto g = CipDigraph::make(molecule, c.root, c.duplicate_root_bonds);
    ASSERT_TRUE(g);
    std::uint32_t node = 0;
    for (std::uint32_t atom : c.path) node = child_for_atom(*g, node, atom);
    EXPECT_EQ(children_of(*g, node), c.children);
  }
}

TEST(CipDigraph, HydrogenCountsFromBothSources) {
  // Two implicit hydrogens and one counted on the atom; a negative count adds none.
  model::Topology t = cip_topology("CCO");
  t.mutable_atom_field(AtomId{2}, &model::AtomProperties::explicit_hydrogens) = 1;
  t.mutable_atom_field(AtomId{2}, &model::AtomProperties::no_implicit) = true;
  CipMolecule molecule(t);
  auto g = CipDigraph::make(molecule, 1, false);
  ASSERT_TRUE(g);
  EXPECT_EQ(children_of(*g, 0), "0:6/1@2 2:8/1@2 H H");
  EXPECT_EQ(children_of(*g, child_for_atom(*g, 0, 2)), "H");
}

TEST(CipDigraph, LeavesReturnTheirUpEdgeOnly) {
  const model::Topology t = cip_topology("CC=O");
  CipMolecule molecule(t);
  auto g = CipDigraph::make(molecule, 0, false);
  ASSERT_TRUE(g);
  auto root_edges = g->node_edges(0);
  ASSERT_TRUE(root_edges);
  for (std::uint32_t e : *root_edges) {
    const std::uint32_t n = g->edge(e).end;
    if (g->node(n).is_ordinary()) continue;
    const std::size_t before = g->node_count();
    auto leaf = g->node_edges(n);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(*leaf, std::vector<std::uint32_t>{e});
    EXPECT_EQ(g->node_count(), before);
  }
}

TEST(CipDigraph, MancudeFractions) {
  struct Case {
    std::string_view smiles;
    std::vector<std::string> fractions;  // per atom
  };
  const std::vector<Case> cases = {
      {"c1ccncc1", {"6/1", "6/1", "13/2", "6/1", "13/2", "6/1"}},
      {"c1ccccc1", {"6/1", "6/1", "6/1", "6/1", "6/1", "6/1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = cip_topology(c.smiles);
    CipMolecule molecule(t);
    for (std::uint32_t a = 0; a < t.atom_count(); ++a) {
      auto f = molecule.fraction(a);
      ASSERT_TRUE(f);
      EXPECT_EQ(std::to_string(f->num) + "/" + std::to_string(f->den), c.fractions[a]) << "atom " << a;
    }
  }
}

// An anion's charge is shared by its whole ring: the same fraction on every ring atom, whichever
// atom carries the charge in the numbering.
TEST(CipDigraph, AnionicRingFractionsDoNotDependOnNumbering) {
  for (std::string_view smiles : {"[cH-]1cccc1", "c1c[cH-]cc1", "c1cc[n-]c1", "[n-]1cccc1"}) {
    SCOPED_TRACE(smiles);
    const model::Topology t = cip_topology(smiles);
    CipMolecule molecule(t);
    auto first = molecule.fraction(0);
    ASSERT_TRUE(first);
    EXPECT_GT(first->den, 1);
    for (std::uint32_t a = 1; a < t.atom_count(); ++a) {
      auto f = molecule.fraction(a);
      ASSERT_TRUE(f);
      EXPECT_EQ(*f, *first) << "atom " << a;
    }
  }
}

TEST(CipDigraph, Failures) {
  model::Topology ionic = cip_topology("CCC");
  ionic.mutable_bond_field(BondId{1}, &model::Bond::order) = types::BondOrder::Ionic;
  {
    CipMolecule molecule(ionic);
    auto g = CipDigraph::make(molecule, 0, false);
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->node_edges(0));
    auto expanded = g->node_edges(1);
    ASSERT_FALSE(expanded);
    EXPECT_EQ(expanded.error().message(), "CIPLabeler non integer-order bond is not allowed: Ionic");
  }
  const model::Topology t = cip_topology("CC");
  CipMolecule molecule(t);
  auto out_of_range = CipDigraph::make(molecule, 2, false);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().message(), "CIPLabeler atom index 2 is out of range for 2 atoms");
}

// A square grid of carbons has far more simple paths than the limit allows; the expansion that finds
// the digraph full fails, and no expansion runs past it.
TEST(CipDigraph, StopsAtTheNodeLimit) {
  const model::Topology t = testing::carbon_grid(6);
  CipMolecule molecule(t);
  auto g = CipDigraph::make(molecule, 0, false);
  ASSERT_TRUE(g);
  std::vector<std::uint32_t> queue{0};
  std::optional<CipLabelerError> failure;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    auto edges = g->node_edges(queue[i]);
    if (!edges) {
      failure = edges.error();
      break;
    }
    for (std::uint32_t e : *edges) {
      if (g->edge(e).begin == queue[i]) queue.push_back(g->edge(e).end);
    }
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message(), "Digraph generation failed: more than 100000 nodes found.");
  EXPECT_GE(g->node_count(), k_digraph_node_limit);
  EXPECT_LT(g->node_count(), k_digraph_node_limit + 16);
}

TEST(CipDigraph, ChangeRootTurnsThePathRound) {
  const model::Topology t = cip_topology("CCCO");
  CipMolecule molecule(t);
  auto g = CipDigraph::make(molecule, 0, false);
  ASSERT_TRUE(g);
  const std::uint32_t c1 = child_for_atom(*g, 0, 1);
  const std::uint32_t c2 = child_for_atom(*g, c1, 2);
  ASSERT_TRUE(g->change_root(c2));
  EXPECT_EQ(g->current_root(), c2);
  for (std::uint32_t n : {0u, c1}) {
    auto edges = g->node_edges(n);
    ASSERT_TRUE(edges);
    for (std::uint32_t e : *edges) {
      // Every edge on the old path now leads away from the new root.
      if ((g->edge(e).begin == c1 && g->edge(e).end == 0) || (g->edge(e).begin == c2 && g->edge(e).end == c1)) continue;
      EXPECT_FALSE(g->edge(e).end == c1 || g->edge(e).end == c2) << "edge " << e;
    }
  }
}

TEST(CipDigraph, StorageGivenBackCarriesNothingToTheNextDigraph) {
  // One labelling makes and gives back a digraph per configuration and pass; the next one grows
  // into the storage left behind and must start as a digraph made on its own would.
  const model::Topology t = cip_topology("C[C@H](O)C1CC(N)C1C(=O)O");
  const auto expanded = [](CipDigraph& g) {
    std::string out;
    for (std::uint32_t n = 0; n < g.node_count() && n < 64; ++n) out += children_of(g, n) + "|";
    return out;
  };
  CipMolecule alone_molecule(t);
  auto alone = CipDigraph::make(alone_molecule, 3, false);
  ASSERT_TRUE(alone);
  const std::string want = expanded(*alone);

  CipMolecule molecule(t);
  auto first = CipDigraph::make(molecule, 1, false);
  auto second = CipDigraph::make(molecule, 3, false);
  ASSERT_TRUE(first && second);
  (void)expanded(*first);
  // What a labelling leaves in a memo: a comparison counted, a code interned and remembered, a
  // round of descriptor writes.
  cip_memo(*first).count_one();
  const auto key = sorted_key(0, 0, CipMemo::SortKind::Sphere);
  ASSERT_TRUE(key);
  const std::uint64_t words[] = {1, 2, 3};
  cip_memo(*first).remember(*key, CipMemo::Code{cip_memo(*first).intern(words), k_no_index, 1, {}});
  first->set_aux_descriptors(std::vector<std::pair<std::uint32_t, CipDescriptor>>{{1, CipDescriptor::R}});
  ASSERT_FALSE(cip_memo(*first).fresh());
  first->release();

  EXPECT_EQ(expanded(*second), want);
  EXPECT_TRUE(cip_memo(*second).fresh());
  EXPECT_EQ(cip_memo(*second).code(*key, *second, k_no_index), nullptr);
  EXPECT_EQ(cip_memo(*second).intern(words), 0u);

  // Rebuilt, the first digraph grows into what the second leaves and reads as it did.
  second->release();
  ASSERT_TRUE(first->rebuild());
  CipMolecule again_molecule(t);
  auto again = CipDigraph::make(again_molecule, 1, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(expanded(*first), expanded(*again));
  EXPECT_TRUE(cip_memo(*first).fresh());
}

}  // namespace
}  // namespace quillmere::stereo
