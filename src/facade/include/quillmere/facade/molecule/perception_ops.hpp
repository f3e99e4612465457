// The perception operations: valence rows, the Kekule form, aromaticity, radical electrons, rings
// and ring families, each run under the operation runtime in a pure and an in-place form.
#pragma once

#include "quillmere/core/aromaticity/aromaticity.hpp"
#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/rings/ring_families.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/runtime/op_context.hpp"

namespace quillmere::facade {

// Every pure form returns a new molecule and never changes the receiver; every in-place form
// replaces the receiver's value only after the whole operation has succeeded, so a failure leaves
// it exactly as it was.

/// Explicit valence and implicit hydrogen rows of every atom in the derived cache (state 4); the
/// topology is only read. A topology or valence failure is `Valence`.
[[nodiscard]] Result<Molecule, OperationError> with_assigned_valence_with_params(const Molecule& molecule, bool strict);
[[nodiscard]] Result<void, OperationError> assign_valence_with_params_(Molecule& receiver, bool strict);
[[nodiscard]] Result<void, OperationError> assign_valence_operation_body(OpContext& ctx, bool strict);

/// Explicit single and double bonds in place of aromatic ones, with ring information and valence
/// rows refreshed from the assignment. No Kekule structure is `Kekulize`; a result whose graph
/// differs from the input is `InvalidAlgorithmResult`.
[[nodiscard]] Result<Molecule, OperationError> with_kekulized_bonds_with_params(const Molecule& molecule,
                                                                                const core::KekulizeParams& params);
[[nodiscard]] Result<void, OperationError> kekulize_bonds_with_params_(Molecule& receiver,
                                                                       const core::KekulizeParams& params);
[[nodiscard]] Result<void, OperationError> kekulize_operation_body(OpContext& ctx, const core::KekulizeParams& params);

/// Aromatic flags under `model`, over the cached ring information when it is valid and fresh ring
/// information otherwise (stored in the derived cache); valence rows are dropped. Ring finding
/// fails with `Rings`, perception (the `Custom` model among others) with `Aromaticity`.
[[nodiscard]] Result<Molecule, OperationError> with_assigned_aromaticity_with_params(const Molecule& molecule,
                                                                                     core::AromaticityModel model);
[[nodiscard]] Result<void, OperationError> assign_aromaticity_with_params_(Molecule& receiver,
                                                                           core::AromaticityModel model);
[[nodiscard]] Result<void, OperationError> aromaticity_operation_body(OpContext& ctx, core::AromaticityModel model);

/// Radical electron counts written into the atoms; valence and the data-less states are cleared.
[[nodiscard]] Result<Molecule, OperationError> with_assigned_radicals(const Molecule& molecule);
[[nodiscard]] Result<void, OperationError> assign_radicals_(Molecule& receiver);
[[nodiscard]] Result<void, OperationError> radicals_operation_body(OpContext& ctx);

/// Ordinary ring information in the derived cache (state 1); ring families are dropped.
[[nodiscard]] Result<Molecule, OperationError> with_assigned_rings(const Molecule& molecule);
[[nodiscard]] Result<void, OperationError> assign_rings_(Molecule& receiver);
[[nodiscard]] Result<void, OperationError> rings_operation_body(OpContext& ctx);

/// Unique ring families and the relevant-cycle count in the derived cache (state 2), over the
/// bonds `params` selects; ordinary rings stay as they were.
[[nodiscard]] Result<Molecule, OperationError> with_assigned_ring_families_with_params(
    const Molecule& molecule, const core::RingSearchParams& params);
[[nodiscard]] Result<void, OperationError> assign_ring_families_with_params_(Molecule& receiver,
                                                                             const core::RingSearchParams& params);
[[nodiscard]] Result<void, OperationError> ring_families_operation_body(OpContext& ctx,
                                                                        const core::RingSearchParams& params);

}  // namespace quillmere::facade
