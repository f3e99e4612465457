// Aligning a molecule's selected 3D conformers onto the first selected one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/alignment/mapped.hpp"

namespace quillmere::alignment {

/// The library form of the conformer-alignment parameters.
struct ConformerAlignmentSettings {
  std::vector<std::uint64_t> atom_indices{};   // empty: every atom
  std::vector<std::uint64_t> conformer_ids{};  // empty: every 3D conformer
  std::optional<std::vector<double>> weights{};
  bool reflect = false;
  std::uint32_t max_iterations = k_default_max_iterations;
};

/// Checks the block against `atom_count` (`InvalidCoordinates`), then lays every further selected
/// 3D conformer onto the first selected one over the selected atoms and moves all its rows; returns
/// one RMSD per further conformer. The first selected conformer is never moved, also when its id
/// is selected again. On failure the block is unchanged.
[[nodiscard]] Result<std::vector<double>, AlignmentError> align_conformers(model::CoordinateBlock& block,
                                                                           std::uint64_t atom_count,
                                                                           const ConformerAlignmentSettings& settings);

}  // namespace quillmere::alignment
