// The CIP labelling operation: descriptors by the sequence rules written under the operation's
// declaration, with the proof that nothing but the CIP fields changed.
#pragma once

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/runtime/op_context.hpp"
#include "quillmere/stereo/cip_labels.hpp"

namespace quillmere::facade {

/// A new molecule whose stereo elements carry CIP labels ("_CIPCode", "_CIPNeighborOrder") and whose
/// properties hold the computed "_CIPComputed". Errors: `CipLabeler` ("CIP label assignment failed:
/// ..."), `InvalidTopology`, and the runtime's own, among them the CIP-label proof.
[[nodiscard]] Result<Molecule, OperationError> with_cip_labels_with_options(const Molecule& molecule,
                                                                            const stereo::CipLabelOptions& options);
/// The same on the receiver, which changes only when the whole operation succeeds.
[[nodiscard]] Result<void, OperationError> assign_cip_labels_with_options_(Molecule& receiver,
                                                                           const stereo::CipLabelOptions& options);
/// The body both forms run.
[[nodiscard]] Result<void, OperationError> assign_cip_labels_impl(OpContext& ctx,
                                                                  const stereo::CipLabelOptions& options);

/// The preserve step for states 0x2f: with the CIP keys set aside, atoms, bonds (Z may become Cis
/// and E Trans, with their two stereo atoms), groups, coordinates, properties and the derived
/// validity must equal the source's. Fails with "CIP-label assignment changed state outside its
/// declared fields".
[[nodiscard]] Result<void, OperationError> cip_label_proof(const OpContext& ctx, DerivedState states);

}  // namespace quillmere::facade
