// Tests of ring stereo relations: partners of 1,4- and 1,3,5-substituted rings with their signs,
// keep flags and property updates, stored properties that decide or break the search, nitrogen
// and carbanion centres, the ring state used, and a long chain of substituted rings.
#include "quillmere/core/stereo/ring_stereo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/ranking/cip_ranks.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/bridgehead_coupling.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "support/slash_readback.hpp"

namespace quillmere::core {
namespace {

using testing::parse;
using types::ChiralTag;

constexpr ChiralTag CW = ChiralTag::TetrahedralCw;
constexpr ChiralTag CCW = ChiralTag::TetrahedralCcw;

struct RingPrepared {
  model::Topology topology;
  ValenceRows valence;
  std::vector<std::uint32_t> ranks;
  SourceRingInfo rings;
};

RingPrepared prepare_ring(model::Topology t) {
  RingPrepared p;
  auto valence = assign_valences_checked(t);
  EXPECT_TRUE(valence.has_value());
  if (valence) p.valence = *std::move(valence);
  auto ranks = cip_rank_atoms(t, p.valence, std::nullopt);
  EXPECT_TRUE(ranks.has_value());
  if (ranks) p.ranks = *std::move(ranks);
  auto rings = compute_ring_info_for_topology(t, false);
  EXPECT_TRUE(rings.has_value());
  if (rings) p.rings = *std::move(rings);
  p.topology = std::move(t);
  return p;
}

model::Topology tagged(std::string_view smiles, std::vector<std::pair<std::uint64_t, ChiralTag>> tags) {
  model::Topology t = parse(smiles);
  for (auto [atom, tag] : tags) t.mutable_atom_field(AtomId{atom}, &model::AtomProperties::chiral_tag) = tag;
  return t;
}

Result<RingStereoSearch, PotentialStereoError> search(const RingPrepared& p) {
  return find_ring_stereo_atoms(p.topology, p.valence.implicit_hydrogens, p.rings, p.ranks);
}

RingStereoRelation rel(std::uint64_t a, std::uint64_t b, bool same) { return {AtomId{a}, AtomId{b}, same}; }

RingStereoUpdate partners(std::uint64_t atom, std::vector<std::int32_t> list) {
  return {AtomId{atom}, k_ring_stereo_atoms_key, model::PropertyValue::of_int_vector(std::move(list)), true};
}
RingStereoUpdate candidate(std::uint64_t atom, bool yes) {
  return {AtomId{atom}, k_ring_stereo_candidate_key, model::PropertyValue::of_bool(yes), true};
}

std::vector<std::uint8_t> keep(std::uint64_t n, std::vector<std::uint64_t> kept) {
  std::vector<std::uint8_t> out(n, 0);
  for (std::uint64_t a : kept) out[a] = 1;
  return out;
}

TEST(RingStereo, PartnersOfSubstitutedRings) {
  struct Case {
    std::string_view name;
    std::string_view smiles;
    std::vector<std::pair<std::uint64_t, ChiralTag>> tags;
    std::vector<RingStereoRelation> relations;
    std::vector<std::uint64_t> kept;
    std::vector<RingStereoUpdate> updates;
  };
  // 1,4-dimethylcyclohexane: C0 C1 C2 C3 C4(C5) C6 C7, ring closed 7-1
  const std::string_view dimethyl = "CC1CCC(C)CC1";
  // 1,3,5-trimethylcyclohexane: C0 C1 C2 C3(C4) C5 C6(C7) C8, ring closed 8-1
  const std::string_view trimethyl = "CC1CC(C)CC(C)C1";
  const Case cases[] = {
      {"cis",
       dimethyl,
       {{1, CW}, {4, CW}},
       {rel(1, 4, true), rel(4, 1, true)},
       {1, 4},
       {candidate(1, true), candidate(4, true), partners(4, {2}), partners(1, {5})}},
      {"trans",
       dimethyl,
       {{1, CW}, {4, CCW}},
       {rel(1, 4, false), rel(4, 1, false)},
       {1, 4},
       {candidate(1, true), candidate(4, true), partners(4, {-2}), partners(1, {-5})}},
      {"untagged centres", dimethyl, {}, {}, {}, {}},
      {"one tagged centre", dimethyl, {{4, CW}}, {}, {}, {candidate(4, true)}},
      // the pair 3-6 follows from their signs relative to atom 1
      {"three centres",
       trimethyl,
       {{1, CW}, {3, CW}, {6, CCW}},
       {rel(1, 3, true), rel(1, 6, false), rel(3, 1, true), rel(3, 6, false), rel(6, 1, false), rel(6, 3, false)},
       {1, 3, 6},
       {candidate(1, true), candidate(3, true), partners(3, {2, -7}), candidate(6, true), partners(6, {-2, -4}),
        partners(1, {4, -7})}},
      // a tagged atom whose ring neighbours differ is no ring stereo atom
      {"unsymmetric ring", "CC1CCC(C)C(F)C1", {{1, CW}, {4, CW}}, {}, {}, {candidate(1, false), candidate(4, false)}},
      // a three-connected ring nitrogen is never one, and nothing is recorded for it
      {"piperazine nitrogens", "CN1CCN(C)CC1", {{1, CW}, {4, CW}}, {}, {}, {}},
      // a three-connected carbon is flat: an anion links no partner, and nothing is recorded for it
      {"carbanion", "C[C-]1CCC(C)CC1", {{1, CW}, {4, CW}}, {}, {}, {candidate(4, true)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RingPrepared p = prepare_ring(tagged(c.smiles, c.tags));
    auto r = search(p);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->relations, c.relations);
    EXPECT_EQ(r->keep_flags, keep(p.topology.atom_count(), c.kept));
    EXPECT_EQ(r->updates, c.updates);
    auto only = find_ring_stereo_relations(p.topology, p.valence.implicit_hydrogens, p.rings, p.ranks);
    ASSERT_TRUE(only.has_value());
    EXPECT_EQ(*only, c.relations);
  }
}

// Tied ring branches of a tagged atom are told apart only by stereo further out: in their own ring
// system, or, for a spiro atom whose rings each hold one of every tied pair, by nothing at all.
TEST(RingStereo, TiedBranchesNeedStereoFurtherOut) {
  struct Case {
    std::string_view name;
    std::string_view smiles;
    std::vector<std::pair<std::uint64_t, bool>> kept;  // atom, whether it keeps its tag
  };
  const Case cases[] = {
      // Atoms 3 and 6 relate across the cyclohexane; the spiro atom 10 joins an unsubstituted
      // cyclohexane, whose two halves nothing tells apart, though the rest of its ring system holds
      // stereo.
      {"spiro atom on a bare ring",
       "C[C@@H](O)[C@H]1CC[C@]2(CC1)C[C@@]1(CCCCC1)C(=O)N2",
       {{3, true}, {6, true}, {10, false}}},
      // Each tied pair has one atom in either ring: turning the rings over each other is even.
      {"spiro ketal", "O1CCCC[C@]12OCCCC2", {{5, true}}},
      {"spiro diketone", "O=C1CCC[C@]12CCCC2=O", {{5, true}}},
      {"bare spiro rings", "C1CC[C@]2(C1)CCCC2", {{4, false}}},
      // The three marks hold the molecule together: turning any one gives the enantiomer.
      {"dimethylspiroheptane", "C[C@H]1C[C@]2(C1)C[C@@H](C)C2", {{1, true}, {3, true}, {6, true}}},
      // Spiro on adamantane: a symmetry of the cage undoes turning the spiro atom.
      {"spiro atom on a cage", "C[C@H]1CC[C@]2(CC1)[C@H]1C[C@@H]3C[C@@H](C[C@H]2C3)C1", {{4, false}}},
      // A propellane's bridgeheads tie three bridges inside one cage: no spiro pairs.
      {"propellane", "C1C[C@@]23CCC[C@]2(C1)CCC3", {{2, false}, {6, false}}},
      // A bridgehead whose three bridges are alike is no centre, and the other bridgehead, which
      // only its mark told apart, goes with it.
      {"quinuclidine", "C[C@]12CC[N@](CC1)CC2", {{1, false}, {4, false}}},
      {"bicyclooctanol", "O[C@]12CC[C@@H](CC1)CC2", {{1, false}, {4, false}}},
      // Each bridgehead tells the other's bridges apart, but the bicycle allows one relative
      // configuration and turning both gives the molecule back.
      {"dimethylbicyclooctane", "C[C@]12CC[C@](C)(CC1)CC2", {{1, false}, {4, false}}},
      {"azanorbornane", "C1C[N@]2CC[C@@H]1C2", {{2, false}, {5, false}}},
      // Across the ring from a spiro atom that is no centre, the methylated atom has no partner.
      {"ring centre across a spiro atom on a cage", "C[C@@H]1CC[C@]2(CC1)C1CC3CC(C1)CC2C3", {{1, false}, {4, false}}},
      // A spiro atom whose four alike neighbours two chains also join: one ring component, but only
      // the even exchanges of a D2 system map it onto itself.
      {"bridged spiro tetraene", "C1=C2[C@@]34C(=C1)CCCCC3=CC=C4CCCC2", {{2, true}}},
      // A ring of five cyclopentanes around a sixth: each fusion atom's neighbours tie in two pairs
      // in one component, and no symmetry turns one fusion atom alone, however the others stand.
      {"pentaquinane, every fusion alike",
       "C1C[C@]23CCC[C@@]24CCC[C@@]42CCC[C@@]24CCC[C@]34C1",
       {{2, true}, {6, true}, {10, true}, {14, true}, {18, true}}},
      {"pentaquinane, one fusion apart",
       "C1C[C@@]23CCC[C@@]24CCC[C@@]42CCC[C@@]24CCC[C@@]34C1",
       {{2, true}, {6, true}, {10, true}, {14, true}, {18, true}}},
      {"bicyclooctane bridgeheads", "C1C[C@H]2CC[C@@H]1CC2", {{2, false}, {5, false}}},
      // A methine whose three ring neighbours a threefold turn exchanges, each ring's double bond
      // starting at one of them: no symmetry turns it over. Without the double bonds, a mirror
      // through the methine and across one ring does.
      {"propeller methine", "C1=C2[C@@H]3C(CCC=C3CC1)=CCC2", {{2, true}}},
      {"bare propeller methine", "C1CC2CCCC3CCCC(C1)[C@H]23", {{12, false}}},
      // A carbinol between two such centres: pseudo-asymmetric while they are mirror images of one
      // another, nothing when a symmetry exchanges them as they stand.
      {"carbinol between unlike propellers",
       "O[C@@H]([C@]12C3=CCCC1=CCCC2=CCC3)[C@@]12C3=CCCC1=CCCC2=CCC3",
       {{1, true}, {2, true}, {15, true}}},
      {"carbinol between like propellers",
       "O[C@@H]([C@]12C3=CCCC1=CCCC2=CCC3)[C@]12C3=CCCC1=CCCC2=CCC3",
       {{1, false}, {2, true}, {15, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RingPrepared p = prepare_ring(parse(c.smiles));
    auto r = search(p);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    for (auto [atom, kept] : c.kept) EXPECT_EQ(r->keep_flags[atom] != 0, kept) << "atom " << atom;
  }
}

TEST(RingStereo, StoredPropertiesDecideOrBreakTheSearch) {
  struct Case {
    std::string_view name;
    std::uint64_t atom;
    std::string_view key;
    model::PropertyValue value;
    std::string_view expected;  // an error kind, or "" with the updates below
    std::vector<RingStereoRelation> relations;
    std::vector<RingStereoUpdate> updates;
  };
  const Case cases[] = {
      {"candidate flag of kind Int",
       4,
       k_ring_stereo_candidate_key,
       model::PropertyValue::of_int(1),
       "InvalidPropertyKind",
       {},
       {}},
      {"candidate flag false",
       4,
       k_ring_stereo_candidate_key,
       model::PropertyValue::of_bool(false),
       "",
       {},
       {candidate(1, true)}},
      {"CIP code on the partner",
       4,
       "_CIPCode",
       model::PropertyValue::of_string(model::PropertyText("R")),
       "",
       {},
       {candidate(1, true)}},
      {"CIP code on the first centre",
       1,
       "_CIPCode",
       model::PropertyValue::of_string(model::PropertyText("R")),
       "",
       {},
       {candidate(4, true)}},
      // a stored partner outside the walk has no list to link into
      {"stored partner outside the walk",
       1,
       k_ring_stereo_atoms_key,
       model::PropertyValue::of_int_vector({-3}),
       "EmptyRingStereoReferences",
       {},
       {}},
      {"stored partners of kind String",
       1,
       k_ring_stereo_atoms_key,
       model::PropertyValue::of_string(model::PropertyText("5")),
       "InvalidPropertyKind",
       {},
       {}},
      {"stored partner out of range",
       1,
       k_ring_stereo_atoms_key,
       model::PropertyValue::of_int_vector({40}),
       "InvalidRingStereoReference",
       {},
       {}},
      {"stored partner zero",
       1,
       k_ring_stereo_atoms_key,
       model::PropertyValue::of_int_vector({0}),
       "InvalidRingStereoReference",
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1,4-dimethylcyclohexane, both centres CW
    model::Topology t = tagged("CC1CCC(C)CC1", {{1, CW}, {4, CW}});
    ASSERT_TRUE(t.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::props)
                    .insert(model::PropertyText(c.key), c.value));
    const RingPrepared p = prepare_ring(std::move(t));
    auto r = search(p);
    if (!c.expected.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), c.expected);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->relations, c.relations);
    EXPECT_EQ(r->updates, c.updates);
  }
}

// A molecule that keeps the lists of an earlier search (as every molecule read with stereo does)
// gives the same relations again: partners already listed are not named twice, so no atom ends up
// related to itself.
TEST(RingStereo, SearchingAgainOverStoredListsNamesEachPartnerOnce) {
  struct Case {
    std::string_view smiles;
    std::vector<std::pair<std::uint64_t, ChiralTag>> tags;
  };
  const Case cases[] = {
      {"CC1CCC(C)CC1", {{1, CW}, {4, CW}}},
      {"CC1CCC(C)CC1", {{1, CW}, {4, CCW}}},
      {"CC1CC(C)CC(C)C1", {{1, CW}, {3, CW}, {6, CCW}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    RingPrepared p = prepare_ring(tagged(c.smiles, c.tags));
    auto first = search(p);
    ASSERT_TRUE(first) << first.error().message();
    ASSERT_FALSE(first->relations.empty());
    for (const RingStereoUpdate& u : first->updates) {
      ASSERT_TRUE(p.topology.mutable_atom_field(u.atom, &model::AtomProperties::props)
                      .set_computed(model::PropertyText(u.key), u.value));
    }
    auto again = search(p);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->relations, first->relations);
    // The stored candidate flags now decide without updates; the partner lists come out as stored.
    const auto lists = [](const std::vector<RingStereoUpdate>& updates) {
      std::vector<RingStereoUpdate> out;
      for (const RingStereoUpdate& u : updates) {
        if (u.key == k_ring_stereo_atoms_key) out.push_back(u);
      }
      return out;
    };
    EXPECT_EQ(lists(again->updates), lists(first->updates));
  }
}

TEST(RingStereo, RingStateUsedOrComputed) {
  const RingPrepared p = prepare_ring(tagged("CC1CCC(C)CC1", {{1, CW}, {4, CW}}));
  const std::vector<RingStereoRelation> expected{rel(1, 4, true), rel(4, 1, true)};
  const SourceRingInfo states[] = {SourceRingInfo{}, SourceRingInfo::new_empty(RingFindType::Sssr, 8, 8)};
  for (const SourceRingInfo& rings : states) {
    auto r = find_ring_stereo_relations(p.topology, p.valence.implicit_hydrogens, rings, p.ranks);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(*r, expected);
  }
  // a symmetrised state is trusted as it is: without rings nothing is a ring atom
  auto empty = find_ring_stereo_relations(p.topology, p.valence.implicit_hydrogens,
                                          SourceRingInfo::new_empty(RingFindType::SymmetricSssr, 8, 8), p.ranks);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  auto short_ranks =
      find_ring_stereo_relations(p.topology, p.valence.implicit_hydrogens, p.rings, std::span(p.ranks).first(3));
  ASSERT_FALSE(short_ranks);
  EXPECT_EQ(short_ranks.error().kind(), "AtomOutOfRange");
}

TEST(RingStereo, LongChainOfSubstitutedRings) {
  constexpr int k_rings = 3000;
  std::string smiles = "C";
  for (int i = 0; i < k_rings; ++i) smiles += "[C@@H]1CC[C@@H](CC1)";
  smiles += "C";
  const model::Topology t = parse(smiles);
  auto valence = assign_valences_checked(t);
  ASSERT_TRUE(valence.has_value());
  auto rings = compute_ring_info_for_topology(t, false);
  ASSERT_TRUE(rings.has_value());
  // Ranks by degree are enough here: the two ring neighbours of each centre are alike
  std::vector<std::uint32_t> ranks;
  for (const model::Atom& a : t.atoms()) ranks.push_back(static_cast<std::uint32_t>(t.neighbors(a.id).size()));
  auto r = find_ring_stereo_atoms(t, valence->implicit_hydrogens, *rings, ranks);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->relations.size(), static_cast<std::size_t>(2 * k_rings));
  EXPECT_EQ(std::ranges::count(r->keep_flags, std::uint8_t{1}), 2 * k_rings);
}

// The exact classes are those the hashed colours refine to: the same partition where no hash
// collides, and never a class the colours split. Atoms differing in element, isotope, charge,
// hydrogens or radicals, or in how far they stand from such an atom, fall apart; written and
// implicit hydrogens count alike.
TEST(ConstitutionClasses, ThePartitionTheColoursRefineTo) {
  const std::string_view cases[] = {
      "c1ccccc1",
      "CC(C)(C)C",
      "C[C@H]1CC[C@@H](C)CC1",
      "OCC(O)CO",
      "[13CH3]CC",
      "C[CH2]C",
      "[CH3]CC",
      "CC[O-].CC[NH3+]",
      "C1CC2CCC1CC2",
      "C12C3C4C1C5C2C3C45",
      "CCCCCCCCCC(C)CCCCCCCC",
      "C.C.O",
  };
  for (std::string_view smiles : cases) {
    SCOPED_TRACE(smiles);
    const RingPrepared p = prepare_ring(parse(smiles));
    const std::vector<std::uint64_t> colours = constitution_colours(p.topology, p.valence.implicit_hydrogens);
    const auto classes = constitution_classes(p.topology, p.valence.implicit_hydrogens);
    ASSERT_TRUE(classes.has_value());
    for (std::uint64_t a = 0; a < p.topology.atom_count(); ++a) {
      for (std::uint64_t b = 0; b < p.topology.atom_count(); ++b) {
        EXPECT_EQ((*classes)[a] == (*classes)[b], colours[a] == colours[b]) << "atoms " << a << " and " << b;
      }
    }
  }
  // A chain of 600 cyclohexanes joined 1,3 is alike end to end and nowhere else: its classes are
  // the pairs of atoms the turn of the chain exchanges, and each colour holds whole classes.
  std::string chain = "C";
  for (int i = 0; i < 600; ++i) chain += "C1CC(CCC1)";
  chain += "C";
  const RingPrepared p = prepare_ring(parse(chain));
  const auto classes = constitution_classes(p.topology, p.valence.implicit_hydrogens);
  ASSERT_TRUE(classes.has_value());
  const std::uint64_t n = p.topology.atom_count();
  std::vector<std::uint64_t> members(n, 0);
  for (std::uint32_t c : *classes) ++members[c];
  EXPECT_EQ(std::ranges::count(members, 2u), static_cast<std::ptrdiff_t>(n / 2));
  const std::vector<std::uint64_t> colours = constitution_colours(p.topology, p.valence.implicit_hydrogens);
  std::vector<std::uint64_t> colour_of_class(n, std::numeric_limits<std::uint64_t>::max());
  for (std::uint64_t a = 0; a < n; ++a) {
    std::uint64_t& c = colour_of_class[(*classes)[a]];
    if (c == std::numeric_limits<std::uint64_t>::max()) c = colours[a];
    EXPECT_EQ(c, colours[a]) << "atom " << a;
  }
}

// Turning a set of centres gives the same molecule when a symmetry of the graph undoes it: the
// centres of a substituted cyclohexane or a meso ring system, not the fused centres of a chiral
// ladderane (whose neighbours tie in CIP rank all the same) nor a lone centre.
TEST(InvertingKeepsMolecule, OnlyWhereASymmetryUndoesTheTurn) {
  struct Case {
    std::string_view smiles;
    std::vector<std::uint64_t> inverted;
    bool keeps;
  };
  const Case cases[] = {
      {"C[C@H]1CC[C@@H](C)CC1", {1, 4}, true},
      {"C[C@H]1CC[C@H](C)CC1", {1, 4}, true},
      {"C[C@H](O)[C@@H](C)O", {1, 3}, true},  // meso
      {"C[C@H](O)[C@H](C)O", {1, 3}, false},  // chiral
      {"C[C@H](O)[C@H](C)O", {1}, false},
      {"F[C@](Cl)(Br)I", {1}, false},
      {"C1[C@H]2[C@@H]3CC[C@H]3[C@@H]2C1", {1, 2, 5, 6}, false},  // the chiral ladderane
      {"C1C[C@H]2[C@@H]1[C@H]1CC[C@H]12", {2, 3, 4, 7}, true},    // a meso one
      {"C1[C@@H]2C[C@H]3C[C@@H]1C[N@@]3C2", {3, 7}, true},        // the bridgeheads of a symmetric cage
      {"C1[C@@H]2C[C@H]3C[C@@H]1C[N@@]3C2", {1, 3, 5, 7}, false},
      {"C/C=C/[C@H](C)/C=C\\C", {3}, false},  // the two double bonds differ
      {"C/C=C/[C@H](C)/C=C/C", {3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    RingPrepared p = prepare_ring(parse(c.smiles));
    // Cis/trans from the slashes, every mark kept.
    auto labelled = assign_stereochemistry_plain(p.topology.clone(), p.valence, p.rings);
    ASSERT_TRUE(labelled);
    EXPECT_EQ(inverting_keeps_molecule(*labelled, p.valence.implicit_hydrogens, c.inverted), c.keeps);
  }
  // A search past its budget keeps every centre as it is.
  const RingPrepared cyclohexane = prepare_ring(parse("C[C@H]1CC[C@@H](C)CC1"));
  EXPECT_FALSE(inverting_keeps_molecule(cyclohexane.topology, cyclohexane.valence.implicit_hydrogens,
                                        std::vector<std::uint64_t>{1, 4}, 1));
}

std::vector<std::uint8_t> ring_bond_flags_of(const RingPrepared& p) {
  std::vector<std::uint8_t> flags(p.topology.bond_count(), 0);
  const MemberRows members = p.rings.bond_members();
  for (std::uint64_t b = 0; b < flags.size() && b < members.row_count(); ++b) flags[b] = members.row(b).empty() ? 0 : 1;
  return flags;
}

// The search that moves only the ring systems of the set finds the turns a ring flip undoes, in a
// ring alone or far along a chain of rings, and none that the whole graph has not: it says yes
// only where the search of the whole graph does, and no for centres a symmetry turns only by
// moving atoms outside their ring systems.
TEST(InvertingKeepsMolecule, WithinRingSystemsOnlyWhereTheWholeGraphAgrees) {
  struct Case {
    std::string smiles;
    std::vector<std::uint64_t> inverted;
    bool keeps;
  };
  std::string chain = "C";
  for (int i = 0; i < 80; ++i) chain += "[C@@H]1CC[C@H](CC1)";
  chain += "C";
  const Case cases[] = {
      {"C[C@H]1CC[C@@H](C)CC1", {1, 4}, true},
      {"C[C@H]1CC[C@H](C)CC1", {1, 4}, true},
      {"C1C[C@H]2[C@@H]1[C@H]1CC[C@H]12", {2, 3, 4, 7}, true},  // the meso ladderane
      {"C1[C@H]2[C@@H]3CC[C@H]3[C@@H]2C1", {1, 2, 5, 6}, false},
      {"C1[C@@H]2C[C@H]3C[C@@H]1C[N@@]3C2", {3, 7}, true},
      {"C1[C@@H]2C[C@H]3C[C@@H]1C[N@@]3C2", {1, 3, 5, 7}, false},
      {"C[C@H](O)[C@@H](C)O", {1, 3}, false},  // meso, but turned by exchanging the chain's halves
      {"F[C@H]1CC[C@@H](CC1)[C@@H]1CC[C@H](F)CC1", {1, 4}, true},
      {"F[C@H]1CC[C@@H](CC1)[C@@H]1CC[C@H](F)CC1", {1}, false},
      {chain, {241, 244}, true},  // the ring 40 rings along
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles.substr(0, 60));
    RingPrepared p = prepare_ring(parse(c.smiles));
    auto labelled = assign_stereochemistry_plain(p.topology.clone(), p.valence, p.rings);
    ASSERT_TRUE(labelled);
    const std::vector<std::uint64_t> colours = constitution_colours(*labelled, p.valence.implicit_hydrogens);
    const bool local =
        inverting_keeps_molecule_within_ring_systems(*labelled, colours, c.inverted, ring_bond_flags_of(p));
    EXPECT_EQ(local, c.keeps);
    if (local) {
      EXPECT_TRUE(inverting_keeps_molecule_coloured(*labelled, colours, c.inverted));
    }
  }
}

// The couplings a caller keeps for one graph are the search's own, and a ring state other than the one
// first asked with gets its own answer: a cage asked again without rings has no couplings.
TEST(KnownCouplings, KeptForTheirRingsAndFoundAfreshForOthers) {
  for (const std::string_view smiles : {"C1[C@@H]2C[C@H]3C[C@@H]1C[N@@]3C2", "C[C@]12CC[C@H](C1)C2(C)C"}) {
    SCOPED_TRACE(smiles);
    const RingPrepared p = prepare_ring(parse(smiles));
    const MemberRows members = p.rings.atom_members();
    std::vector<std::uint8_t> heads(p.topology.atom_count(), 0);
    for (std::uint64_t a = 0; a < heads.size(); ++a) heads[a] = members.row(a).size() >= 2 ? 1 : 0;
    const std::vector<BridgeheadCoupling> expected =
        small_bicycle_couplings(p.topology, p.valence.implicit_hydrogens, p.rings, heads);
    ASSERT_FALSE(expected.empty());
    const auto as_vector = [](std::span<const BridgeheadCoupling> c) {
      return std::vector<BridgeheadCoupling>(c.begin(), c.end());
    };
    KnownCouplings known;
    EXPECT_EQ(as_vector(known.of(p.topology, p.valence.implicit_hydrogens, p.rings)), expected);
    const SourceRingInfo none =
        SourceRingInfo::new_empty(RingFindType::SymmetricSssr, p.topology.atom_count(), p.topology.bond_count());
    EXPECT_TRUE(known.of(p.topology, p.valence.implicit_hydrogens, none).empty());
    EXPECT_EQ(as_vector(known.of(p.topology, p.valence.implicit_hydrogens, p.rings)), expected);
  }
}

}  // namespace
}  // namespace quillmere::core
