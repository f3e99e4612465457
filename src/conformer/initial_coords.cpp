// Metric-matrix starting coordinates and the power eigen solver, in the draw order the seeds of
// stored conformers depend on.
#include "quillmere/conformer/initial_coords.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace quillmere::conformer {

namespace {

// Turns distance bounds into starting coordinates for one embedding attempt. A random distance is
// drawn between the bounds of each atom pair, the squared distances become a metric matrix in the
// same packed lower triangle, and the power solver extracts its leading eigenpairs, which supply
// the axes. The solver consumes the matrix as it goes, and its seed comes from the drawn
// distances. A result of false rejects the attempt, while an error means a vector was too short to
// normalise.
Result<void, EmbeddingError> normalize(std::span<double> v) {
  double sum = 0.0;
  for (const double x : v) sum += x * x;
  const double norm = std::sqrt(sum);
  if (!(norm >= 1e-16)) return fail(EmbeddingError::Numeric{EmbeddingNumericError::CannotNormalizeZeroLengthVector{}});
  for (double& x : v) x /= norm;
  return {};
}

// Casting a double outside the target range is undefined in C++, so NaN becomes 0 and the rest is
// clamped first.
std::int32_t truncate_to_i32(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

}  // namespace

// Search k writes values[k] and the unit vector starting at vectors[k * n]; `packed` is deflated
// in place and no longer holds the input afterwards. When a search does not converge the call
// still succeeds, and the slots from k on keep what the caller put there.
Result<void, EmbeddingError> power_eigen_solver(std::uint32_t count, std::span<double> packed, std::uint64_t n,
                                                std::span<double> values, std::span<double> vectors,
                                                std::int32_t seed) {
  // Broken invariants of the caller, not error values.
  if (values.size() < count || count > n || vectors.size() < std::uint64_t{count} * n ||
      packed.size() < n * (n + 1) / 2)
    std::abort();
  // A seed of 0 or less would have to come from outside the input (a clock); a fixed start keeps
  // seeded embedding reproducible.
  const std::uint32_t base = seed > 0 ? static_cast<std::uint32_t>(seed) : 0u;
  std::vector<double> v(n);
  std::vector<double> z(n);
  std::uint32_t s = base;
  for (std::uint32_t k = 0; k < count; ++k) {
    s += k;  // wrapping: search k starts from base + k(k+1)/2
    const auto signed_s = static_cast<std::int32_t>(s);
    // Zero is a fixed point of a multiplicative generator, so a sum that is zero, negative as a
    // signed number or a multiple of the modulus starts from 1.
    std::uint32_t state = signed_s > 0 ? static_cast<std::uint32_t>(signed_s) : 1u;
    state %= k_minstd_modulus;
    AttemptGenerator generator(state == 0 ? 1u : state);
    for (double& x : v) x = generator.draw();
    QM_TRY_VOID(normalize(v));
    double previous = -10000000000.0;
    double lambda = 0.0;
    bool converged = false;
    for (int iteration = 0; iteration < 1000; ++iteration) {
      for (std::uint64_t i = 0; i < n; ++i) {
        double sum = 0.0;
        const std::uint64_t row = packed_index(i, 0);
        for (std::uint64_t j = 0; j <= i; ++j) sum += packed[row + j] * v[j];
        for (std::uint64_t j = i + 1; j < n; ++j) sum += packed[packed_index(j, i)] * v[j];
        z[i] = sum;
      }
      // The signed component of largest magnitude estimates the eigenvalue: z = (2, -6, 3) gives
      // lambda -6 and the next v = (-1/3, 1, -1/2).
      std::uint64_t idx = 0;
      for (std::uint64_t i = 1; i < n; ++i)
        if (std::fabs(z[i]) > std::fabs(z[idx])) idx = i;
      lambda = n == 0 ? 0.0 : z[idx];
      if (std::fabs(lambda) < 1e-10) break;
      for (std::uint64_t i = 0; i < n; ++i) v[i] = z[i] / lambda;
      if (std::fabs(lambda - previous) < 0.001) {
        converged = true;
        break;
      }
      previous = lambda;
    }
    if (!converged) return {};
    QM_TRY_VOID(normalize(v));
    for (std::uint64_t i = 0; i < n; ++i) vectors[k * n + i] = v[i];
    values[k] = lambda;
    // Removing the found component lets the next search reach another eigenvalue; this needs v at
    // unit length, hence the second normalisation.
    for (std::uint64_t i = 0; i < n; ++i)
      for (std::uint64_t j = 0; j <= i; ++j) packed[packed_index(i, j)] -= v[i] * lambda * v[j];
  }
  return {};
}

Result<bool, EmbeddingError> metric_matrix_coordinates(std::span<double> coords, std::uint32_t dim,
                                                       const BoundsMatrix& bounds, const EmbedParams& params,
                                                       AttemptGenerator& generator) {
  std::vector<double> packed;
  return metric_matrix_coordinates(coords, dim, bounds, params, generator, packed);
}

Result<bool, EmbeddingError> metric_matrix_coordinates(std::span<double> coords, std::uint32_t dim,
                                                       const BoundsMatrix& bounds, const EmbedParams& params,
                                                       AttemptGenerator& generator, std::vector<double>& packed) {
  const std::uint64_t n = bounds.dimension();
  if (dim == 0 || coords.size() != n * dim) std::abort();
  const std::uint64_t packed_size = n * (n + 1) / 2;
  // Squared distances first, then the metric matrix over the same storage.
  std::vector<double>& q = packed;
  q.assign(packed_size, 0.0);
  for (std::uint64_t i = 1; i < n; ++i) {
    for (std::uint64_t j = 0; j < i; ++j) {
      const double lb = bounds.lower(i, j);
      const double ub = bounds.upper(i, j);
      // Unsmoothed bounds can be inverted; no distance lies between them.
      if (!(ub >= lb)) return false;
      // One draw per pair in this loop order, even when both bounds agree; skipping one would
      // shift all later draws.
      const double d = lb + generator.draw() * (ub - lb);
      q[packed_index(i, j)] = d * d;
    }
  }
  double sum = 0.0;
  for (const double x : q) sum += x;
  const double nd = static_cast<double>(n);
  // Serves to get squared distances from the centroid: two atoms 2 apart give s = 4 / 4 = 1 and d0
  // = 4 / 2 - 1 = 1.
  const double s = sum / (nd * nd);
  std::vector<double> d0(n, 0.0);
  for (std::uint64_t i = 0; i < n; ++i) {
    double row = 0.0;
    for (std::uint64_t j = 0; j < n; ++j) row += q[i >= j ? packed_index(i, j) : packed_index(j, i)];
    d0[i] = row / nd - s;
    // Smaller systems are exempt: the middle of three evenly spaced atoms in a line sits on the
    // centroid, with d0 = 0.
    if (n >= 4 && d0[i] < 0.001) return false;
  }
  for (std::uint64_t i = 0; i < n; ++i)
    for (std::uint64_t j = 0; j <= i; ++j) {
      double& t = q[packed_index(i, j)];
      t = (d0[i] + d0[j] - t) / 2.0;
    }
  const auto count = static_cast<std::uint32_t>(n < dim ? n : dim);
  std::vector<double> values(dim, 0.0);
  std::vector<double> vectors(std::uint64_t{dim} * n, 0.0);
  // The seed is the trace of the metric matrix, s * n, truncated. Axes beyond the atom count keep
  // eigenvalue 0.
  QM_TRY_VOID(power_eigen_solver(count, q, n, values, vectors, truncate_to_i32(s * nd)));

  bool negative = false;
  std::uint32_t zeros = 0;
  for (double& lambda : values) {
    if (lambda > 0.001) {
      lambda = std::sqrt(lambda);
    } else if (std::fabs(lambda) < 0.001) {
      lambda = 0.0;
      ++zeros;
    } else {
      negative = true;
    }
  }
  if (negative && !params.rand_neg_eig) return false;
  if (n >= 4 && zeros >= params.num_zero_fail) return false;
  // A negative eigenvalue, left with its sign above, selects random coordinates for its axis;
  // `coords` is untouched until here, so a rejected attempt leaves it as it was.
  for (std::uint64_t i = 0; i < n; ++i)
    for (std::uint32_t k = 0; k < dim; ++k)
      coords[i * dim + k] = values[k] >= 0.0 ? values[k] * vectors[k * n + i] : 1.0 - 2.0 * generator.draw();
  return true;
}

}  // namespace quillmere::conformer
