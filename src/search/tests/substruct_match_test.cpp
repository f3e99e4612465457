// Compiled queries, the match drivers, the subgraph matcher, its final checks and recursive queries.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/search/substruct_match.hpp"
#include "support/match_fixture.hpp"

namespace quillmere::search {
namespace {

using test::Mappings;
using test::mappings;
using test::query_of;
using test::Target;

TEST(CompiledQuery, AtomOrderPutsRarestDegreeFirstAndIsolatedAtomsLast) {
  struct Case {
    std::string_view smarts;
    std::vector<std::uint64_t> order;
  };
  const Case cases[] = {
      {"CCO", {1, 0, 2}},        // degree 2 once, degree 1 twice
      {"CC(C)C", {1, 0, 2, 3}},  // the one degree-3 atom leads
      {"C.CC", {1, 2, 0}},       // the isolated atom goes last
      {"O", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smarts);
    auto compiled = compile_query(query_of(c.smarts));
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->atom_order, c.order);
    EXPECT_EQ(compiled->num_atoms, c.order.size());
    EXPECT_EQ(compiled->edges.size(), compiled->num_bonds);
  }
}

TEST(CompiledQuery, InvalidGraphCarriesTheValidationMessage) {
  model::QueryGraph graph = query_of("CC");
  graph.adjacency.pop_back();
  auto compiled = compile_query(std::move(graph));
  ASSERT_FALSE(compiled);
  EXPECT_TRUE(compiled.error().message().starts_with("query graph is invalid: ")) << compiled.error().message();
}

SubstructMatchParams with(std::uint64_t max_matches, bool uniquify) {
  SubstructMatchParams p;
  p.max_matches = max_matches;
  p.uniquify = uniquify;
  return p;
}

// Unique matches are told apart by their atom sets however many there are: the table of accepted
// sets grows past its first size, and a set found again in another order is found held.
TEST(SubstructMatcher, UniqueMatchesOfManyAtomSets) {
  const std::string chain(300, 'C');
  EXPECT_EQ(mappings("CCC", chain, with(0, true)).size(), 298u);
  EXPECT_EQ(mappings("CCC", chain, with(0, false)).size(), 596u);
  const Mappings rings = mappings("C1CCCCC1", "C1CCCCC1C1CCCCC1C1CCCCC1", with(0, true));
  ASSERT_EQ(rings.size(), 3u);
  std::vector<std::vector<std::uint64_t>> sets;
  for (std::vector<std::uint64_t> m : rings) {
    std::sort(m.begin(), m.end());
    sets.push_back(m);
  }
  EXPECT_EQ(sets, (std::vector<std::vector<std::uint64_t>>{
                      {0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}, {12, 13, 14, 15, 16, 17}}));
  EXPECT_EQ(mappings("C1CCCCC1", "C1CCCCC1C1CCCCC1C1CCCCC1", with(0, false)).size(), 36u);
}

TEST(SubstructMatcher, FindsMatchesInSearchOrder) {
  struct Case {
    std::string_view smarts, smiles;
    SubstructMatchParams params;
    Mappings expected;
  };
  const Case cases[] = {
      // The ring bond between the chain's ends is not in the query and does not reject the match.
      {"CCC", "C1CC1", with(1000, true), {{0, 1, 2}}},
      {"CC", "CC", with(1000, true), {{0, 1}}},
      {"CC", "CC", with(1000, false), {{0, 1}, {1, 0}}},
      {"C", "CCCC", with(0, false), {{0}, {1}, {2}, {3}}},
      {"C", "CCCC", with(2, false), {{0}, {1}}},
      // Two parts: the second restarts from its lowest atom against every unmapped target atom.
      {"C.O", "OCC", with(1000, true), {{1, 0}, {2, 0}}},
      {"[$(CO)]", "CO", with(1000, true), {{0}}},
      {"[$(CO)]", "COC", with(1000, true), {{0}, {2}}},
      {"c1ccccc1", "c1ccccc1", with(1000, true), {{0, 1, 2, 3, 4, 5}}},
      {"N", "CCO", with(1000, true), {}},
      {"CCCC", "CCC", with(1000, true), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smarts) + " in " + std::string(c.smiles));
    EXPECT_EQ(mappings(c.smarts, c.smiles, c.params), c.expected);
  }
}

TEST(SubstructMatcher, BondMappingNamesTheTargetBonds) {
  const Target t("OCC");
  auto r = find_substruct_matches_default(t.view(), query_of("CO"), {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].atom_mapping, (std::vector<std::uint64_t>{1, 0}));
  EXPECT_EQ((*r)[0].bond_mapping, (std::vector<std::uint64_t>{0}));
}

model::QueryGraph with_atom_predicate(model::QueryGraph graph, std::size_t atom, model::AtomPredicateTree tree,
                                      model::PredicateOrigin origin) {
  graph.atoms[atom].predicate = std::move(tree);
  graph.atoms[atom].predicate_origin = origin;
  return graph;
}

TEST(SubstructMatcher, UnsupportedPredicatesFailBeforeTheSizeTest) {
  const Target small("C");
  const auto unsupported = model::AtomPredicateTree(model::AtomPredicate::UnsupportedFeature{"a feature"});
  auto explicit_query = with_atom_predicate(query_of("CC"), 1, unsupported, model::PredicateOrigin::Explicit);
  auto r = find_substruct_matches_default(small.view(), explicit_query, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "Unsupported");
  EXPECT_NE(r.error().message().find("a feature"), std::string::npos);

  auto carrier = with_atom_predicate(query_of("CC"), 1, unsupported, model::PredicateOrigin::CarrierDerived);
  auto ok = find_substruct_matches_default(small.view(), carrier, {});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->empty());

  // Inside a recursive query of an explicit atom the leaf is found too.
  model::QueryGraph inner = with_atom_predicate(query_of("C"), 0, unsupported, model::PredicateOrigin::Explicit);
  auto recursive = with_atom_predicate(
      query_of("C"), 0,
      model::AtomPredicateTree(model::AtomPredicate::RecursiveSmarts{model::RecursiveStructureQuery::create(inner, 0)}),
      model::PredicateOrigin::Explicit);
  auto nested = find_substruct_matches_default(small.view(), recursive, {});
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().kind(), "Unsupported");
}

TEST(SubstructMatcher, CandidatesPassedOverByElementKeepTheErrorsOfEarlierTests) {
  // Without valence rows a hydrogen count cannot be evaluated. An atom test is evaluated left to
  // right and stops at its first false part, so whether the search fails depends on what comes
  // first; passing a candidate over by its element must not hide a failure nor make one.
  struct Case {
    std::string_view smarts, smiles;
    bool fails;
    Mappings expected;
  };
  const Case cases[] = {
      {"[#8;H1]", "CC", false, {}},
      {"[H1;#8]", "CC", true, {}},
      {"[#8;H1]", "CO", true, {}},
      {"[!#6;H1]", "CC", false, {}},
      {"[!#6;H1]", "CN", true, {}},
      {"[#8,H1]", "CC", true, {}},
      {"[!H1]", "CC", true, {}},
      {"[#8;H1]C", "CCC", false, {}},
      {"[!#6!#1]", "CCO", false, {{2}}},
      {"[#7,#8]~[#6]", "CCO", false, {{2, 1}}},
      // The target has no sulfur, but the hydrogen count is asked first.
      {"[CH2]~[#16]", "CCO", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smarts) + " in " + std::string(c.smiles));
    const Target target(c.smiles);
    const MatchTarget view = MatchTarget::of(target.mol.topology, &target.mol.rings, std::nullopt);
    auto r = find_substruct_matches_default(view, query_of(c.smarts), {});
    ASSERT_EQ(!r, c.fails) << (r ? "" : r.error().message());
    if (!r) {
      EXPECT_EQ(r.error().kind(), "QueryContext");
      continue;
    }
    Mappings got;
    for (const MatchResult& m : *r) got.push_back(m.atom_mapping);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SubstructMatcher, EachQueryAtomNeedsItsOwnTargetAtomOfItsElements) {
  struct Case {
    std::string_view smarts, smiles;
    Mappings expected;
  };
  const Case cases[] = {
      {"[#16]-[#16]", "CSC", {}},
      {"[#16]-[#16]", "CSSC", {{1, 2}}},
      {"[#8]~[#6]~[#8]", "OCC", {}},
      {"[#8]~[#6]~[#8]", "OCO", {{0, 1, 2}}},
      {"[#7,#8]~*~[#7,#8]", "NCO", {{0, 1, 2}}},
      {"[F,Cl]~*~[F,Cl]", "FCC", {}},
      {"[!#6]~[#6]~[!#6]", "CCO", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smarts) + " in " + std::string(c.smiles));
    EXPECT_EQ(mappings(c.smarts, c.smiles), c.expected);
  }
}

TEST(SubstructMatcher, ASearchStoppedAtItsFirstMatchLeavesNothingForTheNext) {
  // The rows of a search are kept for the next one; a search that stops with atoms still mapped
  // must not leave them marked for a target of the same size.
  EXPECT_EQ(mappings("CC", "CCCCCC", with(1, true)), (Mappings{{0, 1}}));
  EXPECT_EQ(mappings("[#8]", "OCCCCC"), (Mappings{{0}}));
  EXPECT_EQ(mappings("CCC", "CCCCCC", with(1, true)), (Mappings{{0, 1, 2}}));
  EXPECT_EQ(mappings("[#8]~[#6]", "OCCCCC"), (Mappings{{0, 1}}));
}

TEST(SubstructMatcher, EmptyQueryGivesNoMatches) {
  const Target t("CC");
  auto r = find_substruct_matches_default(t.view(), model::QueryGraph{}, {});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  auto compiled = compile_query(model::QueryGraph{});
  ASSERT_TRUE(compiled);
  const PreparedTarget prepared = PreparedTarget::borrowing(t.mol.topology.adjacency(), &t.mol.rings, std::nullopt);
  auto rows = find_substruct_matches_generic(t.view(), *compiled, {}, prepared);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
}

TEST(SubstructMatcher, RowDriverGivesOneRowPerMatch) {
  const Target t("CCC");
  auto compiled = compile_query(query_of("C"));
  ASSERT_TRUE(compiled);
  const PreparedTarget prepared =
      PreparedTarget::borrowing(t.mol.topology.adjacency(), &t.mol.rings, ValenceRowsView::of(t.mol.valence));
  auto rows = find_substruct_matches_generic(t.view(), *compiled, with(1000, false), prepared);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (MatchRows{{0}, {1}, {2}}));
}

// A query made from a large molecule: the search keeps no machine-stack frame per query atom.
TEST(SubstructMatcher, LongChainQueryMatchesWithoutDeepRecursion) {
  const std::string chain(10000, 'C');
  const Target t(chain);
  ASSERT_EQ(t.mol.topology.atom_count(), 10000u);
  auto m = mappings(query_of(chain), t, with(1, true));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].front(), 0u);
  EXPECT_EQ(m[0].back(), 9999u);
}

// Queries of more query atoms than one word, and one summary word, of the search's atom sets hold.
TEST(SubstructMatcher, LargeQueriesTakeTheirAtomsInOrder) {
  const std::string chain(5000, 'C');
  const Target t(chain);
  const Mappings first = mappings(query_of(chain), t, with(1, false));
  ASSERT_EQ(first.size(), 1u);
  for (std::uint64_t i : {std::uint64_t{0}, std::uint64_t{63}, std::uint64_t{64}, std::uint64_t{4095},
                          std::uint64_t{4096}, std::uint64_t{4999}})
    EXPECT_EQ(first[0][i], i);
  // Two parts: the second starts once the first is mapped, at its lowest atom.
  const Mappings parts =
      mappings(query_of(std::string(4200, 'C') + ".O"), Target("O." + std::string(4200, 'C')), with(1, true));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0][0], 1u);
  EXPECT_EQ(parts[0][4199], 4200u);
  EXPECT_EQ(parts[0][4200], 0u);
}

SubstructMatchParams chiral(bool enhanced = false) {
  SubstructMatchParams p;
  p.use_chirality = true;
  p.use_enhanced_stereo = enhanced;
  return p;
}

std::size_t count(std::string_view smarts, std::string_view smiles, const SubstructMatchParams& p) {
  return mappings(query_of(smarts), Target(smiles), p).size();
}

TEST(MatchFinalChecks, TetrahedralCentres) {
  // A three-neighbour query centre against four-neighbour targets: exactly one enantiomer matches,
  // and swapping two neighbours while flipping the tag picks the same one.
  const std::string_view targets[] = {"[C@](C)(F)(Cl)Br", "[C@@](C)(F)(Cl)Br"};
  std::size_t total = 0;
  for (std::string_view target : targets) {
    SCOPED_TRACE(target);
    const std::size_t a = count("[C@](F)(Cl)Br", target, chiral());
    EXPECT_EQ(a, count("[C@@](Cl)(F)Br", target, chiral()));
    EXPECT_EQ(count("[C@](F)(Cl)Br", target, {}), 1u);  // without chirality stereo never rejects
    total += a;
  }
  EXPECT_EQ(total, 1u);
  // A specified query centre does not match an unspecified one unless asked to.
  EXPECT_EQ(count("[C@](F)(Cl)Br", "C(C)(F)(Cl)Br", chiral()), 0u);
  SubstructMatchParams lenient = chiral();
  lenient.specified_stereo_query_matches_unspecified = true;
  EXPECT_EQ(count("[C@](F)(Cl)Br", "C(C)(F)(Cl)Br", lenient), 1u);
}

TEST(MatchFinalChecks, CentresCompareByTheParityOfMatchedNeighboursWhateverTheSpelling) {
  // The mark of a query centre is read against the query's own neighbours, so a respelt query
  // (other order, other mark) finds the same targets; the implicit hydrogen counts in both.
  struct Case {
    std::string_view smarts, smiles;
    std::size_t matches;
  };
  const Case cases[] = {
      {"F[C@@](Cl)(I)Br", "F[C@](Cl)(Br)I", 1},   // one molecule, two spellings
      {"F[C@@](Cl)(I)Br", "F[C@@](Cl)(Br)I", 0},  // its mirror image
      {"[C@@](Cl)(F)(Br)I", "F[C@](Cl)(Br)I", 1},
      {"C[C@@H]1CCCO1", "C[C@@H]1CCCO1", 1},
      {"C[C@@H]1CCCO1", "O1CCC[C@H]1C", 1},
      {"C[C@@H]1CCCO1", "[C@@H]1(C)CCCO1", 1},
      {"C[C@@H]1CCCO1", "C[C@H]1CCCO1", 0},
      {"[#6]-[#6@@H]1-[#6]-[#6]-[#6]-[#8]-1", "O1CCC[C@H]1C", 1},
      {"[#6]-[#6@@H]1-[#6]-[#6]-[#6]-[#8]-1", "O1CCC[C@@H]1C", 0},
      {"[C@@H](C)(O)F", "O[C@H](F)C", 1},
      {"[C@@H](C)(O)F", "O[C@@H](F)C", 0},
      {"[C@TH2](F)(Cl)(Br)I", "F[C@@](Cl)(Br)I", 1},
      {"[C@TH2](F)(Cl)(Br)I", "F[C@](Cl)(Br)I", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smarts) + " in " + std::string(c.smiles));
    EXPECT_EQ(count(c.smarts, c.smiles, chiral()), c.matches);
    EXPECT_EQ(count(c.smarts, c.smiles, {}), 1u);
  }
}

TEST(MatchFinalChecks, DoubleBondStereo) {
  // The query F-C=C-F with its double bond marked Z or E on the fluorines.
  const auto query = [](types::BondStereo stereo) {
    model::QueryGraph q = query_of("FC=CF");
    q.bonds[1].bond.stereo = stereo;
    q.bonds[1].bond.set_stereo_atoms({AtomId{0}, AtomId{3}});
    return q;
  };
  // Targets F-C=C-F marked Cis or Trans on the fluorines.
  const auto target = [](types::BondStereo stereo) {
    Target t("FC=CF");
    EXPECT_TRUE(t.mol.topology.set_bond_stereo(BondId{1}, stereo, std::vector<AtomId>{AtomId{0}, AtomId{3}}));
    return t;
  };
  using S = types::BondStereo;
  struct Case {
    S query, target;
    std::size_t with_chirality;
  };
  const Case cases[] = {
      {S::Z, S::Cis, 1}, {S::Z, S::Trans, 0}, {S::E, S::Trans, 1},
      {S::E, S::Cis, 0}, {S::Z, S::None, 0},  {S::None, S::Trans, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.query)) + " " + std::to_string(int(c.target)));
    const Target t = target(c.target);
    EXPECT_EQ(mappings(query(c.query), t, chiral()).size(), c.with_chirality);
    EXPECT_EQ(mappings(query(c.query), t, {}).size(), 1u);
  }
}

TEST(MatchFinalChecks, OrGroupCentresMatchEitherConfigurationTogether) {
  struct Case {
    std::string_view smarts, smiles;
    std::size_t plain, enhanced;
  };
  const Case cases[] = {
      {"C[C@H](O)CC", "C[C@H](O)CC |o1:1|", 1, 1},
      {"C[C@@H](O)CC", "C[C@H](O)CC |o1:1|", 0, 1},
      {"C[C@H](O)[C@H](F)C", "C[C@H](O)[C@H](F)C |o1:1,3|", 1, 1},
      {"C[C@@H](O)[C@@H](F)C", "C[C@H](O)[C@H](F)C |o1:1,3|", 0, 1},
      // One centre inverted and one as drawn: the group's centres disagree.
      {"C[C@@H](O)[C@H](F)C", "C[C@H](O)[C@H](F)C |o1:1,3|", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.smarts) + " in " + std::string(c.smiles));
    EXPECT_EQ(count(c.smarts, c.smiles, chiral()), c.plain);
    EXPECT_EQ(count(c.smarts, c.smiles, chiral(true)), c.enhanced);
  }
}

TEST(MatchFinalChecks, ExtraFinalCheckRejectsAndRejectedMatchesDoNotCount) {
  SubstructMatchParams p = with(1, false);
  p.extra_final_check = std::make_shared<const ExtraFinalCheck>(
      [](const MatchTarget&, std::span<const std::uint64_t> atoms) { return atoms[0] != 0; });
  EXPECT_EQ(mappings("C", "CCC", p), (Mappings{{1}}));
}

TEST(RecursiveQueries, RowsAreSharedOnlyByEqualSubQueries) {
  // The same hand-written label on two different sub-queries keeps them apart.
  EXPECT_EQ(mappings("[$(CO)_7]C[$(CN)_7]", "OCCCN"), (Mappings{{1, 2, 3}}));
  EXPECT_EQ(mappings("[$(CO)]C[$(CO)]", "OCCCO"), (Mappings{{1, 2, 3}}));
}

TEST(RecursiveQueries, EveryAtomOfALargeTargetIsRecorded) {
  // Far more roots than the recursive-match limit: each atom still satisfies the sub-query.
  const std::string chain(3000, 'C');
  EXPECT_EQ(mappings("[$(*~*)]", chain, with(0, true)).size(), 3000u);
  EXPECT_EQ(mappings("[$(C(C)C)]", chain, with(0, true)).size(), 2998u);
}

// A callback that passes every pair makes the search prepare every sub-query over the whole target
// before it starts, instead of answering recursive leaves atom by atom as they are asked.
SubstructMatchParams prepared_in_full(SubstructMatchParams params) {
  params.extra_atom_check = std::make_shared<const ExtraAtomCheck>(
      [](const model::QueryGraph&, std::uint64_t, const MatchTarget&, std::uint64_t) { return true; });
  return params;
}

TEST(RecursiveQueries, AnswersWorkedOutPerAtomAreThePreparedOnes) {
  constexpr std::string_view k_queries[] = {
      "[$(CO)]",
      "[$(C=O)]N",
      "[$(CO),$(CN)]",
      "[!$(C=O)]~[#8]",
      "[$(C[$(O)])]",                 // nested
      "[$(C[$([OH])])]C",             // nested, with a hydrogen count
      "[$(CO)]C[$(CO)]",              // one sub-query under two atoms
      "[$(CO)_7]C[$(CN)_7]",          // one label on two sub-queries
      "[$(*~[CH2]~*~*~[CH2]~*)]",     // a chain sub-query asked of every atom
      "[$([R]1@[R]@[R]@[R]@[R]@1)]",  // a ring sub-query answered by cycle walks
      "[$(*1~*~*~*~*~*~*~*~*~1),$(*1~*~*~*~*~*~1)]",
      "[$([#7]~*~[$(*=O)])]~*",
      "[$(*~[!#6!#1!H0])]",
      "[#6;$(*(~[#8])~[#8])]",
  };
  constexpr std::string_view k_targets[] = {
      "CC(=O)NCCO", "OCCCN", "c1ccc2c(c1)CCC2", "C1CCC2CCCC2C1", "OC(=O)CCC(N)C(=O)O", "CCCCCCCC", "[Na+].[O-]C=O", "C",
  };
  for (const std::string_view smarts : k_queries) {
    const model::QueryGraph query = query_of(smarts);
    for (const std::string_view smiles : k_targets) {
      SCOPED_TRACE(std::string(smarts) + " in " + std::string(smiles));
      const Target target(smiles);
      for (const SubstructMatchParams& p : {with(0, false), with(1, true), with(1000, true)})
        EXPECT_EQ(test::mappings(query, target, p), test::mappings(query, target, prepared_in_full(p)));
    }
  }
  // And the answers themselves on one target.
  EXPECT_EQ(mappings("[$(C=O)]N", "CC(=O)NCCO"), (Mappings{{1, 3}}));
  EXPECT_EQ(mappings("[$(C[$([OH])])]C", "CC(=O)NCCO"), (Mappings{{5, 4}}));
  EXPECT_EQ(mappings("[$([R]1@[R]@[R]@[R]@[R]@1)]", "c1ccc2c(c1)CCC2"), (Mappings{{3}, {4}, {6}, {7}, {8}}));
}

TEST(RecursiveQueries, AnswersOnATargetTooLargeForKeptRowsAreThePreparedOnes) {
  // Past 65,536 atoms the search's rows are not kept between calls, but the runs that answer the
  // leaves atom by atom, each stopped at its first match, share them within one call.
  std::string chain;
  for (int i = 0; i < 10000; ++i) chain += "CC(=O)NCCO";
  const Target target(chain);
  ASSERT_EQ(target.mol.topology.atom_count(), 70000u);
  for (const std::string_view smarts : {"[$(C=O)]N", "[!$(C=O)]~[#8]", "[$(C[$(N)])]C", "[$(CO),$(NC)]"}) {
    SCOPED_TRACE(smarts);
    const model::QueryGraph query = query_of(smarts);
    for (const SubstructMatchParams& p : {with(0, false), with(5, true)})
      EXPECT_EQ(test::mappings(query, target, p), test::mappings(query, target, prepared_in_full(p)));
  }
  EXPECT_EQ(mappings("[$(C=O)]N", chain, with(0, true)).size(), 10000u);
}

TEST(RecursiveQueries, WithoutRecursionLeavesReadTheirAtomIndices) {
  SubstructMatchParams p;
  p.recursion_possible = false;
  EXPECT_TRUE(mappings("[$(CO)]", "CO", p).empty());
}

TEST(RotatableBondQuery, IsCompiledOnceAndMatchesInnerBonds) {
  auto first = rotatable_bond_query();
  auto second = rotatable_bond_query();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  const Target butane("CCCC");
  auto r = find_substruct_matches_compiled(butane.view(), **first, {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].atom_mapping, (std::vector<std::uint64_t>{1, 2}));
  const Target acetylene("CC#CC");
  auto none = find_substruct_matches_compiled(acetylene.view(), **first, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(SubstructMatchParams, DebugFormListsTheFieldsInOrder) {
  SubstructMatchParams p;
  p.atom_properties = {"a"};
  p.extra_bond_check =
      std::make_shared<const ExtraBondCheck>([](const model::QueryBond&, const model::Bond&) { return true; });
  EXPECT_EQ(p.debug(),
            "SubstructMatchParams { max_matches: 1000, uniquify: true, use_chirality: false, use_enhanced_stereo: "
            "false, specified_stereo_query_matches_unspecified: false, use_query_query_matches: false, "
            "recursion_possible: true, max_recursive_matches: 1000, num_threads: 1, aromatic_matches_conjugated: "
            "false, aromatic_matches_single_or_double: false, atom_properties: [\"a\"], bond_properties: [], "
            "extra_atom_check: false, extra_atom_check_overrides_default_check: false, extra_bond_check: true, "
            "extra_bond_check_overrides_default_check: false, use_generic_matchers: false, extra_final_check: false }");
}

}  // namespace
}  // namespace quillmere::search
