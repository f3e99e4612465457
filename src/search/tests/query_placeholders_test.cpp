// Placeholder fill: drawn heavy degrees and ring-bond counts put into the leaves that wait for them.
#include "quillmere/search/query_placeholders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace quillmere::search {
namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::QueryGraph;

// Ring-bond counts are signed, so the shared placeholder constant is converted once here for use
// in those leaves.
constexpr auto k_ring_placeholder = static_cast<std::int32_t>(k_drawn_count_placeholder);

// Atoms of the given atomic numbers (an isotope on the negative ones) and single bonds.
QueryGraph graph_of(std::initializer_list<int> atoms,
                    std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> bonds) {
  // Bond ends are indices into the atom list and are not checked here.
  QueryGraph g;
  for (int z : atoms) {
    model::QueryAtom a;
    a.id = AtomId{g.atoms.size()};
    // The sign only marks the isotope: -1 gives element 1 with isotope 2, a deuterium. The lookup
    // is dereferenced unchecked, so the absolute value has to be a real atomic number.
    a.identity = model::AtomIdentity::element(*types::Element::from_atomic_number(z < 0 ? -z : z));
    if (z < 0) a.properties.isotope = 2;
    // Starts as derived so that the first test can see the fill turn it into Explicit.
    a.predicate_origin = model::PredicateOrigin::CarrierDerived;
    g.atoms.push_back(std::move(a));
  }
  for (auto [b, e] : bonds) {
    model::QueryBond q;
    q.bond.id = BondId{g.bonds.size()};
    q.bond.begin = AtomId{b};
    q.bond.end = AtomId{e};
    q.bond.order = types::BondOrder::Single;
    g.bonds.push_back(std::move(q));
  }
  g.adjacency = model::build_query_adjacency(g.atoms.size(), g.bonds);
  return g;
}

TEST(QueryPlaceholders, DrawnCountsFillEveryPlaceholderLeaf) {
  // A four-membered ring 0-1-2-3 with a tail 3-4-5; atom 4 also carries a hydrogen and a deuterium.
  QueryGraph g = graph_of({6, 6, 6, 6, 6, 6, 1, -1}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {3, 4}, {4, 5}, {4, 6}, {4, 7}});
  const auto ring = [] { return AtomPredicateTree(AtomPredicate::RingBondCount{k_ring_placeholder}); };
  const auto heavy = [] { return AtomPredicateTree(AtomPredicate::NonHydrogenDegree{k_drawn_count_placeholder}); };
  // Atom 3 has bonds to 2, 0 and 4. The first two are in the ring, giving a ring-bond count of 2,
  // and all three neighbours are carbon, giving a heavy degree of 3. The second leaf sits under a
  // negation, so the fill has to descend through it.
  g.atoms[3].predicate = AtomPredicateTree::all_of({ring(), AtomPredicateTree::negate(heavy())});
  // None of atom 4's four bonds is in the ring, so both ring leaves become 0. Its heavy degree is
  // 3: carbons 3 and 5 plus the deuterium, which counts because of its isotope, while the plain
  // hydrogen does not.
  g.atoms[4].predicate = AtomPredicateTree::any_of({ring(), AtomPredicateTree::one_of({heavy(), ring()})});
  g.atoms[5].predicate = AtomPredicateTree(AtomPredicate::RingBondCount{3});  // no placeholder: kept
  resolve_query_placeholders(g);

  EXPECT_EQ(g.atoms[3].predicate,
            AtomPredicateTree::all_of({AtomPredicateTree(AtomPredicate::RingBondCount{2}),
                                       AtomPredicateTree::negate(AtomPredicate::NonHydrogenDegree{3})}));
  EXPECT_EQ(
      g.atoms[4].predicate,
      AtomPredicateTree::any_of({AtomPredicateTree(AtomPredicate::RingBondCount{0}),
                                 AtomPredicateTree::one_of({AtomPredicateTree(AtomPredicate::NonHydrogenDegree{3}),
                                                            AtomPredicateTree(AtomPredicate::RingBondCount{0})})}));
  EXPECT_EQ(g.atoms[5].predicate, AtomPredicateTree(AtomPredicate::RingBondCount{3}));
  // The origin changes on every atom, including those that had no placeholder to fill.
  for (const model::QueryAtom& a : g.atoms) EXPECT_EQ(a.predicate_origin, model::PredicateOrigin::Explicit);
}

TEST(QueryPlaceholders, TwoBondsBetweenOnePairCloseACycleAndLongChainsAreFine) {
  // The two parallel bonds form a cycle of length two, so both count as ring bonds. A search that
  // skipped the atom it came from, and not just the bond, would miss the second one.
  QueryGraph pair = graph_of({6, 6}, {{0, 1}, {0, 1}});
  pair.atoms[0].predicate = AtomPredicateTree(AtomPredicate::RingBondCount{k_ring_placeholder});
  resolve_query_placeholders(pair);
  EXPECT_EQ(pair.atoms[0].predicate, AtomPredicateTree(AtomPredicate::RingBondCount{2}));

  // A chain of 100,000 atoms closed into one ring: the search keeps its own stack.
  constexpr std::uint64_t n = 100000;
  QueryGraph big;
  for (std::uint64_t i = 0; i < n; ++i) {
    model::QueryAtom a;
    a.id = AtomId{i};
    a.identity = model::AtomIdentity::element(*types::Element::from_atomic_number(6));
    big.atoms.push_back(std::move(a));
    model::QueryBond b;
    b.bond.id = BondId{i};
    b.bond.begin = AtomId{i};
    // The modulo closes the ring: the last bond runs from atom 99,999 back to atom 0.
    b.bond.end = AtomId{(i + 1) % n};
    big.bonds.push_back(std::move(b));
  }
  big.adjacency = model::build_query_adjacency(n, big.bonds);
  // One atom halfway round is enough to check, since each atom of a plain ring has exactly two
  // ring bonds.
  big.atoms[n / 2].predicate = AtomPredicateTree(AtomPredicate::RingBondCount{k_ring_placeholder});
  resolve_query_placeholders(big);
  EXPECT_EQ(big.atoms[n / 2].predicate, AtomPredicateTree(AtomPredicate::RingBondCount{2}));
}

}  // namespace
}  // namespace quillmere::search
