// The distance-geometry field of an embedding attempt and its two minimisations: first against the
// bounds and chiral volumes with a soft fourth dimension, then with the fourth dimension pressed out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/conformer/bounds_matrix.hpp"
#include "quillmere/conformer/params.hpp"
#include "quillmere/conformer/run_records.hpp"
#include "quillmere/conformer/stereo_records.hpp"
#include "quillmere/forcefields/bfgs.hpp"
#include "quillmere/forcefields/kernel.hpp"

namespace quillmere::conformer {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

/// `ForceField` errors of the embedding fields.
[[nodiscard]] EmbeddingError field_input_error(std::string_view message);
[[nodiscard]] EmbeddingError field_kernel_error(forcefields::ForceFieldTermError error);

struct DistanceGeometryFieldOptions {
  std::vector<std::uint32_t> fixed_points;
  /// At 1e-8 or below no chiral term is made.
  double chiral_weight = 1.0;
  /// At 1e-8 or below, or for three coordinates, no fourth-dimension term is made.
  double fourth_dimension_weight = 0.1;
  /// A pair gets a distance term only when its bounds are at most this far apart.
  double basin_threshold = 5.0;
  /// When given (n bytes), pairs of two marked points get no distance term.
  std::optional<std::vector<std::uint8_t>> fixed_point_mask;
};

/// A kernel over `coords` (n points of `dim` coordinates, point after point) with up to three
/// terms: bound violations, chiral volumes, the fourth coordinate. Refuses inconsistent inputs
/// with the builder's messages as `ForceField`.
[[nodiscard]] Result<forcefields::ForceFieldKernel, EmbeddingError> build_distance_geometry_field(
    const BoundsMatrix& bounds, std::span<double> coords, std::uint32_t dim, const ChiralSets& chiral_sets,
    const DistanceGeometryFieldOptions& options);

/// The points a random-box attempt keeps where the coordinate map put them (empty otherwise).
[[nodiscard]] Result<std::vector<std::uint32_t>, EmbeddingError> fixed_points_from_coord_map(const EmbedParams& params,
                                                                                             std::uint64_t n);

/// What one worker keeps from one attempt and conformer to the next within a run: the minimiser's
/// arrays (an n^2 matrix for n coordinates), the packed metric matrix and the refinement's copies.
/// Every use overwrites what it reads, so the contents never change a result. The fields
/// themselves are built per minimisation, so a worker holds no more than one at a time.
struct AttemptWorkspace {
  forcefields::BfgsBuffers bfgs;
  std::vector<double> metric;
  std::vector<double> refined;
  std::vector<std::uint8_t> pair_mask;
  std::vector<std::uint8_t> improper_centres;
};

/// Minimises against the bounds and chiral volumes; true when the energy per point ends below
/// 0.05. The passes of 400 iterations stop early, with false, at the deadline or an interrupt.
/// `workspace` is the calling worker's (see `AttemptWorkspace`).
[[nodiscard]] Result<bool, EmbeddingError> first_minimization(std::span<double> coords, std::uint32_t dim,
                                                              const BoundsMatrix& bounds, const ChiralSets& chiral_sets,
                                                              const EmbedParams& params, double basin_threshold,
                                                              const Deadline& deadline, AttemptWorkspace& workspace);
/// Presses the fourth coordinate out; false when the deadline or an interrupt comes first.
[[nodiscard]] Result<bool, EmbeddingError> minimize_fourth_dimension(
    std::span<double> coords, std::uint32_t dim, const BoundsMatrix& bounds, const ChiralSets& chiral_sets,
    const EmbedParams& params, double basin_threshold, const Deadline& deadline, AttemptWorkspace& workspace);

/// Raised by the SIGINT handler of a worker run; read between conformers, attempts and passes.
[[nodiscard]] bool embedding_interrupted() noexcept;

}  // namespace quillmere::conformer
