// BFGS minimiser: start checks, the iteration with its convergence tests and inverse-Hessian
// update, and the backtracking line search.
//
// Every sum runs left to right in index order and every product in the order of the formula, so
// the run is reproducible bit for bit; the loops only interleave independent rows.
#include "quillmere/forcefields/bfgs.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

namespace quillmere::forcefields {

namespace {

bool all_finite_entries(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

double bfgs_dot(std::span<const double> a, std::span<const double> b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

// max_i |step_i| / max(|x_i|, 1); a NaN quotient never wins the comparison.
double largest_relative(std::span<const double> step, std::span<const double> x) {
  double test = 0.0;
  for (std::size_t i = 0; i < step.size(); ++i) {
    const double q = std::abs(step[i]) / std::max(std::abs(x[i]), 1.0);
    if (q > test) test = q;
  }
  return test;
}

// out = H v for the out.size() rows of the row-major matrix H with v.size() columns. Four rows
// run side by side as independent sums, each still added in column order.
void hessian_times(std::span<const double> h, std::span<const double> v, std::span<double> out) {
  const std::size_t n = v.size();
  const std::size_t rows = out.size();
  std::size_t r = 0;
  for (; r + 4 <= rows; r += 4) {
    const double* row0 = h.data() + r * n;
    const double* row1 = row0 + n;
    const double* row2 = row1 + n;
    const double* row3 = row2 + n;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (std::size_t c = 0; c < n; ++c) {
      s0 += row0[c] * v[c];
      s1 += row1[c] * v[c];
      s2 += row2[c] * v[c];
      s3 += row3[c] * v[c];
    }
    out[r] = s0;
    out[r + 1] = s1;
    out[r + 2] = s2;
    out[r + 3] = s3;
  }
  for (; r < rows; ++r) out[r] = bfgs_dot(h.subspan(r * n, n), v);
}

struct InverseHessianStep {
  double fac_inv;  // 1 / (dg . xi)
  double fae;      // dg . H dg
  double fad;      // 1 / fae
};

// The symmetric rank-two update of H, followed by next_xi = -H g with the updated rows. For i <= j
// H[i][j] += fac' xi_i xi_j - fad hdg_i hdg_j + fae u_i u_j, and H[j][i] takes the same value: a
// lower entry is computed with the factors in that upper-triangle order, so the matrix stays
// exactly symmetric while every row is written in place.
void update_and_step(std::span<double> h, const InverseHessianStep& s, std::span<const double> xi,
                     std::span<const double> hdg, std::span<const double> g, std::span<double> next_xi,
                     std::vector<double>& scratch) {
  const std::size_t n = xi.size();
  scratch.resize(4 * n);
  const std::span<double> pa(scratch.data(), n);
  const std::span<double> pb(scratch.data() + n, n);
  const std::span<double> pc(scratch.data() + 2 * n, n);
  const std::span<double> u(scratch.data() + 3 * n, n);
  for (std::size_t i = 0; i < n; ++i) {
    u[i] = s.fac_inv * xi[i] - s.fad * hdg[i];
    pa[i] = s.fac_inv * xi[i];
    pb[i] = s.fad * hdg[i];
    pc[i] = s.fae * u[i];
  }
  const auto update_row = [&](std::size_t r) {
    double* row = h.data() + r * n;
    for (std::size_t c = 0; c < r; ++c) row[c] += pa[c] * xi[r] - pb[c] * hdg[r] + pc[c] * u[r];
    for (std::size_t c = r; c < n; ++c) row[c] += pa[r] * xi[c] - pb[r] * hdg[c] + pc[r] * u[c];
  };
  std::size_t r = 0;
  for (; r + 4 <= n; r += 4) {
    for (std::size_t q = r; q < r + 4; ++q) update_row(q);
    hessian_times(h.subspan(r * n, 4 * n), g, next_xi.subspan(r, 4));
  }
  for (; r < n; ++r) {
    update_row(r);
    next_xi[r] = bfgs_dot(h.subspan(r * n, n), g);
  }
  for (std::size_t i = 0; i < n; ++i) next_xi[i] = -next_xi[i];
}

struct LineSearchEnd {
  double energy;  // the last energy evaluated (f itself when nothing was tried)
  bool ok;
};

// Backtracks from x along xi (slope = xi . g < 0) and leaves the chosen positions in x_new; when
// no step is taken they are x itself.
Result<LineSearchEnd, ForceFieldTermError> line_search(ForceFieldKernel& kernel, std::span<const double> x, double f,
                                                       std::span<const double> xi, double slope,
                                                       std::span<double> x_new) {
  const double lambda_min = BfgsConstants::relative_step_floor / largest_relative(xi, x);
  const auto stay = [&](double energy, bool ok) {
    std::copy(x.begin(), x.end(), x_new.begin());
    return LineSearchEnd{energy, ok};
  };
  if (lambda_min > 1.0) return stay(f, true);
  double lambda = 1.0;
  double lambda2 = 0.0;
  double f2 = 0.0;
  std::uint32_t evaluations = 0;
  for (;;) {
    for (std::size_t i = 0; i < x.size(); ++i) x_new[i] = x[i] + lambda * xi[i];
    QM_TRY(const double f_new, kernel.energy_at(x_new));
    if (lambda * BfgsConstants::sufficient_decrease * slope >= f_new - f) return LineSearchEnd{f_new, true};
    double lambda_t = 0.0;
    if (evaluations == 0) {
      lambda_t = -slope / (2.0 * (f_new - f - slope));
      evaluations = 1;
    } else {
      const double r1 = f_new - f - lambda * slope;
      const double r2 = f2 - f - lambda2 * slope;
      const double a = (r1 / (lambda * lambda) - r2 / (lambda2 * lambda2)) / (lambda - lambda2);
      const double b = (-lambda2 * r1 / (lambda * lambda) + lambda * r2 / (lambda2 * lambda2)) / (lambda - lambda2);
      if (a == 0.0) {
        lambda_t = -slope / (2.0 * b);
      } else {
        const double disc = b * b - 3.0 * a * slope;
        if (disc < 0.0) {
          lambda_t = 0.5 * lambda;
        } else if (b <= 0.0) {
          lambda_t = (std::sqrt(disc) - b) / (3.0 * a);
        } else {
          lambda_t = -slope / (b + std::sqrt(disc));
        }
      }
      if (++evaluations == BfgsConstants::line_search_limit) return stay(f_new, false);
      lambda_t = std::min(lambda_t, BfgsConstants::upper_step_factor * lambda);
    }
    lambda2 = lambda;
    f2 = f_new;
    lambda = std::max(lambda_t, BfgsConstants::lower_step_factor * lambda);
    if (lambda < lambda_min) return stay(f_new, true);
  }
}

}  // namespace

Result<BfgsOutcome, ForceFieldTermError> minimize_bfgs(ForceFieldKernel& kernel, std::uint32_t max_iterations,
                                                       double gradient_tolerance) {
  BfgsBuffers buffers;
  return minimize_bfgs(kernel, max_iterations, gradient_tolerance, buffers);
}

Result<BfgsOutcome, ForceFieldTermError> minimize_bfgs(ForceFieldKernel& kernel, std::uint32_t max_iterations,
                                                       double gradient_tolerance, BfgsBuffers& buffers) {
  if (!kernel.initialised()) return fail(ForceFieldTermError::NotInitialized{});
  if (kernel.num_points() != kernel.points().size())
    return fail(ForceFieldTermError::PositionCountMismatch{kernel.num_points(), kernel.points().size()});
  if (kernel.terms().empty()) return BfgsOutcome{0, 0};
  QM_TRY(std::vector<double> x, kernel.gather_positions());
  if (!(gradient_tolerance > 0.0)) return fail(ForceFieldTermError::OptimizerBadTolerance{});

  const std::size_t n = x.size();
  std::vector<double>& g = buffers.gradient;
  g.assign(n, 0.0);
  QM_TRY(double f, kernel.energy_at(x));
  // The scale of the first gradient is not needed: only the gradient test inside the loop uses it.
  if (auto scaled = kernel.scaled_gradient_at(x, g); !scaled) return fail(std::move(scaled).error());
  // A field that is not finite where it starts has no meaningful minimum; left alone, NaN
  // directions would pass every test and the run would report convergence.
  if (!std::isfinite(f) || !all_finite_entries(g)) return fail(ForceFieldTermError::OptimizerBadDirection{});

  const auto finish = [&](BfgsOutcome outcome) -> Result<BfgsOutcome, ForceFieldTermError> {
    if (!kernel.initialised()) return fail(ForceFieldTermError::NotInitialized{});
    kernel.write_positions(x);
    return outcome;
  };
  if (max_iterations == 0) return finish({1, 0});
  if (n == 0) return fail(ForceFieldTermError::OptimizerBadDirection{});
  // Already at a stationary point: there is no descent direction, and nothing to do.
  if (std::all_of(g.begin(), g.end(), [](double v) { return v == 0.0; })) return finish({0, 0});

  std::vector<double>& xi = buffers.direction;
  xi.assign(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) xi[i] = -g[i];
  const double max_step = BfgsConstants::step_cap_factor * std::max(std::sqrt(bfgs_dot(x, x)), static_cast<double>(n));
  std::vector<double>& h = buffers.inverse_hessian;
  h.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) h[i * n + i] = 1.0;
  std::vector<double>& x_new = buffers.trial;
  std::vector<double>& dg = buffers.gradient_change;
  std::vector<double>& hdg = buffers.hessian_change;
  std::vector<double>& next_xi = buffers.next_direction;
  for (std::vector<double>* v : {&x_new, &dg, &hdg, &next_xi}) v->assign(n, 0.0);
  std::vector<double>& scratch = buffers.scratch;

  for (std::uint32_t iteration = 1; iteration <= max_iterations; ++iteration) {
    const double norm = std::sqrt(bfgs_dot(xi, xi));
    if (norm > max_step) {
      const double shrink = max_step / norm;
      for (double& v : xi) v *= shrink;
    }
    const double slope = bfgs_dot(xi, g);
    if (!(slope < 0.0) || !std::isfinite(slope)) return fail(ForceFieldTermError::OptimizerBadDirection{});

    QM_TRY(const LineSearchEnd searched, line_search(kernel, x, f, xi, slope, x_new));
    f = searched.energy;
    if (!searched.ok) return fail(ForceFieldTermError::OptimizerBadDirection{});

    for (std::size_t i = 0; i < n; ++i) xi[i] = x_new[i] - x[i];
    x.swap(x_new);
    dg.swap(g);  // dg holds the previous gradient until the new one is known
    if (largest_relative(xi, x) < BfgsConstants::position_tolerance) return finish({0, iteration});

    QM_TRY(const double scale, kernel.scaled_gradient_at(x, g));
    if (!all_finite_entries(g)) return fail(ForceFieldTermError::OptimizerBadDirection{});
    for (std::size_t i = 0; i < n; ++i) dg[i] = g[i] - dg[i];

    double test = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double q = std::abs(g[i]) * std::max(std::abs(x[i]), 1.0);
      if (q > test) test = q;
    }
    test /= std::max(scale * f, 1.0);
    if (test < gradient_tolerance) return finish({0, iteration});

    hessian_times(h, dg, hdg);
    const double fac = bfgs_dot(dg, xi);
    const double fae = bfgs_dot(dg, hdg);
    const double sum_dg = bfgs_dot(dg, dg);
    const double sum_xi = bfgs_dot(xi, xi);
    if (fac > std::sqrt(BfgsConstants::curvature_factor * sum_dg * sum_xi)) {
      update_and_step(h, {1.0 / fac, fae, 1.0 / fae}, xi, hdg, g, next_xi, scratch);
    } else {
      hessian_times(h, g, next_xi);
      for (double& v : next_xi) v = -v;
    }
    xi.swap(next_xi);
  }
  return finish({1, max_iterations});
}

}  // namespace quillmere::forcefields
