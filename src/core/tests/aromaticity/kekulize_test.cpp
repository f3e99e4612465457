#include "quillmere/core/aromaticity/kekulize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/benzenoids.hpp"
#include "support/line_notation.hpp"

namespace quillmere::core {
namespace {

using testing::parse_line;
using types::BondOrder;

constexpr KekulizeParams k_default{};

KekuleResult kekulized(const model::Topology& t, const KekulizeParams& params = k_default) {
  auto r = kekulize(t, params);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *std::move(r) : KekuleResult{};
}

// Double bonds at each atom of the result.
std::vector<int> double_bonds_per_atom(const model::Topology& t) {
  std::vector<int> count(t.atom_count(), 0);
  for (const auto& b : t.bonds()) {
    if (b.order != BondOrder::Double) continue;
    ++count[index(b.begin)];
    ++count[index(b.end)];
  }
  return count;
}

// Every aromatic carbon of the input has exactly one double bond, nothing aromatic is left, and the
// total valence of every atom is what it was.
void expect_kekule_structure(const model::Topology& input, const KekuleResult& r) {
  const auto doubles = double_bonds_per_atom(r.topology);
  for (const auto& a : input.atoms()) {
    if (a.properties.is_aromatic && a.element.atomic_number() == 6 && a.properties.formal_charge == 0) {
      EXPECT_EQ(doubles[index(a.id)], 1) << "atom " << index(a.id);
    }
    EXPECT_FALSE(r.topology.atom(a.id).properties.is_aromatic);
  }
  for (const auto& b : r.topology.bonds()) {
    EXPECT_FALSE(b.is_aromatic);
    EXPECT_NE(b.order, BondOrder::Aromatic);
  }
}

TEST(Kekulize, BenzeneAlternates) {
  const auto t = parse_line("c1ccccc1");
  auto before = assign_valences(ValenceGraph(t), false);
  ASSERT_TRUE(before.has_value());
  const auto r = kekulized(t);
  expect_kekule_structure(t, r);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_NE(r.topology.bonds()[k].order, r.topology.bonds()[(k + 1) % 6].order) << "bond " << k;
  }
  EXPECT_EQ(r.explicit_valence, before->explicit_valence);
  EXPECT_EQ(r.implicit_hydrogens, before->implicit_hydrogens);
  EXPECT_TRUE(r.released_hydrogen_atoms.empty());
  EXPECT_TRUE(r.ring_info.has_value());
}

TEST(Kekulize, AromaticSystemsTable) {
  const char* lines[] = {
      "c1ccc2ccccc2c1",                          // naphthalene
      "c1ccc2cc3ccccc3cc2c1",                    // anthracene
      "c1ccc2c(c1)ccc1ccccc12",                  // phenanthrene
      "c1cc2ccc3cccc4ccc(c1)c2c34",              // pyrene
      "c1cc2ccc3ccc4ccc5ccc6ccc1c1c2c3c4c5c61",  // coronene
      "c1ccc2cccc2cc1",                          // azulene
      "c1ccc(cc1)-c1ccccc1",                     // biphenyl: two systems
      "c1cc[nH]c1",                              // pyrrole
      "c1ccncc1",                                // pyridine
      "c1cc[nH+]cc1",                            // pyridinium
      "c1ccoc1",                                 // furan
      "c1ccsc1",                                 // thiophene
      "c1ccc2[nH]ccc2c1",                        // indole
      "Cn1cnc2c1c(=O)n(C)c(=O)n2C",              // caffeine
      "O=n1ccccc1",                              // a five-valent ring nitrogen
      "c1cc[cH+]ccc1",                           // tropylium: the cationic carbon takes no double bond
      "*1cccc1",                                 // the dummy atom is withdrawn
      "c1c[nH]c[n+2]1",                          // three outer electrons left: it bonds with each, as boron does
      "c1c[p+2]c[nH]1",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const auto t = parse_line(line);
    expect_kekule_structure(t, kekulized(t));
    expect_kekule_structure(t, kekulized(t, {.canonical = false}));
  }
}

TEST(Kekulize, LargeFusedSheet) {
  const auto t = testing::aromatic_sheet(40, 51);  // 2,040 carbons
  expect_kekule_structure(t, kekulized(t));
}

// A wedge or dash on a bond the search made double and then undid, by backtracking or by giving
// up before the exact matching, must come back with the single bond.
TEST(Kekulize, WedgesSurviveOnBondsLeftSingle) {
  struct Case {
    const char* name;
    model::Topology topology;
  };
  const Case cases[] = {
      {"naphthalene", parse_line("c1ccc2ccccc2c1")},
      {"azulene", parse_line("c1ccc2cccc2cc1")},
      {"pyrene", parse_line("c1cc2ccc3cccc4ccc(c1)c2c34")},
      {"sheet", testing::aromatic_sheet(12, 15)},
  };
  for (const auto& c : cases) {
    model::Topology wedged = c.topology;
    for (std::size_t k = 0; k < wedged.bond_count(); ++k) {
      wedged.mutable_bond_field(BondId{k}, &model::Bond::direction) = types::BondDirection::BeginWedge;
    }
    const auto r = kekulized(wedged);
    for (const auto& b : r.topology.bonds()) {
      const auto want = b.order == BondOrder::Double ? types::BondDirection::None : types::BondDirection::BeginWedge;
      EXPECT_EQ(b.direction, want) << c.name << " bond " << index(b.id);
    }
  }
}

TEST(Kekulize, ReleasedRingHydrogens) {
  struct Case {
    const char* line;
    bool released;
  };
  const Case cases[] = {
      {"c1cc[nH]c1", true},
      {"c1cc[pH]c1", true},
      {"c1cc[nH+]cc1", false},  // charged
      {"c1cc[nH2+]c1", false},  // two hydrogens
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto t = parse_line(c.line);
    auto r = kekulize(t, k_default);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const std::uint64_t n = 3;  // the heteroatom
    const auto& p = r->topology.atom(AtomId{n}).properties;
    if (c.released) {
      EXPECT_EQ(r->released_hydrogen_atoms, std::vector<AtomId>{AtomId{n}});
      EXPECT_EQ(p.explicit_hydrogens, 0);
      EXPECT_FALSE(p.no_implicit);
      EXPECT_EQ((*r->implicit_hydrogens)[n], 1);
    } else {
      EXPECT_TRUE(r->released_hydrogen_atoms.empty());
      EXPECT_EQ(p.explicit_hydrogens, t.atom(AtomId{n}).properties.explicit_hydrogens);
    }
  }
}

TEST(Kekulize, FlagsStayWithoutMarking) {
  const auto t = parse_line("c1ccccc1");
  const auto r = kekulized(t, {.mark_atoms_bonds = false});
  EXPECT_EQ(double_bonds_per_atom(r.topology), std::vector<int>(6, 1));
  for (const auto& b : r.topology.bonds()) EXPECT_TRUE(b.is_aromatic);
  for (const auto& a : r.topology.atoms()) EXPECT_TRUE(a.properties.is_aromatic);
}

TEST(Kekulize, NothingAromaticIsLeftAlone) {
  const auto t = parse_line("CC(=O)O");
  const auto r = kekulized(t);
  EXPECT_EQ(r.topology, t);
  EXPECT_FALSE(r.ring_info.has_value());

  const ValenceRows rows{};
  auto empty = kekulize_with_state(model::Topology{}, k_default, nullptr, nullptr, &rows);
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->ring_info.has_value());
  EXPECT_EQ(empty->explicit_valence, std::vector<std::int32_t>{});
}

// ---- systems without a Kekule structure ------------------------------------------------------------

std::vector<AtomId> ids(std::initializer_list<std::uint64_t> list) {
  std::vector<AtomId> out;
  for (auto a : list) out.push_back(AtomId{a});
  return out;
}

// A five-carbon aromatic ring fused, through two furan-like oxygens, to a ring of k dummy atoms: the
// carbons cannot pair whatever the dummies do, and every dummy is an uncertain candidate.
std::string odd_ring_with_dummies(int k) {
  std::string s = "c1cc2o";
  for (int i = 0; i < k; ++i) s += ":*";
  return s + ":o:c2c1";
}

TEST(Kekulize, NotKekulizableNamesTheCandidates) {
  struct Case {
    std::string line;
    std::vector<AtomId> problem_atoms;
  };
  const Case cases[] = {
      {"c1cccc1", ids({0, 1, 2, 3, 4})},
      {"c1cc2cccc3cccc(c1)c23", ids({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},  // phenalenyl
      {"c1ccccc1.c1cccc1", ids({6, 7, 8, 9, 10})},                                 // the failing system alone
      // After all seven subsets of the three dummies fail, the flags before any was withdrawn.
      {odd_ring_with_dummies(3), ids({0, 1, 2, 4, 5, 6, 8, 9})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto t = parse_line(c.line);
    auto r = kekulize(t, k_default);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), KekulizeError(KekulizeError::NotKekulizable{c.problem_atoms})) << r.error().message();

    auto outcome = try_kekulize(t, k_default);
    ASSERT_TRUE(outcome.has_value());
    const auto* un = std::get_if<Unkekulized>(&*outcome);
    ASSERT_NE(un, nullptr);
    EXPECT_EQ(un->topology, t);
    EXPECT_EQ(un->problem_atoms, c.problem_atoms);
  }
  EXPECT_EQ(KekulizeError(KekulizeError::NotKekulizable{ids({3, 7})}).message(),
            "could not kekulize molecule; remaining atoms: [3, 7]");
}

// A dummy atom may take a double bond over a single bond the text left implicit, never
// over a bond of another order: "~" stays "~", and a ring that would need it fails instead.
TEST(Kekulize, OnlySingleBondsAtADummyMayBecomeDouble) {
  // The ring bond between atom 3 and the dummy atom 4 read from "~".
  const auto unspecified = [](model::Topology t) {
    for (const model::AdjacencyEntry& e : t.neighbors(AtomId{3})) {
      if (e.neighbor != AtomId{4}) continue;
      t.mutable_bond_field(e.bond, &model::Bond::order) = BondOrder::Unspecified;
      t.mutable_bond_field(e.bond, &model::Bond::is_aromatic) = false;
    }
    return t;
  };
  const auto kept = unspecified(parse_line("c1ccc*1C"));
  const auto r = kekulized(kept);
  expect_kekule_structure(kept, r);
  for (const model::AdjacencyEntry& e : r.topology.neighbors(AtomId{3})) {
    if (e.neighbor == AtomId{4}) {
      EXPECT_EQ(r.topology.bond(e.bond).order, BondOrder::Unspecified);
    }
  }

  auto refused = kekulize(unspecified(parse_line("o1ccc*1")), k_default);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().get_if<KekulizeError::NotKekulizable>(), nullptr) << refused.error().message();
}

// A single bond at a dummy atom may take a double bond, so the dummy's valence rows are counted
// again from the result: left as read, they let aromaticity perception take a dummy with two
// double bonds in a ring for aromatic, and the aromatic text then did not kekulize.
TEST(Kekulize, ADummyThatGainsADoubleBondIsCountedAgain) {
  const auto t = parse_line("c1=2c(c1)ccc*2");
  const auto r = kekulized(t);
  ASSERT_TRUE(r.explicit_valence);
  EXPECT_EQ(double_bonds_per_atom(r.topology)[6], 2);
  EXPECT_EQ((*r.explicit_valence)[6], 4);
}

TEST(Kekulize, TooManyDummyQuestions) {
  const auto t = parse_line(odd_ring_with_dummies(32));
  auto r = kekulize(t, k_default);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), KekulizeError(KekulizeError::QuestionSubsetOverflow{.questions = 32, .bit_width = 32}));
}

// Twenty questions would be a million further searches; the budget ends the enumeration instead.
TEST(Kekulize, QuestionEnumerationIsBounded) {
  const auto t = parse_line(odd_ring_with_dummies(20));
  auto r = kekulize(t, k_default);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().get_if<KekulizeError::NotKekulizable>(), nullptr) << r.error().message();
}

TEST(Kekulize, AromaticAtomOutsideRings) {
  const auto t = parse_line("[cH3]C");
  auto r = kekulize(t, k_default);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), KekulizeError(KekulizeError::AromaticAtomOutsideRing{AtomId{0}}));
  auto outcome = try_kekulize(t, k_default);
  ASSERT_TRUE(outcome.has_value());
  ASSERT_TRUE(std::holds_alternative<Unkekulized>(*outcome));
  EXPECT_EQ(std::get<Unkekulized>(*outcome).problem_atoms, ids({0}));

  // With a bond left out the atom only loses its flag.
  const std::vector<std::uint8_t> atoms{1, 1}, bonds{0};
  auto partial = assign_kekule_structure(t, atoms, bonds, k_default, nullptr, nullptr, nullptr);
  ASSERT_TRUE(partial.has_value()) << partial.error().message();
  EXPECT_FALSE(partial->topology.atom(AtomId{0}).properties.is_aromatic);
}

// ---- inputs ----------------------------------------------------------------------------------------

TEST(Kekulize, InputChecks) {
  const auto t = parse_line("c1ccccc1");
  const std::vector<std::uint8_t> six(6, 1), five(5, 1);
  const ValenceRows both_short{std::vector<std::int32_t>(5, -1), std::vector<std::int32_t>(5, -1)};
  const ValenceRows implicit_short{std::vector<std::int32_t>(6, -1), std::vector<std::int32_t>(2, -1)};
  struct Case {
    const char* name;
    std::span<const std::uint8_t> atoms;
    std::span<const std::uint8_t> bonds;
    const ValenceRows* rows;
    KekulizeError expected;
  };
  const Case cases[] = {
      {"atoms", five, six, nullptr, KekulizeError::AtomSelectionLength{6, 5}},
      {"bonds", six, five, nullptr, KekulizeError::BondSelectionLength{6, 5}},
      {"explicit row first", six, six, &both_short, KekulizeError::MatchingStateLength{"explicit valence", 6, 5}},
      {"implicit row", six, six, &implicit_short, KekulizeError::MatchingStateLength{"implicit valence", 6, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = assign_kekule_structure(t, c.atoms, c.bonds, k_default, nullptr, nullptr, c.rows);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.expected) << r.error().message();
  }
  EXPECT_EQ(KekulizeError(KekulizeError::AtomSelectionLength{12, 10}).message(),
            "atom selection length 10 does not match topology atom count 12");
}

TEST(Kekulize, RingStateNamingMissingAtomsIsRefused) {
  const auto t = parse_line("c1ccccc1");
  auto rings = SourceRingInfo::from_rings(9, 6, IndexRows::from_lists({{0, 1, 2, 3, 4, 8}}),
                                          IndexRows::from_lists({{0, 1, 2, 3, 4, 5}}));
  ASSERT_TRUE(rings.has_value());
  rings->set_find_type(RingFindType::Sssr);
  auto r = kekulize_with_state(t, {.canonical = false}, nullptr, &*rings, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().get_if<KekulizeError::RingFinding>(), nullptr) << r.error().message();
}

model::QueryAtom query_atom(const model::Atom& a) {
  return {.id = a.id,
          .identity = model::AtomIdentity::element(a.element),
          .properties = a.properties,
          .predicate = {},
          .predicate_origin = model::PredicateOrigin::CarrierDerived};
}

TEST(Kekulize, QueryFixedOrdersStay) {
  const auto t = parse_line("c1ccccc1");
  std::vector<model::QueryAtom> qa;
  for (const auto& a : t.atoms()) qa.push_back(query_atom(a));
  for (auto origin : {model::PredicateOrigin::Explicit, model::PredicateOrigin::CarrierDerived}) {
    std::vector<model::QueryBond> qb;
    for (const auto& b : t.bonds())
      qb.push_back({.bond = b, .predicate = {}, .predicate_origin = model::PredicateOrigin::CarrierDerived});
    qb[0].predicate = model::BondPredicateTree::negate(model::BondPredicate::Order{BondOrder::Double});
    qb[0].predicate_origin = origin;
    const KekuleQueryState query{qa, qb};
    auto r = kekulize(t, k_default, &query);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    const auto& b0 = r->topology.bonds()[0];
    if (origin == model::PredicateOrigin::Explicit) {
      EXPECT_EQ(b0.order, BondOrder::Aromatic);
      EXPECT_TRUE(b0.is_aromatic);
    } else {
      expect_kekule_structure(t, *r);
    }
  }

  std::vector<model::QueryBond> too_few;
  const KekuleQueryState mismatched{qa, too_few};
  auto r = kekulize(t, k_default, &mismatched);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().get_if<KekulizeError::InvalidQueryState>(), nullptr);
}

// The sanitizer passes a molecule over when nothing in it is aromatic and its rows need no second
// count: the step would hand both back as they are. An aromatic flag on an atom or a bond, an
// Aromatic order without the flag, and rows the step counts again or refuses all need the step.
TEST(Kekulize, LeftAsIsOnlyWhereTheStepChangesNothing) {
  struct Case {
    const char* name;
    const char* line;
    void (*edit)(model::Topology&, ValenceRows&);
    bool as_is;
  };
  using T = model::Topology;
  const Case cases[] = {
      {"chain", "CC(=O)O", nullptr, true},
      {"Kekule benzene", "C1=CC=CC=C1", nullptr, true},
      {"no atoms", "", nullptr, true},
      {"aromatic benzene", "c1ccccc1", nullptr, false},
      {"an atom flagged aromatic", "C1=CC=CC=C1",
       [](T& t, ValenceRows&) { t.mutable_atom_field(AtomId{2}, &model::AtomProperties::is_aromatic) = true; }, false},
      {"a single bond flagged aromatic", "C1=CC=CC=C1",
       [](T& t, ValenceRows&) { t.mutable_bond_field(BondId{1}, &model::Bond::is_aromatic) = true; }, false},
      {"an Aromatic order without the flag", "C1=CC=CC=C1",
       [](T& t, ValenceRows&) {
         t.mutable_bond_field(BondId{1}, &model::Bond::order) = BondOrder::Aromatic;
         t.mutable_bond_field(BondId{1}, &model::Bond::is_aromatic) = false;
       },
       false},
      {"an explicit valence to count", "CC(=O)O", [](T&, ValenceRows& r) { r.explicit_valence[2] = -1; }, false},
      {"an explicit valence that reads as -1", "CC(=O)O", [](T&, ValenceRows& r) { r.explicit_valence[2] = 255; },
       false},
      {"a negative explicit valence", "CC(=O)O", [](T&, ValenceRows& r) { r.explicit_valence[1] = -3; }, false},
      {"an implicit count to refuse", "CC(=O)O", [](T&, ValenceRows& r) { r.implicit_hydrogens[0] = -1; }, false},
      {"no implicit count where none is taken", "CC(=O)O",
       [](T& t, ValenceRows& r) {
         t.mutable_atom_field(AtomId{0}, &model::AtomProperties::no_implicit) = true;
         r.implicit_hydrogens[0] = -1;
       },
       true},
      {"short rows", "CC(=O)O", [](T&, ValenceRows& r) { r.implicit_hydrogens.pop_back(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = parse_line(c.line);
    auto found = assign_valences(ValenceGraph(t), false);
    ASSERT_TRUE(found.has_value()) << found.error().message();
    ValenceRows rows = *std::move(found);
    if (c.edit) c.edit(t, rows);
    EXPECT_EQ(kekule_step_leaves_as_is(t, rows), c.as_is);
    // Told the bonds' answer, the test gives the same for the atoms and rows.
    const bool aromatic_bond = std::ranges::any_of(
        t.bonds(), [](const model::Bond& b) { return b.is_aromatic || b.order == BondOrder::Aromatic; });
    EXPECT_EQ(kekule_step_leaves_as_is(t, rows, aromatic_bond), c.as_is);
    if (!c.as_is || c.edit) continue;
    // Unedited rows are what the step would count itself, so it gives them back unchanged.
    const KekulizeParams params{.mark_atoms_bonds = true, .canonical = false};
    auto r = kekulize_with_state(t, params, nullptr, nullptr, &rows);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->topology, t);
    EXPECT_FALSE(r->ring_info.has_value());
    EXPECT_EQ(r->explicit_valence, rows.explicit_valence);
    EXPECT_EQ(r->implicit_hydrogens, rows.implicit_hydrogens);
  }
  // What an aromatic flag alone makes the step do: it clears it.
  model::Topology flagged = parse_line("C1=CC=CC=C1");
  flagged.mutable_atom_field(AtomId{2}, &model::AtomProperties::is_aromatic) = true;
  auto cleared = kekulize(flagged, {.mark_atoms_bonds = true, .canonical = false});
  ASSERT_TRUE(cleared.has_value()) << cleared.error().message();
  EXPECT_NE(cleared->topology, flagged);
}

}  // namespace
}  // namespace quillmere::core
