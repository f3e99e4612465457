// Flat-bottomed angle and distance constraint terms.
#include "quillmere/forcefields/constraints.hpp"

#include <algorithm>
#include <cmath>

#include "vec3_ops.hpp"

namespace quillmere::forcefields {

using namespace vec3;

namespace {

// The double nearest 180/pi; twice it turns a derivative per degree into one per radian.
constexpr double k_degrees_per_radian = 57.29577951308232;

// Intermediate results for one constraint, shared by energy, which reads only the excess, and
// gradient, which needs them all. The vectors a and b run from the centre j to i and k; la and lb
// are their squared lengths after flooring, not lengths.
struct AngleGeometry {
  Vec3 a;
  Vec3 b;
  double la;
  double lb;
  double excess;  // degrees beyond the nearer limit, 0 inside the range
};

AngleGeometry angle_geometry(const AngleConstraint& c, std::span<const double> positions) {
  // Checking the largest index covers all three. It is widened before 1 is added, so the highest
  // 32-bit index cannot wrap to 0.
  QM_ASSERT(3 * (std::size_t{std::max({c.i, c.j, c.k})} + 1) <= positions.size());
  const Vec3 pj = load3(positions, 3 * std::size_t{c.j});
  AngleGeometry g;
  g.a = load3(positions, 3 * std::size_t{c.i}) - pj;
  g.b = load3(positions, 3 * std::size_t{c.k}) - pj;
  // The floors keep the division below finite. If i lies exactly on j, the dot product is 0, the
  // cosine is 0 and the angle reads as 90 degrees.
  g.la = std::max(dot(g.a, g.a), 1e-5);
  g.lb = std::max(dot(g.b, g.b), 1e-5);
  // Rounding can push the quotient of nearly collinear vectors just past 1 or -1, where acos would
  // return NaN.
  const double cos_theta = std::clamp(dot(g.a, g.b) / std::sqrt(g.la * g.lb), -1.0, 1.0);
  const double theta = std::acos(cos_theta) * k_degrees_per_radian;
  // The sign tells which limit was crossed: with a range of 100 to 120, an angle of 95 gives -5
  // and 130 gives +10. The gradient relies on this sign for its direction.
  g.excess = theta < c.minimum ? theta - c.minimum : theta > c.maximum ? theta - c.maximum : 0.0;
  return g;
}

// Must run before constraint_squared_distance, so that a bad index becomes an error value instead
// of reaching the assertion there. When both indices are bad, i is the one reported.
Result<void, ForceFieldTermError> check_pair(const ForceFieldView& view, const DistanceConstraint& c) {
  using errors::PairArgument;
  if (c.i >= view.num_points) return fail(ForceFieldTermError::IndexOutOfRange{PairArgument::I, c.i, view.num_points});
  if (c.j >= view.num_points) return fail(ForceFieldTermError::IndexOutOfRange{PairArgument::J, c.j, view.num_points});
  return {};
}

double constraint_squared_distance(const ForceFieldView& view, const DistanceConstraint& c) {
  const std::size_t dim = view.dimension;
  QM_ASSERT((std::size_t{std::max(c.i, c.j)} + 1) * dim <= view.positions.size());
  double d2 = 0.0;
  for (std::size_t n = 0; n < dim; ++n) {
    const double diff = view.positions[c.i * dim + n] - view.positions[c.j * dim + n];
    d2 += diff * diff;
  }
  return d2;
}

}  // namespace

Result<double, ForceFieldTermError> AngleConstraintTerm::energy(const ForceFieldView& view) const {
  QM_ASSERT(constraints_.empty() || view.dimension == 3);
  double total = 0.0;
  for (const AngleConstraint& c : constraints_) {
    const double excess = angle_geometry(c, view.positions).excess;
    total += c.force_constant * (excess * excess);
  }
  return total;
}

Result<void, ForceFieldTermError> AngleConstraintTerm::gradient(const ForceFieldView& view,
                                                                std::span<double> gradient) const {
  QM_ASSERT(constraints_.empty() || view.dimension == 3);
  for (const AngleConstraint& c : constraints_) {
    const AngleGeometry g = angle_geometry(c, view.positions);
    // An exact comparison is enough, because angle_geometry assigns a literal 0.0 inside the
    // range.
    if (g.excess == 0.0) continue;
    const Vec3 rp = cross(g.b, g.a);
    // The 2 comes from differentiating the square. With force constant 0.1 and excess 5, the slope
    // is 1 per degree, or about 57.3 per radian. The floor on the cross product's length avoids
    // dividing by zero for collinear atoms, whose di and dk then come out as zero.
    const double f = g.excess * c.force_constant * (2.0 * k_degrees_per_radian) / std::max(norm3(rp), 1e-5);
    // Crossing an arm with the plane normal rp gives a direction in the plane and perpendicular to
    // that arm, so each end atom moves only along the change of angle. The opposite signs of di
    // and dk open or close the angle from both sides.
    const Vec3 di = -(f / g.la) * cross(g.a, rp);
    const Vec3 dk = (f / g.lb) * cross(g.b, rp);
    QM_ASSERT(3 * (std::size_t{std::max({c.i, c.j, c.k})} + 1) <= gradient.size());
    add_to(gradient, 3 * std::size_t{c.i}, di);
    add_to(gradient, 3 * std::size_t{c.k}, dk);
    // The centre takes the negated sum, so the three contributions cancel and shifting the whole
    // molecule costs no energy.
    add_to(gradient, 3 * std::size_t{c.j}, -(di + dk));
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> AngleConstraintTerm::clone_box() const {
  return std::make_unique<AngleConstraintTerm>(*this);
}

Result<double, ForceFieldTermError> DistanceConstraintTerm::energy(const ForceFieldView& view) const {
  if (constraints_.empty()) return 0.0;
  if (!view.initialised) return fail(ForceFieldTermError::NotInitialized{});
  double total = 0.0;
  for (const DistanceConstraint& c : constraints_) {
    QM_TRY_VOID(check_pair(view, c));
    const double d2 = constraint_squared_distance(view, c);
    const double d = std::sqrt(d2);
    // Comparing squares matches comparing distances as long as the bounds are not negative. For a
    // range of 2 to 3 and a distance of 5, 25 > 9 selects the upper branch with an excess of 2.
    if (d2 < c.minimum * c.minimum) {
      const double excess = c.minimum - d;
      total += 0.5 * c.force_constant * (excess * excess);
    } else if (d2 > c.maximum * c.maximum) {
      const double excess = d - c.maximum;
      total += 0.5 * c.force_constant * (excess * excess);
    }
  }
  return total;
}

Result<void, ForceFieldTermError> DistanceConstraintTerm::gradient(const ForceFieldView& view,
                                                                   std::span<double> gradient) const {
  if (constraints_.empty()) return {};
  if (!view.initialised) return fail(ForceFieldTermError::NotInitialized{});
  QM_ASSERT(view.dimension >= 3);
  const std::size_t dim = view.dimension;
  for (const DistanceConstraint& c : constraints_) {
    QM_TRY_VOID(check_pair(view, c));
    const double d2 = constraint_squared_distance(view, c);
    const double d = std::sqrt(d2);
    double bound = 0.0;
    if (d2 < c.minimum * c.minimum) {
      bound = c.minimum;
    } else if (d2 > c.maximum * c.maximum) {
      bound = c.maximum;
    } else {
      continue;
    }
    // Dividing by d here lets the loop multiply by plain coordinate differences. With force
    // constant 10, upper bound 3 and d = 5, f is 4, and 4 times the separation of 5 gives the
    // slope 20. Below the minimum f is negative, so descent drives the points apart. Coincident
    // points have zero differences and get no push.
    const double f = c.force_constant * (d - bound) / std::max(d, 1e-8);
    QM_ASSERT((std::size_t{std::max(c.i, c.j)} + 1) * dim <= gradient.size());
    for (std::size_t n = 0; n < 3; ++n) {
      const double g = f * (view.positions[c.i * dim + n] - view.positions[c.j * dim + n]);
      gradient[c.i * dim + n] += g;
      gradient[c.j * dim + n] -= g;
    }
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> DistanceConstraintTerm::clone_box() const {
  return std::make_unique<DistanceConstraintTerm>(*this);
}

}  // namespace quillmere::forcefields
