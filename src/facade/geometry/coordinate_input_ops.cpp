// The coordinate input operations: one frame (topology read, checkout, input step, install, the
// derived-state steps) around five input steps, and the atom-position operation.
#include "quillmere/facade/geometry/coordinate_input_ops.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "runtime/op_errors.hpp"
#include "quillmere/facade/runtime/coordinate_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"

namespace quillmere::facade {
namespace {

using errors::CoordinateInputError;
using errors::OperationError;
using errors::TransformError;
using model::CoordinateDimension;

// The error is boxed inside the CoordinateInput alternative, so what a step refuses reaches
// callers as an OperationError. Steps themselves return the bare CoordinateInputError, and
// run_input_frame converts it here.
OperationError input_error(CoordinateInputError e) {
  return OperationError::CoordinateInput{errors::Box<CoordinateInputError>(std::move(e))};
}

OperationError transform_error(TransformError e) {
  return OperationError::Transform{errors::Box<TransformError>(std::move(e))};
}

// A conformer can sit in conformers_3d with is_3d false, so a non-empty list does not settle the
// dimension. An empty list gives false.
bool any_flagged_3d(const CoordinateBlock& block) {
  return std::ranges::any_of(block.conformers_3d, &model::Conformer3D::is_3d);
}

// The frame of every input operation. The step changes `block` only when it succeeds, so the block
// installed after a refused input is the untouched copy; an install failure is reported first.
template <class Step>
Result<void, OperationError> run_input_frame(OpContext& ctx, bool reads_topology, Step&& step) {
  const MoleculeOpSpec& spec = ctx.spec();
  // The count stays 0 when reads_topology is false. A step run that way must ignore its second
  // argument, as clear_3d_step does.
  std::uint64_t atom_count = 0;
  if (reads_topology) {
    // Either a read or a write grant on the topology is enough. The test comes before the
    // checkout, so a denied operation has taken no working block yet.
    if (!(spec.access.read | spec.access.write).contains(k_block_topology))
      return fail(op_errors::access_denied(spec, "topology"));
    QM_TRY(const Topology* topology, ctx.view_topology());
    atom_count = topology->atom_count();
  }
  // From here on the frame owns a working copy, which the steps edit through a reference and which
  // is moved into the install below.
  QM_TRY(CoordinateBlock block, ctx.checkout_coordinates());
  // The result is kept instead of being returned at once, because the block has to be installed
  // before the frame may leave with an input error.
  Result<void, CoordinateInputError> input = step(block, atom_count);
  // Installing before input is looked at gives the working block back on both paths. When the
  // install and the input both fail, the caller sees the install error.
  QM_TRY_VOID(ctx.install_coordinates(std::move(block)));
  if (!input) return fail(input_error(std::move(input).error()));
  // Only accepted input gets this far, so a refused one leaves the derived states as they were.
  // The state cleared here is absent from the preserved set below; a state in both would be
  // dropped and then claimed as still valid.
  QM_TRY_VOID(ctx.clear_derived_states(k_state_64));
  QM_TRY_VOID(preserve_coordinate_only_state(
      ctx, k_state_rings | k_state_ring_families | k_state_valence | k_state_8 | k_state_16 | k_state_128));
  return ctx.check_cip_state_contract();
}

// Each step reads the rows completely before it touches the block.

auto replace_2d_step(CoordinateRows& rows, model::CoordinateZPolicy z_policy) {
  // The lambda holds rows by reference and moves out of them, so it may run only once and only
  // while the caller's rows live. Each public function keeps rows as its own by-value parameter,
  // which outlasts the operation. The policy is captured by value.
  return [&rows, z_policy](CoordinateBlock& block, std::uint64_t n) -> Result<void, CoordinateInputError> {
    // Reading can fail, and everything after it in this step cannot return an error, so the block
    // is either untouched or fully rewritten.
    QM_TRY(std::vector<model::Point2D> points, model::read_coordinate_input_2d(std::move(rows), n, z_policy));
    block.clear_2d();
    block.push_source_order(CoordinateDimension::TwoD);
    block.conformers_2d.push_back(model::Conformer2D{.id = 0, .coords = std::move(points), .props = {}});
    // The dimension becomes TwoD even if 3D conformers remain in the block. The 3D steps below
    // derive it from the is_3d flags instead.
    block.source_coordinate_dim = CoordinateDimension::TwoD;
    return {};
  };
}

auto replace_3d_step(CoordinateRows& rows, std::uint64_t conformer_id) {
  return [&rows, conformer_id](CoordinateBlock& block, std::uint64_t n) -> Result<void, CoordinateInputError> {
    QM_TRY(std::vector<model::Point3D> points, model::read_coordinate_input(std::move(rows), n));
    // The lookup is by id, not by position: with ids 0 and 5 in the list, asking for 1 fails
    // although a second conformer exists. The failure returns before any write, which keeps the
    // frame's rule that a refused input changes nothing.
    auto it = std::ranges::find(block.conformers_3d, conformer_id, &model::Conformer3D::id);
    if (it == block.conformers_3d.end())
      return fail(
          CoordinateInputError::ConformerNotFound{.conformer_id = conformer_id, .count = block.conformers_3d.size()});
    // Only the coordinates and properties are replaced. The conformer keeps its id, its place in
    // the list and its is_3d flag, so the source order needs no new marker.
    it->coords = std::move(points);
    it->props.clear();
    // The replaced conformer may itself be unflagged, so new 3D rows do not imply ThreeD. If the
    // only conformer has is_3d false, the result is TwoD.
    block.source_coordinate_dim = any_flagged_3d(block) ? CoordinateDimension::ThreeD : CoordinateDimension::TwoD;
    return {};
  };
}

auto add_3d_step(CoordinateRows& rows, bool is_3d) {
  return [&rows, is_3d](CoordinateBlock& block, std::uint64_t n) -> Result<void, CoordinateInputError> {
    QM_TRY(std::vector<model::Point3D> points, model::read_coordinate_input(std::move(rows), n));
    // An empty list starts at id 0. Otherwise the new id is one above the largest, wherever that
    // one stands: ids 0, 5, 2 give 6, and the gaps at 1, 3 and 4 are not filled.
    std::uint64_t id = 0;
    if (!block.conformers_3d.empty()) {
      const std::uint64_t largest = std::ranges::max_element(block.conformers_3d, {}, &model::Conformer3D::id)->id;
      // Adding one to the largest 64-bit value would wrap to 0 and could repeat an existing id, so
      // the step refuses before it has changed the block.
      if (largest == std::numeric_limits<std::uint64_t>::max())
        return fail(CoordinateInputError::ConformerIdOverflow{.max_id = largest});
      id = largest + 1;
    }
    // The marker and the conformer are added together, so the recorded order keeps matching the
    // stored lists. The marker is ThreeD for an entry of conformers_3d even when its is_3d flag is
    // false.
    block.push_source_order(CoordinateDimension::ThreeD);
    block.conformers_3d.push_back(
        model::Conformer3D{.id = id, .coords = std::move(points), .is_3d = is_3d, .props = {}});
    // Computed after the push so that the new conformer counts. Adding an unflagged conformer
    // beside a flagged one still gives ThreeD.
    block.source_coordinate_dim = any_flagged_3d(block) ? CoordinateDimension::ThreeD : CoordinateDimension::TwoD;
    return {};
  };
}

auto only_3d_step(CoordinateRows& rows, bool is_3d) {
  return [&rows, is_3d](CoordinateBlock& block, std::uint64_t n) -> Result<void, CoordinateInputError> {
    QM_TRY(std::vector<model::Point3D> points, model::read_coordinate_input(std::move(rows), n));
    // The rows have been read successfully by now and nothing below returns an error, so the old
    // conformers are not lost to a refused input.
    block.conformers_3d.clear();
    // With no 3D conformer left the order is known even when it was absent: only 2D markers.
    if (block.source_conformer_order) {
      // Erasing keeps the relative order of the 2D markers. An order of 2D, 3D, 2D becomes 2D, 2D,
      // and the push below makes it 2D, 2D, 3D.
      std::erase(*block.source_conformer_order, CoordinateDimension::ThreeD);
    } else {
      // One marker is written for each stored 2D conformer, so two of them give 2D, 2D. With none,
      // the order is present but empty until the push below.
      block.source_conformer_order.emplace(block.conformers_2d.size(), CoordinateDimension::TwoD);
    }
    block.source_conformer_order->push_back(CoordinateDimension::ThreeD);
    // Id 0 cannot collide, because the list was cleared above.
    block.conformers_3d.push_back(
        model::Conformer3D{.id = 0, .coords = std::move(points), .is_3d = is_3d, .props = {}});
    // With a single conformer left in the list, its own flag gives the same answer as
    // any_flagged_3d would.
    block.source_coordinate_dim = is_3d ? CoordinateDimension::ThreeD : CoordinateDimension::TwoD;
    return {};
  };
}

// The step cannot fail, and clearing an empty list is harmless. The unnamed count exists only to
// fit the call that run_input_frame makes.
Result<void, CoordinateInputError> clear_3d_step(CoordinateBlock& block, std::uint64_t) {
  block.conformers_3d.clear();
  // An absent order stays absent here, whereas only_3d_step creates one because it has a marker to
  // append.
  if (block.source_conformer_order) std::erase(*block.source_conformer_order, CoordinateDimension::ThreeD);
  // The dimension falls back to what remains: TwoD while there are 2D conformers, and no value at
  // all once the block holds neither kind.
  block.source_coordinate_dim =
      block.conformers_2d.empty() ? std::nullopt : std::optional<CoordinateDimension>(CoordinateDimension::TwoD);
  return {};
}

// This does not use run_input_frame, since it also checks out the topology and returns directly on
// a refusal. The checks run in a fixed order and the first to fail decides the error: stored
// coordinates, atom index, finite values, range, then the conformer.
Result<void, OperationError> atom_position_body(OpContext& ctx, std::uint64_t atom, model::Point3D position,
                                                const AtomPositionParams& params) {
  QM_TRY(Topology topology, ctx.checkout_topology());
  QM_TRY(CoordinateBlock block, ctx.checkout_coordinates());
  const std::uint64_t n = topology.atom_count();
  // The stored block is checked against the atom count before anything is indexed. A failure here
  // concerns the data the molecule already had, so it is reported as a transform error, unlike the
  // second validation after the write.
  if (auto r = block.validate(n); !r)
    return fail(transform_error(TransformError::InvalidCoordinates{std::move(r).error()}));
  // Valid atoms run from 0 to n - 1, so a molecule without atoms refuses every index. This guards
  // the direct indexing into coords further down.
  if (atom >= n)
    return fail(transform_error(TransformError::AtomOutOfRange{.role = "atom", .atom = AtomId{atom}, .atom_count = n}));
  const std::pair<const char*, double> axes[] = {{"x", position.x}, {"y", position.y}, {"z", position.z}};
  // All three axes are tested for finiteness before any is tested for range. A position with x out
  // of range and y NaN is therefore reported as a non-finite y.
  for (const auto& [axis, value] : axes)
    if (!std::isfinite(value))
      return fail(transform_error(TransformError::NonFinitePoint{.role = "position", .axis = axis}));
  for (const auto& [axis, value] : axes)
    if (!model::coordinate_in_range(value))
      return fail(transform_error(TransformError::PointOutOfRange{.role = "position", .axis = axis}));

  // An explicit id may pick any stored conformer, flagged or not, while the default takes the
  // first one with is_3d set. With id 4 unflagged followed by id 7 flagged, no id selects 7, and
  // asking for 4 selects 4.
  auto target = params.conformer_id
                    ? std::ranges::find(block.conformers_3d, *params.conformer_id, &model::Conformer3D::id)
                    : std::ranges::find_if(block.conformers_3d, &model::Conformer3D::is_3d);
  if (target == block.conformers_3d.end()) {
    // The two failures stay apart: a requested id that does not exist, and a molecule with no
    // flagged conformer to default to.
    if (params.conformer_id)
      return fail(transform_error(TransformError::ConformerNotFound{.conformer_id = *params.conformer_id}));
    return fail(transform_error(TransformError::No3dConformer{}));
  }
  target->coords[atom] = position;
  // The edited block is validated again before either install, so a block this write made invalid
  // is not put back.
  if (auto r = block.validate(n); !r) return fail(op_errors::invalid_coordinates(std::move(r).error()));

  // The graph goes back unchanged; installing re-validates it, and the proof below confirms it.
  QM_TRY_VOID(ctx.install_topology(std::move(topology)));
  QM_TRY_VOID(ctx.install_coordinates(std::move(block)));
  // Moving one atom also clears k_state_16, which the input frame keeps. The preserved set below
  // leaves it out for that reason, and the two lists must stay disjoint.
  QM_TRY_VOID(ctx.clear_derived_states(k_state_16 | k_state_64));
  QM_TRY_VOID(preserve_coordinate_only_state(
      ctx, k_state_rings | k_state_ring_families | k_state_valence | k_state_8 | k_state_128));
  return ctx.check_cip_state_contract();
}

}  // namespace

// The public functions come in pairs. This form returns a new Molecule and the one with a trailing
// underscore edits its receiver, but both use the same spec and the same step, so a change to the
// step reaches both.
Result<Molecule, OperationError> with_2d_coordinate_block_with_params(const Molecule& molecule, CoordinateRows rows,
                                                                      const Coordinate2DInputParams& params) {
  return run_operation(molecule, k_spec_with_2d_coordinate_block_with_params, [&](OpContext& ctx) {
    return run_input_frame(ctx, true, replace_2d_step(rows, params.z_policy));
  });
}

Result<void, OperationError> set_2d_coordinates_with_params_(Molecule& receiver, CoordinateRows rows,
                                                             const Coordinate2DInputParams& params) {
  // The spec is the one of the value-returning form. The difference between the two lies in
  // run_operation_in_place, which takes the receiver and yields no molecule.
  return run_operation_in_place(receiver, k_spec_with_2d_coordinate_block_with_params, [&](OpContext& ctx) {
    return run_input_frame(ctx, true, replace_2d_step(rows, params.z_policy));
  });
}

Result<Molecule, OperationError> with_3d_coordinates_with_params(const Molecule& molecule, CoordinateRows rows,
                                                                 const Replace3DCoordinatesParams& params) {
  return run_operation(molecule, k_spec_with_3d_coordinates_with_params, [&](OpContext& ctx) {
    return run_input_frame(ctx, true, replace_3d_step(rows, params.conformer_id));
  });
}

Result<void, OperationError> set_3d_coordinates_with_params_(Molecule& receiver, CoordinateRows rows,
                                                             const Replace3DCoordinatesParams& params) {
  return run_operation_in_place(receiver, k_spec_with_3d_coordinates_with_params, [&](OpContext& ctx) {
    return run_input_frame(ctx, true, replace_3d_step(rows, params.conformer_id));
  });
}

Result<Molecule, OperationError> with_added_3d_conformer_with_params(const Molecule& molecule, CoordinateRows rows,
                                                                     const Coordinate3DInputParams& params) {
  return run_operation(molecule, k_spec_with_added_3d_conformer_with_params,
                       [&](OpContext& ctx) { return run_input_frame(ctx, true, add_3d_step(rows, params.is_3d)); });
}

Result<void, OperationError> add_3d_conformer_with_params_(Molecule& receiver, CoordinateRows rows,
                                                           const Coordinate3DInputParams& params) {
  return run_operation_in_place(receiver, k_spec_with_added_3d_conformer_with_params, [&](OpContext& ctx) {
    return run_input_frame(ctx, true, add_3d_step(rows, params.is_3d));
  });
}

Result<Molecule, OperationError> with_only_3d_conformer_with_params(const Molecule& molecule, CoordinateRows rows,
                                                                    const Coordinate3DInputParams& params) {
  return run_operation(molecule, k_spec_with_only_3d_conformer_with_params,
                       [&](OpContext& ctx) { return run_input_frame(ctx, true, only_3d_step(rows, params.is_3d)); });
}

Result<void, OperationError> set_only_3d_conformer_with_params_(Molecule& receiver, CoordinateRows rows,
                                                                const Coordinate3DInputParams& params) {
  return run_operation_in_place(receiver, k_spec_with_only_3d_conformer_with_params, [&](OpContext& ctx) {
    return run_input_frame(ctx, true, only_3d_step(rows, params.is_3d));
  });
}

Result<Molecule, OperationError> with_cleared_3d_conformers(const Molecule& molecule) {
  // Passing false skips both the topology access check and the atom count, as removing conformers
  // needs neither.
  return run_operation(molecule, k_spec_with_cleared_3d_conformers,
                       [&](OpContext& ctx) { return run_input_frame(ctx, false, &clear_3d_step); });
}

Result<void, OperationError> clear_3d_conformers_(Molecule& receiver) {
  return run_operation_in_place(receiver, k_spec_with_cleared_3d_conformers,
                                [&](OpContext& ctx) { return run_input_frame(ctx, false, &clear_3d_step); });
}

Result<Molecule, OperationError> with_atom_position_with_params(const Molecule& molecule, std::uint64_t atom,
                                                                model::Point3D position,
                                                                const AtomPositionParams& params) {
  // The body is called directly instead of through run_input_frame, and it receives position and
  // params by reference for the duration of the call.
  return run_operation(molecule, k_spec_with_atom_position_with_params,
                       [&](OpContext& ctx) { return atom_position_body(ctx, atom, position, params); });
}

Result<void, OperationError> set_atom_position_with_params_(Molecule& receiver, std::uint64_t atom,
                                                            model::Point3D position, const AtomPositionParams& params) {
  return run_operation_in_place(receiver, k_spec_with_atom_position_with_params,
                                [&](OpContext& ctx) { return atom_position_body(ctx, atom, position, params); });
}

}  // namespace quillmere::facade
