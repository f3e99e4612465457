// The bounds entry of embedding: first build with 1-5 bounds, the coordinate map, smoothing, and
// the retry without 1-5 bounds.
#include "quillmere/conformer/embedding_bounds.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "attempt_support.hpp"

namespace quillmere::conformer {

namespace {

// Puts the error under `GenerationFailed`, so a failed build reaches the caller as one kind of
// error, while a bad coordinate map is reported as `EmbeddingError::Bounds`.
std::unexpected<EmbeddingError> embedding_generation_failed(TopologyBoundsError error) {
  return fail(EmbeddingError{EmbeddingError::GenerationFailed{
      errors::Box<errors::GenerationFailure>(errors::GenerationFailure::TopologyBounds{std::move(error)})}});
}

// Runs before each build so that an unsuitable molecule is refused before the distance matrix is
// computed or a bound is written. `build_topology_bounds` has no test of its own for an empty
// molecule and tests the bond limit only after the 1-2 and 1-3 stages.
Result<void, EmbeddingError> embedding_bounds_buildable(const BoundsInput& input) {
  if (input.topology.atom_count() == 0)
    return embedding_generation_failed(TopologyBoundsError::Input{"molecule has no atoms"});
  if (input.topology.bond_count() > k_max_bounds_bonds)
    return embedding_generation_failed(
        TopologyBoundsError::Input{"Too many bonds in the molecule, cannot compute 1-4 bounds"});
  return {};
}

Result<void, EmbeddingError> build_embedding_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                    const EmbedParams& params, bool set_15) {
  auto built = build_topology_bounds(input, matrix,
                                     BoundsOptions{set_15, params.use_macrocycle14config, params.force_trans_amides});
  if (!built) return embedding_generation_failed(std::move(built).error());
  return {};
}

}  // namespace

// Overwrites both bounds of each mapped pair instead of merging, so it must run after a build and
// before smoothing, and again after each reset. An error leaves the pairs already written in
// place.
Result<void, EmbeddingError> apply_coord_map_distances(BoundsMatrix& matrix, const std::optional<CoordMap>& coord_map) {
  if (!coord_map || coord_map->empty()) return {};
  const std::uint64_t n = matrix.dimension();
  for (auto p = coord_map->begin(); p != coord_map->end(); ++p) {
    // Starting after `p` visits each unordered pair once: four entries give six pairs. A single
    // entry gives none, so its index is not looked at.
    for (auto q = std::next(p); q != coord_map->end(); ++q) {
      const auto& a = p->second;
      const auto& b = q->second;
      const double dx = a[0] - b[0];
      const double dy = a[1] - b[1];
      const double dz = a[2] - b[2];
      const double s = dx * dx + dy * dy + dz * dz;
      // Negative indices wrap to values no matrix reaches, so they are refused as out of range.
      const auto row = static_cast<std::uint64_t>(static_cast<std::int64_t>(p->first));
      const auto column = static_cast<std::uint64_t>(static_cast<std::int64_t>(q->first));
      // A sum of squares is never negative, so this catches only NaN. The tests come before the
      // writes because `put_upper` and `put_lower` check nothing.
      if (!(s >= 0.0))
        return fail(
            EmbeddingError{EmbeddingError::Bounds{BoundsMatrixError::InvalidBound{BoundKind::Upper, row, column}}});
      if (row >= n)
        return fail(
            EmbeddingError{EmbeddingError::Bounds{BoundsMatrixError::IndexOutOfBounds{MatrixAxis::Row, row, n}}});
      if (column >= n)
        return fail(
            EmbeddingError{EmbeddingError::Bounds{BoundsMatrixError::IndexOutOfBounds{MatrixAxis::Column, column, n}}});
      const double d = std::sqrt(s);
      // Equal bounds pin the distance: points (0,0,0) and (3,4,0) give s = 25, and both bounds
      // become 5.0.
      matrix.put_upper(row, column, d);
      matrix.put_lower(row, column, d);
    }
  }
  return {};
}

// Does not reset the matrix, so the caller does that first. It returns the plain
// `TopologyBoundsError`, which `prepare_embedding_bounds` wraps itself.
Result<void, TopologyBoundsError> rebuild_bounds_without_15(const BoundsInput& input, BoundsMatrix& matrix,
                                                            bool use_macrocycle14config, bool force_trans_amides) {
  if (input.topology.atom_count() == 0)
    return fail(TopologyBoundsError{TopologyBoundsError::Input{"molecule has no atoms"}});
  if (input.topology.bond_count() > k_max_bounds_bonds)
    return fail(
        TopologyBoundsError{TopologyBoundsError::Input{"Too many bonds in the molecule, cannot compute 1-4 bounds"}});
  return build_topology_bounds(input, matrix, BoundsOptions{false, use_macrocycle14config, force_trans_amides});
}

Result<BoundsReady, EmbeddingError> prepare_embedding_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                             const EmbedParams& params, EmbedWorkspace& workspace,
                                                             std::vector<PreparationWarning>& warnings,
                                                             const Deadline& deadline) {
  // Captures nothing, so that it converts to the plain function pointer `triangle_smooth_until`
  // takes; the deadline travels through the `void` pointer instead.
  auto stop = [](const void* context) {
    return detail::deadline_passed(*static_cast<const Deadline*>(context)) || embedding_interrupted();
  };
  auto smooth = [&](double tolerance) { return triangle_smooth_until(matrix, tolerance, stop, &deadline); };
  const bool refinement = params.use_exp_torsion_angle_prefs || params.use_basic_knowledge;
  // Cleared before anything can fail, so an error return does not leave the lists of an earlier
  // molecule behind. Without refinement the lists are not touched.
  if (refinement) {
    workspace.bond_pairs.clear();
    workspace.angle_triples.clear();
  }
  reset_bounds_matrix(matrix);
  QM_TRY_VOID(embedding_bounds_buildable(input));
  QM_TRY_VOID(build_embedding_bounds(input, matrix, params, true));
  // Depends on the topology alone, so the later rebuilds without 1-5 bounds need not repeat it.
  if (refinement) collect_bonds_and_angles(input.topology, workspace.bond_pairs, workspace.angle_triples);
  // Pinned distances may clash slightly with the graph's bounds, so a relative inversion under 5 %
  // is resolved by raising the upper bound: lower 2.00 against upper 1.95 is about 2.5 % and
  // passes. Without a map no inversion is tolerated.
  const double tolerance = params.coord_map ? 0.05 : 0.0;
  QM_TRY_VOID(apply_coord_map_distances(matrix, params.coord_map));
  // Only an inversion goes on to the retry; a deadline or interrupt returns `Stopped` as a value,
  // not as an error.
  if (const SmoothingEnd end = smooth(tolerance); end != SmoothingEnd::Inverted)
    return end == SmoothingEnd::Smoothed ? BoundsReady::Ready : BoundsReady::Stopped;

  // The failed smoothing leaves its updates in the matrix, and merging only widens real bounds, so
  // the retry has to start from initial values.
  reset_bounds_matrix(matrix);
  QM_TRY_VOID(embedding_bounds_buildable(input));
  QM_TRY_VOID(build_embedding_bounds(input, matrix, params, false));
  QM_TRY_VOID(apply_coord_map_distances(matrix, params.coord_map));
  if (const SmoothingEnd end = smooth(tolerance); end != SmoothingEnd::Inverted)
    return end == SmoothingEnd::Smoothed ? BoundsReady::Ready : BoundsReady::Stopped;

  // Reported as a warning and a `NotSmoothed` value rather than an error; the matrix keeps its
  // partial smoothing.
  if (!params.ignore_smoothing_failures) {
    warnings.push_back(PreparationWarning{PreparationWarning::Kind::TriangleSmoothingFailed, 0});
    return BoundsReady::NotSmoothed;
  }
  // Smoothing has now failed twice, so the bounds are built afresh and returned unsmoothed.
  // `Ready` on this path therefore does not promise that the triangle inequality holds.
  reset_bounds_matrix(matrix);
  auto rebuilt = rebuild_bounds_without_15(input, matrix, params.use_macrocycle14config, params.force_trans_amides);
  if (!rebuilt) return embedding_generation_failed(std::move(rebuilt).error());
  QM_TRY_VOID(apply_coord_map_distances(matrix, params.coord_map));
  return BoundsReady::Ready;
}

}  // namespace quillmere::conformer
