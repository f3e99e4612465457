// Test helpers for force-field terms: a term evaluated over given positions with a fresh distance
// cache, central-difference gradients, rigid motions, and small analytic fields for the kernel
// and minimiser tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/forcefields/kernel.hpp"

namespace quillmere::forcefields::probe {

/// A flat set of points and the view a kernel would hand a term over them.
struct Points {
  std::uint32_t dimension = 3;
  std::vector<double> positions;
  std::vector<double> cache;

  [[nodiscard]] std::uint32_t count() const { return static_cast<std::uint32_t>(positions.size() / dimension); }

  /// A view with every cache entry reset, as after `ForceFieldKernel::energy_at`.
  [[nodiscard]] ForceFieldView view() {
    const std::uint64_t n = count();
    cache.assign(n * (n + 1) / 2, -1.0);
    return {positions, cache, dimension, count(), cache.size(), true};
  }
};

/// The value of a successful evaluation; a failure is reported and gives NaN.
inline double ok(const Result<double, ForceFieldTermError>& r) {
  if (!r) {
    ADD_FAILURE() << "evaluation failed: " << r.error().debug();
    return std::numeric_limits<double>::quiet_NaN();
  }
  return *r;
}

/// The debug form of a failed evaluation's error, or "<no error>".
template <class T>
std::string error_of(const Result<T, ForceFieldTermError>& r) {
  return r ? std::string("<no error>") : r.error().debug();
}

inline double energy_of(const ForceFieldContribution& term, Points& points) {
  auto e = term.energy(points.view());
  if (!e) {
    ADD_FAILURE() << "energy failed: " << e.error().debug();
    return std::numeric_limits<double>::quiet_NaN();
  }
  return *e;
}

/// The term's gradient added to `start` (zeros by default).
inline std::vector<double> gradient_of(const ForceFieldContribution& term, Points& points,
                                       std::vector<double> start = {}) {
  if (start.empty()) start.assign(points.positions.size(), 0.0);
  const ForceFieldView view = points.view();
  auto r = term.gradient(view, start);
  if (!r) ADD_FAILURE() << "gradient failed: " << r.error().debug();
  return start;
}

/// dE/dx_i by central differences with step h.
inline std::vector<double> central_differences(const ForceFieldContribution& term, Points points, double h) {
  std::vector<double> out(points.positions.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double x = points.positions[i];
    points.positions[i] = x + h;
    const double up = energy_of(term, points);
    points.positions[i] = x - h;
    const double down = energy_of(term, points);
    points.positions[i] = x;
    out[i] = (up - down) / (2.0 * h);
  }
  return out;
}

inline double largest_magnitude(std::span<const double> v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

/// Expects |a_i - b_i| <= tolerance * max_j |b_j| for every entry.
inline void expect_close_relative(std::span<const double> a, std::span<const double> b, double tolerance) {
  ASSERT_EQ(a.size(), b.size());
  const double scale = std::max(largest_magnitude(b), 1e-300);
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_LE(std::abs(a[i] - b[i]), tolerance * scale) << "entry " << i << ": " << a[i] << " vs " << b[i];
}

using Rotation = std::array<std::array<double, 3>, 3>;

/// The rotation by `angle` radians about the unit axis (ux, uy, uz).
inline Rotation rotation_about(double ux, double uy, double uz, double angle) {
  const double n = std::sqrt(ux * ux + uy * uy + uz * uz);
  ux /= n;
  uy /= n;
  uz /= n;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double t = 1.0 - c;
  return {{{t * ux * ux + c, t * ux * uy - s * uz, t * ux * uz + s * uy},
           {t * ux * uy + s * uz, t * uy * uy + c, t * uy * uz - s * ux},
           {t * ux * uz - s * uy, t * uy * uz + s * ux, t * uz * uz + c}}};
}

/// R v + t applied to the first three coordinates of every point; further coordinates stay.
inline std::vector<double> moved(std::span<const double> flat, std::uint32_t dimension, const Rotation& r,
                                 const std::array<double, 3>& t) {
  std::vector<double> out(flat.begin(), flat.end());
  for (std::size_t p = 0; p + dimension <= flat.size(); p += dimension) {
    for (std::size_t a = 0; a < 3; ++a)
      out[p + a] = r[a][0] * flat[p] + r[a][1] * flat[p + 1] + r[a][2] * flat[p + 2] + t[a];
  }
  return out;
}

/// A term given by two functions of the flat positions; for analytic test fields.
class FunctionTerm final : public ForceFieldContribution {
 public:
  using Energy = std::function<double(std::span<const double>)>;
  using Gradient = std::function<void(std::span<const double>, std::span<double>)>;

  FunctionTerm(Energy energy, Gradient gradient, int* evaluations = nullptr)
      : energy_(std::move(energy)), gradient_(std::move(gradient)), evaluations_(evaluations) {}

  Result<double, ForceFieldTermError> energy(const ForceFieldView& view) const override {
    if (evaluations_ != nullptr) ++*evaluations_;
    return energy_(view.positions);
  }
  Result<void, ForceFieldTermError> gradient(const ForceFieldView& view, std::span<double> g) const override {
    if (evaluations_ != nullptr) ++*evaluations_;
    gradient_(view.positions, g);
    return {};
  }
  std::unique_ptr<ForceFieldContribution> clone_box() const override { return std::make_unique<FunctionTerm>(*this); }

 private:
  Energy energy_;
  Gradient gradient_;
  int* evaluations_;
};

/// sum_i k (x_i - c_i)^2: a bowl with its minimum at c.
inline std::unique_ptr<FunctionTerm> bowl(std::vector<double> centre, double k, int* evaluations = nullptr) {
  return std::make_unique<FunctionTerm>(
      [centre, k](std::span<const double> x) {
        double e = 0.0;
        for (std::size_t i = 0; i < centre.size(); ++i) e += k * (x[i] - centre[i]) * (x[i] - centre[i]);
        return e;
      },
      [centre, k](std::span<const double> x, std::span<double> g) {
        for (std::size_t i = 0; i < centre.size(); ++i) g[i] += 2.0 * k * (x[i] - centre[i]);
      },
      evaluations);
}

/// E = g . x: a constant gradient, for the scaling rules.
inline std::unique_ptr<FunctionTerm> slope_term(std::vector<double> slope) {
  return std::make_unique<FunctionTerm>(
      [slope](std::span<const double> x) {
        double e = 0.0;
        for (std::size_t i = 0; i < slope.size(); ++i) e += slope[i] * x[i];
        return e;
      },
      [slope](std::span<const double>, std::span<double> g) {
        for (std::size_t i = 0; i < slope.size(); ++i) g[i] += slope[i];
      });
}

}  // namespace quillmere::forcefields::probe
