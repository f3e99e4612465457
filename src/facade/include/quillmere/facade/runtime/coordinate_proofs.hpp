// Structural topology equality and the proof that an operation changed nothing but coordinates.
#pragma once

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/runtime/op_context.hpp"

namespace quillmere::facade {

/// Atom rows (with their property maps), bond rows, adjacency offsets and entries, substance groups
/// and stereo groups, all equal in order; stereo groups listed in another order are unequal.
[[nodiscard]] inline bool topology_eq(const Topology& a, const Topology& b) { return a == b; }

/// Proof that only coordinates changed: the topology and properties equal the source's, every
/// conformer has one row per source atom and a present source order matches the conformer counts,
/// and the derived validity bits of `states` are as in the source. A checked-out block fails with
/// `BlockCheckedOut`; any other difference with "coordinate-only proof failed".
[[nodiscard]] Result<void, OperationError> coordinate_only_proof(const OpContext& ctx, DerivedState states);

/// The preserve step of the coordinate operations (masks 143, 159 or 191): the declaration and
/// handled-state checks of the preserve handler, then `coordinate_only_proof`.
[[nodiscard]] inline Result<void, OperationError> preserve_coordinate_only_state(OpContext& ctx, DerivedState mask) {
  return ctx.preserve_derived_states(mask, &coordinate_only_proof);
}

}  // namespace quillmere::facade
