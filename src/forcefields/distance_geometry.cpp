// Distance-geometry terms: distance-bound, chiral-volume and fourth-dimension violations.
#include "quillmere/forcefields/distance_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "vec3_ops.hpp"

namespace quillmere::forcefields {

using namespace vec3;

namespace {

// The file and line passed on are those of this helper, whichever check failed, so the text is
// what identifies the failure. Since it never returns, callers may pass a local buffer and
// continue without a fallback path.
[[noreturn]] void dg_broken(const char* what) noexcept { errors::detail::assertion_failed(what, __FILE__, __LINE__); }

// The preconditions every evaluation of a distance-geometry term checks first.
void check_dg_view(const DgTermHeader& header, const ForceFieldView& view, const std::span<double>* gradient) {
  // The gradient comes as a pointer so that energy evaluations, which have no output array, can
  // pass null and skip that half of the test.
  if (view.positions.empty() || (gradient != nullptr && gradient->empty())) dg_broken("bad vector");
  // Has to precede the comparison below, which dereferences the optional.
  if (!header.owner_dimension) dg_broken("no owner");
  if (*header.owner_dimension != view.dimension) {
    char text[96];
    std::snprintf(text, sizeof text, "force field has wrong dimension (term %u, field %u)", *header.owner_dimension,
                  view.dimension);
    dg_broken(text);
  }
}

// With 5 owner points, indices 0 to 4 pass. Without a point count nothing is checked when a record
// is added, and an index is first tested against the position array during evaluation.
void check_owner_points(const DgTermHeader& header, std::uint32_t index) {
  QM_ASSERT(!header.owner_points || index < *header.owner_points);
}

// Sums over every coordinate of the field, so in a four-dimensional field a separation along the
// fourth axis also counts towards the bounds.
double dg_squared_distance(const ForceFieldView& view, const DgDistanceRecord& r) {
  const std::size_t dim = view.dimension;
  QM_ASSERT((std::size_t{std::max(r.i, r.j)} + 1) * dim <= view.positions.size());
  double d2 = 0.0;
  for (std::size_t c = 0; c < dim; ++c) {
    const double diff = view.positions[r.i * dim + c] - view.positions[r.j * dim + c];
    d2 += diff * diff;
  }
  return d2;
}

// The vectors of atoms 1 to 3 relative to atom 4 and their signed volume.
struct ChiralGeometry {
  Vec3 v1;
  Vec3 v2;
  Vec3 v3;
  double volume;
};

ChiralGeometry chiral_geometry(const ForceFieldView& view, const DgChiralRecord& r) {
  const std::size_t dim = view.dimension;
  QM_ASSERT(dim >= 3);
  QM_ASSERT((std::size_t{*std::max_element(r.atoms.begin(), r.atoms.end())} + 1) * dim <= view.positions.size());
  // Points are spaced dim values apart, so in a four-dimensional field point 2 starts at offset 8,
  // not 6.
  const Vec3 p4 = load3(view.positions, r.atoms[3] * dim);
  ChiralGeometry g;
  g.v1 = load3(view.positions, r.atoms[0] * dim) - p4;
  g.v2 = load3(view.positions, r.atoms[1] * dim) - p4;
  g.v3 = load3(view.positions, r.atoms[2] * dim) - p4;
  // This triple product is six times the volume of the tetrahedron, and the record's bounds must
  // use the same scale. Unit vectors along x, y and z give 1; swapping two of the first three
  // atoms gives -1, which is how handedness is told apart.
  g.volume = dot(g.v1, cross(g.v2, g.v3));
  return g;
}

std::size_t fourth_coordinate(const ForceFieldView& view, const DgFourthDimensionRecord& r) {
  QM_ASSERT(view.dimension == 4);
  // Coordinates are stored point by point, so point 2 has its fourth coordinate at 4 * 2 + 3 = 11.
  const std::size_t at = 4 * std::size_t{r.point} + 3;
  QM_ASSERT(at < view.positions.size());
  return at;
}

}  // namespace

void DgDistanceTerm::add(std::uint32_t i, std::uint32_t j, double lower, double upper, double weight) {
  check_owner_points(header_, i);
  check_owner_points(header_, j);
  // The record holds upper before lower, the reverse of the parameters. The initialiser is
  // positional and the values are all doubles, so a swapped pair would still compile.
  records_.push_back({i, j, upper, lower, upper * upper, lower * lower, weight});
}

Result<double, ForceFieldTermError> DgDistanceTerm::energy(const ForceFieldView& view) const {
  check_dg_view(header_, view, nullptr);
  double total = 0.0;
  for (const DgDistanceRecord& r : records_) {
    const double d2 = dg_squared_distance(view, r);
    double v = 0.0;
    // For an upper bound of 2 and a distance of 3, v = 9/4 - 1 = 1.25. For a lower bound of 2 and
    // a distance of 1, v = 8/5 - 1 = 0.6. The lower form reaches at most 1, at distance 0, so
    // overlapping points keep a finite energy, while the upper form grows without limit.
    if (d2 > r.upper2) {
      v = d2 / r.upper2 - 1.0;
    } else if (d2 < r.lower2) {
      v = 2.0 * r.lower2 / (r.lower2 + d2) - 1.0;
    }
    if (v > 0.0) total += r.weight * (v * v);
  }
  return total;
}

Result<void, ForceFieldTermError> DgDistanceTerm::gradient(const ForceFieldView& view,
                                                           std::span<double> gradient) const {
  check_dg_view(header_, view, &gradient);
  const std::size_t dim = view.dimension;
  for (const DgDistanceRecord& r : records_) {
    const double d2 = dg_squared_distance(view, r);
    double d = 0.0;
    double f = 0.0;
    if (d2 > r.upper2) {
      d = std::sqrt(d2);
      // Derivative of v^2 with respect to the distance, with the weight applied later: upper bound
      // 2 and distance 3 give 4 * 1.25 * 3/4 = 3.75.
      f = 4.0 * (d2 / r.upper2 - 1.0) * (d / r.upper2);
    } else if (d2 < r.lower2) {
      d = std::sqrt(d2);
      const double sum = d2 + r.lower2;
      // The bracket is -v, which makes f negative and lets descent separate the points. Lower
      // bound 2 and distance 1 give 32 * (-0.6) / 25 = -0.768.
      f = 8.0 * r.lower2 * d * (1.0 - 2.0 * r.lower2 / sum) / (sum * sum);
    } else {
      continue;
    }
    QM_ASSERT((std::size_t{std::max(r.i, r.j)} + 1) * dim <= gradient.size());
    for (std::size_t c = 0; c < dim; ++c) {
      const double diff = view.positions[r.i * dim + c] - view.positions[r.j * dim + c];
      // Dividing the difference by d gives the unit direction along this axis. For coincident
      // points that would be 0/0, so the division is skipped and the result is zero.
      const double g = d > 0.0 ? r.weight * f * diff / d : r.weight * f * diff;
      gradient[r.i * dim + c] += g;
      gradient[r.j * dim + c] -= g;
    }
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> DgDistanceTerm::clone_box() const {
  return std::make_unique<DgDistanceTerm>(*this);
}

void DgChiralTerm::add(const DgChiralRecord& record) {
  for (const std::uint32_t a : record.atoms) check_owner_points(header_, a);
  records_.push_back(record);
}

Result<double, ForceFieldTermError> DgChiralTerm::energy(const ForceFieldView& view) const {
  check_dg_view(header_, view, nullptr);
  double total = 0.0;
  for (const DgChiralRecord& r : records_) {
    const double volume = chiral_geometry(view, r).volume;
    // The comparison is signed, so a set of the wrong handedness counts as a violation: with a
    // lower bound of 5, a volume of -3 has an excess of -8 and adds 64 times the weight.
    if (volume < r.lower_volume) {
      const double excess = volume - r.lower_volume;
      total += r.weight * (excess * excess);
    } else if (volume > r.upper_volume) {
      const double excess = volume - r.upper_volume;
      total += r.weight * (excess * excess);
    }
  }
  return total;
}

Result<void, ForceFieldTermError> DgChiralTerm::gradient(const ForceFieldView& view, std::span<double> gradient) const {
  check_dg_view(header_, view, &gradient);
  const std::size_t dim = view.dimension;
  for (const DgChiralRecord& r : records_) {
    const ChiralGeometry g = chiral_geometry(view, r);
    double bound = 0.0;
    if (g.volume < r.lower_volume) {
      bound = r.lower_volume;
    } else if (g.volume > r.upper_volume) {
      bound = r.upper_volume;
    } else {
      continue;
    }
    // Keeps the sign of the violation: a volume of -3 against a lower bound of 5 gives -8 times
    // the weight, so descent raises the volume.
    const double f = r.weight * (g.volume - bound);
    // The derivative of the volume with respect to each vector is the cross product of the other
    // two, taken in cyclic order. Reversing the operands of one product would flip the sign for
    // that atom.
    const Vec3 c23 = cross(g.v2, g.v3);
    const Vec3 c31 = cross(g.v3, g.v1);
    const Vec3 c12 = cross(g.v1, g.v2);
    QM_ASSERT((std::size_t{*std::max_element(r.atoms.begin(), r.atoms.end())} + 1) * dim <= gradient.size());
    add_to(gradient, r.atoms[0] * dim, f * c23);
    add_to(gradient, r.atoms[1] * dim, f * c31);
    add_to(gradient, r.atoms[2] * dim, f * c12);
    // Atom 4 is the origin of all three vectors, so moving it changes each of them by the opposite
    // amount. Its share is the negated sum, and the four contributions cancel.
    add_to(gradient, r.atoms[3] * dim, -(f * (c23 + c31 + c12)));
  }
  return {};
}

std::unique_ptr<ForceFieldContribution> DgChiralTerm::clone_box() const {
  return std::make_unique<DgChiralTerm>(*this);
}

void DgFourthDimensionTerm::add(const DgFourthDimensionRecord& record) {
  check_owner_points(header_, record.point);
  records_.push_back(record);
}

Result<double, ForceFieldTermError> DgFourthDimensionTerm::energy(const ForceFieldView& view) const {
  check_dg_view(header_, view, nullptr);
  double total = 0.0;
  for (const DgFourthDimensionRecord& r : records_) {
    const double x4 = view.positions[fourth_coordinate(view, r)];
    // The lowest energy is at x4 = 0 on either side, so minimising draws the point back into the
    // first three dimensions.
    total += r.weight * (x4 * x4);
  }
  return total;
}

Result<void, ForceFieldTermError> DgFourthDimensionTerm::gradient(const ForceFieldView& view,
                                                                  std::span<double> gradient) const {
  check_dg_view(header_, view, &gradient);
  for (const DgFourthDimensionRecord& r : records_) {
    const std::size_t at = fourth_coordinate(view, r);
    QM_ASSERT(at < gradient.size());
    // Only the fourth slot of the point is touched. The value is added to what the array holds, so
    // a point recorded twice is pulled by the sum of its weights.
    gradient[at] += r.weight * view.positions[at];
  }
  return {};
}

// The copy carries the header along with the records, so the clone passes or fails the same owner
// checks and can then be extended independently.
std::unique_ptr<ForceFieldContribution> DgFourthDimensionTerm::clone_box() const {
  return std::make_unique<DgFourthDimensionTerm>(*this);
}

}  // namespace quillmere::forcefields
