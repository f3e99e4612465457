// The hydrogen operations: rows, coordinates and per-row values through add and remove, the
// derived states and CIP properties they leave, and the receiver on failure.
#include "quillmere/facade/molecule/hydrogen_ops.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "support/molecules.hpp"
#include "support/outcomes.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;

using testing::outcome;

// Ethanol's heavy atoms with one 2D and one 3D conformer, a name, an atom and a bond SD list, a
// computed CIP marker and valid data-less derived states 8 and 64.
Molecule decorated_ethanol() {
  CoordinateBlock coords;
  coords.conformers_2d.push_back(testing::conformer_2d(0, 3));
  coords.conformers_3d.push_back(testing::conformer_3d(4, 3));
  PropertiesBlock props;
  props.name = "ethanol";
  props.mutable_sdf_property_lists().push_back(
      {SdfPropertyListTarget::Atom,
       PropertyText("charge"),
       {PropertyValue::of_int(1), PropertyValue::of_int(2), PropertyValue::of_int(3)}});
  props.mutable_sdf_property_lists().push_back(
      {SdfPropertyListTarget::Bond, PropertyText("label"), {PropertyValue::of_int(10), std::nullopt}});
  // The computed marker gives the addition something to drop, while the plain SD lists and the
  // name have to carry over.
  EXPECT_TRUE(props.props.set_computed(PropertyText("_CIPComputed"), PropertyValue::of_bool(true)));
  auto m = Molecule::from_parts(testing::topology({6, 6, 8}, {{0, 1}, {1, 2}}), std::move(coords), std::move(props));
  EXPECT_TRUE(m) << (m ? "" : m.error().message());
  // The molecule is rebuilt from its own blocks so that the test can choose the derived cache: two
  // validity bits, 8 and 64, with no data behind them. An operation that should clear these states
  // can then be caught leaving them set.
  DerivedCache d;
  d.validity_bit = DerivedState{8 | 64};
  auto r = Molecule::from_state_blocks(m->blocks().topology, m->blocks().coordinates, m->blocks().properties,
                                       std::make_shared<const DerivedCache>(d));
  EXPECT_TRUE(r);
  return *std::move(r);
}

core::AddHsParams with_coords() {
  core::AddHsParams p;
  p.add_coords = true;
  return p;
}

TEST(HydrogenOps, AddThenRemoveRoundTrips) {
  const Molecule m = decorated_ethanol();
  // The lock gives write access to the descriptor cache even on a const molecule. The value is
  // planted so that the check on `added` below can see it gone.
  m.lock_descriptor_cache()->cache().tpsa_total = 20.23;
  auto added = with_hydrogens_with_params(m, with_coords());
  ASSERT_TRUE(added) << outcome(added);
  // The three heavy atoms take 3, 2 and 1 hydrogens, six in all. That makes 3 + 6 = 9 atoms and,
  // with one new bond per hydrogen, 2 + 6 = 8 bonds.
  EXPECT_EQ(added->topology().atom_count(), 9u);
  EXPECT_EQ(added->topology().bond_count(), 8u);
  // New atoms are appended after the existing ones, so rows 0 to 2 stay the heavy atoms. The
  // per-row comparisons below rely on that order.
  for (std::uint64_t i = 3; i < 9; ++i) EXPECT_EQ(added->topology().atoms()[i].element.atomic_number(), 1);

  const CoordinateBlock& c = added->coordinates();
  ASSERT_EQ(c.conformers_2d.size(), 1u);
  ASSERT_EQ(c.conformers_3d.size(), 1u);
  EXPECT_EQ(c.conformers_2d[0].coords.size(), 9u);
  EXPECT_EQ(c.conformers_3d[0].coords.size(), 9u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.conformers_2d[0].coords[i], m.coordinates().conformers_2d[0].coords[i]);
    EXPECT_EQ(c.conformers_3d[0].coords[i], m.coordinates().conformers_3d[0].coords[i]);
  }
  // Old rows keep their values, new rows have none.
  const auto& atom_list = added->properties().sdf_property_lists()[0].values;
  ASSERT_EQ(atom_list.size(), 9u);
  EXPECT_EQ(atom_list[2], PropertyValue::of_int(3));
  EXPECT_FALSE(atom_list[5]);
  // The bond list grows with the bond table in the same way, from 2 values to 8.
  EXPECT_EQ(added->properties().sdf_property_lists()[1].values.size(), 8u);
  EXPECT_EQ(added->properties().name, "ethanol");

  // Computed CIP state and the descriptor cache do not survive a topology edit; valence is fresh.
  EXPECT_EQ(added->properties().props.get("_CIPComputed"), nullptr);
  EXPECT_FALSE(added->lock_descriptor_cache()->cache().tpsa_total);
  const DerivedCache& d = added->derived_cache();
  EXPECT_TRUE(d.validity_bit.contains(DerivedState{4}));
  EXPECT_FALSE(d.validity_bit.intersects(DerivedState{8 | 64}));
  ASSERT_TRUE(d.valence);
  // Each hydrogen is now an atom of its own, so no atom has an implicit one left to count.
  EXPECT_EQ(d.valence->rows().implicit_hydrogens, std::vector<std::int32_t>(9, 0));

  auto removed = without_hydrogens_with_params(*added, core::RemoveHsParams{});
  ASSERT_TRUE(removed) << outcome(removed);
  EXPECT_EQ(removed->topology().atom_count(), 3u);
  EXPECT_EQ(removed->topology().bond_count(), 2u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(removed->topology().atoms()[i].element, m.topology().atoms()[i].element);
  // The conformers must equal the originals as whole blocks, so the six added coordinate rows have
  // to be gone and the three old ones untouched.
  EXPECT_EQ(removed->coordinates(), m.coordinates());
  EXPECT_EQ(removed->properties().sdf_property_lists(), m.properties().sdf_property_lists());
  EXPECT_EQ(removed->properties().name, "ethanol");
  ASSERT_TRUE(removed->derived_cache().valence);
  // The removed hydrogens return as implicit counts, 3 + 2 + 1 = 6, which matches the six atoms
  // that were taken out.
  EXPECT_EQ(removed->derived_cache().valence->rows().implicit_hydrogens, (std::vector<std::int32_t>{3, 2, 1}));
}

TEST(HydrogenOps, PureFormsLeaveTheReceiverAndInPlaceFormsReplaceIt) {
  const Molecule m = decorated_ethanol();
  Molecule target = m.clone_handle();
  // The returned molecule is dropped on purpose; what matters is that the call succeeds and
  // `target` keeps its blocks.
  ASSERT_TRUE(with_hydrogens_with_params(target, with_coords()));
  testing::expect_same_blocks(target, m);

  ASSERT_TRUE(add_hydrogens_with_params_(target, with_coords()));
  EXPECT_EQ(target.topology().atom_count(), 9u);
  EXPECT_EQ(m.topology().atom_count(), 3u);

  // This second snapshot holds the nine-atom state, because the pure removal has to be compared
  // with `target` as it is now and not with `m`.
  const Molecule with_h = target.clone_handle();
  ASSERT_TRUE(without_hydrogens_with_params(target, core::RemoveHsParams{}));
  testing::expect_same_blocks(target, with_h);
  ASSERT_TRUE(remove_hydrogens_with_params_(target, core::RemoveHsParams{}));
  EXPECT_EQ(target.topology().atom_count(), 3u);
  EXPECT_EQ(target.coordinates(), m.coordinates());
}

TEST(HydrogenOps, ServiceFailuresAreHydrogenErrorsAndLeaveTheReceiver) {
  core::AddHsParams out_of_range;
  // The molecule has atoms 0 to 2, so index 7 names no row and the addition must fail.
  out_of_range.only_on_atoms = std::vector<AtomId>{AtomId{7}};
  Molecule target = decorated_ethanol();
  const Molecule before = target.clone_handle();
  auto r = add_hydrogens_with_params_(target, out_of_range);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().get_if<OperationError::Hydrogen>());
  EXPECT_TRUE(outcome(r).starts_with("hydrogen transformation failed: ")) << outcome(r);
  testing::expect_same_blocks(target, before);
  EXPECT_FALSE(with_hydrogens_with_params(target, out_of_range));

  // Carbon with five neighbours besides its hydrogen: the sanitizing removal refuses it.
  auto crowded = Molecule::from_parts(
      testing::topology({6, 6, 6, 6, 6, 6, 1}, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}}), {}, {});
  ASSERT_TRUE(crowded);
  // Atom 0 has six bonds, five to carbons and one to the hydrogen. Taking the hydrogen away still
  // leaves five, one more than a neutral carbon can hold, so the failure comes from the sanitizing
  // step that follows the removal.
  const Molecule crowded_before = crowded->clone_handle();
  auto removal = remove_hydrogens_with_params_(*crowded, core::RemoveHsParams{});
  ASSERT_FALSE(removal);
  EXPECT_TRUE(removal.error().get_if<OperationError::Hydrogen>()) << outcome(removal);
  testing::expect_same_blocks(*crowded, crowded_before);
}

TEST(HydrogenOps, APoisonedDescriptorCacheStopsBothOperationsFirst) {
  Molecule m = decorated_ethanol();
  // Poisoning the cache makes both calls fail on the contract check, with default parameters that
  // would otherwise be acceptable for this molecule.
  m.lock_descriptor_cache()->poison();
  const Molecule before = m.clone_handle();
  EXPECT_EQ(outcome(with_hydrogens_with_params(m, core::AddHsParams{})),
            "operation `with_hydrogens_with_params` has invalid descriptor_query_cache contract (descriptor query "
            "cache is poisoned): expected mask 0x0, got 0x1");
  // The in-place form reports the name of the pure form, since both go by the same operation name
  // in errors.
  EXPECT_EQ(outcome(remove_hydrogens_with_params_(m, core::RemoveHsParams{})),
            "operation `without_hydrogens_with_params` has invalid descriptor_query_cache contract (descriptor query "
            "cache is poisoned): expected mask 0x0, got 0x1");
  testing::expect_same_blocks(m, before);
}

TEST(HydrogenOps, RemovalRecordsItsEffectsEvenWhenNothingIsRemoved) {
  const Molecule m = decorated_ethanol();
  // The implementation is run in a context built by hand, because the recorded effects can be read
  // there before `finish` consumes the context and leaves just the molecule.
  OpContext ctx(k_spec_without_hydrogens_with_params, m.clone_handle());
  ASSERT_TRUE(remove_hydrogens_impl(ctx, core::RemoveHsParams{}));
  EXPECT_EQ(ctx.topology_edit(), TopologyEditKind::Compacting);
  ASSERT_TRUE(ctx.mapping());
  EXPECT_TRUE(ctx.remapped().contains(k_block_coordinates | k_block_properties));
  // 218 is 2 + 8 + 16 + 64 + 128. It covers both bits the fixture starts with, 8 and 64, and
  // leaves out 1 and 4, which the sanitizing removal writes anew.
  EXPECT_EQ(ctx.cleared(), DerivedState{218});
  EXPECT_EQ(ctx.updated(), DerivedState{1 | 4});  // sanitizing removal hands back rings and valences
  EXPECT_TRUE(ctx.cip_transition_applied());
  auto result = std::move(ctx).finish();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->coordinates(), m.coordinates());
  // This is an exact comparison: the fixture's 8 and 64 are gone and just the two updated states
  // are valid.
  EXPECT_EQ(result->derived_cache().validity_bit, DerivedState{1 | 4});
}

TEST(HydrogenOps, RemovalWithoutSanitizingLeavesRingsCleared) {
  core::RemoveHsParams p;
  p.sanitize = false;
  OpContext ctx(k_spec_without_hydrogens_with_params, decorated_ethanol());
  ASSERT_TRUE(remove_hydrogens_impl(ctx, p));
  EXPECT_EQ(ctx.updated(), DerivedState{4});
  // With no sanitizing step to supply new rings, state 1 has to be cleared rather than updated as
  // in the test above.
  EXPECT_TRUE(ctx.cleared().contains(DerivedState{1}));
}

TEST(HydrogenOps, AdditionKeepsValidRingsAndUsesCachedValences) {
  // Rings (none) and valences valid in the cache: the addition keeps the ring state and takes the
  // cached hydrogen counts as they are.
  const Molecule m = decorated_ethanol();
  DerivedCache d;
  // The empty ring state is sized for this molecule, 3 atoms and 2 bonds.
  d.rings = RingState::new_empty(core::RingFindType::Sssr, 3, 2);
  // The second row holds the implicit hydrogen counts. They are deliberately not the 3, 2, 1 a
  // fresh calculation gives, so the result shows which source was used.
  d.valence = ValenceAssignment{{1, 2, 1}, {1, 0, 0}};
  d.validity_bit = DerivedState{1 | 4};
  auto cached = Molecule::from_state_blocks(m.blocks().topology, m.blocks().coordinates, m.blocks().properties,
                                            std::make_shared<const DerivedCache>(d));
  ASSERT_TRUE(cached);
  auto added = with_hydrogens_with_params(*cached, core::AddHsParams{});
  ASSERT_TRUE(added) << outcome(added);
  // Cached counts of 1, 0 and 0 add one hydrogen, 3 + 1 = 4 atoms. A recalculation would have
  // given 9.
  EXPECT_EQ(added->topology().atom_count(), 4u);
  EXPECT_TRUE(added->derived_cache().validity_bit.contains(DerivedState{1 | 4}));
}

}  // namespace
}  // namespace quillmere::facade
