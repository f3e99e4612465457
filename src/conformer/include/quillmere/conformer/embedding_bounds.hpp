// The bounds an embedding starts from: built from the graph, fixed by a coordinate map, smoothed,
// and built again without 1-5 bounds when the first smoothing fails.
#pragma once

#include <vector>

#include "quillmere/conformer/dg_field.hpp"
#include "quillmere/conformer/graph_bounds.hpp"
#include "quillmere/conformer/params.hpp"
#include "quillmere/conformer/run_records.hpp"
#include "quillmere/conformer/stereo_records.hpp"

namespace quillmere::conformer {

/// Both bounds of every pair of mapped atoms become their distance in the map. A NaN distance is
/// `InvalidBound` (kind `Upper`) and an index beyond the matrix `IndexOutOfBounds`, as `Bounds`.
[[nodiscard]] Result<void, EmbeddingError> apply_coord_map_distances(BoundsMatrix& matrix,
                                                                     const std::optional<CoordMap>& coord_map);

/// The graph bounds without 1-5 bounds into a matrix in its initial state.
[[nodiscard]] Result<void, TopologyBoundsError> rebuild_bounds_without_15(const BoundsInput& input,
                                                                          BoundsMatrix& matrix,
                                                                          bool use_macrocycle14config,
                                                                          bool force_trans_amides);

/// How the bounds of a fragment were prepared: ready, not smoothable (a warning says so), or stopped
/// by the deadline or an interrupt before they were done.
enum class BoundsReady : std::uint8_t { Ready, NotSmoothed, Stopped };

/// A smoothed matrix for one molecule or fragment (`Ready`). When neither the bounds with nor those
/// without 1-5 bounds smooth: `NotSmoothed` with `TriangleSmoothingFailed` appended, or, when
/// smoothing failures are ignored, `Ready` with the unsmoothed bounds without 1-5 bounds. The
/// smoothing stops (`Stopped`) when `deadline` passes or embedding is interrupted. Build failures
/// are `GenerationFailed`; the workspace's bonds and angles are refilled after the first build when
/// torsion or knowledge terms are used.
[[nodiscard]] Result<BoundsReady, EmbeddingError> prepare_embedding_bounds(
    const BoundsInput& input, BoundsMatrix& matrix, const EmbedParams& params, EmbedWorkspace& workspace,
    std::vector<PreparationWarning>& warnings, const Deadline& deadline = {});

}  // namespace quillmere::conformer
