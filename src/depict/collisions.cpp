// Collision search and the three passes that remove collisions: bond flips, opening angles at end
// atoms, and shortening end bonds or pulling ring atoms in.
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <span>

#include "collision_scan.hpp"
#include "geometry.hpp"
#include "graph_facts.hpp"
#include "quillmere/core/rings/paths.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict {
namespace {

using Err = Coordinate2DLayoutError;
using Collisions = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

using detail::degree;
using detail::ring_bond;

bool rotatable(const model::Topology& t, const core::SourceRingInfo& rings, std::uint64_t bond) {
  const model::Bond& b = t.bonds()[bond];
  return static_cast<std::uint8_t>(b.stereo) <= 1 && !ring_bond(rings, index(b.id));
}

// The bond of the adjacency entry of `a` that leads to `b`; valid paths always have one.
std::uint64_t bond_between(const model::Topology& t, std::uint64_t a, std::uint64_t b) {
  const auto row = t.neighbors(AtomId{a});
  auto it = std::ranges::find(row, AtomId{b}, &model::AdjacencyEntry::neighbor);
  QM_ASSERT(it != row.end());
  return index(it->bond);
}

Result<std::vector<std::uint64_t>, Err> shortest_path(const model::Topology& t, std::uint64_t a, std::uint64_t b) {
  auto path = core::find_shortest_path(t, AtomId{a}, AtomId{b});
  if (!path) return fail(Err::GraphPath{std::move(path).error()});
  std::vector<std::uint64_t> out;
  out.reserve(path->size());
  for (AtomId x : *path) out.push_back(index(x));
  return out;
}

Result<Vec2, Err> position_of(const EmbeddedFragment& f, std::uint64_t a) {
  QM_TRY(const FragmentAtom* r, f.find(a));
  return r->position;
}

}  // namespace

GraphDistances graph_distances(const model::Topology& topology) { return GraphDistances(topology); }

double GraphDistances::at(std::uint64_t a, std::uint64_t b) const {
  constexpr std::size_t k_rows = 8;
  constexpr std::uint32_t k_unreached = std::numeric_limits<std::uint32_t>::max();
  auto found = std::ranges::find(rows_, a, &Row::source);
  if (found == rows_.end()) {
    if (rows_.size() < k_rows) rows_.emplace_back();
    found = rows_.end() - 1;  // a new row, or the one asked about longest ago
    // Every bond counts 1, so breadth-first search gives the shortest path lengths exactly.
    const model::Topology& t = *topology_;
    std::vector<std::uint32_t>& row = found->steps;
    found->source = a;
    row.assign(t.atom_count(), k_unreached);
    std::vector<std::uint64_t> queue{a};
    row[a] = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint64_t x = queue[head];
      for (const auto& e : t.neighbors(AtomId{x})) {
        const std::uint64_t y = index(e.neighbor);
        if (row[y] != k_unreached) continue;
        row[y] = row[x] + 1;
        queue.push_back(y);
      }
    }
  }
  std::rotate(rows_.begin(), found, found + 1);
  const std::uint32_t steps = rows_.front().steps[b];
  return steps == k_unreached ? 100000000.0 : static_cast<double>(steps);
}

std::vector<std::uint64_t> collect_side(const model::Topology& topology, std::uint64_t start, std::uint64_t excluded) {
  // Depth first in adjacency order, as a recursion would visit, without its stack depth.
  std::vector<std::uint64_t> out{start};
  std::vector<bool> seen(topology.atom_count(), false);
  seen[start] = true;
  std::vector<std::pair<std::uint64_t, std::size_t>> stack{{start, 0}};
  while (!stack.empty()) {
    auto& [atom, next] = stack.back();
    const auto row = topology.neighbors(AtomId{atom});
    if (next >= row.size()) {
      stack.pop_back();
      continue;
    }
    const std::uint64_t nb = index(row[next++].neighbor);
    if (nb == excluded || seen[nb]) continue;
    seen[nb] = true;
    out.push_back(nb);
    stack.emplace_back(nb, 0);
  }
  return out;
}

namespace {

bool holds_fixed(const EmbeddedFragment& f) {
  return std::ranges::any_of(f.atoms, [](const auto& kv) { return kv.second.fixed; });
}

// `flip_about_bond` for a fragment known to hold a fixed atom or not, so that a pass of many flips
// does not look through every atom for one each time.
Result<void, Err> flip_side(EmbeddedFragment& fragment, std::uint64_t bond, bool flip_end, bool any_fixed) {
  const model::Topology& t = *fragment.topology;
  if (bond >= t.bond_count() || ring_bond(*fragment.ring_info, index(t.bonds()[bond].id)))
    return fail(Err::CollisionBondInvalid{bond});
  const model::Bond& b = t.bonds()[bond];
  const std::uint64_t root = flip_end ? index(b.end) : index(b.begin);
  const std::uint64_t pivot = flip_end ? index(b.begin) : index(b.end);
  QM_TRY(Vec2 pa, position_of(fragment, pivot));
  QM_TRY(Vec2 pb, position_of(fragment, root));
  std::vector<std::uint64_t> side = collect_side(t, root, pivot);
  if (any_fixed) {
    bool blocked = false;
    for (std::uint64_t a : side)
      if (fragment.lookup_or_add(a).fixed) blocked = true;
    if (blocked) return {};
  }
  const std::uint64_t n = fragment.atoms.size();
  const std::uint64_t s = side.size();
  MirrorLine line(pa, pb);
  auto mirror = [&](std::uint64_t atom, FragmentAtom& rec) {
    const Vec2 p = line(rec.position);
    if (atom == pivot || atom == root) {
      (atom == pivot ? pa : pb) = p;
      line = MirrorLine(pa, pb);
    }
    rec.normal = line(rec.position + rec.normal) - p;
    rec.position = p;
    rec.normal_clockwise = !rec.normal_clockwise;
  };
  // The smaller part moves, its atoms in ascending order (a moved pivot or root moves the line for
  // the atoms after it): the collected side found atom by atom, the rest by walking the fragment.
  if (s <= n - s) {
    std::ranges::sort(side);
    for (std::uint64_t atom : side)
      if (auto it = fragment.atoms.find(atom); it != fragment.atoms.end()) mirror(atom, it->second);
    return {};
  }
  std::vector<bool> in_side(t.atom_count(), false);
  for (std::uint64_t a : side) in_side[a] = true;
  for (auto& [atom, rec] : fragment.atoms)
    if (!in_side[atom]) mirror(atom, rec);
  return {};
}

}  // namespace

Result<void, Coordinate2DLayoutError> flip_about_bond(EmbeddedFragment& fragment, std::uint64_t bond, bool flip_end) {
  return flip_side(fragment, bond, flip_end, holds_fixed(fragment));
}

namespace {

double crowding_term(double d2) { return d2 > 0.001 ? 1.0 / d2 : 1000.0; }

using TwoRows [[gnu::vector_size(16)]] = double;
using FourRows [[gnu::vector_size(32)]] = double;

// As many rows as `Lanes` holds are summed at once, one lane each: atom i's density gets its terms
// against the earlier atoms in order, then each later row's term in turn, as in the loop over every
// pair, so every density keeps its bits; each row keeps its running sum in a register, where the
// loop's store of it to the array held every pair up. A lane is the scalar arithmetic, operation
// for operation, so the width changes the speed alone.

template <class Lanes>
[[gnu::always_inline]] inline double crowding_sum_by_rows(std::span<const Vec2> points) {
  constexpr std::size_t k_rows = sizeof(Lanes) / sizeof(double);
  const std::size_t n = points.size();
  std::vector<double> density(n, 0.0);
  std::size_t i = 0;
  for (; i + k_rows <= n; i += k_rows) {
    Lanes px;
    Lanes py;
    for (std::size_t r = 0; r < k_rows; ++r) {
      px[r] = points[i + r].x;
      py[r] = points[i + r].y;
    }
    Lanes rows = {};
    for (std::size_t k = 0; k < i; ++k) {
      const Lanes dx = px - points[k].x;
      const Lanes dy = py - points[k].y;
      const Lanes d2 = dx * dx + dy * dy;
      const Lanes f = d2 > 0.001 ? 1.0 / d2 : Lanes{} + 1000.0;
      rows += f;
      double v = density[k];
      for (std::size_t r = 0; r < k_rows; ++r) v += f[r];
      density[k] = v;
    }
    // The rows' pairs among themselves, in the loop's order.
    for (std::size_t r = 0; r < k_rows; ++r) {
      double row = rows[r];
      for (std::size_t e = 0; e < r; ++e) {
        const double f = crowding_term(squared(points[i + r] - points[i + e]));
        row += f;
        density[i + e] += f;
      }
      density[i + r] = row;
    }
  }
  for (; i < n; ++i) {
    double row = 0.0;
    for (std::size_t k = 0; k < i; ++k) {
      const double f = crowding_term(squared(points[i] - points[k]));
      row += f;
      density[k] += f;
    }
    density[i] = row;
  }
  double sum = 0.0;
  for (double v : density) sum += v;
  return sum;
}

#if defined(__GNUC__) && defined(__x86_64__)
// Four rows in the 256-bit registers of AVX, where the processor has them: the divisions, which
// bound the sum, go twice as fast.
[[gnu::target("avx")]] double crowding_sum_by_four_rows(std::span<const Vec2> points) {
  return crowding_sum_by_rows<FourRows>(points);
}
#endif

}  // namespace

double detail::crowding_sum_two_rows(std::span<const Vec2> points) { return crowding_sum_by_rows<TwoRows>(points); }

double detail::crowding_sum(std::span<const Vec2> points) {
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) return crowding_sum_by_four_rows(points);
#endif
  return crowding_sum_two_rows(points);
}

namespace {

std::vector<Vec2> positions(const EmbeddedFragment& f) {
  std::vector<Vec2> out;
  out.reserve(f.atoms.size());
  for (const auto& [atom, rec] : f.atoms) out.push_back(rec.position);
  return out;
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> find_collisions(EmbeddedFragment& fragment,
                                                                     const GraphDistances& d, bool include_crossings) {
  std::vector<FragmentAtom*> records;
  records.reserve(fragment.atoms.size());
  for (auto& [atom, rec] : fragment.atoms) {
    rec.density = 0.0;
    records.push_back(&rec);
  }
  for (std::size_t i = 0; i < records.size(); ++i)
    for (std::size_t k = 0; k < i; ++k) {
      const double d2 = squared(records[i]->position - records[k]->position);
      const double f = d2 > 0.001 ? 1.0 / d2 : 1000.0;
      records[i]->density += f;
      records[k]->density += f;
    }
  return detail::listed_collisions(fragment, d, include_crossings);
}

Result<void, Coordinate2DLayoutError> remove_collisions_by_bond_flips(EmbeddedFragment& fragment) {
  const model::Topology& t = *fragment.topology;
  const GraphDistances d = graph_distances(t);
  detail::CollisionScan c(fragment, d, true);
  // Flips only add atoms that are not fixed, so whether the fragment holds a fixed one holds.
  const bool any_fixed = holds_fixed(fragment);
  std::map<std::uint64_t, std::uint64_t> tries;
  // A flip tried and undone leaves the list to be made again, but the next flip tried makes its own:
  // the list of the undone state is made only when it is read.
  bool stale = false;
  auto scanned = [&]() -> const detail::CollisionScan& {
    if (stale) c = detail::CollisionScan(fragment, d, true);
    stale = false;
    return c;
  };
  for (int iteration = 0; iteration < 15 && !scanned().empty(); ++iteration) {
    const std::uint64_t k = c.size();
    const detail::AtomPair first = c.first(1).front();
    QM_TRY(std::vector<std::uint64_t> path, shortest_path(t, first.first, first.second));
    std::vector<std::uint64_t> candidates;
    if (path.size() >= 4)
      for (std::size_t i = 1; i + 2 < path.size(); ++i) {
        const std::uint64_t bond = bond_between(t, path[i], path[i + 1]);
        if (rotatable(t, *fragment.ring_info, bond)) candidates.push_back(bond);
      }
    // The crowding sums over every pair of atoms, so it is only found when a flip leaves the number
    // of collisions as it was; the positions before this round's flips are kept for that.
    std::vector<Vec2> before;
    std::optional<double> prev;
    auto less_crowded = [&]() {
      if (!prev) prev = detail::crowding_sum(before);
      return *prev > detail::crowding_sum(positions(fragment));
    };
    for (std::uint64_t r : candidates) {
      std::uint64_t& count = tries[r];
      if (count > 2) continue;
      ++count;
      if (before.empty()) before = positions(fragment);
      auto accepted = [&]() { return c.size() < k || (c.size() == k && less_crowded()); };
      QM_TRY_VOID(flip_side(fragment, r, true, any_fixed));
      c = detail::CollisionScan(fragment, d, true);
      stale = false;
      if (accepted()) {
        if (c.size() < k) count = 3;
        break;
      }
      // Undone, then flipped the other way; the list between the two is never read.
      QM_TRY_VOID(flip_side(fragment, r, true, any_fixed));
      QM_TRY_VOID(flip_side(fragment, r, false, any_fixed));
      c = detail::CollisionScan(fragment, d, true);
      if (accepted()) {
        if (c.size() < k) count = 3;
        break;
      }
      QM_TRY_VOID(flip_side(fragment, r, false, any_fixed));
      stale = true;
    }
  }
  return {};
}

Result<void, Coordinate2DLayoutError> open_collision_angles(EmbeddedFragment& fragment) {
  const model::Topology& t = *fragment.topology;
  const GraphDistances d = graph_distances(t);
  // Only pairs with an end atom free to turn move anything; the others are passed over.
  std::vector<bool> free(t.atom_count(), false);
  for (const auto& [atom, rec] : fragment.atoms)
    if (atom < free.size()) free[atom] = degree(t, atom) <= 1 && !rec.fixed;
  const Collisions c = detail::CollisionScan(fragment, d, false).touching(free);
  enum class Case { None, Both, First, Second };
  auto case_of = [&](std::uint64_t a1, std::uint64_t a2, bool f1, bool f2) {
    const std::uint64_t deg1 = degree(t, a1);
    const std::uint64_t deg2 = degree(t, a2);
    if (deg1 > 1 || f1) return deg2 > 1 || f2 ? Case::None : Case::Second;
    if (deg1 == 0) return Case::Second;
    if (deg2 == 1 && !f2) return Case::Both;
    if (deg2 == 0 && !f2) return Case::Second;
    return Case::First;
  };
  // The neighbour a turn of one end atom is measured against depends on the graph alone, so it is
  // found first, grouped by the atom the distances are counted from: each such atom is searched
  // from once, and no row of distances outlives its group (a crowded drawing pairs most of its end
  // atoms, and a row per atom would grow with the square of the atoms).
  struct Query {
    std::uint64_t from, atom;
    std::size_t pair;
  };
  std::vector<Query> queries;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const auto [a1, a2] = c[i];
    const auto r1 = fragment.atoms.find(a1);
    const auto r2 = fragment.atoms.find(a2);
    if (r1 == fragment.atoms.end() || r2 == fragment.atoms.end()) continue;  // the turns fail there
    const Case which = case_of(a1, a2, r1->second.fixed, r2->second.fixed);
    if (which == Case::First && degree(t, a1) == 1)
      queries.push_back({index(t.neighbors(AtomId{a1})[0].neighbor), a2, i});
    if (which == Case::Second && degree(t, a2) == 1)
      queries.push_back({index(t.neighbors(AtomId{a2})[0].neighbor), a1, i});
  }
  std::ranges::stable_sort(queries, {}, &Query::from);
  std::vector<std::uint64_t> nearest(c.size(), 0);
  for (const Query& q : queries) {
    // The first neighbour fewest bonds from `from`; atom 0 when none is reached.
    double bound = 1e8;
    for (const auto& e : t.neighbors(AtomId{q.atom})) {
      const double v = d.at(q.from, index(e.neighbor));
      if (v < bound) {
        bound = v;
        nearest[q.pair] = index(e.neighbor);
      }
    }
  }
  for (std::size_t i = 0; i < c.size(); ++i) {
    const auto [a1, a2] = c[i];
    QM_TRY(const FragmentAtom* r1, std::as_const(fragment).find(a1));
    QM_TRY(const FragmentAtom* r2, std::as_const(fragment).find(a2));
    const Case which = case_of(a1, a2, r1->fixed, r2->fixed);
    if (which == Case::None) continue;
    const std::uint64_t deg1 = degree(t, a1);
    const std::uint64_t deg2 = degree(t, a2);
    std::uint64_t c1 = 0;
    std::uint64_t c2 = 0;
    if (which == Case::Both) {
      c1 = index(t.neighbors(AtomId{a1})[0].neighbor);
      c2 = index(t.neighbors(AtomId{a2})[0].neighbor);
    } else if (which == Case::First) {
      if (deg1 != 1) return fail(Err::NotEnoughEmbeddedNeighbors{a1, deg1});
      c1 = index(t.neighbors(AtomId{a1})[0].neighbor);
      c2 = nearest[i];
    } else {
      if (deg2 != 1) return fail(Err::NotEnoughEmbeddedNeighbors{a2, deg2});
      c2 = index(t.neighbors(AtomId{a2})[0].neighbor);
      c1 = nearest[i];
    }
    QM_TRY(Vec2 p1, position_of(fragment, c1));
    QM_TRY(Vec2 p2, position_of(fragment, c2));
    QM_TRY(Vec2 pa1, position_of(fragment, a1));
    const double s = cross(p2 - p1, pa1 - p1) < 0.0 ? -1.0 : 1.0;
    FragmentAtom& m1 = fragment.atoms.at(a1);
    FragmentAtom& m2 = fragment.atoms.at(a2);
    switch (which) {
      case Case::Both:
        m1.position = rotate_about(m1.position, p1, s * 0.1222);
        m2.position = rotate_about(m2.position, p2, -s * 0.1222);
        break;
      case Case::First:
        m1.position = rotate_about(m1.position, p1, s * 0.2444);
        break;
      case Case::Second:
        m2.position = rotate_about(m2.position, p2, -s * 0.2444);
        break;
      case Case::None:
        break;
    }
  }
  return {};
}

namespace {

struct RingPathAtom {
  std::uint64_t atom, w1, w2;
};

void collect_ring_path_atoms(const EmbeddedFragment& f, std::uint64_t start, std::vector<RingPathAtom>& out) {
  const model::Topology& t = *f.topology;
  if (start >= t.atom_count()) return;
  std::vector<std::uint64_t> ring_neighbours;
  for (const auto& e : t.neighbors(AtomId{start}))
    if (ring_bond(*f.ring_info, index(e.bond))) ring_neighbours.push_back(index(e.neighbor));
  if (ring_neighbours.size() != 2) return;
  out.push_back({start, ring_neighbours[0], ring_neighbours[1]});
  for (std::uint64_t w : ring_neighbours)
    if (std::ranges::none_of(out, [w](const RingPathAtom& r) { return r.atom == w; }))
      collect_ring_path_atoms(f, w, out);
}

}  // namespace

Result<void, Coordinate2DLayoutError> shorten_terminal_bond(EmbeddedFragment& fragment, std::uint64_t atom) {
  const model::Topology& t = *fragment.topology;
  const std::uint64_t deg = degree(t, atom);
  if (deg != 1) return fail(Err::NotEnoughEmbeddedNeighbors{atom, deg});
  QM_TRY(Vec2 pn, position_of(fragment, index(t.neighbors(AtomId{atom})[0].neighbor)));
  QM_TRY(FragmentAtom * rec, fragment.find(atom));
  const Vec2 v = (rec->position - pn) * 0.9;
  if (length(v) > 0.75) rec->position = pn + v;
  return {};
}

Result<void, Coordinate2DLayoutError> shorten_collision_bonds(EmbeddedFragment& fragment) {
  const model::Topology& t = *fragment.topology;
  const GraphDistances d = graph_distances(t);
  // At most one pair is passed over each round, so the first 15 of the list serve every round.
  detail::CollisionScan scan(fragment, d, false);
  Collisions c = scan.first(15);
  std::uint64_t passed = 0;
  for (int iteration = 0; iteration < 15 && passed < scan.size(); ++iteration) {
    const auto [a1, a2] = c[passed];
    QM_TRY(const FragmentAtom* r1, std::as_const(fragment).find(a1));
    QM_TRY(const FragmentAtom* r2, std::as_const(fragment).find(a2));
    const bool f1 = r1->fixed;
    const bool f2 = r2->fixed;
    if (f1 && f2) {
      ++passed;
      continue;
    }
    const std::uint64_t deg1 = degree(t, a1);
    const std::uint64_t deg2 = degree(t, a2);
    std::uint64_t x = a2;
    std::uint64_t y = a1;
    if (!f1 && (deg2 <= deg1 || f2)) {
      x = a1;
      y = a2;
    }
    QM_TRY(std::vector<std::uint64_t> path, shortest_path(t, x, y));
    if (path.empty()) {
      ++passed;
      continue;
    }
    std::uint64_t chain_links = 0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
      if (!ring_bond(*fragment.ring_info, bond_between(t, path[i], path[i + 1]))) ++chain_links;
    if (path.size() == 1 || chain_links == 0) {
      std::vector<RingPathAtom> ring_atoms;
      collect_ring_path_atoms(fragment, x, ring_atoms);
      if (ring_atoms.empty()) collect_ring_path_atoms(fragment, y, ring_atoms);
      std::vector<std::pair<std::uint64_t, Vec2>> shifts;
      for (const RingPathAtom& r : ring_atoms) {
        QM_TRY(const FragmentAtom* rec, std::as_const(fragment).find(r.atom));
        if (rec->fixed) continue;
        QM_TRY(Vec2 w1, position_of(fragment, r.w1));
        QM_TRY(Vec2 w2, position_of(fragment, r.w2));
        const Vec2 v = (w1 + w2) * 0.5 - rec->position;
        const double len = length(v);
        if (len < 1e-16) return fail(Err::CoincidentPoints{});
        shifts.emplace_back(r.atom, v / len * 0.7);
      }
      for (const auto& [atom, shift] : shifts) {
        FragmentAtom& rec = fragment.atoms.at(atom);
        rec.position = rec.position + shift;
      }
    } else {
      if (degree(t, x) == 1) QM_TRY_VOID(shorten_terminal_bond(fragment, x));
      if (degree(t, y) == 1 && !fragment.atoms.at(y).fixed) QM_TRY_VOID(shorten_terminal_bond(fragment, y));
    }
    scan = detail::CollisionScan(fragment, d, false);
    c = scan.first(15);
    passed = 0;
  }
  return {};
}

}  // namespace quillmere::depict
