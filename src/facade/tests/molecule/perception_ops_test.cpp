// The perception operations: what each writes, what it must leave alone, its failures, the
// in-place forms and the proofs that hold a result to its declaration.
#include "quillmere/facade/molecule/perception_ops.hpp"

#include <gtest/gtest.h>

#include <string>
#include <cmath>
#include <functional>
#include <string_view>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/facade/runtime/op_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/facade/io/smiles_read.hpp"
#include "support/molecules.hpp"

namespace quillmere::facade {
namespace {

using types::BondOrder;

Molecule smiles_molecule(std::string_view text, bool sanitize = true) {
  smiles::SmilesParseParams params;
  params.sanitize = sanitize;
  params.remove_hydrogens = sanitize;
  auto m = molecule_from_smiles(text, params);
  EXPECT_TRUE(m) << text << ": " << (m ? "" : m.error().message());
  return *std::move(m);
}

// The molecule's blocks with the derived cache replaced.
Molecule with_cache(const Molecule& m, DerivedCache cache) {
  auto r = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates, m.blocks().properties,
                                       std::make_shared<const DerivedCache>(std::move(cache)));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return *std::move(r);
}

std::string kind_of(const OperationError& e) { return std::string(e.kind()); }

bool any_aromatic(const Topology& t) {
  for (const model::Bond& b : t.bonds())
    if (b.is_aromatic || b.order == BondOrder::Aromatic) return true;
  return false;
}

// ---- Valence -----------------------------------------------------------------------------------

TEST(ValenceOp, WritesRowsIntoTheDerivedCacheOnly) {
  const Molecule m = with_cache(smiles_molecule("CCO"), DerivedCache{});
  m.lock_descriptor_cache()->cache().tpsa_total = 20.23;
  auto r = with_assigned_valence_with_params(m, true);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->blocks().topology.get(), m.blocks().topology.get());
  EXPECT_EQ(r->blocks().coordinates.get(), m.blocks().coordinates.get());
  ASSERT_TRUE(r->derived_cache().valence);
  EXPECT_EQ(r->derived_cache().valence->rows().implicit_hydrogens, (std::vector<std::int32_t>{3, 2, 1}));
  EXPECT_TRUE(r->derived_cache().validity_bit.contains(k_state_valence));
  EXPECT_FALSE(m.derived_cache().validity_bit.contains(k_state_valence));
  EXPECT_EQ(r->lock_descriptor_cache()->cache().tpsa_total, 20.23);

  auto again = with_assigned_valence_with_params(*r, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->blocks().topology.get(), m.blocks().topology.get());
}

TEST(ValenceOp, EmptyMoleculeGetsEmptyValidRows) {
  auto empty = Molecule::from_parts(Topology{}, CoordinateBlock{}, PropertiesBlock{});
  ASSERT_TRUE(empty);
  auto r = with_assigned_valence_with_params(*empty, true);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->derived_cache().valence);
  EXPECT_TRUE(r->derived_cache().valence->explicit_valence().empty());
  EXPECT_TRUE(r->derived_cache().validity_bit.contains(k_state_valence));
}

TEST(ValenceOp, StrictFailureReportsTheFirstBadAtomAndLeavesTheReceiver) {
  Molecule m = smiles_molecule("CC(C)(C)(C)(C)C.N(C)(C)(C)(C)C", false);
  const Molecule before = m;
  auto r = assign_valence_with_params_(m, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), "Valence");
  EXPECT_TRUE(r.error().message().starts_with("valence assignment failed: ")) << r.error().message();
  testing::expect_same_blocks(m, before);
  // Lenient mode accepts the same molecule.
  EXPECT_TRUE(assign_valence_with_params_(m, false));
  EXPECT_NE(m.blocks().derived_cache.get(), before.blocks().derived_cache.get());
}

// ---- Kekule form -------------------------------------------------------------------------------

TEST(KekuleOp, ReplacesAromaticBondsAndKeepsTheReceiver) {
  const Molecule m = smiles_molecule("c1ccccc1O");
  ASSERT_TRUE(any_aromatic(m.topology()));
  auto r = with_kekulized_bonds_with_params(m, core::KekulizeParams{});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(any_aromatic(r->topology()));
  EXPECT_TRUE(any_aromatic(m.topology()));
  EXPECT_EQ(r->blocks().coordinates.get(), m.blocks().coordinates.get());
  const DerivedState v = r->derived_cache().validity_bit;
  EXPECT_FALSE(v.intersects(DerivedState{8 | 16 | 64 | 128}));
  EXPECT_TRUE(v.contains(k_state_rings));  // the sanitized receiver's ring information stands
}

TEST(KekuleOp, MoleculeWithoutAromaticBondsStillClearsItsStates) {
  DerivedCache cache;
  cache.validity_bit = DerivedState{8 | 64};
  const Molecule m = with_cache(smiles_molecule("CCO"), cache);
  auto r = with_kekulized_bonds_with_params(m, core::KekulizeParams{});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->topology(), m.topology());
  EXPECT_FALSE(r->derived_cache().validity_bit.intersects(DerivedState{8 | 64}));
}

TEST(KekuleOp, FailedInPlaceCallLeavesTheReceiver) {
  Molecule m = smiles_molecule("c1cccc1", false);
  const Molecule before = m;
  auto r = kekulize_bonds_with_params_(m, core::KekulizeParams{});
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), "Kekulize");
  EXPECT_TRUE(r.error().message().starts_with("kekulization failed: ")) << r.error().message();
  EXPECT_EQ(r.error().source().type_name(), "KekulizeError");
  testing::expect_same_blocks(m, before);
}

// ---- Aromaticity -------------------------------------------------------------------------------

TEST(AromaticityOp, PerceivesOverFreshRingsAndDropsValence) {
  Molecule m = smiles_molecule("C1=CC=CC=C1", false);
  m = *with_assigned_valence_with_params(m, true);
  ASSERT_FALSE(m.derived_cache().validity_bit.contains(k_state_rings));
  m.lock_descriptor_cache()->cache().tpsa_total = 1.0;
  auto r = with_assigned_aromaticity_with_params(m, core::AromaticityModel::Rdkit);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(any_aromatic(r->topology()));
  EXPECT_FALSE(any_aromatic(m.topology()));
  const DerivedCache& d = r->derived_cache();
  EXPECT_TRUE(d.validity_bit.contains(DerivedState{1 | 8}));
  ASSERT_TRUE(d.rings);
  EXPECT_EQ(d.rings->ring_count(), 1u);
  EXPECT_FALSE(d.validity_bit.contains(k_state_valence));
  EXPECT_FALSE(d.valence);
  EXPECT_TRUE(r->lock_descriptor_cache()->cache().empty());
}

TEST(AromaticityOp, ReusesValidCachedRings) {
  const Molecule m = smiles_molecule("c1ccccc1");
  ASSERT_TRUE(m.derived_cache().validity_bit.contains(k_state_rings));
  auto r = with_assigned_aromaticity_with_params(m, core::AromaticityModel::Rdkit);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->derived_cache().rings, m.derived_cache().rings);
}

TEST(AromaticityOp, CustomModelFailsAndLeavesTheReceiver) {
  Molecule m = smiles_molecule("C1=CC=CC=C1", false);
  const Molecule before = m;
  auto r = assign_aromaticity_with_params_(m, core::AromaticityModel::Custom);
  ASSERT_FALSE(r);
  EXPECT_EQ(kind_of(r.error()), "Aromaticity");
  EXPECT_TRUE(r.error().message().starts_with("aromaticity assignment failed: ")) << r.error().message();
  testing::expect_same_blocks(m, before);
}

// ---- Radicals ----------------------------------------------------------------------------------

TEST(RadicalOp, AssignsRadicalsAndClearsValence) {
  const Molecule m = smiles_molecule("[CH2]C");
  ASSERT_GT(m.topology().atoms()[0].properties.radical_electrons, 0);
  ASSERT_TRUE(m.derived_cache().validity_bit.contains(k_state_valence));
  Molecule zeroed = m;
  {
    // Start from a molecule whose radical count was lost, so the assignment has work to do.
    Topology::Parts parts = m.topology().clone().into_parts();
    parts.atoms[0].properties.radical_electrons = 0;
    auto t = Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), {}, {});
    ASSERT_TRUE(t);
    auto z = Molecule::from_state_blocks(std::make_shared<const Topology>(*std::move(t)), m.blocks().coordinates,
                                         m.blocks().properties, m.blocks().derived_cache);
    ASSERT_TRUE(z);
    zeroed = *std::move(z);
  }
  zeroed.lock_descriptor_cache()->cache().tpsa_total = 3.0;
  auto r = with_assigned_radicals(zeroed);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->lock_descriptor_cache()->cache().empty());
  EXPECT_EQ(r->topology().atoms()[0].properties.radical_electrons,
            m.topology().atoms()[0].properties.radical_electrons);
  EXPECT_EQ(zeroed.topology().atoms()[0].properties.radical_electrons, 0);
  EXPECT_FALSE(r->derived_cache().validity_bit.intersects(DerivedState{4 | 8 | 16 | 64 | 128}));

  // Already assigned: an equal topology, the states cleared all the same.
  auto same = with_assigned_radicals(m);
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->topology(), m.topology());
  EXPECT_FALSE(same->derived_cache().validity_bit.contains(k_state_valence));
}

// ---- Rings and ring families -------------------------------------------------------------------

TEST(RingOp, AcyclicMoleculeGetsInitialisedEmptyRingsAndFamiliesAreDropped) {
  Molecule m = smiles_molecule("CCO");
  m.lock_descriptor_cache()->cache().tpsa_total = 2.0;
  ASSERT_TRUE(assign_ring_families_with_params_(m, core::RingSearchParams{}));
  ASSERT_TRUE(m.derived_cache().validity_bit.contains(k_state_ring_families));
  auto r = with_assigned_rings(m);
  ASSERT_TRUE(r) << r.error().message();
  const DerivedCache& d = r->derived_cache();
  ASSERT_TRUE(d.rings);
  EXPECT_TRUE(d.rings->initialized());
  EXPECT_EQ(d.rings->ring_count(), 0u);
  EXPECT_TRUE(d.validity_bit.contains(k_state_rings));
  EXPECT_FALSE(d.validity_bit.contains(k_state_ring_families));
  EXPECT_FALSE(d.ring_families);
  EXPECT_EQ(r->blocks().topology.get(), m.blocks().topology.get());
  EXPECT_EQ(r->lock_descriptor_cache()->cache().tpsa_total, 2.0);
}

// Two rings joined through a hydrogen bond (atoms 0 and 3) and a zero-order bond (atoms 4 and 7).
Molecule chains_closed_by(BondOrder closing) {
  std::vector<model::Atom> atoms;
  for (std::uint64_t i = 0; i < 4; ++i) atoms.push_back(testing::atom(i, i == 3 ? 8 : 6));
  std::vector<model::Bond> bonds;
  for (std::uint64_t i = 0; i + 1 < 4; ++i) bonds.push_back(testing::bond(i, i, i + 1));
  bonds.push_back(testing::bond(3, 0, 3, closing));
  auto t = Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
  EXPECT_TRUE(t);
  auto m = Molecule::from_parts(*std::move(t), CoordinateBlock{}, PropertiesBlock{});
  EXPECT_TRUE(m);
  return *std::move(m);
}

TEST(RingFamilyOp, CountsFamiliesOverTheSelectedBonds) {
  struct Case {
    std::string_view what;
    Molecule molecule;
    core::RingSearchParams params;
    std::uint64_t families;
  };
  const Case cases[] = {
      {"no bonds", smiles_molecule("C.O"), {}, 0},
      {"benzene", smiles_molecule("c1ccccc1"), {}, 1},
      {"naphthalene", smiles_molecule("c1ccc2ccccc2c1"), {}, 2},
      {"hydrogen bond, not selected", chains_closed_by(BondOrder::Hydrogen), {}, 0},
      {"hydrogen bond, selected", chains_closed_by(BondOrder::Hydrogen), {.include_hydrogen_bonds = true}, 1},
      {"dative bond, selected", chains_closed_by(BondOrder::Dative), {.include_dative_bonds = true}, 1},
      {"zero bond, everything selected",
       chains_closed_by(BondOrder::Zero),
       {.include_dative_bonds = true, .include_hydrogen_bonds = true},
       0},
  };
  for (const Case& c : cases) {
    auto r = with_assigned_ring_families_with_params(c.molecule, c.params);
    ASSERT_TRUE(r) << c.what << ": " << r.error().message();
    const DerivedCache& d = r->derived_cache();
    ASSERT_TRUE(d.ring_families) << c.what;
    EXPECT_EQ(d.ring_families->atom_ring_families().row_count(), c.families) << c.what;
    EXPECT_EQ(d.ring_families->relevant_cycle_count(), c.families) << c.what;
    EXPECT_TRUE(d.validity_bit.contains(k_state_ring_families)) << c.what;
    // Ordinary rings are left exactly as the receiver had them.
    EXPECT_EQ(d.rings, c.molecule.derived_cache().rings) << c.what;
    EXPECT_EQ(d.validity_bit.contains(k_state_rings), c.molecule.derived_cache().validity_bit.contains(k_state_rings));
  }
}

TEST(CacheOnlyOps, InPlaceFormsReplaceOnlyTheDerivedCache) {
  Molecule m = smiles_molecule("C1CCC2CCCCC2C1");
  const Molecule before = m;
  ASSERT_TRUE(assign_rings_(m));
  ASSERT_TRUE(assign_ring_families_with_params_(m, core::RingSearchParams{}));
  ASSERT_TRUE(assign_valence_with_params_(m, true));
  EXPECT_EQ(m.blocks().topology.get(), before.blocks().topology.get());
  EXPECT_EQ(m.blocks().coordinates.get(), before.blocks().coordinates.get());
  EXPECT_EQ(m.blocks().properties.get(), before.blocks().properties.get());
  EXPECT_TRUE(m.derived_cache().validity_bit.contains(DerivedState{1 | 2 | 4}));
  EXPECT_EQ(m.derived_cache().ring_families->relevant_cycle_count(), 2u);
}

// A coordinate that is not a number never equals itself; the proofs must not read that as a change
// to coordinates the operation never touched.
TEST(CacheOnlyOps, NanCoordinatesDoNotBreakTheProofs) {
  CoordinateBlock coords;
  coords.conformers_2d.push_back(testing::conformer_2d(0, 3));
  coords.conformers_2d[0].coords[1] = {std::nan(""), 0.0};
  auto m = Molecule::from_parts(testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}), std::move(coords), PropertiesBlock{});
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_TRUE(with_assigned_valence_with_params(*m, true));
  EXPECT_TRUE(with_assigned_rings(*m));
  EXPECT_TRUE(with_assigned_ring_families_with_params(*m, core::RingSearchParams{}));
  EXPECT_TRUE(with_kekulized_bonds_with_params(*m, core::KekulizeParams{}));
  EXPECT_TRUE(with_assigned_aromaticity_with_params(*m, core::AromaticityModel::Rdkit));
  EXPECT_TRUE(with_assigned_radicals(*m));
}

// ---- Proofs ------------------------------------------------------------------------------------

// Runs `body` in a context of `spec` over `m` and then `proof` on `states`.
template <class Body>
Result<void, OperationError> prove_after(const Molecule& m, const MoleculeOpSpec& spec, DerivedState states,
                                         PreserveProof proof, Body body) {
  OpContext ctx(spec, m);
  QM_TRY_VOID(body(ctx));
  return ctx.preserve_derived_states(states, proof);
}

// Rewrites one atom or bond of the topology in the context.
template <class Edit>
auto edit_topology(Edit edit) {
  return [edit](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(Topology t, ctx.checkout_topology());
    Topology::Parts parts = std::move(t).into_parts();
    edit(parts);
    auto rebuilt = Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds),
                                        std::move(parts.substance_groups), std::move(parts.stereo_groups));
    EXPECT_TRUE(rebuilt);
    return ctx.install_topology(*std::move(rebuilt));
  };
}

TEST(PerceptionProofs, AResultOutsideItsDeclarationFails) {
  const Molecule m = smiles_molecule("c1ccccc1N");
  auto charge = [](Topology::Parts& p) { p.atoms[6].properties.formal_charge = 1; };
  auto no_implicit = [](Topology::Parts& p) { p.atoms[6].properties.no_implicit = true; };
  auto kekule_bond = [](Topology::Parts& p) {
    p.bonds[0].order = BondOrder::Double;
    p.bonds[0].is_aromatic = false;
  };
  auto bond_direction = [](Topology::Parts& p) { p.bonds[6].direction = types::BondDirection::EndUpRight; };
  auto radical = [](Topology::Parts& p) { p.atoms[6].properties.radical_electrons = 1; };
  struct Case {
    std::string_view what;
    const MoleculeOpSpec& spec;
    PreserveProof proof;
    std::function<Result<void, OperationError>(OpContext&)> body;
    std::string_view issue;  // empty: the proof holds
  };
  const MoleculeOpSpec& kek = k_spec_with_kekulized_bonds_with_params;
  const MoleculeOpSpec& aro = k_spec_with_assigned_aromaticity_with_params;
  const MoleculeOpSpec& rad = k_spec_with_assigned_radicals;
  const Case cases[] = {
      {"kekule: bond orders may change", kek, &kekule_assignment_proof, edit_topology(kekule_bond), ""},
      {"kekule: no-implicit flags may change", kek, &kekule_assignment_proof, edit_topology(no_implicit), ""},
      {"kekule: charges may not", kek, &kekule_assignment_proof, edit_topology(charge),
       "kekulize-bond-assignment proof failed"},
      {"aromaticity: no-implicit flags may not", aro, &aromaticity_assignment_proof, edit_topology(no_implicit),
       "aromaticity-assignment proof failed"},
      {"aromaticity: bond directions may not", aro, &aromaticity_assignment_proof, edit_topology(bond_direction),
       "aromaticity-assignment proof failed"},
      {"radicals: counts may change", rad, &radical_assignment_proof, edit_topology(radical), ""},
      {"radicals: bonds may not", rad, &radical_assignment_proof, edit_topology(kekule_bond),
       "radical-electron-assignment proof failed"},
  };
  for (const Case& c : cases) {
    const DerivedState states = &c.spec == &rad ? DerivedState{35} : DerivedState{34};
    auto r = prove_after(m, c.spec, states, c.proof, c.body);
    if (c.issue.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(kind_of(r.error()), "DerivedEffectContract") << c.what;
    EXPECT_TRUE(r.error().message().ends_with(c.issue)) << c.what << ": " << r.error().message();
  }
}

TEST(PerceptionProofs, UnchangedInputProofWatchesTheValidityBits) {
  const Molecule m = smiles_molecule("CCO");
  auto untouched = [](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(DerivedCache d, ctx.checkout_derived_cache());
    d.rings.reset();
    d.validity_bit = d.validity_bit & ~k_state_rings;
    return ctx.install_derived_cache(std::move(d));
  };
  auto flipped = [](OpContext& ctx) -> Result<void, OperationError> {
    QM_TRY(DerivedCache d, ctx.checkout_derived_cache());
    d.validity_bit = d.validity_bit | DerivedState{8};
    return ctx.install_derived_cache(std::move(d));
  };
  EXPECT_TRUE(prove_after(m, k_spec_with_assigned_rings, DerivedState{252}, &unchanged_input_proof, untouched));
  auto r = prove_after(m, k_spec_with_assigned_rings, DerivedState{252}, &unchanged_input_proof, flipped);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "operation `with_assigned_rings` has invalid derived-effect preserve for mask 0xfc: unchanged-input proof "
            "failed");
}

TEST(PerceptionProofs, UndeclaredStateFailsBeforeAnyComparison) {
  const Molecule m = smiles_molecule("CCO");
  OpContext ctx(k_spec_with_kekulized_bonds_with_params, m);
  auto r = ctx.preserve_derived_states(DerivedState{2 | 4}, &kekule_assignment_proof);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().ends_with("state is not declared for this action")) << r.error().message();
}

}  // namespace
}  // namespace quillmere::facade
