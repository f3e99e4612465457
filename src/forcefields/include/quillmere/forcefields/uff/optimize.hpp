// UFF optimisation of a molecule's stored 3D conformers: one conformer, or all of them on the
// calling thread or on worker lanes, with the minimiser's status and the final energy of each.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/kernel.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::forcefields {

using errors::SerialOptimizationError;
using errors::UffRunError;

/// The gradient tolerance every conformer optimisation minimises to.
inline constexpr double k_conformer_force_tolerance = 1e-4;

struct UffOptimizationSettings {
  std::uint64_t conformer_id = 0;  // an existing 3D conformer, resolved by the caller
  double vdw_threshold = 10.0;
  std::uint32_t max_iterations = 1000;
  bool ignore_interfragment_interactions = true;
};

struct UffConformerOptimizationSettings {
  double vdw_threshold = 10.0;
  /// 1: the calling thread; above 1: exactly that many worker lanes; 0 or less is refused.
  std::int32_t num_threads = 1;
  std::uint32_t max_iterations = 1000;
  bool ignore_interfragment_interactions = true;
};

/// The final energy and the minimiser's status: 0 converged, 1 stopped at the iteration limit.
struct OptimizationOutcome {
  double energy = 0.0;
  std::int32_t status = 0;
  friend bool operator==(const OptimizationOutcome&, const OptimizationOutcome&) = default;
};

struct UffConformerResult {
  std::uint64_t conformer_id = 0;
  double energy = 0.0;
  std::int32_t status = 0;
  friend bool operator==(const UffConformerResult&, const UffConformerResult&) = default;
};

/// Minimises the 3D conformer `settings.conformer_id` of `conformers` in place (only on success)
/// and evaluates its final energy. Typing notes are not reported; atoms without UFF parameters take
/// part in no term.
[[nodiscard]] Result<OptimizationOutcome, UffRunError> optimize_uff_conformer(const model::Topology& topology,
                                                                              std::span<model::Conformer3D> conformers,
                                                                              const core::ValenceRows& valence,
                                                                              const core::SourceRingInfo& rings,
                                                                              const UffOptimizationSettings& settings);

/// Builds the field once on the first conformer and minimises every conformer with it, one result
/// per conformer in stored order. A failing conformer fails the call; conformers already minimised
/// keep their new coordinates (the caller discards the copy).
[[nodiscard]] Result<std::vector<UffConformerResult>, UffRunError> optimize_uff_conformers(
    const model::Topology& topology, std::span<model::Conformer3D> conformers, const core::ValenceRows& valence,
    const core::SourceRingInfo& rings, const UffConformerOptimizationSettings& settings);

/// The energy and status of one conformer of an all-conformer run, written by input index.
struct ResultSlot {
  double energy = 0.0;
  std::int32_t status = 0;
};

/// Minimises every conformer with copies of `field` (its points are rebound per conformer).
/// Not threaded: in order on the calling thread, stopping at the first failure. Threaded: conformer
/// i on lane i mod `lanes`, one scoped worker per lane (also for lanes without conformers), each
/// with its own copy of the field; all are joined before the first failing lane, in lane order, is
/// reported. A lane count of 0 or less runs nothing. A worker that ends by an exception is
/// rethrown on the calling thread after every worker has been joined.
[[nodiscard]] Result<void, SerialOptimizationError> run_optimization_lanes(
    ForceFieldKernel field, std::span<model::Conformer3D> conformers, std::span<ResultSlot> slots,
    std::uint64_t atom_count, std::uint32_t max_iterations, bool threaded, std::int32_t lanes);

/// A kernel with the same dimension and copies of the terms of `field`: no points, fixed points or
/// distance cache.
[[nodiscard]] ForceFieldKernel copy_field_terms(const ForceFieldKernel& field);

}  // namespace quillmere::forcefields
