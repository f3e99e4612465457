// The automatic remap after a topology edit: what it refuses, and that a refusal leaves the
// context's slots and carried-over set as they were.
#include <gtest/gtest.h>

#include <string>

#include "quillmere/facade/runtime/op_context.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "support/molecules.hpp"
#include "support/outcomes.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;

using testing::outcome;

// Appends one hydrogen on atom 0 of ethanol's heavy atoms, as the body of an appending edit would.
Result<void, OperationError> append_hydrogen(OpContext& ctx) {
  QM_TRY(Topology t, ctx.checkout_topology());
  // The new atom takes row 3 and the new bond (0,3) takes row 2, so the old atoms 0 to 2 and bonds
  // 0 and 1 keep their indexes.
  QM_TRY_VOID(ctx.install_topology(testing::topology({6, 6, 8, 1}, {{0, 1}, {1, 2}, {0, 3}})));
  QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Appending));
  // The counts must describe the install above: three old atoms and two old bonds, then one
  // appended atom and one appended bond, giving four and three.
  return ctx.record_mapping(IndexRemap::for_appended_rows(3, 2, 1, 1));
}

// With no conformer there is no row to check against the new atom count. The remap still succeeds
// and is still recorded in the carried-over set.
TEST(TopologyEditRemap, AppendingWithoutConformersLeavesThemEmpty) {
  auto m = Molecule::from_parts(testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}), {}, {});
  ASSERT_TRUE(m);
  OpContext ctx(k_spec_with_hydrogens_with_params, m->clone_handle());
  ASSERT_TRUE(append_hydrogen(ctx));
  ASSERT_EQ(outcome(ctx.remap_after_topology_edit()), "ok");
  auto c = ctx.view_coordinates();
  ASSERT_TRUE(c);
  EXPECT_TRUE((*c)->conformers_2d.empty() && (*c)->conformers_3d.empty());
  EXPECT_EQ(ctx.remapped(), BlockSet{6});
}

// Ethanol comes with a 2D conformer of three rows, while the edit has raised the atom count to
// four.
TEST(TopologyEditRemap, AWorkingCoordinateCopyMustFitTheNewRows) {
  OpContext ctx(k_spec_with_hydrogens_with_params, testing::ethanol());
  ASSERT_TRUE(append_hydrogen(ctx));
  // The body installed coordinates itself but kept the old three rows: never remapped, refused.
  auto block = ctx.checkout_coordinates();
  ASSERT_TRUE(block);
  // The install accepts the three old rows although the topology already has four atoms. The
  // comparison with the atom count comes in the remap, which is why the refusal shows up there.
  ASSERT_TRUE(ctx.install_coordinates(*std::move(block)));
  EXPECT_EQ(outcome(ctx.remap_after_topology_edit()), "2D conformer 0 has 3 coordinate rows, expected 4");
  EXPECT_EQ(ctx.remapped(), BlockSet{});
}

// There are no conformers, so nothing in the coordinates can fail and the refusal comes from the
// properties alone. The coordinates slot must then look as if the remap had not run.
TEST(TopologyEditRemap, APropertiesFailureDiscardsTheHeldCoordinates) {
  auto m = Molecule::from_parts(testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}), {}, {});
  ASSERT_TRUE(m);
  OpContext ctx(k_spec_with_hydrogens_with_params, m->clone_handle());
  ASSERT_TRUE(append_hydrogen(ctx));
  auto props = ctx.checkout_properties();
  ASSERT_TRUE(props);
  // The list has one row, which fits neither the three old atoms nor the four new ones. The
  // expected message prints the key by its bytes, so "q" appears as 113.
  props->mutable_sdf_property_lists().push_back({SdfPropertyListTarget::Atom, PropertyText("q"), {std::nullopt}});
  ASSERT_TRUE(ctx.install_properties(*std::move(props)));
  EXPECT_EQ(outcome(ctx.remap_after_topology_edit()),
            "atom SDF property list `PropertyText([113])` has 1 rows, expected 4");
  EXPECT_EQ(ctx.coordinates_state(), SlotState::NotMaterialised);
  EXPECT_EQ(ctx.remapped(), BlockSet{});
}

// Both slots must still be unmaterialised after the refusal, so the unsupported block has to be
// found before either of the supported ones is copied.
TEST(TopologyEditRemap, DerivedCacheInAutoRemapIsRefusedBeforeAnyCopy) {
  MoleculeOpSpec spec = k_spec_with_hydrogens_with_params;
  spec.auto_remap = spec.auto_remap | k_block_derived_cache;
  OpContext ctx(spec, testing::ethanol());
  ASSERT_TRUE(append_hydrogen(ctx));
  EXPECT_EQ(outcome(ctx.remap_after_topology_edit()),
            "operation `with_hydrogens_with_params` cannot auto-remap non-dependent-state: only coordinates and "
            "properties support generic topology remap");
  EXPECT_EQ(ctx.coordinates_state(), SlotState::NotMaterialised);
  EXPECT_EQ(ctx.properties_state(), SlotState::NotMaterialised);
}

// Remapping twice would apply one mapping to rows that have already moved, so the second call is
// refused. The block it names comes from the spec, which here lists properties alone.
TEST(TopologyEditRemap, SecondCallNamesPropertiesWhenCoordinatesAreNotRemapped) {
  MoleculeOpSpec spec = k_spec_with_hydrogens_with_params;
  spec.auto_remap = k_block_properties;
  auto m = Molecule::from_parts(testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}), {}, {});
  ASSERT_TRUE(m);
  OpContext ctx(spec, m->clone_handle());
  ASSERT_TRUE(append_hydrogen(ctx));
  ASSERT_TRUE(ctx.remap_after_topology_edit());
  EXPECT_EQ(outcome(ctx.remap_after_topology_edit()),
            "operation `with_hydrogens_with_params` cannot auto-remap properties: remap was already applied");
}

// The same topology stands on both sides and the mapping is the identity over its three atoms and
// two bonds, so no count can disagree. Supplying a mapping at all is what breaks the requirement
// None.
TEST(TopologyEditRemap, UnexpectedMappingOverEqualCounts) {
  const Topology t = testing::topology({6, 6, 8}, {{0, 1}, {1, 2}});
  EXPECT_EQ(outcome(check_topology_edit_evidence(k_spec_with_assigned_rings, t, t, std::nullopt,
                                                 IndexRemap::identity(3, 2), false)),
            "operation `with_assigned_rings` violates mapping requirement None: mapping was not expected");
}

}  // namespace
}  // namespace quillmere::facade
