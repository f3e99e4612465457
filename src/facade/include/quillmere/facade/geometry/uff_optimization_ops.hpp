// UFF optimisation as molecule operations: one or every 3D conformer minimised on a copy of the
// coordinate block, the rest of the molecule shared with the receiver.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/forcefields/uff/optimize.hpp"

namespace quillmere::facade {

/// The minimiser's iteration limit of an optimisation's `max_iterations`, which Python stores as
/// given: a negative limit runs no iteration, as 0 does.
[[nodiscard]] constexpr std::uint32_t iteration_limit(std::int32_t max_iterations) noexcept {
  return max_iterations < 0 ? 0 : static_cast<std::uint32_t>(max_iterations);
}

struct UffOptimizationParams {
  std::optional<std::uint64_t> conformer_id{};  // absent: the first 3D conformer
  double vdw_threshold = 10.0;
  std::int32_t max_iterations = 1000;  // negative: no iteration (`iteration_limit`)
  bool ignore_interfragment_interactions = true;
};

struct UffConformerOptimizationParams {
  double vdw_threshold = 10.0;
  std::int32_t num_threads = 1;        // 1: the calling thread; more: that many workers; less is refused
  std::int32_t max_iterations = 1000;  // negative: no iteration (`iteration_limit`)
  bool ignore_interfragment_interactions = true;
};

struct UffOptimizationResult {
  double energy = 0.0;
  Molecule molecule;
  std::int32_t status_code = 0;  // 0 converged, 1 the iteration limit came first
};

struct UffConformerOptimizationResult {
  std::vector<forcefields::UffConformerResult> conformer_results;  // one per 3D conformer, in order
  Molecule molecule;
};

/// The molecule with one 3D conformer minimised. Needs the derived valence rows
/// (`InvalidDerivedCache`); uses the cached rings or computes them for the call. Failures of the
/// conformer selection, the rings and the run are `UffOptimization`.
[[nodiscard]] Result<UffOptimizationResult, errors::OperationError> with_uff_optimized_with_params(
    const Molecule& molecule, const UffOptimizationParams& params);

/// The molecule with every 3D conformer minimised by one field built on the first.
[[nodiscard]] Result<UffConformerOptimizationResult, errors::OperationError> with_uff_optimized_confs_with_params(
    const Molecule& molecule, const UffConformerOptimizationParams& params);

/// The valence rows of the derived cache, checked against the atom count (`InvalidDerivedCache`
/// with state "valence": "assignment", "validity_bit", "explicit_valence", "implicit_hydrogens").
[[nodiscard]] Result<core::ValenceRows, errors::OperationError> uff_valence_rows(const DerivedCache& cache,
                                                                                 std::uint64_t atom_count);

/// The cached rings when valid, else rings computed for the call (`RingError`).
[[nodiscard]] Result<core::SourceRingInfo, errors::RingError> uff_ring_info(const DerivedCache& cache,
                                                                            const Topology& topology);

/// `OperationError::UffOptimization` holding `e`.
[[nodiscard]] errors::OperationError wrap_uff_optimization_error(errors::UffOptimizationFailure e);

}  // namespace quillmere::facade
