// Coordinate input as molecule operations: caller rows become the 2D layout or one 3D conformer,
// 3D conformers are added, kept alone or cleared, and one atom of a 3D conformer is moved.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade {

/// Caller rows, one per atom, each a list of values.
using CoordinateRows = std::vector<std::vector<double>>;

/// The z policy a name gives ("ignore", "require_zero", "error"); the model library's own reading.
using model::coordinate_z_policy_from_name;

struct Coordinate2DInputParams {
  model::CoordinateZPolicy z_policy = model::CoordinateZPolicy::Ignore;
};

struct Coordinate3DInputParams {
  bool is_3d = true;  // stored in the new conformer's flag
};

struct Replace3DCoordinatesParams {
  std::uint64_t conformer_id = 0;
};

struct AtomPositionParams {
  std::optional<std::uint64_t> conformer_id{};  // absent: the first flagged 3D conformer
};

// Every input operation checks the rows against the atom count (`RowCount`, `Shape`, `NonFinite`),
// reports them as `CoordinateInput`, and touches only the coordinates and derived state 64; a
// failed call changes nothing. The in-place forms leave the receiver exactly as it was on failure.

/// One 2D conformer with id 0 replaces every 2D conformer; a third column is treated by the z
/// policy (`NonZeroZ`, `ThreeColumnsForbidden`); 3D conformers stay and the source dimension
/// becomes 2D.
[[nodiscard]] Result<Molecule, errors::OperationError> with_2d_coordinate_block_with_params(
    const Molecule& molecule, CoordinateRows rows, const Coordinate2DInputParams& params);
[[nodiscard]] Result<void, errors::OperationError> set_2d_coordinates_with_params_(
    Molecule& receiver, CoordinateRows rows, const Coordinate2DInputParams& params);

/// New points for the 3D conformer with the given id, which keeps its id, place and flag and loses
/// its properties; `ConformerNotFound` when no 3D conformer has that id.
[[nodiscard]] Result<Molecule, errors::OperationError> with_3d_coordinates_with_params(
    const Molecule& molecule, CoordinateRows rows, const Replace3DCoordinatesParams& params);
[[nodiscard]] Result<void, errors::OperationError> set_3d_coordinates_with_params_(
    Molecule& receiver, CoordinateRows rows, const Replace3DCoordinatesParams& params);

/// Appends a 3D conformer with the largest 3D id plus one (0 for none); `ConformerIdOverflow` when
/// the largest id is the maximum.
[[nodiscard]] Result<Molecule, errors::OperationError> with_added_3d_conformer_with_params(
    const Molecule& molecule, CoordinateRows rows, const Coordinate3DInputParams& params);
[[nodiscard]] Result<void, errors::OperationError> add_3d_conformer_with_params_(Molecule& receiver,
                                                                                 CoordinateRows rows,
                                                                                 const Coordinate3DInputParams& params);

/// One 3D conformer with id 0 replaces every 3D conformer; 2D conformers stay.
[[nodiscard]] Result<Molecule, errors::OperationError> with_only_3d_conformer_with_params(
    const Molecule& molecule, CoordinateRows rows, const Coordinate3DInputParams& params);
[[nodiscard]] Result<void, errors::OperationError> set_only_3d_conformer_with_params_(
    Molecule& receiver, CoordinateRows rows, const Coordinate3DInputParams& params);

/// Drops every 3D conformer and its source-order markers; fails only on runtime contracts.
[[nodiscard]] Result<Molecule, errors::OperationError> with_cleared_3d_conformers(const Molecule& molecule);
[[nodiscard]] Result<void, errors::OperationError> clear_3d_conformers_(Molecule& receiver);

/// Moves one atom of one 3D conformer (by id, or the first flagged one) to `position`. Bad input is
/// `Transform` (`AtomOutOfRange`, `NonFinitePoint`, `ConformerNotFound`, `No3dConformer`); derived
/// states 16 and 64 and the computed CIP properties are cleared even when the atom stays put.
[[nodiscard]] Result<Molecule, errors::OperationError> with_atom_position_with_params(const Molecule& molecule,
                                                                                      std::uint64_t atom,
                                                                                      model::Point3D position,
                                                                                      const AtomPositionParams& params);
[[nodiscard]] Result<void, errors::OperationError> set_atom_position_with_params_(Molecule& receiver,
                                                                                  std::uint64_t atom,
                                                                                  model::Point3D position,
                                                                                  const AtomPositionParams& params);

}  // namespace quillmere::facade
