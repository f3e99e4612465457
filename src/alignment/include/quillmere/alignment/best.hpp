// The best alignment over candidate atom maps, the in-place coordinate RMSD and all-conformer RMSDs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/alignment/mapped.hpp"

namespace quillmere::alignment {

struct AlignmentResult {
  AtomMap atom_map{};  // the map used, pairs in their given order
  double rmsd = 0.0;
  Transform transform{};
};

/// Validates every map (in set order: `EmptyAtomMap`, the pair ranges, then weight count and sign),
/// aligns the probe onto the reference under each map on `num_threads` threads, and keeps the map
/// with the strictly smallest deviation (ties keep the first examined). An empty set is
/// `NoSubstructureMatch`; when no map gives a comparable deviation (all NaN) the result is
/// `NumericalPrecondition`.
[[nodiscard]] Result<AlignmentResult, AlignmentError> best_alignment_over_atom_maps(
    std::span<const model::Point3D> probe, std::span<const model::Point3D> reference, std::span<const AtomMap> maps,
    std::optional<std::span<const double>> weights, bool reflect, std::uint32_t max_iterations,
    std::int32_t num_threads);

/// The smallest RMSD over the maps of the points as they stand (nothing is fitted). Zero weights are
/// accepted; negative and NaN ones are `NonPositiveWeight`, since they would give a negative mean.
[[nodiscard]] Result<double, AlignmentError> coordinate_rmsd_over_atom_maps(
    std::span<const model::Point3D> probe, std::span<const model::Point3D> reference, std::span<const AtomMap> maps,
    std::optional<std::span<const double>> weights);

struct ConformerRmsd {
  std::uint64_t probe_conformer_id = 0;
  std::uint64_t reference_conformer_id = 0;
  double rmsd = 0.0;
  friend bool operator==(const ConformerRmsd&, const ConformerRmsd&) = default;
};

/// The best RMSD of every pair (i, j), j < i, of 3D conformers in the order (1,0), (2,0), (2,1), ...,
/// conformer i as probe, proper fits only; the same list and the same first error for any
/// `num_threads` above 0.
[[nodiscard]] Result<std::vector<ConformerRmsd>, AlignmentError> pairwise_conformer_rmsds(
    std::span<const model::Conformer3D> conformers, std::span<const AtomMap> maps,
    std::optional<std::span<const double>> weights, std::int32_t num_threads);

}  // namespace quillmere::alignment
