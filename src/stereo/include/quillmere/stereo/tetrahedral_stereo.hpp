// Tetrahedral stereo listing: every tetrahedral centre with its four ligands in one canonical order
// that carries its handedness.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/stereo.gen.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::stereo {

/// A ligand: an atom of the graph, or (none) a hydrogen counted on the centre.
using TetrahedralLigand = std::optional<std::uint64_t>;

struct TetrahedralStereoRecord {
  std::uint64_t center = 0;
  std::array<TetrahedralLigand, 4> ligands{};  // counter-clockwise seen from the first, smallest rotation

  friend bool operator==(const TetrahedralStereoRecord&, const TetrahedralStereoRecord&) = default;
};

/// The records in centre order. `implicit_hydrogens` holds one count per atom (an atom outside it,
/// or every atom without it, counts none). Atoms whose tag is not tetrahedral or whose ligands are
/// not four are skipped. Fails only when the topology does not validate.
[[nodiscard]] Result<std::vector<TetrahedralStereoRecord>, errors::StereoReadError> list_tetrahedral_stereo(
    const model::Topology& topology, std::optional<std::span<const std::int32_t>> implicit_hydrogens);

}  // namespace quillmere::stereo
