// Alignment and RMSD of molecules: five queries that move nothing, and two coordinate operations
// (each with an in-place twin) that move the probe conformer or the selected conformers.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quillmere/alignment/best.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade {

using alignment::AlignmentResult;
using alignment::AtomMap;
using alignment::AtomPair;
using alignment::ConformerRmsd;
using errors::AlignmentError;

// The parameter records as callers hand them over; a negative conformer id is the first 3D
// conformer, and an empty map or weight list counts as none.
struct AlignmentParameters {
  std::int32_t probe_conformer_id = -1;
  std::int32_t reference_conformer_id = -1;
  std::optional<AtomMap> atom_map{};
  std::optional<std::vector<double>> weights{};
  bool reflect = false;
  std::uint32_t max_iterations = 50;
};

struct BestAlignmentParameters {
  std::int32_t probe_conformer_id = -1;
  std::int32_t reference_conformer_id = -1;
  std::vector<AtomMap> atom_maps{};  // empty: the maps of the substructure matches
  std::optional<std::vector<double>> weights{};
  bool reflect = false;
  std::uint32_t max_iterations = 50;
  std::int32_t max_matches = 1000000;  // 0 or below: no limit
  bool symmetrize_conjugated_terminal_groups = true;
  bool ignore_hydrogens = true;
  std::int32_t num_threads = 1;
};

struct CoordinateRmsdParameters {
  std::int32_t probe_conformer_id = -1;
  std::int32_t reference_conformer_id = -1;
  std::vector<AtomMap> atom_maps{};
  std::optional<std::vector<double>> weights{};
  std::int32_t max_matches = 1000000;
  bool symmetrize_conjugated_terminal_groups = true;
};

struct AllConformerRmsdParameters {
  std::vector<AtomMap> atom_maps{};
  std::optional<std::vector<double>> weights{};
  std::int32_t max_matches = 1000000;
  bool symmetrize_conjugated_terminal_groups = true;
  bool ignore_hydrogens = true;
  std::int32_t num_threads = 1;
};

struct ConformerAlignmentParameters {
  std::optional<std::vector<std::uint64_t>> atom_indices{};
  std::optional<std::vector<std::uint64_t>> conformer_ids{};
  std::optional<std::vector<double>> weights{};
  bool reflect = false;
  std::uint32_t max_iterations = 50;
};

/// The 4 x 4 transform of an alignment, row by row.
struct AlignmentTransform {
  alignment::Transform matrix{};
};

/// One RMSD per moved conformer, in the order of the selected conformers after the first.
struct ConformerAlignmentReport {
  std::vector<double> rmsds{};
};

// Queries: the receiver is the probe; the reference may be the receiver itself.
[[nodiscard]] Result<AlignmentResult, AlignmentError> alignment_transform_to_with_params(
    const Molecule& probe, const Molecule& reference, const AlignmentParameters& params);
[[nodiscard]] Result<AlignmentResult, AlignmentError> best_alignment_to_with_params(
    const Molecule& probe, const Molecule& reference, const BestAlignmentParameters& params);
[[nodiscard]] Result<double, AlignmentError> best_rmsd_to_with_params(const Molecule& probe, const Molecule& reference,
                                                                      const BestAlignmentParameters& params);
/// The RMSD of the coordinates as they stand, minimised over the candidate maps; nothing is fitted.
[[nodiscard]] Result<double, AlignmentError> coordinate_rmsd_to_with_params(const Molecule& probe,
                                                                            const Molecule& reference,
                                                                            const CoordinateRmsdParameters& params);
/// The best RMSD of every pair (i, j), j < i, of 3D conformers, in the order (1,0), (2,0), (2,1), ...
[[nodiscard]] Result<std::vector<ConformerRmsd>, AlignmentError> all_conformer_best_rmsds_with_params(
    const Molecule& molecule, const AllConformerRmsdParameters& params);

/// The weight count check that runs before anything else of `align_to_with_params_`, so that a
/// caller can run it before it looks at the reference.
[[nodiscard]] Result<void, errors::OperationError> check_align_to_weights(const Molecule& receiver,
                                                                          const AlignmentParameters& params);

// Coordinate operations: the probe conformer moves onto the reference; alignment failures are the
// `Alignment` variant, and the receiver is left as it was on any failure.
[[nodiscard]] Result<std::pair<Molecule, AlignmentResult>, errors::OperationError> with_alignment_to_with_params(
    const Molecule& molecule, const Molecule& reference, const AlignmentParameters& params);
/// `reference` is read as given: pass a snapshot handle (`clone_handle`) to align a molecule onto
/// itself as it was before the call.
[[nodiscard]] Result<AlignmentResult, errors::OperationError> align_to_with_params_(Molecule& receiver,
                                                                                    const Molecule& reference,
                                                                                    const AlignmentParameters& params);
[[nodiscard]] Result<std::pair<Molecule, ConformerAlignmentReport>, errors::OperationError>
with_aligned_conformers_with_params(const Molecule& molecule, const ConformerAlignmentParameters& params);
[[nodiscard]] Result<ConformerAlignmentReport, errors::OperationError> align_conformers_with_params_(
    Molecule& receiver, const ConformerAlignmentParameters& params);

}  // namespace quillmere::facade
