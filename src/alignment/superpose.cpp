// Quaternion superposition: centred weighted cross-covariance, a 4 x 4 symmetric matrix whose
// smallest eigenvector is the rotation, found by cyclic Jacobi sweeps.
#include "quillmere/alignment/superpose.hpp"

#include <cmath>
#include <limits>

namespace quillmere::alignment {
namespace {

constexpr std::string_view k_count_mismatch = "Mismatch in number of points";
constexpr std::string_view k_bad_weight = "Negative weight specified for a point";

struct Eigen4 {
  std::array<std::array<double, 4>, 4> a{};  // only the strict upper triangle is used
  std::array<double, 4> d{};
  std::array<std::array<double, 4>, 4> v{};
};

// One Jacobi rotation that zeroes a[k][j] (k < j). The visiting order, the t rule and the update
// order are fixed so results are reproducible bit for bit.
void rotate(Eigen4& e, int k, int j) {
  auto& a = e.a;
  const double b = a[k][j];
  if (b == 0.0 || std::isnan(b)) return;
  const double h = e.d[j] - e.d[k];
  double t = 0.0;
  if (std::abs(h) + std::abs(b) == std::abs(h)) {
    t = b / h;
  } else {
    const double theta = 0.5 * h / b;
    t = 1.0 / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
    if (theta < 0.0) t = -t;
  }
  const double c = 1.0 / std::sqrt(t * t + 1.0);
  const double s = t * c;
  a[k][j] = 0.0;
  for (int i = 0; i < k; ++i) {
    const double x = a[i][k], y = a[i][j];
    a[i][k] = c * x - s * y;
    a[i][j] = s * x + c * y;
  }
  for (int i = k + 1; i < j; ++i) {
    const double x = a[k][i], y = a[i][j];
    a[k][i] = c * x - s * y;
    a[i][j] = s * x + c * y;
  }
  for (int i = j + 1; i < 4; ++i) {
    const double x = a[k][i], y = a[j][i];
    a[k][i] = c * x - s * y;
    a[j][i] = s * x + c * y;
  }
  for (int i = 0; i < 4; ++i) {
    const double x = e.v[i][k], y = e.v[i][j];
    e.v[i][k] = c * x - s * y;
    e.v[i][j] = s * x + c * y;
  }
  const double dk = e.d[k], dj = e.d[j];
  e.d[k] = c * c * dk + s * s * dj - 2.0 * c * s * b;
  e.d[j] = s * s * dk + c * c * dj + 2.0 * c * s * b;
}

void solve(Eigen4& e, std::uint32_t max_iterations) {
  constexpr int k_pairs[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
  for (std::uint32_t sweep = 0; sweep < max_iterations; ++sweep) {
    const double diag = std::abs(e.d[0]) + std::abs(e.d[1]) + std::abs(e.d[2]) + std::abs(e.d[3]);
    double off = 0.0;
    for (const auto& p : k_pairs) off += std::abs(e.a[p[0]][p[1]]);
    if (diag > 1e-16 && off / diag <= 1e-6) return;
    for (const auto& p : k_pairs) rotate(e, p[0], p[1]);
  }
}

std::array<double, 3> xyz(const model::Point3D& p) { return {p.x, p.y, p.z}; }

}  // namespace

Result<Superposition, std::string_view> superpose_points(std::span<const model::Point3D> reference,
                                                         std::span<const model::Point3D> probe,
                                                         std::optional<std::span<const double>> weights, bool reflect,
                                                         std::uint32_t max_iterations) {
  const std::size_t n = reference.size();
  if (probe.size() != n) return fail(k_count_mismatch);
  if (weights && weights->size() != n) return fail(k_count_mismatch);
  if (weights) {
    for (const double w : *weights) {
      if (!(w > 0.0)) return fail(k_bad_weight);
    }
  }
  const auto weight = [&](std::size_t i) { return weights ? (*weights)[i] : 1.0; };

  double total = 0.0;
  if (weights) {
    for (const double w : *weights) total += w;
  } else {
    total = static_cast<double>(n);
  }
  // The sums are taken about the weighted centres: about the origin, points far from it (the
  // readers take coordinates to 1e15) leave the fit a difference of huge, nearly equal sums. A
  // second pass corrects each centre by the mean of what the first left over.
  const auto centre = [&](std::span<const model::Point3D> points) {
    std::array<double, 3> c{};
    for (int pass = 0; pass < 2; ++pass) {
      std::array<double, 3> sum{};
      for (std::size_t i = 0; i < n; ++i) {
        const auto q = xyz(points[i]);
        for (int a = 0; a < 3; ++a) sum[a] += weight(i) * (q[a] - c[a]);
      }
      for (int a = 0; a < 3; ++a) c[a] += sum[a] / total;
    }
    return c;
  };
  const std::array<double, 3> centre_r = centre(reference), centre_p = centre(probe);
  // The squared lengths are summed axis by axis, as the covariance's diagonal is, so that a set
  // fitted onto itself leaves exactly nothing.
  std::array<double, 3> len_r{}, len_p{};
  std::array<std::array<double, 3>, 3> pc{};
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weight(i);
    const auto r0 = xyz(reference[i]), p0 = xyz(probe[i]);
    const std::array<double, 3> r{r0[0] - centre_r[0], r0[1] - centre_r[1], r0[2] - centre_r[2]};
    const std::array<double, 3> p{p0[0] - centre_p[0], p0[1] - centre_p[1], p0[2] - centre_p[2]};
    for (int a = 0; a < 3; ++a) {
      len_r[a] += w * r[a] * r[a];
      len_p[a] += w * p[a] * p[a];
      for (int b = 0; b < 3; ++b) pc[a][b] += w * r[a] * p[b];
    }
  }
  // An improper fit is a proper fit against the probe inverted through its centre.
  if (reflect) {
    for (auto& row : pc)
      for (auto& c : row) c = -c;
  }
  const double pxx = pc[0][0], pxy = pc[0][1], pxz = pc[0][2];
  const double pyx = pc[1][0], pyy = pc[1][1], pyz = pc[1][2];
  const double pzx = pc[2][0], pzy = pc[2][1], pzz = pc[2][2];

  Eigen4 e;
  e.d = {-2.0 * (pxx + pyy + pzz), -2.0 * (pxx - pyy - pzz), -2.0 * (pyy - pzz - pxx), -2.0 * (pzz - pxx - pyy)};
  e.a[0][1] = 2.0 * (pzy - pyz);
  e.a[0][2] = 2.0 * (pxz - pzx);
  e.a[0][3] = 2.0 * (pyx - pxy);
  e.a[1][2] = -2.0 * (pxy + pyx);
  e.a[1][3] = -2.0 * (pxz + pzx);
  e.a[2][3] = -2.0 * (pyz + pzy);
  for (int i = 0; i < 4; ++i) e.v[i][i] = 1.0;
  solve(e, max_iterations);

  int m = 0;
  for (int i = 1; i < 4; ++i) {
    if (e.d[m] > e.d[i]) m = i;
  }
  const double lambda = e.d[m];
  const double q0 = e.v[0][m], q1 = e.v[1][m], q2 = e.v[2][m], q3 = e.v[3][m];
  const double qq = q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3;
  std::array<std::array<double, 3>, 3> rot = {{
      {(q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3) / qq, 2.0 * (q1 * q2 + q0 * q3) / qq, 2.0 * (q1 * q3 - q0 * q2) / qq},
      {2.0 * (q1 * q2 - q0 * q3) / qq, (q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3) / qq, 2.0 * (q2 * q3 + q0 * q1) / qq},
      {2.0 * (q1 * q3 + q0 * q2) / qq, 2.0 * (q2 * q3 - q0 * q1) / qq, (q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3) / qq},
  }};
  if (reflect) {
    for (auto& row : rot)
      for (auto& r : row) r = -r;
  }

  // Empty sets have no centre and no fit: NaN, as their translation.
  const double lengths = ((len_r[0] + len_r[1]) + len_r[2]) + ((len_p[0] + len_p[1]) + len_p[2]);
  double residual = n == 0 ? std::numeric_limits<double>::quiet_NaN() : lambda + lengths;
  // Rounding can leave an exact fit slightly below zero.
  if (residual < 0.0 && std::abs(residual) < 1e-6) residual = 0.0;

  Superposition out;
  out.residual = residual;
  for (int a = 0; a < 3; ++a) {
    const double moved = rot[a][0] * centre_p[0] + rot[a][1] * centre_p[1] + rot[a][2] * centre_p[2];
    for (int b = 0; b < 3; ++b) out.transform[static_cast<std::size_t>(4 * a + b)] = rot[a][b];
    out.transform[static_cast<std::size_t>(4 * a + 3)] = centre_r[a] - moved;
  }
  out.transform[15] = 1.0;
  return out;
}

model::Point3D apply_transform(const Transform& t, const model::Point3D& p) noexcept {
  return {t[0] * p.x + t[1] * p.y + t[2] * p.z + t[3], t[4] * p.x + t[5] * p.y + t[6] * p.z + t[7],
          t[8] * p.x + t[9] * p.y + t[10] * p.z + t[11]};
}

}  // namespace quillmere::alignment
