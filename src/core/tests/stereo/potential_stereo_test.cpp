// Potential stereo: comparison codes, the working state, the ring-state check, the tetrahedral,
// non-tetrahedral and double-bond candidate tests, the element records, and candidate finding over
// a protein-sized chain.
#include "quillmere/core/stereo/potential_stereo.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/aromaticity/hybridization.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/test_support/topology_edits.hpp"
#include "support/mini_smiles.hpp"

namespace quillmere::core {
namespace {

using testing::mol;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;
using D = PotentialStereoDescriptor;
using Specified = PotentialStereoSpecified;
using T = PotentialStereoType;

// A molecule as the search sees it: valence rows, sp3/sp2 hybridisation and conjugation written
// into the rows, symmetrised rings.
struct Prepared {
  // The conjugated copy that prepare() builds, not the topology handed in, so it carries the
  // conjugation flags and hybridisations. The other two members hold rows indexed by its atom and
  // bond ids, so adding or renumbering atoms afterwards would leave them out of step.
  model::Topology topology;
  ValenceRows valence;
  SourceRingInfo rings;
};

// The steps depend on each other: conjugation reads the valence rows, and hybridisation reads both
// the conjugated topology and those rows. A failed step is recorded with EXPECT, because the fatal
// ASSERT macros cannot be used in a function that returns a value. The caller then receives an
// empty Prepared and keeps running, so later failures in the same test may only be echoes of the
// first one.
Prepared prepare(model::Topology t) {
  auto rows = assign_valences_with_mode(t, false);
  EXPECT_TRUE(rows) << rows.error().message();
  if (!rows) return {};
  auto conjugated = set_conjugation_in_topology(t, *rows);
  EXPECT_TRUE(conjugated);
  if (!conjugated) return {};
  auto hyb = compute_hybridizations(*conjugated, *rows);
  EXPECT_TRUE(hyb);
  if (!hyb) return {};
  // The candidate tests take no hybridisation argument, so the computed values have to be stored
  // on the atom rows before the topology is handed over.
  for (std::uint64_t a = 0; a < conjugated->atom_count(); ++a)
    conjugated->mutable_atom_field(AtomId{a}, &model::AtomProperties::hybridization) = (*hyb)[a];
  auto rings = compute_ring_info_for_topology(*conjugated, false);
  EXPECT_TRUE(rings);
  if (!rings) return {};
  return {*std::move(conjugated), *std::move(rows), *std::move(rings)};
}

// Searches the neighbours of a for b, so the tests need not rely on how the parser numbers bonds.
// With no such bond the test is marked as failed, and bond 0 is returned only so that the caller
// can carry on.
BondId bond_between(const model::Topology& t, std::uint64_t a, std::uint64_t b) {
  for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
    if (index(e.neighbor) == b) return e.bond;
  }
  ADD_FAILURE() << "no bond " << a << "-" << b;
  return BondId{0};
}

TEST(PotentialStereoCodes, AtomAndBondCodes) {
  // Atoms are numbered in the order written: 0 to 2 are the plain carbon, the carbanion and the
  // ammonium, 3 is the wildcard, 4 to 9 the aromatic ring, 10 and 11 the triple bond, 12 and 13
  // the double bond.
  model::Topology t = mol("C[CH3-][NH4+]*c1ccccc1C#CC=C");
  t.mutable_atom_field(AtomId{1}, &model::AtomProperties::isotope) = 13;
  EXPECT_EQ(base_atom_code(t.atom(AtomId{0})), "0C0");
  // An atom code is isotope, symbol and charge run together: isotope 13, C and charge -1 give
  // 13C-1. An unset isotope is written as 0, and a positive charge has no plus sign, so the
  // ammonium below gives 0N1.
  EXPECT_EQ(base_atom_code(t.atom(AtomId{1})), "13C-1");
  EXPECT_EQ(base_atom_code(t.atom(AtomId{2})), "0N1");
  EXPECT_EQ(base_atom_code(t.atom(AtomId{3})), "0*0");

  const auto code = [&](std::uint64_t a, std::uint64_t b) { return base_bond_code(t.bond(bond_between(t, a, b))); };
  EXPECT_EQ(code(0, 1), '-');
  EXPECT_EQ(code(4, 5), ':');
  EXPECT_EQ(code(10, 11), '#');
  EXPECT_EQ(code(12, 13), '=');
  // A copy of the row, so the edits below leave the topology as it was.
  model::Bond flagged = t.bond(bond_between(t, 12, 13));
  flagged.is_aromatic = true;  // the flag wins over the order
  EXPECT_EQ(base_bond_code(flagged), ':');
  // The flag has to be cleared first. While it is set the code stays ':' and the order is never
  // consulted.
  flagged.is_aromatic = false;
  flagged.order = BondOrder::Dative;
  EXPECT_EQ(base_bond_code(flagged), '?');
}

TEST(PotentialStereoState, SizedToTheTopology) {
  // Five heavy atoms and four bonds, which gives the row counts expected below. The flags and
  // counters start at zero, and the ring fit starts as Unknown, meaning that no check has been
  // made yet.
  const model::Topology t = mol("CC(O)=CN");
  const PotentialStereoState s = PotentialStereoState::over(t);
  EXPECT_EQ(s.working, t);
  EXPECT_EQ(s.atom_codes.size(), 5u);
  EXPECT_EQ(s.bond_codes.size(), 4u);
  EXPECT_EQ(s.fixed_atoms, std::vector<std::uint8_t>(5, 0));
  EXPECT_EQ(s.possible_bonds, std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(s.ring_stereo_bond_counts, std::vector<std::uint64_t>(4, 0));
  EXPECT_EQ(s.ring_info_fits_cache, RingInfoFit::Unknown);
}

TEST(PotentialStereoRelations, Order) {
  // Rows order by first atom, then second atom, then the flag, with false before true. The two
  // rows for atoms 1 and 4 differ only in the flag, so they show that it takes part in the
  // ordering.
  std::vector<RingStereoRelation> r = {{AtomId{3}, AtomId{1}, true},
                                       {AtomId{1}, AtomId{4}, true},
                                       {AtomId{1}, AtomId{4}, false},
                                       {AtomId{1}, AtomId{2}, true}};
  std::ranges::sort(r);
  EXPECT_EQ(r, (std::vector<RingStereoRelation>{{AtomId{1}, AtomId{2}, true},
                                                {AtomId{1}, AtomId{4}, false},
                                                {AtomId{1}, AtomId{4}, true},
                                                {AtomId{3}, AtomId{1}, true}}));
}

TEST(PotentialStereoRingInfo, Validation) {
  const model::Topology t = mol("C1CC1C");
  auto good = compute_ring_info_for_topology(t, false);
  ASSERT_TRUE(good);
  EXPECT_TRUE(validate_potential_stereo_ring_info(t, *good));

  struct Case {
    std::string_view name;
    SourceRingInfo rings;
    std::string message;
  };
  // Six atoms and six bonds against the four and four of the molecule under test. Both counts are
  // wrong, and the atom count is the one reported.
  auto other_molecule = compute_ring_info_for_topology(mol("C1CCC1CC"), false);
  ASSERT_TRUE(other_molecule);
  const Case cases[] = {
      {"uninitialised", SourceRingInfo{},
       "invalid ring information: ring information is not initialized at row 0 (value 0, limit 0)"},
      {"another molecule's rows", *other_molecule,
       "invalid ring information: atom membership row count mismatch at row 0 (value 6, limit 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validate_potential_stereo_ring_info(t, c.rings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// The atom field is an index in SMILES order. A hydrogen written as [H] is an atom with its own
// index, while one written inside a bracket, as in [CH], is only a count on its parent.
struct CentreCase {
  std::string_view name;
  std::string_view smiles;
  std::uint64_t atom;
  bool candidate;
};

// Only local structure decides here; whether two neighbours are equivalent is not examined. That
// is why a carbon with two separate hydrogen atoms passes on its four connections. With one
// counted hydrogen and one plain hydrogen atom the carbon fails, since those two can never differ.
TEST(PotentialStereoCandidates, TetrahedralCentres) {
  // Nitrogen with three neighbours passes in a three-membered ring or at a bridgehead, but not in
  // a plain six-membered ring. Conjugation rules out the acyl aziridine, yet not the bridgehead
  // lactam. Sulfur with three neighbours depends on valence and charge: the sulfoxide and the
  // sulfonium pass, uncharged three-valent sulfur does not. A double-bonded oxygen beside an [O-]
  // rules out the sulfinate and even the four-connected phosphonate, whereas sulfur in place of
  // that first oxygen keeps the phosphorus a candidate.
  const CentreCase cases[] = {
      {"two heavy neighbours and two hydrogen atoms", "FC([H])([H])Cl", 1, true},
      {"an unlabelled hydrogen atom beside one counted hydrogen", "F[CH]([H])Cl", 1, false},
      {"three heavy neighbours and one counted hydrogen", "FC(Cl)Br", 1, true},
      {"four heavy neighbours", "CC(F)(Cl)Br", 1, true},
      {"two neighbours and two hydrogens", "FCCl", 1, false},
      {"aziridine nitrogen", "C1CN1C", 2, true},
      {"piperidine nitrogen", "C1CCN(C)CC1", 3, false},
      {"bridgehead nitrogen of quinuclidine", "C1CN2CCC1CC2", 2, true},
      {"conjugated bridgehead nitrogen of a small bicycle", "O=C1CC2CCN1CC2", 6, true},
      {"iminium bridgehead nitrogen of a small bicycle", "C1C[N+]2=CCC1CC2", 2, false},
      {"amide nitrogen (conjugated)", "CC(=O)N1CC1", 3, false},
      {"sulfoxide sulfur", "CS(=O)C", 1, true},
      {"sulfonium sulfur", "C[S+](C)C", 1, true},
      {"uncharged three-valent sulfur", "C[S](C)C", 1, false},
      {"selenoxide selenium", "C[Se](=O)C", 1, true},
      {"three-coordinate phosphorus", "CP(C)C", 1, true},
      {"two-coordinate phosphorus", "CPC", 1, true},
      {"two-coordinate phosphorus with two hydrogens", "C[PH2]=C", 1, false},
      {"phosphaalkene phosphorus", "CP=C", 1, false},
      {"charge-separated sulfone", "C[S+](=O)([O-])C", 1, false},
      {"sulfinate sulfur", "CS(=O)[O-]", 1, false},
      {"phosphonate anion phosphorus", "CP(=O)([O-])OC", 1, false},
      {"thiophosphonate anion phosphorus", "CP(=S)([O-])OC", 1, true},
      {"arsenic with three neighbours", "C[As](C)C", 1, true},
      {"five connections", "C[P](C)(C)(C)C", 1, false},
      {"three-coordinate boron", "CB(C)C", 1, false},
  };
  for (const CentreCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Prepared p = prepare(mol(c.smiles));
    // Starts false for each case, because the flag vouches for one particular pair of topology and
    // ring information.
    bool validated = false;
    auto r = is_potential_tetrahedral_center(p.topology, p.valence, &p.rings, validated, AtomId{c.atom});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.candidate);
  }
}

TEST(PotentialStereoCandidates, LabelledHydrogenNeighbourMakesACentre) {
  model::Topology t = mol("F[CH]([H])Cl");
  // The same molecule fails in the table above. Isotope 2 makes the hydrogen atom distinct from
  // the counted one, which leaves four different kinds of connection. The label is set before
  // prepare() because the topology is moved into it.
  t.mutable_atom_field(AtomId{2}, &model::AtomProperties::isotope) = 2;
  const Prepared p = prepare(std::move(t));
  bool validated = false;
  auto r = is_potential_tetrahedral_center(p.topology, p.valence, &p.rings, validated, AtomId{1});
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
}

TEST(PotentialStereoCandidates, TetrahedralFailures) {
  // Atom 2 is the ring nitrogen, the kind of centre that cannot be judged without ring
  // information. A null ring pointer is therefore an error for it, not a plain false.
  const Prepared p = prepare(mol("C1CN1C"));
  bool validated = false;
  auto no_rings = is_potential_tetrahedral_center(p.topology, p.valence, nullptr, validated, AtomId{2});
  ASSERT_FALSE(no_rings);
  EXPECT_EQ(no_rings.error().message(),
            "invalid ring information: ring information is unavailable for nitrogen potential-stereo branch at row 0 "
            "(value 0, limit 0)");

  // The nitrogen branch checks the ring state once and remembers it did.
  auto rings = is_potential_tetrahedral_center(p.topology, p.valence, &p.rings, validated, AtomId{2});
  ASSERT_TRUE(rings);
  EXPECT_TRUE(validated);

  // A copy, so the good rows in p stay usable. The low byte of 0x1FF is 0xFF, which reads as -1 in
  // a signed byte, and -1 marks a value that was never computed. Atom 0 is a ring carbon whose
  // hydrogens must be counted, so the test has to fail instead of treating -1 as a count.
  ValenceRows missing = p.valence;
  missing.implicit_hydrogens[0] = 0x1FF;  // only the low byte counts: -1
  auto no_implicit = is_potential_tetrahedral_center(p.topology, missing, &p.rings, validated, AtomId{0});
  ASSERT_FALSE(no_implicit);
  EXPECT_EQ(no_implicit.error().message(), "valence calculation failed: implicit valence is not available for atom 0");

  const Prepared s = prepare(mol("CS(=O)C"));
  ValenceRows no_explicit = s.valence;
  // Leaves a row for atom 0 only. The sulfur is atom 1, and its branch needs the explicit valence,
  // so the missing row is reported as an error.
  no_explicit.explicit_valence.resize(1);
  auto sulfur = is_potential_tetrahedral_center(s.topology, no_explicit, &s.rings, validated, AtomId{1});
  ASSERT_FALSE(sulfur);
  EXPECT_EQ(sulfur.error().message(), "valence calculation failed: explicit valence is not available for atom 1");

  // The atom id is checked against the atom count before any row is read, so a bad id comes back
  // as an error value.
  auto beyond = is_potential_tetrahedral_center(s.topology, s.valence, &s.rings, validated, AtomId{9});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "valence calculation failed: atom 9 is out of range for 4 atoms");
}

// The tag can loosen the count but not remove the limits. Untagged platinum needs four
// connections, yet a trigonal-bipyramidal tag lets it through with three. A tetrahedral tag turns
// the answer to false even with four. Untagged carbon with four connections fails as a light
// element, and seven connections fail even with an octahedral tag.
TEST(PotentialStereoCandidates, NonTetrahedralCentres) {
  struct Case {
    std::string_view name;
    std::string_view smiles;
    std::uint64_t atom;
    ChiralTag tag;
    bool candidate;
  };
  const Case cases[] = {
      {"four-coordinate platinum, no tag", "Cl[Pt](Cl)(N)N", 1, ChiralTag::Unspecified, true},
      {"square-planar tag", "Cl[Pt](Cl)(N)N", 1, ChiralTag::SquarePlanar, true},
      {"a tetrahedral tag is not non-tetrahedral", "Cl[Pt](Cl)(N)N", 1, ChiralTag::TetrahedralCw, false},
      {"three-coordinate, no tag", "Cl[Pt](Cl)N", 1, ChiralTag::Unspecified, false},
      {"three-coordinate, trigonal-bipyramidal tag", "Cl[Pt](Cl)N", 1, ChiralTag::TrigonalBipyramidal, true},
      {"light element", "FC(Cl)(Br)I", 1, ChiralTag::Unspecified, false},
      {"beryllium", "F[Be](F)(F)F", 1, ChiralTag::Unspecified, true},
      {"seven connections", "F[S](F)(F)(F)(F)(F)F", 1, ChiralTag::Octahedral, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p = prepare(mol(c.smiles));
    // Written straight onto the prepared atom row, after valences and rings are computed, so the
    // same SMILES can serve several tags.
    p.topology.mutable_atom_field(AtomId{c.atom}, &model::AtomProperties::chiral_tag) = c.tag;
    auto r = is_potential_nontetrahedral_center(p.topology, p.valence.implicit_hydrogens, AtomId{c.atom});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.candidate);
  }
}

// A centre bonded to four atoms in a chosen bond order, so its adjacency order is known.
model::Topology star(std::vector<std::uint64_t> order, ChiralTag tag) {
  std::vector<model::Atom> atoms;
  // Ids follow the list: 0 is the central carbon, then 1 F, 2 Cl, 3 Br and 4 I.
  for (const char* s : {"C", "F", "Cl", "Br", "I"}) {
    atoms.push_back(model::Atom::from_spec(AtomId{atoms.size()}, {*types::Element::from_symbol(s), {}}));
  }
  atoms[0].properties.chiral_tag = tag;
  std::vector<model::Bond> bonds;
  // Bond ids are handed out in the requested order, and that order becomes the neighbour order of
  // atom 0, against which its chiral tag is read.
  for (std::uint64_t n : order) {
    bonds.push_back(model::Bond::from_spec(BondId{bonds.size()},
                                           {.begin = AtomId{0}, .end = AtomId{n}, .order = BondOrder::Single}));
  }
  auto t = model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(t);
  return t ? *std::move(t) : model::Topology{};
}

// A chiral tag is relative to the neighbour order, while a descriptor is relative to ascending
// atom ids, so an odd number of exchanges between the two orders swaps the sense. Sorting 4, 1, 2,
// 3 moves the 4 past three neighbours, which is three exchanges, and counterclockwise becomes
// clockwise. Reversing 4, 3, 2, 1 takes two exchanges, 4 with 1 and 3 with 2, so the sense is
// kept.
TEST(PotentialStereoRecords, TetrahedralDescriptorsFollowAscendingIds) {
  struct Case {
    std::string_view name;
    std::vector<std::uint64_t> order;
    ChiralTag tag;
    D descriptor;
  };
  const Case cases[] = {
      {"ascending, CW", {1, 2, 3, 4}, ChiralTag::TetrahedralCw, D::TetrahedralClockwise},
      {"ascending, CCW", {1, 2, 3, 4}, ChiralTag::TetrahedralCcw, D::TetrahedralCounterclockwise},
      {"one exchange, CW", {2, 1, 3, 4}, ChiralTag::TetrahedralCw, D::TetrahedralCounterclockwise},
      {"reversed (two exchanges), CW", {4, 3, 2, 1}, ChiralTag::TetrahedralCw, D::TetrahedralClockwise},
      {"three exchanges, CCW", {4, 1, 2, 3}, ChiralTag::TetrahedralCcw, D::TetrahedralClockwise},
  };
  // One zero for each of the five atoms. The star is built directly and never goes through
  // prepare(), so it has no valence rows to take counts from.
  const std::vector<std::int32_t> no_hydrogens(5, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::Topology t = star(c.order, c.tag);
    auto r = atom_potential_stereo_info(t, no_hydrogens, AtomId{0}, true);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->centered_on, (PotentialStereoCenter{PotentialStereoKind::Atom, 0}));
    // The same ascending list is expected for every bond order; only the descriptor reflects the
    // difference.
    EXPECT_EQ(r->controlling_atoms, (std::vector<std::optional<AtomId>>{AtomId{1}, AtomId{2}, AtomId{3}, AtomId{4}}));
    EXPECT_EQ(r->specified, Specified::Specified);
    EXPECT_EQ(r->stereo_type, T::AtomTetrahedral);
    EXPECT_EQ(r->descriptor, c.descriptor);
  }
}

// For a square-planar tag the permutation settles the outcome: absent gives Unspecified, 0 gives
// Unknown, and 2 gives Specified and is passed on. When non-tetrahedral stereo is not asked for,
// the same tagged platinum is reported as an unspecified tetrahedral atom with permutation 0.
// Without a tag the number of connections picks the type, five giving trigonal bipyramidal and six
// octahedral.
TEST(PotentialStereoRecords, AtomRecords) {
  struct Case {
    std::string_view name;
    std::string_view smiles;
    ChiralTag tag;
    std::optional<std::uint32_t> permutation;
    bool unknown_flag;
    bool allow_nontetrahedral;
    Specified specified;
    T type;
    std::uint32_t reported_permutation;
  };
  const Case cases[] = {
      {"untagged carbon", "FC(Cl)(Br)I", ChiralTag::Unspecified, std::nullopt, false, true, Specified::Unspecified,
       T::AtomTetrahedral, 0},
      {"unknown flag wins over a tag", "FC(Cl)(Br)I", ChiralTag::TetrahedralCw, std::nullopt, true, true,
       Specified::Unknown, T::AtomTetrahedral, 0},
      {"square planar without a permutation", "Cl[Pt](Cl)(N)N", ChiralTag::SquarePlanar, std::nullopt, false, true,
       Specified::Unspecified, T::AtomSquarePlanar, 0},
      {"square planar with permutation 0", "Cl[Pt](Cl)(N)N", ChiralTag::SquarePlanar, 0u, false, true,
       Specified::Unknown, T::AtomSquarePlanar, 0},
      {"square planar with permutation 2", "Cl[Pt](Cl)(N)N", ChiralTag::SquarePlanar, 2u, false, true,
       Specified::Specified, T::AtomSquarePlanar, 2},
      {"square planar, non-tetrahedral not asked for", "Cl[Pt](Cl)(N)N", ChiralTag::SquarePlanar, 2u, false, false,
       Specified::Unspecified, T::AtomTetrahedral, 0},
      {"five untagged connections", "Cl[P](Cl)(Cl)(Cl)Cl", ChiralTag::Unspecified, std::nullopt, false, true,
       Specified::Unspecified, T::AtomTrigonalBipyramidal, 0},
      {"six untagged connections", "F[S](F)(F)(F)(F)F", ChiralTag::Unspecified, std::nullopt, false, true,
       Specified::Unspecified, T::AtomOctahedral, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p = prepare(mol(c.smiles));
    // Atom 1 is the centre in each SMILES of the table. The edit can be rejected, so its result is
    // checked before the record is read.
    auto edited = p.topology.edit_atom(AtomId{1}, [&](model::Atom& row) {
      row.properties.chiral_tag = c.tag;
      row.properties.set_chiral_permutation(c.permutation);
      row.properties.unknown_stereo = c.unknown_flag;
    });
    ASSERT_TRUE(edited) << edited.error().message();
    auto r = atom_potential_stereo_info(p.topology, p.valence.implicit_hydrogens, AtomId{1}, c.allow_nontetrahedral);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->specified, c.specified);
    EXPECT_EQ(r->stereo_type, c.type);
    EXPECT_EQ(r->permutation, c.reported_permutation);
    // None holds for the specified square-planar case too: its arrangement is carried by the
    // permutation, and clockwise or counterclockwise has no meaning there.
    EXPECT_EQ(r->descriptor, D::None);
  }
}

TEST(PotentialStereoRecords, WavyBondMakesAnAtomUnknown) {
  Prepared p = prepare(mol("FC(Cl)(Br)I"));
  // On its own this tag would give a specified centre. All four bonds of the molecule meet at atom
  // 1, so the bond marked next touches it, and one bond of unknown direction is enough to override
  // the tag.
  p.topology.mutable_atom_field(AtomId{1}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCcw;
  p.topology.mutable_bond_field(BondId{2}, &model::Bond::direction) = types::BondDirection::Unknown;
  auto r = atom_potential_stereo_info(p.topology, p.valence.implicit_hydrogens, AtomId{1}, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->specified, Specified::Unknown);
}

// Each end needs a substituent that can tell its two sides apart, so a =CH2 end fails whether its
// hydrogens are counted or are atoms. In rings the limit lies between seven members, which fail,
// and eight, which pass. The smallest ring holding the bond decides: the fusion bond lies in a
// six- and an eight-membered ring and fails, while a bond found only in the eight-membered one
// passes.
TEST(PotentialStereoCandidates, DoubleBonds) {
  struct Case {
    std::string_view name;
    std::string_view smiles;
    std::uint64_t a, b;
    bool candidate;
  };
  const Case cases[] = {
      {"but-2-ene", "CC=CC", 1, 2, true},
      {"a =CH2 end", "CC=C", 1, 2, false},
      {"a =CH2 end of hydrogen atoms", "CC=C([H])[H]", 1, 2, false},
      {"an imine", "CC=NC", 1, 2, true},
      {"a single bond", "CCCC", 1, 2, false},
      {"cycloheptene", "C1=CCCCCC1", 0, 1, false},
      {"cyclooctene", "C1=CCCCCCC1", 0, 1, true},
      {"the fusion bond of a six- and an eight-ring", "C1CCC2=C(C1)CCCCCC2", 3, 4, false},
      {"a bond of the eight-ring beside a six-ring", "C1CCC2C(C1)C=CCCCC2", 6, 7, true},
      {"a chain bond beside a ring", "C1CCCCC1C=CC", 6, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Prepared p = prepare(mol(c.smiles));
    const BondId b = bond_between(p.topology, c.a, c.b);
    // The cache belongs to one pairing of molecule and ring information, so it is renewed for each
    // case. The second call passes no cache and must give the same answer, which shows that
    // caching changes only the work done.
    RingInfoFit cache = RingInfoFit::Unknown;
    auto cached = is_potential_stereo_double_bond(p.topology, p.valence.implicit_hydrogens, p.rings, b, &cache);
    ASSERT_TRUE(cached) << cached.error().message();
    EXPECT_EQ(*cached, c.candidate);
    auto uncached = is_potential_stereo_double_bond(p.topology, p.valence.implicit_hydrogens, p.rings, b, nullptr);
    ASSERT_TRUE(uncached);
    EXPECT_EQ(*uncached, c.candidate);
  }
}

TEST(PotentialStereoCandidates, DoubleBondRingStateChecks) {
  const Prepared p = prepare(mol("CC=CC"));
  const BondId b = bond_between(p.topology, 1, 2);
  RingInfoFit cache = RingInfoFit::Unknown;
  auto uninitialised =
      is_potential_stereo_double_bond(p.topology, p.valence.implicit_hydrogens, SourceRingInfo{}, b, &cache);
  ASSERT_FALSE(uninitialised);
  EXPECT_EQ(uninitialised.error().message(),
            "invalid ring information: ring information is not initialized at row 0 (value 0, limit 0)");

  // The last argument gives one bond row, while but-2-ene has three bonds. The mismatch is
  // returned as an error and also stored in the cache as DoesNotFit.
  const auto other = SourceRingInfo::new_empty(RingFindType::SymmetricSssr, 2, 1);
  auto misfit = is_potential_stereo_double_bond(p.topology, p.valence.implicit_hydrogens, other, b, &cache);
  ASSERT_FALSE(misfit);
  EXPECT_EQ(misfit.error().message(),
            "invalid ring information: bond membership row count mismatch at row 0 (value 1, limit 3)");
  EXPECT_EQ(cache, RingInfoFit::DoesNotFit);
}

// Rings found before explicit hydrogens were appended still describe the molecule with them.
TEST(PotentialStereoCandidates, RingStateOfTheMoleculeBeforeHydrogensWereAdded) {
  const Prepared before = prepare(mol("C1=CCCCCCC1"));
  // into_parts() takes the topology apart, so it is called on a copy and the original stays whole.
  // The ring has eight atoms and eight bonds; the hydrogens are appended as atoms 8 and 9 with
  // bonds 8 and 9. Because the old ids do not move, the ring rows still line up with them.
  auto parts = model::Topology(before.topology).into_parts();
  for (std::uint64_t parent : {0u, 1u}) {
    // Taken before the push, so the id equals the position the new atom will have.
    const AtomId h{parts.atoms.size()};
    parts.atoms.push_back(model::Atom::from_spec(h, {*types::Element::from_symbol("H"), {}}));
    parts.bonds.push_back(model::Bond::from_spec(BondId{parts.bonds.size()},
                                                 {.begin = AtomId{parent}, .end = h, .order = BondOrder::Single}));
  }
  auto with_h = model::Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), {}, {});
  ASSERT_TRUE(with_h);
  std::vector<std::int32_t> implicit(before.valence.implicit_hydrogens);
  // The hydrogens of the two double-bond carbons are now atoms, so their counts drop to zero;
  // otherwise each would be counted twice. The rows added by the resize belong to the new
  // hydrogens.
  implicit[0] = implicit[1] = 0;
  implicit.resize(with_h->atom_count(), 0);

  // Ring rows shorter than the topology are accepted here because the surplus atoms and bonds are
  // appended hydrogens. Being shorter is not enough in general, as the one row for three bonds in
  // the test above shows.
  EXPECT_TRUE(validate_potential_stereo_ring_info(*with_h, before.rings));
  RingInfoFit cache = RingInfoFit::Unknown;
  auto r = is_potential_stereo_double_bond(*with_h, implicit, before.rings, BondId{0}, &cache);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(*r);
  EXPECT_EQ(cache, RingInfoFit::Fits);
}

struct BondRecordCase {
  std::string_view name;
  BondStereo stereo;
  // Reference atoms, the one on the begin side first. Empty when the stereo value names no
  // arrangement.
  std::vector<std::uint64_t> stereo_atoms;
  Specified specified;
  D descriptor;
};

// The descriptor relates the first slot of each end, here atoms 0 and 4, whichever atoms the bond
// itself refers to. Z counts as cis and E as trans, and each reference sitting in the second slot
// swaps the result. Z on atoms 2 and 4 swaps once and becomes trans; E on 2 and 5 swaps twice and
// stays trans; E on 0 and 5 swaps once and becomes cis.
TEST(PotentialStereoRecords, DoubleBondRecords) {
  // F0-C1(C2)=C3(Cl4)Br5: begin slots [0, 2], end slots [4, 5].
  const BondRecordCase cases[] = {
      {"no stereo", BondStereo::None, {}, Specified::Unspecified, D::None},
      {"any stereo", BondStereo::Any, {}, Specified::Unknown, D::None},
      {"cis on slots 0 and 0", BondStereo::Cis, {0, 4}, Specified::Specified, D::BondCis},
      {"trans on slots 0 and 0", BondStereo::Trans, {0, 4}, Specified::Specified, D::BondTrans},
      {"Z on slots 1 and 0", BondStereo::Z, {2, 4}, Specified::Specified, D::BondTrans},
      {"E on slots 1 and 1", BondStereo::E, {2, 5}, Specified::Specified, D::BondTrans},
      {"E on slots 0 and 1", BondStereo::E, {0, 5}, Specified::Specified, D::BondCis},
  };
  for (const BondRecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    model::Topology t = mol("FC(C)=C(Cl)Br");
    const BondId db = bond_between(t, 1, 3);
    std::vector<AtomId> refs;
    for (std::uint64_t a : c.stereo_atoms) refs.push_back(AtomId{a});
    ASSERT_TRUE(t.set_bond_stereo(db, c.stereo, refs));
    auto r = bond_potential_stereo_info(t, db);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->centered_on, (PotentialStereoCenter{PotentialStereoKind::Bond, index(db)}));
    EXPECT_EQ(r->controlling_atoms, (std::vector<std::optional<AtomId>>{AtomId{0}, AtomId{2}, AtomId{4}, AtomId{5}}));
    EXPECT_EQ(r->stereo_type, T::BondDouble);
    EXPECT_EQ(r->specified, c.specified);
    EXPECT_EQ(r->descriptor, c.descriptor);
  }
}

TEST(PotentialStereoRecords, UnknownDoubleBondsAndFailures) {
  model::Topology t = mol("CC=CC");
  const BondId db = bond_between(t, 1, 2);
  EXPECT_TRUE(t.set_bond_stereo(db, BondStereo::Cis, std::vector<AtomId>{AtomId{0}, AtomId{3}}));
  // Bond 0 is the single bond next to the double bond. Its unknown direction overrides the Cis set
  // just before, though the controlling atoms are still listed. Each end has one heavy neighbour,
  // so its second slot stays empty and the list keeps its four positions.
  t.mutable_bond_field(BondId{0}, &model::Bond::direction) = types::BondDirection::Unknown;
  auto wavy = bond_potential_stereo_info(t, db);
  ASSERT_TRUE(wavy);
  EXPECT_EQ(wavy->specified, Specified::Unknown);
  EXPECT_EQ(wavy->controlling_atoms,
            (std::vector<std::optional<AtomId>>{AtomId{0}, std::nullopt, AtomId{3}, std::nullopt}));

  // Cleared so that the next Unknown can come only from the flag on atom 2, an end of the double
  // bond.
  t.mutable_bond_field(BondId{0}, &model::Bond::direction) = types::BondDirection::None;
  t.mutable_atom_field(AtomId{2}, &model::AtomProperties::unknown_stereo) = true;
  auto flagged = bond_potential_stereo_info(t, db);
  ASSERT_TRUE(flagged);
  EXPECT_EQ(flagged->specified, Specified::Unknown);

  t.mutable_atom_field(AtomId{2}, &model::AtomProperties::unknown_stereo) = false;
  // Setting the stereo with a single reference is accepted; the shortage is reported only when the
  // record is built.
  EXPECT_TRUE(t.set_bond_stereo(db, BondStereo::Z, std::vector<AtomId>{AtomId{0}}));
  auto one_reference = bond_potential_stereo_info(t, db);
  ASSERT_FALSE(one_reference);
  EXPECT_EQ(one_reference.error().message(),
            "double-bond stereo calculation failed: bond 1 stereo Z requires two stereo references");

  auto single = bond_potential_stereo_info(t, BondId{0});
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().message(),
            "double-bond stereo calculation failed: bond 0 has order Single, expected Double");
  auto beyond = bond_potential_stereo_info(t, BondId{7});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "double-bond stereo calculation failed: bond 7 is out of range for 3 bonds");
}

TEST(PotentialStereoRecords, AtropisomerAxes) {
  model::Topology chain = mol("CCCC");
  // Written straight onto the bond row, without reference atoms. Stereo of this kind makes a
  // single bond valid for a record, where a single bond without it is refused.
  EXPECT_TRUE(chain.edit_bond(BondId{1}, [&](model::Bond& row) { row.stereo = BondStereo::AtropCw; }));
  auto two_ends = bond_potential_stereo_info(chain, BondId{1});
  ASSERT_TRUE(two_ends) << two_ends.error().message();
  EXPECT_EQ(two_ends->controlling_atoms,
            (std::vector<std::optional<AtomId>>{AtomId{0}, std::nullopt, AtomId{3}, std::nullopt}));
  EXPECT_EQ(two_ends->stereo_type, T::BondAtropisomer);
  EXPECT_EQ(two_ends->specified, Specified::Specified);
  EXPECT_EQ(two_ends->descriptor, D::BondAtropCw);

  // The axis joins atoms 1 and 3, and each end has two further neighbours, so all four slots are
  // filled: 0 and 2 at the begin, 4 and 5 at the end.
  model::Topology branched = mol("CC(F)C(Cl)Br");
  EXPECT_TRUE(
      branched.edit_bond(bond_between(branched, 1, 3), [&](model::Bond& row) { row.stereo = BondStereo::AtropCcw; }));
  auto four = bond_potential_stereo_info(branched, bond_between(branched, 1, 3));
  ASSERT_TRUE(four);
  EXPECT_EQ(four->controlling_atoms, (std::vector<std::optional<AtomId>>{AtomId{0}, AtomId{2}, AtomId{4}, AtomId{5}}));
  EXPECT_EQ(four->descriptor, D::BondAtropCcw);

  // Atom 0 has no neighbour besides the axis itself, so nothing could control that end, and the
  // record is refused with an error instead of an empty slot.
  EXPECT_TRUE(chain.edit_bond(BondId{0}, [&](model::Bond& row) { row.stereo = BondStereo::AtropCw; }));
  auto terminal = bond_potential_stereo_info(chain, BondId{0});
  ASSERT_FALSE(terminal);
  EXPECT_EQ(terminal.error().message(), "bond 0 begin endpoint has invalid degree 1");
}

// A chain of 6,000 alanine residues (30,000 heavy atoms) with a few thousand specified centres and
// three rings: every atom and bond goes through the candidate tests and the records.
TEST(PotentialStereoCandidates, ProteinSizedChain) {
  std::string smiles;
  constexpr int k_residues = 6000;
  // An ordinary residue adds five heavy atoms and one with a cyclopropyl group adds seven. The
  // larger kind comes at residues 0, 2000 and 4000, so with the closing oxygen the total is 6000 *
  // 5 + 3 * 2 + 1 = 30007 atoms.
  for (int i = 0; i < k_residues; ++i) smiles += i % 2000 == 0 ? "NC(C1CC1)C(=O)" : "NC(C)C(=O)";
  smiles += "O";
  model::Topology t = mol(smiles);
  ASSERT_GT(t.atom_count(), 30000u);
  test_support::edit_rows(t, [&](model::TopologyEdit& rows) {
    for (model::Atom& a : rows.atoms()) {
      // Chosen by id alone, whatever the atom is, so tags also land on atoms that are not
      // candidates. Atom 1, the alpha carbon of the first residue, is both tagged and a candidate.
      if (index(a.id) % 10 == 1) a.properties.chiral_tag = ChiralTag::TetrahedralCcw;
    }
  });
  // Parsing and tagging are left out of the timing; preparation and both passes are included.
  const auto start = std::chrono::steady_clock::now();
  const Prepared p = prepare(std::move(t));
  std::uint64_t centres = 0;
  std::uint64_t specified = 0;
  // Shared by the whole pass, since topology and ring information stay the same, so the ring check
  // need not be repeated for every nitrogen. The cache of the bond pass plays the same part.
  bool validated = false;
  for (const model::Atom& a : p.topology.atoms()) {
    auto candidate = is_potential_tetrahedral_center(p.topology, p.valence, &p.rings, validated, a.id);
    ASSERT_TRUE(candidate) << candidate.error().message();
    if (!*candidate) continue;
    ++centres;
    auto info = atom_potential_stereo_info(p.topology, p.valence.implicit_hydrogens, a.id, true);
    ASSERT_TRUE(info);
    if (info->specified == Specified::Specified) ++specified;
  }
  std::uint64_t double_bonds = 0;
  RingInfoFit cache = RingInfoFit::Unknown;
  for (const model::Bond& b : p.topology.bonds()) {
    auto candidate = is_potential_stereo_double_bond(p.topology, p.valence.implicit_hydrogens, p.rings, b.id, &cache);
    ASSERT_TRUE(candidate) << candidate.error().message();
    if (*candidate) ++double_bonds;
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Every alpha carbon, and the ring carbon of each cyclopropyl side chain (symmetry is not looked at here).
  EXPECT_EQ(centres, static_cast<std::uint64_t>(k_residues + 3));
  EXPECT_GT(specified, 0u);
  EXPECT_EQ(double_bonds, 0u);  // C=O ends have one connection
  // The time goes into the test report as a property. No limit is asserted, so a slow machine
  // cannot fail the test.
  RecordProperty("seconds", std::to_string(seconds));
}

}  // namespace
}  // namespace quillmere::core
