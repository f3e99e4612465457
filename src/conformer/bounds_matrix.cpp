// The bounds matrix record, its checked setters, the merge rule and triangle smoothing.
#include "quillmere/conformer/bounds_matrix.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

namespace quillmere::conformer {

namespace {

// The code stores a lower and an upper distance for each atom pair, checks values before they are
// written, combines windows proposed for the same pair, and tightens the whole table with the
// triangle inequality. A matrix is created, reset so that its pairs count as unbounded, filled by
// merging, and then smoothed. Merging widens a window to admit several geometries, while smoothing
// narrows it, so merging more bounds afterwards could loosen what smoothing derived.
std::string pair_bounds_text(const char* reason, std::uint64_t i, std::uint64_t j, double lower, double upper,
                             double current_lower, double current_upper) {
  char buffer[512];
  std::snprintf(
      buffer, sizeof buffer,
      "%s for atom pair (%llu, %llu); requested lower=%.6f, upper=%.6f, current lower=%.6f, current upper=%.6f", reason,
      static_cast<unsigned long long>(i), static_cast<unsigned long long>(j), lower, upper, current_lower,
      current_upper);
  return buffer;
}

Result<void, BoundsMatrixError> check_bound(BoundKind kind, std::uint64_t i, std::uint64_t j, std::uint64_t n,
                                            double value) {
  // The negated comparison rejects NaN as well as negative values. It runs before the index tests,
  // so a bad value with a bad index is reported as a bad value.
  if (!(value >= 0.0)) return fail(BoundsMatrixError::InvalidBound{kind, i, j});
  if (i >= n) return fail(BoundsMatrixError::IndexOutOfBounds{MatrixAxis::Row, i, n});
  if (j >= n) return fail(BoundsMatrixError::IndexOutOfBounds{MatrixAxis::Column, j, n});
  return {};
}

}  // namespace

Result<BoundsMatrix, BoundsMatrixError> BoundsMatrix::create(std::uint64_t dimension) {
  // Dividing avoids the overflow it looks for: a dimension of 2^32 would wrap to zero elements,
  // but it exceeds the quotient 2^32 - 1 and fails here.
  if (dimension != 0 && dimension > std::numeric_limits<std::uint64_t>::max() / dimension)
    return fail(BoundsMatrixError::DimensionOverflow{dimension});
  const std::uint64_t elements = dimension * dimension;
  constexpr std::uint64_t k_max_bytes = (std::uint64_t{1} << 63) - 8;
  // The cap works out at 2^60 - 1 doubles, so a dimension of 2^30, needing 2^60 elements, is
  // refused before the vector is asked for them.
  if (elements > k_max_bytes / sizeof(double)) return fail(BoundsMatrixError::AllocationFailed{elements});
  BoundsMatrix matrix;
  try {
    matrix.data_.assign(static_cast<std::size_t>(elements), 0.0);
  } catch (const std::bad_alloc&) {
    return fail(BoundsMatrixError::AllocationFailed{elements});
  } catch (const std::length_error&) {
    return fail(BoundsMatrixError::AllocationFailed{elements});
  }
  matrix.n_ = dimension;
  return matrix;
}

Result<void, BoundsMatrixError> BoundsMatrix::set_lower(std::uint64_t i, std::uint64_t j, double value) {
  QM_TRY_VOID(check_bound(BoundKind::Lower, i, j, n_, value));
  put_lower(i, j, value);
  return {};
}

Result<void, BoundsMatrixError> BoundsMatrix::set_upper(std::uint64_t i, std::uint64_t j, double value) {
  QM_TRY_VOID(check_bound(BoundKind::Upper, i, j, n_, value));
  put_upper(i, j, value);
  return {};
}

// Visits each unordered pair once and leaves the diagonal alone. The unchecked writers are fine
// here because the loops keep both indices below n.
void reset_bounds_matrix(BoundsMatrix& matrix) noexcept {
  const std::uint64_t n = matrix.dimension();
  if (n < 2) return;
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t j = i + 1; j < n; ++j) {
      matrix.put_upper(i, j, k_no_upper_bound);
      matrix.put_lower(i, j, 0.0);
    }
  }
}

// Takes the union of the windows given for a pair, not their overlap. Merging 2.94 to 3.06 and
// then 3.91 to 4.03 leaves 2.94 to 4.03. The first real bound replaces the unset marker; later
// ones count only if they reach further out.
Result<void, TopologyBoundsError> merge_pair_bounds(BoundsMatrix& matrix, std::uint64_t i, std::uint64_t j,
                                                    double lower, double upper) {
  const std::uint64_t n = matrix.dimension();
  if (i >= n || j >= n)
    return fail(TopologyBoundsError::Bounds{BoundsMatrixError::IndexOutOfBounds{MatrixAxis::Row, i > j ? i : j, n}});
  const double current_lower = matrix.lower(i, j);
  const double current_upper = matrix.upper(i, j);
  // Equal bounds are refused too, and NaN on either side fails the same test, so callers must
  // leave some width.
  if (!(upper > lower))
    return fail(TopologyBoundsError::InvalidBounds{pair_bounds_text("upper bound not greater than lower bound", i, j,
                                                                    lower, upper, current_lower, current_upper)});
  if (lower > k_unset_lower_bound) {
    if (current_lower <= k_unset_lower_bound || lower < current_lower) matrix.put_lower(i, j, lower);
  } else if (current_lower <= k_unset_lower_bound) {
    return fail(TopologyBoundsError::InvalidBounds{
        pair_bounds_text("bad lower bound", i, j, lower, upper, current_lower, current_upper)});
  }
  // A missing upper bound does not erase a finite one already stored.
  if (current_upper >= k_no_upper_bound || (upper < k_no_upper_bound && upper > current_upper)) {
    auto stored = matrix.set_upper(i, j, upper);
    if (!stored) return fail(TopologyBoundsError::Bounds{std::move(stored).error()});
  }
  return {};
}

bool triangle_smooth(BoundsMatrix& matrix, double tolerance) noexcept {
  return triangle_smooth_until(matrix, tolerance, nullptr, nullptr) == SmoothingEnd::Smoothed;
}

// Works like an all-pairs shortest path search: k must be the outermost loop so that each pass
// builds on limits already routed through earlier atoms. A stop or an inversion leaves the matrix
// partly smoothed. The function is noexcept, so a stop callback that throws ends the program.
SmoothingEnd triangle_smooth_until(BoundsMatrix& matrix, double tolerance, bool (*stop)(const void*),
                                   const void* context) noexcept {
  const std::uint64_t n = matrix.dimension();
  if (n < 2) return SmoothingEnd::Smoothed;
  const bool use_tolerance = tolerance > 0.0;
  for (std::uint64_t k = 0; k < n; ++k) {
    if (stop != nullptr && stop(context)) return SmoothingEnd::Stopped;
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
      if (i == k) continue;
      // These two can be read once per row, because the inner loop changes only pairs that do not
      // involve k.
      const double u_ik = matrix.upper(i, k);
      const double l_ik = matrix.lower(i, k);
      for (std::uint64_t j = i + 1; j < n; ++j) {
        if (j == k) continue;
        const double u_jk = matrix.upper(j, k);
        const double through = u_ik + u_jk;
        // If i is at most 2 from k and j at most 3 from k, then i and j are at most 5 apart.
        if (matrix.upper(i, j) > through) matrix.put_upper(i, j, through);
        const double l_ij = matrix.lower(i, j);
        // If i is at least 6 from k while j is at most 2 from it, then i and j are at least 4
        // apart. The else branch covers the mirrored case; with consistent bounds at most one of
        // the two differences is positive.
        if (l_ik - u_jk > l_ij) {
          matrix.put_lower(i, j, l_ik - u_jk);
        } else if (matrix.lower(j, k) - u_ik > l_ij) {
          matrix.put_lower(i, j, matrix.lower(j, k) - u_ik);
        }
        const double lower = matrix.lower(i, j);
        const double upper = matrix.upper(i, j);
        if (use_tolerance) {
          // A slight inversion within the tolerance is closed by raising the upper bound to the
          // lower. With bounds of 4.00 and 3.99 the ratio is 0.0025, so a tolerance of 0.05
          // accepts it. A zero lower bound gives no positive ratio and falls through to the plain
          // test.
          const double relative = (lower - upper) / lower;
          if (relative > 0.0 && relative < tolerance) {
            matrix.put_upper(i, j, lower);
            continue;
          }
        }
        if (lower > upper) return SmoothingEnd::Inverted;
      }
    }
  }
  return SmoothingEnd::Smoothed;
}

// Copies row i from the half-open slice i * n to (i + 1) * n of the flat storage, so the result
// stays valid after the matrix changes.
std::vector<std::vector<double>> bounds_matrix_rows(const BoundsMatrix& matrix) {
  const std::uint64_t n = matrix.dimension();
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(n));
  for (std::uint64_t i = 0; i < n; ++i)
    rows[i].assign(matrix.data().begin() + static_cast<std::ptrdiff_t>(i * n),
                   matrix.data().begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
  return rows;
}

}  // namespace quillmere::conformer
