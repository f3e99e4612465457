// Starting coordinates of an embedding attempt: random distances inside the bounds turned into a
// metric matrix whose largest eigenpairs, found by power iteration with deflation, give the points.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/conformer/bounds_matrix.hpp"
#include "quillmere/conformer/params.hpp"
#include "quillmere/conformer/run_records.hpp"

namespace quillmere::conformer {

/// The entry (i, j), j <= i, of a packed symmetric matrix.
[[nodiscard]] constexpr std::uint64_t packed_index(std::uint64_t i, std::uint64_t j) noexcept {
  return i * (i + 1) / 2 + j;
}

/// The `count` largest eigenvalues (by magnitude) of the packed symmetric matrix of `n` rows, which
/// is deflated in place, with their unit eigenvectors in the rows of `vectors` (row k, n columns).
/// Each search starts from a vector drawn from a generator seeded with `seed` + k(k+1)/2; a seed of
/// 0 or less starts from 1, so equal input always gives equal output. A search that does not
/// converge within 1000 iterations ends the solver: its value and all later ones stay as they were
/// (the caller passes zeros). Fails only on a start or result vector of length below 1e-16.
[[nodiscard]] Result<void, EmbeddingError> power_eigen_solver(std::uint32_t count, std::span<double> packed,
                                                              std::uint64_t n, std::span<double> values,
                                                              std::span<double> vectors, std::int32_t seed);

/// Fills `coords` (n points of `dim` coordinates, point after point) by metric-matrix embedding of
/// distances drawn from `generator` between each pair's bounds. False when a point lies at the
/// centroid, a negative eigenvalue is not tolerated, too many eigenvalues are zero, or some pair's
/// upper bound is below its lower bound.
[[nodiscard]] Result<bool, EmbeddingError> metric_matrix_coordinates(std::span<double> coords, std::uint32_t dim,
                                                                     const BoundsMatrix& bounds,
                                                                     const EmbedParams& params,
                                                                     AttemptGenerator& generator);
/// The same in the caller's storage for the packed matrix (a worker's, reused attempt after attempt).
[[nodiscard]] Result<bool, EmbeddingError> metric_matrix_coordinates(std::span<double> coords, std::uint32_t dim,
                                                                     const BoundsMatrix& bounds,
                                                                     const EmbedParams& params,
                                                                     AttemptGenerator& generator,
                                                                     std::vector<double>& packed);

}  // namespace quillmere::conformer
