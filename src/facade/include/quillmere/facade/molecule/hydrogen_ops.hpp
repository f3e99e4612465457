// Hydrogen removal and addition as molecule operations: explicit hydrogen atoms leave the graph or
// join it, and coordinates and per-row properties follow the recorded row mapping.
#pragma once

#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/hydrogens/remove_hydrogens.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/runtime/op_context.hpp"

namespace quillmere::facade {

/// A new molecule without the explicit hydrogens `params` allow removing. Conformer rows and
/// per-row SD values of removed atoms and bonds are dropped; ring information and valence rows come
/// from the removal, other derived states and computed CIP properties are cleared. A removal
/// failure is `Hydrogen`.
[[nodiscard]] Result<Molecule, errors::OperationError> without_hydrogens_with_params(
    const Molecule& molecule, const core::RemoveHsParams& params);
/// The same on the receiver, which is left exactly as it was when anything fails.
[[nodiscard]] Result<void, errors::OperationError> remove_hydrogens_with_params_(Molecule& receiver,
                                                                                 const core::RemoveHsParams& params);

/// A new molecule with hydrogen atoms appended for the hydrogen counts `params` select, each bonded
/// to its parent; old rows keep their places, new rows get coordinates from the addition and no
/// per-row SD values. Rings and ring families stay valid; an addition failure is `Hydrogen`.
[[nodiscard]] Result<Molecule, errors::OperationError> with_hydrogens_with_params(const Molecule& molecule,
                                                                                  const core::AddHsParams& params);
/// The same on the receiver, which is left exactly as it was when anything fails.
[[nodiscard]] Result<void, errors::OperationError> add_hydrogens_with_params_(Molecule& receiver,
                                                                              const core::AddHsParams& params);

/// The removal body both forms run inside their operation context.
[[nodiscard]] Result<void, errors::OperationError> remove_hydrogens_impl(OpContext& ctx,
                                                                         const core::RemoveHsParams& params);
/// The addition body both forms run inside their operation context.
[[nodiscard]] Result<void, errors::OperationError> add_hydrogens_impl(OpContext& ctx, const core::AddHsParams& params);

}  // namespace quillmere::facade
