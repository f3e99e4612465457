// Tests of CIP-style ranking: ranks of small fixtures, the input checks, the refinement's own
// errors and a protein-sized chain.
#include "quillmere/core/ranking/cip_ranks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "support/graph_fixtures.hpp"
#include "support/line_notation.hpp"

namespace quillmere::core {
namespace {

using testing::parse_line;
using testing::topology_of;
using types::BondOrder;
using Ranks = std::vector<std::uint32_t>;

Result<Ranks, errors::AtomInvariantError> rank(const model::Topology& t) {
  auto valence = assign_valences_checked(t);
  EXPECT_TRUE(valence);
  return cip_rank_atoms(t, valence ? *valence : ValenceRows{}, std::nullopt);
}

ValenceRows rows_with_hydrogens(std::vector<std::int32_t> implicit) {
  return ValenceRows{std::vector<std::int32_t>(implicit.size(), 0), std::move(implicit)};
}

TEST(CipRankAtoms, RanksOfSmallMolecules) {
  struct Case {
    const char* line;
    Ranks ranks;
  };
  const std::vector<Case> cases = {
      {"C", {0}},
      {"CCO", {0, 1, 2}},
      {"c1ccccc1", {0, 0, 0, 0, 0, 0}},
      {"CC(C)C", {0, 1, 0, 0}},
      // The carbonyl oxygen outranks the hydroxyl: four copies of the carbon's rank beat two and a
      // hydrogen.
      {"CC(=O)O", {0, 1, 3, 2}},
      // Against a three- or four-connected phosphorus the double bond weighs 1, so P=O falls below P-OH.
      {"CP(C)(=O)O", {0, 3, 0, 1, 2}},
      // A CH2 bearing the oxygen outranks the CH: the highest neighbour is compared first.
      {"OCC(C)CO", {3, 2, 1, 0, 2, 3}},
      // Classes of several members whose parts arrive unsorted, some equal: the methyls split from
      // the CH and the quaternary carbon first and by their neighbour next; the arms stay tied.
      {"CC(C)(C)C(C)C", {1, 3, 1, 1, 2, 0, 0}},
      {"OCC(CO)(CO)CO", {2, 1, 0, 1, 2, 1, 2, 1, 2}},
      {"CCN(CC)C(=O)C(C)(C)C", {1, 3, 5, 3, 1, 4, 6, 2, 0, 0, 0}},
      {"[13CH4].C", {1, 0}},
      {"[CH4:2].[CH4:1]", {1, 0}},
      {"CC.O", {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = rank(parse_line(c.line));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.ranks);
  }
  // Eight neighbours on one atom, more than the compact refinement of small graphs takes, as in
  // C[Xe](C)(CC)(O)(O)(N)(N)CO.
  const model::Topology crowded =
      topology_of(11, {{1, 0}, {1, 2}, {1, 3}, {3, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {9, 10}},
                  {6, 54, 6, 6, 6, 8, 8, 7, 7, 6, 8});
  auto r = cip_rank_atoms(crowded, rows_with_hydrogens({3, 0, 3, 2, 3, 1, 1, 2, 2, 2, 1}), std::nullopt);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (Ranks{1, 7, 1, 2, 0, 6, 6, 4, 4, 3, 5}));
  auto empty = cip_rank_atoms(model::Topology{}, ValenceRows{}, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(ValidateCipRankInputs, ReportsTheFirstFailingCheck) {
  const model::Topology two = topology_of(2, {{0, 1}});
  model::Topology no_implicit = two;
  no_implicit.mutable_atom_field(AtomId{1}, &model::AtomProperties::no_implicit) = true;
  model::Topology map_too_big = two;
  map_too_big.mutable_atom_field(AtomId{1}, &model::AtomProperties::atom_map) = 2147483648u;
  model::Topology map_largest = two;
  map_largest.mutable_atom_field(AtomId{1}, &model::AtomProperties::atom_map) = 2147483647u;

  testing::BondRows star16, star15;
  for (std::uint64_t i = 1; i <= 16; ++i) star16.push_back({0, i});
  for (std::uint64_t i = 1; i <= 15; ++i) star15.push_back({0, i});

  struct Case {
    const char* name;
    model::Topology topology;
    ValenceRows valence;
    std::string message;  // empty: accepted
  };
  std::vector<Case> cases;
  cases.push_back(
      {"short explicit row", two, ValenceRows{{0}, {3, 3}}, "valence row explicit_valence has length 1, expected 2"});
  cases.push_back({"long implicit row", two, ValenceRows{{0, 0}, {3, 3, 3}},
                   "valence row implicit_hydrogens has length 3, expected 2"});
  // Only the low byte counts: 255 reads as -1.
  cases.push_back({"negative low byte", two, rows_with_hydrogens({3, 255}),
                   "implicit hydrogen value for atom 1 must be nonnegative, got -1"});
  cases.push_back({"low byte of 259 is 3", two, rows_with_hydrogens({3, 259}), ""});
  cases.push_back({"no_implicit atom is not read", no_implicit, rows_with_hydrogens({3, -1}), ""});
  cases.push_back({"map number 2^31", map_too_big, rows_with_hydrogens({3, 3}),
                   "atom map number 2147483648 on atom 1 exceeds the source signed-int range"});
  cases.push_back({"map number 2^31 - 1", map_largest, rows_with_hydrogens({3, 3}), ""});
  cases.push_back({"16 neighbours", topology_of(17, star16), rows_with_hydrogens(std::vector<std::int32_t>(17, 0)),
                   "atom 0 has 16 neighbors, but the source CIP feature stride supports at most 15"});
  cases.push_back(
      {"15 neighbours", topology_of(16, star15), rows_with_hydrogens(std::vector<std::int32_t>(16, 0)), ""});
  // The ranking meets an atom's bonds before it has seen the atoms after it: a check failing on a
  // later atom still comes first, and so does the hydrogen check of any atom before the others.
  model::Topology odd_bond_then_map = topology_of(3, {{0, 1, BondOrder::ThreeCenter}, {1, 2}});
  odd_bond_then_map.mutable_atom_field(AtomId{2}, &model::AtomProperties::atom_map) = 2147483648u;
  cases.push_back({"bond order, then map number", odd_bond_then_map, rows_with_hydrogens({3, 2, 3}),
                   "atom map number 2147483648 on atom 2 exceeds the source signed-int range"});
  cases.push_back({"bond order, then negative hydrogens", topology_of(3, {{0, 1, BondOrder::Other}, {1, 2}}),
                   rows_with_hydrogens({3, 2, 255}), "implicit hydrogen value for atom 2 must be nonnegative"});
  testing::BondRows odd_then_star = {{0, 1, BondOrder::ThreeCenter}};
  for (std::uint64_t i = 3; i <= 18; ++i) odd_then_star.push_back({2, i});
  cases.push_back({"bond order, then 16 neighbours", topology_of(19, odd_then_star),
                   rows_with_hydrogens(std::vector<std::int32_t>(19, 0)), "atom 2 has 16 neighbors"});
  std::vector<std::int32_t> star_then_negative(17, 0);
  star_then_negative[5] = -1;
  cases.push_back({"16 neighbours, then negative hydrogens", topology_of(17, star16),
                   rows_with_hydrogens(star_then_negative), "implicit hydrogen value for atom 5 must be nonnegative"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = validate_cip_rank_inputs(c.topology, c.valence);
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << checked.error().message();
      EXPECT_TRUE(cip_rank_atoms(c.topology, c.valence, std::nullopt));
    } else {
      ASSERT_FALSE(checked);
      EXPECT_TRUE(checked.error().message().starts_with(c.message)) << checked.error().message();
      EXPECT_EQ(cip_rank_atoms(c.topology, c.valence, std::nullopt).error(), checked.error());
    }
  }
}

TEST(IterateCipRanks, InvariantAndBondOrderErrors) {
  const model::Topology two = topology_of(2, {{0, 1}});
  const std::vector<std::int32_t> h = {3, 3};
  using Inv = std::vector<std::uint64_t>;
  struct Case {
    const char* name;
    model::Topology topology;
    Inv invariants;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"empty molecule, one invariant", model::Topology{}, {1}, "CIP invariant row has length 1, expected 0"},
      {"one invariant short", two, {1}, "CIP invariant row has length 1, expected 2"},
      {"2^31", two, {1, 2147483648u}, "CIP invariant 2147483648 for atom 1 exceeds the source signed-int range"},
      {"2^31 - 1", two, {1, 2147483647u}, ""},
      {"negative as signed 64-bit", two, {static_cast<std::uint64_t>(-5), 0}, ""},
      {"below the signed 32-bit range",
       two,
       {static_cast<std::uint64_t>(-2147483649LL), 0},
       "CIP invariant -2147483649 for atom 0 exceeds the source signed-int range"},
      {"three-centre bond",
       topology_of(2, {{0, 1, BondOrder::ThreeCenter}}),
       {1, 1},
       "bond 0 has unsupported CIP-ranking order ThreeCenter"},
      {"other bond, even without ties",
       topology_of(2, {{0, 1, BondOrder::Other}}),
       {1, 2},
       "bond 0 has unsupported CIP-ranking order Other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int32_t> rows(c.topology.atom_count(), 0);
    auto r = iterate_cip_ranks(c.topology, rows, c.invariants, false, std::nullopt);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST(IterateCipRanks, BondsWithoutOrderAddNothing) {
  // 0-1-2 with bond 1-2 of the given order: with a single bond the ends match; an ionic or zero
  // bond leaves atom 2 with nothing to append and atom 1 looking like the end atom 0.
  struct Case {
    BondOrder order;
    Ranks ranks;
  };
  const Case cases[] = {
      {BondOrder::Single, {0, 1, 0}},
      {BondOrder::Ionic, {1, 1, 0}},
      {BondOrder::Zero, {1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.order));
    const model::Topology t = topology_of(3, {{0, 1}, {1, 2, c.order}});
    auto r = cip_rank_atoms(t, rows_with_hydrogens({0, 0, 0}), std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.ranks);
  }
}

TEST(IterateCipRanks, BondsWeighAsCopiesOfTheNeighboursRank) {
  // Every atom starts in one class with no hydrogens, so only the copies appended per bond can
  // tell atoms apart: a double bond appends as many as two single bonds to the same class.
  struct Case {
    const char* name;
    model::Topology topology;
    Ranks ranks;
  };
  const std::vector<Case> cases = {
      {"0=2 against 1-3, 1-4 and 3-4",
       topology_of(5, {{0, 2, BondOrder::Double}, {1, 3}, {1, 4}, {3, 4}}),
       {0, 0, 0, 0, 0}},
      {"0#2 against 1=3", topology_of(4, {{0, 2, BondOrder::Triple}, {1, 3, BondOrder::Double}}), {1, 0, 1, 0}},
      // Tied with 1 at first, 3 and 4 then see a neighbour of that higher class.
      {"0-1-2 against 3=4", topology_of(5, {{0, 1}, {1, 2}, {3, 4, BondOrder::Double}}), {0, 1, 0, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int32_t> h(c.topology.atom_count(), 0);
    const std::vector<std::uint64_t> equal(c.topology.atom_count(), 1);
    auto r = iterate_cip_ranks(c.topology, h, equal, true, std::nullopt);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.ranks);
  }
}

TEST(IterateCipRanks, EveryOrderWeighsTwiceItsBondOrder) {
  // Two separate bonds 0-2 and 1-3 of the two orders, all atoms seeded alike: the ends of the
  // heavier bond rank above the other's, and bonds of one weight leave all four tied.
  struct Order {
    BondOrder order;
    int weight;
  };
  const Order orders[] = {
      {BondOrder::Single, 2},       {BondOrder::DativeOne, 2}, {BondOrder::Dative, 2},      {BondOrder::OneAndHalf, 3},
      {BondOrder::Aromatic, 3},     {BondOrder::Double, 4},    {BondOrder::TwoAndHalf, 5},  {BondOrder::Triple, 6},
      {BondOrder::ThreeAndHalf, 7}, {BondOrder::Quadruple, 8}, {BondOrder::FourAndHalf, 9}, {BondOrder::Quintuple, 10},
      {BondOrder::FiveAndHalf, 11}, {BondOrder::Hextuple, 12},
  };
  const std::vector<std::int32_t> h(4, 0);
  const std::vector<std::uint64_t> equal(4, 1);
  for (const Order& a : orders)
    for (const Order& b : orders) {
      SCOPED_TRACE(std::to_string(static_cast<int>(a.order)) + " against " + std::to_string(static_cast<int>(b.order)));
      const model::Topology t = topology_of(4, {{0, 2, a.order}, {1, 3, b.order}});
      auto r = iterate_cip_ranks(t, h, equal, true, std::nullopt);
      ASSERT_TRUE(r) << r.error().message();
      const Ranks expected = a.weight == b.weight  ? Ranks{0, 0, 0, 0}
                             : a.weight > b.weight ? Ranks{1, 0, 1, 0}
                                                   : Ranks{0, 1, 0, 1};
      EXPECT_EQ(*r, expected);
    }
}

TEST(IterateCipRanks, SeedingKeepsOnlyTheInvariantAsPrefix) {
  const model::Topology t = parse_line("CCO");
  const std::vector<std::int32_t> h = {3, 2, 1};
  const std::vector<std::uint64_t> equal = {7, 7, 7};
  // Seeded, the element is forgotten: the oxygen with one neighbour and one hydrogen ranks lowest.
  auto seeded = iterate_cip_ranks(t, h, equal, true, std::nullopt);
  ASSERT_TRUE(seeded);
  EXPECT_EQ(*seeded, (Ranks{1, 2, 0}));
  auto unseeded = iterate_cip_ranks(t, h, equal, false, std::nullopt);
  ASSERT_TRUE(unseeded);
  EXPECT_EQ(*unseeded, (Ranks{0, 1, 2}));
}

TEST(IterateCipRanks, ReusedWorkspaceKeepsNoRowOfTheCallBefore) {
  const model::Topology t = parse_line("CCO");
  const std::vector<std::int32_t> h = {3, 2, 1};
  const std::vector<std::uint64_t> equal = {7, 7, 7};
  // An unseeded call leaves its element row behind; the seeded call after it must not read it.
  ASSERT_EQ(iterate_cip_ranks(t, h, equal, false, std::nullopt), (Ranks{0, 1, 2}));
  EXPECT_EQ(iterate_cip_ranks(t, h, equal, true, std::nullopt), (Ranks{1, 2, 0}));
}

TEST(IterateCipRanks, HydrogensCountUnlessTheQueryPredicateIsExplicit) {
  // Two lone carbons told apart only by their hydrogens; no_implicit hides the implicit row.
  model::Topology t = topology_of(2, {});
  const std::vector<std::uint64_t> inv = {1, 1};
  const std::vector<std::int32_t> h = {4, 2};
  EXPECT_EQ(iterate_cip_ranks(t, h, inv, false, std::nullopt), (Ranks{1, 0}));

  std::vector<model::QueryAtom> query(2);
  query[1].id = AtomId{1};
  EXPECT_EQ(iterate_cip_ranks(t, h, inv, false, std::span<const model::QueryAtom>(query)), (Ranks{0, 0}));
  for (auto& q : query) q.predicate_origin = model::PredicateOrigin::CarrierDerived;
  EXPECT_EQ(iterate_cip_ranks(t, h, inv, false, std::span<const model::QueryAtom>(query)), (Ranks{1, 0}));

  t.mutable_atom_field(AtomId{0}, &model::AtomProperties::no_implicit) = true;
  t.mutable_atom_field(AtomId{1}, &model::AtomProperties::explicit_hydrogens) = 1;
  EXPECT_EQ(iterate_cip_ranks(t, h, inv, false, std::nullopt), (Ranks{0, 1}));

  // Hydrogens rank below any neighbour, even 300 of them (more than the compact refinement of
  // small graphs holds): the lone atom ranks below the bonded pair.
  model::Topology lone = topology_of(3, {{1, 2}});
  lone.mutable_atom_field(AtomId{0}, &model::AtomProperties::explicit_hydrogens) = 255;
  const std::vector<std::int32_t> many = {45, 0, 0};
  EXPECT_EQ(iterate_cip_ranks(lone, many, std::vector<std::uint64_t>(3, 1), true, std::nullopt), (Ranks{0, 1, 1}));
}

// The standard ranking computes its starting invariants itself: it must rank as the refinement of
// `cip_starting_invariants` does, isotopes, map numbers, heavy elements and bonds of no order included.
TEST(CipRankAtoms, RanksAsTheStartingInvariantsRefined) {
  const char* const lines[] = {
      "CC(=O)O",         "[13CH4].C",         "[2H]C([2H])([2H])OC", "[12CH3]C[14CH3]",
      "[CH4:2].[CH4:1]", "[CH3:7]C[CH3:7]",   "[OH:3]C[13CH2:3]O",   "[U].[Xe].[Og]C",
      "C[Pt](Cl)(Cl)N",  "[Na+].[O-]C(=O)CC", "[238U][235U]",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const model::Topology t = parse_line(line);
    auto valence = assign_valences_checked(t);
    ASSERT_TRUE(valence);
    auto invariants = cip_starting_invariants(t, std::nullopt);
    ASSERT_TRUE(invariants);
    auto standard = cip_rank_atoms(t, *valence, std::nullopt);
    auto refined = iterate_cip_ranks(t, valence->implicit_hydrogens, *invariants, false, std::nullopt);
    ASSERT_TRUE(standard && refined);
    EXPECT_EQ(*standard, *refined);
  }
  // An ionic bond weighs nothing: it leaves both ends as if unbonded.
  const model::Topology ionic = topology_of(4, {{0, 1, BondOrder::Ionic}, {1, 2}, {2, 3}}, {11, 8, 6, 6});
  const ValenceRows rows = rows_with_hydrogens({0, 0, 2, 3});
  std::vector<std::uint64_t> invariants;
  for (const model::Atom& atom : ionic.atoms()) invariants.push_back(cip_atom_invariant(atom));
  auto standard = cip_rank_atoms(ionic, rows, std::nullopt);
  auto refined = iterate_cip_ranks(ionic, rows.implicit_hydrogens, invariants, false, std::nullopt);
  ASSERT_TRUE(standard && refined);
  EXPECT_EQ(*standard, *refined);
}

// Graphs of up to 255 atoms are refined by a more compact partition than larger ones; both must
// make the same splits in the same order. Lone dummy atoms rank below every element and never split,
// so 300 of them lift a fixture past that size and only raise its ranks by one.
TEST(CipRankAtoms, LargeGraphsRankAsSmallOnes) {
  const char* const lines[] = {
      "CC(=O)O",
      "OCC(CO)(CO)CO",
      "CCN(CC)C(=O)C(C)(C)C",
      "CP(C)(=O)O",
      "CC(=O)Oc1ccccc1C(=O)O",
      "CN1CCC[C@H]1c1cccnc1",
      "NC(Cc1c[nH]c2ccccc12)C(=O)O",
      "C1CC2CCC1CC2",
      "CCCCCCCCCCCC",
      "c1ccc2cc3ccccc3cc2c1",
      "CC(C)(C)c1ccc(cc1)S(=O)(=O)N",
      "C[N+](C)(C)CC(=O)[O-]",
      "[2H]C([2H])([2H])OC(C#N)/C=C/Cl",
      "[CH4:2].[CH4:1].[13CH4].C",
      // Two quaternary carbons of four different neighbours each: parts of four runs and no
      // hydrogens, as many words as the 64-bit part holds.
      "NC(O)(F)C(Cl)(Br)CC",
      // Atoms of two weighed neighbours of one class by bonds of different weights (C=C-C, N#C-C)
      // and of two classes, in either order of their slots.
      "C=CC(C)=CC",
      "N#CCC#N",
      "OC=CC(=O)CN",
      "C1=CC=CC1",
      // Beside a hexafluorophosphate every class, the amide's too, takes the 128-bit part.
      "CCN(CC)C(=O)C(C)(C)C.F[P-](F)(F)(F)(F)F",
      // Rings joined 1,4, refined from both ends: each pass splits a few members off classes of
      // nearly every atom, which keep their id while those few move.
      "C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)",
  };
  std::string dummies;
  for (int i = 0; i < 300; ++i) dummies += ".[*]";
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    auto small = rank(parse_line(line));
    auto large = rank(parse_line(std::string(line) + dummies));
    ASSERT_TRUE(small && large);
    ASSERT_EQ(large->size(), small->size() + 300);
    Ranks expected = *small;
    for (std::uint32_t& r : expected) ++r;
    expected.resize(large->size(), 0);
    EXPECT_EQ(*large, expected);
  }
}

// The ranking keeps its rows per thread and only grows them: what a larger molecule, or one of
// other classes, left in them must not reach the next call. Each molecule is ranked alone on a fresh
// thread, then again on this one after all the others, larger and smaller, in both orders.
TEST(CipRankAtoms, RanksDoNotDependOnTheCallsBefore) {
  const char* const lines[] = {
      "C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)C1CCC(CC1)",
      "CCN(CC)C(=O)C(C)(C)C",
      "NC(O)(F)C(Cl)(Br)CC",
      "OCC(CO)(CO)CO",
      "CC(=O)Oc1ccccc1C(=O)O",
      "c1ccccc1",
      "CCO",
      "CC.O",
      "C",
  };
  std::vector<model::Topology> molecules;
  for (const char* line : lines) molecules.push_back(parse_line(line));
  std::vector<Ranks> alone(molecules.size());
  for (std::size_t k = 0; k < molecules.size(); ++k)
    std::thread([&] {
      auto r = rank(molecules[k]);
      if (r) alone[k] = *std::move(r);
    }).join();
  for (int reversed = 0; reversed < 2; ++reversed)
    for (std::size_t step = 0; step < molecules.size(); ++step) {
      const std::size_t k = reversed ? molecules.size() - 1 - step : step;
      SCOPED_TRACE(lines[k]);
      ASSERT_EQ(alone[k].size(), molecules[k].atom_count());
      EXPECT_EQ(rank(molecules[k]), alone[k]);
    }
}

// A symmetric chain is refined one bond inwards per pass from both ends, so 30,000 atoms take
// 15,000 passes; the ranks still come out as each atom's distance to the nearer end.
TEST(CipRankAtoms, RanksALongSymmetricChain) {
  constexpr std::uint64_t n = 30000;
  testing::BondRows bonds;
  for (std::uint64_t i = 0; i + 1 < n; ++i) bonds.push_back({i, i + 1});
  const model::Topology t = topology_of(n, bonds);
  auto r = rank(t);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), n);
  std::uint64_t wrong = 0;
  for (std::uint64_t i = 0; i < n; ++i) wrong += (*r)[i] != std::min(i, n - 1 - i);
  EXPECT_EQ(wrong, 0u);
}

// A polypeptide backbone with side chains, as large as a small protein: the refinement must finish
// and tell the two termini apart.
TEST(CipRankAtoms, RanksAProteinSizedChain) {
  constexpr std::uint64_t residues = 6000;
  testing::BondRows bonds;
  std::vector<unsigned> elements;
  std::uint64_t previous_carbonyl = 0;
  for (std::uint64_t r = 0; r < residues; ++r) {
    const std::uint64_t n = elements.size();
    // N, CA, C, O, CB, and a hydroxyl on every third side chain.
    elements.insert(elements.end(), {7, 6, 6, 8, 6});
    bonds.push_back({n, n + 1});
    bonds.push_back({n + 1, n + 2});
    bonds.push_back({n + 2, n + 3, BondOrder::Double});
    bonds.push_back({n + 1, n + 4});
    if (r % 3 == 0) {
      elements.push_back(8);
      bonds.push_back({n + 4, n + 5});
    }
    if (r > 0) bonds.push_back({previous_carbonyl, n});
    previous_carbonyl = n + 2;
  }
  const model::Topology t = topology_of(elements.size(), bonds, elements);
  ASSERT_GT(t.atom_count(), 30000u);
  auto r = rank(t);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), t.atom_count());
  // The first nitrogen (one heavy neighbour) and the one of the second residue differ.
  EXPECT_NE((*r)[0], (*r)[5 + 1]);
  for (std::uint32_t v : *r) EXPECT_LT(v, t.atom_count());
}

}  // namespace
}  // namespace quillmere::core
