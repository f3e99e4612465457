// CIP sequence rules on node pairs, the hierarchical comparison, sorting, grouping, the budget,
// carrier parity and the descriptor lists of rules 4b and 5.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "quillmere/stereo/cip_rules.hpp"
#include "support/cip_fixtures.hpp"

namespace quillmere::stereo {
namespace {

using testing::cip_topology;

// The root's edges, ordered by the atom they lead to (hydrogens last).
struct Rooted {
  // Members are initialised in this order and destroyed in reverse, so the digraph goes before the
  // molecule it was made from, and the molecule before its topology. Keep the order when adding
  // fields.
  model::Topology topology;
  std::unique_ptr<CipMolecule> molecule;
  std::optional<CipDigraph> g;
  std::vector<std::uint32_t> edges;

  // Failures are recorded with EXPECT because gtest's ASSERT macros return from the enclosing
  // function and don't compile in a constructor.
  Rooted(std::string_view smiles, std::uint64_t root) : topology(cip_topology(smiles)) {
    molecule = std::make_unique<CipMolecule>(topology);
    auto made = CipDigraph::make(*molecule, root, false);
    EXPECT_TRUE(made);
    g.emplace(*std::move(made));
    auto e = g->node_edges(0);
    EXPECT_TRUE(e);
    edges = *e;
    // Tests address branches by position, so this order is part of the fixture: in CC(C)(C)C with
    // root 1, edges[0] to edges[3] lead to atoms 0, 2, 3 and 4.
    std::ranges::stable_sort(edges, {}, [&](std::uint32_t x) { return g->node(g->edge(x).end).atom; });
  }
  // Works for the root because its edges all lead outwards. Below the root a node's edge list also
  // holds the edge from its parent, whose end is the node itself, so tests there check `begin`
  // first.
  CipNode& end(std::size_t i) { return g->mutable_node(g->edge(edges[i]).end); }
};

// Turns a value or an error into text, so that one table column can expect either "-1" or an error
// message.
std::string outcome(const Result<int, CipLabelerError>& r) { return r ? std::to_string(*r) : r.error().message(); }

TEST(CipRules, ShallowComparisons) {
  struct Case {
    std::string_view what;
    CipRuleKind rule;
    std::string_view smiles;  // compared: the root's first and second edge by atom id
    std::uint64_t root;
    std::function<void(Rooted&)> setup;
    std::string_view result;
  };
  // For cases in which the SMILES alone already makes the two branches differ or tie.
  const auto none = [](Rooted&) {};
  // A result of 1 means that the first edge ranks higher, -1 the second. Atomic numbers are
  // fractions compared by value: {13, 2} is 6.5 and beats carbon's 6, while {12, 2} is 6 again and
  // ties. In the last case atom 2 is the end of the second edge, so naming it as the reference
  // gives -1.
  const std::vector<Case> cases = {
      {"6/1 below 13/2", CipRuleKind::Rule1a, "CC(C)(C)C", 1, [](Rooted& r) { r.end(1).atomic_number = {13, 2}; },
       "-1"},
      {"12/2 ties 6/1", CipRuleKind::Rule1a, "CC(C)(C)C", 1, [](Rooted& r) { r.end(0).atomic_number = {12, 2}; }, "0"},
      {"ring duplicate nearer ranks higher", CipRuleKind::Rule1b, "CC(C)(C)C", 1,
       [](Rooted& r) {
         // Both ends are plain methyls, so after these writes only the distances 2 and 3 can
         // separate them.
         r.end(0).flags |= k_node_ring_duplicate;
         r.end(0).distance = 2;
         r.end(1).flags |= k_node_ring_duplicate;
         r.end(1).distance = 3;
       },
       "1"},
      {"bond duplicate is no ring duplicate", CipRuleKind::Rule1b, "CC(C)(C)C", 1,
       [](Rooted& r) { r.end(0).flags |= k_node_bond_duplicate; }, "0"},
      {"carbon-12 against natural carbon", CipRuleKind::Rule2, "[12CH3]C(C)(C)C", 1, none, "-1"},
      {"two natural carbons", CipRuleKind::Rule2, "CC(C)(C)C", 1, none, "0"},
      {"dummy below a hydrogen atom", CipRuleKind::Rule2, "*C([2H])(C)C", 1, none, "-1"},
      {"two dummies", CipRuleKind::Rule2, "*C(*)(C)C", 1, none, "0"},
      {"Z above E", CipRuleKind::Rule3, "CC(C)(C)C", 1,
       [](Rooted& r) {
         // Rule 3 is given its descriptors on the end nodes; the seqCis case below writes them on
         // the edges instead, and the octahedral case on a node again, so rule 4a is exercised
         // through both places.
         r.end(0).aux_descriptor = CipDescriptor::Z;
         r.end(1).aux_descriptor = CipDescriptor::E;
       },
       "1"},
      {"E above R", CipRuleKind::Rule3, "CC(C)(C)C", 1,
       [](Rooted& r) {
         r.end(0).aux_descriptor = CipDescriptor::R;
         r.end(1).aux_descriptor = CipDescriptor::E;
       },
       "-1"},
      {"seqCis edge above E edge", CipRuleKind::Rule4a, "CC(C)(C)C", 1,
       [](Rooted& r) {
         r.g->mutable_edge(r.edges[0]).aux_descriptor = CipDescriptor::SeqCis;
         r.g->mutable_edge(r.edges[1]).aux_descriptor = CipDescriptor::E;
       },
       "1"},
      {"octahedral node", CipRuleKind::Rule4a, "CC(C)(C)C", 1,
       [](Rooted& r) { r.end(1).aux_descriptor = CipDescriptor::OC_6; }, "Invalid stereo descriptor"},
      {"r above s", CipRuleKind::Rule4c, "CC(C)(C)C", 1,
       [](Rooted& r) {
         r.end(0).aux_descriptor = CipDescriptor::s;
         r.end(1).aux_descriptor = CipDescriptor::r;
       },
       "-1"},
      {"no rule-6 reference", CipRuleKind::Rule6, "CC(C)(C)C", 1, none, "0"},
      {"rule-6 reference", CipRuleKind::Rule6, "CC(C)(C)C", 1,
       [](Rooted& r) { ASSERT_TRUE(r.g->set_rule6_reference(2)); }, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, since setup writes into the digraph and a change left behind would
    // leak into the next comparison.
    Rooted r(c.smiles, c.root);
    c.setup(r);
    // A budget is passed by reference and counted down. Starting at -1 it is already below zero
    // and does not run out, which makes it the unlimited setting.
    CipBudget budget = -1;
    EXPECT_EQ(outcome(rule_compare(CipRule{c.rule}, *r.g, budget, r.edges[0], r.edges[1])), c.result);
  }
}

TEST(CipRules, PairingRulesAgainstAReference) {
  struct Case {
    CipRuleKind rule;
    CipDescriptor reference, a, b;
    int result;
  };
  using enum CipDescriptor;
  // A descriptor like the reference beats an unlike one. With reference S, P wins over M because P
  // counts as S-like. NONE and ns tie with R instead of losing to it, whereas UNKNOWN does lose,
  // and a reference of NONE decides nothing.
  const Case cases[] = {
      {CipRuleKind::Rule4b, R, R, S, 1},    {CipRuleKind::Rule4b, R, UNKNOWN, R, -1},
      {CipRuleKind::Rule4b, R, NONE, R, 0}, {CipRuleKind::Rule4b, R, ns, R, 0},
      {CipRuleKind::Rule4b, NONE, R, S, 0}, {CipRuleKind::Rule4b, S, P, M, 1},
      {CipRuleKind::Rule5New, R, S, R, -1}, {CipRuleKind::Rule5New, S, R, R, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(cip_descriptor_text(c.reference)) + " " + std::string(cip_descriptor_text(c.a)) + " " +
                 std::string(cip_descriptor_text(c.b)));
    Rooted r("CC(C)(C)C", 0);  // compared: the two methyls below the first child, away from the root
    auto below = r.g->node_edges(r.g->edge(r.edges[0]).end);
    ASSERT_TRUE(below);
    std::vector<std::uint32_t> out;
    for (std::uint32_t e : *below) {
      // Skips the edge that comes down from the root: it is in this node's list too, but begins at
      // the root.
      if (r.g->edge(e).begin != r.g->edge(r.edges[0]).end) continue;
      if (r.g->node(r.g->edge(e).end).has_atom()) out.push_back(e);
    }
    // Stops the test before out[0] and out[1] are read if the digraph offers fewer than two
    // methyls.
    ASSERT_GE(out.size(), 2u);
    r.g->mutable_node(r.g->edge(out[0]).end).aux_descriptor = c.a;
    r.g->mutable_node(r.g->edge(out[1]).end).aux_descriptor = c.b;
    CipBudget budget = -1;
    // The second field of the rule fixes the reference, so the result depends on that and the two
    // descriptors just written, not on a search for a reference.
    EXPECT_EQ(outcome(rule_compare(CipRule{c.rule, c.reference}, *r.g, budget, out[0], out[1])),
              std::to_string(c.result));
  }
}

TEST(CipRules, PairingRulesAtTheRoot) {
  // No descriptor anywhere: both rules tie.
  for (CipRuleKind k : {CipRuleKind::Rule4b, CipRuleKind::Rule5New}) {
    Rooted r("CC(C)(C)C", 1);
    CipBudget budget = -1;
    EXPECT_EQ(outcome(rule_compare(CipRule{k}, *r.g, budget, r.edges[0], r.edges[1])), "0");
  }
  struct Case {
    std::string_view what;
    std::vector<CipDescriptor> below;  // descriptors of the three methyls under the root's first child
    CipDescriptor own;
    std::vector<CipDescriptor> references;
  };
  using enum CipDescriptor;
  // The child's own descriptor is looked at before its methyls. M there settles the reference as R
  // at once; with NONE the methyls decide by majority. One R against one S is a draw and yields
  // both, R first, while E and Z count for neither side and leave the list empty.
  const std::vector<Case> cases = {
      {"one R, one S at the first decisive level", {R, S, NONE}, NONE, {R, S}},
      {"two R against one S", {R, R, S}, NONE, {R}},
      {"M counts as R-like", {NONE, NONE, NONE}, M, {R}},
      {"E and Z are not references", {E, Z, NONE}, NONE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rooted r("CC(C)(C)C", 0);
    const std::uint32_t child = r.g->edge(r.edges[0]).end;
    auto below = r.g->node_edges(child);
    ASSERT_TRUE(below);
    std::size_t k = 0;
    for (std::uint32_t e : *below) {
      if (r.g->edge(e).begin == child && r.g->node(r.g->edge(e).end).has_atom()) {
        // `k` moves only for edges that lead away from the child to a real atom, so the three
        // methyls use up exactly the three entries of `below`.
        r.g->mutable_node(r.g->edge(e).end).aux_descriptor = c.below[k++];
      }
    }
    r.g->mutable_node(child).aux_descriptor = c.own;
    CipBudget budget = -1;
    const CipRule rule{CipRuleKind::Rule4b};
    auto refs = reference_descriptors(rule, std::nullopt, *r.g, budget, child);
    ASSERT_TRUE(refs);
    EXPECT_EQ(*refs, c.references);
  }
}

TEST(CipRules, HierarchicalComparison) {
  struct Case {
    std::string_view what;
    std::string_view smiles;
    std::uint64_t root;
    std::uint32_t first_atom, second_atom;
    CipBudget budget;
    std::string_view result;
  };
  // In OCCC(C)CCN atoms 2 and 5 are both carbons bearing C, H, H. The next sphere separates them:
  // atom 1 carries oxygen, atom 6 only nitrogen, hence 1. The last case asks the same question
  // with a budget too small to get that far.
  const std::vector<Case> cases = {
      // Both branches are N at the first sphere; the cation has one branch more.
      {"three substituents beat two", "CN(C)C(C)[NH+](C)C", 3, 5, 1, -1, "1"},
      {"decided further out", "OCCC(C)CCN", 3, 2, 5, -1, "1"},
      {"identical branches tie", "CCC(C)CC", 2, 1, 4, -1, "0"},
      {"budget of one", "OCCC(C)CCN", 3, 2, 5, 1, "Max Iterations Exceeded in CIP label calculation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rooted r(c.smiles, c.root);
    std::uint32_t a = 0, b = 0;
    // Looks the edges up by atom id because the cases name their branches in either order: the
    // first one compares atom 5 with atom 1.
    for (std::uint32_t e : r.edges) {
      if (r.g->node(r.g->edge(e).end).atom == c.first_atom) a = e;
      if (r.g->node(r.g->edge(e).end).atom == c.second_atom) b = e;
    }
    CipBudget budget = c.budget;
    EXPECT_EQ(outcome(compare_hierarchical(CipRule{CipRuleKind::Rule1a}, *r.g, budget, a, b)), c.result);
  }
}

// A comparison asked again is answered as made afresh: the same result for the same budget, and
// MaxIterationsExceeded at the same step. What it read and has changed since (a descriptor
// written, the rule-6 reference, a node changed by hand) gives the new answer.
TEST(CipRules, RepeatedComparisonsFollowWhatTheyRead) {
  const CipRuleSet full = full_rule_set();
  // Root C2 of pentan-3-ol: the two ethyl branches tie under rules 1 and 2.
  Rooted r("CCC(O)CC", 2);
  // Everything below relies on edges[0] and edges[2] being the two ethyl branches; edges[1] leads
  // to the oxygen, atom 3.
  ASSERT_EQ(r.g->node(r.g->edge(r.edges[0]).end).atom, 1u);
  ASSERT_EQ(r.g->node(r.g->edge(r.edges[2]).end).atom, 4u);
  const auto compare = [&](CipDigraph& g, CipBudget& budget) {
    return outcome(compare_by_rules(g, budget, full.as_single_rule_list(), 0, r.edges[0], r.edges[2], true));
  };
  // Returns the node, not the atom, of the methyl at the end of an ethyl branch. The has_atom test
  // passes over the hydrogens of the CH2 group. Both returns must have the same type for the
  // lambda to compile, hence 0u.
  const auto methyl_of = [&](std::uint32_t edge) {
    const std::uint32_t ethyl = r.g->edge(edge).end;
    auto edges = r.g->node_edges(ethyl);
    EXPECT_TRUE(edges);
    for (std::uint32_t e : *edges) {
      if (r.g->edge(e).begin == ethyl && r.g->node(r.g->edge(e).end).has_atom()) return r.g->edge(e).end;
    }
    ADD_FAILURE() << "no methyl";
    return 0u;
  };

  CipBudget unlimited = -1;
  EXPECT_EQ(compare(*r.g, unlimited), "0");
  // The counter began at -1 and went down by one per step, so the difference is the number of
  // steps: a final value of -10 would mean a cost of 9.
  const CipBudget cost = -1 - unlimited;
  ASSERT_GT(cost, 1);
  // Two rounds, so that the second one also asks after a run that was cut short by its budget.
  for (const char* when : {"again", "once more"}) {
    SCOPED_TRACE(when);
    CipBudget again = -1;
    EXPECT_EQ(compare(*r.g, again), "0");
    EXPECT_EQ(-1 - again, cost);
    // A budget equal to the cost is still one too small, because reaching zero is the failure.
    // With a cost of 9, a budget of 9 fails on the last step and a budget of 10 succeeds with 1
    // left.
    CipBudget short_by_one = cost;
    EXPECT_EQ(compare(*r.g, short_by_one), "Max Iterations Exceeded in CIP label calculation");
    CipBudget enough = cost + 1;
    EXPECT_EQ(compare(*r.g, enough), "0");
    EXPECT_EQ(enough, 1);
  }
  // A digraph that has answered nothing yet must fail at the same budget, which ties the repeated
  // answers to a first computation.
  Rooted fresh("CCC(O)CC", 2);
  CipBudget short_by_one = cost;
  EXPECT_EQ(outcome(compare_by_rules(*fresh.g, short_by_one, full.as_single_rule_list(), 0, fresh.edges[0],
                                     fresh.edges[2], true)),
            "Max Iterations Exceeded in CIP label calculation");

  const std::uint32_t first_methyl = methyl_of(r.edges[0]);
  const std::uint32_t second_methyl = methyl_of(r.edges[2]);
  const std::pair<std::uint32_t, CipDescriptor> first_z[] = {{first_methyl, CipDescriptor::Z}};
  r.g->set_aux_descriptors(first_z);
  EXPECT_EQ(compare(*r.g, unlimited), "1");  // rule 3: Z over nothing
  // This call adds to the earlier one. The tie that follows needs Z on both methyls; had the first
  // Z been dropped, the result would be -1.
  const std::pair<std::uint32_t, CipDescriptor> second_z[] = {{second_methyl, CipDescriptor::Z}};
  r.g->set_aux_descriptors(second_z);
  EXPECT_EQ(compare(*r.g, unlimited), "0");
  // Rule 6 can decide only because the equal Z descriptors leave all earlier rules tied. Atom 4
  // ends the second branch and gives -1, atom 1 the first and gives 1, and clearing the reference
  // restores the tie.
  ASSERT_TRUE(r.g->set_rule6_reference(4));
  EXPECT_EQ(compare(*r.g, unlimited), "-1");  // rule 6: the branch of the reference atom
  ASSERT_TRUE(r.g->set_rule6_reference(1));
  EXPECT_EQ(compare(*r.g, unlimited), "1");
  ASSERT_TRUE(r.g->set_rule6_reference(std::nullopt));
  EXPECT_EQ(compare(*r.g, unlimited), "0");
  r.g->mutable_node(second_methyl).aux_descriptor = CipDescriptor::E;
  EXPECT_EQ(compare(*r.g, unlimited), "1");  // rule 3: Z over E
}

TEST(CipRules, SortingAndGroups) {
  Rooted r("BrC(Cl)(Cl)F", 1);
  const CipRuleSet rules = constitutional_rule_set();
  CipBudget budget = -1;
  std::vector<std::uint32_t> edges = r.edges;
  // Starts from F, Cl 3, Cl 2, Br, the opposite of the ranking, so an untouched list cannot pass.
  std::ranges::reverse(edges);
  auto priority = rules.prioritise(*r.g, budget, 0, edges);
  ASSERT_TRUE(priority);
  EXPECT_FALSE(priority->is_unique);
  EXPECT_FALSE(priority->is_pseudo_asymmetric);
  auto groups = get_groups(*r.g, budget, rules.as_single_rule_list(), edges);
  ASSERT_TRUE(groups);
  std::vector<std::vector<std::uint32_t>> atoms;
  for (const auto& g : *groups) {
    atoms.emplace_back();
    for (std::uint32_t e : g) atoms.back().push_back(r.g->node(r.g->edge(e).end).atom);
  }
  // Highest rank first. The chlorines tie and share a group, in which 3 stays ahead of 2 as in the
  // reversed input: sorting keeps the order of equals.
  EXPECT_EQ(atoms, (std::vector<std::vector<std::uint32_t>>{{0}, {3, 2}, {4}}));

  // Below the root the up edge sorts first whatever the rule says.
  Rooted chain("CC(O)C", 0);
  const std::uint32_t centre = chain.g->edge(chain.edges[0]).end;
  auto below = chain.g->node_edges(centre);
  ASSERT_TRUE(below);
  std::vector<std::uint32_t> sorted(below->rbegin(), below->rend());
  ASSERT_TRUE(prioritise(CipRule{CipRuleKind::Rule1a}, *chain.g, budget, centre, sorted, true));
  // The up edge is known by its end, which is the centre itself. Oxygen, atom 2, comes next as the
  // best true substituent.
  EXPECT_EQ(chain.g->edge(sorted.front()).end, centre);
  EXPECT_EQ(chain.g->node(chain.g->edge(sorted[1]).end).atom, 2u);
}

TEST(CipRules, CarrierParity) {
  struct Case {
    std::vector<std::uint32_t> first, second;
    std::string_view result;
  };
  // 2 stands for an even permutation, 1 for an odd one and 0 for lists that hold different
  // carriers. {2, 3, 1, 4} takes two swaps from {1, 2, 3, 4}, so it is even.
  const std::vector<Case> cases = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}, "2"},
      {{1, 2, 3, 4}, {2, 1, 3, 4}, "1"},
      {{1, 2, 3, 4}, {2, 3, 1, 4}, "2"},
      {{1, 2, 3, 4}, {1, 2, 3, 5}, "0"},
      {{1, 2, 3}, {1, 2, 3}, "Parity vectors must have size 4."},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(carrier_parity(c.first, c.second)), c.result);
}

TEST(CipRules, DescriptorLists) {
  using enum CipDescriptor;
  struct Case {
    DescriptorList x, y;
    std::string_view result;
  };
  // Each list is read as pairs with its own first entry. {R, R, S} gives like then unlike, {R, S,
  // R} unlike then like, so the first wins at the first pair. {R, S} and {S, R} are both unlike
  // and tie.
  const std::vector<Case> cases = {
      {{R, R, S}, {R, S, R}, "1"},
      {{R, S}, {S, R}, "0"},
      {{R, S}, {R, S, S}, "Descriptor lists should be the same length!"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(compare_descriptor_lists(c.x, c.y)), c.result);

  // The like pair S, S has to move to the front. Lists of unequal length cannot be ranked, and the
  // sort passes that error on.
  std::vector<DescriptorList> lists = {{S, R}, {S, S}};
  ASSERT_TRUE(sort_descriptor_lists(lists));
  EXPECT_EQ(lists, (std::vector<DescriptorList>{{S, S}, {S, R}}));
  std::vector<DescriptorList> uneven = {{S, R}, {S}};
  auto refused = sort_descriptor_lists(uneven);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Descriptor lists should be the same length!");
}

TEST(CipRules, EmptyRuleSetIsRefused) {
  auto set = CipRuleSet::make({});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), "No sequence rule provided");
}

}  // namespace
}  // namespace quillmere::stereo
