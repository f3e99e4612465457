// BFGS minimiser of a force-field kernel: a dense inverse-Hessian estimate, a backtracking line
// search with quadratic and cubic steps, and a step cap.
#pragma once

#include <cstdint>
#include <vector>

#include "quillmere/forcefields/kernel.hpp"

namespace quillmere::forcefields {

/// The minimiser's constants, in one place.
struct BfgsConstants {
  /// Maximum step length = step_cap_factor * max(|x0|, n).
  static constexpr double step_cap_factor = 100.0;
  /// A trial step is accepted when it lowers the energy by this fraction of the linear decrease.
  static constexpr double sufficient_decrease = 1e-4;
  /// Smallest step length: relative_step_floor / (largest relative direction component).
  static constexpr double relative_step_floor = 1e-7;
  /// A new step is never below lower_step_factor times the previous one ...
  static constexpr double lower_step_factor = 0.1;
  /// ... nor, after the first backtrack, above upper_step_factor times it.
  static constexpr double upper_step_factor = 0.5;
  /// Energy evaluations allowed in one line search.
  static constexpr std::uint32_t line_search_limit = 1000;
  /// Convergence on the largest relative position change of an iteration.
  static constexpr double position_tolerance = 1.2e-7;
  /// The inverse-Hessian update is skipped when dg.xi <= sqrt(curvature_factor |dg|^2 |xi|^2).
  static constexpr double curvature_factor = 3e-8;
};

struct BfgsOutcome {
  /// 0: converged (position change or gradient test met, or nothing to do); 1: the iteration limit
  /// was reached first.
  std::uint32_t status = 0;
  /// The iteration (from 1) in which the run converged, the limit when status is 1, or 0.
  std::uint32_t iterations = 0;
  friend bool operator==(const BfgsOutcome&, const BfgsOutcome&) = default;
};

/// The minimiser's working arrays. A caller that runs many minimisations of one size (an embedding
/// worker, attempt after attempt) keeps one and passes it to every run, so the n^2 matrix and the
/// vectors are allocated once instead of per run; a run overwrites whatever they held.
struct BfgsBuffers {
  std::vector<double> gradient;
  std::vector<double> direction;
  std::vector<double> inverse_hessian;
  std::vector<double> trial;
  std::vector<double> gradient_change;
  std::vector<double> hessian_change;
  std::vector<double> next_direction;
  std::vector<double> scratch;
};

/// Moves the free points of an initialised kernel to a local minimum of its energy. Converged when
/// an iteration moves no coordinate by more than 1.2e-7 relative, or when
/// max_i |g_i| max(|x_i|, 1) / max(s f, 1) < gradient_tolerance for the scaled gradient g of
/// `ForceFieldKernel::scaled_gradient_at` (s its scale, f the energy). A kernel without terms, or
/// whose scaled gradient is exactly zero at the start, has nothing to do (status 0, iterations 0);
/// an iteration limit of 0 gives status 1 after one evaluation. The field is evaluated only
/// through `energy_at` and `scaled_gradient_at` on a private copy of the coordinates, which is
/// written back into the points only when the run succeeds; on any error the points are unchanged.
///
/// Memory grows as n^2 for n = dimension * points (a 1,000-point 3D field holds a 3,000 x 3,000
/// matrix).
///
/// Reports `NotInitialized`; `OptimizerBadTolerance` for a tolerance that is not above 0 (NaN
/// included), before any evaluation; `OptimizerBadDirection` when a search direction is not
/// downhill, the line search gives up, there are no coordinates, or the energy or gradient is not
/// finite; and every error of the evaluations.
[[nodiscard]] Result<BfgsOutcome, ForceFieldTermError> minimize_bfgs(ForceFieldKernel& kernel,
                                                                     std::uint32_t max_iterations,
                                                                     double gradient_tolerance);
/// The same minimisation in the caller's buffers.
[[nodiscard]] Result<BfgsOutcome, ForceFieldTermError> minimize_bfgs(ForceFieldKernel& kernel,
                                                                     std::uint32_t max_iterations,
                                                                     double gradient_tolerance, BfgsBuffers& buffers);

}  // namespace quillmere::forcefields
