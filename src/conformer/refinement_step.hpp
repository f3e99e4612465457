// The refinement of an attempt's points with torsion-preference and basic-knowledge terms.
#pragma once

#include "quillmere/conformer/attempt_checks.hpp"
#include "quillmere/conformer/embed_run.hpp"

namespace quillmere::conformer::detail {

/// Minimises three-dimensional copies of the points in the refinement field and writes them back;
/// with basic knowledge, false when the planar centres did not stay planar.
[[nodiscard]] Result<bool, EmbeddingError> refine_with_torsion_terms(const PointBuffer& points,
                                                                     const EmbedWorkContext& context,
                                                                     const EmbedParams& params,
                                                                     AttemptWorkspace& workspace);

}  // namespace quillmere::conformer::detail
