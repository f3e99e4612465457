// Geometry checks of an embedding attempt.
#include "quillmere/conformer/attempt_checks.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <set>

#include "attempt_support.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"

namespace quillmere::conformer {

namespace {

struct CheckVec {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};
CheckVec operator-(CheckVec a, CheckVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(CheckVec a, CheckVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
CheckVec cross(CheckVec a, CheckVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

Result<CheckVec, EmbeddingError> point_xyz(const PointBuffer& points, std::uint64_t index) {
  if (index >= points.size()) return fail(EmbeddingError::Input{"point index out of range"});
  if (points.dim < 3) return fail(EmbeddingError::Input{"point dimension less than three"});
  const double* p = points.coords.data() + index * points.dim;
  return CheckVec{p[0], p[1], p[2]};
}

// A unit vector, or nothing for a vector too short to have a direction. Two coincident points are
// a transient geometry of one random attempt: the check fails and the next attempt runs, rather
// than the whole call ending.
std::optional<CheckVec> unit(CheckVec v) {
  const double length = std::sqrt(dot(v, v));
  if (!(length >= 1e-16)) return std::nullopt;
  return CheckVec{v.x / length, v.y / length, v.z / length};
}

bool same_side(CheckVec a, CheckVec b, CheckVec c, CheckVec d, CheckVec p, double tolerance) {
  const CheckVec normal = cross(b - a, c - a);
  const double d1 = dot(normal, d - a);
  const double d2 = dot(normal, p - a);
  if (std::fabs(d1) < tolerance || std::fabs(d2) < tolerance) return false;
  return (d1 < 0.0 && d2 < 0.0) || (d1 >= 0.0 && d2 >= 0.0);
}

Result<bool, EmbeddingError> center_in_volume(const PointBuffer& points, const ChiralSet& set, double tolerance) {
  QM_TRY(const CheckVec p0, point_xyz(points, set.center));
  QM_TRY(const CheckVec p1, point_xyz(points, set.neighbors[0]));
  QM_TRY(const CheckVec p2, point_xyz(points, set.neighbors[1]));
  QM_TRY(const CheckVec p3, point_xyz(points, set.neighbors[2]));
  QM_TRY(const CheckVec p4, point_xyz(points, set.neighbors[3]));
  return same_side(p1, p2, p3, p4, p0, tolerance) && same_side(p2, p3, p4, p1, p0, tolerance) &&
         same_side(p3, p4, p1, p2, p0, tolerance) && same_side(p4, p1, p2, p3, p0, tolerance);
}

// Whether the centre lies inside its neighbours' tetrahedron or, where one neighbour is a
// hydrogen, beyond a face holding that hydrogen by at most `reach` (in the units of the
// coordinates), measured from the face's plane. The face of the other three neighbours is never
// passed, so the hand read from them about the centre stays the set's.
Result<bool, EmbeddingError> center_near_volume(const PointBuffer& points, const ChiralSet& set, double reach) {
  QM_TRY(const CheckVec centre, point_xyz(points, set.center));
  std::array<CheckVec, 4> p;
  for (std::size_t k = 0; k < 4; ++k) {
    QM_TRY(p[k], point_xyz(points, set.neighbors[k]));
  }
  for (std::size_t k = 0; k < 4; ++k) {
    const CheckVec a = p[(k + 1) % 4];
    const auto normal = unit(cross(p[(k + 2) % 4] - a, p[(k + 3) % 4] - a));
    if (!normal) return false;
    const double vertex = dot(*normal, p[k] - a);
    if (vertex == 0.0) return false;
    const double beyond = vertex < 0.0 ? dot(*normal, centre - a) : -dot(*normal, centre - a);
    const bool face_holds_hydrogen = set.hydrogen < 4 && set.hydrogen != k;
    if (beyond > (face_holds_hydrogen ? reach : 0.0)) return false;
  }
  return true;
}

}  // namespace

Result<double, EmbeddingError> chiral_volume(const PointBuffer& points, const std::array<std::uint64_t, 4>& atoms) {
  std::array<CheckVec, 4> p;
  for (std::size_t k = 0; k < 4; ++k) {
    if (atoms[k] >= points.size()) return fail(field_input_error("chiral point index out of range"));
    if (points.dim < 3) return fail(field_input_error("chiral point dimension less than three"));
    const double* c = points.coords.data() + atoms[k] * points.dim;
    p[k] = {c[0], c[1], c[2]};
  }
  return dot(p[0] - p[3], cross(p[1] - p[3], p[2] - p[3]));
}

Result<bool, EmbeddingError> check_chiral_volumes(const PointBuffer& points, const ChiralSets& sets) {
  for (const auto& set : sets) {
    QM_TRY(const double v, chiral_volume(points, set->neighbors));
    const double lower = set->volume_lower;
    const double upper = set->volume_upper;
    const bool negative = std::signbit(v);
    if (lower > 0.0 && v < lower && (negative || v / lower < 0.8)) return false;
    if (upper < 0.0 && v > upper && (!negative || v / upper < 0.8)) return false;
  }
  return true;
}

Result<bool, EmbeddingError> check_tetrahedral_centers(const PointBuffer& points, const ChiralSets& sets) {
  for (const auto& set : sets) {
    QM_TRY(const CheckVec centre, point_xyz(points, set->center));
    std::array<CheckVec, 4> u;
    for (std::size_t k = 0; k < 4; ++k) {
      QM_TRY(const CheckVec neighbour, point_xyz(points, set->neighbors[k]));
      const auto direction = unit(centre - neighbour);
      if (!direction) return false;
      u[k] = *direction;
    }
    const double limit = set->in_fused_small_rings ? 0.125 : 0.5;
    const double products[] = {dot(cross(u[0], u[1]), u[2]), dot(cross(u[0], u[1]), u[3]), dot(cross(u[0], u[2]), u[3]),
                               dot(cross(u[1], u[2]), u[3])};
    for (const double product : products)
      if (std::fabs(product) < limit) return false;
    QM_TRY(const bool inside, center_in_volume(points, *set, 0.3));
    if (!inside) return false;
  }
  return true;
}

Result<bool, EmbeddingError> check_double_bond_geometry(const PointBuffer& points,
                                                        std::span<const DoubleBondEnd> ends) {
  for (const DoubleBondEnd& end : ends) {
    QM_TRY(const CheckVec neighbour, point_xyz(points, end.neighbor));
    QM_TRY(const CheckVec atom, point_xyz(points, end.atom));
    QM_TRY(const CheckVec other, point_xyz(points, end.other));
    const auto u = unit(atom - neighbour);
    const auto w = unit(atom - other);
    if (!u || !w) return false;
    if (dot(*u, *w) + 1.0 < 0.001) return false;
  }
  return true;
}

Result<bool, EmbeddingError> final_chiral_checks(const PointBuffer& points, const ChiralSets& sets,
                                                 const BoundsMatrix& bounds, bool track_failures,
                                                 EmbedFailureCounts& counts) {
  QM_TRY(const bool volumes, check_chiral_volumes(points, sets));
  if (!volumes) {
    QM_TRY_VOID(detail::count_failure(track_failures, counts, EmbedFailureKind::FinalChiralCenterCheck));
    return false;
  }
  std::set<std::uint64_t> atoms;
  for (const auto& set : sets) {
    if (set->neighbors[3] == set->center) continue;
    atoms.insert(set->center);
    for (const std::uint64_t a : set->neighbors) atoms.insert(a);
  }
  if (!atoms.empty() && *atoms.rbegin() > 2147483647u)
    return fail(EmbeddingError::Input{"chiral atom index exceeds source signed range"});
  if (atoms.size() >= 2) {
    for (auto a = atoms.begin(); a != atoms.end(); ++a) {
      for (auto b = std::next(a); b != atoms.end(); ++b) {
        QM_TRY(const CheckVec pa, point_xyz(points, *a));
        QM_TRY(const CheckVec pb, point_xyz(points, *b));
        if (*b >= bounds.dimension())
          return fail(
              EmbeddingError::Bounds{BoundsMatrixError::IndexOutOfBounds{MatrixAxis::Column, *b, bounds.dimension()}});
        const CheckVec diff = pa - pb;
        const double d = std::sqrt(dot(diff, diff));
        const double lower = bounds.lower(*b, *a);
        const double upper = bounds.upper(*a, *b);
        if ((d < lower && std::fabs(d - lower) > 0.1 * upper) || (d > upper && std::fabs(d - upper) > 0.1 * upper)) {
          QM_TRY_VOID(detail::count_failure(track_failures, counts, EmbedFailureKind::FinalChiralBoundsCheck));
          return false;
        }
      }
    }
  }
  for (const auto& set : sets) {
    if (set->neighbors[3] == set->center) continue;
    // A three-membered ring holds two neighbours 60 degrees apart, and a ring fused trans across it
    // lays the centre in the face of its other three or a little beyond it (trans-cyclohexene oxide
    // and its aziridine; the aziridine fused trans on tetralin, whose force-field minimum has its ring
    // carbon 0.05 beyond the face of its hydrogen, nitrogen and aryl carbon): the centre may pass a
    // face holding its hydrogen by a tenth of an angstrom, and no other face.
    QM_TRY(const bool inside,
           set->in_three_ring ? center_near_volume(points, *set, 0.1) : center_in_volume(points, *set, 0.1));
    if (!inside) {
      QM_TRY_VOID(detail::count_failure(track_failures, counts, EmbedFailureKind::CenterInVolumeCheck));
      return false;
    }
  }
  return true;
}

Result<bool, EmbeddingError> check_tetrahedral_classes(const PointBuffer& points, const ChiralSets& sets,
                                                       const model::Topology& topology) {
  std::vector<types::AtomId> centres;
  for (const auto& set : sets) {
    if (set->center >= topology.atom_count()) return fail(EmbeddingError::Input{"point index out of range"});
    const model::Atom& atom = topology.atoms()[set->center];
    const types::ChiralTag tag = atom.properties.chiral_tag;
    if ((tag == types::ChiralTag::TetrahedralCw || tag == types::ChiralTag::TetrahedralCcw) &&
        atom.element.atomic_number() >= 15)
      centres.push_back(atom.id);
  }
  if (centres.empty() || !core::nontetrahedral_stereo_enabled()) return true;
  if (points.size() != topology.atom_count()) return fail(EmbeddingError::Input{"point index out of range"});
  std::vector<model::Point3D> positions(points.size());
  for (std::uint64_t a = 0; a < points.size(); ++a) {
    QM_TRY(const CheckVec p, point_xyz(points, a));
    positions[a] = {p.x, p.y, p.z};
  }
  for (const types::AtomId centre : centres) {
    // A neighbour on top of the centre is a transient geometry of one attempt, as in the other checks.
    const auto read = core::classify_nontetrahedral_center(topology, positions, centre);
    if (!read || read->has_value()) return false;
  }
  return true;
}

Result<bool, EmbeddingError> check_double_bond_stereo(const PointBuffer& points,
                                                      std::span<const StereoDoubleBond> bonds) {
  for (const StereoDoubleBond& bond : bonds) {
    std::array<CheckVec, 4> a;
    for (std::size_t k = 0; k < 4; ++k) {
      QM_TRY(a[k], point_xyz(points, bond.atoms[k]));
    }
    const CheckVec axis = a[2] - a[1];
    const CheckVec e1 = cross(a[0] - a[1], axis);
    const CheckVec e2 = cross(a[3] - a[2], axis);
    const double c = dot(e1, e2) / std::sqrt(dot(e1, e1) * dot(e2, e2));
    const double theta = c <= -1.0 ? std::numbers::pi : c >= 1.0 ? 0.0 : std::acos(c);
    const double value = theta - std::numbers::pi / 2.0;
    if (static_cast<double>(bond.sign) * value < 0.0) return false;
  }
  return true;
}

}  // namespace quillmere::conformer
