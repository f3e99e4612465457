// The hydrogen operations: the core removal and addition services run on checked-out blocks, with
// the evidence, mapping, remap and derived-state steps of a topology-editing operation.
#include "quillmere/facade/molecule/hydrogen_ops.hpp"

#include <utility>

#include "quillmere/facade/runtime/op_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/facade/value/property_list_remap.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;

OperationError hydrogen_error(errors::HydrogenError e) {
  return OperationError::Hydrogen{errors::Box<errors::HydrogenError>(std::move(e))};
}

// The core addition service behind the runtime body. The valence rows of a valid cache are used as
// they are; without them the service assigns valences itself (not strict).
HydrogenAdder core_adder(const core::AddHsParams& params) {
  // The lambda holds params by reference, so the adder must not outlive the caller's parameters.
  // add_hydrogens_impl hands it straight to apply_hydrogen_op_effects.
  return [&params](HydrogenAdditionInput in) -> Result<HydrogenAdditionOutput, OperationError> {
    PropertiesBlock properties = std::move(in.properties);
    auto added = [&] {
      // Exactly one of the two calls runs, so the topology, the coordinates and the property store
      // are each moved from once.
      if (!in.prepared_valence)
        return core::add_hydrogens_assigning_valences(std::move(in.topology), std::move(in.coordinates),
                                                      std::move(properties.props), params);
      core::ValenceRows rows = in.prepared_valence->rows();
      return core::add_hydrogens(std::move(in.topology), std::move(in.coordinates), std::move(properties.props), params,
                                 std::nullopt, std::move(rows));
    }();
    if (!added) return fail(hydrogen_error(std::move(added).error()));
    properties.props = std::move(added->properties);
    // The service keeps only the molecule store; the per-row SD lists follow the mapping here, so the
    // installed block already fits the new rows.
    remap_rows_after_edit(properties, added->mapping.atom_new_to_old, added->mapping.bond_new_to_old);
    return HydrogenAdditionOutput{
        .topology = std::move(added->topology),
        .coordinates = std::move(added->coordinates),
        .properties = std::move(properties),
        .mapping = std::move(added->mapping),
        .valence = ValenceAssignment{added->valence.explicit_valence, added->valence.implicit_hydrogens},
    };
  };
}

}  // namespace

// Takes the three blocks out, runs the core removal, installs the results and then rebuilds the
// derived state. The new cache entries describe the new rows, so they are stored only after the
// blocks are installed and the mapping is applied.
Result<void, OperationError> remove_hydrogens_impl(OpContext& ctx, const core::RemoveHsParams& params) {
  QM_TRY(Topology topology, ctx.checkout_topology());
  QM_TRY(CoordinateBlock coordinates, ctx.checkout_coordinates());
  QM_TRY(PropertiesBlock properties, ctx.checkout_properties());
  // Only the property store goes to the core routine. The rest of the block, including the name
  // and the SD lists, waits in the local until the store is put back.
  auto removed = core::remove_hydrogens_with_coordinates(std::move(topology), std::move(coordinates),
                                                         std::move(properties.props), params, std::nullopt);
  if (!removed) return fail(hydrogen_error(std::move(removed).error()));
  properties.props = std::move(removed->properties);
  // This has to come before record_mapping, which moves the remap away and leaves no row mapping
  // to read.
  remap_rows_after_edit(properties, removed->remap.atom_new_to_old, removed->remap.bond_new_to_old);

  QM_TRY_VOID(ctx.install_topology(std::move(removed->topology)));
  QM_TRY_VOID(ctx.install_coordinates(std::move(removed->coordinates)));
  QM_TRY_VOID(ctx.install_properties(std::move(properties)));
  // Removal drops rows and so changes indices, which is why the edit is recorded as Compacting and
  // followed by a mapping. The remap step then comes after the mapping it depends on has been
  // recorded.
  QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Compacting));
  QM_TRY_VOID(ctx.record_mapping(std::move(removed->remap)));
  QM_TRY_VOID(ctx.remap_after_topology_edit());

  // The removal always hands back valence rows for the new atoms.
  {
    // The rows go into the cache, the cache goes back into its slot, and only then is the valence
    // state updated. The scope ends this cache's life before the ring step checks out its own.
    QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
    cache.set_valence_rows(ValenceAssignment{removed->valence.explicit_valence, removed->valence.implicit_hydrogens});
    QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
    QM_TRY_VOID(ctx.update_derived_states(k_state_valence));
  }
  // Ring data is optional in the result. Without it the ring state is cleared, because rings found
  // before the removal refer to the old atom and bond rows.
  if (removed->ring_info) {
    QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
    cache.rings = std::move(removed->ring_info);
    QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
    QM_TRY_VOID(ctx.update_derived_states(k_state_rings));
  } else {
    QM_TRY_VOID(ctx.clear_derived_states(k_state_rings));
  }
  // The mask is read from the spec, so changing the declaration also changes what is cleared here.
  QM_TRY_VOID(ctx.clear_derived_states(k_spec_without_hydrogens_with_params.derived_effects.invalidate));
  return ctx.check_cip_state_contract();
}

// Supplies only the computation. The checkouts, installs and derived-state steps are left to
// apply_hydrogen_op_effects, unlike the removal, which spells them out itself.
Result<void, OperationError> add_hydrogens_impl(OpContext& ctx, const core::AddHsParams& params) {
  return apply_hydrogen_op_effects(ctx, core_adder(params));
}

Result<Molecule, OperationError> without_hydrogens_with_params(const Molecule& molecule,
                                                               const core::RemoveHsParams& params) {
  return run_operation(molecule, k_spec_without_hydrogens_with_params,
                       [&](OpContext& ctx) { return remove_hydrogens_impl(ctx, params); });
}

// Uses the same body and spec as the copying form, and differs only in the runner, which works on
// the receiver.
Result<void, OperationError> remove_hydrogens_with_params_(Molecule& receiver, const core::RemoveHsParams& params) {
  return run_operation_in_place(receiver, k_spec_without_hydrogens_with_params,
                                [&](OpContext& ctx) { return remove_hydrogens_impl(ctx, params); });
}

Result<Molecule, OperationError> with_hydrogens_with_params(const Molecule& molecule, const core::AddHsParams& params) {
  return run_operation(molecule, k_spec_with_hydrogens_with_params,
                       [&](OpContext& ctx) { return add_hydrogens_impl(ctx, params); });
}

// The in-place form of the addition, sharing its body and spec with the copying form.
Result<void, OperationError> add_hydrogens_with_params_(Molecule& receiver, const core::AddHsParams& params) {
  return run_operation_in_place(receiver, k_spec_with_hydrogens_with_params,
                                [&](OpContext& ctx) { return add_hydrogens_impl(ctx, params); });
}

}  // namespace quillmere::facade
