// Distance bounds from a molecule's graph: 1-2 bounds from UFF rest lengths, 1-3 bounds from ring
// and chain angles, 1-4 bounds by ring, stereo and amide rules, 1-5 bounds and van der Waals lower
// bounds; and the bounds of a whole molecule as Python hands them out.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/conformer/bounds_matrix.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/conformer.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::conformer {

using errors::DgBoundsMatrixError;

/// Above this many bonds the 1-4 path keys (bond ids in base nb) no longer fit in 64 bits.
inline constexpr std::uint64_t k_max_bounds_bonds = 2'642'244;

/// What the builder reads of a molecule, computed for it by the caller: ring information, valence
/// rows, hybridisations (one per atom; only the UFF rest lengths read them, the angle rules read
/// the atoms' stored hybridisation) and conjugation flags (one per bond).
struct BoundsInput {
  const model::Topology& topology;
  const core::SourceRingInfo& rings;
  const core::ValenceRows& valence;
  std::span<const types::Hybridization> hybridization;
  std::span<const std::uint8_t> conjugated;
};

struct BoundsOptions {
  bool set_15_bounds = true;
  bool use_macrocycle14config = false;
  bool force_trans_amides = true;
};

/// Runs the stages in order into a matrix in its initial state (see `reset_bounds_matrix`); the
/// first failure ends the build and the matrix keeps what was written. Nothing is smoothed.
[[nodiscard]] Result<void, TopologyBoundsError> build_topology_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                                      const BoundsOptions& options);

/// The bounds of a whole molecule and whether triangle smoothing succeeded; when it did not, the
/// matrix is as smoothing left it at the inconsistent pair.
struct DgBounds {
  BoundsMatrix matrix;
  bool smoothed = false;
};

/// Validates the topology, perceives valences (strict), rings, conjugation and hybridisation,
/// builds the bounds with 1-5 bounds and trans amides and smooths them without tolerance.
[[nodiscard]] Result<DgBounds, DgBoundsMatrixError> dg_bounds(const model::Topology& topology);

/// `dg_bounds` as rows (upper bounds right of the diagonal, lower left, 0.0 on it).
[[nodiscard]] Result<std::vector<std::vector<double>>, DgBoundsMatrixError> dg_bounds_matrix(
    const model::Topology& topology);

}  // namespace quillmere::conformer
