// The distance-geometry field over an attempt's own point buffer and its minimisation schedule.
#include "quillmere/conformer/dg_field.hpp"

#include "attempt_support.hpp"
#include "quillmere/forcefields/bfgs.hpp"
#include "quillmere/forcefields/distance_geometry.hpp"

namespace quillmere::conformer {

namespace fe = quillmere::forcefields;
using errors::ConformerOptimizerCause;
using errors::ConformerOptimizerError;
using errors::DgFieldConstructionError;

// Input faults found while building the field travel as force-field errors, not as
// `EmbeddingError::Input`, which the coordinate map checks use.
EmbeddingError field_input_error(std::string_view message) {
  return EmbeddingError::ForceField{errors::Box(ConformerOptimizerError{ConformerOptimizerCause::Input{message}})};
}

// Wraps a failure reported by the kernel itself, whether from initialising, from an energy
// evaluation or from a BFGS pass.
EmbeddingError field_kernel_error(fe::ForceFieldTermError error) {
  return EmbeddingError::ForceField{errors::Box(ConformerOptimizerError{
      ConformerOptimizerCause::Construction{DgFieldConstructionError::Kernel{std::move(error)}}})};
}

// All sizes and indices are checked before the first term is built, so the loops below index
// points and bounds without further tests. The kernel works on views of `coords`: minimising it
// moves the caller's points, and the buffer has to outlive the kernel.
Result<fe::ForceFieldKernel, EmbeddingError> build_distance_geometry_field(
    const BoundsMatrix& bounds, std::span<double> coords, std::uint32_t dim, const ChiralSets& chiral_sets,
    const DistanceGeometryFieldOptions& options) {
  // A zero dimension gives zero points instead of a division by zero, and one of the next two
  // checks then rejects it.
  const std::uint64_t n = dim == 0 ? 0 : coords.size() / dim;
  if (bounds.dimension() != n) return fail(field_input_error("Wrong size metric matrix"));
  if (n == 0) return fail(field_input_error("bad vector"));
  // The product test catches a leftover that the division dropped: 10 numbers in 3 dimensions give
  // n = 3, but 3 * 3 is not 10.
  if ((dim != 3 && dim != 4) || coords.size() != n * dim)
    return fail(field_input_error("inconsistent point dimension"));
  // An index must name an existing point and also fit a signed 32-bit integer.
  for (const std::uint32_t p : options.fixed_points)
    if (p >= n || p >= 2147483648u) return fail(field_input_error("bad fixed point index"));
  // The mask may be longer than the point count but not shorter, since the pair loop reads it at
  // each point index.
  if (options.fixed_point_mask && options.fixed_point_mask->size() < n)
    return fail(field_input_error("bad fixed point bitset"));
  // A negligible weight drops the chiral term altogether, and the neighbour indices are then not
  // checked either, as nothing reads them.
  const bool chiral = options.chiral_weight > 1e-8 && !chiral_sets.empty();
  if (chiral)
    for (const auto& set : chiral_sets)
      for (const std::uint64_t a : set->neighbors)
        if (a >= n) return fail(field_input_error("chiral point index out of range"));

  const auto points = static_cast<std::uint32_t>(n);
  const fe::DgTermHeader header{dim, points};
  fe::ForceFieldKernel kernel(dim, fe::point_views(coords, dim));
  auto distances = std::make_unique<fe::DgDistanceTerm>(header);
  // A null mask means no pair is skipped for being fixed.
  const auto* mask = options.fixed_point_mask ? &*options.fixed_point_mask : nullptr;
  for (std::uint32_t i = 1; i < points; ++i)
    for (std::uint32_t j = 0; j < i; ++j) {
      // Two fixed points cannot move relative to each other, so a term between them would only add
      // a constant energy. A pair with one free point keeps its term.
      if (mask != nullptr && (*mask)[i] != 0 && (*mask)[j] != 0) continue;
      // Here i is the larger index, so the upper bound is read smaller index first and the lower
      // bound larger index first.
      const double upper = bounds.upper(j, i);
      const double lower = bounds.lower(i, j);
      // Pairs with a wide range hold little information and are left out. With a threshold of 5,
      // bounds 1.5 to 4.0 (width 2.5) give a term, while 2.0 to 12.0 (width 10) do not.
      if (upper - lower <= options.basin_threshold) distances->add(i, j, lower, upper, 1.0);
    }
  // With no pair inside the threshold the distance term is dropped, and the field consists of the
  // remaining terms.
  if (!distances->records().empty()) kernel.add_term(std::move(distances));
  if (chiral) {
    auto term = std::make_unique<fe::DgChiralTerm>(header);
    for (const auto& set : chiral_sets) {
      fe::DgChiralRecord record;
      // Narrowing is lossless because the check above held each neighbour below the point count.
      for (std::size_t k = 0; k < 4; ++k) record.atoms[k] = static_cast<std::uint32_t>(set->neighbors[k]);
      record.upper_volume = set->volume_upper;
      record.lower_volume = set->volume_lower;
      record.weight = options.chiral_weight;
      term->add(record);
    }
    kernel.add_term(std::move(term));
  }
  // The pull on the fourth coordinate makes sense only with four dimensions; in three the weight
  // is ignored.
  if (options.fourth_dimension_weight > 1e-8 && dim == 4) {
    auto term = std::make_unique<fe::DgFourthDimensionTerm>(header);
    for (std::uint32_t p = 0; p < points; ++p) term->add({p, options.fourth_dimension_weight});
    kernel.add_term(std::move(term));
  }
  // This list is what holds points still. The mask above only removes pair terms, so a caller that
  // sets one without the other gets only half of the effect.
  kernel.fixed_points() = options.fixed_points;
  // Initialising comes last, once the terms and the fixed points are in place.
  if (auto ready = kernel.initialize(); !ready) return fail(field_kernel_error(std::move(ready).error()));
  return kernel;
}

Result<std::vector<std::uint32_t>, EmbeddingError> fixed_points_from_coord_map(const EmbedParams& params,
                                                                               std::uint64_t n) {
  std::vector<std::uint32_t> fixed;
  // Mapped atoms are held still only with random starting coordinates, where `random_box` has
  // already put them at their mapped positions. Otherwise the list is empty and all points may
  // move.
  if (!params.use_random_coords || !params.coord_map) return fixed;
  for (const auto& [index, point] : *params.coord_map) {
    // The sign is tested before the cast, because -1 would turn into a huge unsigned index and be
    // reported as out of range instead.
    if (index < 0) return fail(EmbeddingError::Input{"negative coordinate map index"});
    if (static_cast<std::uint64_t>(index) >= n) return fail(EmbeddingError::Input{"coordinate map index out of range"});
    fixed.push_back(static_cast<std::uint32_t>(index));
  }
  return fixed;
}

namespace {

// Passes of `iterations` BFGS steps while the last pass asks for more. The reference schedule has
// no bound on the passes; the deadline and the interrupt flag are checked before each one so a
// timeout or Ctrl-C is honoured inside a long minimisation too.
Result<bool, EmbeddingError> minimise_in_passes(fe::ForceFieldKernel& kernel, std::uint32_t iterations,
                                                double tolerance, const Deadline& deadline, fe::BfgsBuffers& buffers) {
  // True means a pass ended with status 0; false means the deadline or an interrupt stopped the
  // loop, with the coordinates left as the last pass had them. The iteration count limits one
  // pass, not the whole minimisation.
  for (;;) {
    if (detail::deadline_passed(deadline) || embedding_interrupted()) return false;
    auto pass = fe::minimize_bfgs(kernel, iterations, tolerance, buffers);
    if (!pass) return fail(field_kernel_error(std::move(pass).error()));
    if (pass->status == 0) return true;
  }
}

}  // namespace

Result<bool, EmbeddingError> first_minimization(std::span<double> coords, std::uint32_t dim, const BoundsMatrix& bounds,
                                                const ChiralSets& chiral_sets, const EmbedParams& params,
                                                double basin_threshold, const Deadline& deadline,
                                                AttemptWorkspace& workspace) {
  const std::uint64_t n = bounds.dimension();
  DistanceGeometryFieldOptions options;
  QM_TRY(options.fixed_points, fixed_points_from_coord_map(params, n));
  // The mask repeats the fixed list as one flag per point, so pairs of two fixed points get no
  // distance term. The indices were checked against n when the list was made.
  std::vector<std::uint8_t> mask(n, 0);
  for (const std::uint32_t p : options.fixed_points) mask[p] = 1;
  options.fixed_point_mask = std::move(mask);
  // Chirality weighs fully here and the fourth dimension lightly, so points can pass through it to
  // reach the right handedness. `minimize_fourth_dimension` reverses the emphasis with 0.2 and
  // 1.0.
  options.chiral_weight = 1.0;
  options.fourth_dimension_weight = 0.1;
  options.basin_threshold = basin_threshold;
  QM_TRY(fe::ForceFieldKernel kernel, build_distance_geometry_field(bounds, coords, dim, chiral_sets, options));
  auto energy = kernel.energy();
  if (!energy) return fail(field_kernel_error(std::move(energy).error()));
  // A start that already satisfies the field skips the minimiser and goes straight to the final
  // test.
  if (*energy > 1e-5) {
    QM_TRY(bool finished, minimise_in_passes(kernel, 400, params.optimizer_force_tol, deadline, workspace.bfgs));
    if (!finished) return false;
    // The points have moved, so the kernel is initialised again before the energy that decides the
    // result is taken.
    if (auto again = kernel.initialize(); !again) return fail(field_kernel_error(std::move(again).error()));
    energy = kernel.energy();
    if (!energy) return fail(field_kernel_error(std::move(energy).error()));
  }
  // The limit is on energy per point: for 20 points an energy of 0.8 gives 0.04 and passes, while
  // 1.2 gives 0.06 and fails. n is not zero, since the field builder rejects an empty buffer.
  // False therefore means either too high an energy or a stopped minimisation.
  return *energy / static_cast<double>(n) < 0.05;
}

Result<bool, EmbeddingError> minimize_fourth_dimension(std::span<double> coords, std::uint32_t dim,
                                                       const BoundsMatrix& bounds, const ChiralSets& chiral_sets,
                                                       const EmbedParams& params, double basin_threshold,
                                                       const Deadline& deadline, AttemptWorkspace& workspace) {
  // No mask is set in this stage, so pairs of two fixed points keep their distance terms, unlike
  // in `first_minimization`.
  DistanceGeometryFieldOptions options;
  QM_TRY(options.fixed_points, fixed_points_from_coord_map(params, bounds.dimension()));
  options.chiral_weight = 0.2;
  options.fourth_dimension_weight = 1.0;
  options.basin_threshold = basin_threshold;
  QM_TRY(fe::ForceFieldKernel kernel, build_distance_geometry_field(bounds, coords, dim, chiral_sets, options));
  auto energy = kernel.energy();
  if (!energy) return fail(field_kernel_error(std::move(energy).error()));
  // Unlike the first stage there is no energy limit afterwards: the result is true once the
  // minimiser finishes, and false means it was stopped.
  if (*energy <= 1e-5) return true;
  return minimise_in_passes(kernel, 200, params.optimizer_force_tol, deadline, workspace.bfgs);
}

}  // namespace quillmere::conformer
