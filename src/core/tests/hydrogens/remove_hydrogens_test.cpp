#include "quillmere/core/hydrogens/remove_hydrogens.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "quillmere/core/reading/read_pipeline.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/parse.hpp"
#include "quillmere/test_support/corpus.hpp"
#include "quillmere/test_support/molecules.hpp"
#include "quillmere/test_support/round_trip.hpp"
#include "quillmere/test_support/shared_data.hpp"
#include "quillmere/test_support/topology_edits.hpp"

namespace quillmere::core {
namespace {

using model::BondStereo;
using model::ChiralTag;
using model::Topology;

using test_support::parsed;

Result<RemoveHydrogensOutput, HydrogenError> remove(Topology t, const RemoveHsParams& p = {},
                                                    model::CoordinateBlock coordinates = {}) {
  return remove_hydrogens_with_coordinates(std::move(t), std::move(coordinates), {}, p, std::nullopt);
}

std::uint64_t count_hydrogens(const Topology& t) {
  std::uint64_t n = 0;
  for (const model::Atom& a : t.atoms()) n += a.element.atomic_number() == 1;
  return n;
}

// One row per rule: the molecule, the parameters, how many hydrogen atoms stay, and the warning.
TEST(RemoveHydrogens, EachRuleDecidesWhichHydrogensStay) {
  using Tweak = std::function<void(RemoveHsParams&)>;
  const Tweak none = [](RemoveHsParams&) {};
  struct Case {
    std::string_view label;
    std::string_view smiles;
    Tweak tweak;
    std::uint64_t hydrogens_left;
    std::optional<HydrogenRemovalWarningKind> warning;
  };
  const Case cases[] = {
      {"plain", "[H]C([H])([H])[H]", none, 0, std::nullopt},
      {"lone kept", "[H]", none, 1, HydrogenRemovalWarningKind::NoNeighbors},
      {"lone removed", "[H]", [](RemoveHsParams& p) { p.remove_degree_zero = true; }, 0, std::nullopt},
      {"lone, no warnings", "[H]", [](RemoveHsParams& p) { p.show_warnings = false; }, 1, std::nullopt},
      {"bridging kept", "C[H]C", none, 1, std::nullopt},
      {"bridging removed", "C[H]C", [](RemoveHsParams& p) { p.remove_higher_degrees = true; }, 0, std::nullopt},
      {"H2 kept", "[H][H]", none, 2, std::nullopt},
      {"H2 removed", "[H][H]", [](RemoveHsParams& p) { p.remove_only_h_neighbors = true; }, 0, std::nullopt},
      {"deuterium kept", "[2H]C", none, 1, std::nullopt},
      {"deuterium removed", "[2H]C", [](RemoveHsParams& p) { p.remove_isotopes = true; }, 0, std::nullopt},
      {"deuterium tracked", "[2H]C", [](RemoveHsParams& p) { p.remove_and_track_isotopes = true; }, 0, std::nullopt},
      {"mapped removed", "[H:1]C", none, 0, std::nullopt},
      {"mapped kept", "[H:1]C", [](RemoveHsParams& p) { p.remove_mapped = false; }, 1, std::nullopt},
      {"hydride kept", "[H-][Fe]", none, 1, std::nullopt},
      {"hydride removed", "[H-][Fe]", [](RemoveHsParams& p) { p.remove_hydrides = true; }, 0, std::nullopt},
      {"dummy neighbour kept", "*[H]", none, 1, HydrogenRemovalWarningKind::DummyNeighbor},
      {"dummy neighbour removed", "*[H]", [](RemoveHsParams& p) { p.remove_dummy_neighbors = true; }, 0, std::nullopt},
      {"square planar kept", "[H][Pt@SP1](Cl)(Cl)Cl", none, 1, HydrogenRemovalWarningKind::NonTetrahedralNeighbor},
      {"square planar removed", "[H][Pt@SP1](Cl)(Cl)Cl",
       [](RemoveHsParams& p) { p.remove_nontetrahedral_neighbors = true; }, 0, std::nullopt},
      {"imine kept", "[H]/N=C/C", none, 1, std::nullopt},
      {"imine removed", "[H]/N=C/C", [](RemoveHsParams& p) { p.remove_defining_bond_stereo = true; }, 0, std::nullopt},
      // Coordinates give every bond beside a double bond a direction, also where the double bond
      // can have no configuration: such a direction keeps no hydrogen.
      {"methanimine", "[H]/N=C", none, 0, std::nullopt},
      {"sulfoximine", "[H]/N=S(=O)(C)C", none, 0, std::nullopt},
      {"written H kept", "[H]C", [](RemoveHsParams& p) { p.remove_nonimplicit = false; }, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    RemoveHsParams p;
    p.sanitize = false;
    c.tweak(p);
    smiles::ParsedMolecule m = parsed(c.smiles);
    const auto out = remove(std::move(m.topology), p);
    ASSERT_TRUE(out) << c.label << ": " << out.error().message();
    EXPECT_EQ(count_hydrogens(out->topology), c.hydrogens_left) << c.label;
    if (c.warning) {
      ASSERT_EQ(out->warnings.size(), 1U) << c.label;
      EXPECT_EQ(out->warnings[0].kind, *c.warning) << c.label;
    } else {
      EXPECT_TRUE(out->warnings.empty()) << c.label;
    }
  }
}

TEST(RemoveHydrogens, WedgedQueryAndGroupRules) {
  RemoveHsParams keep_wedged;
  keep_wedged.sanitize = false;
  keep_wedged.remove_with_wedged_bond = false;
  smiles::ParsedMolecule m = parsed("[H]C(F)(Cl)Br");
  m.topology.mutable_bond_field(BondId{0}, &model::Bond::direction) = model::BondDirection::BeginWedge;
  const auto wedged = remove(m.topology.clone(), keep_wedged);
  ASSERT_TRUE(wedged);
  EXPECT_EQ(count_hydrogens(wedged->topology), 1U);
  ASSERT_EQ(wedged->warnings.size(), 1U);
  EXPECT_EQ(wedged->warnings[0], (HydrogenRemovalWarning{HydrogenRemovalWarningKind::WedgedBond, AtomId{0}, 0}));
  EXPECT_EQ(count_hydrogens(remove(m.topology.clone(), {.sanitize = false})->topology), 0U);

  // An explicit query on the hydrogen keeps it unless queries may go.
  smiles::ParsedMolecule q = parsed("[H]C");
  std::vector<model::QueryAtom> atoms(2);
  std::vector<model::QueryBond> bonds(1);
  for (std::uint64_t i = 0; i < 2; ++i) {
    atoms[i].id = AtomId{i};
    atoms[i].identity = model::AtomIdentity::element(q.topology.atom(AtomId{i}).element);
  }
  atoms[1].predicate_origin = model::PredicateOrigin::CarrierDerived;
  bonds[0].bond = q.topology.bond(BondId{0});
  for (const bool with_query : {false, true}) {
    RemoveHsParams p;
    p.sanitize = false;
    p.remove_with_query = with_query;
    auto out = remove_hydrogens_with_coordinates(q.topology.clone(), {}, {}, p, HydrogenQueryState{atoms, bonds});
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(count_hydrogens(out->topology), with_query ? 0U : 1U);
    ASSERT_TRUE(out->query);
    EXPECT_EQ(out->query->atoms.size(), out->topology.atom_count());
  }

  // A hydrogen listed in a group's atoms but on none of its crossing bonds goes by default.
  const auto grouped = [](std::vector<AtomId> group_atoms, std::vector<BondId> group_bonds) {
    smiles::ParsedMolecule g = parsed("[H]CC");
    model::SubstanceGroup group;
    group.atoms = std::move(group_atoms);
    group.bonds = std::move(group_bonds);
    test_support::add_substance_group(g.topology, std::move(group));
    return std::move(g.topology);
  };
  EXPECT_EQ(count_hydrogens(remove(grouped({AtomId{0}, AtomId{1}}, {}), {.sanitize = false})->topology), 0U);
  RemoveHsParams outside_groups;
  outside_groups.sanitize = false;
  outside_groups.remove_in_sgroups = false;
  EXPECT_EQ(count_hydrogens(remove(grouped({AtomId{0}, AtomId{1}}, {}), outside_groups)->topology), 1U);
  // On a crossing bond of the group it stays; a group of removable hydrogens only keeps them all.
  EXPECT_EQ(count_hydrogens(remove(grouped({AtomId{1}, AtomId{2}}, {BondId{0}}), {.sanitize = false})->topology), 1U);
  const auto only_h = remove(grouped({AtomId{0}}, {}), {.sanitize = false});
  ASSERT_TRUE(only_h);
  EXPECT_EQ(count_hydrogens(only_h->topology), 1U);
  EXPECT_EQ(only_h->topology.substance_groups()[0].atoms, std::vector<AtomId>{AtomId{0}});
}

TEST(RemoveHydrogens, NeighbourCountsOnlyWhereTheImplicitCountCannotSayIt) {
  struct Case {
    std::string_view smiles;
    bool update_explicit_count;
    std::uint8_t explicit_after;  // on atom 1
  };
  const Case cases[] = {
      {"[H]C", false, 0},              // plain sp3 carbon: implicit again
      {"[H]C", true, 1},               // always counted when asked
      {"[H]n1cccc1", false, 1},        // pyrrole-type nitrogen
      {"[H][C@](F)(Cl)Br", false, 1},  // chiral centre
      {"[H][NH3+]", false, 4},         // bracket atom: no implicit hydrogens
      {"[H]S(F)(F)(F)F", false, 1},    // valence 6 is not sulfur's first
  };
  for (const Case& c : cases) {
    smiles::ParsedMolecule m = parsed(c.smiles);
    RemoveHsParams p;
    p.sanitize = false;
    p.update_explicit_count = c.update_explicit_count;
    const auto out = remove(std::move(m.topology), p);
    ASSERT_TRUE(out) << c.smiles << ": " << out.error().message();
    EXPECT_EQ(out->topology.atom(AtomId{0}).properties.explicit_hydrogens, c.explicit_after) << c.smiles;
  }

  // A count already at its largest value is refused rather than wrapped to zero.
  smiles::ParsedMolecule full = parsed("[H]C");
  full.topology.mutable_atom_field(AtomId{1}, &model::AtomProperties::explicit_hydrogens) = 255;
  const auto overflow = remove(std::move(full.topology), {.update_explicit_count = true, .sanitize = false});
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message(),
            "valence assignment failed: Explicit valence for atom # 1 C, 256, is out of range");
}

TEST(RemoveHydrogens, ChiralCentresKeepTheirArrangement) {
  // Removing a written hydrogen gives the same stored tag as writing it inside the bracket.
  struct Case {
    std::string_view with_h;
    std::string_view bracket;
  };
  const Case cases[] = {
      {"[H][C@@](F)(Cl)Br", "[C@@H](F)(Cl)Br"}, {"[H][C@](F)(Cl)Br", "[C@H](F)(Cl)Br"},
      {"F[C@@]([H])(Cl)Br", "F[C@@H](Cl)Br"},   {"F[C@]([H])(Cl)Br", "F[C@H](Cl)Br"},
      {"FC[C@@](Cl)(Br)[H]", "FC[C@@H](Cl)Br"},
  };
  for (const Case& c : cases) {
    const auto out = remove(parsed(c.with_h).topology, {.sanitize = false});
    ASSERT_TRUE(out) << c.with_h << ": " << out.error().message();
    const Topology want = parsed(c.bracket).topology;
    const auto centre = [](const Topology& t) {
      for (const model::Atom& a : t.atoms()) {
        if (a.properties.chiral_tag != ChiralTag::Unspecified) return a;
      }
      return model::Atom{};
    };
    EXPECT_EQ(centre(out->topology).properties.chiral_tag, centre(want).properties.chiral_tag) << c.with_h;
    EXPECT_EQ(centre(out->topology).properties.explicit_hydrogens, 1) << c.with_h;
  }
}

TEST(RemoveHydrogens, DoubleBondStereoMovesToTheOtherSubstituent) {
  // H0-C1(-F2)=C3-F4 with the double bond cis over H0 and F4: after removal F2 stands for the
  // hydrogen's side, so the bond is trans over F2 and F4.
  smiles::ParsedMolecule m = parsed("[H]C(F)=CF");
  ASSERT_EQ(m.topology.bond(BondId{2}).order, model::BondOrder::Double);
  ASSERT_TRUE(m.topology.set_bond_stereo(BondId{2}, BondStereo::Cis, std::vector<AtomId>{AtomId{0}, AtomId{4}}));
  const auto out = remove(std::move(m.topology), {.sanitize = false});
  ASSERT_TRUE(out) << out.error().message();
  const model::Bond& after = out->topology.bond(BondId{1});
  EXPECT_EQ(after.stereo, BondStereo::Trans);
  EXPECT_EQ(after.stereo_atoms(), (std::vector<AtomId>{AtomId{1}, AtomId{3}}));

  // A hydrogen that alone defines the stereo takes it along when it may be removed.
  smiles::ParsedMolecule imine = parsed("[H]N=CC");
  EXPECT_TRUE(imine.topology.set_bond_stereo(BondId{1}, BondStereo::E, std::vector<AtomId>{AtomId{0}, AtomId{3}}));
  EXPECT_EQ(count_hydrogens(remove(imine.topology.clone(), {.sanitize = false})->topology), 1U);
  RemoveHsParams p;
  p.sanitize = false;
  p.remove_defining_bond_stereo = true;
  const auto gone = remove(std::move(imine.topology), p);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->topology.bond(BondId{0}).stereo, BondStereo::None);
  EXPECT_TRUE(gone->topology.bond(BondId{0}).stereo_atoms().empty());
}

// A slash on a removed hydrogen's bond moves to the other single bond of its atom, turned when the
// atom begins both bonds or ends both (a ring closure runs from its closing atom), so the double
// bond keeps its configuration.
TEST(RemoveHydrogens, SlashesMoveToTheOtherSubstituent) {
  const struct {
    std::string_view with_hydrogens;
    std::string_view without;
  } cases[] = {
      {"[H]/C1=C(/[H])CCCCCCCC1", "C1/C=C/CCCCCCC1"},
      {"[H]/C1=C(\\[H])CCCCCCCC1", "C1/C=C\\CCCCCCC1"},
      {"[H]/C(C)=C(/[H])C", "C/C=C/C"},
      {"C/C([H])=C(/[H])C", "C/C=C\\C"},
      {"[H]/C1=C/CCCCCCCC1", "C1/C=C\\CCCCCCC1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.with_hydrogens);
    auto m = smiles::parse_smiles(c.with_hydrogens, {}, true);
    auto plain = smiles::parse_smiles(c.without, {}, true);
    ASSERT_TRUE(m && plain);
    EXPECT_EQ(count_hydrogens(m->topology), 0U);
    EXPECT_EQ(test_support::canonical(m->topology), test_support::canonical(plain->topology));
  }
}

TEST(RemoveHydrogens, AddThenRemoveRoundTrips) {
  const std::string_view cases[] = {
      "C[C@@H](N)C(=O)O", "[13CH3][C@H]([NH3+])C(=O)[O-]", "F/C=C/F", "c1ccccc1O", "[2H]C([2H])Cl", "[Na+].[Cl-]",
  };
  for (const std::string_view smiles : cases) {
    smiles::ParsedMolecule m = parsed(smiles);
    const Topology before = m.topology.clone();
    model::CoordinateBlock block;
    block.conformers_3d.push_back(
        {.id = 1, .coords = std::vector<model::Point3D>(before.atom_count()), .is_3d = true, .props = {}});
    auto added = add_hydrogens_assigning_valences(std::move(m.topology), block, {}, {});
    ASSERT_TRUE(added) << smiles << ": " << added.error().message();
    ASSERT_GE(added->topology.atom_count(), before.atom_count());
    const auto out = remove(std::move(added->topology), {.sanitize = false}, std::move(added->coordinates));
    ASSERT_TRUE(out) << smiles << ": " << out.error().message();
    ASSERT_EQ(out->topology.atom_count(), before.atom_count()) << smiles;
    EXPECT_EQ(out->topology.bond_count(), before.bond_count()) << smiles;
    EXPECT_EQ(out->coordinates.conformers_3d[0].coords.size(), before.atom_count()) << smiles;
    for (std::uint64_t i = 0; i < before.atom_count(); ++i) {
      const model::AtomProperties& a = out->topology.atoms()[i].properties;
      const model::AtomProperties& b = before.atoms()[i].properties;
      EXPECT_EQ(out->topology.atoms()[i].element, before.atoms()[i].element) << smiles << " atom " << i;
      EXPECT_EQ(a.formal_charge, b.formal_charge) << smiles << " atom " << i;
      EXPECT_EQ(a.isotope, b.isotope) << smiles << " atom " << i;
      EXPECT_EQ(a.chiral_tag, b.chiral_tag) << smiles << " atom " << i;
      EXPECT_EQ(a.explicit_hydrogens, b.explicit_hydrogens) << smiles << " atom " << i;
    }
  }
}

TEST(RemoveHydrogens, IsotopesAreTrackedInASecondPass) {
  smiles::ParsedMolecule m = parsed("[2H]C([2H])([H])Cl");
  RemoveHsParams p;
  p.sanitize = false;
  p.remove_and_track_isotopes = true;
  const auto out = remove(std::move(m.topology), p);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->topology.atom_count(), 2U);
  EXPECT_EQ(out->topology.atom(AtomId{0}).properties.tracked_isotopic_hydrogens(), (std::vector<std::uint16_t>{2, 2}));
  // The composed remap goes from the five input atoms straight to the two left.
  ASSERT_EQ(out->remap.atom_old_to_new.size(), 5U);
  EXPECT_EQ(out->remap.atom_old_to_new[1], std::optional<std::uint64_t>(0));
  EXPECT_EQ(out->remap.atom_old_to_new[4], std::optional<std::uint64_t>(1));
  EXPECT_EQ(out->remap.atom_new_to_old, (model::RowTable{1, 4}));

  // A hydrogen kept by both passes is reported once, numbered like the input.
  smiles::ParsedMolecule lone = parsed("[2H]C([H])Cl.[H]");
  const auto kept = remove(std::move(lone.topology), p);
  ASSERT_TRUE(kept) << kept.error().message();
  ASSERT_EQ(kept->warnings.size(), 1U);
  EXPECT_EQ(kept->warnings[0], (HydrogenRemovalWarning{HydrogenRemovalWarningKind::NoNeighbors, AtomId{4}, {}}));

  // Adding hydrogens gives the deuterium back.
  auto back = add_hydrogens_assigning_valences(out->topology.clone(), {}, {}, {});
  ASSERT_TRUE(back);
  std::uint64_t d = 0;
  for (const model::Atom& a : back->topology.atoms()) d += a.properties.isotope == 2;
  EXPECT_EQ(d, 2U);
}

TEST(RemoveHydrogens, OnlyImplicitOnesWithoutRemovingNonImplicit) {
  smiles::ParsedMolecule m = parsed("[H]CC");
  auto added = add_hydrogens_assigning_valences(std::move(m.topology), {}, {}, {});
  ASSERT_TRUE(added);
  RemoveHsParams p;
  p.remove_nonimplicit = false;
  const auto out = remove(std::move(added->topology), p);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(count_hydrogens(out->topology), 1U);  // only the written one stays
  EXPECT_EQ(out->topology.atom_count(), 3U);
}

TEST(RemoveHydrogens, WithoutSanitizingChiralHydrogenCountsAreTidied) {
  smiles::ParsedMolecule m = parsed("C(F)(Cl)Br");
  m.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::chiral_tag) = ChiralTag::TetrahedralCw;
  m.topology.mutable_atom_field(AtomId{0}, &model::AtomProperties::explicit_hydrogens) = 2;
  RemoveHsParams p;
  p.remove_nonimplicit = false;
  const auto out = remove(std::move(m.topology), p);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->topology.atom(AtomId{0}).properties.explicit_hydrogens, 0);
  EXPECT_EQ(out->valence.implicit_hydrogens[0], 1);
}

// Link nodes name atoms by number in a molecule property ("min max 2 atom outer atom outer",
// atoms from 1): a hydrogen a node names stays, and the atoms after a removed one keep their nodes.
TEST(RemoveHydrogens, LinkNodesKeepTheirHydrogensAndFollowTheAtoms) {
  struct Case {
    std::string_view smiles;
    std::string_view nodes;
    std::uint64_t hydrogens_left;
    std::string_view nodes_after;
  };
  const Case cases[] = {
      {"CC[H]", "1 2 2 2 1 2 3", 1, "1 2 2 2 1 2 3"},   // the hydrogen is an outer atom
      {"[H]CCC", "1 3 2 3 2 3 4", 0, "1 3 2 2 1 2 3"},  // the atoms after it move down
      {"[H]CC([H])C", "1 3 2 3 2 3 5|2 4 2 2 1 2 3", 1, "1 3 2 3 2 3 4|2 4 2 2 1 2 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    model::PropertyStore props;
    ASSERT_TRUE(props.insert(types::PropertyText(model::keys::k_mol_link_nodes),
                             model::PropertyValue::of_string(types::PropertyText(c.nodes))));
    const auto out =
        remove_hydrogens_with_coordinates(parsed(c.smiles).topology, {}, std::move(props), {}, std::nullopt);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(count_hydrogens(out->topology), c.hydrogens_left);
    const model::PropertyValue* nodes = out->properties.get(model::keys::k_mol_link_nodes);
    ASSERT_NE(nodes, nullptr);
    ASSERT_NE(nodes->as_string(), nullptr);
    EXPECT_EQ(nodes->as_string()->view(), c.nodes_after);
  }
}

TEST(RemoveHydrogens, EmptyMoleculeLosesOnlyComputedProperties) {
  model::PropertyStore props;
  ASSERT_TRUE(props.set_computed(types::PropertyText("numArom"), model::PropertyValue::of_int(1)));
  ASSERT_TRUE(props.insert(types::PropertyText("kept"), model::PropertyValue::of_int(1)));
  const auto out = remove_hydrogens_with_coordinates({}, {}, std::move(props), {}, std::nullopt);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->topology.atom_count(), 0U);
  EXPECT_EQ(out->properties.get("numArom"), nullptr);
  EXPECT_NE(out->properties.get("kept"), nullptr);
  EXPECT_FALSE(out->ring_info);
}

TEST(RemoveHydrogens, DefaultParametersSanitizeAgain) {
  // Nothing to remove, yet the molecule is sanitized: valence rows, ring state and "numArom".
  smiles::ParsedMolecule m = parsed("c1ccccc1");
  const auto out = remove_hydrogens_with_coordinates(std::move(m.topology), {}, {}, {}, std::nullopt);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->topology.atom_count(), 6U);
  EXPECT_TRUE(out->ring_info);
  EXPECT_EQ(out->valence.implicit_hydrogens, std::vector<std::int32_t>(6, 1));
  const model::PropertyValue* arom = out->properties.get("numArom");
  ASSERT_NE(arom, nullptr);
  EXPECT_EQ(*arom, model::PropertyValue::of_int(1));

  const auto with_h = remove_hydrogens_with_coordinates(parsed("[H]c1ccccc1").topology, {}, {}, {}, std::nullopt);
  ASSERT_TRUE(with_h) << with_h.error().message();
  EXPECT_EQ(with_h->topology.atom_count(), 6U);
  EXPECT_TRUE(with_h->topology.atom(AtomId{0}).properties.is_aromatic);

  const auto bad = remove_hydrogens_with_coordinates(parsed("[H]C(C)(C)(C)(C)C").topology, {}, {}, {}, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().get_if<HydrogenError::Sanitize>(), nullptr);
  EXPECT_TRUE(bad.error().message().starts_with("hydrogen-removal sanitize failed: ")) << bad.error().message();
}

// The read's removal keeps no map where nothing is removed; everything else it hands back is what
// the mapped removal gives, and where hydrogens go its map is the edit's own.
TEST(RemoveHydrogens, UnmappedRemovalMatchesTheMappedOne) {
  struct Case {
    std::string_view smiles;
    bool removes;
  };
  const Case cases[] = {
      {"c1ccccc1", false}, {"C1=CC=CC=C1O", false},   {"[2H]C", false},      {"[H]", false},
      {"", false},         {"[H]C([H])([H])O", true}, {"[H]c1ccccc1", true}, {"[H][C@](F)(Cl)Br", true},
  };
  const RemoveHsParams params = reading_removal_params(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smiles);
    const auto mapped = remove_hydrogens_with_coordinates(parsed(c.smiles).topology, {}, {}, params, std::nullopt);
    const auto unmapped = remove_hydrogens_unmapped(parsed(c.smiles).topology, {}, {}, params);
    ASSERT_TRUE(mapped) << mapped.error().message();
    ASSERT_TRUE(unmapped) << unmapped.error().message();
    EXPECT_EQ(unmapped->topology.atom_count(), mapped->topology.atom_count());
    EXPECT_EQ(unmapped->topology.bond_count(), mapped->topology.bond_count());
    for (std::uint64_t a = 0; a < mapped->topology.atom_count(); ++a) {
      EXPECT_EQ(unmapped->topology.atom(AtomId{a}), mapped->topology.atom(AtomId{a})) << "atom " << a;
    }
    EXPECT_EQ(unmapped->valence, mapped->valence);
    EXPECT_EQ(unmapped->ring_info.has_value(), mapped->ring_info.has_value());
    EXPECT_EQ(unmapped->properties.get("numArom") != nullptr, mapped->properties.get("numArom") != nullptr);
    EXPECT_EQ(unmapped->warnings.size(), mapped->warnings.size());
    if (c.removes) {
      EXPECT_LT(mapped->topology.atom_count(), parsed(c.smiles).topology.atom_count());
      EXPECT_EQ(unmapped->remap, mapped->remap);
    } else {
      EXPECT_EQ(mapped->remap,
                model::IndexRemap::identity(mapped->topology.atom_count(), mapped->topology.bond_count()));
      EXPECT_EQ(unmapped->remap, model::IndexRemap{});
    }
  }
}

// Without hydrogen atoms the in-place steps give what the general pass gives: the same graph,
// store, rows and rings, or the same failure, under each way the read and other callers set it up.
TEST(RemoveHydrogens, HydrogenFreeStepsMatchTheUnmappedPass) {
  struct Setup {
    std::string_view label;
    RemoveHsParams params;
  };
  RemoveHsParams unsanitized = reading_removal_params(false);
  RemoveHsParams tagged_only = reading_removal_params(true);
  tagged_only.remove_nonimplicit = false;
  const Setup setups[] = {{"read, sanitized", reading_removal_params(true)},
                          {"read, not sanitized", unsanitized},
                          {"implicit-made hydrogens only", tagged_only},
                          {"defaults", RemoveHsParams{}}};
  // Aromatic and fused rings, a chiral centre with two bracket hydrogens (tidied when not
  // sanitizing), a charged atom, pieces, an empty graph, and two that sanitize refuses.
  const std::string_view smiles[] = {"c1ccc2ccccc2c1", "C[C@H2]F", "[NH4+].[Cl-]", "",
                                     "C(C)(C)(C)(C)C", "c1cccc1",  "O=C1CCCCC1",   "*C(=O)[O-]"};
  for (const Setup& setup : setups) {
    for (std::string_view text : smiles) {
      SCOPED_TRACE(std::string(setup.label) + ": " + std::string(text));
      const model::Topology input = parsed(text).topology;
      ASSERT_FALSE(has_hydrogen_atom(input));
      model::PropertyStore store;
      ASSERT_TRUE(store.set_computed(model::PropertyText("_stale"), model::PropertyValue::of_int(3)));
      ASSERT_TRUE(store.insert(model::PropertyText("kept"), model::PropertyValue::of_int(4)));
      const auto general = remove_hydrogens_unmapped(input.clone(), {}, store, setup.params);
      model::Topology in_place = input.clone();
      model::PropertyStore in_place_store = store;
      const auto kept = remove_hydrogens_from_hydrogen_free(in_place, {}, in_place_store, setup.params);
      ASSERT_EQ(kept.has_value(), general.has_value());
      if (!general) {
        EXPECT_EQ(kept.error().message(), general.error().message());
        continue;
      }
      EXPECT_EQ(in_place, general->topology);
      EXPECT_EQ(in_place_store, general->properties);
      EXPECT_EQ(kept->valence, general->valence);
      ASSERT_EQ(kept->ring_info.has_value(), general->ring_info.has_value());
      if (general->ring_info) {
        EXPECT_EQ(kept->ring_info->atom_rings(), general->ring_info->atom_rings());
      }
      EXPECT_TRUE(general->warnings.empty());
      EXPECT_EQ(general->remap, model::IndexRemap{});
    }
  }
  // Coordinates that do not fit the graph are refused before anything else, as the pass refuses them.
  model::CoordinateBlock short_block;
  short_block.conformers_2d.push_back({.id = 7, .coords = {{0, 0}}, .props = {}});
  model::Topology two = parsed("CC").topology;
  model::PropertyStore none;
  const auto bad = remove_hydrogens_from_hydrogen_free(two, short_block, none, reading_removal_params(true));
  const auto general = remove_hydrogens_unmapped(parsed("CC").topology, short_block, {}, reading_removal_params(true));
  ASSERT_FALSE(bad);
  ASSERT_FALSE(general);
  EXPECT_EQ(bad.error().message(), general.error().message());
}

// Rows the clean-up alone left, with only bond directions changed since (as the SD reader's stereo
// detection changes them), give the same graph, store, rows and rings, or the same failure, when
// the removal is told so and passes over the repeated clearing, failure check and clean-up. The
// clean-up says whether it changed anything: a neutral nitro group, halogen oxide or phosphorus
// ylide oxide it separates, not a halogen whose oxygens are singly bound.
TEST(RemoveHydrogens, RowsLeftByTheCleanupAloneNeedNoSecondCleanup) {
  struct Case {
    std::string_view smiles;
    bool cleanup_changes;
  };
  const Case cases[] = {{"CCO", false},
                        {"CN(=O)=O", true},
                        {"O=Cl(=O)O", true},
                        {"c1ccc2ccccc2c1", false},
                        {"C/C=C/C(=O)[O-]", false},
                        {"[NH4+].[Cl-]", false},
                        {"C(C)(C)(C)(C)C", false},
                        {"*C(=O)[O-]", false},
                        {"CN(=O)=O.ClC=CCl", true},
                        {"OCl(O)O", false},
                        {"CP(=O)=CC", true}};
  RemoveHsParams unsanitized = reading_removal_params(false);
  const RemoveHsParams setups[] = {RemoveHsParams{}, reading_removal_params(true), unsanitized};
  for (const Case& c : cases) {
    for (const RemoveHsParams& params : setups) {
      SCOPED_TRACE(std::string(c.smiles) + (params.sanitize ? "" : ", not sanitized"));
      model::Topology input = parsed(c.smiles).topology;
      // Stale computed entries on the first rows, which the clean-up alone clears.
      ASSERT_TRUE(input.mutable_atom_field(AtomId{0}, &model::AtomProperties::props)
                      .set_computed(model::PropertyText("_stale"), model::PropertyValue::of_int(1)));
      if (input.bond_count() != 0) {
        ASSERT_TRUE(input.edit_bond_properties(BondId{0}, [](model::PropertyStore& p) {
          return p.set_computed(model::PropertyText("_stale"), model::PropertyValue::of_int(2));
        }));
      }
      CleanedRows cleaned;
      auto rows = sanitize_cleanup_only(input.clone(), cleaned);
      const auto plain = sanitize_cleanup_only(input.clone());
      ASSERT_TRUE(rows);
      ASSERT_TRUE(plain);
      EXPECT_EQ(*rows, *plain);
      EXPECT_EQ(cleaned.cleanup_changed_nothing, !c.cleanup_changes);
      // A direction set after the clean-up, as the detection sets them.
      for (const model::Bond& b : rows->bonds()) {
        if (b.order != types::BondOrder::Single) continue;
        rows->mutable_bond_field(b.id, &model::Bond::direction) = types::BondDirection::EndUpRight;
        break;
      }
      model::PropertyStore store;
      ASSERT_TRUE(store.set_computed(model::PropertyText("_stale"), model::PropertyValue::of_int(3)));
      model::Topology told = rows->clone();
      model::PropertyStore told_store = store;
      const auto usual = remove_hydrogens_from_hydrogen_free(*rows, {}, store, params);
      const auto passed_over = remove_hydrogens_from_hydrogen_free(told, {}, told_store, params, std::nullopt, cleaned);
      ASSERT_EQ(passed_over.has_value(), usual.has_value());
      if (!usual) {
        EXPECT_EQ(passed_over.error().message(), usual.error().message());
        continue;
      }
      EXPECT_EQ(told, *rows);
      EXPECT_EQ(told_store, store);
      EXPECT_EQ(passed_over->valence, usual->valence);
      ASSERT_EQ(passed_over->ring_info.has_value(), usual->ring_info.has_value());
      if (usual->ring_info) {
        EXPECT_EQ(passed_over->ring_info->atom_rings(), usual->ring_info->atom_rings());
      }
    }
  }
}

TEST(RemoveHydrogens, InputsAreChecked) {
  model::CoordinateBlock short_block;
  short_block.conformers_2d.push_back({.id = 7, .coords = {{0, 0}}, .props = {}});
  const auto bad = remove(parsed("[H]C").topology, {}, short_block);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().get_if<HydrogenError::InvalidCoordinates>(), nullptr);

  std::vector<model::QueryAtom> no_atoms;
  const auto bad_query =
      remove_hydrogens_with_coordinates(parsed("C").topology, {}, {}, {}, HydrogenQueryState{no_atoms, {}});
  ASSERT_FALSE(bad_query);
  EXPECT_NE(bad_query.error().get_if<HydrogenError::InvalidQueryState>(), nullptr);
}

TEST(RemoveHydrogens, LongChainRoundTrip) {
  std::string chain(10000, 'C');
  smiles::ParsedMolecule m = parsed(chain);
  auto added = add_hydrogens_assigning_valences(std::move(m.topology), {}, {}, {});
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->topology.atom_count(), 30002U);
  // One group over every atom: the hydrogens leave it without a pass over the group per hydrogen.
  Topology t = std::move(added->topology);
  model::SubstanceGroup all;
  for (const model::Atom& a : t.atoms()) all.atoms.push_back(a.id);
  test_support::add_substance_group(t, std::move(all));
  const auto out = remove(std::move(t));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->topology.atom_count(), 10000U);
  EXPECT_EQ(out->valence.implicit_hydrogens[0], 3);
  ASSERT_EQ(out->topology.substance_groups().size(), 1U);
  EXPECT_EQ(out->topology.substance_groups()[0].atoms.size(), 10000U);
}

// Hydrogens an atom carries in any form: counted, implicit, or as hydrogen neighbours.
std::vector<std::int32_t> total_hydrogens(const Topology& t, const ValenceRows& rows) {
  std::vector<std::int32_t> out(t.atom_count());
  for (const model::Atom& a : t.atoms()) {
    std::int32_t n = a.properties.explicit_hydrogens + rows.implicit_hydrogens[index(a.id)];
    for (const model::AdjacencyEntry& e : t.neighbors(a.id)) n += t.atom(e.neighbor).element.atomic_number() == 1;
    out[index(a.id)] = n;
  }
  return out;
}

// Over a sample of ChEMBL: removing hydrogens as a reader does, adding them all back and removing
// them again keeps every atom's element, charge, isotope, chirality and number of hydrogens.
TEST(RemoveHydrogens, CorpusRoundTripKeepsEveryAtom) {
  const auto lines = test_support::read_gzip_lines(test_support::chembl_corpus_path(test_support::source_dir()));
  QM_SKIP_WITHOUT_SHARED_DATA(lines.empty(), "no ChEMBL corpus beside the repository");
  std::size_t checked = 0;
  for (std::size_t i = 0; i < lines.size(); i += 16) {
    const std::string& line = lines[i];
    auto m = smiles::parse_smiles(line.substr(0, line.find_first_of(" \t")), smiles::SmilesParseParams{});
    if (!m) continue;
    auto first = remove(std::move(m->topology));
    if (!first) continue;  // a molecule the sanitizer refuses
    auto added = add_hydrogens(first->topology.clone(), {}, {}, {}, std::nullopt, first->valence);
    ASSERT_TRUE(added) << line << ": " << added.error().message();
    auto second = remove(std::move(added->topology));
    ASSERT_TRUE(second) << line << ": " << second.error().message();
    const Topology& a = first->topology;
    const Topology& b = second->topology;
    ASSERT_EQ(a.atom_count(), b.atom_count()) << line;
    ASSERT_EQ(a.bond_count(), b.bond_count()) << line;
    for (std::uint64_t k = 0; k < a.atom_count(); ++k) {
      const model::Atom& x = a.atoms()[k];
      const model::Atom& y = b.atoms()[k];
      EXPECT_EQ(x.element, y.element) << line << " atom " << k;
      EXPECT_EQ(x.properties.formal_charge, y.properties.formal_charge) << line << " atom " << k;
      EXPECT_EQ(x.properties.isotope, y.properties.isotope) << line << " atom " << k;
      EXPECT_EQ(x.properties.chiral_tag, y.properties.chiral_tag) << line << " atom " << k;
    }
    EXPECT_EQ(total_hydrogens(a, first->valence), total_hydrogens(b, second->valence)) << line;
    ++checked;
  }
  EXPECT_GT(checked, lines.size() / 16 * 9 / 10);
}

TEST(ComposeIndexRemaps, ChainsTwoEdits) {
  // 3 atoms -> drop atom 0 -> drop (new) atom 1.
  const model::IndexRemap first{{std::nullopt, 0, 1}, {1, 2}, {}, {}};
  const model::IndexRemap second{{0, std::nullopt}, {0}, {}, {}};
  const auto both = compose_index_remaps(first, second);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->atom_old_to_new, (model::RowTable{std::nullopt, 0, std::nullopt}));
  EXPECT_EQ(both->atom_new_to_old, (model::RowTable{1}));
  const model::IndexRemap broken{{0, 0}, {0}, {}, {}};
  EXPECT_FALSE(compose_index_remaps(broken, second));
}

}  // namespace
}  // namespace quillmere::core
