// The attempt loop of one conformer: starting coordinates, the minimisations and the checks, in
// the order whose failures the counters report.
#include <cmath>
#include <limits>

#include "quillmere/conformer/attempt_checks.hpp"
#include "quillmere/conformer/embed_run.hpp"
#include "quillmere/conformer/initial_coords.hpp"
#include "attempt_support.hpp"
#include "refinement_step.hpp"

namespace quillmere::conformer {

namespace {

// A failure to count is itself an error, and it ends the whole call instead of just the attempt.
Result<void, EmbeddingError> count_attempt_failure(const EmbedParams& params, EmbedRunState& run,
                                                   EmbedFailureKind kind) {
  return detail::count_failure(params.track_failures, run.failures, kind);
}

// Spreads the points evenly around the origin, then overwrites the mapped ones. Map indices are
// not checked here; `run_attempts` does that once before its loop.
void random_box(PointBuffer& points, double box, const CoordMap* coord_map, AttemptGenerator& generator) {
  // Mapped atoms use up draws as well, so a map does not shift the random sequence of the other
  // atoms. With a box of 10, a draw of 0.75 gives 2.5.
  for (double& c : points.coords) c = (generator.draw() - 0.5) * box;
  if (coord_map == nullptr) return;
  for (const auto& [index, xyz] : *coord_map) {
    double* p = points.coords.data() + static_cast<std::uint64_t>(index) * points.dim;
    p[0] = xyz[0];
    p[1] = xyz[1];
    p[2] = xyz[2];
    // Mapped points start with no fourth coordinate, as the map gives only x, y and z.
    for (std::uint32_t k = 3; k < points.dim; ++k) p[k] = 0.0;
  }
}

// The attempts of one call, drawing from `generator`.
Result<bool, EmbeddingError> run_attempts(PointBuffer& points, const EmbedWorkContext& context,
                                          const EmbedParams& params, EmbedRunState& run, AttemptGenerator& generator,
                                          const Deadline& deadline, AttemptWorkspace& workspace) {
  const std::uint64_t n = points.size();
  double box = 0.0;
  const CoordMap* coord_map = nullptr;
  if (params.use_random_coords) {
    // A positive multiplier scales a base of 5, a negative one is the box size itself: 2 gives 10
    // and -12 gives 12.
    box = params.box_size_mult > 0.0 ? 5.0 * params.box_size_mult : -params.box_size_mult;
    // Written as a negation so that NaN is refused too, along with the zero box that a zero
    // multiplier gives.
    if (!(box > 0.0) || !std::isfinite(box)) return fail(EmbeddingError::Input{"bad boxSize"});
    if (params.coord_map && !params.coord_map->empty()) {
      for (const auto& entry : *params.coord_map) {
        if (entry.first < 0) return fail(EmbeddingError::Input{"negative coordinate map index"});
        if (static_cast<std::uint64_t>(entry.first) >= n)
          return fail(EmbeddingError::Input{"coordinate map index out of range"});
      }
      // The pointer stays null for an empty map, and is set only after each index has passed the
      // checks, which `random_box` relies on.
      coord_map = &*params.coord_map;
    }
  }
  const bool chiral = !context.chiral_sets.empty();
  const PointBuffer view = points;
  // A failed step counts its kind and moves on to a fresh attempt. The generator is not reseeded,
  // so the next attempt continues the random sequence and starts from other coordinates.
  for (std::uint32_t k = 1; k <= run.limits.max_attempts; ++k) {
    // Running out of time between attempts ends the call without a count here.
    if (detail::deadline_passed(deadline)) return false;
    // The callback runs before the interrupt test, so an interrupt that arrives during it stops
    // the attempt before any coordinates are made.
    if (params.attempt_callback) params.attempt_callback(k);
    if (embedding_interrupted()) return false;

    if (params.use_random_coords) {
      random_box(points, box, coord_map, generator);
    } else {
      QM_TRY(const bool placed,
             metric_matrix_coordinates(points.coords, points.dim, context.bounds, params, generator, workspace.metric));
      if (!placed) {
        QM_TRY_VOID(count_attempt_failure(params, run, EmbedFailureKind::InitialCoordinates));
        continue;
      }
    }
    if (embedding_interrupted()) return false;
    QM_TRY(const bool minimised, first_minimization(points.coords, points.dim, context.bounds, context.chiral_sets,
                                                    params, run.limits.basin_threshold, deadline, workspace));
    // A minimisation stopped by the deadline or an interrupt also comes back false and is counted
    // under this kind; the tests at the top of the next round then end the loop.
    if (!minimised) {
      QM_TRY_VOID(count_attempt_failure(params, run, EmbedFailureKind::FirstMinimization));
      continue;
    }
    QM_TRY(const bool tetrahedral, check_tetrahedral_centers(view, context.tetrahedral_sets));
    if (!tetrahedral) {
      QM_TRY_VOID(count_attempt_failure(params, run, EmbedFailureKind::TetrahedralCenterCheck));
      continue;
    }
    // Without `enforce_chirality` wrong volumes are let through here, although the chiral term
    // still took part in the minimisation.
    if (params.enforce_chirality && chiral) {
      QM_TRY(const bool volumes, check_chiral_volumes(view, context.chiral_sets));
      if (!volumes) {
        QM_TRY_VOID(count_attempt_failure(params, run, EmbedFailureKind::ChiralVolumeCheck));
        continue;
      }
    }
    // The driver puts the same condition into the work context, so the two should be changed
    // together.
    if (chiral || params.use_random_coords) {
      if (embedding_interrupted()) return false;
      QM_TRY(const bool flat, minimize_fourth_dimension(points.coords, points.dim, context.bounds, context.chiral_sets,
                                                        params, run.limits.basin_threshold, deadline, workspace));
      if (!flat) {
        // A false result here means a stop, not a poor fit. Past the deadline two counters go up,
        // `Timeout` and the stage's own; after an interrupt only the stage's own does.
        if (detail::deadline_passed(deadline))
          QM_TRY_VOID(count_attempt_failure(params, run, EmbedFailureKind::Timeout));
        QM_TRY_VOID(count_attempt_failure(params, run, EmbedFailureKind::FourthDimensionMinimization));
        continue;
      }
    }
    // Either option is enough to run the torsion refinement. It follows the fourth-dimension
    // stage, and the geometry checks below judge what it leaves.
    if (params.use_exp_torsion_angle_prefs || params.use_basic_knowledge) {
      if (embedding_interrupted()) return false;
      QM_TRY(const bool refined, detail::refine_with_torsion_terms(view, context, params, workspace));
      if (!refined) {
        QM_TRY_VOID(count_attempt_failure(params, run, EmbedFailureKind::TorsionMinimization));
        continue;
      }
    }
    // This check does not depend on `enforce_chirality`, so linear double bonds are rejected in
    // each mode.
    QM_TRY(const bool straight, check_double_bond_geometry(view, context.double_bond_ends));
    if (!straight) {
      QM_TRY_VOID(count_attempt_failure(params, run, EmbedFailureKind::LinearDoubleBondCheck));
      continue;
    }
    if (params.enforce_chirality) {
      if (chiral) {
        QM_TRY(const bool kept,
               final_chiral_checks(view, context.chiral_sets, context.bounds, params.track_failures, run.failures));
        // The check was handed the failure counters itself, so nothing is counted here; a count at
        // this point would add a second one for the same failure.
        if (!kept) continue;
        // A frame whose centre a reader takes for square-planar gives another molecule back.
        QM_TRY(const bool tetrahedral_read, check_tetrahedral_classes(view, context.chiral_sets, context.topology));
        if (!tetrahedral_read) {
          QM_TRY_VOID(count_attempt_failure(params, run, EmbedFailureKind::FinalChiralCenterCheck));
          continue;
        }
      }
      // Kept outside the chiral branch, so a molecule with stereo double bonds but no chiral
      // centres is still tested.
      if (!context.stereo_double_bonds.empty()) {
        QM_TRY(const bool stereo, check_double_bond_stereo(view, context.stereo_double_bonds));
        if (!stereo) {
          QM_TRY_VOID(count_attempt_failure(params, run, EmbedFailureKind::DoubleBondStereoCheck));
          continue;
        }
      }
    }
    return true;
  }
  // All attempts were used up. The caller gets the same false as for a deadline or an interrupt
  // and has to test those itself to tell them apart.
  return false;
}

}  // namespace

Result<bool, EmbeddingError> embed_attempt(PointBuffer points, const EmbedWorkContext& context,
                                           const EmbedParams& params, EmbedRunState& run, std::int32_t seed,
                                           const Deadline& deadline, AttemptWorkspace& workspace) {
  const std::uint64_t n = points.size();
  // Later code holds point indices and counts in 32 bits, so larger inputs are refused before any
  // narrowing.
  if (n > std::numeric_limits<std::uint32_t>::max())
    return fail(EmbeddingError::Input{"point count exceeds source unsigned range"});
  // The first conformer to get here settles the limits for the whole run, and others wait until
  // they are written, so all of them work with the same values.
  std::call_once(run.limits_once, [&] {
    // Zero asks for the default of ten attempts per point: 30 points give 300.
    run.limits.max_attempts = params.max_iterations != 0 ? params.max_iterations : static_cast<std::uint32_t>(10 * n);
    // With random starts the threshold is so large that practically no pair is left out of the
    // distance term; the caller's threshold applies to the other start.
    run.limits.basin_threshold = params.use_random_coords ? 100000000.0 : params.basin_thresh;
    run.limits_set = true;
  });
  // A seed of zero or more gives a private generator, so the result does not depend on other
  // conformers. A negative seed draws from the shared process state below.
  if (seed >= 0) {
    auto generator = AttemptGenerator::from_seed(static_cast<std::uint32_t>(seed));
    return run_attempts(points, context, params, run, generator, deadline, workspace);
  }
  // The process-wide state is held for the whole call, so unseeded conformers draw one after
  // another; a poisoned lock does not matter for a plain integer.
  ProcessRandomSource& source = process_random_source();
  std::lock_guard lock(source.mutex);
  auto generator = AttemptGenerator::from_seed(source.state);
  auto result = run_attempts(points, context, params, run, generator, deadline, workspace);
  // Written back before the result is returned, even when the attempts failed, so the next
  // unseeded conformer continues the sequence instead of repeating it. The lock is still held.
  source.state = generator.state();
  return result;
}

}  // namespace quillmere::conformer
