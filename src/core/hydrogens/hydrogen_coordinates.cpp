/*
 * Works out where one new hydrogen goes, using the coordinate rows of its parent and the parent's
 * other neighbours. place_hydrogen checks the ids and the row count, then chooses a rule by how
 * many neighbours the parent has through bonds no newer than the hydrogen's own. The rules build a
 * direction from vectors that run from neighbour to parent, and step one bond length along it.
 * Because earlier hydrogens on the same parent count as neighbours, their rows must be filled in
 * before the next one is placed. Nothing is written here: the point or an error goes back to the
 * caller.
 */
#include "quillmere/core/hydrogens/hydrogen_coordinates.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::core {
namespace {

// Compared with squared lengths, so 0.0001 stands for a length of 0.01. For the cross product of
// two unit vectors it means a sine of 0.01.
constexpr double k_squared_tolerance = 0.0001;
constexpr double k_length_tolerance = 2.220446049250313e-16;
// Bounds the triple product of three unit vectors, which is 0 when they lie in one plane and about
// 0.77 for ideal tetrahedral directions.
constexpr double k_coplanar_threshold = 0.1;
// The turns start from the direction pointing away from the neighbour, so turning by 70.5 degrees
// leaves 109.5 between the two bonds, and turning by 60 leaves 120.
constexpr double k_sp3_turn = 1.2309632681390805;          // 180 - 109.471 degrees
constexpr double k_sp2_turn = 1.0471975511965976;          // 60 degrees
constexpr double k_half_tetrahedral = 0.9553146927253563;  // 109.471 / 2 degrees
// Enough for every case that is placed by a rule; larger shells take the generic direction.
constexpr std::size_t k_kept_neighbors = 8;

Point3D operator+(Point3D a, Point3D b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3D operator-(Point3D a, Point3D b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3D operator-(Point3D a) { return {-a.x, -a.y, -a.z}; }
Point3D operator*(double s, Point3D a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Point3D a, Point3D b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3D cross(Point3D a, Point3D b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(Point3D a) { return std::sqrt(dot(a, a)); }

// "Below the tolerance" also catches NaN, so a non-finite vector is reported, never propagated.
bool too_short(double len) { return !(len >= k_length_tolerance) || !std::isfinite(len); }

// Empty for a zero vector and for one whose squared length is NaN or overflows, so callers must
// decide what a missing direction means.
std::optional<Point3D> normalized(Point3D v) {
  const double len = length(v);
  if (too_short(len)) return std::nullopt;
  return (1.0 / len) * v;
}

// Neighbours through bonds no newer than `max_bond`, in adjacency order; only the first few are kept.
struct ActiveNeighbors {
  std::array<AtomId, k_kept_neighbors> atoms{};
  // Counts past the capacity of `atoms`, so loops over `atoms` must stop at the smaller of the
  // two.
  std::size_t count = 0;
};

ActiveNeighbors active_neighbors(const model::Topology& topology, AtomId atom, BondId max_bond) {
  ActiveNeighbors out;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (e.bond > max_bond) continue;
    if (out.count < k_kept_neighbors) out.atoms[out.count] = e.neighbor;
    ++out.count;
  }
  return out;
}

// Adds two directions and turns the result to the side of `reference`. Opposite directions cancel,
// so `a` turned 90 degrees in the xy plane stands in: a = (1,0,0), b = (-1,0,0) gives (0,1,0), and
// a reference of (0,-1,0) flips that to (0,-1,0).
Point3D oriented_pair_sum(Point3D reference, Point3D a, Point3D b) {
  Point3D c = a + b;
  if (dot(c, c) < k_squared_tolerance) c = {-a.y, a.x, a.z};
  if (dot(c, reference) < 0) c = -c;
  return c;
}

// Flat drawings use unit bonds. In 3D the two table radii are added, and an element without a row
// contributes 0.
double bond_length(const model::Topology& topology, AtomId parent, bool is_3d) {
  if (!is_3d) return 1.0;
  const PeriodicTable& table = periodic_table();
  const ElementRow* h = table.find(1);
  const ElementRow* p = table.find(topology.atom(parent).element.atomic_number());
  return (h ? h->rb0 : 0.0) + (p ? p->rb0 : 0.0);
}

}  // namespace

// Rodrigues' formula, with `theta` in radians. The axis may have any usable length because it is
// normalized here, while `v` keeps its own length.
std::optional<Point3D> rotate_about_axis(Point3D v, Point3D axis, double theta) {
  const auto k = normalized(axis);
  if (!k) return std::nullopt;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  return c * v + s * cross(*k, v) + (dot(*k, v) * (1.0 - c)) * *k;
}

std::optional<double> angle_between(Point3D a, Point3D b) {
  const double p = std::sqrt(dot(a, a) * dot(b, b));
  if (too_short(p)) return std::nullopt;
  const double c = dot(a, b) / p;
  if (!std::isfinite(c)) return std::nullopt;
  // Rounding can push the cosine slightly outside [-1, 1], where acos would return NaN.
  if (c <= -1) return std::numbers::pi;
  if (c >= 1) return 0.0;
  return std::acos(c);
}

// Swaps two non-zero components and negates one so the dot product vanishes: (3,4,0) becomes
// (4,-3,0), then (0.8,-0.6,0). A vector along a single axis gets another coordinate axis, and the
// zero vector gets nothing.
std::optional<Point3D> perpendicular_unit(Point3D v) {
  // NaN compares unequal to zero, so it counts as a non-zero component.
  const bool x = v.x != 0;
  const bool y = v.y != 0;
  const bool z = v.z != 0;
  Point3D p;
  if (x && y)
    p = {v.y, -v.x, 0};
  else if (x && z)
    p = {v.z, 0, -v.x};
  else if (x)
    p = {0, 1, 0};
  else if (y && z)
    p = {0, v.z, -v.y};
  else if (y || z)
    p = {1, 0, 0};
  else
    return std::nullopt;
  return normalized(p);
}

Result<Point3D, HydrogenError> place_hydrogen(const model::Topology& topology, const HydrogenAddition& addition,
                                              const PlacementContext& ctx, std::span<const Point3D> rows) {
  const auto plan_error = [&](std::string_view reason) {
    return HydrogenError{HydrogenError::InvalidAdditionPlan{.addition = ctx.addition_index, .reason = reason}};
  };
  const auto placement_error = [&](std::string_view reason) {
    return HydrogenError{HydrogenError::CoordinatePlacement{
        .addition = ctx.addition_index, .dimension = ctx.dimension, .conformer = ctx.conformer_id, .reason = reason}};
  };
  const std::uint64_t n_atoms = topology.atom_count();
  if (index(addition.parent) >= n_atoms || index(addition.atom) >= n_atoms ||
      index(addition.bond) >= topology.bond_count()) {
    return fail(plan_error("addition names an atom or bond outside the topology"));
  }
  // The reads of `rows` below are unchecked and rely on there being one row per atom.
  if (rows.size() != n_atoms) return fail(plan_error("coordinate rows do not match the atom count"));

  const AtomId parent = addition.parent;
  const model::AtomProperties& pa = topology.atom(parent).properties;
  const Point3D p = rows[index(parent)];
  const Point3D current = rows[index(addition.atom)];
  const double len = bond_length(topology, parent, ctx.is_3d);
  const ActiveNeighbors active = active_neighbors(topology, parent, addition.bond);

  // The other neighbours, in active order; the hydrogen itself is one of the active ones.
  std::array<AtomId, k_kept_neighbors> others{};
  std::size_t n_others = 0;
  bool saw_hydrogen = false;
  for (std::size_t i = 0; i < std::min(active.count, k_kept_neighbors); ++i) {
    if (active.atoms[i] == addition.atom)
      saw_hydrogen = true;
    else
      others[n_others++] = active.atoms[i];
  }
  // With more than eight active neighbours the hydrogen may lie beyond the kept ones, so not
  // seeing it proves nothing then.
  if (active.count == 0 || (active.count <= k_kept_neighbors && !saw_hydrogen)) {
    return fail(plan_error("the new atom is not bonded to its parent"));
  }
  // `m` includes the hydrogen itself, so m == 4 means three other neighbours.
  const std::size_t m = active.count;

  if (m == 1) return ctx.is_3d ? p + Point3D{0, 0, len} : p + Point3D{len, 0, 0};

  if (m == 2) {
    const AtomId n = others[0];
    const Point3D d = p - rows[index(n)];
    // A neighbour within 0.01 of the parent gives no usable direction, so the hydrogen is put on
    // the parent instead of failing.
    if (dot(d, d) < k_squared_tolerance) return p;
    const Point3D u = (1.0 / length(d)) * d;
    // Straight on from the neighbour; this stands for any hybridization other than Sp3 and Sp2.
    Point3D t = u;
    if (pa.hybridization == model::Hybridization::Sp3) {
      // Turning about z keeps a flat drawing in its plane. With u = (1,0,0) the SP3 turn gives
      // about (0.33, 0.94, 0), which is 109.5 degrees from the neighbour.
      Point3D axis{0, 0, 1};
      if (ctx.is_3d) {
        const auto perp = perpendicular_unit(u);
        if (!perp) return fail(placement_error("SP3 perpendicular axis is zero"));
        axis = *perp;
      }
      const auto r = rotate_about_axis(u, axis, k_sp3_turn);
      if (!r) return fail(placement_error("SP3 rotation axis is zero"));
      t = *r;
    } else if (pa.hybridization == model::Hybridization::Sp2) {
      Point3D axis{0, 0, 1};
      if (ctx.is_3d) {
        const auto perp = perpendicular_unit(u);
        if (!perp) return fail(placement_error("SP2 default perpendicular axis is zero"));
        axis = *perp;
      }
      const ActiveNeighbors of_n = active_neighbors(topology, n, addition.bond);
      // The count includes the parent, so two or more means the neighbour has a further atom that
      // can define a plane.
      if (of_n.count >= 2) {
        const model::AdjacencyEntry* link = nullptr;
        for (const model::AdjacencyEntry& e : topology.neighbors(parent)) {
          if (e.neighbor == n && e.bond <= addition.bond) {
            link = &e;
            break;
          }
        }
        if (!link) return fail(plan_error("active parent-neighbor bond is missing"));
        const model::Bond& b = topology.bond(link->bond);
        if (b.order == model::BondOrder::Double || b.is_aromatic || b.is_conjugated) {
          const AtomId* far = nullptr;
          for (std::size_t i = 0; i < std::min(of_n.count, k_kept_neighbors); ++i) {
            if (of_n.atoms[i] != parent) {
              far = &of_n.atoms[i];
              break;
            }
          }
          if (!far) return fail(plan_error("source neighbor-not precondition has no matching active neighbor"));
          const auto w = normalized(rows[index(*far)] - rows[index(n)]);
          if (!w) return fail(placement_error("SP2 neighboring direction is zero"));
          // This axis continues the turn from `w` to `u`, which puts the hydrogen trans to the far
          // atom. With u = (1,0,0) and w = (-0.5,0.87,0) the axis points along -z, and the
          // hydrogen's direction is (0.5,-0.87,0), across from the far atom.
          const Point3D c = cross(*w, u);
          // When the far atom, neighbour and parent are nearly in line there is no plane, so the
          // default axis stays.
          if (dot(c, c) >= k_squared_tolerance) axis = c;
        }
      }
      const auto r = rotate_about_axis(u, axis, k_sp2_turn);
      if (!r) return fail(placement_error("SP2 rotation axis is zero"));
      t = *r;
    }
    return p + len * t;
  }

  if (m == 3) {
    Point3D r1 = p - rows[index(others[0])];
    Point3D r2 = p - rows[index(others[1])];
    // NaN compares false here and goes on to `normalized`, which turns it into an error.
    if (dot(r1, r1) < k_squared_tolerance || dot(r2, r2) < k_squared_tolerance) return p;
    const auto u1 = normalized(r1);
    if (!u1) return fail(placement_error("degree-three first neighbor vector is not finite"));
    const auto u2 = normalized(r2);
    if (!u2) return fail(placement_error("degree-three second neighbor vector is not finite"));
    r1 = *u1;
    r2 = *u2;
    const Point3D sum = r1 + r2;
    // Neighbours on opposite sides cancel out and leave no preferred direction, so the hydrogen
    // keeps its present row.
    if (dot(sum, sum) < k_squared_tolerance) return current;
    const auto d = normalized(sum);
    if (!d) return fail(placement_error("degree-three direction is not finite"));
    Point3D t = *d;
    if (ctx.is_3d && pa.hybridization == model::Hybridization::Sp3) {
      // The axis lies in the plane of the two bonds, at right angles to their bisector, so the
      // turn lifts the hydrogen out of that plane, to the side opposite cross(r1, r2). Swapping
      // the neighbours' order would change the side.
      const Point3D axis = cross(cross(r1, r2), *d);
      const auto r = too_short(length(axis)) ? std::nullopt : rotate_about_axis(*d, axis, k_half_tetrahedral);
      if (!r) return fail(placement_error("degree-three SP3 rotation axis is zero"));
      t = *r;
    }
    return p + len * t;
  }

  if (m == 4) {
    std::array<Point3D, 3> r{};
    for (std::size_t i = 0; i < 3; ++i) r[i] = p - rows[index(others[i])];
    for (const Point3D& v : r) {
      if (dot(v, v) < k_squared_tolerance) return p;
    }
    for (Point3D& v : r) {
      const auto u = normalized(v);
      if (!u) return fail(placement_error("degree-four neighbor vector is not finite"));
      v = *u;
    }
    Point3D t;
    if (ctx.is_3d) {
      // In a clear pyramid the sum points away from all three neighbours. Near flatness that sum
      // shrinks towards zero, so the plane's normal is used.
      if (std::abs(dot(r[2], cross(r[0], r[1]))) >= k_coplanar_threshold) {
        t = r[0] + r[1] + r[2];
      } else {
        Point3D n = cross(r[0], r[1]);
        // Two of the three bonds may be collinear and give no normal, so the other pairs are
        // tried. If all fail, the three lie along one line.
        if (dot(n, n) < k_squared_tolerance) n = cross(r[2], r[0]);
        if (dot(n, n) < k_squared_tolerance) n = cross(r[1], r[2]);
        if (dot(n, n) < k_squared_tolerance) return current;
        // A centre whose label was already assigned keeps its handedness with the new atom.
        if (pa.props.get(model::keys::k_cip_code) != nullptr) {
          // The sign tells on which side of the three directions `n` lies. For directions at 0,
          // 120 and 240 degrees in the xy plane it is +2.25, so `n` is kept for TetrahedralCcw and
          // reversed for TetrahedralCw.
          const double vol = dot(cross(r[0] - r[2], r[1] - r[2]), n - r[2]);
          if ((vol < 0 && pa.chiral_tag == model::ChiralTag::TetrahedralCcw) ||
              (vol > 0 && pa.chiral_tag == model::ChiralTag::TetrahedralCw)) {
            n = -n;
          }
        }
        t = n;
      }
    } else {
      const auto a12 = angle_between(r[0], r[1]);
      if (!a12) return fail(placement_error("degree-four angle 1-2 is not finite"));
      const auto a13 = angle_between(r[0], r[2]);
      if (!a13) return fail(placement_error("degree-four angle 1-3 is not finite"));
      const auto a23 = angle_between(r[1], r[2]);
      if (!a23) return fail(placement_error("degree-four angle 2-3 is not finite"));
      const double s1 = *a12 + *a13;
      const double s2 = *a12 + *a23;
      const double s3 = *a13 + *a23;
      // The middle direction has the smallest sum of angles to the other two; ties go to the lower
      // index. For 0, 90 and 180 degrees the sums are 270, 180 and 270, so index 1 is the middle,
      // and the hydrogen goes opposite that neighbour, into the open side.
      std::size_t middle = 0;
      if (s2 < s1 || s3 < s1) middle = (s2 <= s1 && s2 <= s3) ? 1 : 2;
      // `a` and `b` are the two directions other than the middle one.
      const Point3D& a = r[middle == 0 ? 1 : 0];
      const Point3D& b = r[middle == 2 ? 1 : 2];
      t = oriented_pair_sum(r[middle], a, b);
    }
    const auto u = normalized(t);
    if (!u) return fail(placement_error("degree-four direction is zero or not finite"));
    return p + len * *u;
  }

  // Five or more neighbours: no rule fits, so take the direction away from all of them (the free
  // site of an octahedral shell); a shell that cancels out leaves the atom where it is.
  Point3D away{};
  // Walks the full adjacency instead of `others`, which holds at most eight atoms. A neighbour on
  // top of the parent or with non-finite coordinates is skipped, not reported.
  for (const model::AdjacencyEntry& e : topology.neighbors(parent)) {
    if (e.bond > addition.bond || e.neighbor == addition.atom) continue;
    const auto u = normalized(p - rows[index(e.neighbor)]);
    if (u) away = away + *u;
  }
  if (dot(away, away) < k_squared_tolerance) return current;
  const auto u = normalized(away);
  if (!u) return current;
  return p + len * *u;
}

}  // namespace quillmere::core
