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
constexpr double k_unit = std::numeric_limits<double>::epsilon() / 2.0;

std::uint64_t key_of(std::int64_t ix, std::int64_t iy) {
  return (static_cast<std::uint64_t>(ix + 0x80000000LL) << 32) | static_cast<std::uint64_t>(iy + 0x80000000LL);
}

// The term of the full sum, written as `reflect_if_less_crowded` writes it.
double term(Vec2 d) {
  const double dist = std::hypot(d.x, d.y);
  return dist <= 0.001 ? 1000.0 : 1.0 / dist;
}

// Distance from p to the box [lo, lo + size]^2, shortened by a little for its own rounding.
double box_distance(Vec2 p, double lo_x, double lo_y, double size) {
  const double dx = std::max({lo_x - p.x, 0.0, p.x - (lo_x + size)});
  const double dy = std::max({lo_y - p.y, 0.0, p.y - (lo_y + size)});
  return std::hypot(dx, dy) * (1.0 - 1e-12);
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

std::optional<bool> CrowdingGrid::settles_reflection(std::span<const std::pair<Vec2, Vec2>> moved) {
  if (count_ < k_worth_indexing) return std::nullopt;
  for (Vec2 p : pending_) index(p);
  pending_.clear();
  if (!usable_) return std::nullopt;
  int top = 1;
  while (top + 1 < k_levels && std::ldexp(1.0, top + 1) <= extent_) ++top;
  double near_plain = 0.0;  // exact terms of the near pairs, unmirrored and mirrored
  double near_mirror = 0.0;
  double far_difference = 0.0;  // bound on the far pairs' share of the difference
  double far_terms = 0.0;       // bound on the far pairs' terms, both sums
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
          near_plain += term(r - q);
          near_mirror += term(r - m);
        }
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
  return std::nullopt;
}

}  // namespace quillmere::depict::detail
