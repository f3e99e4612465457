// The sanitize operation: the sanitize driver over a molecule's topology under the operation
// runtime, accepted only when the graph keeps its identity.
#pragma once

#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/runtime/op_context.hpp"

namespace quillmere::facade {

/// A new molecule with the sanitized topology, the driver's ring state and valence rows in the
/// derived cache and its aromatic ring count as the computed property "numArom"; coordinates are
/// shared with the receiver. A driver failure is `Sanitize`; a driver result whose atoms, bonds,
/// adjacency or substance groups differ from the input is `InvalidAlgorithmResult`.
[[nodiscard]] Result<Molecule, errors::OperationError> sanitize_with_params(const Molecule& molecule,
                                                                            core::SanitizeOperations operations);

/// The same on the receiver, which is left exactly as it was when anything fails.
[[nodiscard]] Result<void, errors::OperationError> sanitize_with_params_(Molecule& receiver,
                                                                         core::SanitizeOperations operations);

/// The body both forms run inside their operation context.
[[nodiscard]] Result<void, errors::OperationError> sanitize_operation_body(OpContext& ctx,
                                                                           core::SanitizeOperations operations);

}  // namespace quillmere::facade
