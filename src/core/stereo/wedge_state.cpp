// Wedge sense of a chosen wedge bond from the angular order of the centre's bonds in the drawing.
#include "quillmere/core/stereo/wedge_state.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "quillmere/core/stereo/permutation_swaps.hpp"

namespace quillmere::core {
namespace {

using errors::StereoRankError;
using types::BondDirection;
using types::ChiralTag;

struct Flat {
  double x = 0.0;
  double y = 0.0;
};

// 178.1 degrees: wider than this, the implicit hydrogen of a three-bond centre lies between them.
constexpr double k_straight_angle = 3.1084313978019007;
constexpr double k_zero_length = 1e-16;
// Two bonds whose directions from the centre differ by less than this (in radians, as the sine of
// the angle between them) lie on one ray of the drawing: their angular order, and so the wedge
// sense, would follow the atom numbering instead of the drawing. The arc cosine the angles come
// from cannot tell directions apart much below 1e-8.
constexpr double k_same_ray = 1e-7;

Result<Flat, StereoRankError> flat_point(const StereoConformerView& c, StereoCoordinateKind kind, AtomId atom) {
  const std::uint64_t i = index(atom);
  if (kind == StereoCoordinateKind::TwoD) {
    if (i >= c.points_2d.size())
      return fail(StereoRankError::SourceStateIndex{"conformer position", i, c.points_2d.size()});
    return Flat{c.points_2d[i].x, c.points_2d[i].y};
  }
  if (i >= c.points_3d.size())
    return fail(StereoRankError::SourceStateIndex{"conformer position", i, c.points_3d.size()});
  return Flat{c.points_3d[i].x, c.points_3d[i].y};
}

// The unit vector from `from` to `to`, or nothing when the two points coincide.
std::optional<Flat> unit(Flat from, Flat to) noexcept {
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len < k_zero_length) return std::nullopt;
  return Flat{dx / len, dy / len};
}

bool on_one_ray(Flat u, Flat v) noexcept {
  return u.x * v.x + u.y * v.y > 0.0 && std::fabs(u.x * v.y - u.y * v.x) < k_same_ray;
}

struct BondAngle {
  BondId bond{};
  double angle = 0.0;
};

}  // namespace

Result<BondDirection, StereoRankError> determine_bond_wedge_state(const model::Topology& topology, BondId bond,
                                                                  AtomId center, StereoCoordinateKind kind,
                                                                  const StereoConformerView* conformer) {
  if (index(bond) >= topology.bond_count()) return fail(StereoRankError::BondOutOfRange{bond, topology.bond_count()});
  const model::Bond& wedge = topology.bond(bond);
  if (wedge.order != types::BondOrder::Single) return fail(StereoRankError::NonSingleBond{bond});
  if (kind == StereoCoordinateKind::None) return wedge.direction;
  if (conformer == nullptr) return fail(StereoRankError::SourcePrecondition{"wedge state needs a conformer"});
  if (wedge.begin != center && wedge.end != center) {
    return fail(StereoRankError::SourcePrecondition{"wedge center is not an atom of the bond"});
  }
  if (index(center) >= topology.atom_count()) {
    return fail(StereoRankError::SourceStateIndex{"center", index(center), topology.atom_count()});
  }
  const ChiralTag tag = topology.atom(center).properties.chiral_tag;
  if (tag != ChiralTag::TetrahedralCw && tag != ChiralTag::TetrahedralCcw) {
    return fail(StereoRankError::UnsupportedCenterTag{center, tag});
  }

  QM_TRY(const Flat origin, flat_point(*conformer, kind, center));
  const AtomId far = wedge.begin == center ? wedge.end : wedge.begin;
  QM_TRY(const Flat far_point, flat_point(*conformer, kind, far));
  const std::optional<Flat> ref = unit(origin, far_point);
  if (!ref) return wedge.direction;

  const auto row = topology.adjacency().neighbors(center);
  std::vector<BondAngle> by_angle;
  by_angle.reserve(row.size());
  by_angle.push_back({bond, 0.0});
  std::vector<BondId> adjacency_order;
  adjacency_order.reserve(row.size());
  std::vector<Flat> rays;
  rays.reserve(row.size());
  rays.push_back(*ref);
  for (const model::AdjacencyEntry& e : row) {
    adjacency_order.push_back(e.bond);
    if (e.bond == bond) continue;
    if (index(e.bond) >= topology.bond_count()) {
      return fail(StereoRankError::BondOutOfRange{e.bond, topology.bond_count()});
    }
    const model::Bond& other = topology.bond(e.bond);
    if (other.begin != center && other.end != center) return fail(StereoRankError::CenterNotIncident{e.bond, center});
    QM_TRY(const Flat p, flat_point(*conformer, kind, other.begin == center ? other.end : other.begin));
    const std::optional<Flat> v = unit(origin, p);
    if (!v) return wedge.direction;
    // As with a bond of no length, the drawing gives no sense: the bond keeps its own direction.
    if (std::ranges::any_of(rays, [&](const Flat& r) { return on_one_ray(r, *v); })) return wedge.direction;
    rays.push_back(*v);
    double angle = std::acos(std::clamp(ref->x * v->x + ref->y * v->y, -1.0, 1.0));
    if (ref->x * v->y - ref->y * v->x < -k_zero_length) angle = 2.0 * std::numbers::pi - angle;
    // Before the first entry that is not smaller, so a bond at angle 0 precedes the reference.
    const auto at = std::ranges::find_if(by_angle, [&](const BondAngle& b) { return !(b.angle < angle); });
    by_angle.insert(at, {e.bond, angle});
  }

  std::vector<BondId> angle_order;
  angle_order.reserve(by_angle.size());
  for (const BondAngle& b : by_angle) angle_order.push_back(b.bond);
  auto swaps = count_permutation_swaps(adjacency_order, angle_order);
  if (!swaps) return fail(StereoRankError::StereoOrder{std::move(swaps).error()});
  std::uint32_t n_swaps = *swaps;
  if (by_angle.size() == 3 && by_angle[2].angle - by_angle[1].angle >= k_straight_angle) ++n_swaps;

  const bool odd = (n_swaps % 2) == 1;
  if (tag == ChiralTag::TetrahedralCcw) return odd ? BondDirection::BeginDash : BondDirection::BeginWedge;
  return odd ? BondDirection::BeginWedge : BondDirection::BeginDash;
}

Result<BondDirection, StereoRankError> center_wedge_direction(const model::Topology& topology, BondId bond,
                                                              const CenterWedge& entry, StereoCoordinateKind kind,
                                                              const StereoConformerView* conformer) {
  if (entry.direction) return *entry.direction;
  return determine_bond_wedge_state(topology, bond, entry.center, kind, conformer);
}

}  // namespace quillmere::core
