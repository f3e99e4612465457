// MMFF molecule properties: the variant name, the Kekule step and what skips it, the cached ring
// state, untyped atoms, the record's fixed fields, and the caller's molecule left as it was.
#include "quillmere/forcefields/mmff/mol_properties.hpp"

#include <gtest/gtest.h>

#include "quillmere/forcefields/mmff/params_text.hpp"
#include "support/mmff_molecules.hpp"

namespace quillmere::forcefields {
namespace {

using test_support::sanitized;

TEST(MmffMolProperties, AMoleculeWithAnUntypedAtomIsAnAnswerNotAnError) {
  const model::Topology t = sanitized("C[Zn]C").topology;
  auto p = compute_mmff_mol_properties(t, false, "MMFF94", nullptr);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_FALSE(p->is_valid);
  ASSERT_EQ(p->atoms.size(), 3u);
  EXPECT_EQ(p->atoms[1].atom_type, 0);
  EXPECT_EQ(p->atoms[0].atom_type, 1);
  for (const MmffAtomProperties& a : p->atoms) {
    EXPECT_EQ(a.formal_charge, 0.0);
    EXPECT_EQ(a.partial_charge, 0.0);
  }
  EXPECT_EQ(p->dielectric_constant, 1.0);
  EXPECT_EQ(p->dielectric_model, 1);
  EXPECT_TRUE(p->bond_term && p->angle_term && p->stretch_bend_term && p->oop_term && p->torsion_term && p->vdw_term &&
              p->ele_term);
}

TEST(MmffMolProperties, OnlyTheExactNameSelectsMmff94s) {
  const model::Topology t = sanitized("C[Zn]C").topology;
  struct VariantCase {
    std::string_view name;
    MmffVariant variant;
  };
  const VariantCase cases[] = {{"MMFF94s", MmffVariant::Mmff94s},
                               {"MMFF94", MmffVariant::Mmff94},
                               {"mmff94s", MmffVariant::Mmff94},
                               {"", MmffVariant::Mmff94}};
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = compute_mmff_mol_properties(t, false, c.name, nullptr);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->variant, c.variant);
  }
}

TEST(MmffMolProperties, AValidMoleculeNeedsTheBuiltInTables) {
  if (builtin_mmff_text(MmffText::Properties)) GTEST_SKIP() << "this build carries the MMFF texts";
  const model::Topology t = sanitized("c1ccccc1O").topology;
  auto p = compute_mmff_mol_properties(t, false, "MMFF94", nullptr);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().kind(), "Params");
  EXPECT_EQ(p.error().message(), "missing MMFF default data: MMFFPROP.PAR (MMFF94 atom-type properties)");
}

TEST(MmffMolProperties, TheKekuleStepRunsOnlyForUnpreparedAromaticMolecules) {
  // A five-ring of aromatic carbons has no Kekule form.
  const model::Topology t = test_support::topology_of("c1cccc1");
  auto fresh = compute_mmff_mol_properties(t, false, "MMFF94", nullptr);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().kind(), "Kekulize");
  // Marked as prepared, the molecule skips the Kekule step; the MMFF94 aromaticity still runs and
  // meets the aromatic input itself.
  auto marked = compute_mmff_mol_properties(t, true, "MMFF94", nullptr);
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().kind(), "Aromaticity");
}

TEST(MmffMolProperties, TheCallersTopologyIsNotChanged) {
  const model::Topology t = sanitized("c1ccccc1C(=O)[O-]").topology;
  const model::Topology before = t.clone();
  auto p = prepare_mmff_molecule(t, false, nullptr);
  ASSERT_TRUE(p);
  EXPECT_EQ(t, before);
  // The working copy is MMFF94-aromatic: the ring bonds are Aromatic again after the Kekule step.
  EXPECT_EQ(p->topology.bond(BondId{0}).order, types::BondOrder::Aromatic);
}

TEST(MmffMolProperties, ACachedRingStateIsUsedAsItIsOrLengthened) {
  const test_support::SanitizedMolecule ring = sanitized("C1CC1");
  // The same molecule: the cached state is used unchanged and not copied into the result.
  auto same = prepare_mmff_molecule(ring.topology, false, &ring.rings);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->ring_info);
  EXPECT_EQ(&same->rings(), &ring.rings);

  // The molecule with a hydrogen atom added after the rings were found (its first three bonds are
  // those of the ring): the cached state gets empty rows for the new atom and bond.
  const test_support::SanitizedMolecule with_h = sanitized("C1CC1[H]");
  ASSERT_EQ(with_h.topology.atom_count(), 4u);
  auto grown = prepare_mmff_molecule(with_h.topology, false, &ring.rings);
  ASSERT_TRUE(grown);
  ASSERT_TRUE(grown->ring_info);
  EXPECT_EQ(grown->ring_info->atom_members().row_count(), 4u);
  EXPECT_EQ(grown->ring_info->bond_members().row_count(), 4u);
  EXPECT_EQ(grown->ring_info->ring_count(), 1u);
  auto types = type_mmff_atoms(*grown);
  ASSERT_TRUE(types);
  EXPECT_EQ((*types)[0].atom_type, 22);
  EXPECT_EQ((*types)[3].atom_type, 5);

  // A cached state that was never initialised is used as it is, and the aromaticity refuses it.
  const core::SourceRingInfo empty;
  auto uninitialised = prepare_mmff_molecule(with_h.topology, false, &empty);
  ASSERT_FALSE(uninitialised);
  EXPECT_EQ(uninitialised.error().kind(), "Aromaticity");
}

TEST(MmffMolProperties, ImplicitHydrogensAreTypedThroughTotalDegrees) {
  const model::Topology t = sanitized("CCO").topology;
  auto prepared = prepare_mmff_molecule(t, false, nullptr);
  ASSERT_TRUE(prepared);
  auto rows = type_mmff_atoms(*prepared);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].atom_type, 1);
  EXPECT_EQ((*rows)[2].atom_type, 6);
}

TEST(MmffMolProperties, AMoleculeWithoutAtomsIsTriviallyValid) {
  auto p = compute_mmff_mol_properties(model::Topology::empty(), false, "MMFF94", nullptr);
  if (builtin_mmff_text(MmffText::Properties)) {
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->is_valid);
  } else {
    // Valid, so the charges ask for their tables, which this build does not carry.
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().kind(), "Params");
  }
}

}  // namespace
}  // namespace quillmere::forcefields
