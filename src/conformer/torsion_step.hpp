// The torsion-preference and basic-knowledge records of a fragment, matched into its workspace.
#pragma once

#include "quillmere/conformer/params.hpp"
#include "quillmere/conformer/run_records.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::conformer::detail {

// Success carries no value: the output goes through `workspace`, the one argument taken by
// non-const reference, while topology, rings, valence rows and params are read-only inputs.
// Failure arrives as an `EmbeddingError` in the result, so check it before using the workspace's
// terms.
[[nodiscard]] Result<void, EmbeddingError> prepare_torsion_terms(const model::Topology& topology,
                                                                 const core::SourceRingInfo& rings,
                                                                 const core::ValenceRows& valence,
                                                                 const EmbedParams& params, EmbedWorkspace& workspace);

}  // namespace quillmere::conformer::detail
