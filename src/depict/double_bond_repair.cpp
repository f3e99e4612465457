// Stereo double bonds drawn with the wrong configuration, set right by reflecting part of the
// drawing: the far side of a chain bond, a stretch of ring for a ring bond.
#include "double_bond_repair.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "graph_facts.hpp"
#include "quillmere/core/stereo/bond_stereo_code.hpp"

namespace quillmere::depict {
namespace {

struct Point {
  double x = 0.0;
  double y = 0.0;
};

struct StereoBond {
  std::uint64_t bond = 0;
  std::uint64_t a = 0, b = 0;  // the double bond's ends
  std::uint64_t x = 0, y = 0;  // their stereo atoms
  bool cis = false;
};

// A neighbour this close to the bond's line is on neither side of it.
constexpr double k_on_line = 1e-3;
// Two atoms nearer than this are drawn on one spot.
constexpr double k_clash = 0.35;
// A neighbour nearer than this to a double bond's line may be turned over it alone.
constexpr double k_near_line = 0.5;

double cross_of(Point o, Point p, Point q) { return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x); }

Point at(const std::vector<model::Point2D>& points, std::uint64_t a) { return {points[a].x, points[a].y}; }

std::vector<StereoBond> stereo_bonds(const model::Topology& topology) {
  std::vector<StereoBond> out;
  for (const model::Bond& bond : topology.bonds()) {
    const types::BondStereo s = bond.stereo;
    const bool cis = s == types::BondStereo::Z || s == types::BondStereo::Cis;
    const bool trans = s == types::BondStereo::E || s == types::BondStereo::Trans;
    if (bond.order != types::BondOrder::Double || (!cis && !trans) || bond.stereo_atoms().size() != 2) continue;
    // The stereo atom of each end, whichever order they are listed in.
    std::uint64_t x = index(bond.stereo_atoms()[0]), y = index(bond.stereo_atoms()[1]);
    const auto begin_row = topology.neighbors(bond.begin);
    if (std::ranges::find(begin_row, AtomId{x}, &model::AdjacencyEntry::neighbor) == begin_row.end()) std::swap(x, y);
    out.push_back({index(bond.id), index(bond.begin), index(bond.end), x, y, cis});
  }
  return out;
}

// The side of the bond's line an atom is drawn on: +1, -1, or 0 on the line.
int side_of(const StereoBond& s, const std::vector<model::Point2D>& points, std::uint64_t atom) {
  const double c = cross_of(at(points, s.a), at(points, s.b), at(points, atom));
  if (std::fabs(c) < k_on_line) return 0;
  return c > 0.0 ? 1 : -1;
}

// How far a drawing is from showing the configuration: 2 when a reader would find it the other
// way or not at all (`core::drawn_double_bond_cis`); else 1 when some pair of neighbours it might
// have compared instead shows it the other way; 0 when every pair shows it.
int drawn_error(const model::Topology& topology, const core::SourceRingInfo& rings, const StereoBond& s,
                const std::vector<model::Point2D>& points) {
  const std::optional<bool> read = core::drawn_double_bond_cis(topology, rings, BondId{s.bond}, points);
  if (!read || *read != s.cis) return 2;
  const int x = side_of(s, points, s.x);
  const int y = side_of(s, points, s.y);
  if (x == 0 || y == 0 || (x == y) != s.cis) return 1;
  for (const auto& [end, partner, stereo_atom, side] : {std::tuple{s.a, s.b, s.x, x}, std::tuple{s.b, s.a, s.y, y}}) {
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{end})) {
      const std::uint64_t n = index(e.neighbor);
      if (n != partner && n != stereo_atom && side_of(s, points, n) != -side) return 1;
    }
  }
  return 0;
}

int wrong(const model::Topology& topology, const core::SourceRingInfo& rings, const std::vector<StereoBond>& bonds,
          const std::vector<model::Point2D>& points) {
  int total = 0;
  for (const StereoBond& s : bonds) total += drawn_error(topology, rings, s, points);
  return total;
}

// The atoms reached from `start` without entering `stop` atoms.
std::vector<std::uint64_t> reached(const model::Topology& topology, std::span<const std::uint64_t> start,
                                   std::span<const std::uint64_t> stop) {
  std::vector<std::uint8_t> seen(topology.atom_count(), 0);
  for (std::uint64_t a : stop) seen[a] = 1;
  std::vector<std::uint64_t> out;
  for (std::uint64_t a : start) {
    if (seen[a] != 0) continue;
    seen[a] = 1;
    out.push_back(a);
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{out[i]})) {
      const std::uint64_t n = index(e.neighbor);
      if (seen[n] != 0) continue;
      seen[n] = 1;
      out.push_back(n);
    }
  }
  return out;
}

// The drawing with `moved` reflected across the line through `p` and `q`.
std::vector<model::Point2D> reflected(const std::vector<model::Point2D>& points, std::span<const std::uint64_t> moved,
                                      Point p, Point q) {
  std::vector<model::Point2D> out = points;
  const double dx = q.x - p.x, dy = q.y - p.y;
  const double dd = dx * dx + dy * dy;
  if (dd == 0.0) return out;
  for (std::uint64_t a : moved) {
    const double wx = points[a].x - p.x, wy = points[a].y - p.y;
    const double t = (wx * dx + wy * dy) / dd;
    out[a].x = p.x + 2.0 * t * dx - wx;
    out[a].y = p.y + 2.0 * t * dy - wy;
  }
  return out;
}

// The nearest approach of a moved atom to one that stayed.
double nearest(const std::vector<model::Point2D>& points, std::span<const std::uint64_t> moved) {
  std::vector<std::uint8_t> is_moved(points.size(), 0);
  for (std::uint64_t a : moved) is_moved[a] = 1;
  double best = std::numeric_limits<double>::infinity();
  for (std::uint64_t a : moved) {
    for (std::uint64_t o = 0; o < points.size(); ++o) {
      if (is_moved[o] != 0) continue;
      best = std::min(best, std::hypot(points[a].x - points[o].x, points[a].y - points[o].y));
    }
  }
  return best;
}

bool touches_fixed(std::span<const std::uint64_t> moved, const std::set<std::uint64_t>& fixed) {
  return std::ranges::any_of(moved, [&](std::uint64_t a) { return fixed.contains(a); });
}

// Keeps a candidate move when it leaves fewer configurations wrong and no atoms on one spot.
bool try_move(const model::Topology& topology, const core::SourceRingInfo& rings, std::vector<model::Point2D>& points,
              std::span<const std::uint64_t> moved, Point p, Point q, const std::vector<StereoBond>& bonds,
              const std::set<std::uint64_t>& fixed) {
  if (moved.empty() || touches_fixed(moved, fixed)) return false;
  std::vector<model::Point2D> candidate = reflected(points, moved, p, q);
  if (wrong(topology, rings, bonds, candidate) >= wrong(topology, rings, bonds, points) ||
      nearest(candidate, moved) < k_clash) {
    return false;
  }
  points = std::move(candidate);
  return true;
}

// The two neighbours of `end` other than `partner`, when it has two and both are drawn on one side
// of the bond's line (the side test of the drawing's own fault count).
std::optional<std::pair<std::uint64_t, std::uint64_t>> others_on_one_side(const model::Topology& topology,
                                                                          std::uint64_t end, std::uint64_t partner,
                                                                          const std::vector<model::Point2D>& points) {
  std::vector<std::uint64_t> others;
  for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{end}))
    if (index(e.neighbor) != partner) others.push_back(index(e.neighbor));
  if (others.size() != 2) return std::nullopt;
  const Point o = at(points, end), p = at(points, partner);
  if (cross_of(o, p, at(points, others[0])) * cross_of(o, p, at(points, others[1])) <= 1e-6) return std::nullopt;
  return std::pair{others[0], others[1]};
}

// The configurations drawn wrong, then the ends drawn with their other neighbours on one side.
std::pair<int, int> faults_of(const model::Topology& topology, const core::SourceRingInfo& rings,
                              const std::vector<StereoBond>& bonds, const std::vector<model::Point2D>& points) {
  int one_sided = 0;
  for (const StereoBond& s : bonds)
    one_sided += static_cast<int>(others_on_one_side(topology, s.a, s.b, points).has_value()) +
                 static_cast<int>(others_on_one_side(topology, s.b, s.a, points).has_value());
  return {wrong(topology, rings, bonds, points), one_sided};
}

// An end whose two other neighbours are drawn on one side of the bond's line, so that readers
// comparing different neighbours take opposite configurations (a ring atom whose third bond goes
// into its ring, such as a spoke inside a macrocycle), set right by moving one atom: a degree-one
// neighbour goes across from the end's other two bonds; else the neighbour nearer the line, when
// it is near, is turned over it; else the end goes inside the triangle of its three neighbours,
// where the line to each parts the other two. A move is kept when it draws no configuration worse,
// leaves fewer such ends, moves no atom of `fixed` and puts no atom on another.
bool fix_end_drawn_on_one_side(const model::Topology& topology, const core::SourceRingInfo& rings, const StereoBond& s,
                               const std::vector<StereoBond>& bonds, const std::set<std::uint64_t>& fixed,
                               std::vector<model::Point2D>& points) {
  const std::pair<int, int> before = faults_of(topology, rings, bonds, points);
  const auto keep = [&](std::uint64_t atom, model::Point2D to) {
    if (fixed.contains(atom)) return false;
    std::vector<model::Point2D> candidate = points;
    candidate[atom] = to;
    const std::pair<int, int> after = faults_of(topology, rings, bonds, candidate);
    const std::uint64_t moved[] = {atom};
    if (after.first > before.first || after >= before || nearest(candidate, moved) < k_clash) return false;
    points = std::move(candidate);
    return true;
  };
  for (const auto& [end, partner] : {std::pair{s.a, s.b}, std::pair{s.b, s.a}}) {
    const auto others = others_on_one_side(topology, end, partner, points);
    if (!others) continue;
    const Point o = at(points, end), p = at(points, partner);
    const auto unit = [&](std::uint64_t atom) {
      const double dx = points[atom].x - o.x, dy = points[atom].y - o.y;
      const double d = std::hypot(dx, dy);
      return d > 0.0 ? Point{dx / d, dy / d} : Point{};
    };
    for (const auto& [terminal, other] : {*others, std::pair{others->second, others->first}}) {
      if (topology.neighbors(AtomId{terminal}).size() != 1) continue;
      const Point u = unit(other), v = unit(partner);
      const double wx = -(u.x + v.x), wy = -(u.y + v.y), w = std::hypot(wx, wy);
      if (w < k_on_line) continue;
      const double length = std::hypot(points[terminal].x - o.x, points[terminal].y - o.y);
      if (keep(terminal, model::Point2D{o.x + wx / w * length, o.y + wy / w * length})) return true;
    }
    // The neighbour nearer the bond's line, when it is near, turned over to the line's other side.
    const double bond_length = std::hypot(p.x - o.x, p.y - o.y);
    if (bond_length > 0.0) {
      const auto off_line = [&](std::uint64_t atom) {
        return std::fabs(cross_of(o, p, at(points, atom))) / bond_length;
      };
      const std::uint64_t near = off_line(others->first) <= off_line(others->second) ? others->first : others->second;
      const std::uint64_t moved[] = {near};
      if (off_line(near) < k_near_line && keep(near, reflected(points, moved, o, p)[near])) return true;
    }
    const model::Point2D& m = points[others->first];
    const model::Point2D& n = points[others->second];
    if (keep(end, model::Point2D{(p.x + m.x + n.x) / 3.0, (p.y + m.y + n.y) / 3.0})) return true;
  }
  return false;
}

// The ring atoms after `p` going away from `q`, to the end of the ring.
std::vector<std::uint64_t> ring_walk(std::span<const std::uint64_t> ring, std::uint64_t p, std::uint64_t q) {
  const auto n = ring.size();
  const auto i = static_cast<std::size_t>(std::ranges::find(ring, p) - ring.begin());
  const bool forward = ring[(i + n - 1) % n] == q;
  std::vector<std::uint64_t> out;
  for (std::size_t k = 1; k < n; ++k) out.push_back(ring[forward ? (i + k) % n : (i + n - k) % n]);
  return out;
}

bool fix_ring_bond(const model::Topology& topology, const core::SourceRingInfo& rings, const StereoBond& s,
                   const std::vector<StereoBond>& bonds, const std::set<std::uint64_t>& fixed,
                   std::vector<model::Point2D>& points) {
  const auto& atom_rings = rings.atom_rings();
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    const auto row = atom_rings.row(r);
    const std::vector<std::uint64_t> ring(row.begin(), row.end());
    // Rings too small for a trans bond keep no configuration to draw.
    if (ring.size() < 8 || !detail::in_list(ring, s.a) || !detail::in_list(ring, s.b)) continue;
    for (const auto& [p, q] : {std::pair{s.b, s.a}, std::pair{s.a, s.b}}) {
      const std::vector<std::uint64_t> walk = ring_walk(ring, p, q);
      if (walk.empty() || walk.back() != q) continue;  // the two ends are not neighbours in this ring
      // The stretch alone, or with every neighbour of `p` but `q` turning over with it, so that the
      // end keeps its other neighbour across from its stereo atom (a fused five-ring flips whole).
      std::vector<std::uint64_t> others;
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{p})) {
        if (index(e.neighbor) != q) others.push_back(index(e.neighbor));
      }
      for (bool with_others : {false, true}) {
        for (std::size_t k = 1; k + 1 < walk.size(); ++k) {
          const std::uint64_t pivot = walk[k];
          std::vector<std::uint64_t> stretch(walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(k));
          if (with_others) stretch.insert(stretch.end(), others.begin(), others.end());
          const std::uint64_t stop[] = {p, pivot};
          const std::vector<std::uint64_t> moved = reached(topology, stretch, stop);
          if (std::ranges::find(moved, q) != moved.end()) continue;  // the stretch is held by another path
          if (try_move(topology, rings, points, moved, at(points, p), at(points, pivot), bonds, fixed)) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

void keep_double_bond_configurations(const model::Topology& topology, const core::SourceRingInfo& rings,
                                     const std::set<std::uint64_t>& fixed, std::vector<model::Point2D>& points) {
  if (points.size() != topology.atom_count()) return;
  const std::vector<StereoBond> bonds = stereo_bonds(topology);
  for (const StereoBond& s : bonds) {
    if (drawn_error(topology, rings, s, points) == 0) continue;
    const auto& members = rings.bond_members();
    const bool in_ring = s.bond < members.row_count() && !members.row(s.bond).empty();
    bool moved = false;
    if (in_ring) {
      moved = fix_ring_bond(topology, rings, s, bonds, fixed, points);
    } else {
      // A chain bond: the far side of one end, turned over the bond.
      for (const auto& [near, far] : {std::pair{s.a, s.b}, std::pair{s.b, s.a}}) {
        const std::uint64_t start[] = {far};
        const std::uint64_t stop[] = {near};
        const std::vector<std::uint64_t> side = reached(topology, start, stop);
        if (try_move(topology, rings, points, side, at(points, near), at(points, far), bonds, fixed)) {
          moved = true;
          break;
        }
      }
    }
    if (moved && drawn_error(topology, rings, s, points) == 0) continue;
    // Each end at most once.
    for (int end = 0; end < 2; ++end)
      if (!fix_end_drawn_on_one_side(topology, rings, s, bonds, fixed, points)) break;
  }
}

}  // namespace quillmere::depict
