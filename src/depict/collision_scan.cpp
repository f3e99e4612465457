// The collision list of a fragment, written out pair by pair, and the scan that answers it from
// clusters of points: verdicts for each two nearby clusters, point by point only near a limit.
#include "collision_scan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "close_pairs.hpp"
#include "geometry.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict::detail {
// Named, so that a unity batch keeps these apart from the other files' helpers.
namespace collision_scan_parts {
namespace {

// Scaling by a power of two is exact, so the floor taken afterwards picks a point's square without
// rounding error.
constexpr double k_cluster_scale = 1048576.0;  // 2^20: a cluster is a square of side 2^-20
// Coordinates under this bound stay below 2^50 once scaled, which an int64 and a double both hold,
// and their unit cells fit the 32-bit halves of a key.
constexpr double k_reach = 1073741824.0;       // 2^30
constexpr double k_unit = std::numeric_limits<double>::epsilon() / 2.0;
constexpr double k_slack = 1e-12;  // relative room for the rounding of one test, far above it

// The bias of 2^31 turns signed indices into unsigned ones in the same order, so keys sort by cx,
// then cy. Cells (0,-1), (0,0) and (0,1) get consecutive keys, which the range searches rely on.
// Both indices must lie in [-2^31, 2^31).
std::uint64_t cell_key(std::int64_t cx, std::int64_t cy) {
  return (static_cast<std::uint64_t>(cx + 0x80000000LL) << 32) | static_cast<std::uint64_t>(cy + 0x80000000LL);
}
std::int64_t cell_x(std::uint64_t key) { return static_cast<std::int64_t>(key >> 32) - 0x80000000LL; }
std::int64_t cell_y(std::uint64_t key) { return static_cast<std::int64_t>(key & 0xFFFFFFFFULL) - 0x80000000LL; }
// A cast alone would truncate toward zero and put -0.5 and 0.5 in the same cell; with floor they
// land in -1 and 0.
std::uint64_t cell_of(Vec2 p) {
  return cell_key(static_cast<std::int64_t>(std::floor(p.x)), static_cast<std::int64_t>(std::floor(p.y)));
}

// Carbon gets exactly 1.0, which scan_atoms later compares with == to tell the two kinds apart.
double scale_of(const model::Topology& t, std::uint64_t atom) {
  return t.atoms()[atom].element.atomic_number() == 6 ? 1.0 : 1.3;
}

// The two tests of the list, written once for the list and the scan.
bool atoms_collide(Vec2 later, Vec2 earlier, double scale_later, double scale_earlier) {
  const double d2 = squared(later - earlier);
  // The limits come to 0.7 for two carbons, about 0.798 for a carbon and another element, and 0.91
  // for two others. A pair exactly at its limit does not collide.
  return d2 / (scale_later * scale_earlier) < 0.49;
}
bool bonds_cross(Vec2 a0, Vec2 a1, Vec2 mid_a, Vec2 b0, Vec2 b1, Vec2 mid_b) {
  if (squared(mid_a - mid_b) >= 0.25) return false;
  const Vec2 u = a1 - a0;
  // The ends of b must lie on opposite sides of the line through a: with u = (1, 0) and ends at
  // heights 0.2 and -0.2 the product is -0.04, a crossing. Bonds that share an atom give a product
  // of about 0 and do not cross. Only the line of a is examined, so swapping the bonds can change
  // the answer; callers pass the lower bond as a.
  return !(cross(u, b0 - a0) * cross(u, b1 - a0) >= -1e-6);
}

// Of the four atom pairs of two crossing bonds, the one the fewest bonds apart, the first on a tie.
AtomPair nearest_ends(const GraphDistances& d, std::uint64_t a0, std::uint64_t a1, std::uint64_t b0, std::uint64_t b1) {
  // The order of the candidates settles ties, since only a strictly smaller distance replaces the
  // best. Keeping the ends of a first also means that at most two rows of distances are needed per
  // call, because GraphDistances keeps a row per first argument.
  const AtomPair candidates[] = {{a0, b0}, {a0, b1}, {a1, b0}, {a1, b1}};
  std::size_t best = 0;
  for (std::size_t c = 1; c < 4; ++c)
    if (d.at(candidates[c].first, candidates[c].second) < d.at(candidates[best].first, candidates[best].second))
      best = c;
  return candidates[best];
}

// The fragment's bonds in ascending bond index, each with both ends placed, as `add` takes them. A
// fragment of one component among many finds them from its atoms, so that the components' checks
// together visit each bond a few times.
template <class Add>
void for_each_placed_bond(const EmbeddedFragment& fragment, Add&& add) {
  const model::Topology& t = *fragment.topology;
  // With at least a quarter of the molecule's atoms in the fragment, a plain walk over the bonds
  // is used. It hands over bonds with an unplaced end too, so `add` has to drop those itself, as
  // both callers do.
  if (fragment.atoms.size() * 4 >= t.atom_count()) {
    for (const model::Bond& b : t.bonds()) add(b);
    return;
  }
  std::vector<std::uint64_t> ids;
  for (const auto& [atom, rec] : fragment.atoms)
    if (atom < t.atom_count())
      for (const auto& e : t.neighbors(AtomId{atom}))
        if (fragment.atoms.contains(index(e.neighbor))) ids.push_back(index(e.bond));
  // A bond with two placed ends was collected once from each end. Sorting brings the copies
  // together for removal and restores ascending bond index, on which the meaning of lower and
  // higher bond rests.
  std::ranges::sort(ids);
  const auto [dup, last] = std::ranges::unique(ids);
  ids.erase(dup, last);
  for (std::uint64_t id : ids) add(t.bonds()[id]);
}

}  // namespace
}  // namespace collision_scan_parts

namespace parts = collision_scan_parts;

std::vector<AtomPair> listed_collisions(const EmbeddedFragment& fragment, const GraphDistances& d,
                                        bool include_crossings) {
  const model::Topology& t = *fragment.topology;
  std::vector<AtomPair> out;
  std::vector<std::uint64_t> atoms;
  std::vector<Vec2> points;
  std::vector<double> scale;
  atoms.reserve(fragment.atoms.size());
  points.reserve(fragment.atoms.size());
  scale.reserve(fragment.atoms.size());
  for (const auto& [atom, rec] : fragment.atoms) {
    atoms.push_back(atom);
    points.push_back(rec.position);
    scale.push_back(parts::scale_of(t, atom));
  }
  // The widest limit, 1.3 x 1.3 x 0.49, keeps colliding atoms within 0.91 of each other.
  for_each_close_pair(std::span<const Vec2>(points), [&](std::size_t i, std::size_t k) {
    if (parts::atoms_collide(points[i], points[k], scale[i], scale[k])) out.emplace_back(atoms[i], atoms[k]);
  });
  if (!include_crossings) return out;
  struct Placed {
    std::uint64_t a0, a1;
    Vec2 p0, p1;
  };
  std::vector<Placed> bonds;
  std::vector<Vec2> mids;
  parts::for_each_placed_bond(fragment, [&](const model::Bond& b) {
    const auto i0 = fragment.atoms.find(index(b.begin));
    const auto i1 = fragment.atoms.find(index(b.end));
    if (i0 == fragment.atoms.end() || i1 == fragment.atoms.end()) return;
    const Vec2 p0 = i0->second.position;
    const Vec2 p1 = i1->second.position;
    bonds.push_back({index(b.begin), index(b.end), p0, p1});
    // scan_bonds computes its midpoints with this same expression; a different one could round
    // differently and let the scan and the list disagree at the 0.5 limit.
    mids.push_back((p0 + p1) * 0.5);
  });
  // Only bonds whose midpoints are closer than 0.5 are tested; the pairs are reported by the
  // lower bond first, as the all-pairs loop met them.
  struct Crossing {
    std::size_t first, second;
    AtomPair atoms;
  };
  std::vector<Crossing> crossings;
  for_each_close_pair(std::span<const Vec2>(mids), [&](std::size_t j, std::size_t i) {
    const Placed& A = bonds[i];
    const Placed& B = bonds[j];
    if (!parts::bonds_cross(A.p0, A.p1, mids[i], B.p0, B.p1, mids[j])) return;
    crossings.push_back({i, j, parts::nearest_ends(d, A.a0, A.a1, B.a0, B.a1)});
  });
  // Each crossing has its own (lower, higher) pair, so this key leaves no ties and the order is
  // fully determined.
  std::ranges::sort(crossings, {}, [](const Crossing& c) { return std::pair{c.first, c.second}; });
  for (const Crossing& c : crossings) out.push_back(c.atoms);
  return out;
}

CollisionScan::CollisionScan(const EmbeddedFragment& fragment, const GraphDistances& d, bool include_crossings)
    : d_(&d), crossings_scanned_(include_crossings) {
  const model::Topology& t = *fragment.topology;
  const std::size_t n = fragment.atoms.size();
  atoms_.reserve(n);
  points_.reserve(n);
  scales_.reserve(n);
  double extent = 1.0;
  // Places and cluster numbers are kept in 32 bits, and the largest value marks an absent atom;
  // staying under half the range leaves both out of reach.
  bool clustered = n < std::numeric_limits<std::uint32_t>::max() / 2;
  for (const auto& [atom, rec] : fragment.atoms) {
    const Vec2 p = rec.position;
    atoms_.push_back(atom);
    points_.push_back(p);
    scales_.push_back(parts::scale_of(t, atom));
    if (std::abs(p.x) < parts::k_reach && std::abs(p.y) < parts::k_reach) {
      // The largest coordinate sets the rounding part of spread_. At 2^30 that part is 4 x 2^-53 x
      // 2^30 = 2^-21, half the side of a square; for a drawing of ordinary size it is negligible.
      extent = std::max({extent, std::abs(p.x), std::abs(p.y)});
    } else {
      clustered = false;  // beyond the reach, or not a number
    }
  }
  if (!clustered) {
    written_ = listed_collisions(fragment, d, include_crossings);
    return;
  }
  // A member lies within 2^-20 of its cluster's point along each axis; a midpoint or difference
  // computed from points this far out rounds by a few units of their size.
  spread_ = std::numbers::sqrt2 * (1.0 / parts::k_cluster_scale + 4.0 * parts::k_unit * extent);
  // The order matters: the verdicts read spread_, and scan_bonds groups bonds by the atom clusters
  // that scan_atoms leaves behind.
  scan_atoms();
  if (include_crossings) scan_bonds(fragment);
}

// Nine unit cells are enough because atoms collide only within 0.91 and bonds cross only with
// midpoints within 0.5, both below one cell side even with the spread added. The centre cell is
// visited as well, so callers meet their own cluster and must skip it.
template <class Visit>
void CollisionScan::CellIndex::around(std::uint64_t cell, Visit&& visit) const {
  const std::int64_t cx = parts::cell_x(cell);
  const std::int64_t cy = parts::cell_y(cell);
  // The three cells of a row of neighbours have consecutive keys (cell indices stay far inside 32
  // bits), so one search finds each row.
  for (std::int64_t dx = -1; dx <= 1; ++dx) {
    const std::uint64_t last = parts::cell_key(cx + dx, cy + 1);
    for (auto it = std::ranges::lower_bound(keys, parts::cell_key(cx + dx, cy - 1)); it != keys.end() && *it <= last;
         ++it) {
      const auto at = static_cast<std::size_t>(it - keys.begin());
      for (std::uint32_t c = first[at]; c < first[at + 1]; ++c) visit(c);
    }
  }
}

// Two neighbouring cells are met twice, once from each side, and a cell also meets itself;
// visitors count a pair of clusters once by taking only the higher cluster number as the second.
template <class Visit>
void CollisionScan::CellIndex::sweep(Visit&& visit) const {
  std::size_t rows[3] = {0, 0, 0};
  for (std::size_t at = 0; at < keys.size(); ++at) {
    const std::int64_t cx = parts::cell_x(keys[at]);
    const std::int64_t cy = parts::cell_y(keys[at]);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      std::size_t& row = rows[dx + 1];
      const std::uint64_t from = parts::cell_key(cx + dx, cy - 1);
      const std::uint64_t last = parts::cell_key(cx + dx, cy + 1);
      while (row < keys.size() && keys[row] < from) ++row;
      // The scan runs on a copy of the cursor because the next cell may need the same neighbours
      // again: cells (0,0) and (0,1) both look at (0,0) and (0,1).
      for (std::size_t e = row; e < keys.size() && keys[e] <= last; ++e) visit(at, first[e], first[e + 1]);
    }
  }
}

// The clusters must already be sorted by cell. Clusters in cells A, A, B give keys {A, B} and
// first {0, 2, 3}.
template <class Cells>
CollisionScan::CellIndex CollisionScan::index_cells(const Cells& clusters) {
  CellIndex index;
  for (std::uint32_t c = 0; c < clusters.size(); ++c)
    if (index.keys.empty() || index.keys.back() != clusters[c].cell) {
      index.keys.push_back(clusters[c].cell);
      index.first.push_back(c);
    }
  // The closing count lets first[at + 1] be read for the last cell too; without clusters it is the
  // sole entry, 0.
  index.first.push_back(static_cast<std::uint32_t>(clusters.size()));
  return index;
}

void CollisionScan::scan_atoms() {
  const auto n = static_cast<std::uint32_t>(points_.size());
  // Cell, square within the cell and kind of atom, then place: clusters come out contiguous, by cell.
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> keyed;
  keyed.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // The low 20 bits of kx give the square within a unit cell and the rest the cell, for negative
    // values as well: x = -0.25 gives kx = -262144, cell -1 and square 786432, which is 0.75 of
    // the way across.
    const auto kx = static_cast<std::int64_t>(std::floor(points_[i].x * parts::k_cluster_scale));
    const auto ky = static_cast<std::int64_t>(std::floor(points_[i].y * parts::k_cluster_scale));
    const std::uint64_t square = (static_cast<std::uint64_t>(kx & 0xFFFFF) << 21) |
                                 (static_cast<std::uint64_t>(ky & 0xFFFFF) << 1) | (scales_[i] == 1.0 ? 0u : 1u);
    // With the place as last key, the members of a cluster come out ascending and its lowest place
    // comes first, to serve as its point.
    keyed.emplace_back(parts::cell_key(kx >> 20, ky >> 20), square, i);
  }
  std::ranges::sort(keyed);
  cluster_of_.assign(n, 0);
  members_.reserve(n);
  for (std::uint32_t e = 0; e < n; ++e) {
    const auto [cell, square, place] = keyed[e];
    if (e == 0 || cell != std::get<0>(keyed[e - 1]) || square != std::get<1>(keyed[e - 1]))
      clusters_.push_back({points_[place], e, e, cell, scales_[place] == 1.0});
    clusters_.back().end = e + 1;
    cluster_of_[place] = static_cast<std::uint32_t>(clusters_.size() - 1);
    members_.push_back(place);
  }
  atom_cells_ = index_cells(clusters_);
  for (const Cluster& c : clusters_) {
    // Held in 64 bits so that the products below do not wrap. Four atoms on one spot make 4 x 3 /
    // 2 = 6 pairs.
    const std::uint64_t m = c.end - c.begin;
    // Every two points of a cluster collide: they are far nearer than any limit.
    atom_pairs_ += m * (m - 1) / 2;
  }
  atom_cells_.sweep([&](std::size_t cell, std::uint32_t first_b, std::uint32_t end_b) {
    for (std::uint32_t a = atom_cells_.first[cell]; a < atom_cells_.first[cell + 1]; ++a) {
      const Cluster& ca = clusters_[a];
      const std::uint64_t m = ca.end - ca.begin;
      // Starting above a counts each pair of clusters once, although the sweep offers it from both
      // cells, and leaves out a itself, whose inner pairs are already counted.
      for (std::uint32_t b = std::max(first_b, a + 1); b < end_b; ++b) {
        const Cluster& cb = clusters_[b];
        const Verdict v = atom_verdict(ca, cb);
        if (v == Verdict::All) atom_pairs_ += m * (cb.end - cb.begin);
        if (v != Verdict::Mixed) continue;
        for (std::uint32_t p = ca.begin; p < ca.end; ++p)
          for (std::uint32_t q = cb.begin; q < cb.end; ++q)
            if (collide(std::max(members_[p], members_[q]), std::min(members_[p], members_[q]))) ++atom_pairs_;
      }
    }
  });
}

// Settles all pairs between two clusters from the distance of their points. Each cluster holds one
// kind of atom, so a single limit applies to every pair.
CollisionScan::Verdict CollisionScan::atom_verdict(const Cluster& a, const Cluster& b) const {
  const double d2 = squared(a.rep - b.rep);
  if (d2 > 0.85) return Verdict::None;  // beyond the widest limit, 0.91, by far more than any spread
  const double limit = 0.49 * ((a.carbon ? 1.0 : 1.3) * (b.carbon ? 1.0 : 1.3));
  const double dist = std::sqrt(d2);
  // Each of the two members may stray by spread_, so every true distance lies between `close` and
  // `far`.
  const double far = dist + 2.0 * spread_;
  const double close = dist - 2.0 * spread_;
  // For two carbons in a drawing of ordinary size, 2 x spread_ is about 2.7e-6: points 0.69 apart
  // give All, 0.71 gives None, and exactly 0.7 fails both tests and is Mixed.
  if (far * far * (1.0 + parts::k_slack) < limit * (1.0 - parts::k_slack)) return Verdict::All;
  if (close > 0.0 && close * close * (1.0 - parts::k_slack) > limit * (1.0 + parts::k_slack)) return Verdict::None;
  return Verdict::Mixed;
}

// Uses the very test of the written list, so a pair checked point by point gets the same answer
// there and here.
bool CollisionScan::collide(std::uint32_t i, std::uint32_t k) const {
  return parts::atoms_collide(points_[i], points_[k], scales_[i], scales_[k]);
}

void CollisionScan::scan_bonds(const EmbeddedFragment& fragment) {
  // A fragment that holds much of the molecule meets every bond: its places by atom are read from
  // a table, where a search per end cost more than the rest of the bond's work.
  const std::uint64_t atom_count = fragment.topology->atom_count();
  constexpr std::uint32_t k_absent = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> places;
  if (atoms_.size() * 4 >= atom_count) {
    // A filled table also tells place_of which way to look; if it stays empty, the lookup falls
    // back to the search in atoms_, which needs the ascending order of that vector.
    places.assign(atom_count, k_absent);
    for (std::uint32_t i = 0; i < atoms_.size(); ++i)
      if (atoms_[i] < atom_count) places[atoms_[i]] = i;
  }
  auto place_of = [&](std::uint64_t atom) -> std::optional<std::uint32_t> {
    if (!places.empty()) {
      if (atom >= atom_count || places[atom] == k_absent) return std::nullopt;
      return places[atom];
    }
    auto it = std::ranges::lower_bound(atoms_, atom);
    if (it == atoms_.end() || *it != atom) return std::nullopt;
    return static_cast<std::uint32_t>(it - atoms_.begin());
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;  // end places, by bond place
  parts::for_each_placed_bond(fragment, [&](const model::Bond& b) {
    const auto i0 = place_of(index(b.begin));
    const auto i1 = place_of(index(b.end));
    if (!i0 || !i1) return;
    const Vec2 p0 = points_[*i0];
    const Vec2 p1 = points_[*i1];
    // Bonds arrive in ascending index, so comparing bond places is the same as comparing bond
    // indices. `ends` grows in step and shares these places.
    bonds_.push_back({index(b.begin), index(b.end), p0, p1, (p0 + p1) * 0.5});
    ends.emplace_back(*i0, *i1);
  });
  const auto n = static_cast<std::uint32_t>(bonds_.size());
  // A bond cluster: bonds whose begin atoms share a cluster and whose end atoms share one.
  std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t>> keyed;
  keyed.reserve(n);
  for (std::uint32_t b = 0; b < n; ++b) {
    const std::uint32_t c0 = cluster_of_[ends[b].first];
    const std::uint32_t c1 = cluster_of_[ends[b].second];
    // The cell comes from the clusters' points, not the bond's own midpoint, so that all bonds of
    // a cluster get the same cell and stay contiguous after the sort, even when their midpoints
    // straddle a cell border.
    keyed.emplace_back(parts::cell_of((clusters_[c0].rep + clusters_[c1].rep) * 0.5), c0, c1, b);
  }
  std::ranges::sort(keyed);
  bond_cluster_of_.assign(n, 0);
  bond_members_.reserve(n);
  for (std::uint32_t e = 0; e < n; ++e) {
    const auto [cell, c0, c1, b] = keyed[e];
    // The cell follows from c0 and c1 and need not be compared. The pair is ordered, so a bond
    // running the other way between the same two spots belongs to another cluster.
    if (e == 0 || std::get<1>(keyed[e - 1]) != c0 || std::get<2>(keyed[e - 1]) != c1) {
      const Vec2 p0 = clusters_[c0].rep;
      const Vec2 p1 = clusters_[c1].rep;
      bond_clusters_.push_back({p0, p1, (p0 + p1) * 0.5, e, e, cell, Verdict::None});
      // Stacked bonds of one cluster are nearly parallel and share their ends: for a length of 1.5
      // the lowest possible product is around -3e-11, well above -1e-6, so the verdict is None and
      // the pile costs no pair tests.
      bond_clusters_.back().self = crossing_verdict(bond_clusters_.back(), bond_clusters_.back());
    }
    bond_clusters_.back().end = e + 1;
    bond_cluster_of_[b] = static_cast<std::uint32_t>(bond_clusters_.size() - 1);
    bond_members_.push_back(b);
  }
  bond_cells_ = index_cells(bond_clusters_);
  for (std::uint32_t x = 0; x < bond_clusters_.size(); ++x) {
    const std::span<const std::uint32_t> in_x = bonds_in(x);
    const std::uint64_t m = in_x.size();
    if (bond_clusters_[x].self == Verdict::All) crossings_ += m * (m - 1) / 2;
    if (bond_clusters_[x].self == Verdict::Mixed)
      for (std::size_t p = 0; p < m; ++p)
        for (std::size_t q = p + 1; q < m; ++q)
          if (crossing(in_x[p], in_x[q])) ++crossings_;
  }
  bond_cells_.sweep([&](std::size_t cell, std::uint32_t first_y, std::uint32_t end_y) {
    for (std::uint32_t x = bond_cells_.first[cell]; x < bond_cells_.first[cell + 1]; ++x) {
      const BondCluster& bx = bond_clusters_[x];
      const std::span<const std::uint32_t> in_x = bonds_in(x);
      const std::uint64_t m = in_x.size();
      for (std::uint32_t y = std::max(first_y, x + 1); y < end_y; ++y) {
        // The crossing test looks only at the line of the lower bond, and either cluster may hold
        // the lower bond of a pair, so each direction needs its own verdict.
        const Verdict here = crossing_verdict(bx, bond_clusters_[y]);   // the lower bond in x
        const Verdict there = crossing_verdict(bond_clusters_[y], bx);  // the lower bond in y
        if (here == Verdict::None && there == Verdict::None) continue;
        const std::span<const std::uint32_t> in_y = bonds_in(y);
        // One unsettled direction sends every pair to the exact test, which also covers the
        // settled direction; the counting below must then be skipped.
        if (here == Verdict::Mixed || there == Verdict::Mixed) {
          for (std::uint32_t a : in_x)
            for (std::uint32_t b : in_y)
              if (crossing(std::min(a, b), std::max(a, b))) ++crossings_;
          continue;
        }
        // Counts the pairs whose lower bond is in x. With x = {1, 5} and y = {3, 7}, bond 1 is
        // below two and bond 5 below one, giving 3; the remaining 4 - 3 = 1 pair, 3 and 5, has its
        // lower bond in y.
        std::uint64_t x_lower = 0;
        for (std::uint32_t a : in_x)
          x_lower += static_cast<std::uint64_t>(in_y.end() - std::ranges::upper_bound(in_y, a));
        if (here == Verdict::All) crossings_ += x_lower;
        if (there == Verdict::All) crossings_ += m * in_y.size() - x_lower;
      }
    }
  });
}

// The view points into bond_members_, so that vector has to be complete before this is called.
std::span<const std::uint32_t> CollisionScan::bonds_in(std::uint32_t cluster) const {
  const BondCluster& c = bond_clusters_[cluster];
  return {bond_members_.data() + c.begin, c.end - c.begin};
}

CollisionScan::Verdict CollisionScan::crossing_verdict(const BondCluster& lower, const BondCluster& higher) const {
  const double d2 = squared(lower.mid - higher.mid);
  if (d2 > 0.26) return Verdict::None;  // midpoints beyond 0.5 by far more than any spread
  const double e = 2.0 * spread_;       // how far a difference of two members' points may be from the clusters'
  const double dist = std::sqrt(d2);
  const double far = dist + e;
  const double close = dist - e;
  if (close > 0.0 && close * close * (1.0 - parts::k_slack) > 0.25 * (1.0 + parts::k_slack)) return Verdict::None;
  // Opposite sides alone do not make a crossing, so All also requires every pair of midpoints to
  // be surely within 0.5.
  const bool mids_near = far * far * (1.0 + parts::k_slack) < 0.25 * (1.0 - parts::k_slack);
  const Vec2 u = lower.p1 - lower.p0;
  const double lu = length(u);
  // Each cross product within its width of the clusters' one, rounding of both included.
  auto bounds = [&](Vec2 v) {
    const double c = cross(u, v);
    const double lv = length(v);
    // If u and v are each off by at most e, their cross product changes by at most e x lu + e x lv
    // + e x e; the last term covers the rounding of the arithmetic.
    const double w = e * (lu + lv) + e * e + 1e-13 * (lu + 1.0) * (lv + 1.0);
    return std::pair{c - w, c + w};
  };
  const auto [l1, h1] = bounds(higher.p0 - lower.p0);
  const auto [l2, h2] = bounds(higher.p1 - lower.p0);
  // A product of two ranges takes its extremes at their ends. Ranges [-0.2, -0.1] and [0.3, 0.4]
  // give products from -0.08 to -0.03, all below -1e-6, so such bonds cross if their midpoints are
  // near.
  const double corners[] = {l1 * l2, l1 * h2, h1 * l2, h1 * h2};
  const double low = std::ranges::min(corners);
  const double high = std::ranges::max(corners);
  // The tiny constant keeps the room above zero when all four corners are zero.
  const double room = parts::k_slack * std::max(std::abs(low), std::abs(high)) + 1e-300;
  if (low - room > -1e-6) return Verdict::None;
  if (high + room < -1e-6 && mids_near) return Verdict::All;
  return Verdict::Mixed;
}

// The arguments must be in ascending order, because the first bond supplies the line that the
// other is tested against.
bool CollisionScan::crossing(std::uint32_t lower, std::uint32_t higher) const {
  const Bond& a = bonds_[lower];
  const Bond& b = bonds_[higher];
  return parts::bonds_cross(a.p0, a.p1, a.mid, b.p0, b.p1, b.mid);
}

// Takes the place's own cluster whole, then the clusters in the cells around it by their verdicts,
// so the exact test runs only for Mixed ones.
void CollisionScan::close_before(std::uint32_t i, const MarkedMembers* marked, std::vector<std::uint32_t>& out) const {
  out.clear();
  // A marked place pairs with every place; another only with the marked ones.
  const bool every = marked == nullptr || marked->place[i] != 0;
  auto take = [&](std::uint32_t c, Verdict v) {
    const std::span<const std::uint32_t> in_c =
        every ? std::span<const std::uint32_t>(members_.data() + clusters_[c].begin,
                                               clusters_[c].end - clusters_[c].begin)
              : std::span<const std::uint32_t>(marked->members.data() + marked->begin[c],
                                               marked->begin[c + 1] - marked->begin[c]);
    for (std::uint32_t k : in_c) {
      // Stopping here is right only because both member lists are ascending within a cluster.
      if (k >= i) break;
      if (v == Verdict::All || collide(i, k)) out.push_back(k);
    }
  };
  const std::uint32_t a = cluster_of_[i];
  take(a, Verdict::All);
  atom_cells_.around(clusters_[a].cell, [&](std::uint32_t b) {
    if (b == a) return;
    const Verdict v = atom_verdict(clusters_[a], clusters_[b]);
    if (v != Verdict::None) take(b, v);
  });
  // The places were gathered cluster by cluster; sorting them restores the order of the list.
  std::ranges::sort(out);
}

// Place i is the lower bond of every pair sought here, so one verdict per neighbouring cluster is
// enough, with the cluster of i given first.
void CollisionScan::crossing_after(std::uint32_t i, std::vector<std::uint32_t>& out) const {
  out.clear();
  auto take = [&](std::uint32_t c, Verdict v) {
    if (v == Verdict::None) return;
    const std::span<const std::uint32_t> in_c = bonds_in(c);
    // The search skips i itself and all lower bonds, whose crossings with i are reported when
    // their own turn comes.
    for (auto it = std::ranges::upper_bound(in_c, i); it != in_c.end(); ++it)
      if (v == Verdict::All || crossing(i, *it)) out.push_back(*it);
  };
  const std::uint32_t x = bond_cluster_of_[i];
  const BondCluster& bx = bond_clusters_[x];
  take(x, bx.self);
  bond_cells_.around(bx.cell, [&](std::uint32_t y) {
    if (y != x) take(y, crossing_verdict(bx, bond_clusters_[y]));
  });
  std::ranges::sort(out);
}

AtomPair CollisionScan::crossing_atoms(std::uint32_t lower, std::uint32_t higher) const {
  const Bond& a = bonds_[lower];
  const Bond& b = bonds_[higher];
  return parts::nearest_ends(*d_, a.a0, a.a1, b.a0, b.a1);
}

std::vector<AtomPair> CollisionScan::first(std::size_t count) const {
  if (written_)
    return {written_->begin(), written_->begin() + static_cast<std::ptrdiff_t>(std::min(count, written_->size()))};
  std::vector<AtomPair> out;
  std::vector<std::uint32_t> found;
  std::uint64_t seen = 0;
  // The walk ends as soon as all counted pairs have been seen, so the remaining places are not
  // searched in vain. `seen` grows by everything found, even where the output is cut at `count`.
  for (std::uint32_t i = 0; i < points_.size() && seen < atom_pairs_ && out.size() < count; ++i) {
    close_before(i, nullptr, found);
    seen += found.size();
    for (std::size_t k = 0; k < found.size() && out.size() < count; ++k) out.emplace_back(atoms_[i], atoms_[found[k]]);
  }
  seen = 0;
  for (std::uint32_t i = 0; i < bonds_.size() && seen < crossings_ && out.size() < count; ++i) {
    crossing_after(i, found);
    seen += found.size();
    for (std::size_t j = 0; j < found.size() && out.size() < count; ++j) out.push_back(crossing_atoms(i, found[j]));
  }
  return out;
}

std::vector<AtomPair> CollisionScan::touching(const std::vector<bool>& marked) const {
  QM_ASSERT(!crossings_scanned_);
  // An atom beyond the end of `marked` counts as unmarked.
  auto is_marked = [&](std::uint64_t atom) { return atom < marked.size() && marked[atom]; };
  std::vector<AtomPair> out;
  if (written_) {
    for (const AtomPair& p : *written_)
      if (is_marked(p.first) || is_marked(p.second)) out.push_back(p);
    return out;
  }
  MarkedMembers m;
  m.place.assign(points_.size(), 0);
  for (std::size_t i = 0; i < points_.size(); ++i) m.place[i] = is_marked(atoms_[i]) ? 1 : 0;
  // With nothing marked no pair can qualify, and the walk over all places is spared.
  if (std::ranges::find(m.place, std::uint8_t{1}) == m.place.end()) return out;
  m.begin.reserve(clusters_.size() + 1);
  for (const Cluster& c : clusters_) {
    // Each entry is written before its cluster's members, so clusters with 2, 0 and 1 marked
    // places give begin {0, 2, 2, 3}, the last entry being added after the loop.
    m.begin.push_back(static_cast<std::uint32_t>(m.members.size()));
    for (std::uint32_t p = c.begin; p < c.end; ++p)
      if (m.place[members_[p]] != 0) m.members.push_back(members_[p]);
  }
  m.begin.push_back(static_cast<std::uint32_t>(m.members.size()));
  std::vector<std::uint32_t> found;
  // Unmarked places are walked too, since they may collide with an earlier marked one. Each pair
  // is reported only from its later place, so a pair with both atoms marked appears once.
  for (std::uint32_t i = 0; i < points_.size(); ++i) {
    close_before(i, &m, found);
    for (std::uint32_t k : found) out.emplace_back(atoms_[i], atoms_[k]);
  }
  return out;
}

}  // namespace quillmere::depict::detail
