// Torsion geometry and the distribution of a torsion gradient over its four atoms.
#include "quillmere/forcefields/torsion_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "vec3_ops.hpp"

namespace quillmere::forcefields {

using namespace vec3;

// Computes the cosine of a dihedral angle and spreads a derivative with respect to that cosine
// over the four atoms. torsion_geometry builds the two plane normals from the bond vectors and
// keeps vectors, lengths and unit normals. distribute_torsion_gradient reuses them, so the
// positions must not change between the two calls.
TorsionGeometry torsion_geometry(std::span<const double> positions, std::uint32_t i, std::uint32_t j, std::uint32_t k,
                                 std::uint32_t l) {
  QM_ASSERT(3 * (std::size_t{std::max({i, j, k, l})} + 1) <= positions.size());
  const Vec3 pi = load3(positions, 3 * std::size_t{i});
  const Vec3 pj = load3(positions, 3 * std::size_t{j});
  const Vec3 pk = load3(positions, 3 * std::size_t{k});
  const Vec3 pl = load3(positions, 3 * std::size_t{l});
  TorsionGeometry g;
  g.r = {pi - pj, pk - pj, pj - pk, pl - pk};
  const std::array<Vec3, 2> t = {cross(g.r[0], g.r[1]), cross(g.r[2], g.r[3])};
  for (std::size_t n = 0; n < 2; ++n) {
    // The floor avoids division by zero: for collinear atoms the normal stays zero and the cosine
    // becomes 0.
    g.d[n] = std::max(norm3(t[n]), 1e-5);
    g.t_hat[n] = {t[n][0] / g.d[n], t[n][1] / g.d[n], t[n][2] / g.d[n]};
  }
  const double cos_phi = std::clamp(dot(g.t_hat[0], g.t_hat[1]), -1.0, 1.0);
  // A NaN passes through clamp unchanged, so it is caught here and read as -1.
  g.cos_phi = std::isnan(cos_phi) ? -1.0 : cos_phi;
  return g;
}

Result<void, TorsionRowMissing> distribute_torsion_gradient(const TorsionGeometry& geometry, double c,
                                                            std::span<double> gradient, std::uint32_t i,
                                                            std::uint32_t j, std::uint32_t k, std::uint32_t l) {
  const std::uint64_t rows = gradient.size() / 3;
  const std::array<std::uint32_t, 4> atoms = {i, j, k, l};
  // All four rows are checked before the first addition, so a failure leaves the gradient
  // untouched.
  for (std::uint8_t place = 0; place < 4; ++place)
    if (atoms[place] >= rows) return fail(TorsionRowMissing{place, atoms[place], rows});

  const auto& r = geometry.r;
  const auto& t = geometry.t_hat;
  const double cos_phi = geometry.cos_phi;
  const double inv_d0 = 1.0 / geometry.d[0];
  const double inv_d1 = 1.0 / geometry.d[1];
  Vec3 a;
  Vec3 b;
  for (std::size_t n = 0; n < 3; ++n) {
    // The derivative of the cosine by the first unnormalised normal; b is the same for the second.
    a[n] = (t[1][n] - cos_phi * t[0][n]) * inv_d0;
    b[n] = (t[0][n] - cos_phi * t[1][n]) * inv_d1;
  }
  // Adds to what the gradient already holds. The four contributions sum to zero, so the torsion
  // exerts no net force.
  add_to(gradient, 3 * std::size_t{i}, c * cross(r[1], a));
  add_to(gradient, 3 * std::size_t{j}, c * (cross(r[0] - r[1], a) + cross(r[3], b)));
  add_to(gradient, 3 * std::size_t{k}, c * (cross(a, r[0]) + cross(r[2] - r[3], b)));
  add_to(gradient, 3 * std::size_t{l}, c * cross(b, r[2]));
  return {};
}

}  // namespace quillmere::forcefields
