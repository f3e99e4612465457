/*
 * Checks how implicit and explicit hydrogen counts on a parsed molecule are turned into real atoms
 * and bonds appended after the existing rows. Some tests go through
 * add_hydrogens_assigning_valences, which takes no valence rows; the others call add_hydrogens and
 * hand it rows, or none, themselves. Topology, coordinates and properties are moved in, and the
 * result returns them together with updated valences, an index mapping and a list of additions.
 * The tests read that list to find each new atom, its bond and its parent. Refusals are checked by
 * error type or exact message.
 */
#include "quillmere/core/hydrogens/add_hydrogens.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/molecules.hpp"

namespace quillmere::core {
namespace {

using model::Topology;

using test_support::parsed;

// Parses the text and moves its topology and properties into the call, so each use starts from a
// fresh molecule. Default arguments select every atom and give no conformers.
Result<AddHydrogensOutput, HydrogenError> add(std::string_view text, const AddHsParams& params = {},
                                              model::CoordinateBlock coordinates = {}) {
  smiles::ParsedMolecule m = parsed(text);
  return add_hydrogens_assigning_valences(std::move(m.topology), std::move(coordinates), std::move(m.props), params);
}

// Counts direct neighbours with atomic number 1; each comparison adds 0 or 1. Hydrogens already in
// the input would count too, not just the added ones.
std::uint64_t hydrogens_on(const Topology& t, AtomId a) {
  std::uint64_t n = 0;
  for (const model::AdjacencyEntry& e : t.neighbors(a)) n += t.atom(e.neighbor).element.atomic_number() == 1;
  return n;
}

TEST(AddHydrogens, CountsBecomeAtomsAppendedInParentOrder) {
  struct Case {
    std::string_view smiles;
    bool explicit_only;
    std::uint64_t atoms_after;
  };
  // Totals include the heavy atoms. "CO" has 2, plus 3 hydrogens on carbon and 1 on oxygen, giving
  // 6. "[NH3]C" gives 2 + 3 + 3 = 8, but only 2 + 3 = 5 with explicit_only, since the plain
  // carbon's hydrogens are implicit.
  const Case cases[] = {
      {"C", false, 5},     {"CO", false, 6},          {"[NH4+]", false, 5},
      {"[CH2]", false, 3}, {"c1ccccc1", false, 12},   {"[NH3]C", false, 8},
      {"[NH3]C", true, 5}, {"[Na+].[Cl-]", false, 2}, {"", false, 0},
  };
  for (const Case& c : cases) {
    const auto out = add(c.smiles, {.explicit_only = c.explicit_only});
    ASSERT_TRUE(out) << c.smiles << ": " << out.error().message();
    EXPECT_EQ(out->topology.atom_count(), c.atoms_after) << c.smiles;
    EXPECT_EQ(out->valence.explicit_valence.size(), c.atoms_after) << c.smiles;
    // Parents in index order, each new atom and bond the next row.
    const std::uint64_t old_atoms = c.atoms_after - out->additions.size();
    // For "CO", 6 atoms less 4 additions leaves 2 old ones, so the new atoms must have indexes 2
    // to 5. Neighbouring entries may share a parent, hence the less-or-equal check below.
    for (std::size_t k = 0; k < out->additions.size(); ++k) {
      const HydrogenAddition& a = out->additions[k];
      EXPECT_EQ(index(a.atom), old_atoms + k) << c.smiles;
      if (k > 0) {
        EXPECT_LE(index(out->additions[k - 1].parent), index(a.parent)) << c.smiles;
      }
      // The new bond starts at the parent and ends at the hydrogen, and the hydrogen itself has no
      // implicit hydrogens left to add.
      EXPECT_EQ(out->topology.bond(a.bond).begin, a.parent);
      EXPECT_EQ(out->topology.bond(a.bond).end, a.atom);
      EXPECT_EQ(out->valence.implicit_hydrogens[index(a.atom)], 0);
    }
    // Each hydrogen brings exactly one bond, so the old bond count is the new one less the
    // additions. Existing rows keep their indexes and both tables grow by the same number.
    EXPECT_EQ(out->mapping,
              model::IndexRemap::for_appended_rows(old_atoms, out->topology.bond_count() - out->additions.size(),
                                                   out->additions.size(), out->additions.size()));
  }
}

TEST(AddHydrogens, ExplicitCountsComeFirstAndImplicitOnesStayWithExplicitOnly) {
  // A carbon with two written hydrogens that may also take one implicit hydrogen.
  smiles::ParsedMolecule m = parsed("[CH2]C");
  Topology t = std::move(m.topology);
  // A bracket atom is parsed with no_implicit set. Clearing it lets the valence step fill the
  // remaining place: 4 less one carbon bond and two written hydrogens leaves 1.
  t.mutable_atom_field(AtomId{0}, &model::AtomProperties::no_implicit) = false;
  auto rows = assign_valences_with_mode(t, false);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->implicit_hydrogens[0], 1);
  for (const bool explicit_only : {false, true}) {
    // Each pass gets its own clone, so both start from the same state and the same rows. Selecting
    // atom 0 alone keeps the second carbon's three hydrogens out of the expected totals.
    auto out = add_hydrogens(t.clone(), {}, {}, {.explicit_only = explicit_only, .only_on_atoms = {{AtomId{0}}}},
                             std::nullopt, *rows);
    ASSERT_TRUE(out) << out.error().message();
    const std::uint64_t expected = explicit_only ? 2 : 3;
    ASSERT_EQ(out->additions.size(), expected);
    EXPECT_EQ(out->additions[0].kind, HydrogenAdditionKind::Explicit);
    EXPECT_EQ(out->additions[1].kind, HydrogenAdditionKind::Explicit);
    if (!explicit_only) {
      EXPECT_EQ(out->additions[2].kind, HydrogenAdditionKind::Implicit);
      EXPECT_TRUE(out->topology.atom(out->additions[2].atom).properties.implicit_hydrogen);
    }
    EXPECT_FALSE(out->topology.atom(out->additions[0].atom).properties.implicit_hydrogen);
    // Written hydrogens that became atoms must leave the explicit count, or they would be counted
    // twice. The implicit row falls to 0 only when that hydrogen was built; with explicit_only it
    // stays 1.
    EXPECT_EQ(out->topology.atom(AtomId{0}).properties.explicit_hydrogens, 0);
    EXPECT_EQ(out->valence.implicit_hydrogens[0], explicit_only ? 1 : 0);
  }
}

TEST(AddHydrogens, ValenceRowsAreRequiredUnlessNoImplicit) {
  smiles::ParsedMolecule m = parsed("CC");
  // Even explicit_only needs the rows here, because a plain "C" may take implicit hydrogens and
  // its count has to be known.
  auto missing = add_hydrogens(m.topology.clone(), {}, {}, {.explicit_only = true}, std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "valence assignment failed: implicit valence is not available for atom 0");

  // Bracket atoms do not take implicit hydrogens, so they need no rows.
  smiles::ParsedMolecule b = parsed("[CH3][CH3]");
  auto ok = add_hydrogens(std::move(b.topology), {}, {}, {}, std::nullopt, std::nullopt);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->topology.atom_count(), 8U);

  smiles::ParsedMolecule s = parsed("CC");
  // The rows are explicit valences, then implicit hydrogens, and each must have one entry per
  // atom. Here both hold one entry for two atoms, and the first field is the one reported.
  auto short_rows = add_hydrogens(std::move(s.topology), {}, {}, {}, std::nullopt, ValenceRows{{4}, {3}});
  ASSERT_FALSE(short_rows);
  EXPECT_EQ(short_rows.error().message(), "hydrogen-removal valence field explicit_valence has 1 rows; expected 2");
}

// Held rows (an archive's) can carry any 32-bit count; one no valence computation gives is refused
// before any hydrogen is built, whatever the selection, as it is when the computation meets it.
// 127 is built (and the parent's valence then found out of range).
TEST(AddHydrogens, HeldCountsNoValenceGivesAreRefusedBeforeBuilding) {
  struct Case {
    std::int32_t count;
    AddHsParams params;
    std::string_view error;
  };
  // The bad count sits on atom 1. Neither explicit_only nor selecting atom 0 would build hydrogens
  // from it, yet both are refused. A count of 127 passes that check, but with the bond to carbon
  // the oxygen's valence becomes 127 + 1 = 128, which gives the other message.
  const Case cases[] = {
      {128, {}, "valence assignment failed: Implicit hydrogen count for atom # 1 O, 128, is out of range"},
      {1 << 24, {}, "valence assignment failed: Implicit hydrogen count for atom # 1 O, 16777216, is out of range"},
      {2147483647,
       {.explicit_only = true},
       "valence assignment failed: Implicit hydrogen count for atom # 1 O, 2147483647, is out of range"},
      {2147483647,
       {.only_on_atoms = {{AtomId{0}}}},
       "valence assignment failed: Implicit hydrogen count for atom # 1 O, 2147483647, is out of range"},
      {127, {}, "valence assignment failed: Explicit valence for atom # 1 O, 128, is out of range"},
  };
  for (const Case& c : cases) {
    smiles::ParsedMolecule m = parsed("CO");
    auto out = add_hydrogens(std::move(m.topology), {}, {}, c.params, std::nullopt, ValenceRows{{1, 1}, {3, c.count}});
    ASSERT_FALSE(out) << c.count;
    EXPECT_EQ(out.error().message(), c.error) << c.count;
  }
}

TEST(AddHydrogens, OnlyOnAtoms) {
  // A list that is present but empty selects no atoms, unlike an absent list, which selects them
  // all. Nothing is appended, so the mapping is the identity over 2 atoms and 1 bond.
  const auto none = add("CC", {.only_on_atoms = std::vector<AtomId>{}});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->topology.atom_count(), 2U);
  EXPECT_EQ(none->mapping, model::IndexRemap::identity(2, 1));

  const auto second = add("CO", {.only_on_atoms = std::vector<AtomId>{AtomId{1}, AtomId{1}}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->additions.size(), 1U);  // duplicates are harmless
  EXPECT_EQ(hydrogens_on(second->topology, AtomId{0}), 0U);

  // An id past the last atom fails the whole call instead of being skipped.
  const auto bad = add("CCCC", {.only_on_atoms = std::vector<AtomId>{AtomId{5}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "add_hydrogens received only_on_atoms id 5 outside 4 atoms");
}

TEST(AddHydrogens, ComputedPropertiesAreClearedEvenWhenNothingIsAdded) {
  smiles::ParsedMolecule m = parsed("CC");
  // One property is marked computed and the other is an ordinary insert; only the computed one
  // should be dropped.
  ASSERT_TRUE(m.props.set_computed(types::PropertyText("numArom"), model::PropertyValue::of_int(0)));
  ASSERT_TRUE(m.props.insert(types::PropertyText("kept"), model::PropertyValue::of_int(1)));
  Topology t = std::move(m.topology);
  ASSERT_TRUE(t.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                  .set_computed(types::PropertyText("x"), model::PropertyValue::of_int(1)));
  // The empty selection means no hydrogen is built, so the clearing cannot be a side effect of
  // adding atoms. It reaches both the molecule's properties and those of atom 0.
  auto out =
      add_hydrogens_assigning_valences(std::move(t), {}, std::move(m.props), {.only_on_atoms = std::vector<AtomId>{}});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->properties.get("numArom"), nullptr);
  EXPECT_NE(out->properties.get("kept"), nullptr);
  EXPECT_EQ(out->topology.atom(AtomId{0}).properties.props.get("x"), nullptr);
}

TEST(AddHydrogens, ConformersGetPointsAtTheOriginOrPlaced) {
  model::CoordinateBlock block;
  block.conformers_2d.push_back({.id = 3, .coords = {{0, 0}, {1.5, 0}}, .props = {}});
  block.conformers_3d.push_back({.id = 4, .coords = {{0, 0, 0}, {1.5, 0, 0}}, .is_3d = true, .props = {}});
  // The block is passed by copy, so the same points can be used again below. Without add_coords
  // each conformer still grows to one point per atom, 2 + 2 = 4, with the new points at the
  // origin, and conformer ids are kept.
  const auto plain = add("C#C", {}, block);
  ASSERT_TRUE(plain) << plain.error().message();
  ASSERT_EQ(plain->coordinates.conformers_2d[0].coords.size(), 4U);
  EXPECT_EQ(plain->coordinates.conformers_2d[0].coords[2], (model::Point2D{0, 0}));
  EXPECT_EQ(plain->coordinates.conformers_3d[0].coords[3], (model::Point3D{0, 0, 0}));
  EXPECT_EQ(plain->coordinates.conformers_3d[0].id, 4U);

  const auto placed = add("C#C", {.add_coords = true}, block);
  ASSERT_TRUE(placed) << placed.error().message();
  // Linear: each hydrogen continues its carbon's line away from the other carbon.
  EXPECT_NEAR(placed->coordinates.conformers_2d[0].coords[2].x, -1.0, 1e-9);
  EXPECT_NEAR(placed->coordinates.conformers_2d[0].coords[3].x, 2.5, 1e-9);
  // In 3D the distance is 0.33 + 0.77 = 1.10, so the hydrogens land near x = -1.10 and 2.60. The
  // 2D conformer uses a distance of 1.0, giving -1.0 and 2.5.
  EXPECT_NEAR(placed->coordinates.conformers_3d[0].coords[2].x, -(0.33 + 0.77), 1e-3);
  EXPECT_NEAR(placed->coordinates.conformers_3d[0].coords[3].x, 1.5 + 0.33 + 0.77, 1e-3);

  model::CoordinateBlock wrong;
  // One point for two atoms breaks the one-point-per-atom rule, so the call is refused even
  // without add_coords.
  wrong.conformers_3d.push_back({.id = 9, .coords = {{0, 0, 0}}, .is_3d = true, .props = {}});
  const auto bad = add("CC", {}, wrong);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().get_if<HydrogenError::InvalidCoordinates>(), nullptr);
}

TEST(AddHydrogens, TrackedIsotopesComeBack) {
  struct Case {
    std::string_view smiles;  // the first atom carries tracked isotopes [2, 2]
    std::uint64_t deuterium;
    std::optional<UnplacedIsotopicHydrogens> unplaced;
  };
  const Case cases[] = {
      {"CCl", 2, std::nullopt},                                     // three hydrogens added: two of them D
      {"C(Cl)(Cl)Cl", 1, UnplacedIsotopicHydrogens{AtomId{0}, 1}},  // one hydrogen: one left over
  };
  for (const Case& c : cases) {
    smiles::ParsedMolecule m = parsed(c.smiles);
    EXPECT_TRUE(m.topology.edit_atom(AtomId{0},
                                     [&](model::Atom& row) { row.properties.set_tracked_isotopic_hydrogens({2, 2}); }));
    auto out = add_hydrogens_assigning_valences(std::move(m.topology), {}, std::move(m.props), {});
    ASSERT_TRUE(out) << out.error().message();
    std::uint64_t d = 0;
    // The isotope is optional, and an empty one compares unequal to 2, so ordinary hydrogens add
    // nothing to the count.
    for (const HydrogenAddition& a : out->additions) d += out->topology.atom(a.atom).properties.isotope == 2;
    EXPECT_EQ(d, c.deuterium) << c.smiles;
    // Tracked isotopes go to the parent's first hydrogens. The list on the parent is emptied even
    // when some could not be placed; those are reported in the output instead, as 2 tracked less 1
    // hydrogen = 1 left over.
    EXPECT_EQ(out->topology.atom(out->additions[0].atom).properties.isotope, std::optional<std::uint16_t>(2));
    EXPECT_TRUE(out->topology.atom(AtomId{0}).properties.tracked_isotopic_hydrogens().empty());
    if (c.unplaced) {
      ASSERT_EQ(out->unplaced_isotopic_hydrogens.size(), 1U);
      EXPECT_EQ(out->unplaced_isotopic_hydrogens[0], *c.unplaced);
    } else {
      EXPECT_TRUE(out->unplaced_isotopic_hydrogens.empty());
    }
  }
}

TEST(AddHydrogens, SkipQueriesLeavesExplicitQueryAtomsAlone) {
  smiles::ParsedMolecule m = parsed("CC");
  std::vector<model::QueryAtom> atoms(2);
  std::vector<model::QueryBond> bonds(1);
  // Query state needs one row for each atom. The two rows differ in origin: atom 0 is an explicit
  // query, while atom 1 is merely derived from its carrier atom.
  for (std::uint64_t i = 0; i < 2; ++i) {
    atoms[i].id = AtomId{i};
    atoms[i].identity = model::AtomIdentity::element(m.topology.atom(AtomId{i}).element);
    atoms[i].predicate_origin = i == 0 ? model::PredicateOrigin::Explicit : model::PredicateOrigin::CarrierDerived;
  }
  bonds[0].bond = m.topology.bond(BondId{0});
  bonds[0].predicate_origin = model::PredicateOrigin::CarrierDerived;
  auto rows = assign_valences_with_mode(m.topology, false);
  ASSERT_TRUE(rows);
  // skip_queries passes over the explicit query atom only, so atom 1 still gets its three
  // hydrogens.
  auto out =
      add_hydrogens(std::move(m.topology), {}, {}, {.skip_queries = true}, HydrogenQueryState{atoms, bonds}, *rows);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(hydrogens_on(out->topology, AtomId{0}), 0U);
  EXPECT_EQ(hydrogens_on(out->topology, AtomId{1}), 3U);

  std::vector<model::QueryAtom> short_atoms(1);
  smiles::ParsedMolecule again = parsed("CC");
  // The rows computed earlier fit this second "CC" as well, so the short atom list is what gets
  // refused, even with skip_queries off.
  auto bad = add_hydrogens(std::move(again.topology), {}, {}, {}, HydrogenQueryState{short_atoms, bonds}, *rows);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().get_if<HydrogenError::InvalidQueryState>(), nullptr);
}

TEST(AddHydrogens, ResidueInfoFollowsTheParent) {
  smiles::ParsedMolecule m = parsed("CO");
  model::AtomPdbResidueInfo info;
  info.atom_name = types::PropertyText(" CA ");
  info.serial_number = 100;
  info.residue_name = types::PropertyText("SER");
  info.residue_number = 7;
  info.chain_id = types::PropertyText("A");
  EXPECT_TRUE(m.topology.edit_atom(AtomId{0}, [&](model::Atom& row) { row.properties.set_pdb_residue_info(info); }));
  info.serial_number = 50;
  info.residue_number = 8;
  EXPECT_TRUE(m.topology.edit_atom(AtomId{1}, [&](model::Atom& row) { row.properties.set_pdb_residue_info(info); }));
  auto out = add_hydrogens_assigning_valences(std::move(m.topology), {}, {}, {.add_residue_info = true});
  ASSERT_TRUE(out) << out.error().message();
  struct Want {
    std::string_view name;
    std::int32_t serial;
    std::int32_t residue;
  };
  // The first new hydrogen takes the largest existing serial itself, as stored files expect.
  const Want want[] = {{" H1 ", 100, 7}, {" H2 ", 101, 7}, {" H3 ", 102, 7}, {" H1 ", 103, 8}};
  // Serials start from the largest in the whole molecule, 100, and run on across parents, although
  // the oxygen's own serial is 50. Name numbering starts again at H1 for the oxygen, and residue
  // number and chain come from each parent.
  ASSERT_EQ(out->additions.size(), 4U);
  for (std::size_t k = 0; k < 4; ++k) {
    const auto& r = out->topology.atom(out->additions[k].atom).properties.pdb_residue_info();
    ASSERT_TRUE(r) << k;
    EXPECT_EQ(r->atom_name.view(), want[k].name) << k;
    EXPECT_EQ(r->serial_number, want[k].serial) << k;
    EXPECT_EQ(r->residue_number, want[k].residue) << k;
    EXPECT_EQ(r->chain_id.view(), "A");
    EXPECT_EQ(r->occupancy, 1.0);
  }
}

TEST(AddHydrogens, ResidueLabels) {
  // Labels are always four characters. Up to two digits follow the H; from three digits on, the
  // last digit moves to the front, so 123 becomes 3H12. For 1234 the 4 leads, 23 follows the H,
  // and the leading 1 does not appear.
  const std::pair<std::int32_t, std::string_view> cases[] = {{1, " H1 "}, {12, " H12"}, {123, "3H12"}, {1234, "4H23"}};
  for (const auto& [counter, label] : cases) EXPECT_EQ(hydrogen_residue_label(counter).view(), label) << counter;
}

}  // namespace
}  // namespace quillmere::core
