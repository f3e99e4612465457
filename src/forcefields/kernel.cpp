// Force-field kernel: initialisation, energy and gradient sums over the terms, the minimiser's two
// evaluations at trial positions, and the packed distance cache.
#include "quillmere/forcefields/kernel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quillmere::forcefields {

using TermResult = Result<void, ForceFieldTermError>;

namespace {

// Entries of the packed lower triangle with the diagonal. Computed in 64 bits: a 32-bit product
// wraps above 92,681 points and would alias distinct pairs onto one cache entry.
constexpr std::uint64_t packed_size(std::uint64_t n) noexcept { return n * (n + 1) / 2; }

}  // namespace

// Splits one flat buffer into spans, one per point, without copying, so the buffer must outlive
// the result and stay in place. Six values with dimension 3 give two spans, values 0 to 2 and 3 to
// 5. Dimension 0 returns early, which also keeps the modulo below from dividing by zero.
std::vector<std::span<double>> point_views(std::span<double> flat, std::uint32_t dimension) {
  std::vector<std::span<double>> points;
  if (dimension == 0) return points;
  QM_ASSERT(flat.size() % dimension == 0);
  points.reserve(flat.size() / dimension);
  for (std::size_t p = 0; p < flat.size(); p += dimension) points.push_back(flat.subspan(p, dimension));
  return points;
}

ForceFieldKernel::ForceFieldKernel(std::uint32_t dimension, std::vector<std::span<double>> points)
    : dimension_(dimension) {
  set_points(std::move(points));
}

ForceFieldKernel::ForceFieldKernel(ForceFieldKernel&&) noexcept = default;
ForceFieldKernel& ForceFieldKernel::operator=(ForceFieldKernel&&) noexcept = default;
ForceFieldKernel::~ForceFieldKernel() = default;

// Points may hold more values than the dimension but not fewer, because gather_positions and
// write_positions touch the first dimension_ values of each. New points drop the initialised
// state, so initialize must run again before an evaluation.
void ForceFieldKernel::set_points(std::vector<std::span<double>> points) {
  for (const std::span<double>& p : points) QM_ASSERT(p.size() >= dimension_);
  QM_ASSERT(points.size() <= std::numeric_limits<std::uint32_t>::max());
  points_ = std::move(points);
  initialised_ = false;
  distance_cache_ready_ = false;
}

void ForceFieldKernel::add_term(std::unique_ptr<ForceFieldContribution> term) {
  QM_ASSERT(term != nullptr);
  terms_.push_back(std::move(term));
}

// Sizes the cache for the current points. With no points it fails and the kernel stays
// uninitialised. energy and gradient reuse whatever the cache holds, so this must run again after
// the coordinates move.
Result<void, ForceFieldTermError> ForceFieldKernel::initialize() {
  initialised_ = false;
  distance_cache_.clear();
  num_points_ = static_cast<std::uint32_t>(points_.size());
  matrix_size_ = packed_size(num_points_);
  distance_cache_ready_ = true;
  if (num_points_ == 0) return fail(ForceFieldTermError::NoPoints{});
  // A real distance is never negative, so -1.0 can mean "not computed yet" while 0.0 stays a valid
  // entry.
  distance_cache_.assign(matrix_size_, -1.0);
  initialised_ = true;
  return {};
}

// The view refers to the member cache, so a distance computed for one term is found there by the
// next.
ForceFieldView ForceFieldKernel::view_over(std::span<const double> positions) noexcept {
  return {positions, distance_cache_, dimension_, num_points_, matrix_size_, initialised_};
}

Result<std::vector<double>, ForceFieldTermError> ForceFieldKernel::gather_positions() const {
  if (!initialised_) return fail(ForceFieldTermError::NotInitialized{});
  const std::size_t expected = std::size_t{dimension_} * points_.size();
  std::vector<double> flat;
  flat.reserve(expected);
  for (const std::span<double>& p : points_) flat.insert(flat.end(), p.begin(), p.begin() + dimension_);
  if (flat.size() != expected) return fail(ForceFieldTermError::TransferPostcondition{});
  return flat;
}

// With no terms the result is 0.0 and per_term is left untouched. If a term fails, per_term holds
// the energies of the terms before it.
Result<double, ForceFieldTermError> ForceFieldKernel::energy(std::vector<double>* per_term) {
  if (!initialised_) return fail(ForceFieldTermError::NotInitialized{});
  if (terms_.empty()) return 0.0;
  if (per_term != nullptr) {
    per_term->clear();
    per_term->reserve(terms_.size());
  }
  QM_TRY(const std::vector<double> positions, gather_positions());
  const ForceFieldView view = view_over(positions);
  double total = 0.0;
  for (const auto& term : terms_) {
    QM_TRY(const double e, term->energy(view));
    if (per_term != nullptr) per_term->push_back(e);
    total += e;
  }
  return total;
}

TermResult ForceFieldKernel::add_term_gradients(const ForceFieldView& view, std::span<double> gradient) const {
  for (const auto& term : terms_) QM_TRY_VOID(term->gradient(view, gradient));
  // Fixed points are zeroed after the terms have run, because the bonded terms write to their
  // atoms without looking at the fixed list.
  for (const std::uint32_t f : fixed_points_) {
    if (f >= num_points_) return fail(ForceFieldTermError::BadFixedPoint{f, num_points_});
    std::fill_n(gradient.begin() + std::size_t{f} * dimension_, dimension_, 0.0);
  }
  return {};
}

// Does not clear the buffer, unlike scaled_gradient_at, so the caller must zero it to get a plain
// gradient.
TermResult ForceFieldKernel::gradient(std::span<double> gradient) {
  if (!initialised_) return fail(ForceFieldTermError::NotInitialized{});
  if (terms_.empty()) return {};
  QM_ASSERT(gradient.size() >= std::size_t{dimension_} * num_points_);
  QM_TRY(const std::vector<double> positions, gather_positions());
  return add_term_gradients(view_over(positions), gradient);
}

Result<double, ForceFieldTermError> ForceFieldKernel::energy_at(std::span<const double> positions) {
  if (!initialised_) return fail(ForceFieldTermError::NotInitialized{});
  if (num_points_ == 0) return fail(ForceFieldTermError::NoPoints{});
  if (!distance_cache_ready_) return fail(ForceFieldTermError::NoDistanceMatrix{});
  const std::uint64_t needed = packed_size(num_points_);
  if (matrix_size_ < needed) return fail(ForceFieldTermError::MatrixSizeMismatch{});
  QM_ASSERT(positions.size() >= std::size_t{dimension_} * num_points_);
  if (distance_cache_.size() < needed) distance_cache_.resize(needed);
  // The cached distances may belong to other positions. Without this reset the terms would mix old
  // distances with the new coordinates.
  std::fill_n(distance_cache_.begin(), needed, -1.0);
  const ForceFieldView view = view_over(positions);
  double total = 0.0;
  for (const auto& term : terms_) {
    QM_TRY(const double e, term->energy(view));
    total += e;
  }
  return total;
}

// Reads the cache as energy_at left it, so energy_at must have run on the same positions
// beforehand.
Result<double, ForceFieldTermError> ForceFieldKernel::scaled_gradient_at(std::span<const double> positions,
                                                                         std::span<double> gradient) {
  std::fill(gradient.begin(), gradient.end(), 0.0);
  if (!initialised_) return fail(ForceFieldTermError::NotInitialized{});
  if (!terms_.empty()) QM_TRY_VOID(add_term_gradients(view_over(positions), gradient));
  const std::size_t m = std::size_t{dimension_} * num_points_;
  QM_ASSERT(gradient.size() >= m);
  double largest = -1e8;
  for (std::size_t i = 0; i < m; ++i) {
    gradient[i] *= 0.1;
    if (std::abs(gradient[i]) > largest) largest = std::abs(gradient[i]);
  }
  // Example: a largest entry of 300 (after the factor 0.1) gives products 30, 15 and 7.5, so scale
  // ends at 0.025 and that entry becomes 7.5. At 10 or below the entries keep only the first
  // factor.
  if (!(largest > 10.0)) return 0.1;
  double scale = 0.1;
  while (largest * scale > 10.0) scale *= 0.5;
  for (std::size_t i = 0; i < m; ++i) gradient[i] *= scale;
  return scale;
}

// Leaves the distance cache alone, so initialize must run before energy or gradient is asked for
// at the new points.
void ForceFieldKernel::write_positions(std::span<const double> positions) {
  QM_ASSERT(positions.size() >= std::size_t{dimension_} * points_.size());
  for (std::size_t p = 0; p < points_.size(); ++p)
    std::copy_n(positions.begin() + p * dimension_, dimension_, points_[p].begin());
}

Result<double, ForceFieldTermError> ForceFieldKernel::distance(const ForceFieldView& view, std::uint32_t i,
                                                               std::uint32_t j) {
  using errors::PairArgument;
  if (!view.initialised) return fail(ForceFieldTermError::NotInitialized{});
  if (i >= view.num_points) return fail(ForceFieldTermError::IndexOutOfRange{PairArgument::I, i, view.num_points});
  if (j >= view.num_points) return fail(ForceFieldTermError::IndexOutOfRange{PairArgument::J, j, view.num_points});
  const std::uint64_t a = std::min(i, j);
  const std::uint64_t b = std::max(i, j);
  // With i = 5 and j = 2, a is 2, b is 5 and k is 2 + 15 = 17. Swapping i and j gives the same
  // entry.
  const std::uint64_t k = a + packed_size(b);
  if (k >= view.matrix_size || k >= view.distance_cache.size()) return fail(ForceFieldTermError::BadIndex{});
  double& entry = view.distance_cache[k];
  if (entry < 0.0) {
    const std::size_t dim = view.dimension;
    // b is the larger index, so this bound covers a as well.
    QM_ASSERT((b + 1) * dim <= view.positions.size());
    double sum = 0.0;
    for (std::size_t c = 0; c < dim; ++c) {
      const double diff = view.positions[a * dim + c] - view.positions[b * dim + c];
      sum += diff * diff;
    }
    entry = std::sqrt(sum);
  }
  return entry;
}

}  // namespace quillmere::forcefields
