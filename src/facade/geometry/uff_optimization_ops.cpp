// The UFF optimisation operations: the conformer resolved, the derived valence rows and rings read,
// the library run on the checked-out coordinate block, and the coordinate-only proof.
#include "quillmere/facade/geometry/uff_optimization_ops.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/facade/runtime/coordinate_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;
using errors::UffOptimizationError;
using errors::UffOptimizationFailure;

// Shapes each valence refusal into one error. The two presence checks pass 0 and 1 as absent and
// required, while the two size checks pass real row and atom counts. Every caller gives a string
// literal as `field`, so the view stays valid for as long as the error lives.
OperationError stale_valence(std::string_view field, std::uint64_t actual, std::uint64_t expected) {
  return OperationError::InvalidDerivedCache{
      .state = "valence", .field = field, .actual = actual, .expected = expected};
}

// Every derived state stays as it was: only coordinates change.
constexpr DerivedState k_uff_preserved{0x00FF};

// The common frame: `run(topology, conformers, valence, rings)` works on the checked-out block; the
// block is installed whatever happened, and an install failure comes first.
template <class Run>
Result<void, OperationError> run_uff_frame(OpContext& ctx, const std::optional<std::uint64_t>* selector, Run&& run) {
  // Checked out before the lambda: if this fails there is no block to put back, so the frame can
  // leave at once.
  QM_TRY(CoordinateBlock block, ctx.checkout_coordinates());
  // Called on the spot so that each early return inside, including those of the QM_TRY lines, ends
  // only the lambda and lands in `outcome`. Written straight into the frame, those returns would
  // skip the install below.
  Result<void, OperationError> outcome = [&]() -> Result<void, OperationError> {
    std::uint64_t conformer_id = 0;
    // A null pointer and an empty optional differ: null means the caller works on all conformers,
    // so nothing is looked up and an empty 3D list is no error here; an empty optional asks for
    // the first 3D conformer.
    if (selector != nullptr) {
      const auto& requested = *selector;
      // With 3D ids 4 and 7, no request picks 4, a request for 7 picks 7, and a request for 5
      // fails as missing. With no 3D conformers both forms fail, which also keeps `front()` below
      // off an empty list.
      const bool found = requested ? std::ranges::find(block.conformers_3d, *requested, &model::Conformer3D::id) !=
                                         block.conformers_3d.end()
                                   : !block.conformers_3d.empty();
      if (!found) return fail(wrap_uff_optimization_error(UffOptimizationFailure::MissingConformer{requested}));
      conformer_id = requested ? *requested : block.conformers_3d.front().id;
    }
    QM_TRY(const Topology* topology, ctx.view_topology());
    QM_TRY(const DerivedCache* cache, ctx.view_derived_cache());
    QM_TRY(core::ValenceRows valence, uff_valence_rows(*cache, topology->atom_count()));
    // Handled by hand because a RingError must first be boxed into the UFF failure before it can
    // leave as an OperationError.
    auto rings = uff_ring_info(*cache, *topology);
    if (!rings) {
      return fail(wrap_uff_optimization_error(
          UffOptimizationFailure::Rings{errors::Box<errors::RingError>(std::move(rings).error())}));
    }
    QM_TRY(const PropertiesBlock* properties, ctx.view_properties());
    (void)properties;  // read under the declaration; the UFF builder needs nothing from it
    // The span points into `block`, so `run` edits the coordinates in place and must not keep the
    // span: the block is moved away right after the lambda.
    return run(*topology, std::span<model::Conformer3D>(block.conformers_3d), valence, *rings, conformer_id);
  }();
  // Comes before `outcome` is looked at, so a failed run still gives its block back. If both fail,
  // the caller sees the install error.
  QM_TRY_VOID(ctx.install_coordinates(std::move(block)));
  QM_TRY_VOID(std::move(outcome));
  // Reached only after a successful run and install.
  QM_TRY_VOID(preserve_coordinate_only_state(ctx, k_uff_preserved));
  return ctx.check_cip_state_contract();
}

}  // namespace

// The detail is held through a shared pointer to const, so copies of the error share one
// unchanging value.
OperationError wrap_uff_optimization_error(UffOptimizationFailure e) {
  return OperationError::UffOptimization{std::make_shared<const UffOptimizationError>(
      UffOptimizationError{errors::Box<UffOptimizationFailure>(std::move(e))})};
}

Result<core::ValenceRows, OperationError> uff_valence_rows(const DerivedCache& cache, std::uint64_t atom_count) {
  // Must come first, since the size checks below dereference `cache.valence`.
  if (!cache.valence) return fail(stale_valence("assignment", 0, 1));
  // Rows that are present but not marked valid are refused too; unlike rings, valence is not
  // recomputed here.
  if (!cache.validity_bit.contains(k_state_valence)) return fail(stale_valence("validity_bit", 0, 1));
  // For example, 8 rows for 9 atoms give actual 8, expected 9.
  if (cache.valence->explicit_valence().size() != atom_count)
    return fail(stale_valence("explicit_valence", cache.valence->explicit_valence().size(), atom_count));
  if (cache.valence->implicit_hydrogens().size() != atom_count)
    return fail(stale_valence("implicit_hydrogens", cache.valence->implicit_hydrogens().size(), atom_count));
  return cache.valence->rows();
}

Result<core::SourceRingInfo, errors::RingError> uff_ring_info(const DerivedCache& cache, const Topology& topology) {
  // Needs both the validity bit and the stored rings; either one alone leads to a fresh
  // computation, whose result goes to the caller only, as the cache is const.
  if (cache.validity_bit.contains(k_state_rings) && cache.rings) return *cache.rings;
  return core::compute_ring_info_for_topology(topology, false);
}

Result<UffOptimizationResult, OperationError> with_uff_optimized_with_params(const Molecule& molecule,
                                                                             const UffOptimizationParams& params) {
  // Lives outside the callback because `run_operation` hands back only the new molecule; energy
  // and status travel through this captured variable.
  forcefields::OptimizationOutcome outcome;
  auto result = run_operation(molecule, k_spec_with_uff_optimized_with_params, [&](OpContext& ctx) {
    // The address is never null, so a missing conformer id still goes through the lookup and
    // resolves to the first 3D conformer.
    return run_uff_frame(
        ctx, &params.conformer_id,
        [&](const Topology& topology, std::span<model::Conformer3D> conformers, const core::ValenceRows& valence,
            const core::SourceRingInfo& rings, std::uint64_t conformer_id) -> Result<void, OperationError> {
          auto run = forcefields::optimize_uff_conformer(
              topology, conformers, valence, rings,
              forcefields::UffOptimizationSettings{
                  .conformer_id = conformer_id,
                  .vdw_threshold = params.vdw_threshold,
                  .max_iterations = iteration_limit(params.max_iterations),
                  .ignore_interfragment_interactions = params.ignore_interfragment_interactions});
          if (!run) {
            return fail(wrap_uff_optimization_error(
                UffOptimizationFailure::Optimization{errors::UffSingleError{std::move(run).error()}}));
          }
          // Set before the frame installs the block, so a later failure can leave it filled; it is
          // read only once `result` is known to have succeeded.
          outcome = *run;
          return {};
        });
  });
  if (!result) return fail(std::move(result).error());
  return UffOptimizationResult{outcome.energy, *std::move(result), outcome.status};
}

Result<UffConformerOptimizationResult, OperationError> with_uff_optimized_confs_with_params(
    const Molecule& molecule, const UffConformerOptimizationParams& params) {
  // Carries the per-conformer results out of the callback, as `outcome` does in the
  // single-conformer form.
  std::vector<forcefields::UffConformerResult> reports;
  auto result = run_operation(molecule, k_spec_with_uff_optimized_confs_with_params, [&](OpContext& ctx) {
    // With no selector the frame passes conformer id 0, a placeholder the callback leaves unnamed
    // and unused.
    return run_uff_frame(
        ctx, nullptr,
        [&](const Topology& topology, std::span<model::Conformer3D> conformers, const core::ValenceRows& valence,
            const core::SourceRingInfo& rings, std::uint64_t) -> Result<void, OperationError> {
          auto run = forcefields::optimize_uff_conformers(
              topology, conformers, valence, rings,
              forcefields::UffConformerOptimizationSettings{
                  .vdw_threshold = params.vdw_threshold,
                  .num_threads = params.num_threads,
                  .max_iterations = iteration_limit(params.max_iterations),
                  .ignore_interfragment_interactions = params.ignore_interfragment_interactions});
          if (!run) {
            // Uses its own failure alternative, so callers can tell a failed multi-conformer run
            // from a failed single one.
            return fail(wrap_uff_optimization_error(
                UffOptimizationFailure::ConformerOptimization{errors::UffConformerError{std::move(run).error()}}));
          }
          reports = *std::move(run);
          return {};
        });
  });
  // Returning here drops any reports already collected, so they never appear without the molecule
  // they describe.
  if (!result) return fail(std::move(result).error());
  return UffConformerOptimizationResult{std::move(reports), *std::move(result)};
}

}  // namespace quillmere::facade
