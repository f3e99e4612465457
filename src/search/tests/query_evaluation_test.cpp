// Prepared targets and predicate evaluation: preparation checks, leaf semantics, preconditions,
// tree connectives and query-against-query comparison.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "quillmere/search/prepared_target.hpp"
#include "quillmere/search/query_evaluation.hpp"
#include "support/match_fixture.hpp"

namespace quillmere::search {
namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::BondPredicate;
using test::mappings;
using test::query_of;
using test::Target;

TEST(PreparedTarget, ChecksTopologyValenceAndRingTables) {
  const Target benzene("c1ccccc1");
  const model::Topology& topo = benzene.mol.topology;
  EXPECT_TRUE(prepare_match_target(topo, benzene.mol.rings, ValenceRowsView::of(benzene.mol.valence)));

  // A default-constructed ring table is refused, while one made by new_empty can pass although it
  // holds no rings: "no rings" and "rings never looked for" are different states.
  auto uninitialized = prepare_match_target(topo, core::SourceRingInfo{}, std::nullopt);
  ASSERT_FALSE(uninitialized);
  EXPECT_EQ(uninitialized.error().message(), "prepared ring information is not initialized");

  auto seven =
      prepare_match_target(topo, core::SourceRingInfo::new_empty(core::RingFindType::Sssr, 7, 6), std::nullopt);
  ASSERT_FALSE(seven);
  EXPECT_EQ(seven.error().message(), "ring membership table atoms has 7 rows; expected 6");

  // Fewer rows than atoms: the missing atoms lie in no ring.
  EXPECT_TRUE(
      prepare_match_target(topo, core::SourceRingInfo::new_empty(core::RingFindType::Sssr, 5, 6), std::nullopt));

  const std::vector<std::int32_t> short_rows(5, 1);
  // Five valence rows for six atoms are refused, though five ring rows were accepted above.
  auto short_valence = prepare_match_target(topo, benzene.mol.rings, ValenceRowsView{short_rows, short_rows});
  ASSERT_FALSE(short_valence);
  EXPECT_EQ(short_valence.error().message(), "valence field explicit_valence has 5 rows; expected 6");

  const Target empty("");
  EXPECT_TRUE(prepare_match_target(empty.mol.topology, core::SourceRingInfo::new_empty(core::RingFindType::Sssr, 0, 0),
                                   std::nullopt));
}

TEST(PreparedTarget, RingTableFaultsAreReported) {
  const Target t("C1CC1");
  // The table is consistent in itself, since atom 3 of its ring exists among its four rows; only
  // the comparison with a target of three atoms and three bonds shows the mismatch.
  auto bad_ring = core::SourceRingInfo::from_rings(4, 3, core::IndexRows::from_lists({{0, 1, 3}}),
                                                   core::IndexRows::from_lists({{0, 1, 2}}));
  ASSERT_TRUE(bad_ring);
  auto r = check_ring_info_extents(3, 3, *bad_ring);
  ASSERT_FALSE(r);  // four atom rows for three atoms
  EXPECT_EQ(r.error().kind(), "RingMembershipRows");
}

// A query of one atom that carries just the given tree, so each match is one target atom
// satisfying it. The parsed "*" supplies the rest of the graph.
model::QueryGraph leaf_query(AtomPredicateTree tree) {
  model::QueryGraph g = query_of("*");
  g.atoms[0].predicate = std::move(tree);
  g.atoms[0].predicate_origin = model::PredicateOrigin::Explicit;
  return g;
}

std::vector<std::uint64_t> matching_atoms(AtomPredicateTree tree, std::string_view smiles) {
  SubstructMatchParams p;
  // With one query atom, m[0] is the whole match. The limit of 0 lets all atoms through, and the
  // order of the matches is kept, so the expected lists depend on it too.
  p.uniquify = false;
  p.max_matches = 0;
  std::vector<std::uint64_t> atoms;
  for (const auto& m : mappings(leaf_query(std::move(tree)), Target(smiles), p)) atoms.push_back(m[0]);
  return atoms;
}

TEST(QueryEvaluation, AtomLeaves) {
  using P = AtomPredicate;
  struct Case {
    std::string_view what;
    AtomPredicateTree tree;
    std::string_view smiles;
    std::vector<std::uint64_t> atoms;
  };
  // InRingOfSize{0} takes every atom, chain or ring, while -1 takes none. In "C1CC1CC1CCCC1" the
  // chain atom 3 fails the smallest-ring test, so lying in no ring does not count as a large ring.
  // In the fused pair, atoms 4 and 5 lie in both the six- and the five-membered ring: they pass
  // both size bounds and have three ring bonds. one_of means exactly one true branch, not an odd
  // number: three true ones give no match. An empty all_of holds and an empty any_of fails.
  const Case cases[] = {
      // One hydrogen atom and two implicit hydrogens on the methyl carbon.
      {"total H", P::HydrogenCount{3}, "[H]CC", {1, 2}},
      {"H on the atom", P::ImplicitHydrogenCount{3}, "[H]CC", {2}},
      {"natural mass", P::Mass{12}, "C[12CH3]", {1}},
      {"isotope", P::Isotope{13}, "C[13CH3]", {1}},
      {"non-H degree counts D", P::NonHydrogenDegree{2}, "C([2H])C", {0}},
      {"heavy degree skips D", P::HeavyAtomDegree{2}, "C([2H])C", {}},
      {"dummy is hetero", P::NumHeteroatomNeighbors{1}, "C*", {0}},
      {"ring size 0", P::InRingOfSize{0}, "C1CC1C", {0, 1, 2, 3}},
      {"negative ring size", P::InRingOfSize{-1}, "C1CC1C", {}},
      {"smallest ring at least 4", P::SmallestRingSizeLessEqual{4}, "C1CC1CC1CCCC1", {4, 5, 6, 7, 8}},
      // The bounded leaves: LessEqual(v) means at least v, GreaterEqual(v) at most v.
      {"degree at least 2", P::DegreeLessEqual{2}, "CC(C)C", {1}},
      {"degree at most 1", P::DegreeGreaterEqual{1}, "CC(C)C", {0, 2, 3}},
      {"total degree at most 2", P::TotalDegreeGreaterEqual{2}, "C#CC", {0, 1}},
      {"ring size at least 5", P::InRingOfSizeLessEqual{5}, "C1CCCC2C1CCC2", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"ring size at most 5", P::InRingOfSizeGreaterEqual{5}, "C1CCCC2C1CCC2", {4, 5, 6, 7, 8}},
      {"ring bonds at least 3", P::RingBondCountLessEqual{3}, "C1CCCC2C1CCC2", {4, 5}},
      {"empty and", AtomPredicateTree::all_of({}), "CC", {0, 1}},
      {"empty or", AtomPredicateTree::any_of({}), "CC", {}},
      {"xor of three", AtomPredicateTree::one_of({P::Any{}, P::Any{}, P::Any{}}), "C", {}},
      {"xor of one", AtomPredicateTree::one_of({P::Any{}, P::AtomicNumber{8}, P::AtomicNumber{7}}), "C", {0}},
      {"chirality off", P::ChiralTagMatch{types::ChiralTag::TetrahedralCw}, "CC", {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(matching_atoms(c.tree, c.smiles), c.atoms);
  }
}

TEST(QueryEvaluation, CxRingBondConstraintMeansAtLeast) {
  // "rb:0:4" is "four or more ring bonds": only the spiro centre qualifies.
  EXPECT_EQ(mappings("[#6] |rb:0:4|", "C1CC11CC1"), (test::Mappings{{2}}));
}

// "As drawn" takes the count of the query itself when it is read; the placeholder it stands for
// until then would match no atom.
TEST(QueryEvaluation, CxAsDrawnCountsMatchTheQueryAsDrawn) {
  // Two heavy neighbours, as the query's first atom has: the middle carbons of butane.
  EXPECT_EQ(mappings("[#6](C)C |s:0:*|", "CCCC"), (test::Mappings{{1, 0, 2}, {2, 1, 3}}));
  // Two ring bonds, as the ring atom has: the first atom maps to a ring carbon, never the chain.
  const test::Mappings ring = mappings("[#6]1CC1 |rb:0:*|", "CCC1CC1");
  // Turning the ring gives the same atom set, so one match is left. Which ring atom comes first is
  // not fixed here; it only has to be one of 2, 3 and 4.
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_GE(ring[0][0], 2u);
}

TEST(QueryEvaluation, MissingDataIsAPreconditionError) {
  const Target t("CC.[Na]");
  // This target has topology alone, neither ring nor valence tables.
  const MatchTarget bare = MatchTarget::of(t.mol.topology);
  struct Case {
    AtomPredicateTree tree;
    std::string message;
  };
  // The error names the atom or bond at which the missing table was needed. Total valence fails on
  // hydrogens, since it asks for the implicit count.
  const Case cases[] = {
      {AtomPredicate::InRing{}, "atom_ring_count reached uninitialized RingInfo (atom=Some(0), bond=None)"},
      {AtomPredicate::HasRingBond{}, "bond_ring_count reached uninitialized RingInfo (atom=None, bond=Some(0))"},
      {AtomPredicate::TotalValence{4}, "atom 0 reached implicit_hydrogen_count without initialized implicit_hydrogens"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto r = find_substruct_matches_default(bare, leaf_query(c.tree), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), "QueryContext");
    EXPECT_EQ(r.error().message(), c.message);
  }
  // An isolated atom has no ring bonds even without ring information.
  const PreparedTarget view = PreparedTarget::borrowing(t.mol.topology.adjacency(), nullptr, std::nullopt);
  // Atom 2 is the sodium. With no bonds to look up, the missing ring table does not matter, so 0
  // is a real answer.
  auto isolated = evaluate_atom_predicate(AtomPredicate::RingBondCount{0}, 2, bare, false, nullptr, view);
  ASSERT_TRUE(isolated);
  EXPECT_TRUE(*isolated);
  // Asking for a bond outside rings needs the table too; its absence is not taken as "in no ring".
  auto bond = evaluate_bond_predicate(BondPredicate::IsInRing{false}, t.mol.topology.bonds()[0], view);
  ASSERT_FALSE(bond);
  EXPECT_EQ(bond.error().message(), "bond_ring_count reached uninitialized RingInfo (atom=None, bond=Some(0))");
}

TEST(QueryEvaluation, QueryAgainstQuery) {
  using P = AtomPredicate;
  // The second argument stands in for the target atom: "not carbon" accepts a nitrogen query there
  // and rejects a carbon one.
  const AtomPredicateTree not_carbon = AtomPredicateTree::negate(P::AtomicNumber{6});
  EXPECT_TRUE(atom_predicates_compatible(P::Any{}, P::AtomicNumber{8}));
  EXPECT_TRUE(atom_predicates_compatible(not_carbon, P::AtomicNumber{7}));
  EXPECT_FALSE(atom_predicates_compatible(not_carbon, P::AtomicNumber{6}));
  EXPECT_TRUE(atom_predicates_compatible(AtomPredicateTree::any_of({P::AtomicNumber{7}, P::AtomicNumber{8}}),
                                         P::AtomicNumber{8}));
  EXPECT_FALSE(atom_predicates_compatible(P::HasChiralTag{}, P::HasChiralTag{}));  // takes no part
}

TEST(QueryEvaluation, ComplexAtomQueries) {
  using P = AtomPredicate;
  struct Case {
    std::string_view what;
    AtomPredicateTree tree;
    bool complex, saw_element;
  };
  // An "and" of plain leaves stays simple and passes on that an element was seen. Negation, lists
  // and "or" are complex, even an "or" with one branch, and leave saw false although they hold an
  // element.
  const Case cases[] = {
      {"element", P::AtomicNumber{6}, false, true},
      {"element list", P::AtomicNumberIn{{6, 7}}, true, false},
      {"and of plain leaves", AtomPredicateTree::all_of({P::AtomType{6, false}, P::FormalCharge{0}}), false, true},
      {"negation", AtomPredicateTree::negate(P::AtomicNumber{6}), true, false},
      {"or", AtomPredicateTree::any_of({P::AtomicNumber{6}}), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so that a true from an earlier row cannot carry over.
    bool saw = false;
    EXPECT_EQ(atom_predicate_is_complex(c.tree, saw), c.complex);
    EXPECT_EQ(saw, c.saw_element);
  }
}

TEST(QueryEvaluation, PropertiesMatchComparesTextForms) {
  model::PropertyStore a;
  model::PropertyStore b;
  ASSERT_TRUE(a.insert(types::PropertyText("x"), model::PropertyValue::of_int(3)));
  ASSERT_TRUE(b.insert(types::PropertyText("x"), model::PropertyValue::of_string(types::PropertyText("3"))));
  const std::vector<std::string> x{"x"};
  const std::vector<std::string> y{"y"};
  EXPECT_TRUE(properties_match(a, b, x));
  // A key missing on both sides agrees; one missing on a single side, as in the next line, does
  // not.
  EXPECT_TRUE(properties_match(a, b, y));
  EXPECT_FALSE(properties_match(a, model::PropertyStore{}, x));
}

}  // namespace
}  // namespace quillmere::search
