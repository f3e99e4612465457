// MMFF94 optimisation of a molecule's stored 3D conformers: one conformer, or all of them on the
// calling thread or on worker lanes (the UFF runs' lanes), with each conformer's status and energy.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/mmff/builder.hpp"
#include "quillmere/forcefields/uff/optimize.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::forcefields {

using errors::MmffOptimizationFailure;

struct MmffOptimizationSettings {
  std::int64_t conformer_id = -1;  // -1: the first stored 3D conformer
  double non_bonded_threshold = 100.0;
  std::uint32_t max_iterations = 200;
  bool ignore_interfragment_interactions = true;
};

struct MmffConformerOptimizationSettings {
  double non_bonded_threshold = 10.0;
  /// Above 0: that many lanes (1 runs on the calling thread); 0 and below: the processor count
  /// plus this value, at least 1.
  std::int32_t num_threads = 1;
  std::uint32_t max_iterations = 1000;
  bool ignore_interfragment_interactions = true;
};

/// The lane count of `num_threads` on a machine of `processors` processors: P for 0, P - 1 for -1
/// and so on, never below 1. The most negative value has no negation and is refused.
[[nodiscard]] Result<std::int32_t, errors::ThreadCountNegationError> resolve_mmff_thread_count(
    std::int32_t num_threads, std::uint64_t processors) noexcept;

/// The status of the minimisation (0 converged, 1 at the iteration limit), or -1 when the properties
/// are not valid and nothing moved. The conformer's coordinates move only on success; no final
/// energy is computed. `InvalidConformerId` for an id below -1, `Missing3dConformer` for an id no
/// conformer has (or no conformer at all).
[[nodiscard]] Result<std::int32_t, MmffOptimizationFailure> optimize_mmff_conformer_with(
    const MmffTableSet& tables, const MmffProperties& properties, std::span<model::Conformer3D> conformers,
    const MmffOptimizationSettings& settings);

/// Builds the field once on the first conformer and minimises every conformer, one slot per
/// conformer in stored order whatever the lanes; -1.0 and -1 in every slot when the properties are
/// not valid.
[[nodiscard]] Result<std::vector<ResultSlot>, MmffOptimizationFailure> optimize_mmff_conformers_with(
    const MmffTableSet& tables, const MmffProperties& properties, std::span<model::Conformer3D> conformers,
    const MmffConformerOptimizationSettings& settings);

/// The same over the molecule's own MMFF properties (`variant_name` "MMFF94s" or MMFF94) and the
/// built-in tables. Once the properties are computed, `topology` is replaced by the MMFF-prepared
/// form the typing saw (Kekule form and MMFF aromaticity), whatever the run's outcome, and
/// `prepared_rings` receives the ring state the preparation computed (none when `cached_rings` was
/// used as it is); `cached_rings` must stay alive for the call.
[[nodiscard]] Result<std::int32_t, MmffOptimizationFailure> optimize_mmff_conformer(
    model::Topology& topology, bool mmff_sanitized, std::string_view variant_name,
    const core::SourceRingInfo* cached_rings, std::optional<core::SourceRingInfo>& prepared_rings,
    std::span<model::Conformer3D> conformers, const MmffOptimizationSettings& settings);
[[nodiscard]] Result<std::vector<ResultSlot>, MmffOptimizationFailure> optimize_mmff_conformers(
    model::Topology& topology, bool mmff_sanitized, std::string_view variant_name,
    const core::SourceRingInfo* cached_rings, std::optional<core::SourceRingInfo>& prepared_rings,
    std::span<model::Conformer3D> conformers, const MmffConformerOptimizationSettings& settings);

}  // namespace quillmere::forcefields
