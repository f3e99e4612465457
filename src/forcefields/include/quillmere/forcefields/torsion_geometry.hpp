// Torsion geometry shared by the torsion terms of every force field, and the step that spreads a
// torsion energy's derivative in cos(phi) over the four atoms.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "quillmere/errors/result.hpp"

namespace quillmere::forcefields {

using Vec3 = std::array<double, 3>;

/// The geometry of a torsion i-j-k-l, j-k being the central bond.
struct TorsionGeometry {
  /// r[0] = p_i - p_j, r[1] = p_k - p_j, r[2] = p_j - p_k, r[3] = p_l - p_k.
  std::array<Vec3, 4> r{};
  /// Unit normals of the planes i-j-k (t[0] = r[0] x r[1]) and j-k-l (t[1] = r[2] x r[3]).
  std::array<Vec3, 2> t_hat{};
  /// The lengths the normals were divided by: max(|t|, 1e-5).
  std::array<double, 2> d{};
  /// t_hat[0] . t_hat[1], clamped to [-1, 1]; a NaN becomes -1.
  double cos_phi = 0.0;
};

/// The torsion geometry of atoms i, j, k, l in a flat position array of three values per atom.
/// Every index must have its three values in `positions` (a defect of the caller otherwise).
[[nodiscard]] TorsionGeometry torsion_geometry(std::span<const double> positions, std::uint32_t i, std::uint32_t j,
                                               std::uint32_t k, std::uint32_t l);

/// The atom of a torsion that has no gradient row: its place (0 for i ... 3 for l), its index and
/// the number of rows. Callers turn it into their own error.
struct TorsionRowMissing {
  std::uint8_t position = 0;
  std::uint32_t index = 0;
  std::uint64_t row_count = 0;
  friend bool operator==(const TorsionRowMissing&, const TorsionRowMissing&) = default;
};

/// Adds c times the derivatives of cos(phi) with respect to the positions of i, j, k and l (the
/// normalisation lengths held fixed) to their rows of `gradient`, three values per row; c is the
/// caller's dE/dcos(phi). The four rows sum to zero. Atoms are checked in the order i, j, k, l
/// before anything is written; the first without a row is reported and nothing changes.
[[nodiscard]] Result<void, TorsionRowMissing> distribute_torsion_gradient(const TorsionGeometry& geometry, double c,
                                                                          std::span<double> gradient, std::uint32_t i,
                                                                          std::uint32_t j, std::uint32_t k,
                                                                          std::uint32_t l);

}  // namespace quillmere::forcefields
