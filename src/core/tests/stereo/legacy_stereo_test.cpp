// Tests of legacy stereo perception: R/S and ranks on tagged centres, Z/E from slash/backslash
// bonds, the re-ranking pass, the possible-centre test, the clean-up of impossible marks and a
// protein-sized peptide.
#include "quillmere/core/stereo/legacy_stereo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::core {
namespace {

using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;

using test_support::rings_of;
using test_support::topology_of;

ValenceRows valences(const model::Topology& t) {
  auto v = assign_valences_with_mode(t, false);
  EXPECT_TRUE(v) << (v ? "" : v.error().message());
  return v ? *std::move(v) : ValenceRows{};
}

// Runs the assignment with the given flags on the topology's own valences and rings.
model::Topology perceive(model::Topology t, bool clean, bool flag_possible) {
  const ValenceRows v = valences(t);
  const SourceRingInfo rings = rings_of(t);
  auto r = assign_stereochemistry_with_flags(std::move(t), v, rings, clean, flag_possible);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *std::move(r) : model::Topology{};
}

// "R", "S" or "" per atom.
std::string codes(const model::Topology& t) {
  std::string out;
  for (const model::Atom& a : t.atoms()) {
    const model::PropertyValue* v = a.properties.props.get("_CIPCode");
    out += v && v->as_string() ? std::string(v->as_string()->view()) : std::string(".");
  }
  return out;
}

TEST(LegacyStereo, LabelsTetrahedralCentres) {
  struct Case {
    std::string_view smiles;
    std::string codes;  // one character per atom: R, S or '.'
  };
  const std::vector<Case> cases = {
      {"F[C@](Cl)(Br)I", ".S..."},
      {"F[C@@](Cl)(Br)I", ".R..."},
      // The neighbour order does not matter, only the tag relative to it.
      {"I[C@](Br)(Cl)F", ".S..."},
      // An implicit hydrogen is the lowest ligand: L- and D-alanine.
      {"N[C@@H](C)C(=O)O", ".S...."},
      {"N[C@H](C)C(=O)O", ".R...."},
      // Two equal neighbours: no code.
      {"C[C@H](C)O", "...."},
      // Untagged centres get no code.
      {"NC(C)C(=O)O", "......"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = perceive(topology_of(c.smiles), false, false);
    EXPECT_EQ(codes(t), c.codes);
  }
}

TEST(LegacyStereo, StoresRanksOnlyWhenNeeded) {
  const model::Topology plain = perceive(topology_of("CC(O)CC"), true, false);
  for (const model::Atom& a : plain.atoms()) EXPECT_EQ(a.properties.props.get("_CIPRank"), nullptr);

  const model::Topology tagged = perceive(topology_of("C[C@H](O)CC"), false, false);
  std::vector<std::uint32_t> ranks;
  for (const model::Atom& a : tagged.atoms()) {
    const model::PropertyValue* v = a.properties.props.get("_CIPRank");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->kind(), types::PropertyValueKind::UInt);
    ranks.push_back(*v->as_uint());
  }
  // CH3 (next to CH) < CH3 (next to CH2) < CH2 < CH < O.
  EXPECT_EQ(ranks, (std::vector<std::uint32_t>{1, 3, 4, 2, 0}));
  auto listed = tagged.atoms()[0].properties.props.find_computed_list();
  ASSERT_TRUE(listed && *listed);
  EXPECT_EQ((**listed).size(), 1u);
}

TEST(LegacyStereo, FlagsPossibleCentres) {
  const model::Topology t = perceive(topology_of("CC(O)CC"), false, true);
  const model::PropertyValue* flag = t.atoms()[1].properties.props.get("_ChiralityPossible");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(*flag, model::PropertyValue::of_int(1));
  EXPECT_EQ(codes(t), ".....");
  for (std::uint64_t a : {0u, 2u, 3u, 4u}) EXPECT_EQ(t.atoms()[a].properties.props.get("_ChiralityPossible"), nullptr);
}

// The perception tests its atoms by degree and hydrogens first; every atom it flags, and only
// those, must be one the full test calls possible. In these molecules no possible centre has two
// neighbours of one rank, so the flags are the test's answers atom for atom.
TEST(LegacyStereo, FlagsTheAtomsTheChiralityTestAccepts) {
  const char* const lines[] = {
      "CC(O)CC",      // CH with three neighbours; CH2 and CH3 turned away
      "CC(F)(Cl)Br",  // four neighbours
      "[2H]C(O)CC",   // a deuterium is a ligand of its own
      "[H]C(O)CC",    // a plain hydrogen atom is the implicit one's twin
      "CC(=O)CC",     // three neighbours, no hydrogen, carbon
      "CCP(C)O",      // phosphorus: three neighbours
      "C[PH]CC",      // phosphorus: two neighbours and a hydrogen
      "CC[As](C)O",
      "CCS(=O)C",      // sulfoxide
      "CC[S+](C)CCC",  // sulfonium
      "CCS(C)CCC",     // a plain sulfide is not a centre
      "CC[Se](=O)C",
      "CC[Se+](C)CCC",
      "CCS(=O)[O-]",       // a sulfinate's two oxygens are one ligand, whatever sulfur's own rule says
      "C[N+](F)(Cl)CC",    // four-connected nitrogen
      "CN(CC)CCC",         // three-connected nitrogen outside rings
      "CCN1CC1",           // ... held by a three-membered ring
      "OC1CN2CCC1C(C)C2",  // ... at a bridgehead
      "CN1CC(=O)N(C)C1",   // ... conjugated in a ring
      "C[Si](F)(Cl)Br",
      "[O-]C(F)CC.[Na+]",
      "CC(O)(F)C#N",
      // Several centres: the first atom one, a tagged centre or a turned-away nitrogen before
      // the first untagged one, and centres after it.
      "C(O)(F)CC(O)CC",
      "OC(F)CC(O)CC(Cl)CC",
      "C[C@@H](O)CC(F)CC",
      "CN(C)CC(O)CC",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const model::Topology t = topology_of(line);
    const ValenceRows v = valences(t);
    const SourceRingInfo rings = rings_of(t);
    const model::Topology flagged = perceive(t, false, true);
    for (const model::Atom& a : t.atoms()) {
      SCOPED_TRACE(index(a.id));
      auto possible = legacy_chirality_possible(t, v, rings, a.id);
      ASSERT_TRUE(possible) << possible.error().message();
      EXPECT_EQ(flagged.atoms()[index(a.id)].properties.props.get("_ChiralityPossible") != nullptr, *possible);
    }
  }
}

TEST(LegacyStereo, KeepsAnExistingCodeUnlessCleaning) {
  model::Topology t = topology_of("F[C@](Cl)(Br)I");
  ASSERT_TRUE(t.mutable_atom_field(AtomId{1}, &model::AtomProperties::props)
                  .insert(types::PropertyText("_CIPCode"), model::PropertyValue::of_string(types::PropertyText("R"))));
  EXPECT_EQ(codes(perceive(t, false, false)), ".R...");
  EXPECT_EQ(codes(perceive(t, true, false)), ".S...");
}

// The clean-up takes the perception's own keys out of every atom's store and leaves the rest as it
// is: stores of a reader's keys alone (a Mol file atom's parity), with a stale code beside them, or
// with a computed list that still names a code.
TEST(LegacyStereoCleanup, TakesOnlyItsKeysFromStoresOfOtherKeys) {
  using model::PropertyStore;
  using model::PropertyValue;
  using types::PropertyText;
  const auto text = [](std::string_view v) { return PropertyValue::of_string(PropertyText(v)); };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string_view, PropertyValue>> entries;
  };
  const std::vector<Case> cases = {
      {"a parity alone", {{"molParity", text("3")}}},
      {"two reader keys", {{"molParity", text("1")}, {"molAtomMapNumber", text("4")}}},
      {"a parity and a stale code", {{"molParity", text("2")}, {"_CIPCode", text("R")}}},
      {"a stale flag and candidate mark after a user key",
       {{"zz", text("x")},
        {"_ChiralityPossible", PropertyValue::of_int(1)},
        {"_ringStereochemCand", PropertyValue::of_int(1)}}},
      {"a list naming a code it no longer holds",
       {{"molParity", text("3")}, {"__computedProps", PropertyValue::of_string_vector({PropertyText("_CIPCode")})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An untagged centre, so that nothing but the clean-up writes to its store.
    model::Topology t = topology_of("FC(Cl)(Br)I");
    PropertyStore want;
    for (const auto& [key, value] : c.entries) {
      ASSERT_TRUE(t.mutable_atom_field(AtomId{1}, &model::AtomProperties::props).insert(PropertyText(key), value));
      ASSERT_TRUE(want.insert(PropertyText(key), value));
    }
    for (std::string_view key : {"_CIPCode", "_ChiralityPossible", "_ringStereochemCand", "_ringStereoAtoms"})
      ASSERT_TRUE(want.remove(key));
    const model::Topology done = perceive(t, true, false);
    EXPECT_EQ(done.atoms()[1].properties.props, want);
  }
}

// The centre's two branches differ only in the configuration of their own centres: it is decided
// after the labels of the outer centres are folded into the ranks, and only when they differ.
TEST(LegacyStereo, ReRankingDecidesPseudoAsymmetricCentres) {
  for (std::string_view smiles : {"C[C@@H](O)[C@@H](O)[C@H](O)C", "C[C@@H](O)[C@@H](O)[C@@H](O)C"}) {
    SCOPED_TRACE(smiles);
    const std::string c = codes(perceive(topology_of(smiles), false, false));
    ASSERT_EQ(c.size(), 8u);
    ASSERT_NE(c[1], '.');
    ASSERT_NE(c[5], '.');
    EXPECT_EQ(c[3] != '.', c[1] != c[5]) << c;
  }
}

// The same pseudo-asymmetric centre beside a 24,000-atom chain: the re-ranking invariants (previous
// rank times a multiplier plus the label bonus) must stay within the ranking's signed 32-bit range
// however many atoms there are.
TEST(LegacyStereo, ReRanksLargeMolecules) {
  std::string smiles = "C[C@@H](O)[C@@H](O)[C@@H](O)C.O";
  smiles.append(24000, 'C');
  const model::Topology small = perceive(topology_of("C[C@@H](O)[C@@H](O)[C@@H](O)C"), false, false);
  const model::Topology large = perceive(topology_of(smiles), false, false);
  ASSERT_GT(large.atom_count(), 24000u);
  EXPECT_EQ(codes(large).substr(0, 8), codes(small));
  EXPECT_NE(codes(small)[3], '.');
}

TEST(LegacyStereo, ReadsDoubleBondsFromDirections) {
  struct Case {
    std::string_view smiles;
    BondStereo stereo;
    std::vector<AtomId> stereo_atoms;
  };
  const std::vector<Case> cases = {
      {"F/C=C/F", BondStereo::E, {AtomId{0}, AtomId{3}}},
      {"F/C=C\\F", BondStereo::Z, {AtomId{0}, AtomId{3}}},
      // The higher-ranked neighbour of each end is the reference.
      {"C/C(F)=C/C", BondStereo::Z, {AtomId{2}, AtomId{4}}},
      // Both double bonds of a conjugated chain.
      {"C/C=C/C=C\\C", BondStereo::E, {AtomId{0}, AtomId{3}}},
      // In a ring of fewer than 8 bonds nothing is read.
      {"C1CCC/C=C/C1", BondStereo::None, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = perceive(topology_of(c.smiles), false, false);
    const model::Bond* first = nullptr;
    for (const model::Bond& b : t.bonds())
      if (b.order == BondOrder::Double && !first) first = &b;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->stereo, c.stereo);
    EXPECT_EQ(first->stereo_atoms(), c.stereo_atoms);
  }
  const model::Topology chain = perceive(topology_of("C/C=C/C=C\\C"), false, false);
  EXPECT_EQ(chain.bonds()[3].stereo, BondStereo::Z);
  EXPECT_EQ(chain.bonds()[3].stereo_atoms(), (std::vector<AtomId>{AtomId{2}, AtomId{5}}));
}

// A ring end whose two ring neighbours tie is read through a partner across the ring: a tagged ring
// centre whose own ring neighbours tie, or the tied ring end of another double bond read alike. The
// value then names the two atoms on one side (cis), and the partner centre keeps its tag.
TEST(LegacyStereo, ReadsTiedRingEndsThroughAPartnerAcrossTheRing) {
  struct Case {
    std::string_view smiles;
    std::vector<std::pair<std::uint64_t, std::vector<AtomId>>> cis;  // double bond, its cis pair
    std::vector<std::uint64_t> tagged;                               // atoms that keep their tags
  };
  const std::vector<Case> cases = {
      // 4-methylcyclohexylidene ethane: the methyl of the ethylidene lies on the side of atom 3.
      {"C/C=C/1\\CC[C@H](C)CC1", {{1, {AtomId{0}, AtomId{3}}}}, {5}},
      // 1,4-diethylidenecyclohexane: each ring end is the other's partner.
      {"C/C=C1/CC/C(=C/C)CC1", {{1, {AtomId{0}, AtomId{9}}}, {5, {AtomId{8}, AtomId{7}}}}, {}},
      {"C/C=C1/CC/C(=C\\C)CC1", {{1, {AtomId{0}, AtomId{9}}}, {5, {AtomId{4}, AtomId{7}}}}, {}},
      // The same across a cyclobutane.
      {"C/C=C1/CC(/C1)=C/C", {{1, {AtomId{0}, AtomId{5}}}, {5, {AtomId{5}, AtomId{7}}}}, {}},
      // 4,4'-dimethylbicyclohexylidene: both ends of the double bond tie, each held by its centre.
      {"C[C@H]1CC/C(=C2/CC[C@H](C)CC2)CC1", {{4, {AtomId{3}, AtomId{11}}}}, {1, 8}},
      // A chain of three rings: the middle ring's two ends hold each other.
      {"C[C@H]1CC/C(=C2/CC/C(=C3/CC[C@H](C)CC3)CC2)CC1",
       {{4, {AtomId{3}, AtomId{17}}}, {8, {AtomId{7}, AtomId{15}}}},
       {1, 12}},
      // No partner: a methylidene across the ring, a centre across a double bond without directions.
      {"C/C=C1/CCC(=C)CC1", {{1, {}}}, {}},
      {"CC=C1CC[C@H](C)CC1", {{1, {}}}, {}},
      // Two equal ligands on the centre across.
      {"C/C=C1/CCC(C)(C)CC1", {{1, {}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = perceive(topology_of(c.smiles), true, true);
    for (const auto& [bond, pair] : c.cis) {
      const model::Bond& b = t.bonds()[bond];
      ASSERT_EQ(b.order, BondOrder::Double);
      EXPECT_EQ(b.stereo, pair.empty() ? BondStereo::None : BondStereo::Cis);
      EXPECT_EQ(b.stereo_atoms(), pair);
    }
    std::vector<std::uint64_t> tagged;
    for (const model::Atom& a : t.atoms())
      if (a.properties.chiral_tag != ChiralTag::Unspecified) tagged.push_back(index(a.id));
    EXPECT_EQ(tagged, c.tagged);
  }
}

TEST(LegacyStereo, ContradictoryEndLosesItsDirections) {
  // Both neighbours of atom 1 point the same way as seen from it.
  const model::Topology t = perceive(topology_of("F\\C(/Cl)=C/F"), false, false);
  EXPECT_EQ(t.bonds()[2].stereo, BondStereo::None);
  EXPECT_EQ(t.bonds()[0].direction, BondDirection::None);
  EXPECT_EQ(t.bonds()[1].direction, BondDirection::None);
  EXPECT_NE(t.bonds()[3].direction, BondDirection::None);
}

TEST(LegacyStereo, WavyNeighbourMakesTheBondAny) {
  model::Topology t = topology_of("F/C(C)=C/F");
  t.mutable_bond_field(BondId{1}, &model::Bond::direction) = BondDirection::Unknown;
  const model::Topology out = perceive(std::move(t), false, false);
  EXPECT_EQ(out.bonds()[2].stereo, BondStereo::Any);
}

TEST(LegacyStereo, PlainIsTheAssignmentWithoutFlags) {
  for (std::string_view smiles : {"N[C@@H](C)C(=O)O", "F/C=C/C[C@H](Cl)Br", "C[C@H](C)O"}) {
    SCOPED_TRACE(smiles);
    const model::Topology t = topology_of(smiles);
    const ValenceRows v = valences(t);
    const SourceRingInfo rings = rings_of(t);
    auto plain = assign_stereochemistry_plain(t, v, rings);
    auto flags = assign_stereochemistry_with_flags(t, v, rings, false, false);
    ASSERT_TRUE(plain && flags);
    EXPECT_EQ(*plain, *flags);
  }
}

TEST(LegacyChiralityPossible, DecidesFromBondsHydrogensAndElement) {
  struct Case {
    std::string_view smiles;
    std::uint64_t atom;
    bool possible;
  };
  const std::vector<Case> cases = {
      {"CC(C)(F)Cl", 1, true},
      {"[H]C([H])(C)C", 1, true},  // four bonded neighbours, hydrogens among them
      {"CC(O)C", 1, true},         // three neighbours and one implicit hydrogen
      {"[H]C(O)C", 1, false},      // ... unless a plain hydrogen atom is one of them
      {"[2H]C(O)C", 1, true},      // a deuterium is a different ligand
      {"CCC", 1, false},           // two neighbours and two hydrogens
      {"CPC", 1, true},            // phosphorus with two neighbours and a hydrogen
      {"C[PH2]", 1, false},        // ... but two hydrogens are one ligand twice
      {"C=[PH2]C", 1, false},      // also beside a double bond
      {"C[AsH2]C", 1, false},      // and for arsenic
      {"CS(=O)C", 1, true},        // sulfoxide: explicit valence 4
      {"C[S+](C)C", 1, true},      // sulfonium: valence 3 with a positive charge
      {"CC(C)=O", 1, false},
      // Two oxygens that moving the charge turns into each other are one ligand: a charge-separated
      // sulfone, a sulfinate, a phosphonate anion. Oxygen and sulfur are not.
      {"C[S+](=O)([O-])C", 1, false},
      {"CS(=O)[O-]", 1, false},
      {"CP(=O)([O-])OC", 1, false},
      {"CP(=S)([O-])OC", 1, true},
      {"C[S+](=O)([18O-])C", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = topology_of(c.smiles);
    auto r = legacy_chirality_possible(t, valences(t), rings_of(t), AtomId{c.atom});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.possible);
  }
}

TEST(LegacyChiralityPossible, NitrogenNeedsASmallRingOrABridgehead) {
  struct Case {
    std::string_view smiles;
    std::uint64_t atom;
    bool possible;
  };
  const std::vector<Case> cases = {
      {"CN1CC1", 1, true}, {"CN(C)C", 1, false}, {"C1CC2CCN1CC2", 5, true},  // quinuclidine-like bridgehead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    model::Topology t = topology_of(c.smiles);
    t.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::hybridization) = types::Hybridization::Sp3;
    auto r = legacy_chirality_possible(t, valences(t), rings_of(t), AtomId{c.atom});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.possible);
  }
  // Conjugation or a flat nitrogen rules it out.
  model::Topology flat = topology_of("CN1CC1");
  EXPECT_EQ(legacy_chirality_possible(flat, valences(flat), rings_of(flat), AtomId{1}), false);
  model::Topology conjugated = topology_of("CN1CC1");
  conjugated.mutable_atom_field(AtomId{1}, &model::AtomProperties::hybridization) = types::Hybridization::Sp3;
  conjugated.mutable_bond_field(BondId{0}, &model::Bond::is_conjugated) = true;
  EXPECT_EQ(legacy_chirality_possible(conjugated, valences(conjugated), rings_of(conjugated), AtomId{1}), false);
}

// Sanitized nitrogens by their ring bonds: only three or more can make a bridgehead, which a small
// bicycle holds even conjugated; a fused junction is no bridgehead.
TEST(LegacyChiralityPossible, NitrogenByItsRingBonds) {
  struct Case {
    std::string_view smiles;
    std::uint64_t atom;
    bool possible;
  };
  const std::vector<Case> cases = {
      {"CC(=O)N(C)C", 3, false},       // no ring bond, conjugated
      {"CN1CCCCC1", 1, false},         // two, in a six-membered ring
      {"CN1CC1", 1, true},             // two, in a three-membered ring
      {"C1CC2CCN1CC2", 5, true},       // three, a bridgehead
      {"O=C1CC2CCN1CC2", 6, true},     // three, a conjugated bridgehead of a small bicycle
      {"C1C[N+]2=CCC1CC2", 2, false},  // ... but a double bond makes that bridgehead flat (iminium)
      {"C1CCN2CCCC2C1", 3, false},     // three, the junction of two fused rings
      // ... also where a macrocycle through both makes it a bridgehead (a carbamate)
      {"C1CCC2CCC(=O)CC3N(C2)C(=O)OC3COC(=O)CC1=O", 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const test_support::SanitizedMolecule m = test_support::sanitized(c.smiles);
    ASSERT_EQ(m.topology.atom(AtomId{c.atom}).element.atomic_number(), 7u);
    auto r = legacy_chirality_possible(m.topology, m.valence, m.rings, AtomId{c.atom});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.possible);
  }
}

TEST(LegacyChiralityPossible, ReportsUnreadableValences) {
  const model::Topology t = topology_of("CC(O)C");
  const SourceRingInfo rings = rings_of(t);
  ValenceRows short_rows = valences(t);
  short_rows.implicit_hydrogens.resize(1);
  auto h = legacy_chirality_possible(t, short_rows, rings, AtomId{1});
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().message(), "implicit valence is not available for atom 1");

  // A neutral three-connected sulfur needs its explicit valence; -1 means not computed.
  model::Topology s = topology_of("C[S+](C)C");
  ValenceRows rows = valences(s);
  s.mutable_atom_field(AtomId{1}, &model::AtomProperties::formal_charge) = 0;
  EXPECT_EQ(legacy_chirality_possible(s, rows, rings_of(s), AtomId{1}), false);
  rows.explicit_valence[1] = -1;
  auto v = legacy_chirality_possible(s, rows, rings_of(s), AtomId{1});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "explicit valence is not available for atom 1");
}

TEST(LegacyStereoCleanup, RemovesTagsThatCannotBeStereo) {
  // Two equal methyls: the tag goes, and the bracket hydrogen becomes implicit.
  const model::Topology t = perceive(topology_of("C[C@H](C)O"), true, true);
  const model::AtomProperties& p = t.atoms()[1].properties;
  EXPECT_EQ(p.chiral_tag, ChiralTag::Unspecified);
  EXPECT_EQ(p.explicit_hydrogens, 0);
  EXPECT_FALSE(p.no_implicit);
  // A real centre keeps its tag and bracket hydrogen.
  const model::Topology kept = perceive(topology_of("C[C@H](O)CC"), true, true);
  EXPECT_EQ(kept.atoms()[1].properties.chiral_tag, ChiralTag::TetrahedralCcw);
  EXPECT_EQ(kept.atoms()[1].properties.explicit_hydrogens, 1);
  // A charged atom keeps its hydrogen when its tag goes.
  const model::Topology charged = perceive(topology_of("C[C@H+](C)O"), true, true);
  EXPECT_EQ(charged.atoms()[1].properties.chiral_tag, ChiralTag::Unspecified);
  EXPECT_EQ(charged.atoms()[1].properties.explicit_hydrogens, 1);
}

// A tag of kind CHI_OTHER starts no assignment, so no ranks are made; the clean-up's ring stereo
// search still needs them for the tagged ring atom and must not fail for their lack.
TEST(LegacyStereoCleanup, RanksForTheRingSearchWhenTheAssignmentMadeNone) {
  model::Topology t = topology_of("C1CCCCC1C");
  t.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = ChiralTag::Other;
  const model::Topology out = perceive(std::move(t), true, false);
  EXPECT_EQ(out.atoms()[0].properties.chiral_tag, ChiralTag::Other);
  EXPECT_EQ(out.atoms()[0].properties.props.get("_CIPRank"), nullptr);
}

TEST(LegacyStereoCleanup, DropsAnyFromTerminalDoubleBonds) {
  model::Topology carbonyl = topology_of("CC(C)=O");
  EXPECT_TRUE(carbonyl.edit_bond(BondId{2}, [&](model::Bond& row) { row.stereo = BondStereo::Any; }));
  EXPECT_EQ(perceive(std::move(carbonyl), true, false).bonds()[2].stereo, BondStereo::None);
  model::Topology alkene = topology_of("CC=CC");
  EXPECT_TRUE(alkene.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = BondStereo::Any; }));
  EXPECT_EQ(perceive(std::move(alkene), true, false).bonds()[1].stereo, BondStereo::Any);
}

// The clean-up names an atropisomer axis in the stereo groups by its bond, where a group held the
// axis atoms; a molecule without an axis keeps its groups as they are.
TEST(LegacyStereoCleanup, PutsAnAxisInItsGroupsByItsBond) {
  model::Topology t = topology_of("CC=CC=CC");
  const BondId axis{2};
  ASSERT_EQ(t.bonds()[2].begin, AtomId{2});
  EXPECT_TRUE(t.edit_bond(axis, [&](model::Bond& row) { row.stereo = BondStereo::AtropCcw; }));
  EXPECT_TRUE(t.set_stereo_groups({model::StereoGroup{.atoms = {AtomId{2}, AtomId{3}}}}));
  const model::Topology cleaned = perceive(std::move(t), true, false);
  ASSERT_EQ(cleaned.stereo_groups().size(), 1u);
  EXPECT_TRUE(cleaned.stereo_groups()[0].atoms.empty());
  EXPECT_EQ(cleaned.stereo_groups()[0].bonds, std::vector<BondId>{axis});
}

TEST(ClearMeaninglessBondDirections, WedgesBetweenUntaggedAtoms) {
  model::Topology t = topology_of("CC(C)CC");
  t.mutable_bond_field(BondId{0}, &model::Bond::direction) = BondDirection::BeginWedge;
  t.mutable_bond_field(BondId{2}, &model::Bond::direction) = BondDirection::BeginDash;
  t.mutable_bond_field(BondId{3}, &model::Bond::direction) = BondDirection::BeginWedge;
  t.mutable_atom_field(AtomId{3}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  // An atropisomer bond at the begin atom keeps its wedge too.
  EXPECT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = BondStereo::AtropCw; }));
  clear_meaningless_bond_directions(t);
  EXPECT_EQ(t.bonds()[0].direction, BondDirection::None);
  EXPECT_EQ(t.bonds()[2].direction, BondDirection::BeginDash);
  EXPECT_EQ(t.bonds()[3].direction, BondDirection::BeginWedge);

  model::Topology no_atrop = topology_of("CC(C)CC");
  no_atrop.mutable_bond_field(BondId{2}, &model::Bond::direction) = BondDirection::BeginDash;
  clear_meaningless_bond_directions(no_atrop);
  EXPECT_EQ(no_atrop.bonds()[2].direction, BondDirection::None);
}

// The assignment's clean-up clears them too, whichever bond holds the only direction.
TEST(LegacyStereoCleanup, ClearsWedgesBetweenUntaggedAtoms) {
  for (std::uint64_t b : {0u, 3u}) {
    SCOPED_TRACE(b);
    model::Topology t = topology_of("CC(C)CC");
    t.mutable_bond_field(BondId{b}, &model::Bond::direction) = BondDirection::BeginWedge;
    const model::Topology out = perceive(std::move(t), true, true);
    for (const model::Bond& bond : out.bonds()) EXPECT_EQ(bond.direction, BondDirection::None);
  }
}

TEST(ClearMeaninglessBondDirections, SlashesNoLabelledDoubleBondNeeds) {
  // Bonds: 0 C0/C1, 1 C1=C2 (labelled), 2 C2/C3, 3 C3=C4 (unlabelled), 4 C4/C5.
  model::Topology t = topology_of("C/C=C/C=C/C");
  EXPECT_TRUE(t.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = BondStereo::E; }));
  clear_meaningless_bond_directions(t);
  EXPECT_NE(t.bonds()[0].direction, BondDirection::None);
  EXPECT_NE(t.bonds()[2].direction, BondDirection::None);
  EXPECT_EQ(t.bonds()[4].direction, BondDirection::None);
}

TEST(LegacyStereoCleanup, KeepsRingStereoCentres) {
  // The ring carbons of 1,4-dimethylcyclohexane have two equal ring neighbours and get no code,
  // but their tags carry the cis/trans relation and stay.
  for (std::string_view smiles : {"C[C@H]1CC[C@@H](C)CC1", "C[C@H]1CC[C@H](C)CC1"}) {
    SCOPED_TRACE(smiles);
    const model::Topology t = perceive(topology_of(smiles), true, true);
    EXPECT_EQ(codes(t), "........");
    EXPECT_NE(t.atoms()[1].properties.chiral_tag, ChiralTag::Unspecified);
    EXPECT_NE(t.atoms()[4].properties.chiral_tag, ChiralTag::Unspecified);
    EXPECT_NE(t.atoms()[1].properties.props.get("_ringStereoAtoms"), nullptr);
  }
}

// A methine whose three arms to a macrocycle tie: a centre whether its hydrogen is written or
// implicit. Each arm's ring atom begins a double bond on the same side, which orients the arms'
// cycle, so no symmetry turns the methine over whether or not the double bonds' stereo is given.
// With the double bonds midway between the arms, a mirror through one of them does: the mark says
// nothing.
TEST(LegacyStereoCleanup, KeepsAMethineOnAMacrocycleHoweverItsHydrogenIsWritten) {
  struct Case {
    std::string_view smiles;
    std::uint64_t centre;
    bool kept;
  };
  const Case cases[] = {
      {"C\\1C/C/2=C/CC/C/3=C/CC/C(=C1)/C[C@@H](C2)C3", 13, true},
      {"C\\1C/C/2=C/CC/C/3=C/CC/C(=C1)/C[C@@]([H])(C2)C3", 13, true},
      {"C1CC2=CCCC3=CCCC(=C1)C[C@@H](C2)C3", 13, true},
      {"C1CC2=CCCC3=CCCC(=C1)C[C@@]([H])(C2)C3", 13, true},
      {"[C@@H]12CC3C=CC(C1)C=CC(C2)C=C3", 0, false},
      {"[C@@]12([H])CC3C=CC(C1)C=CC(C2)C=C3", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const model::Topology t = perceive(topology_of(c.smiles), true, true);
    EXPECT_EQ(t.atoms()[c.centre].properties.chiral_tag != ChiralTag::Unspecified, c.kept);
  }
}

// Polyalanine of 6,000 residues, 30,001 heavy atoms: every alpha carbon is an S centre, and the
// whole perception finishes in well under a second.
TEST(LegacyStereo, PerceivesAProteinSizedPeptide) {
  std::string smiles;
  constexpr int residues = 6000;
  for (int i = 0; i < residues; ++i) smiles += "N[C@@H](C)C(=O)";
  smiles += "O";
  model::Topology t = topology_of(smiles);
  ASSERT_EQ(t.atom_count(), 5u * residues + 1);
  const ValenceRows v = valences(t);
  const SourceRingInfo rings = rings_of(t);
  auto r = assign_stereochemistry_forced(std::move(t), v, rings);
  ASSERT_TRUE(r) << r.error().message();
  std::uint64_t s_codes = 0;
  for (const model::Atom& a : r->atoms()) {
    const model::PropertyValue* code = a.properties.props.get("_CIPCode");
    if (code && code->as_string() && code->as_string()->view() == "S") ++s_codes;
  }
  EXPECT_EQ(s_codes, static_cast<std::uint64_t>(residues));
}

}  // namespace
}  // namespace quillmere::core
