// Distance matrices: shortest bond paths (optionally weighted, over selected atoms and bonds) and
// Euclidean distances of a 3D conformer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

using errors::ActiveSelectionError;

/// A square matrix of doubles in row-major order.
struct DenseMatrix {
  std::uint64_t dimension = 0;
  std::vector<double> values;

  [[nodiscard]] double get(std::uint64_t row, std::uint64_t column) const noexcept {
    return values[row * dimension + column];
  }
  friend bool operator==(const DenseMatrix&, const DenseMatrix&) = default;
};

/// Marks a pair of active atoms with no route between them.
inline constexpr double k_unreachable_distance = 100000000.0;

struct DistanceMatrixOptions {
  /// Absent: every atom in id order. Present: one matrix row per listed atom, in list order.
  std::optional<std::vector<AtomId>> active_atoms{};
  /// Absent: every bond with both ends active. Present: only these; requires `active_atoms`.
  std::optional<std::vector<BondId>> active_bonds{};
  /// Weight each bond by the reciprocal of its order (aromatic bonds 2/3).
  bool use_bond_order = false;
  /// Put 6 / atomic number on the diagonal.
  bool use_atom_weights = false;
};

struct DistanceMatrix3dParams {
  std::optional<std::uint64_t> conformer_id{};  // absent: the first 3D conformer
  bool use_atom_weights = false;
};

/// Shortest-path lengths over the selected bonds between the active atoms; unreachable pairs hold
/// `k_unreachable_distance`. Reports the first bad selection (bonds without atoms, an atom or bond
/// out of range or repeated, a listed bond with an inactive end), an unsupported bond order, or a
/// dimension whose square does not fit.
[[nodiscard]] Result<DenseMatrix, ActiveSelectionError> compute_distance_matrix(const model::Topology& topology,
                                                                                const DistanceMatrixOptions& options);

/// Rewrites the n × n matrix with all-pairs shortest-path values: pass k replaces [i, j] by
/// [i, k] + [k, j] only when strictly smaller, reading the matrix as the previous pass left it.
[[nodiscard]] Result<void, ActiveSelectionError> relax_all_pairs(std::uint64_t n, std::span<double> matrix);

/// Distances between the atoms of a 3D conformer (never a 2D one), the chosen one by id or the
/// first. Reports coordinate blocks that do not fit the atoms, a missing conformer, or overflow.
[[nodiscard]] Result<DenseMatrix, ActiveSelectionError> compute_distance_matrix_3d(
    const model::Topology& topology, const model::CoordinateBlock& coordinates, const DistanceMatrix3dParams& params);

}  // namespace quillmere::core
