// Ranks of tree-like branches against the sphere-by-sphere comparison they stand in for: every pair
// of sibling branches of every node of digraphs rooted at every atom, under rules 1a, 1b and 2.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../cip_branch_ranks.hpp"
#include "quillmere/stereo/cip_rules.hpp"
#include "support/cip_fixtures.hpp"

namespace quillmere::stereo {
namespace {

using testing::cip_topology;

// Every node of the digraph, expanded breadth-first from the root, up to `limit` nodes.
std::vector<std::uint32_t> expand_all(CipDigraph& g, std::size_t limit) {
  std::vector<std::uint32_t> order{0};
  for (std::size_t i = 0; i < order.size() && order.size() < limit; ++i) {
    auto edges = g.node_edges(order[i]);
    EXPECT_TRUE(edges);
    if (!edges) break;
    for (std::uint32_t e : *edges)
      if (g.edge(e).begin == order[i]) order.push_back(g.edge(e).end);
  }
  return order;
}

struct Tally {
  std::size_t answered = 0;
  std::size_t decided = 0;  // answered with a winner
};

// Compares the ranks' answer, where they give one, with the walk's on every pair of down edges.
void check_siblings(CipDigraph& g, CipBranchRanks& ranks, const CipRuleSet& rules, Tally& tally) {
  const CipSorter all = rules.rules();
  for (std::uint32_t n : expand_all(g, 4000)) {
    auto edges = g.node_edges(n);
    ASSERT_TRUE(edges);
    std::vector<std::uint32_t> down;
    for (std::uint32_t e : *edges)
      if (g.edge(e).begin == n) down.push_back(e);
    for (std::size_t i = 0; i < down.size(); ++i) {
      for (std::size_t j = 0; j < down.size(); ++j) {
        if (i == j) continue;
        for (std::size_t k = 1; k <= 3; ++k) {
          const CipSorter sorter = all.first(k);
          const CipRule& rule = *sorter.back();
          for (const std::optional<CipSorter>& given :
               {std::optional<CipSorter>{sorter},
                k == 1 ? std::optional<CipSorter>{} : std::optional<CipSorter>{sorter}}) {
            const std::optional<int> got = ranks.compare(g, rule, given, down[i], down[j]);
            if (!got) continue;
            CipBudget budget = -1;
            auto walked = compare_hierarchical(rule, g, budget, down[i], down[j], given);
            ASSERT_TRUE(walked) << walked.error().message();
            const int expected = (*walked > 0) - (*walked < 0);
            ASSERT_EQ(*got, expected) << "rule " << k << " at node " << n << " (atom " << g.node(n).atom << "), edges "
                                      << down[i] << " and " << down[j];
            ++tally.answered;
            tally.decided += *got != 0 ? 1 : 0;
          }
        }
      }
    }
  }
}

TEST(CipBranchRanks, AnswerAsTheSphereBySphereComparisonDoes) {
  // Chains, branches, multiple bonds, charges, hydrogens written as atoms or in brackets, isotopes
  // (rule 2 is then left to the walk), a dummy atom, chains hanging off rings, and branches that
  // unfold ring systems: saturated, aromatic with heteroatoms (fractional duplicates), an anionic
  // and a cationic ring, fused, bridged and spiro systems.
  const std::string_view molecules[] = {
      "CC(C1CC1)C1CCC1",
      "OC(C1CCCCC1)(C1CCCC1)C1CCCCCC1",
      "c1ccccc1CC(c1ccccc1)CC(c1ccncc1)c1cccnc1",
      "CC(C1=CC=C[CH-]1)C1=CC=CC1",
      "CC(c1ccc[nH]1)(c1ccco1)c1cccs1",
      "CC(c1cc[n+](C)cc1)c1ccc(C)cc1",
      "CC(c1ccc2ccccc2c1)c1ccc2ccccc2n1",
      "CC(C12CCC(CC1)CC2)C1CCC2(CC1)CCC2",
      "O=C1CCC(CC1)C(C1CCC(=O)CC1)C1CCC(O)CC1",
      "CCCCC(C)CC(CC)CCC(C)(C)C",
      "C[C@H](O)C[C@@H](Cl)CC(=O)OCC(N)C#N",
      "CC(C)C(C(C)C)C(CC)C(C(C)(C)C)CCCC",
      "C=CC(C=C)C(C#C)C(CC=O)C(C)C",
      "CC([O-])C(C[NH3+])C(CC)C(O)O",
      "[H]C([H])([H])C([H])(O[H])C([H])([H])C([H])([H])C",
      "[13CH3]C(C)C([2H])(C)CCC",
      "*CC(*)C(C)CC",
      "CCCC(CC)CCC1CCCCC1CCC(C)CC",
      "c1ccccc1C(CCC)C(CC)CCCC",
      "OC(=O)C(N)CC(C(=O)O)C(N)C(=O)O",
      "CC(C)CC(C)CC(C)CC(C)CC(C)CC(C)C",
  };
  const CipRuleSet rules = full_rule_set();
  Tally tally;
  for (std::string_view smiles : molecules) {
    SCOPED_TRACE(smiles);
    const model::Topology t = cip_topology(smiles);
    CipMolecule molecule(t);
    // Every pair of sibling branches that both reach past one atom is ranked.
    CipBranchRanks ranks(molecule, 1);
    const std::size_t before = tally.answered;
    for (std::uint64_t root = 0; root < t.atom_count(); ++root) {
      for (bool duplicate_root_bonds : {false, true}) {
        auto g = CipDigraph::make(molecule, root, duplicate_root_bonds);
        ASSERT_TRUE(g);
        check_siblings(*g, ranks, rules, tally);
      }
    }
    EXPECT_GT(tally.answered, before);
  }
  // Both decisions and ties were answered (rules 1b and 2 only answer ties).
  EXPECT_GT(tally.decided, 0u);
  EXPECT_GT(tally.answered, tally.decided);
}

// The root's down edges of a digraph rooted at `root`, with the atom each leads to.
struct RootEdges {
  model::Topology topology;
  std::unique_ptr<CipMolecule> molecule;
  std::unique_ptr<CipBranchRanks> ranks;
  std::optional<CipDigraph> g;
  std::vector<std::uint32_t> edges;

  RootEdges(std::string_view smiles, std::uint64_t root, bool duplicate_root_bonds)
      : topology(cip_topology(smiles)), molecule(std::make_unique<CipMolecule>(topology)) {
    ranks = std::make_unique<CipBranchRanks>(*molecule, 1);
    auto made = CipDigraph::make(*molecule, root, duplicate_root_bonds);
    EXPECT_TRUE(made);
    g.emplace(*std::move(made));
    auto e = g->node_edges(0);
    EXPECT_TRUE(e);
    for (std::uint32_t x : *e)
      if (g->node(g->edge(x).end).is_ordinary()) edges.push_back(x);
  }
  std::uint32_t to(std::uint32_t atom) const {
    for (std::uint32_t e : edges)
      if (g->node(g->edge(e).end).atom == atom) return e;
    ADD_FAILURE() << "no edge to atom " << atom;
    return 0;
  }
};

TEST(CipBranchRanks, LeaveToTheWalkWhatTheyDoNotHold) {
  const CipRuleSet rules = full_rule_set();
  const CipSorter all = rules.rules();
  const auto first_rule = [&](RootEdges& r, std::uint32_t a, std::uint32_t b) {
    return r.ranks->compare(*r.g, *all[0], all.first(1), a, b);
  };
  // A ring atom's ring branches lead round the ring: no tree beyond either bond, not even against
  // the methyl, which is one.
  {
    RootEdges r("CC1CCCCC1", 1, false);
    for (std::uint32_t a : r.edges) {
      for (std::uint32_t b : r.edges) {
        if (a != b) {
          EXPECT_FALSE(first_rule(r, a, b));
        }
      }
    }
  }
  // Below a root that makes no duplicates of its double bond, the double-bonded neighbour's branch
  // lacks its duplicate of the root: not the bond's tree. With the duplicates made, it is.
  {
    RootEdges r("C=C(CCCC)CCCCC", 1, false);
    EXPECT_FALSE(first_rule(r, r.to(0), r.to(2)));
    EXPECT_EQ(first_rule(r, r.to(2), r.to(6)), -1);
    RootEdges with("C=C(CCCC)CCCCC", 1, true);
    EXPECT_TRUE(first_rule(with, with.to(0), with.to(2)));
  }
  // A rule past rule 2, and rules 1b and 2 apart from the rules before them, read what the ranks do
  // not hold; rules 1b and 2 after two branches rule 1a tells apart are the walk's too.
  RootEdges r("CCCCC(CCCC)CCCCC", 4, false);
  const std::uint32_t shorter = r.to(3), same = r.to(5), longer = r.to(9);
  EXPECT_EQ(first_rule(r, shorter, longer), -1);
  EXPECT_EQ(first_rule(r, shorter, same), 0);
  EXPECT_EQ(r.ranks->compare(*r.g, *all[1], all.first(2), shorter, same), 0);
  EXPECT_FALSE(r.ranks->compare(*r.g, *all[1], all.first(2), shorter, longer));
  EXPECT_FALSE(r.ranks->compare(*r.g, *all[3], all.first(4), shorter, same));
  EXPECT_FALSE(r.ranks->compare(*r.g, *all[1], std::nullopt, shorter, same));
  EXPECT_FALSE(r.ranks->compare(*r.g, *all[2], all.subspan(1, 2), shorter, same));
  // Re-rooted, the branches are no longer those of the digraph's root.
  const std::uint32_t child = r.g->edge(longer).end;
  ASSERT_TRUE(r.g->change_root(child));
  auto from_child = r.g->node_edges(child);
  ASSERT_TRUE(from_child);
  std::vector<std::uint32_t> down;
  for (std::uint32_t e : *from_child)
    if (r.g->edge(e).begin == child && r.g->node(r.g->edge(e).end).is_ordinary()) down.push_back(e);
  ASSERT_EQ(down.size(), 2u);  // the old root, and the chain on
  EXPECT_FALSE(first_rule(r, down[0], down[1]));
}

}  // namespace
}  // namespace quillmere::stereo
