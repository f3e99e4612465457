// The 2D layout as a molecule operation: a new 2D conformer from the layout, stored beside or in
// place of the existing ones; 3D conformers stay.
#pragma once

#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade {

using depict::Coordinate2DParams;

/// Lays the molecule out and stores the layout as a 2D conformer: with `clear_existing_2d` it
/// replaces every 2D conformer and gets id 0, otherwise the largest 2D id plus one
/// (`ConformerIdOverflow` after the maximum). Layout failures are `Coordinate2D`.
[[nodiscard]] Result<Molecule, errors::OperationError> with_2d_coordinates_with_params(
    const Molecule& molecule, const Coordinate2DParams& params);
/// The same on the receiver, which is left as it was on failure.
[[nodiscard]] Result<void, errors::OperationError> compute_2d_coordinates_with_params_(
    Molecule& receiver, const Coordinate2DParams& params);

}  // namespace quillmere::facade
