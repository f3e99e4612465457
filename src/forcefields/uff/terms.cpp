// The UFF energy terms: energies and gradients in the order of their formulas.
#include "quillmere/forcefields/uff/terms.hpp"

#include <algorithm>
#include <cmath>

#include "../vec3_ops.hpp"
#include "quillmere/forcefields/torsion_geometry.hpp"

namespace quillmere::forcefields {

using namespace vec3;

namespace {

// The index is widened before the multiplication, so 3 * p does not wrap in 32 bits.
Vec3 point(const ForceFieldView& view, std::uint32_t p) noexcept { return load3(view.positions, 3 * std::size_t{p}); }

// Below 30 degrees (cos > 0.866) the periodic forms get exp(-20 (theta - 0.25)): about 0.004
// kcal/mol where it starts and 148 at 0 degrees, enough to lift the false minimum at 0 of
// (1 - cos n theta) / n^2. Measured from the natural angle instead, the same exponential would
// start at 1e7 to 1e20 kcal/mol.
constexpr double k_angle_wall_cos = 0.866;
// Takes radians. Its slope is -20 times its value, which the angle gradient uses directly.
double angle_wall(double theta) noexcept { return std::exp(-20.0 * (theta - 0.25)); }

}  // namespace

// ---- bond stretch ----------------------------------------------------------------------------

Result<double, ForceFieldTermError> UffBondStretchTerm::energy(const ForceFieldView& view) const {
  // A harmonic spring: with kb_ 700, r0_ 1.5 and a distance of 1.6 the energy is 0.5 * 700 * 0.01
  // = 3.5.
  QM_TRY(const double d, ForceFieldKernel::distance(view, i_, j_));
  const double dr = d - r0_;
  return 0.5 * kb_ * dr * dr;
}

Result<void, ForceFieldTermError> UffBondStretchTerm::gradient(const ForceFieldView& view,
                                                               std::span<double> gradient) const {
  QM_TRY(const double d, ForceFieldKernel::distance(view, i_, j_));
  const Vec3 pi = point(view, i_);
  const Vec3 pj = point(view, j_);
  for (std::size_t c = 0; c < 3; ++c) {
    // At distance zero the direction is undefined, so a fixed small slope along all three axes
    // replaces the division and gives the minimiser a way to part the atoms.
    const double g = d > 0.0 ? kb_ * (d - r0_) * (pi[c] - pj[c]) / d : kb_ * 0.01;
    // Gradients are added to the shared array, never assigned, because many terms touch the same
    // atom. Equal and opposite shares keep the net force at zero.
    gradient[3 * std::size_t{i_} + c] += g;
    gradient[3 * std::size_t{j_} + c] -= g;
  }
  return {};
}

// Copies the concrete term behind the base pointer; copy_field_terms relies on this to give a
// worker its own terms.
std::unique_ptr<ForceFieldContribution> UffBondStretchTerm::clone_box() const {
  return std::make_unique<UffBondStretchTerm>(*this);
}

// ---- angle bend ------------------------------------------------------------------------------

Result<double, ForceFieldTermError> UffAngleBendTerm::energy(const ForceFieldView& view) const {
  QM_TRY(const double d1, ForceFieldKernel::distance(view, v_.i, v_.j));
  QM_TRY(const double d2, ForceFieldKernel::distance(view, v_.j, v_.k));
  const Vec3 pj = point(view, v_.j);
  // Rounding can push the quotient just past 1 for nearly parallel arms, and std::acos below would
  // then return NaN; the clamp prevents it.
  const double cos_t = std::clamp(dot(point(view, v_.i) - pj, point(view, v_.k) - pj) / (d1 * d2), -1.0, 1.0);
  const double sin2 = 1.0 - cos_t * cos_t;
  const double cos2t = cos_t * cos_t - sin2;
  // Order 0 is the general three-coefficient form. It returns before the division by n squared,
  // which would be by zero, and it gets no wall.
  if (v_.order == 0) return v_.ka * (v_.c0 + v_.c1 * cos_t + v_.c2 * cos2t);
  double t = 0.0;
  // t is cos(n theta), written as a polynomial in the cosine, except for order 1, which uses -cos
  // and so has its minimum at 180 degrees. For order 3 at 120 degrees, cos is -0.5 and sin2 is
  // 0.75, so t = -0.5 * (0.25 - 2.25) = 1 and the energy is zero.
  switch (v_.order) {
    case 1:
      t = -cos_t;
      break;
    case 2:
      t = cos2t;
      break;
    case 3:
      t = cos_t * (cos_t * cos_t - 3.0 * sin2);
      break;
    case 4:
      t = cos_t * cos_t * cos_t * cos_t - 6.0 * cos_t * cos_t * sin2 + sin2 * sin2;
      break;
    default:
      return fail(ForceFieldTermError::AngleBadOrder{v_.order});
  }
  const double n = v_.order;
  double e = v_.ka * (1.0 - t) / (n * n);
  if (cos_t > k_angle_wall_cos) e += angle_wall(std::acos(cos_t));
  return e;
}

// Takes dE/dtheta first, then passes it to the atoms through the derivative of the cosine. An
// unknown order is refused before anything is added, so the gradient array is left as it was.
Result<void, ForceFieldTermError> UffAngleBendTerm::gradient(const ForceFieldView& view,
                                                             std::span<double> gradient) const {
  QM_TRY(const double d1, ForceFieldKernel::distance(view, v_.i, v_.j));
  QM_TRY(const double d2, ForceFieldKernel::distance(view, v_.j, v_.k));
  const Vec3 pj = point(view, v_.j);
  const Vec3 r1 = (1.0 / d1) * (point(view, v_.i) - pj);
  const Vec3 r2 = (1.0 / d2) * (point(view, v_.k) - pj);
  const double cos_t = std::clamp(dot(r1, r2), -1.0, 1.0);
  // The floor keeps the division by sin_t below finite for a straight or folded angle.
  const double sin_t = std::max(std::sqrt(1.0 - cos_t * cos_t), 1e-8);
  double de = 0.0;
  switch (v_.order) {
    case 0:
      de = -v_.ka * (v_.c1 * sin_t + 4.0 * v_.c2 * sin_t * cos_t);
      break;
    case 1:
      de = -v_.ka * sin_t;
      break;
    case 2:
      de = (v_.ka / 2.0) * 2.0 * sin_t * cos_t;
      break;
    case 3:
      de = (v_.ka / 3.0) * sin_t * (3.0 - 4.0 * sin_t * sin_t);
      break;
    case 4:
      de = (v_.ka / 4.0) * cos_t * sin_t * (4.0 - 8.0 * sin_t * sin_t);
      break;
    default:
      return fail(ForceFieldTermError::AngleBadOrder{v_.order});
  }
  // Must follow the condition in energy exactly: the same orders and the same threshold. Otherwise
  // the minimiser would see a slope that does not belong to its energy.
  if (v_.order != 0 && cos_t > k_angle_wall_cos) de += -20.0 * angle_wall(std::acos(cos_t));
  const Vec3 dcos_i = (1.0 / d1) * (r2 - cos_t * r1);
  const Vec3 dcos_k = (1.0 / d2) * (r1 - cos_t * r2);
  // The centre takes minus the sum of the ends, so the term does not push the molecule as a whole.
  const Vec3 dcos_j = -(dcos_i + dcos_k);
  // Since dtheta = -dcos / sin(theta), the factor is divided by the sine here and gets its minus
  // sign in the three additions.
  const double f = de / sin_t;
  add_to(gradient, 3 * std::size_t{v_.i}, -f * dcos_i);
  add_to(gradient, 3 * std::size_t{v_.j}, -f * dcos_j);
  add_to(gradient, 3 * std::size_t{v_.k}, -f * dcos_k);
  return {};
}

std::unique_ptr<ForceFieldContribution> UffAngleBendTerm::clone_box() const {
  return std::make_unique<UffAngleBendTerm>(*this);
}

// ---- torsion ---------------------------------------------------------------------------------

Result<double, ForceFieldTermError> UffTorsionTerm::energy(const ForceFieldView& view) const {
  if (order_ != 2 && order_ != 3 && order_ != 6) return fail(ForceFieldTermError::TorsionBadOrder{order_});
  const auto [i, j, k, l] = atoms_;
  const Vec3 pj = point(view, j);
  const Vec3 pk = point(view, k);
  // Normals of the planes i-j-k and j-k-l. They point the same way when i and l lie on the same
  // side of j-k, so cos_phi is 1 for cis and -1 for trans.
  const Vec3 t0 = cross(point(view, i) - pj, pk - pj);
  const Vec3 t1 = cross(pj - pk, point(view, l) - pk);
  const double n0 = norm3(t0);
  const double n1 = norm3(t1);
  // Three atoms in a line leave a normal of no length and no defined dihedral; the cosine is then
  // taken as 0 in place of a division by zero.
  const double cos_phi = n0 < 1e-10 || n1 < 1e-10 ? 0.0 : std::clamp(dot(t0, t1) / (n0 * n1), -1.0, 1.0);
  const double s2 = 1.0 - cos_phi * cos_phi;
  double cos_n = 0.0;
  // cos(n phi) from the cosine and squared sine, without an angle. For order 6 at 30 degrees s2 is
  // 0.25, so cos_n = 1 + 0.25 * (-18 + 12 - 2) = -1, the cosine of 180 degrees.
  switch (order_) {
    case 2:
      cos_n = 1.0 - 2.0 * s2;
      break;
    case 3:
      cos_n = cos_phi * (cos_phi * cos_phi - 3.0 * s2);
      break;
    default:
      cos_n = 1.0 + s2 * (-18.0 + 48.0 * s2 - 32.0 * s2 * s2);
      break;
  }
  return (v_ / 2.0) * (1.0 - cos_term_ * cos_n);
}

Result<void, ForceFieldTermError> UffTorsionTerm::gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const {
  const auto [i, j, k, l] = atoms_;
  const TorsionGeometry g = torsion_geometry(view.positions, i, j, k, l);
  if (order_ != 2 && order_ != 3 && order_ != 6) return fail(ForceFieldTermError::TorsionBadOrder{order_});
  const double c = g.cos_phi;
  const double s2 = 1.0 - c * c;
  const double sin_phi = s2 > 0.0 ? std::sqrt(s2) : 0.0;
  double sin_n = 0.0;
  switch (order_) {
    case 2:
      sin_n = 2.0 * sin_phi * c;
      break;
    case 3:
      sin_n = sin_phi * (3.0 - 4.0 * sin_phi * sin_phi);
      break;
    default:
      sin_n = c * sin_phi * (6.0 + 32.0 * sin_phi * sin_phi * (sin_phi * sin_phi - 1.0));
      break;
  }
  // At a planar dihedral both sines go to zero. Dividing by the cosine, then close to 1 or -1,
  // avoids zero over zero and leaves f practically zero.
  const double q = sin_phi < 1e-10 ? c : sin_phi;
  // f is dE/dcos(phi): the slope (v_ / 2) * cos_term_ * n * sin(n phi), divided by -sin(phi).
  const double f = -0.5 * v_ * cos_term_ * order_ * sin_n / q;
  QM_ASSERT(distribute_torsion_gradient(g, f, gradient, i, j, k, l).has_value());
  return {};
}

std::unique_ptr<ForceFieldContribution> UffTorsionTerm::clone_box() const {
  return std::make_unique<UffTorsionTerm>(*this);
}

// ---- inversion -------------------------------------------------------------------------------

Result<double, ForceFieldTermError> UffInversionTerm::energy(const ForceFieldView& view) const {
  // atoms_[1] is the centre, and the three arms run from it to the other atoms.
  const Vec3 p2 = point(view, atoms_[1]);
  const Vec3 r_ji = point(view, atoms_[0]) - p2;
  const Vec3 r_jk = point(view, atoms_[2]) - p2;
  const Vec3 r_jl = point(view, atoms_[3]) - p2;
  double cos_y = 0.0;
  const double l_ji = dot(r_ji, r_ji);
  const double l_jk = dot(r_jk, r_jk);
  const double l_jl = dot(r_jl, r_jl);
  // With a vanishing arm or collinear atoms cos_y stays 0, so the energy is that of a flat centre,
  // k_ * (c0_ + c1_ + c2_). The limit 1e-16 applies to squared lengths and matches 1e-10 in
  // neither value nor unit: it means a length of 1e-8.
  if (l_ji >= 1e-16 && l_jk >= 1e-16 && l_jl >= 1e-16) {
    const Vec3 n = (1.0 / (std::sqrt(l_ji) * std::sqrt(l_jk))) * cross(r_ji, r_jk);
    const double nn = dot(n, n);
    if (nn >= 1e-16) cos_y = dot(n, r_jl) / (std::sqrt(l_jl) * std::sqrt(nn));
  }
  const double s2 = 1.0 - cos_y * cos_y;
  const double sin_y = s2 > 0.0 ? std::sqrt(s2) : 0.0;
  // sin_y is the cosine of the out-of-plane angle, so the last bracket is the cosine of twice that
  // angle.
  return k_ * (c0_ + c1_ * sin_y + c2_ * (2.0 * sin_y * sin_y - 1.0));
}

Result<void, ForceFieldTermError> UffInversionTerm::gradient(const ForceFieldView& view,
                                                             std::span<double> gradient) const {
  const Vec3 p2 = point(view, atoms_[1]);
  const Vec3 r_ji = point(view, atoms_[0]) - p2;
  const Vec3 r_jk = point(view, atoms_[2]) - p2;
  const Vec3 r_jl = point(view, atoms_[3]) - p2;
  const double d_ji = norm3(r_ji);
  const double d_jk = norm3(r_jk);
  const double d_jl = norm3(r_jl);
  if (d_ji < 1e-10 || d_jk < 1e-10 || d_jl < 1e-10) return {};
  const Vec3 u_ji = (1.0 / d_ji) * r_ji;
  const Vec3 u_jk = (1.0 / d_jk) * r_jk;
  const Vec3 u_jl = (1.0 / d_jl) * r_jl;
  // This normal points opposite to the one in energy. That does no harm, as the energy depends on
  // sin_y alone, which is the same for both directions.
  const Vec3 raw_n = cross(-u_ji, u_jk);
  const double n_len = norm3(raw_n);
  const double cos_theta = std::clamp(dot(u_ji, u_jk), -1.0, 1.0);
  const double sin2_theta = 1.0 - cos_theta * cos_theta;
  // Atoms 1, 2 and 3 in a line leave the plane undefined: the term then pushes nowhere.
  if (n_len < 1e-10 || sin2_theta < 1e-16) return {};
  const Vec3 n = (1.0 / n_len) * raw_n;
  const double cos_y = std::clamp(dot(n, u_jl), -1.0, 1.0);
  // The floor guards the divisions by sin_y below when the fourth atom stands straight above the
  // plane.
  const double sin_y = std::max(std::sqrt(1.0 - cos_y * cos_y), 1e-8);
  const double sin_theta = std::max(std::sqrt(sin2_theta), 1e-8);
  // dE/dW of K (C0 + C1 cos W + C2 cos 2W) for the out-of-plane angle W, whose sine is cos_y
  // here: the C2 part enters with a plus sign, as the derivative of cos 2W requires.
  const double de = -k_ * (c1_ * cos_y + 4.0 * c2_ * cos_y * sin_y);
  const Vec3 t1 = cross(u_jl, u_jk);
  const Vec3 t2 = cross(u_ji, u_jl);
  const Vec3 t3 = cross(u_jk, u_ji);
  const double term1 = sin_y * sin_theta;
  const double term2 = cos_y / (sin_y * sin2_theta);
  const Vec3 tg1 = (1.0 / d_ji) * ((1.0 / term1) * t1 - term2 * (u_ji - cos_theta * u_jk));
  const Vec3 tg3 = (1.0 / d_jk) * ((1.0 / term1) * t2 - term2 * (u_jk - cos_theta * u_ji));
  const Vec3 tg4 = (1.0 / d_jl) * ((1.0 / term1) * t3 - (cos_y / sin_y) * u_jl);
  add_to(gradient, 3 * std::size_t{atoms_[0]}, de * tg1);
  // The centre balances the three outer atoms, so the four shares add up to zero.
  add_to(gradient, 3 * std::size_t{atoms_[1]}, -de * (tg1 + tg3 + tg4));
  add_to(gradient, 3 * std::size_t{atoms_[2]}, de * tg3);
  add_to(gradient, 3 * std::size_t{atoms_[3]}, de * tg4);
  return {};
}

std::unique_ptr<ForceFieldContribution> UffInversionTerm::clone_box() const {
  return std::make_unique<UffInversionTerm>(*this);
}

// ---- van der Waals ---------------------------------------------------------------------------

Result<double, ForceFieldTermError> UffVdwTerm::energy(const ForceFieldView& view) const {
  QM_TRY(const double d, ForceFieldKernel::distance(view, i_, j_));
  if (d <= 0.0 || d > cutoff_) return 0.0;
  const double u = x_ / d;
  const double u3 = u * u * u;
  const double u6 = u3 * u3;
  const double u12 = u6 * u6;
  // The minimum lies at d = x_, where u is 1 and the energy is -d_. At half that distance u is 2
  // and the energy is d_ * (4096 - 128) = 3968 * d_.
  return d_ * (u12 - 2.0 * u6);
}

Result<void, ForceFieldTermError> UffVdwTerm::gradient(const ForceFieldView& view, std::span<double> gradient) const {
  QM_TRY(const double d, ForceFieldKernel::distance(view, i_, j_));
  if (d > cutoff_) return {};
  // Coincident atoms have no direction to part along, so a fixed slope of 100 per axis, opposite
  // for the two atoms, stands in for the formula.
  if (d <= 0.0) {
    for (std::size_t c = 0; c < 3; ++c) {
      gradient[3 * std::size_t{i_} + c] += 100.0;
      gradient[3 * std::size_t{j_} + c] -= 100.0;
    }
    return {};
  }
  const double u = x_ / d;
  const double u3 = u * u * u;
  const double u6 = u3 * u3;
  const double u7 = u6 * u;
  const double u13 = u6 * u6 * u;
  // dE/dd of the energy above. It is zero at d = x_, negative when the atoms are closer and
  // positive when they are farther apart, up to the cutoff.
  const double f = (12.0 * d_ / x_) * (u7 - u13);
  const Vec3 pi = point(view, i_);
  const Vec3 pj = point(view, j_);
  for (std::size_t c = 0; c < 3; ++c) {
    const double g = f * (pi[c] - pj[c]) / d;
    gradient[3 * std::size_t{i_} + c] += g;
    gradient[3 * std::size_t{j_} + c] -= g;
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> UffVdwTerm::clone_box() const { return std::make_unique<UffVdwTerm>(*this); }

}  // namespace quillmere::forcefields
