// The distance bounds of a molecule: one row-major n x n buffer whose upper triangle holds the
// upper bound of each atom pair and whose lower triangle holds the lower bound, and the one rule by
// which the graph rules merge a new interval into it.
#pragma once

#include <cstdint>
#include <vector>

#include "quillmere/errors/conformer.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::conformer {

using errors::BoundKind;
using errors::BoundsMatrixError;
using errors::MatrixAxis;
using errors::TopologyBoundsError;

/// An upper bound at or above this value means that the pair has no upper bound yet.
inline constexpr double k_no_upper_bound = 1000.0;
/// A lower bound below this value means that the pair has no lower bound yet.
inline constexpr double k_unset_lower_bound = 0.01;

class BoundsMatrix {
 public:
  /// A matrix of n atoms filled with zeros (every bound 0.0 until reset). Refuses an n whose
  /// square does not fit (`DimensionOverflow`) or whose buffer may not be allocated
  /// (`AllocationFailed`).
  [[nodiscard]] static Result<BoundsMatrix, BoundsMatrixError> create(std::uint64_t dimension);

  [[nodiscard]] std::uint64_t dimension() const noexcept { return n_; }
  [[nodiscard]] const std::vector<double>& data() const noexcept { return data_; }

  // Callers pass indices below the dimension.
  [[nodiscard]] double lower(std::uint64_t i, std::uint64_t j) const noexcept {
    return i > j ? data_[i * n_ + j] : data_[j * n_ + i];
  }
  [[nodiscard]] double upper(std::uint64_t i, std::uint64_t j) const noexcept {
    return i < j ? data_[i * n_ + j] : data_[j * n_ + i];
  }

  /// Stores a bound after checking the value (not negative, not NaN: `InvalidBound`), then i and
  /// j (`IndexOutOfBounds` on the row, then the column axis).
  [[nodiscard]] Result<void, BoundsMatrixError> set_lower(std::uint64_t i, std::uint64_t j, double value);
  [[nodiscard]] Result<void, BoundsMatrixError> set_upper(std::uint64_t i, std::uint64_t j, double value);

  /// Unchecked writes for the smoothing loops, whose indices and values come from the matrix.
  void put_lower(std::uint64_t i, std::uint64_t j, double value) noexcept {
    (i > j ? data_[i * n_ + j] : data_[j * n_ + i]) = value;
  }
  void put_upper(std::uint64_t i, std::uint64_t j, double value) noexcept {
    (i < j ? data_[i * n_ + j] : data_[j * n_ + i]) = value;
  }

  friend bool operator==(const BoundsMatrix&, const BoundsMatrix&) = default;

 private:
  std::uint64_t n_ = 0;
  std::vector<double> data_;
};

/// Every upper bound 1000.0 and every lower bound 0.0; the diagonal is not written.
void reset_bounds_matrix(BoundsMatrix& matrix) noexcept;

/// Widens the pair's interval to take in [lower, upper]: the smaller real lower bound and the
/// larger real upper bound win, and a first real bound replaces the initial one. Fails with
/// `InvalidBounds` when upper is not above lower, or when neither the request nor the pair has a
/// real lower bound ("bad lower bound").
[[nodiscard]] Result<void, TopologyBoundsError> merge_pair_bounds(BoundsMatrix& matrix, std::uint64_t i,
                                                                  std::uint64_t j, double lower, double upper);

/// Tightens the bounds in place by the triangle inequality through every third atom. False at the
/// first pair whose lower bound exceeds its upper bound (the updates made so far stay); with a
/// positive tolerance a relative inversion below it is resolved by raising the upper bound.
[[nodiscard]] bool triangle_smooth(BoundsMatrix& matrix, double tolerance) noexcept;

/// How a smoothing that can be stopped ended.
enum class SmoothingEnd : std::uint8_t { Smoothed, Inverted, Stopped };

/// `triangle_smooth`, asking `stop(context)` before each pass through a third atom: the work grows
/// with the cube of the atom count, so a deadline or an interrupt must be heard between the passes
/// of a large molecule. A stopped matrix is left part smoothed.
[[nodiscard]] SmoothingEnd triangle_smooth_until(BoundsMatrix& matrix, double tolerance, bool (*stop)(const void*),
                                                 const void* context) noexcept;

/// Row i of the matrix as a list: upper bounds right of the diagonal, lower bounds left, 0.0 on it.
[[nodiscard]] std::vector<std::vector<double>> bounds_matrix_rows(const BoundsMatrix& matrix);

}  // namespace quillmere::conformer
