// MMFF94 bonded terms: energies and exact gradients of bond stretch, angle bend, stretch-bend,
// out-of-plane bend and torsion, each over its parallel vectors in one pass.
#include "quillmere/forcefields/mmff/bonded.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quillmere/forcefields/torsion_geometry.hpp"
#include "vec3_ops.hpp"

namespace quillmere::forcefields {
namespace {

using vec3::add_to;
using vec3::cross;
using vec3::dot;
using vec3::load3;
using vec3::norm3;
using vec3::operator+;
using vec3::operator-;
using vec3::operator*;

// The gradient constants follow from the energy ones by differentiation. For the stretch, twice
// 71.96625 is 143.9325 and twice 7/3 is 14/3. For the bend, 0.0219222 times 2 times 57.29578 is
// 2.51210, and the cubic factor grows by 3/2. Change an energy constant and its partner must
// change with it, or the gradient no longer matches the energy.
constexpr double k_mmff_mdyne_to_kcal = 143.9325;
constexpr double k_mmff_half_mdyne_to_kcal = 71.96625;
constexpr double k_mmff_bond_cubic = 2.3333333333333335;
constexpr double k_mmff_bond_cubic_gradient = 4.666666666666667;
constexpr double k_mmff_degrees_per_radian = 57.29577951308232;
constexpr double k_mmff_bend_energy = 0.021922173386725217;
constexpr double k_mmff_bend_gradient = 2.5120960256267386;
constexpr double k_mmff_bend_cubic = -0.006981317;
constexpr double k_mmff_bend_cubic_gradient = -0.0104719755;

// Clamps a cosine or sine into [-1, 1]; a NaN stays a NaN.
double mmff_clamp_unit(double c) noexcept {
  if (c < -1.0) return -1.0;
  if (c > 1.0) return 1.0;
  return c;
}

// Reads three consecutive values and does no range check of its own, so callers validate the atom
// first, either through ForceFieldKernel::distance or through the address checks below.
Vec3 mmff_point(const ForceFieldView& view, std::size_t atom) noexcept { return load3(view.positions, 3 * atom); }

// The geometry of an angle i-j-k shared by the bend and the stretch-bend.
struct MmffAngleGeometry {
  double d_ij = 0.0, d_kj = 0.0;
  Vec3 u{}, w{};  // unit vectors from j to i and from j to k
  double cos_theta = 0.0;
  double theta = 0.0;  // radians
};

// The two distance calls come first because they also refuse an index outside the view; only then
// are the coordinates read. The distances come from the shared cache, while the vectors are
// rebuilt from the positions, so both must describe the same geometry.
Result<MmffAngleGeometry, ForceFieldTermError> mmff_angle_geometry(const ForceFieldView& view, std::uint32_t i,
                                                                   std::uint32_t j, std::uint32_t k) {
  MmffAngleGeometry g;
  QM_TRY(g.d_ij, ForceFieldKernel::distance(view, i, j));
  QM_TRY(g.d_kj, ForceFieldKernel::distance(view, j, k));
  const Vec3 pj = mmff_point(view, j);
  const Vec3 a = mmff_point(view, i) - pj;
  const Vec3 b = mmff_point(view, k) - pj;
  g.u = (1.0 / g.d_ij) * a;
  g.w = (1.0 / g.d_kj) * b;
  // Rounding can carry the quotient slightly past 1 for a straight or folded angle, and acos would
  // then return NaN.
  g.cos_theta = mmff_clamp_unit(dot(a, b) / (g.d_ij * g.d_kj));
  g.theta = std::acos(g.cos_theta);
  return g;
}

// Sine of an angle in [0, pi] from its cosine. The floor matters because callers divide by it: at
// c = 1 or c = -1 the root is 0 and 1e-8 is returned instead.
double mmff_floored_sine(double c) noexcept {
  const double s2 = 1.0 - c * c;
  return std::max(s2 > 0.0 ? std::sqrt(s2) : 0.0, 1e-8);
}

// The cast to 32 bits signed comes first so that the sign is extended. Index 40,000 is stored as
// -25,536 and reads back as 4,294,941,760, not as some other valid atom.
std::uint32_t mmff_index16(std::int16_t a) noexcept {
  // A negative stored index reads as a very large one, which the distance check refuses.
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(a));
}

// A signed atom of the out-of-plane record whose three values all lie in a buffer of `len`.
bool mmff_oop_address_ok(std::int32_t atom, std::size_t len) noexcept {
  if (atom < 0) return false;
  // Atom 1 occupies values 3 to 5, so last is 5 and len must be at least 6. The product is taken
  // in 64 bits so that it cannot overflow before the comparison.
  const std::int64_t last = 3 * static_cast<std::int64_t>(atom) + 2;
  if (last > std::numeric_limits<std::int32_t>::max()) return false;
  return static_cast<std::uint64_t>(last) < len;
}

// The out-of-plane term does not go through ForceFieldKernel::distance, so nothing else checks its
// indices. The gradient runs this once for each of the two buffers it touches, since their lengths
// may differ.
Result<void, ForceFieldTermError> mmff_oop_check(const MmffOopBendTerm& t, std::size_t n, std::size_t len) {
  for (std::int32_t a : {t.atom_i[n], t.atom_j[n], t.atom_k[n], t.atom_l[n]}) {
    if (!mmff_oop_address_ok(a, len)) return fail(ForceFieldTermError::OopAddressOutsideDefinedSource{a, len});
  }
  return {};
}

// Does the same job for torsions, whose columns are unsigned: there is no negative case, but the
// index must also stay within k_max_atom.
Result<void, ForceFieldTermError> mmff_torsion_check(const MmffTorsionTerm& t, std::size_t n, std::size_t len) {
  for (std::uint16_t a : {t.atom_i[n], t.atom_j[n], t.atom_k[n], t.atom_l[n]}) {
    if (a > MmffTorsionTerm::k_max_atom || 3 * std::size_t{a} + 2 >= len) {
      return fail(ForceFieldTermError::TorsionAddressOutsideDefinedSource{static_cast<std::int16_t>(a), len});
    }
  }
  return {};
}

}  // namespace

// ---- bond stretch ----------------------------------------------------------------------------

void MmffBondStretchTerm::push(std::uint32_t i, std::uint32_t j, double r0_value, double kb_value) {
  atom_i.push_back(i);
  atom_j.push_back(j);
  r0.push_back(r0_value);
  kb.push_back(kb_value);
}

// Quartic stretch in dr = r - r0. With kb = 1 and dr = 0.1 the bracket is 1 - 0.2 + 0.02333 =
// 0.82333 and the bond contributes about 0.5925.
Result<double, ForceFieldTermError> MmffBondStretchTerm::energy(const ForceFieldView& view) const {
  double total = 0.0;
  for (std::size_t n = 0; n < size(); ++n) {
    QM_TRY(const double r, ForceFieldKernel::distance(view, atom_i[n], atom_j[n]));
    const double dr = r - r0[n];
    total += k_mmff_half_mdyne_to_kcal * kb[n] * dr * dr * (1.0 - 2.0 * dr + k_mmff_bond_cubic * dr * dr);
  }
  return total;
}

Result<void, ForceFieldTermError> MmffBondStretchTerm::gradient(const ForceFieldView& view,
                                                                std::span<double> gradient) const {
  for (std::size_t n = 0; n < size(); ++n) {
    const std::uint32_t i = atom_i[n];
    const std::uint32_t j = atom_j[n];
    QM_TRY(const double r, ForceFieldKernel::distance(view, i, j));
    if (r <= 0.0) {
      // Coincident atoms have no direction: push them apart along every axis.
      const double push = 0.01 * kb[n];
      add_to(gradient, 3 * std::size_t{i}, {push, push, push});
      add_to(gradient, 3 * std::size_t{j}, {-push, -push, -push});
      continue;
    }
    const double dr = r - r0[n];
    // Derivative of the energy by r. For kb = 1 and dr = 0.1 it is 14.39325 times 0.746667, about
    // 10.75; positive, so the energy rises as the bond lengthens.
    const double de_dr = k_mmff_mdyne_to_kcal * kb[n] * dr * (1.0 - 3.0 * dr + k_mmff_bond_cubic_gradient * dr * dr);
    // Dividing by r turns the difference vector into a unit vector. The two atoms receive opposite
    // contributions, so the bond exerts no net force.
    const Vec3 g = (de_dr / r) * (mmff_point(view, i) - mmff_point(view, j));
    add_to(gradient, 3 * std::size_t{i}, g);
    add_to(gradient, 3 * std::size_t{j}, -g);
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> MmffBondStretchTerm::clone_box() const {
  return std::make_unique<MmffBondStretchTerm>(*this);
}

// ---- angle bend ------------------------------------------------------------------------------

void MmffAngleBendTerm::push(std::uint32_t i, std::uint32_t j, std::uint32_t k, bool is_linear_angle,
                             double theta0_value, double ka_value) {
  // Taken before the columns grow, so it is the index of the entry being added. Reading it later
  // would set the flag of the next entry.
  const std::size_t entry = size();
  // One flag bit per entry, 64 to a word. Entry 64 opens the second word, and entry 70 uses bit 6
  // of it.
  if (entry % 64 == 0) linear.push_back(0);
  if (is_linear_angle) linear[entry / 64] |= std::uint64_t{1} << (entry % 64);
  // The 16-bit columns keep the low bits; the builder refuses molecules they cannot address.
  atom_i.push_back(static_cast<std::int16_t>(i));
  atom_j.push_back(static_cast<std::int16_t>(j));
  atom_k.push_back(static_cast<std::int16_t>(k));
  theta0.push_back(theta0_value);
  ka.push_back(ka_value);
}

// Linear centres use 1 + cos(theta), which is zero at 180 degrees and needs no reference angle.
// Other centres use a cubic in the deviation in degrees: with ka = 1 and dt = 10 the result is
// 2.19222 times 0.930187, about 2.039.
Result<double, ForceFieldTermError> MmffAngleBendTerm::energy(const ForceFieldView& view) const {
  double total = 0.0;
  for (std::size_t n = 0; n < size(); ++n) {
    QM_TRY(const MmffAngleGeometry g,
           mmff_angle_geometry(view, mmff_index16(atom_i[n]), mmff_index16(atom_j[n]), mmff_index16(atom_k[n])));
    if (is_linear(n)) {
      total += k_mmff_mdyne_to_kcal * ka[n] * (1.0 + g.cos_theta);
    } else {
      const double dt = g.theta * k_mmff_degrees_per_radian - theta0[n];
      total += k_mmff_bend_energy * ka[n] * dt * dt * (1.0 + k_mmff_bend_cubic * dt);
    }
  }
  return total;
}

Result<void, ForceFieldTermError> MmffAngleBendTerm::gradient(const ForceFieldView& view,
                                                              std::span<double> gradient) const {
  // The distance calls check the atoms against the view's point count, not against this buffer, so
  // its own number of triples is tested before the writes.
  const std::size_t rows = gradient.size() / 3;
  for (std::size_t n = 0; n < size(); ++n) {
    const std::uint32_t i = mmff_index16(atom_i[n]);
    const std::uint32_t j = mmff_index16(atom_j[n]);
    const std::uint32_t k = mmff_index16(atom_k[n]);
    QM_TRY(const MmffAngleGeometry g, mmff_angle_geometry(view, i, j, k));
    const double s = mmff_floored_sine(g.cos_theta);
    double de_dtheta = 0.0;
    if (is_linear(n)) {
      // The derivative of 1 + cos(theta) is -sin(theta). Using the same floored s here and in dti
      // and dtk lets it cancel, so the result does not blow up as the angle approaches 180
      // degrees, where these centres have their minimum.
      de_dtheta = -k_mmff_mdyne_to_kcal * ka[n] * s;
    } else {
      const double dt = g.theta * k_mmff_degrees_per_radian - theta0[n];
      de_dtheta = k_mmff_bend_gradient * ka[n] * dt * (1.0 + k_mmff_bend_cubic_gradient * dt);
    }
    // Derivatives of theta by the positions of i and k. Each is perpendicular to its own arm,
    // since moving an end atom along its arm leaves the angle unchanged.
    const Vec3 dti = (-1.0 / (g.d_ij * s)) * (g.w - g.cos_theta * g.u);
    const Vec3 dtk = (-1.0 / (g.d_kj * s)) * (g.u - g.cos_theta * g.w);
    if (i >= rows || j >= rows || k >= rows) {
      errors::detail::assertion_failed("valid 3D gradient storage is the kernel caller contract", __FILE__, __LINE__);
    }
    add_to(gradient, 3 * std::size_t{i}, de_dtheta * dti);
    add_to(gradient, 3 * std::size_t{k}, de_dtheta * dtk);
    // Moving all three atoms together changes nothing, so the centre takes minus the sum of the
    // other two.
    add_to(gradient, 3 * std::size_t{j}, -de_dtheta * (dti + dtk));
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> MmffAngleBendTerm::clone_box() const {
  return std::make_unique<MmffAngleBendTerm>(*this);
}

// ---- stretch-bend ----------------------------------------------------------------------------

void MmffStretchBendTerm::push(std::uint32_t i, std::uint32_t j, std::uint32_t k, double r0_ij_value,
                               double r0_kj_value, double theta0_value, double kba_ijk_value, double kba_kji_value) {
  atom_i.push_back(static_cast<std::int16_t>(i));
  atom_j.push_back(static_cast<std::int16_t>(j));
  atom_k.push_back(static_cast<std::int16_t>(k));
  r0_ij.push_back(r0_ij_value);
  r0_kj.push_back(r0_kj_value);
  theta0.push_back(theta0_value);
  kba_ijk.push_back(kba_ijk_value);
  kba_kji.push_back(kba_kji_value);
}

// Couples the angle deviation in degrees with the two signed bond deviations, so a contribution
// can be negative. With dt = 10, both bonds 0.1 too long and constants 0.2 and 0.3, the sum is
// 0.05 and the energy about 1.256.
Result<double, ForceFieldTermError> MmffStretchBendTerm::energy(const ForceFieldView& view) const {
  double total = 0.0;
  for (std::size_t n = 0; n < size(); ++n) {
    QM_TRY(const MmffAngleGeometry g,
           mmff_angle_geometry(view, mmff_index16(atom_i[n]), mmff_index16(atom_j[n]), mmff_index16(atom_k[n])));
    const double dt = g.theta * k_mmff_degrees_per_radian - theta0[n];
    total += k_mmff_bend_gradient * dt * (kba_ijk[n] * (g.d_ij - r0_ij[n]) + kba_kji[n] * (g.d_kj - r0_kj[n]));
  }
  return total;
}

Result<void, ForceFieldTermError> MmffStretchBendTerm::gradient(const ForceFieldView& view,
                                                                std::span<double> gradient) const {
  for (std::size_t n = 0; n < size(); ++n) {
    const std::uint32_t i = mmff_index16(atom_i[n]);
    const std::uint32_t j = mmff_index16(atom_j[n]);
    const std::uint32_t k = mmff_index16(atom_k[n]);
    QM_TRY(const MmffAngleGeometry g, mmff_angle_geometry(view, i, j, k));
    const double dt = g.theta * k_mmff_degrees_per_radian - theta0[n];
    const double stretch = kba_ijk[n] * (g.d_ij - r0_ij[n]) + kba_kji[n] * (g.d_kj - r0_kj[n]);
    // The derivative of theta is per radian while dt is in degrees, hence the conversion factor on
    // the angle part.
    const double big_s = stretch * k_mmff_degrees_per_radian;
    const double s = mmff_floored_sine(g.cos_theta);
    const Vec3 a = g.w - g.cos_theta * g.u;
    const Vec3 b = g.u - g.cos_theta * g.w;
    // Product rule: the first part holds the angle fixed and stretches the bond along its unit
    // vector, the second holds the bond lengths fixed and turns the angle. gj is minus the sum of
    // gi and gk, written out, so a change to either must be carried over to it.
    const Vec3 gi = k_mmff_bend_gradient * ((dt * kba_ijk[n]) * g.u - (big_s / (g.d_ij * s)) * a);
    const Vec3 gk = k_mmff_bend_gradient * ((dt * kba_kji[n]) * g.w - (big_s / (g.d_kj * s)) * b);
    const Vec3 gj = k_mmff_bend_gradient * ((-dt) * (kba_ijk[n] * g.u + kba_kji[n] * g.w) +
                                            (big_s / s) * ((1.0 / g.d_ij) * a + (1.0 / g.d_kj) * b));
    add_to(gradient, 3 * std::size_t{i}, gi);
    add_to(gradient, 3 * std::size_t{k}, gk);
    add_to(gradient, 3 * std::size_t{j}, gj);
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> MmffStretchBendTerm::clone_box() const {
  return std::make_unique<MmffStretchBendTerm>(*this);
}

// ---- out-of-plane bend -----------------------------------------------------------------------

void MmffOopBendTerm::push(std::uint32_t i, std::uint32_t j, std::uint32_t k, std::uint32_t l, double koop_value) {
  atom_i.push_back(static_cast<std::int32_t>(i));
  atom_j.push_back(static_cast<std::int32_t>(j));
  atom_k.push_back(static_cast<std::int32_t>(k));
  atom_l.push_back(static_cast<std::int32_t>(l));
  koop.push_back(koop_value);
}

// chi is the angle between the bond j-l and the plane through i, j and k. Its sine is the
// projection of the unit vector to l on the plane's unit normal. The energy is quadratic in
// degrees: koop = 0.1 and chi = 10 give about 0.219.
Result<double, ForceFieldTermError> MmffOopBendTerm::energy(const ForceFieldView& view) const {
  double total = 0.0;
  for (std::size_t n = 0; n < size(); ++n) {
    QM_TRY_VOID(mmff_oop_check(*this, n, view.positions.size()));
    const Vec3 pj = mmff_point(view, static_cast<std::size_t>(atom_j[n]));
    const Vec3 ri = mmff_point(view, static_cast<std::size_t>(atom_i[n])) - pj;
    const Vec3 rk = mmff_point(view, static_cast<std::size_t>(atom_k[n])) - pj;
    const Vec3 rl = mmff_point(view, static_cast<std::size_t>(atom_l[n])) - pj;
    const Vec3 u = (1.0 / norm3(ri)) * ri;
    const Vec3 w = (1.0 / norm3(rk)) * rk;
    const Vec3 v = (1.0 / norm3(rl)) * rl;
    const Vec3 nrm = cross(u, w);
    const double sin_chi = mmff_clamp_unit(dot((1.0 / norm3(nrm)) * nrm, v));
    const double chi = std::asin(sin_chi) * k_mmff_degrees_per_radian;
    total += k_mmff_bend_energy * koop[n] * chi * chi;
  }
  return total;
}

Result<void, ForceFieldTermError> MmffOopBendTerm::gradient(const ForceFieldView& view,
                                                            std::span<double> gradient) const {
  for (std::size_t n = 0; n < size(); ++n) {
    QM_TRY_VOID(mmff_oop_check(*this, n, gradient.size()));
    QM_TRY_VOID(mmff_oop_check(*this, n, view.positions.size()));
    const auto i = static_cast<std::size_t>(atom_i[n]);
    const auto j = static_cast<std::size_t>(atom_j[n]);
    const auto k = static_cast<std::size_t>(atom_k[n]);
    const auto l = static_cast<std::size_t>(atom_l[n]);
    const Vec3 pj = mmff_point(view, j);
    const Vec3 ri = mmff_point(view, i) - pj;
    const Vec3 rk = mmff_point(view, k) - pj;
    const Vec3 rl = mmff_point(view, l) - pj;
    const double d_ji = norm3(ri);
    const double d_jk = norm3(rk);
    const double d_jl = norm3(rl);
    // An arm this short has no usable direction, so the record adds nothing to the gradient and
    // the loop goes on to the next one.
    if (d_ji < 1e-10 || d_jk < 1e-10 || d_jl < 1e-10) continue;
    const Vec3 u = (1.0 / d_ji) * ri;
    const Vec3 w = (1.0 / d_jk) * rk;
    const Vec3 v = (1.0 / d_jl) * rl;
    const Vec3 nrm = cross(u, w);
    const double sin_chi = mmff_clamp_unit(dot((1.0 / norm3(nrm)) * nrm, v));
    const double chi = std::asin(sin_chi) * k_mmff_degrees_per_radian;
    const double cos_theta = mmff_clamp_unit(dot(u, w));
    // The floors keep zero out of the divisors in a and b. sin2_theta bottoms out at 1e-8 when i,
    // j and k line up, which holds sin_theta at 1e-4 or more; cos_chi is floored for a bond
    // perpendicular to the plane.
    const double sin2_theta = std::max(1.0 - cos_theta * cos_theta, 1e-8);
    const double sin_theta = std::max(std::sqrt(sin2_theta), 1e-8);
    const double c2 = 1.0 - sin_chi * sin_chi;
    const double cos_chi = std::max(c2 > 0.0 ? std::sqrt(c2) : 0.0, 1e-8);
    const double de_dchi = k_mmff_bend_gradient * koop[n] * chi;
    const double a = 1.0 / (cos_chi * sin_theta);
    const double b = sin_chi / (cos_chi * sin2_theta);
    // These are the derivatives of chi by each outer atom, each scaled by the inverse length of
    // its arm. They depend on the sign of chi, so the order of i and k in the cross products must
    // agree with nrm. The centre again balances the other three.
    const Vec3 gi = (1.0 / d_ji) * (a * cross(w, v) - b * (u - cos_theta * w));
    const Vec3 gk = (1.0 / d_jk) * (a * cross(v, u) - b * (w - cos_theta * u));
    const Vec3 gl = (1.0 / d_jl) * (a * cross(u, w) - (sin_chi / cos_chi) * v);
    add_to(gradient, 3 * i, de_dchi * gi);
    add_to(gradient, 3 * k, de_dchi * gk);
    add_to(gradient, 3 * l, de_dchi * gl);
    add_to(gradient, 3 * j, -de_dchi * (gi + gk + gl));
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> MmffOopBendTerm::clone_box() const {
  return std::make_unique<MmffOopBendTerm>(*this);
}

// ---- torsion ---------------------------------------------------------------------------------

void MmffTorsionTerm::push(std::uint32_t i, std::uint32_t j, std::uint32_t k, std::uint32_t l, double v1_value,
                           double v2_value, double v3_value) {
  atom_i.push_back(static_cast<std::uint16_t>(i));
  atom_j.push_back(static_cast<std::uint16_t>(j));
  atom_k.push_back(static_cast<std::uint16_t>(k));
  atom_l.push_back(static_cast<std::uint16_t>(l));
  v1.push_back(v1_value);
  v2.push_back(v2_value);
  v3.push_back(v3_value);
}

Result<double, ForceFieldTermError> MmffTorsionTerm::energy(const ForceFieldView& view) const {
  double total = 0.0;
  for (std::size_t n = 0; n < size(); ++n) {
    QM_TRY_VOID(mmff_torsion_check(*this, n, view.positions.size()));
    const Vec3 pj = mmff_point(view, atom_j[n]);
    const Vec3 pk = mmff_point(view, atom_k[n]);
    const Vec3 t1 = cross(mmff_point(view, atom_i[n]) - pj, pk - pj);
    const Vec3 t2 = cross(pj - pk, mmff_point(view, atom_l[n]) - pk);
    const double l1 = norm3(t1);
    const double l2 = norm3(t2);
    // If three atoms in a row are collinear, a normal vanishes and the torsion angle is undefined.
    // Taking the cosine as 0 treats it as 90 degrees, which gives 0.5 * (v1 + 2 * v2 + v3).
    const double cos_phi = (l1 < 1e-10 || l2 < 1e-10) ? 0.0 : mmff_clamp_unit(dot(t1, t2) / (l1 * l2));
    // The double and triple angles come from the cosine alone, so phi is never computed. At 60
    // degrees cos_phi is 0.5, cos2 is -0.5 and cos3 is -1, which leaves 0.75 * (v1 + v2).
    const double cos2 = 2.0 * cos_phi * cos_phi - 1.0;
    const double cos3 = cos_phi * (2.0 * cos2 - 1.0);
    total += 0.5 * (v1[n] * (1.0 + cos_phi) + v2[n] * (1.0 - cos2) + v3[n] * (1.0 + cos3));
  }
  return total;
}

// Works by the chain rule through cos(phi): de_dcos is the derivative by phi divided by -sin(phi),
// and distribute_torsion_gradient spreads it over the four atoms. The root loses the sign of phi,
// but this does no harm, because sin2 and sin3 change sign together with sin_phi and the quotient
// stays the same.
Result<void, ForceFieldTermError> MmffTorsionTerm::gradient(const ForceFieldView& view,
                                                            std::span<double> gradient) const {
  for (std::size_t n = 0; n < size(); ++n) {
    QM_TRY_VOID(mmff_torsion_check(*this, n, gradient.size()));
    QM_TRY_VOID(mmff_torsion_check(*this, n, view.positions.size()));
    const TorsionGeometry g = torsion_geometry(view.positions, atom_i[n], atom_j[n], atom_k[n], atom_l[n]);
    const double cos_phi = g.cos_phi;
    const double s2 = 1.0 - cos_phi * cos_phi;
    const double sin_phi = s2 > 0.0 ? std::sqrt(s2) : 0.0;
    const double sin2 = 2.0 * sin_phi * cos_phi;
    const double sin3 = sin_phi * (3.0 - 4.0 * sin_phi * sin_phi);
    // For a planar torsion sin_phi is close to 0 and cannot be a divisor. cos_phi is then close to
    // 1 or -1, and since each part of the numerator carries a factor sin_phi, the result comes out
    // near zero.
    const double q = sin_phi >= 1e-10 ? sin_phi : cos_phi;
    const double de_dcos = -0.5 * (-v1[n] * sin_phi + 2.0 * v2[n] * sin2 - 3.0 * v3[n] * sin3) / q;
    auto spread = distribute_torsion_gradient(g, de_dcos, gradient, atom_i[n], atom_j[n], atom_k[n], atom_l[n]);
    if (!spread) {
      return fail(ForceFieldTermError::TorsionAddressOutsideDefinedSource{
          static_cast<std::int16_t>(spread.error().index), gradient.size()});
    }
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> MmffTorsionTerm::clone_box() const {
  return std::make_unique<MmffTorsionTerm>(*this);
}

}  // namespace quillmere::forcefields
