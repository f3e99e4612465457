// The UFF force-field builder: which terms a molecule gets, with which numbers, the failures of a
// build, and the whole field against central differences, rigid motions and renumbering.
#include "quillmere/forcefields/uff/builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quillmere/forcefields/uff/terms.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "support/uff_molecules.hpp"

namespace quillmere::forcefields {
namespace {

using uff_test::field_of;
using uff_test::seeded_coordinates;
using uff_test::with_hydrogens;

// Collects the kernel's terms whose dynamic type is T, in the order the kernel holds them, so a
// count or an index in a test follows build order. The pointers are borrowed from the kernel's own
// terms, so the kernel must outlive the returned vector; the tests keep the field in a local for
// that reason.
template <class T>
std::vector<const T*> uff_terms_of(const ForceFieldKernel& kernel) {
  std::vector<const T*> out;
  for (const auto& t : kernel.terms()) {
    if (const auto* p = dynamic_cast<const T*>(t.get())) out.push_back(p);
  }
  return out;
}

// The table is a function static: it is loaded on the first call and kept to the end of the
// program, so the returned reference stays usable after the call. Tests read expected radii and
// electronegativities from here and need not repeat table values.
const UffAtomParameters& uff_row(std::string_view label) {
  static const auto table = load_uff_parameter_table().value();
  return table->at(std::string(label));
}

// Returns the Result itself, so a test can look at the error of a failed build; field_of hands
// over the kernel directly. The conformer id is fixed at 3, which is the id that appears in the
// expected messages. The molecule's valence rows go in twice, once as the prepared valence for
// typing and once as the rows for the builder.
Result<ForceFieldKernel, UffForceFieldError> uff_build(const test_support::SanitizedMolecule& m,
                                                       std::vector<double>& coords, std::vector<UffDiagnostic>& notes,
                                                       const UffBuildSettings& settings = {}) {
  return build_uff_force_field(m.topology, UffConformer{3, coords}, &m.valence, m.rings, m.valence, notes, settings);
}

// The counts follow from 8 atoms: 7 bonds, 6 angles at each of 2 carbons, and 3 x 3 = 9 torsions
// about the one C-C bond. Van der Waals terms skip pairs one or two bonds apart, which leaves the
// 9 hydrogen pairs across the C-C bond. Together that is 7 + 12 + 9 + 9 = 37.
TEST(UffBuilder, Ethane) {
  const auto m = with_hydrogens("CC");
  ASSERT_EQ(m.topology.atom_count(), 8u);
  std::vector<double> coords = seeded_coordinates(8, 1);
  std::vector<UffDiagnostic> notes;
  const ForceFieldKernel field = field_of(m, coords, &notes);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(uff_terms_of<UffBondStretchTerm>(field).size(), 7u);
  const auto angles = uff_terms_of<UffAngleBendTerm>(field);
  EXPECT_EQ(angles.size(), 12u);
  for (const auto* a : angles) EXPECT_EQ(a->values().order, 0u);
  const auto torsions = uff_terms_of<UffTorsionTerm>(field);
  ASSERT_EQ(torsions.size(), 9u);
  for (const auto* t : torsions) {
    // The full barrier of an sp3-sp3 carbon bond, 2.119, is shared equally by the nine torsions
    // about it, so each carries about 0.2354 and their sum does not grow with the number of
    // substituents.
    EXPECT_NEAR(t->barrier(), 2.119 / 9, 1e-12);
    EXPECT_EQ(t->order(), 3u);
    // The cosine term is cos(n phi0): with n = 3 and phi0 = 180 degrees it is cos(540 degrees) =
    // -1, which puts the minima at the staggered positions.
    EXPECT_EQ(t->cos_term(), -1.0);
  }
  const auto vdw = uff_terms_of<UffVdwTerm>(field);
  ASSERT_EQ(vdw.size(), 9u);
  for (const auto* v : vdw) {
    const auto [i, j] = v->atoms();
    // A hydrogen has a single neighbour, so its first neighbour is its carbon. Two hydrogens on
    // the same carbon are a 1,3 pair and must not appear, hence the check that the carbons differ.
    const auto carbon_of = [&](std::uint32_t h) { return index(m.topology.neighbors(types::AtomId{h})[0].neighbor); };
    EXPECT_EQ(m.topology.atoms()[i].element.atomic_number(), 1);
    EXPECT_EQ(m.topology.atoms()[j].element.atomic_number(), 1);
    EXPECT_NE(carbon_of(i), carbon_of(j));
  }
  EXPECT_TRUE(uff_terms_of<UffInversionTerm>(field).empty());
  // Terms come in the fixed order: bonds, angles, van der Waals, torsions.
  ASSERT_EQ(field.terms().size(), 37u);
  // With 7 bonds, 12 angles, 9 van der Waals terms and 9 torsions, the blocks cover indices 0-6,
  // 7-18, 19-27 and 28-36. The lookups take the last bond and then the first term of each later
  // block, so a swapped or resized block shows up here.
  EXPECT_NE(dynamic_cast<const UffBondStretchTerm*>(field.terms()[6].get()), nullptr);
  EXPECT_NE(dynamic_cast<const UffAngleBendTerm*>(field.terms()[7].get()), nullptr);
  EXPECT_NE(dynamic_cast<const UffVdwTerm*>(field.terms()[19].get()), nullptr);
  EXPECT_NE(dynamic_cast<const UffTorsionTerm*>(field.terms()[28].get()), nullptr);
}

// The builder divides a barrier by the number of torsions about the bond, so the test multiplies
// it back before comparing. In propene the single bond has 2 x 3 = 6 torsions and the double bond
// 2 x 2 = 4; a barrier of 2.0 on the single bond is stored as 2.0 / 6 and recovered as 2.0.
TEST(UffBuilder, TorsionParameters) {
  // Each torsion's barrier before the division by the number of torsions about its bond, with
  // its periodicity and cos(n phi0), as a sorted list.
  using Torsion = std::tuple<double, std::uint32_t, double>;
  struct Case {
    std::string_view smiles;
    std::vector<Torsion> torsions;
  };
  // The UFF rule for two sp2 centres is 5 sqrt(Ui Uj) (1 + 4.18 ln(bond order)). With U = 2 for
  // both carbons and a bond order of 2 this is 10 x (1 + 2.897), about 38.97.
  const double sp2_sp2 = 5.0 * 2.0 * (1.0 + 4.18 * std::log(2.0));
  const Case cases[] = {
      // Two SP3 oxygens over a single bond.
      {"OO", {{2.0, 2, -1.0}}},
      {"C=C", {{sp2_sp2, 2, 1.0}, {sp2_sp2, 2, 1.0}, {sp2_sp2, 2, 1.0}, {sp2_sp2, 2, 1.0}}},
      // About the SP2-SP3 single bond an SP2 outer atom gives the threefold term, a hydrogen the
      // sixfold; the double bond's four torsions are divided among themselves.
      {"C=CC",
       {{1.0, 6, 1.0},
        {1.0, 6, 1.0},
        {1.0, 6, 1.0},
        {2.0, 3, -1.0},
        {2.0, 3, -1.0},
        {2.0, 3, -1.0},
        {sp2_sp2, 2, 1.0},
        {sp2_sp2, 2, 1.0},
        {sp2_sp2, 2, 1.0},
        {sp2_sp2, 2, 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto m = with_hydrogens(c.smiles);
    std::vector<double> coords = seeded_coordinates(m.topology.atom_count(), 6);
    const ForceFieldKernel field = field_of(m, coords);
    const auto torsions = uff_terms_of<UffTorsionTerm>(field);
    std::vector<Torsion> got;
    for (const auto* t : torsions) {
      // Counts the torsions with the same central bond, this one included, so the factor is at
      // least 1. Atoms 1 and 2 are compared as an unordered pair, because two torsions about one
      // bond may list it in opposite directions.
      const auto same_bond = std::count_if(torsions.begin(), torsions.end(), [t](const UffTorsionTerm* u) {
        return std::minmax(u->atoms()[1], u->atoms()[2]) == std::minmax(t->atoms()[1], t->atoms()[2]);
      });
      got.emplace_back(t->barrier() * static_cast<double>(same_bond), t->order(), t->cos_term());
    }
    // Tuples sort by barrier first, so the expected lists must be written in rising order of
    // barrier. Rounding in the multiplication can only reorder torsions of equal barrier, and in
    // each case those also share order and cosine term, so the pairing below still holds.
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), c.torsions.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(std::get<0>(got[k]), std::get<0>(c.torsions[k]), 1e-12);
      EXPECT_EQ(std::get<1>(got[k]), std::get<1>(c.torsions[k]));
      EXPECT_EQ(std::get<2>(got[k]), std::get<2>(c.torsions[k]));
    }
  }
}

// An sp2 atom in a three- or four-membered ring cannot keep 120 degrees. The ring angle is fixed
// at 60 or 90 degrees and the rest of the circle is split between the two angles to the outer
// atom: (360 - 60) / 2 = 150 for cyclopropene and (360 - 90) / 2 = 135 for cyclobutene.
TEST(UffBuilder, SmallRingAngleCodes) {
  struct Case {
    std::string_view smiles;
    double ring_ring;
    double ring_exo;
  };
  const double pi = std::numbers::pi;
  for (const Case& c : {Case{"C1=CC1", pi / 3, 5 * pi / 6}, Case{"C1=CCC1", pi / 2, 3 * pi / 4}}) {
    SCOPED_TRACE(c.smiles);
    const auto m = with_hydrogens(c.smiles);
    std::vector<double> coords = seeded_coordinates(m.topology.atom_count(), 2);
    const ForceFieldKernel field = field_of(m, coords);
    std::vector<double> at_atom0;
    for (const auto* a : uff_terms_of<UffAngleBendTerm>(field)) {
      // The middle index j is the centre of the angle. Atom 0 is an sp2 carbon with two ring
      // neighbours and one hydrogen, so exactly three angles are centred on it.
      if (a->values().j == 0) {
        EXPECT_EQ(a->values().order, 0u);
        at_atom0.push_back(a->values().theta0);
      }
    }
    // The ring angle is smaller than the outer angle in both molecules, so after sorting it comes
    // first and the two equal outer angles follow.
    std::sort(at_atom0.begin(), at_atom0.end());
    ASSERT_EQ(at_atom0.size(), 3u);
    EXPECT_DOUBLE_EQ(at_atom0[0], c.ring_ring);
    EXPECT_DOUBLE_EQ(at_atom0[1], c.ring_exo);
    EXPECT_DOUBLE_EQ(at_atom0[2], c.ring_exo);
  }
}

// Five neighbours give 10 angles of three kinds: one axial-axial with order 2, three
// equatorial-equatorial with order 3, and six axial-equatorial with order 0. Losing an axial end
// atom removes the axial-axial angle and three axial-equatorial ones, which leaves three of order
// 0 and three of order 3.
TEST(UffBuilder, TrigonalBipyramidalCentres) {
  struct Case {
    std::string_view smiles;
    std::size_t angles;
    std::vector<std::uint32_t> orders;  // sorted
  };
  const Case cases[] = {
      {"FP(F)(F)(F)F", 10, {0, 0, 0, 0, 0, 0, 2, 3, 3, 3}},
      // Four neighbours: the ordinary loop (an SP3D centre gets the general form).
      {"C[P+](C)(C)C", 6, {0, 0, 0, 0, 0, 0}},
      // An end atom without a row: its four angles are left out, the others stay.
      {"*P(F)(F)(F)F", 6, {0, 0, 0, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    auto m = test_support::sanitized(c.smiles);
    // The centre is atom 1 in each of the SMILES strings. Its hybridization is set by hand after
    // sanitizing, so each case, the four-neighbour one included, enters the builder as an sp3d
    // centre.
    m.topology.mutable_atom_field(AtomId{1}, &model::AtomProperties::hybridization) = types::Hybridization::Sp3d;
    // The centre at the origin, two axial and the others equatorial.
    std::vector<double> coords = {0, 0, 1.6, 0, 0, 0, 1.6, 0, 0, -0.8, 1.38, 0, -0.8, -1.38, 0, 0, 0, -1.6};
    // The list above holds six points in atom order, with the centre second. The five-atom
    // phosphonium keeps the first 15 numbers and so loses the second axial position.
    coords.resize(3 * m.topology.atom_count());
    std::vector<UffDiagnostic> notes;
    auto field = uff_build(m, coords, notes);
    ASSERT_TRUE(field) << field.error().message();
    std::vector<std::uint32_t> orders;
    for (const auto* a : uff_terms_of<UffAngleBendTerm>(*field)) orders.push_back(a->values().order);
    std::sort(orders.begin(), orders.end());
    EXPECT_EQ(orders, c.orders);
    if (c.angles == 10) {
      // The axial angle is F0-P-F5, the two atoms on the z axis.
      for (const auto* a : uff_terms_of<UffAngleBendTerm>(*field)) {
        if (a->values().order == 2) {
          EXPECT_EQ(std::minmax(a->values().i, a->values().k), std::minmax(0u, 5u));
        }
      }
    }
  }
}

// No hydrogens are added here, so all three heavy atoms have implicit ones. The builder still
// succeeds and leaves one note for the whole molecule, with no atom id, and makes terms just for
// the atoms present: two bonds.
TEST(UffBuilder, ImplicitHydrogensNotedOnce) {
  const auto m = test_support::sanitized("CCO");
  std::vector<double> coords = seeded_coordinates(3, 3);
  std::vector<UffDiagnostic> notes;
  auto field = uff_build(m, coords, notes);
  ASSERT_TRUE(field) << field.error().message();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (UffDiagnostic{std::nullopt, k_uff_note_implicit_hs, false}));
  EXPECT_EQ(uff_terms_of<UffBondStretchTerm>(*field).size(), 2u);
}

// The molecule has 7 bonds and 12 angles in all. Dropping those that touch the dummy removes one
// bond and the three angles at its carbon that end on it, which gives 6 and 9. The torsions stay
// at 3 x 3 = 9, because the barrier here comes from the central atoms and the dummy is only an
// end.
TEST(UffBuilder, UntypedAtomsLeftOutButNoted) {
  // The dummy atom has no row: no bond, angle or van der Waals term, but it is an outer atom of
  // the torsions about C-C, and typing has noted it.
  const auto m = with_hydrogens("*CC");
  std::vector<double> coords = seeded_coordinates(m.topology.atom_count(), 4);
  std::vector<UffDiagnostic> notes;
  const ForceFieldKernel field = field_of(m, coords, &notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], (UffDiagnostic{types::AtomId{0}, k_uff_note_atom_type, true}));
  EXPECT_EQ(uff_terms_of<UffBondStretchTerm>(field).size(), 6u);
  EXPECT_EQ(uff_terms_of<UffAngleBendTerm>(field).size(), 9u);
  for (const auto* v : uff_terms_of<UffVdwTerm>(field)) EXPECT_NE(v->atoms().first, 0u);
  const auto torsions = uff_terms_of<UffTorsionTerm>(field);
  EXPECT_EQ(torsions.size(), 9u);
  EXPECT_TRUE(std::any_of(torsions.begin(), torsions.end(),
                          [](const UffTorsionTerm* t) { return t->atoms()[0] == 0 || t->atoms()[3] == 0; }));
}

// Each hydrogen molecule is a single bond with no nonbonded pair of its own, so any van der Waals
// term must join the two fragments: 2 x 2 = 4 pairs when fragments interact and none when such
// pairs are ignored. At about 3 to 3.1 apart they lie well inside the threshold multiplier of 10.
TEST(UffBuilder, Fragments) {
  const auto m = with_hydrogens("[H][H].[H][H]");
  std::vector<double> coords = {0, 0, 0, 0.74, 0, 0, 0, 3, 0, 0.74, 3, 0};
  for (const bool ignore : {true, false}) {
    std::vector<UffDiagnostic> notes;
    auto field = uff_build(m, coords, notes, UffBuildSettings{10.0, ignore});
    ASSERT_TRUE(field);
    EXPECT_EQ(uff_terms_of<UffVdwTerm>(*field).size(), ignore ? 0u : 4u);
  }
  // A pair exactly at the threshold distance gets no term; a little closer it does.
  const auto two = test_support::sanitized("[H].[H]");
  // Both atoms have the same row, so their combined van der Waals distance is x1 itself, and a
  // multiplier of 1.0 puts the threshold exactly there. The two atoms are separate fragments, so
  // interaction between fragments must be on for the pair to be considered.
  const double x = uff_row("H_").x1;
  // The comparison is strict: at d = x there is no term, and shortening d by one part in 10^9
  // brings it in. That step is tiny but still far larger than double rounding.
  for (const auto& [d, count] : {std::pair{x, 0u}, std::pair{x * (1 - 1e-9), 1u}}) {
    std::vector<double> at = {0, 0, 0, d, 0, 0};
    std::vector<UffDiagnostic> notes;
    auto field = uff_build(two, at, notes, UffBuildSettings{1.0, false});
    ASSERT_TRUE(field);
    EXPECT_EQ(uff_terms_of<UffVdwTerm>(*field).size(), count) << d;
  }
}

// Every changed bond order is set on a fresh copy of the molecule, so a failure comes from that
// one change. The expected texts also fix which layer reports it: the builder, the valence
// conversion inside it, or atom typing.
TEST(UffBuilder, Failures) {
  auto m = with_hydrogens("CC");
  std::vector<double> coords = seeded_coordinates(8, 5);
  std::vector<UffDiagnostic> notes;
  // Drops one whole xyz triple, leaving 21 numbers, which the message counts as 7 points against 8
  // atoms.
  std::vector<double> short_coords(coords.begin(), coords.end() - 3);
  EXPECT_EQ(
      uff_build(m, short_coords, notes).error().message(),
      "Construction(Builder(SelectedConformerCoordinateCountMismatch { conformer_id: 3, atoms: 8, coordinates: 7 }))");
  auto unspecified = m;
  unspecified.topology.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Unspecified;
  EXPECT_EQ(uff_build(unspecified, coords, notes).error().message(),
            "Construction(Builder(ForceFieldKernel(BadBondOrder)))");
  auto three_centre = m;
  three_centre.topology.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::ThreeCenter;
  const auto failed = uff_build(three_centre, coords, notes);
  ASSERT_FALSE(failed);
  // Only the start of the message and the name of the bond type are checked, which leaves the
  // remaining payload free.
  EXPECT_TRUE(failed.error().message().starts_with("Construction(Builder(Valence(BadBondType"));
  EXPECT_NE(failed.error().message().find("ThreeCenter"), std::string::npos);
  // Both lists are shorter than the 8 atoms, with 2 and 1 rows. The error names the
  // implicit-hydrogen list, so its length is reported ahead of the other's. The prepared valence
  // passed beside it is complete, which lets typing succeed first.
  const core::ValenceRows short_rows{{4, 4}, {0}};
  EXPECT_EQ(
      build_uff_force_field(m.topology, UffConformer{0, coords}, &m.valence, m.rings, short_rows, notes, {})
          .error()
          .message(),
      "Construction(Builder(ValenceAssignmentLengthMismatch { field: ImplicitHydrogen, expected: 8, actual: 1 }))");
  // Here the builder's rows are complete and the prepared total valence is one short, so the
  // failure carries the Typing wrapper and not the Construction one.
  const std::vector<std::int32_t> total(7, 4);
  const std::vector<std::uint8_t> conj(8, 0);
  EXPECT_EQ(build_uff_force_field(m.topology, UffConformer{0, coords}, UffPreparedValence{total, conj}, m.rings,
                                  m.valence, notes, {})
                .error()
                .message(),
            "Typing(PreparedStateLength { input: TotalValence, expected: 8, actual: 7 })");
}

// 65536 is 2^16, the first count that a 16-bit number cannot hold, and the builder refuses it with
// an error. The other end of the range, no atoms at all, is accepted and gives a field with no
// points and no terms.
TEST(UffBuilder, AtomLimitAndEmptyMolecule) {
  std::vector<model::Atom> atoms(65536);
  for (std::uint64_t a = 0; a < atoms.size(); ++a) {
    atoms[a].id = types::AtomId{a};
    atoms[a].element = types::Element::from_atomic_number(1).value();
  }
  const auto big = model::Topology::from_parts(std::move(atoms), {}, {}, {}).value();
  // The rows, like the coordinates below, have the right length for 65536 atoms, so the length
  // checks pass and the size limit is what fails. The positions can all be zero because the build
  // stops with that error.
  const core::ValenceRows rows{std::vector<std::int32_t>(65536, 0), std::vector<std::int32_t>(65536, 0)};
  const auto rings = core::SourceRingInfo::new_empty(core::RingFindType::Unknown, 65536, 0);
  std::vector<double> coords(3 * 65536, 0.0);
  std::vector<UffDiagnostic> notes;
  EXPECT_EQ(build_uff_force_field(big, UffConformer{0, coords}, &rows, rings, rows, notes, {}).error().message(),
            "Construction(Builder(NeighborMatrixIndexOverflow { n_atoms: 65536 }))");

  const model::Topology empty;
  const core::ValenceRows none;
  std::vector<double> no_coords;
  auto field =
      build_uff_force_field(empty, UffConformer{0, no_coords}, &none,
                            core::SourceRingInfo::new_empty(core::RingFindType::Unknown, 0, 0), none, notes, {});
  ASSERT_TRUE(field) << field.error().message();
  EXPECT_TRUE(field->points().empty());
  EXPECT_TRUE(field->terms().empty());
}

// A sample of ChEMBL with hydrogens added, at seeded coordinates.
std::vector<test_support::SanitizedMolecule> uff_chembl_sample(std::size_t count) {
  std::vector<test_support::SanitizedMolecule> out;
  const auto& smiles = test_support::chembl_smiles(test_support::source_dir());
  // A stride of 97 spreads the sample over the list. Molecules without atoms are passed over and
  // do not count, and a short list yields fewer than the requested number, so the gradient test
  // checks the size it got.
  for (std::size_t k = 0; k < smiles.size() && out.size() < count; k += 97) {
    auto m = with_hydrogens(smiles[k]);
    if (m.topology.atom_count() > 0) out.push_back(std::move(m));
  }
  return out;
}

// Checks the analytic gradient of all terms together: each coordinate is moved by h both ways, and
// (E(x + h) - E(x - h)) / 2h must match the matching gradient component.
TEST(UffBuilder, WholeFieldGradientMatchesCentralDifferences) {
  const auto sample = uff_chembl_sample(25);
  QM_SKIP_WITHOUT_SHARED_DATA(sample.empty(), "the shared ChEMBL file is absent");
  ASSERT_EQ(sample.size(), 25u);
  std::uint64_t seed = 11;
  for (const auto& m : sample) {
    std::vector<double> coords = seeded_coordinates(m.topology.atom_count(), seed++);
    ForceFieldKernel field = field_of(m, coords);
    // Requires more terms than bonds, so the comparison cannot pass on a field that holds bond
    // stretches alone.
    ASSERT_GT(field.terms().size(), m.topology.bond_count());
    ASSERT_TRUE(field.energy());
    std::vector<double> g(coords.size(), 0.0);
    ASSERT_TRUE(field.gradient(g));
    // The error is divided by the largest gradient component, or by 1 if that is larger. Steep
    // fields are thus judged relatively and flat ones absolutely: with a largest component of
    // 1000, a difference below 0.01 passes.
    double scale = 1.0;
    for (const double v : g) scale = std::max(scale, std::abs(v));
    double worst = 0.0;
    for (std::size_t c = 0; c < coords.size(); ++c) {
      const double x = coords[c];
      // A central difference has an error of order h squared, while energy rounding is magnified
      // by 1/h; 1e-6 keeps both small against the 1e-5 limit.
      const double h = 1e-6;
      coords[c] = x + h;
      const double up = field.energy_at(coords).value();
      coords[c] = x - h;
      const double down = field.energy_at(coords).value();
      // The coordinate is put back before the next one moves, so each difference varies a single
      // coordinate about the same starting point.
      coords[c] = x;
      worst = std::max(worst, std::abs((up - down) / (2 * h) - g[c]) / scale);
    }
    EXPECT_LT(worst, 1e-5) << m.topology.atom_count() << " atoms";
  }
}

// Energy depends on internal distances and angles alone, so neither moving the whole molecule nor
// renaming its atoms may change it. The tolerance is relative, because both changes alter rounding
// and the renumbering can alter the order in which terms are summed.
TEST(UffBuilder, EnergyInvariantUnderRigidMotionAndRenumbering) {
  const auto sample = uff_chembl_sample(10);
  QM_SKIP_WITHOUT_SHARED_DATA(sample.empty(), "the shared ChEMBL file is absent");
  std::uint64_t seed = 21;
  for (const auto& m : sample) {
    const std::uint64_t n = m.topology.atom_count();
    std::vector<double> coords = seeded_coordinates(n, seed++);
    const double energy = field_of(m, coords).energy().value();
    // A rotation about an oblique axis and a translation.
    const double c = std::cos(0.7), s = std::sin(0.7);
    // The matrix is a turn by 0.7 about z followed by one by 0.7 about x. It is a proper rotation
    // without reflection, and the shift differs on each axis, so a term that used absolute
    // positions would change the energy.
    std::vector<double> moved(coords.size());
    for (std::uint64_t a = 0; a < n; ++a) {
      const double x = coords[3 * a], y = coords[3 * a + 1], z = coords[3 * a + 2];
      moved[3 * a] = c * x - s * y + 4.0;
      moved[3 * a + 1] = s * c * x + c * c * y - s * z - 2.5;
      moved[3 * a + 2] = s * s * x + s * c * y + c * z + 1.25;
    }
    EXPECT_NEAR(field_of(m, moved).energy().value(), energy, 1e-9 * std::abs(energy));
    std::vector<std::uint64_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(seed));
    // New atom i is old atom order[i]. The coordinates below are gathered in that same order;
    // otherwise atoms and positions would no longer belong together.
    const auto shuffled = uff_test::renumbered(m, order);
    std::vector<double> shuffled_coords;
    for (const std::uint64_t a : order) {
      for (int k = 0; k < 3; ++k) shuffled_coords.push_back(coords[3 * a + k]);
    }
    EXPECT_NEAR(field_of(shuffled, shuffled_coords).energy().value(), energy, 1e-9 * std::abs(energy));
  }
}

// The UFF rest length is ri + rj, minus 0.1332 (ri + rj) ln(bond order), minus an
// electronegativity correction. Ethane tests the correction with single bonds, where the logarithm
// is zero, and benzene tests the bond-order part between equal atoms, where the correction is
// zero.
TEST(UffServices, RestBondLengths) {
  const auto ethane = with_hydrogens("CC");
  std::vector<types::Hybridization> hyb;
  for (const model::Atom& a : ethane.topology.atoms()) hyb.push_back(a.properties.hybridization);
  std::vector<std::uint8_t> conj(ethane.topology.bond_count(), 0);
  const auto lengths = uff_rest_bond_lengths(ethane.topology, ethane.valence, hyb, conj).value();
  const UffAtomParameters& c3 = uff_row("C_3");
  const UffAtomParameters& h = uff_row("H_");
  const double dx = std::sqrt(c3.GMP_Xi) - std::sqrt(h.GMP_Xi);
  // The correction is ri rj (sqrt(Xi) - sqrt(Xj))^2 / (Xi ri + Xj rj). It vanishes between two
  // like carbons, which is why the C-C bond below is plainly twice the radius.
  const double r_en = c3.r1 * h.r1 * dx * dx / (c3.GMP_Xi * c3.r1 + h.GMP_Xi * h.r1);
  for (std::uint64_t b = 0; b < lengths.size(); ++b) {
    const model::Bond& bond = ethane.topology.bonds()[b];
    const bool cc = ethane.topology.atom(bond.begin).element.atomic_number() == 6 &&
                    ethane.topology.atom(bond.end).element.atomic_number() == 6;
    ASSERT_TRUE(lengths[b]);
    EXPECT_NEAR(*lengths[b], cc ? 2 * c3.r1 : c3.r1 + h.r1 - r_en, 1e-12);
  }

  // Benzene's aromatic bonds against the same ring typed with single bonds.
  auto benzene = test_support::sanitized("c1ccccc1");
  std::vector<types::Hybridization> sp2(6, types::Hybridization::Sp2);
  std::vector<std::uint8_t> ring_conj(6, 1);
  const double aromatic = uff_rest_bond_lengths(benzene.topology, benzene.valence, sp2, ring_conj).value()[0].value();
  auto single = benzene;
  single.topology.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Single;
  const double one = uff_rest_bond_lengths(single.topology, single.valence, sp2, ring_conj).value()[0].value();
  const double r = uff_row("C_R").r1;
  // Hybridization and conjugation are the same in both calls, so the lengths differ by the
  // bond-order part alone. An aromatic bond counts as order 1.5, which shortens it by 0.1332 x
  // ln(1.5), about 5.4 percent of 2r.
  EXPECT_NEAR(one - aromatic, 0.1332 * (2 * r) * std::log(1.5), 1e-12);

  // An ionic bond is not an error: the call succeeds and that bond's entry is empty. A bond of
  // type Other, set below on bond 2, fails the whole call with the valence error as its cause.
  auto ionic = benzene;
  ionic.topology.mutable_bond_field(BondId{0}, &model::Bond::order) = types::BondOrder::Ionic;
  EXPECT_FALSE(uff_rest_bond_lengths(ionic.topology, ionic.valence, sp2, ring_conj).value()[0]);
  auto other = benzene;
  other.topology.mutable_bond_field(BondId{2}, &model::Bond::order) = types::BondOrder::Other;
  const auto bad = uff_rest_bond_lengths(other.topology, other.valence, sp2, ring_conj);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Bad bond type");
  EXPECT_EQ(bad.error().source().type_name(), "ValenceError");
  // List lengths are checked against the six atoms for hybridization and the six bonds for
  // conjugation. Such an error has no cause, since nothing beneath it failed.
  const std::vector<types::Hybridization> five(5, types::Hybridization::Sp2);
  const auto short_list = uff_rest_bond_lengths(benzene.topology, benzene.valence, five, ring_conj);
  ASSERT_FALSE(short_list);
  EXPECT_EQ(short_list.error().message(), "hybridization assignment has 5 rows; expected 6");
  EXPECT_FALSE(short_list.error().source());
  const std::vector<std::uint8_t> four(4, 1);
  EXPECT_EQ(uff_rest_bond_lengths(benzene.topology, benzene.valence, sp2, four).error().debug(),
            R"(AssignmentLength { field: "conjugation", actual: 4, expected: 6 })");
}

// A missing parameter row or implicit hydrogens give a plain yes or no answer, while bad valence
// rows give an error. A negative hydrogen count is refused, not read as none, and 128 is refused
// as one more than a signed 8-bit number can hold.
TEST(UffServices, ParameterCheckAndHydrogens) {
  const auto methane = with_hydrogens("C");
  EXPECT_TRUE(uff_parameters_complete(methane.topology, methane.valence).value());
  const auto dummy = test_support::sanitized("*C");
  EXPECT_FALSE(uff_parameters_complete(dummy.topology, dummy.valence).value());
  EXPECT_FALSE(needs_explicit_hydrogens(methane.topology, methane.valence.implicit_hydrogens).value());
  const auto bare = test_support::sanitized("C");
  EXPECT_TRUE(needs_explicit_hydrogens(bare.topology, bare.valence.implicit_hydrogens).value());
  const std::vector<std::int32_t> negative = {-1};
  EXPECT_EQ(needs_explicit_hydrogens(bare.topology, negative).error().message(),
            "SourceValencePrecondition { atom_id: AtomId(0), field: ImplicitHydrogen, value: -1 }");
  const core::ValenceRows too_many{{4}, {128}};
  EXPECT_EQ(uff_parameters_complete(bare.topology, too_many).error().message(),
            "SourceValenceOutOfRange { atom_id: AtomId(0), field: ImplicitHydrogen, value: 128 }");
}

}  // namespace
}  // namespace quillmere::forcefields
