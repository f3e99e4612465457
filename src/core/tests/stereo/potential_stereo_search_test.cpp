// Potential stereo search: input checks, the first labelling and its codes, the refinement's tie
// tests with ring stereo counts and ring relations, the clean-up, the second pass, convergence, the
// symmetry ranks against the sweeps that define them, and protein- and polyene-sized molecules.
#include "quillmere/core/stereo/potential_stereo_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/graph_fixtures.hpp"

namespace quillmere::core {
namespace potential_stereo_search_test {

using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;
using PSE = PotentialStereoError;

// A molecule as the operation hands it to the search: sanitized, with its valence rows and
// symmetrised rings.
struct SearchInput {
  model::Topology topology;
  ValenceRows valence;
  SourceRingInfo rings;
};

SearchInput rings_and_valences(model::Topology t) {
  auto valence = assign_valences_with_mode(t, false);
  EXPECT_TRUE(valence) << (valence ? "" : valence.error().message());
  auto rings = compute_ring_info_for_topology(t, false);
  EXPECT_TRUE(rings) << (rings ? "" : rings.error().message());
  if (!valence || !rings) return {};
  return {std::move(t), *std::move(valence), *std::move(rings)};
}

SearchInput search_input(std::string_view smiles) {
  auto parsed = smiles::parse_smiles(smiles, smiles::SmilesParseParams{});
  EXPECT_TRUE(parsed) << smiles;
  if (!parsed) return {};
  auto sanitized = sanitize_topology(parsed->topology, SanitizeOperations::all());
  EXPECT_TRUE(sanitized) << smiles << ": " << (sanitized ? "" : sanitized.error().message());
  if (!sanitized) return {};
  return rings_and_valences(std::move(sanitized->topology));
}

Result<PotentialStereoResult, PSE> search(const SearchInput& in, PotentialStereoParams params = {}) {
  return find_potential_stereo(in.topology, in.valence, in.rings, params);
}

// One token per stereo element: "a" or "b" and the index, then u (unspecified), s (specified) or k
// (unknown), then the descriptor: + - (clockwise, counterclockwise), c t (cis, trans), A+ A- (axis).
std::string summary(const PotentialStereoResult& r) {
  std::string out;
  for (const PotentialStereoInfo& i : r.stereo) {
    if (!out.empty()) out += ' ';
    out += i.centered_on.kind == PotentialStereoKind::Atom ? 'a' : 'b';
    out += std::to_string(i.centered_on.index);
    out += "usk"[static_cast<int>(i.specified)];
    switch (i.descriptor) {
      case PotentialStereoDescriptor::TetrahedralClockwise:
        out += '+';
        break;
      case PotentialStereoDescriptor::TetrahedralCounterclockwise:
        out += '-';
        break;
      case PotentialStereoDescriptor::BondCis:
        out += 'c';
        break;
      case PotentialStereoDescriptor::BondTrans:
        out += 't';
        break;
      case PotentialStereoDescriptor::BondAtropCw:
        out += "A+";
        break;
      case PotentialStereoDescriptor::BondAtropCcw:
        out += "A-";
        break;
      default:
        break;
    }
  }
  return out;
}

std::string relations(const PotentialStereoResult& r) {
  std::string out;
  for (const RingStereoRelation& x : r.ring_relations) {
    if (!out.empty()) out += ' ';
    out += std::to_string(index(x.atom)) + (x.same_orientation ? "=" : "~") + std::to_string(index(x.other));
  }
  return out;
}

BondId bond_joining_atoms(const model::Topology& t, std::uint64_t a, std::uint64_t b) {
  for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
    if (index(e.neighbor) == b) return e.bond;
  }
  ADD_FAILURE() << "no bond " << a << "-" << b;
  return BondId{0};
}

// ---- Input checks -------------------------------------------------------------------------------

std::string error_text(const Result<PotentialStereoResult, PSE>& r) {
  return r ? std::string("ok") : r.error().message();
}

TEST(PotentialStereoSearch, ChecksItsInputsInOrder) {
  const SearchInput in = search_input("CC(N)O");
  const std::uint64_t n = in.topology.atom_count();
  SourceRingInfo sssr = in.rings;
  sssr.set_find_type(RingFindType::Sssr);
  SourceRingInfo approximate = in.rings;
  approximate.set_find_type(RingFindType::Approximate);
  const SourceRingInfo short_rows = SourceRingInfo::new_empty(RingFindType::SymmetricSssr, n - 1, 3);

  struct Case {
    std::string_view what;
    ValenceRows valence;
    const SourceRingInfo* rings;
    std::string message;
  };
  ValenceRows short_explicit = in.valence;
  short_explicit.explicit_valence.pop_back();
  short_explicit.implicit_hydrogens.clear();  // wrong too, but the explicit row is checked first
  ValenceRows missing_explicit = in.valence;
  missing_explicit.explicit_valence[2] = 0x1FF;  // the low byte reads -1
  ValenceRows short_implicit = in.valence;
  short_implicit.implicit_hydrogens.pop_back();
  ValenceRows missing_implicit = in.valence;
  missing_implicit.implicit_hydrogens[1] = -1;
  const SourceRingInfo uninitialised;
  const std::vector<Case> cases = {
      {"explicit row short", short_explicit, &in.rings, "valence field explicit_valence has 3 rows, expected 4"},
      {"explicit entry missing", missing_explicit, &in.rings,
       "valence field explicit_valence has invalid value -1 for atom 2"},
      {"implicit row short", short_implicit, &in.rings, "valence field implicit_hydrogens has 3 rows, expected 4"},
      {"implicit entry missing", missing_implicit, &in.rings,
       "valence field implicit_hydrogens has invalid value -1 for atom 1"},
      {"uninitialised rings", in.valence, &uninitialised,
       "invalid ring information: ring information is not symmetric SSSR at row 0 (value 0, limit 0)"},
      {"SSSR rings", in.valence, &sssr,
       "invalid ring information: ring information is not symmetric SSSR at row 0 (value 2, limit 0)"},
      {"approximate rings", in.valence, &approximate,
       "invalid ring information: ring information is not symmetric SSSR at row 0 (value 1, limit 0)"},
      {"rings of another molecule", in.valence, &short_rows,
       "invalid ring information: atom membership row count mismatch at row 0 (value 3, limit 4)"},
      {"good input", in.valence, &in.rings, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_text(find_potential_stereo(in.topology, c.valence, *c.rings, {})), c.message);
  }

  // A missing implicit entry is no error on an atom that takes no implicit hydrogens.
  SearchInput bracket = in;
  bracket.topology.mutable_atom_field(AtomId{2}, &model::AtomProperties::no_implicit) = true;
  bracket.valence.implicit_hydrogens[2] = -1;
  EXPECT_EQ(error_text(search(bracket)), "ok");
}

TEST(PotentialStereoSearch, MoleculeWithoutAtomsGivesAnEmptyResult) {
  const SearchInput empty = rings_and_valences(model::Topology{});
  for (const bool clean : {false, true}) {
    auto r = search(empty, {.clean = clean});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->stereo.empty());
    EXPECT_TRUE(r->atom_ranks.empty());
    EXPECT_TRUE(r->ring_relations.empty());
    EXPECT_EQ(r->cleaned_molecule.has_value(), clean);
  }
}

// ---- The first labelling ------------------------------------------------------------------------

TEST(PotentialStereoLabels, CodesCarryTheStereoState) {
  // Atom 1 is a specified centre, atom 5 an unspecified one, atom 12 an unknown one (wavy bond to
  // its methyl); bond 15=16 a trans double bond, 19=20 an unspecified one.
  SearchInput in = search_input("CC(O)(N)CC(O)CCCCCC(C)(O)C=CC(C)C=CC");
  model::Topology& t = in.topology;
  ASSERT_EQ(t.atom_count(), 22u);
  t.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  t.mutable_bond_field(bond_joining_atoms(t, 12, 13), &model::Bond::direction) = BondDirection::Unknown;
  const BondId trans = bond_joining_atoms(t, 15, 16);
  EXPECT_TRUE(t.set_bond_stereo(trans, BondStereo::Trans, std::vector<AtomId>{AtomId{12}, AtomId{17}}));
  const BondId open = bond_joining_atoms(t, 19, 20);

  struct Case {
    PotentialStereoParams params;
    std::string atom1, atom5, atom12, trans_bond, open_bond;
  };
  const std::vector<Case> cases = {
      {{}, "0C0_CW", "0C0_5", "0C012", "=_trans", "=_" + std::to_string(index(open))},
      {{.clean = true}, "0C0_CW", "0C0", "0C012", "=_trans", "="},
      {{.flag_possible = false}, "0C0_CW", "0C0", "0C012", "=_trans", "="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("clean ") + (c.params.clean ? "on" : "off") + ", flag_possible " +
                 (c.params.flag_possible ? "on" : "off"));
    PotentialStereoState s = PotentialStereoState::over(t);
    ASSERT_TRUE(label_potential_stereo(s, in.valence, in.rings, c.params));
    EXPECT_EQ(s.atom_codes[1], c.atom1);
    EXPECT_EQ(s.atom_codes[5], c.atom5);
    EXPECT_EQ(s.atom_codes[12], c.atom12);
    EXPECT_EQ(s.atom_codes[0], "0C0");
    EXPECT_EQ(s.atom_codes[2], "0O0");
    EXPECT_EQ(s.bond_codes[index(trans)], c.trans_bond);
    EXPECT_EQ(s.bond_codes[index(open)], c.open_bond);
    EXPECT_EQ(s.bond_codes[0], "-");
    EXPECT_EQ(s.known_atoms[1] + s.known_atoms[12], 2);
    EXPECT_EQ(s.possible_atoms[5], c.params.flag_possible ? 1 : 0);
    EXPECT_EQ(s.known_bonds[index(trans)], 1);
    EXPECT_EQ(s.possible_bonds[index(open)], c.params.flag_possible ? 1 : 0);
  }
}

TEST(PotentialStereoLabels, CleanUpStripsMarksOfElementsThatCannotBeStereo) {
  // Atom 0 (a methyl) carries a tag it cannot have; the single bond 0-1 a stereo value.
  SearchInput in = search_input("CC(O)CC");
  in.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCcw;
  EXPECT_TRUE(in.topology.edit_bond(BondId{0}, [&](model::Bond& row) { row.stereo = BondStereo::Any; }));
  for (const bool clean : {false, true}) {
    PotentialStereoState s = PotentialStereoState::over(in.topology);
    ASSERT_TRUE(label_potential_stereo(s, in.valence, in.rings, {.clean = clean}));
    EXPECT_EQ(s.working.atom(AtomId{0}).properties.chiral_tag,
              clean ? ChiralTag::Unspecified : ChiralTag::TetrahedralCcw);
    EXPECT_EQ(s.working.bond(BondId{0}).stereo, clean ? BondStereo::None : BondStereo::Any);
    EXPECT_EQ(in.topology.atom(AtomId{0}).properties.chiral_tag, ChiralTag::TetrahedralCcw);
  }
}

// ---- Search results -----------------------------------------------------------------------------

struct ResultCase {
  std::string_view what;
  std::string_view smiles;
  std::string_view stereo;     // summary()
  std::string_view relations;  // relations()
};

TEST(PotentialStereoSearch, ElementsThatSurviveSymmetry) {
  const std::vector<ResultCase> cases = {
      {"2-butanol keeps its carbinol centre", "CCC(C)O", "a2u", ""},
      {"3-pentanol has none", "CCC(O)CC", "", ""},
      {"each enantiomer, in rank order", "C[C@H](O)CC", "a1s-", ""},
      {"", "C[C@@H](O)CC", "a1s+", ""},
      // Ring stereo atoms: their ring neighbours tie, the partner across the ring excuses it.
      {"1,4-dimethylcyclohexane, tags alike", "C[C@H]1CC[C@@H](C)CC1", "a1s+ a4s+", "1=4 4=1"},
      {"1,4-dimethylcyclohexane, tags opposite", "C[C@H]1CC[C@H](C)CC1", "a1s+ a4s-", "1~4 4~1"},
      {"unspecified ring centres have no relation", "CC1CCC(C)CC1", "a1u a4u", ""},
      {"a gem-dimethyl ring atom takes its partner with it", "CC1(C)CCC(C)CC1", "", ""},
      {"4-methylcyclohexylidene", "CC1CCC(=CC)CC1", "a1u b4u", ""},
      {"an end with two methyls", "CC(C)=CC", "", ""},
      {"2-butene, its directions not yet read as stereo", "C/C=C/C", "b1u", ""},
      {"an imine end without a neighbour needs no tie test", "CC(C)=N", "b2u", ""},
      {"seven-membered ring double bond", "C1CCC=CCC1", "", ""},
      {"eight-membered ring double bond", "C1CCCC=CCC1", "b4u", ""},
      // An atom the tetrahedral test refuses is asked the non-tetrahedral one, which takes any heavy
      // atom with four around it; without a geometry tag its record would be tetrahedral, and its
      // hydrogens one ligand twice. Five around it, or a geometry tag, make a non-tetrahedral one.
      {"three hydrogens on a double-bonded phosphorus", "[PH3]=C1c2ccccc2-c2ccccc21", "", ""},
      {"two hydrogens on a silicon", "C[SiH2]Cl", "", ""},
      {"one hydrogen on a silicon", "C[SiH](F)Cl", "a1u", ""},
      {"five ligands around phosphorus", "FP(F)(Cl)(Br)I", "a1u", ""},
      {"a square-planar tag with two hydrogens", "Cl[Pt@SP1H2]N", "a1s", ""},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(std::string(c.smiles) + " " + std::string(c.what));
    auto r = search(search_input(c.smiles));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(summary(*r), c.stereo);
    EXPECT_EQ(relations(*r), c.relations);
  }
}

TEST(PotentialStereoSearch, RingRelationFollowsTheTags) {
  for (std::string_view smiles : {"C[C@H]1CC[C@@H](C)CC1", "C[C@H]1CC[C@H](C)CC1"}) {
    SCOPED_TRACE(smiles);
    const SearchInput in = search_input(smiles);
    auto r = search(in);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->ring_relations.size(), 2u);
    const bool alike =
        in.topology.atom(AtomId{1}).properties.chiral_tag == in.topology.atom(AtomId{4}).properties.chiral_tag;
    EXPECT_EQ(r->ring_relations[0].same_orientation, alike);
  }
}

TEST(PotentialStereoSearch, UnspecifiedCandidatesOnlyWithFlagPossible) {
  const SearchInput in = search_input("C[C@H](O)CC(N)CC=CC");
  auto with = search(in);
  auto without = search(in, {.flag_possible = false});
  ASSERT_TRUE(with && without);
  EXPECT_EQ(summary(*with), "a1s- a4u b7u");
  EXPECT_EQ(summary(*without), "a1s-");
}

TEST(PotentialStereoSearch, KnownCentreWhoseNeighboursTieIsDropped) {
  SearchInput in = search_input("CC(C)O");
  in.topology.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  PotentialStereoState s = PotentialStereoState::over(in.topology);
  ASSERT_TRUE(label_potential_stereo(s, in.valence, in.rings, {}));
  EXPECT_EQ(s.atom_codes[1], "0C0_CW");
  auto refined = refine_potential_stereo(s, in.valence.implicit_hydrogens, in.rings, true);
  ASSERT_TRUE(refined);
  EXPECT_TRUE(refined->stereo.empty());
  EXPECT_EQ(s.atom_codes[1], "0C0");  // the suffix is gone, the flag stays
  EXPECT_EQ(s.known_atoms[1], 1);
  EXPECT_EQ(s.fixed_atoms[1], 0);
}

TEST(PotentialStereoSearch, AtropisomerAxisFromItsBondStereo) {
  SearchInput in = search_input("Cc1ccccc1-c1ccccc1C");
  const BondId axis = bond_joining_atoms(in.topology, 6, 7);
  EXPECT_TRUE(in.topology.edit_bond(axis, [&](model::Bond& row) { row.stereo = BondStereo::AtropCcw; }));
  auto r = search(in);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->stereo.size(), 1u);
  const PotentialStereoInfo& info = r->stereo[0];
  EXPECT_EQ(info.stereo_type, PotentialStereoType::BondAtropisomer);
  EXPECT_EQ(info.descriptor, PotentialStereoDescriptor::BondAtropCcw);
  EXPECT_EQ(info.centered_on.index, index(axis));
  EXPECT_EQ(info.controlling_atoms.size(), 4u);
}

// A specified bond needs a stereo atom beside each end; an end without neighbours can only offer the
// other end, which the double-bond record refuses before the refinement could look at the slots.
TEST(PotentialStereoSearch, SpecifiedImineWithoutNeighbourOnTheNitrogen) {
  SearchInput in = search_input("CC(C)=N");
  const BondId imine = bond_joining_atoms(in.topology, 1, 3);
  EXPECT_TRUE(in.topology.set_bond_stereo(imine, BondStereo::Cis, std::vector<AtomId>{AtomId{0}, AtomId{1}}));
  auto r = search(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), "DoubleStereo");
  EXPECT_EQ(r.error().message(), "double-bond stereo calculation failed: bond " + std::to_string(index(imine)) +
                                     " end reference 1 is the opposite endpoint");
}

// ---- Ring stereo counts -------------------------------------------------------------------------

TEST(PotentialStereoRingCounts, PartnersAcrossARingAndAlongFusedBonds) {
  struct Case {
    std::string_view smiles;
    std::vector<std::uint64_t> counted_atoms;
  };
  const std::vector<Case> cases = {
      {"CC1CCC(C)CC1", {1, 4}},        // across a six-membered ring
      {"CC1CC(C)C1", {1, 3}},          // across a four-membered ring
      {"CC1CC(C)CC(C)C1", {1, 3, 6}},  // every second atom of a six-membered ring
      {"C1CCC2CCCCC2C1", {3, 8}},      // decalin's bridgeheads, along the fused bond
      {"CC1CCCCC1", {}},               // nothing across
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const SearchInput in = search_input(c.smiles);
    PotentialStereoState s = PotentialStereoState::over(in.topology);
    ASSERT_TRUE(label_potential_stereo(s, in.valence, in.rings, {}));
    count_ring_stereo_candidates(s.working, in.rings, s.ring_stereo_atom_counts, s.ring_stereo_bond_counts,
                                 s.known_atoms, &s.possible_atoms, s.known_bonds, &s.possible_bonds);
    std::vector<std::uint64_t> counted;
    for (std::uint64_t a = 0; a < s.ring_stereo_atom_counts.size(); ++a) {
      if (s.ring_stereo_atom_counts[a] != 0) counted.push_back(a);
    }
    EXPECT_EQ(counted, c.counted_atoms);
    const bool any = !c.counted_atoms.empty();
    for (std::uint64_t b = 0; b < s.ring_stereo_bond_counts.size(); ++b) {
      const bool ring_bond = !in.rings.bond_members().row(b).empty();
      EXPECT_EQ(s.ring_stereo_bond_counts[b] != 0, any && ring_bond) << "bond " << b;
    }
  }
}

// ---- Clean-up -----------------------------------------------------------------------------------

TEST(PotentialStereoClean, RemovesTheMarksTheRefinementDidNotConfirm) {
  // Bond 2=3 is specified but its begin end holds two methyls; 5=6 is a real stereo bond.
  SearchInput in = search_input("CC(C)=CC=CC");
  model::Topology& t = in.topology;
  const BondId tied = bond_joining_atoms(t, 1, 3);
  const BondId real = bond_joining_atoms(t, 4, 5);
  EXPECT_TRUE(t.set_bond_stereo(tied, BondStereo::Trans, std::vector<AtomId>{AtomId{0}, AtomId{4}}));
  EXPECT_TRUE(t.set_bond_stereo(real, BondStereo::Cis, std::vector<AtomId>{AtomId{3}, AtomId{6}}));
  for (const auto& [a, b] : {std::pair{0, 1}, {3, 4}, {5, 6}}) {
    t.mutable_bond_field(bond_joining_atoms(t, a, b), &model::Bond::direction) = BondDirection::EndUpRight;
  }
  // A tagged centre whose neighbours tie, with a wedge: both go.
  SearchInput with_centre = search_input("CC(C)(O)C=CC");
  with_centre.topology.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  with_centre.topology.mutable_bond_field(BondId{0}, &model::Bond::direction) = BondDirection::BeginWedge;

  auto r = search(in, {.clean = true});
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->cleaned_molecule);
  const model::Topology& cleaned = *r->cleaned_molecule;
  EXPECT_EQ(summary(*r), "b" + std::to_string(index(real)) + "sc");
  EXPECT_EQ(cleaned.bond(tied).stereo, BondStereo::None);
  EXPECT_TRUE(cleaned.bond(tied).stereo_atoms().empty());
  EXPECT_EQ(cleaned.bond(real).stereo, BondStereo::Cis);
  // Only a direction between two stereo bonds would be kept; none of these is.
  for (const auto& [a, b] : {std::pair{0, 1}, {3, 4}, {5, 6}}) {
    EXPECT_EQ(cleaned.bond(bond_joining_atoms(cleaned, a, b)).direction, BondDirection::None) << a << "-" << b;
  }
  EXPECT_EQ(t.bond(tied).stereo, BondStereo::Trans);  // the input is untouched

  auto centre = search(with_centre, {.clean = true});
  ASSERT_TRUE(centre && centre->cleaned_molecule);
  EXPECT_EQ(centre->cleaned_molecule->atom(AtomId{1}).properties.chiral_tag, ChiralTag::Unspecified);
  EXPECT_EQ(centre->cleaned_molecule->bond(BondId{0}).direction, BondDirection::None);
  auto kept = search(with_centre);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->cleaned_molecule);
}

// ---- Second pass and convergence ----------------------------------------------------------------

// Atom 4 is tagged, with two sec-butyl groups (atoms 2 and 5, unspecified centres) that clean-up
// leaves without index suffix, so they tie the first time; the pentan-3-yl centre 9 is dropped,
// which runs the second pass, where every candidate is told apart by its index.
TEST(PotentialStereoSearch, SecondPassReopensUnconfirmedCentres) {
  SearchInput in = search_input("CCC(C)C(C(C)CC)C(CC)CC");
  in.topology.mutable_atom_field(AtomId{4}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  auto cleaned = search(in, {.clean = true});
  ASSERT_TRUE(cleaned) << cleaned.error().message();
  EXPECT_EQ(summary(*cleaned), "a2u a4u a5u");
  EXPECT_EQ(cleaned->cleaned_molecule->atom(AtomId{4}).properties.chiral_tag, ChiralTag::Unspecified);
  auto plain = search(in);
  ASSERT_TRUE(plain);
  EXPECT_EQ(summary(*plain), "a2u a4s+ a5u");
  auto no_possible = search(in, {.clean = true, .flag_possible = false});
  ASSERT_TRUE(no_possible);
  EXPECT_EQ(summary(*no_possible), "");
}

// A bond the second pass reopened as a candidate whose record is specified gets its suffix again in
// every iteration, so the refinement never settles; it ends with the iteration bound, atom count plus
// bond count plus 2, without running all those iterations (the long tail would make them slow).
TEST(PotentialStereoRefinement, EndlessSuffixesReachTheIterationBound) {
  for (const std::uint64_t tail : {std::uint64_t{0}, std::uint64_t{20000}}) {
    SCOPED_TRACE("tail of " + std::to_string(tail));
    testing::BondRows bonds = {{0, 1}, {1, 2, BondOrder::Double}, {2, 3}};
    for (std::uint64_t i = 0; i < tail; ++i) bonds.push_back({3 + i, 4 + i});
    model::Topology t = testing::topology_of(4 + tail, bonds);
    EXPECT_TRUE(t.set_bond_stereo(BondId{1}, BondStereo::Trans, std::vector<AtomId>{AtomId{0}, AtomId{3}}));
    const SearchInput in = rings_and_valences(std::move(t));
    PotentialStereoState s = PotentialStereoState::over(in.topology);
    ASSERT_TRUE(label_potential_stereo(s, in.valence, in.rings, {}));
    ASSERT_EQ(s.known_bonds[1], 1);
    // As the second pass reopens a known bond the first refinement did not confirm.
    s.known_bonds[1] = 0;
    s.possible_bonds[1] = 1;
    s.bond_codes[1] += "_1";
    auto r = refine_potential_stereo(s, in.valence.implicit_hydrogens, in.rings, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "potential-stereo refinement did not converge after " +
                                       std::to_string(in.topology.atom_count() + in.topology.bond_count() + 2) +
                                       " iterations");
  }
}

// ---- Symmetry ranks ------------------------------------------------------------------------------

// The ranks as they are defined: sweeps over every atom, each ranking by (rank, code, sorted
// (bond code, neighbour rank) pairs) until the ranks stay the same.
std::vector<std::uint32_t> sweep_ranks(const model::Topology& t, const std::vector<std::string>& atom_codes,
                                       const std::vector<std::string>& bond_codes) {
  struct Signature {
    std::uint32_t rank;
    std::string code;
    std::vector<std::pair<std::string, std::uint32_t>> neighbors;
    // Spelled out: g++ 12 leaves the defaulted <=> of these members undefined at link time.
    bool operator<(const Signature& o) const {
      if (rank != o.rank) return rank < o.rank;
      if (code != o.code) return code < o.code;
      return std::lexicographical_compare(neighbors.begin(), neighbors.end(), o.neighbors.begin(), o.neighbors.end());
    }
    bool operator==(const Signature& o) const { return rank == o.rank && code == o.code && neighbors == o.neighbors; }
  };
  const std::uint64_t n = t.atom_count();
  std::vector<std::uint32_t> ranks(n, 0);
  for (std::uint64_t sweep = 0; sweep <= n; ++sweep) {
    std::vector<Signature> signatures(n);
    for (std::uint64_t a = 0; a < n; ++a) {
      signatures[a] = {ranks[a], atom_codes[a], {}};
      for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
        signatures[a].neighbors.emplace_back(bond_codes[index(e.bond)], ranks[index(e.neighbor)]);
      }
      std::ranges::sort(signatures[a].neighbors);
    }
    std::vector<Signature> distinct = signatures;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<std::uint32_t> next(n);
    for (std::uint64_t a = 0; a < n; ++a) {
      next[a] = static_cast<std::uint32_t>(std::lower_bound(distinct.begin(), distinct.end(), signatures[a]) -
                                           distinct.begin());
    }
    if (sweep >= 1 && next == ranks) break;
    ranks = std::move(next);
  }
  return ranks;
}

void expect_ranks_as_sweeps(const model::Topology& t, const std::vector<std::string>& atom_codes,
                            const std::vector<std::string>& bond_codes) {
  auto fast = potential_stereo_symmetry_ranks(t, atom_codes, bond_codes);
  ASSERT_TRUE(fast);
  EXPECT_EQ(*fast, sweep_ranks(t, atom_codes, bond_codes));
}

// Codes as the search makes them, so the corpus exercises what the refinement really compares.
void expect_search_codes_rank_as_sweeps(const SearchInput& in, const PotentialStereoParams& params) {
  PotentialStereoState s = PotentialStereoState::over(in.topology);
  if (!label_potential_stereo(s, in.valence, in.rings, params)) return;
  expect_ranks_as_sweeps(s.working, s.atom_codes, s.bond_codes);
}

TEST(PotentialStereoRanks, SameAsFullSweepsOnTheCorpus) {
  const auto& corpus = test_support::chembl_smiles(test_support::source_dir());
  QM_SKIP_WITHOUT_SHARED_DATA(corpus.empty(), "shared ChEMBL corpus not present");
  std::size_t checked = 0;
  for (std::size_t i = 0; i < corpus.size(); i += 25) {
    auto parsed = smiles::parse_smiles(corpus[i], smiles::SmilesParseParams{});
    if (!parsed) continue;
    auto sanitized = sanitize_topology(parsed->topology, SanitizeOperations::all());
    if (!sanitized) continue;
    auto valence = assign_valences_with_mode(sanitized->topology, false);
    auto rings = compute_ring_info_for_topology(sanitized->topology, false);
    if (!valence || !rings) continue;
    const SearchInput in{std::move(sanitized->topology), *std::move(valence), *std::move(rings)};
    SCOPED_TRACE(corpus[i]);
    expect_search_codes_rank_as_sweeps(in, {});
    expect_search_codes_rank_as_sweeps(in, {.clean = true});
    ++checked;
  }
  EXPECT_GT(checked, 1500u);
}

// Graphs where only some atoms are compared again in each sweep: chains and rings refined from
// their ends, symmetric halves, and random graphs whose few codes leave many ties.
TEST(PotentialStereoRanks, SameAsFullSweepsOnChainsRingsAndRandomGraphs) {
  const auto codes_of = [](std::uint64_t count, auto code) {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(code(i));
    return out;
  };
  const auto check = [&](const model::Topology& t, auto atom_code, auto bond_code) {
    expect_ranks_as_sweeps(t, codes_of(t.atom_count(), atom_code), codes_of(t.bond_count(), bond_code));
  };
  const auto plain = [](std::uint64_t) { return std::string("0C0"); };
  const auto single = [](std::uint64_t) { return std::string("-"); };
  testing::BondRows chain;
  for (std::uint64_t i = 0; i + 1 < 301; ++i) chain.push_back({i, i + 1});
  check(testing::topology_of(301, chain), plain, single);
  check(
      testing::topology_of(301, chain), [](std::uint64_t i) { return std::string(i == 7 ? "0C0_7" : "0C0"); }, single);
  check(testing::topology_of(300, testing::ring_bonds(300)), plain, single);
  check(
      testing::topology_of(300, testing::ring_bonds(300)),
      [](std::uint64_t i) { return std::string(i % 50 == 0 ? "0N0" : "0C0"); }, single);
  // Two chains of 100 joined in their middles, one end of each marked.
  testing::BondRows joined;
  for (std::uint64_t i = 0; i + 1 < 100; ++i) joined.push_back({i, i + 1});
  for (std::uint64_t i = 100; i + 1 < 200; ++i) joined.push_back({i, i + 1});
  joined.push_back({50, 150});
  check(
      testing::topology_of(200, joined),
      [](std::uint64_t i) { return std::string(i == 0 || i == 199 ? "0O0" : "0C0"); },
      [](std::uint64_t b) { return std::string(b % 7 == 0 ? "=" : "-"); });

  constexpr std::uint32_t k_seed = 20261217;
  std::mt19937 rng(k_seed);
  for (int round = 0; round < 200; ++round) {
    const std::uint64_t n = 2 + rng() % 60;
    testing::BondRows bonds;
    for (std::uint64_t a = 1; a < n; ++a) bonds.push_back({rng() % a, a});  // a tree ...
    for (std::uint64_t extra = rng() % 6; extra > 0; --extra) {             // ... with a few rings
      const std::uint64_t a = rng() % n;
      const std::uint64_t b = rng() % n;
      const bool present = std::ranges::any_of(bonds, [&](const testing::BondRow& r) {
        return (r.begin == a && r.end == b) || (r.begin == b && r.end == a);
      });
      if (a != b && !present) bonds.push_back({a, b});
    }
    const model::Topology t = testing::topology_of(n, bonds);
    std::vector<std::string> atom_codes, bond_codes;
    for (std::uint64_t a = 0; a < n; ++a) atom_codes.push_back(rng() % 4 == 0 ? "0N0" : "0C0");
    for (std::uint64_t b = 0; b < t.bond_count(); ++b) bond_codes.push_back(rng() % 5 == 0 ? "=" : "-");
    SCOPED_TRACE("seed " + std::to_string(k_seed) + ", round " + std::to_string(round));
    expect_ranks_as_sweeps(t, atom_codes, bond_codes);
  }
}

// ---- Large molecules ----------------------------------------------------------------------------

// A polyalanine of 6,000 residues (30,000 heavy atoms), every alpha carbon specified: the symmetry
// between the residues is broken only from the two termini inwards.
TEST(PotentialStereoSearch, ProteinSizedPeptide) {
  constexpr std::uint64_t residues = 6000;
  testing::BondRows bonds;
  std::vector<unsigned> elements;
  std::vector<std::uint64_t> alpha;
  std::uint64_t previous_carbonyl = 0;
  for (std::uint64_t r = 0; r < residues; ++r) {
    const std::uint64_t n = elements.size();
    elements.insert(elements.end(), {7, 6, 6, 8, 6});  // N, CA, C, O, CB
    bonds.push_back({n, n + 1});
    bonds.push_back({n + 1, n + 2});
    bonds.push_back({n + 2, n + 3, BondOrder::Double});
    bonds.push_back({n + 1, n + 4});
    if (r > 0) bonds.push_back({previous_carbonyl, n});
    previous_carbonyl = n + 2;
    alpha.push_back(n + 1);
  }
  elements.push_back(8);  // the C-terminal hydroxyl
  bonds.push_back({previous_carbonyl, elements.size() - 1});
  model::Topology t = testing::topology_of(elements.size(), bonds, elements);
  for (std::uint64_t a : alpha)
    t.mutable_atom_field(AtomId{a}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCcw;
  const SearchInput in = rings_and_valences(std::move(t));
  ASSERT_EQ(in.topology.atom_count(), 30001u);
  auto r = search(in);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->stereo.size(), residues);
  EXPECT_TRUE(std::ranges::all_of(
      r->stereo, [](const PotentialStereoInfo& i) { return i.specified == PotentialStereoSpecified::Specified; }));
  // The termini are told apart, so no two residues share a rank.
  std::vector<std::uint32_t> alpha_ranks;
  for (std::uint64_t a : alpha) alpha_ranks.push_back(r->atom_ranks[a]);
  std::ranges::sort(alpha_ranks);
  EXPECT_EQ(std::ranges::adjacent_find(alpha_ranks), alpha_ranks.end());
}

// A polyene of 60,000 carbons: 30,000 unspecified double bonds, each a candidate.
TEST(PotentialStereoSearch, PolyeneOfSixtyThousandAtoms) {
  constexpr std::uint64_t atoms = 60000;
  testing::BondRows bonds;
  for (std::uint64_t i = 0; i + 1 < atoms; ++i)
    bonds.push_back({i, i + 1, i % 2 == 0 ? BondOrder::Double : BondOrder::Single});
  const SearchInput in = rings_and_valences(testing::topology_of(atoms, bonds));
  for (const bool clean : {false, true}) {
    auto r = search(in, {.clean = clean});
    ASSERT_TRUE(r) << r.error().message();
    // The two terminal double bonds end in =CH2 and are no candidates.
    EXPECT_EQ(r->stereo.size(), atoms / 2 - 2);
    EXPECT_EQ(r->atom_ranks.size(), atoms);
  }
}

}  // namespace potential_stereo_search_test
}  // namespace quillmere::core
