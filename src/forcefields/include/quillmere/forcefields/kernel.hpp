// Force-field kernel: points over caller storage, an ordered list of energy terms, fixed points and
// the packed distance cache, with the evaluations every force field and the minimiser run.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::forcefields {

using errors::ForceFieldTermError;

/// What a term is given for one evaluation. The kernel builds it on the fly; it is never stored.
///
/// Point p occupies `positions[p * dimension]` to `positions[p * dimension + dimension - 1]`.
/// `distance_cache` is the kernel's packed lower triangle of point distances (entry of points
/// a <= b at a + b(b+1)/2, a negative entry not computed yet); terms read and fill it only
/// through `ForceFieldKernel::distance`.
struct ForceFieldView {
  std::span<const double> positions;
  std::span<double> distance_cache;
  std::uint32_t dimension = 0;
  std::uint32_t num_points = 0;
  std::uint64_t matrix_size = 0;
  bool initialised = false;
};

/// One energy term of a force field. Terms are owned by their kernel, keep no reference to it and
/// are used by one thread at a time.
///
/// A term's `gradient` adds its partial derivatives to `gradient` (laid out like the view's
/// positions) and never clears it. Indices beyond the positions or gradient, or a view of a
/// dimension the term was not made for, are defects of the builder, not error values.
class ForceFieldContribution {
 public:
  virtual ~ForceFieldContribution() = default;

  /// The term's energy at the view's positions.
  [[nodiscard]] virtual Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const = 0;
  /// Adds the term's derivatives at the view's positions to `gradient`.
  [[nodiscard]] virtual Result<void, ForceFieldTermError> gradient(const ForceFieldView& view,
                                                                   std::span<double> gradient) const = 0;
  /// An independently owned copy with the same parameters (a worker thread's field gets copies).
  [[nodiscard]] virtual std::unique_ptr<ForceFieldContribution> clone_box() const = 0;

 protected:
  ForceFieldContribution() = default;
  ForceFieldContribution(const ForceFieldContribution&) = default;
  ForceFieldContribution& operator=(const ForceFieldContribution&) = default;
};

/// Views of `dimension` consecutive values each over a flat coordinate buffer: the usual way to
/// bind a kernel's points to storage the caller owns. `flat.size()` must be a multiple of
/// `dimension`.
[[nodiscard]] std::vector<std::span<double>> point_views(std::span<double> flat, std::uint32_t dimension);

/// A set of points whose coordinates live in the caller's storage, the ordered energy terms over
/// them, the fixed points and a cache of interpoint distances. It knows no chemistry and no units.
///
/// Life cycle: a builder creates the kernel with its dimension and points and appends terms; the
/// caller sets the fixed points, runs `initialize`, then evaluates or minimises. The distance cache
/// holds the distances of one set of positions: `initialize` and `energy_at` reset it, `energy`,
/// `gradient` and `scaled_gradient_at` read and fill it. So a gradient must follow an energy at the
/// same positions, and a caller that moves the points itself (outside the minimiser) runs
/// `initialize` again before the next `energy` or `gradient`. Rebinding the points
/// (`set_points`) clears the initialised state.
///
/// A kernel, its cache and the coordinates behind its points are used by one thread at a time.
class ForceFieldKernel {
 public:
  ForceFieldKernel() = default;
  /// Each view must hold at least `dimension` values.
  ForceFieldKernel(std::uint32_t dimension, std::vector<std::span<double>> points);
  ForceFieldKernel(ForceFieldKernel&&) noexcept;
  ForceFieldKernel& operator=(ForceFieldKernel&&) noexcept;
  ~ForceFieldKernel();

  [[nodiscard]] std::uint32_t dimension() const noexcept { return dimension_; }
  [[nodiscard]] std::span<const std::span<double>> points() const noexcept { return points_; }
  /// Binds the kernel to other storage (another conformer); `initialize` must run before the next
  /// evaluation.
  void set_points(std::vector<std::span<double>> points);
  /// The point count set by the last `initialize`.
  [[nodiscard]] std::uint32_t num_points() const noexcept { return num_points_; }

  /// Appends a term; terms are evaluated in the order they were added.
  void add_term(std::unique_ptr<ForceFieldContribution> term);
  [[nodiscard]] std::span<const std::unique_ptr<ForceFieldContribution>> terms() const noexcept { return terms_; }

  /// Point indices whose gradient entries are zeroed after every gradient evaluation, so the
  /// minimiser leaves them in place. Checked against the point count when a gradient is evaluated.
  [[nodiscard]] std::vector<std::uint32_t>& fixed_points() noexcept { return fixed_points_; }
  [[nodiscard]] const std::vector<std::uint32_t>& fixed_points() const noexcept { return fixed_points_; }

  [[nodiscard]] bool initialised() const noexcept { return initialised_; }
  [[nodiscard]] bool distance_cache_ready() const noexcept { return distance_cache_ready_; }
  [[nodiscard]] std::span<const double> distance_cache() const noexcept { return distance_cache_; }
  /// n(n+1)/2 for the n points of the last `initialize`.
  [[nodiscard]] std::uint64_t matrix_size() const noexcept { return matrix_size_; }

  /// Takes the point count from the points and resets the distance cache. Reports `NoPoints` for an
  /// empty point list (the kernel then stays uninitialised).
  [[nodiscard]] Result<void, ForceFieldTermError> initialize();

  /// Total energy at the points' current coordinates, terms summed in order from 0.0. With
  /// `per_term`, that list is emptied and receives one energy per term (those computed before a
  /// failing term stay); without terms the result is 0.0 and the list is left as it was.
  /// Reports `NotInitialized` and every term error.
  [[nodiscard]] Result<double, ForceFieldTermError> energy(std::vector<double>* per_term = nullptr);

  /// Adds the total gradient at the current coordinates to `gradient` (at least `dimension` times
  /// `num_points` entries; pass it zeroed), then zeroes the fixed points' entries. Without terms
  /// nothing is touched. Reports `NotInitialized`, every term error and
  /// `BadFixedPoint` for a fixed point not below `num_points` (entries zeroed before it stay zero).
  [[nodiscard]] Result<void, ForceFieldTermError> gradient(std::span<double> gradient);

  /// The coordinates of every point, point after point. Reports `NotInitialized`.
  [[nodiscard]] Result<std::vector<double>, ForceFieldTermError> gather_positions() const;

  /// Total energy at a flat position array laid out like `gather_positions`; resets the distance
  /// cache first. Used by the minimiser's line search. Reports, in this order, `NotInitialized`,
  /// `NoPoints`, `NoDistanceMatrix`, `MatrixSizeMismatch`, then term errors.
  [[nodiscard]] Result<double, ForceFieldTermError> energy_at(std::span<const double> positions);

  /// Overwrites `gradient` (all of it) with the scaled total gradient at `positions`: the raw
  /// gradient with fixed points zeroed, times 0.1, then, while its largest absolute entry times s
  /// exceeds 10 with s starting at 0.1, s halved and the entries multiplied by s once. Returns s
  /// (0.1 when no further scaling happened), which the minimiser uses as its gradient-test scale.
  /// Reads and fills the distance cache without resetting it, so it follows an `energy_at` at
  /// the same positions.
  [[nodiscard]] Result<double, ForceFieldTermError> scaled_gradient_at(std::span<const double> positions,
                                                                       std::span<double> gradient);

  /// Copies a flat array laid out like `gather_positions` into the points.
  void write_positions(std::span<const double> positions);

  /// Distance between points i and j of the view's positions, through the view's cache (computed
  /// over `dimension` coordinates the first time, then read). Reports `NotInitialized`,
  /// `IndexOutOfRange` naming `I` (checked first) or `J`, and `BadIndex` when the packed entry lies
  /// outside the cache.
  [[nodiscard]] static Result<double, ForceFieldTermError> distance(const ForceFieldView& view, std::uint32_t i,
                                                                    std::uint32_t j);

 private:
  [[nodiscard]] ForceFieldView view_over(std::span<const double> positions) noexcept;
  [[nodiscard]] Result<void, ForceFieldTermError> add_term_gradients(const ForceFieldView& view,
                                                                     std::span<double> gradient) const;

  std::uint32_t dimension_ = 0;
  std::vector<std::span<double>> points_;
  std::uint32_t num_points_ = 0;
  std::vector<std::unique_ptr<ForceFieldContribution>> terms_;
  std::vector<std::uint32_t> fixed_points_;
  std::vector<double> distance_cache_;
  std::uint64_t matrix_size_ = 0;
  bool initialised_ = false;
  bool distance_cache_ready_ = false;
};

}  // namespace quillmere::forcefields
