// The crowding grid: points in cells of doubling size, exact terms near the moved atoms and a bound
// from each far cell's count, so a decision costs the cells around the moved atoms.
#include "crowding_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry.hpp"

namespace quillmere::depict::detail {
namespace {

constexpr double k_limit = 1073741824.0;         // 2^30
constexpr double k_near = 4.0;                   // level-0 cells closer than this are summed term by term
constexpr std::uint64_t k_worth_indexing = 256;  // fewer atoms are summed in full
constexpr std::size_t k_most_paired = 64;        // more moved atoms keep each with its own mirror image
constexpr double k_unit = std::numeric_limits<double>::epsilon() / 2.0;

std::uint64_t key_of(std::int64_t ix, std::int64_t iy) {
  return (static_cast<std::uint64_t>(ix + 0x80000000LL) << 32) | static_cast<std::uint64_t>(iy + 0x80000000LL);
}

// The term of the full sum, from a square root rather than the full sum's hypotenuse: the grid
// only bounds the sums, and this term lies within a few roundings of the exact one (the distance
// is continuous at the 0.001 cut), which the bounds below allow for, at a fraction of the cost.
double term(Vec2 d) {
  const double dist = std::sqrt(d.x * d.x + d.y * d.y);
  return dist <= 0.001 ? 1000.0 : 1.0 / dist;
}

// Distance from p to the box [lo, lo + size]^2, shortened by a little for its own rounding.
double box_distance(Vec2 p, double lo_x, double lo_y, double size) {
  const double dx = std::max({lo_x - p.x, 0.0, p.x - (lo_x + size)});
  const double dy = std::max({lo_y - p.y, 0.0, p.y - (lo_y + size)});
  return std::hypot(dx, dy) * (1.0 - 1e-12);
}

// The difference of the two sums is the same for any one-to-one pairing of the moved points with
// the mirrored ones. Pairing each with the nearest mirrored point, when no two share one, makes a
// piece symmetric about the line (a ring joined through its axis) bound its far pairs near zero;
// otherwise, and for many atoms, each keeps its own mirror image.
std::vector<std::pair<Vec2, Vec2>> paired_with_nearest_image(std::span<const std::pair<Vec2, Vec2>> moved) {
  std::vector<std::pair<Vec2, Vec2>> out(moved.begin(), moved.end());
  if (moved.size() > k_most_paired) return out;
  std::vector<bool> taken(moved.size(), false);
  for (std::size_t i = 0; i < moved.size(); ++i) {
    std::size_t best = i;
    double best_distance = squared(moved[i].first - moved[i].second);
    for (std::size_t j = 0; j < moved.size(); ++j) {
      const double d = squared(moved[i].first - moved[j].second);
      if (d < best_distance) {
        best = j;
        best_distance = d;
      }
    }
    if (taken[best]) return {moved.begin(), moved.end()};
    taken[best] = true;
    out[i].second = moved[best].second;
  }
  return out;
}

}  // namespace

void CrowdingGrid::index(Vec2 p) {
  if (!usable_) return;
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) >= k_limit || std::abs(p.y) >= k_limit) {
    usable_ = false;
    return;
  }
  if (counts_.empty()) counts_.resize(k_levels);
  extent_ = std::max({extent_, std::abs(p.x), std::abs(p.y)});
  const auto ix = static_cast<std::int64_t>(std::floor(p.x * 0.5));
  const auto iy = static_cast<std::int64_t>(std::floor(p.y * 0.5));
  points_[key_of(ix, iy)].push_back(p);
  for (int level = 1; level < k_levels; ++level) ++counts_[level][key_of(ix >> level, iy >> level)];
}

void CrowdingGrid::index_pending() {
  for (Vec2 p : pending_) index(p);
  pending_.clear();
}

std::optional<std::uint64_t> CrowdingGrid::count_within(Vec2 point, double radius) {
  if (count_ < k_worth_indexing) return std::nullopt;
  if (!(std::abs(point.x) < k_limit) || !(std::abs(point.y) < k_limit) || !(radius >= 0.0 && radius <= 64.0))
    return std::nullopt;
  index_pending();
  if (!usable_) return std::nullopt;
  // A cell more than one past those the disc's box touches holds only points farther than the
  // radius by over a unit along one axis, far beyond any rounding at these magnitudes.
  const auto lo_x = static_cast<std::int64_t>(std::floor((point.x - radius) * 0.5)) - 1;
  const auto hi_x = static_cast<std::int64_t>(std::floor((point.x + radius) * 0.5)) + 1;
  const auto lo_y = static_cast<std::int64_t>(std::floor((point.y - radius) * 0.5)) - 1;
  const auto hi_y = static_cast<std::int64_t>(std::floor((point.y + radius) * 0.5)) + 1;
  std::uint64_t count = 0;
  for (std::int64_t ix = lo_x; ix <= hi_x; ++ix)
    for (std::int64_t iy = lo_y; iy <= hi_y; ++iy) {
      const auto cell = points_.find(key_of(ix, iy));
      if (cell == points_.end()) continue;
      for (Vec2 p : cell->second)
        if (length(p - point) < radius) ++count;
    }
  return count;
}

std::span<const std::pair<std::uint64_t, Vec2>> CrowdingGrid::in_atom_order() {
  if (!usable_ || by_atom_.size() != count_) return {};
  if (sorted_ < by_atom_.size()) {
    const auto middle = by_atom_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    std::ranges::sort(middle, by_atom_.end(), {}, &std::pair<std::uint64_t, Vec2>::first);
    std::ranges::inplace_merge(by_atom_, middle, {}, &std::pair<std::uint64_t, Vec2>::first);
    sorted_ = by_atom_.size();
    // An atom taken twice has moved: its first point is no longer the fragment's.
    if (std::ranges::adjacent_find(by_atom_, {}, &std::pair<std::uint64_t, Vec2>::first) != by_atom_.end()) {
      usable_ = false;
      return {};
    }
  }
  return by_atom_;
}

std::optional<bool> CrowdingGrid::settles_reflection(std::span<const std::pair<Vec2, Vec2>> given) {
  if (count_ < k_worth_indexing) return std::nullopt;
  const std::vector<std::pair<Vec2, Vec2>> moved = paired_with_nearest_image(given);
  index_pending();
  if (!usable_) return std::nullopt;
  int top = 1;
  while (top + 1 < k_levels && std::ldexp(1.0, top + 1) <= extent_) ++top;
  double near_plain = 0.0;  // exact terms of the near pairs, unmirrored and mirrored
  double near_mirror = 0.0;
  double far_difference = 0.0;  // bound on the far pairs' share of the difference
  double far_terms = 0.0;       // bound on the far pairs' terms, both sums
  double near_by_pair = 0.0;    // the near pairs' difference summed pair by pair, and its terms' size
  double near_changes = 0.0;
  double near_pairs = 0.0;
  struct Cell {
    int level;
    std::int64_t ix, iy;
  };
  std::vector<Cell> stack;
  for (const auto& [q, m] : moved) {
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(m.x) || !std::isfinite(m.y)) return std::nullopt;
    // How far a far atom's two distances can differ, with room for the rounding of each term.
    const double span = length(q - m) * (1.0 + 1e-12) + 1e-12;
    auto bound_far = [&](double count, double dq, double dm) {
      far_difference += count * (span / (dq * dm) + 1e-12 * (1.0 / dq + 1.0 / dm));
      far_terms += count * (1.0 / dq + 1.0 / dm) * (1.0 + 1e-12);
    };
    stack.clear();
    for (std::int64_t ix : {-1, 0})
      for (std::int64_t iy : {-1, 0})
        if (counts_[top].contains(key_of(ix, iy))) stack.push_back({top, ix, iy});
    while (!stack.empty()) {
      const Cell c = stack.back();
      stack.pop_back();
      const double size = std::ldexp(1.0, c.level + 1);
      const double lo_x = static_cast<double>(c.ix) * size;
      const double lo_y = static_cast<double>(c.iy) * size;
      const double dq = box_distance(q, lo_x, lo_y, size);
      const double dm = box_distance(m, lo_x, lo_y, size);
      const double nearest = std::min(dq, dm);
      if (c.level == 0) {
        const std::vector<Vec2>& points = points_.at(key_of(c.ix, c.iy));
        if (nearest > k_near) {
          bound_far(static_cast<double>(points.size()), dq, dm);
          continue;
        }
        for (Vec2 r : points) {
          const double plain = term(r - q);
          const double mirror = term(r - m);
          near_plain += plain;
          near_mirror += mirror;
          near_by_pair += plain - mirror;
          near_changes += std::abs(plain - mirror);
        }
        near_pairs += static_cast<double>(points.size());
        continue;
      }
      if (nearest >= std::max(size, k_near)) {
        bound_far(static_cast<double>(counts_[c.level].at(key_of(c.ix, c.iy))), dq, dm);
        continue;
      }
      for (std::int64_t a : {0, 1})
        for (std::int64_t b : {0, 1}) {
          const std::int64_t cx = 2 * c.ix + a;
          const std::int64_t cy = 2 * c.iy + b;
          const bool present =
              c.level == 1 ? points_.contains(key_of(cx, cy)) : counts_[c.level - 1].contains(key_of(cx, cy));
          if (present) stack.push_back({c.level - 1, cx, cy});
        }
    }
  }
  // Summed in any order, n positive terms lie within (n + 1) unit roundings of their total; the
  // full sum and this one are both that close to the same exact total.
  const double pairs = static_cast<double>(moved.size()) * static_cast<double>(count_);
  const double rounding = 4.0 * (pairs + 2.0) * k_unit * (near_plain + near_mirror + far_terms);
  const double difference = near_plain - near_mirror;
  const double slack = far_difference + rounding + 4.0 * k_unit * std::abs(difference);
  if (difference - slack > 0.0001 * (1.0 + 1e-12)) return true;
  if (difference + slack < 0.0001 * (1.0 - 1e-12)) return false;
  // The rounding of the full sums alone may carry them across the threshold: in a drawing that
  // piles its atoms on a few spots the sums grow with the atoms, and a ring that is its own mirror
  // image would be turned by their rounding alone. The exact difference then decides, which is the
  // choice the comparison means: summed pair by pair, each pair's two terms nearly cancel, so it is
  // known to within a few roundings of each term and of the far pairs' bound.
  const double exact_slack = far_difference + 8.0 * k_unit * (near_plain + near_mirror) * (1.0 + 1e-12) +
                             2.0 * (near_pairs + 2.0) * k_unit * near_changes + 4.0 * k_unit * std::abs(near_by_pair);
  if (near_by_pair - exact_slack > 0.0001 * (1.0 + 1e-12)) return true;
  if (near_by_pair + exact_slack < 0.0001 * (1.0 - 1e-12)) return false;
  return std::nullopt;
}

Result<void, Coordinate2DLayoutError> reflect_if_less_crowded_by_grid(CrowdingGrid& grid, const EmbeddedFragment& self,
                                                                      EmbeddedFragment& other, std::uint64_t a,
                                                                      std::uint64_t b) {
  if (grid.size() == self.atoms.size()) {
    QM_TRY(const FragmentAtom* sa, self.find(a));
    QM_TRY(const FragmentAtom* sb, self.find(b));
    const Vec2 pa = sa->position;
    const Vec2 pb = sb->position;
    std::vector<std::pair<Vec2, Vec2>> moved;
    const MirrorLine line(pa, pb);
    for (const auto& [atom, rec] : other.atoms)
      if (!self.contains(atom)) moved.emplace_back(rec.position, line(rec.position));
    if (const std::optional<bool> mirror = grid.settles_reflection(moved)) {
      if (*mirror) other.reflect_across_line(pa, pb);
      return {};
    }
    // The full sum, over the grid's points rather than a walk of the fragment's map: a drawing
    // that piles its atoms on a few spots leaves most choices to it.
    if (const auto placed = grid.in_atom_order(); placed.size() == self.atoms.size()) {
      reflect_by_full_sum(placed, self, other, pa, pb);
      return {};
    }
  }
  return reflect_if_less_crowded(self, other, a, b);
}

}  // namespace quillmere::depict::detail
