// Atom stereo-centre counts from the marks legacy stereo perception leaves on atoms.
#pragma once

#include <cstdint>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

/// Which atoms `count_atom_stereo_centers` counts: every possible centre, or only those without a
/// chirality mark.
enum class StereoCenterKind : std::uint8_t { Any, Unspecified };

/// Atoms marked "_ChiralityPossible" (and, for `Unspecified`, with an unspecified chiral tag). When
/// `stereo_perceived` is false (the molecule has no "_StereochemDone"), the marks are read from a
/// copy of the topology that legacy perception has cleaned and flagged; the topology itself is
/// never changed. Fails with `Stereo` and `CountOverflow`.
[[nodiscard]] Result<std::uint32_t, DescriptorError> count_atom_stereo_centers(const model::Topology& topology,
                                                                               bool stereo_perceived,
                                                                               ValenceRowsView valence,
                                                                               const core::SourceRingInfo& rings,
                                                                               StereoCenterKind kind);

}  // namespace quillmere::descriptors
