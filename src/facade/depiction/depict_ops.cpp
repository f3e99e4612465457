// The 2D coordinate operation: the layout runs on the read blocks before any checkout, so a
// failed layout leaves nothing to undo.
#include "quillmere/facade/depiction/depict_ops.hpp"

#include <algorithm>
#include <limits>

#include "runtime/op_errors.hpp"
#include "quillmere/facade/runtime/coordinate_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"

namespace quillmere::facade {
namespace {

using errors::Coordinate2DError;
using errors::OperationError;
using model::CoordinateDimension;

// Boxes the error into the coordinate variant of OperationError; a failed layout and an exhausted
// conformer id both leave through here.
OperationError layout_error(Coordinate2DError e) {
  return OperationError::Coordinate2D{errors::Box<Coordinate2DError>(std::move(e))};
}

// Both entry points run this body. Everything up to the checkout only reads; after it, the edits
// go to a local block that reaches the context only through install_coordinates.
Result<void, OperationError> with_2d_coordinates_body(OpContext& ctx, const Coordinate2DParams& params) {
  const MoleculeOpSpec& spec = ctx.spec();
  // Write access counts as read access here: the union of both sets must hold the block, and this
  // is tested before the view is requested.
  if (!(spec.access.read | spec.access.write).contains(k_block_topology))
    return fail(op_errors::access_denied(spec, "topology"));
  QM_TRY(const Topology* topology, ctx.view_topology());
  if (!(spec.access.read | spec.access.write).contains(k_block_properties))
    return fail(op_errors::access_denied(spec, "properties"));
  QM_TRY(const PropertiesBlock* properties, ctx.view_properties());
  auto layout = depict::compute_2d_coordinates(*topology, properties->props, params);
  if (!layout) return fail(layout_error(std::move(layout).error()));
  const std::uint64_t atom_count = topology->atom_count();

  QM_TRY(CoordinateBlock block, ctx.checkout_coordinates());
  std::uint64_t id = 0;
  // Picks the id of the new conformer. It is 0 when the old 2D conformers are cleared or there
  // were none, otherwise one above the largest: ids 0 and 4 give 5. The largest id is used and not
  // the count, because two conformers with ids 0 and 2 would make the count collide with an
  // existing id.
  if (params.clear_existing_2d) {
    block.clear_2d();
  } else if (!block.conformers_2d.empty()) {
    const std::uint64_t largest = std::ranges::max_element(block.conformers_2d, {}, &model::Conformer2D::id)->id;
    // Adding one to the largest 64-bit value would wrap to 0, which may already be taken, so this
    // case fails instead.
    if (largest == std::numeric_limits<std::uint64_t>::max())
      return fail(layout_error(Coordinate2DError::ConformerIdOverflow{largest}));
    id = largest + 1;
  }
  block.push_source_order(CoordinateDimension::TwoD);
  layout->id = id;
  block.conformers_2d.push_back(std::move(*layout));
  // The atom count comes from the topology that the layout used. A block that fails here is
  // dropped uninstalled.
  if (auto r = block.validate(atom_count); !r) return fail(op_errors::invalid_coordinates(std::move(r).error()));
  // An existing source dimension is kept. When it is unset, any 3D conformer makes it ThreeD, even
  // though the conformer just added is 2D.
  if (!block.source_coordinate_dim)
    block.source_coordinate_dim = block.conformers_3d.empty() ? CoordinateDimension::TwoD : CoordinateDimension::ThreeD;
  QM_TRY_VOID(ctx.install_coordinates(std::move(block)));
  QM_TRY_VOID(ctx.clear_derived_states(k_state_16 | k_state_64));
  QM_TRY_VOID(preserve_coordinate_only_state(
      ctx, k_state_rings | k_state_ring_families | k_state_valence | k_state_8 | k_state_128));
  return ctx.check_cip_state_contract();
}

}  // namespace

// Returns the result as a separate molecule, while the in-place form below works on its receiver;
// both use the same spec and body, so a change to either applies to both.
Result<Molecule, OperationError> with_2d_coordinates_with_params(const Molecule& molecule,
                                                                 const Coordinate2DParams& params) {
  return run_operation(molecule, k_spec_with_2d_coordinates_with_params,
                       [&](OpContext& ctx) { return with_2d_coordinates_body(ctx, params); });
}

Result<void, OperationError> compute_2d_coordinates_with_params_(Molecule& receiver, const Coordinate2DParams& params) {
  return run_operation_in_place(receiver, k_spec_with_2d_coordinates_with_params,
                                [&](OpContext& ctx) { return with_2d_coordinates_body(ctx, params); });
}

}  // namespace quillmere::facade
