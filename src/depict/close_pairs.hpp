// Pairs of plane points less than one unit apart, found from unit cells instead of every pair.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quillmere::depict::detail {

/// Visits every pair (i, k), k < i, of points less than one unit apart, in ascending (i, k) as the
/// all-pairs loop would, and possibly some pairs farther apart (the visitor applies the exact test).
/// Points are bucketed in unit cells, so the work grows with the points and their close neighbours
/// rather than with the square of the count. A point that is not finite, or too far out for a cell
/// index, sends the question to the all-pairs loop, which treats it as it always did.
template <class Point, class Visit>
void for_each_close_pair(std::span<const Point> points, Visit&& visit) {
  constexpr double k_cell_reach = 2147483647.0;  // cell indices stay well inside 32 bits
  const bool gridded = std::ranges::all_of(points, [](const Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) < k_cell_reach && std::abs(p.y) < k_cell_reach;
  });
  if (!gridded) {
    for (std::size_t i = 0; i < points.size(); ++i)
      for (std::size_t k = 0; k < i; ++k) visit(i, k);
    return;
  }
  auto floor_of = [](double v) { return static_cast<std::int64_t>(std::floor(v)); };
  auto key_of = [](std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx + 0x80000000LL) << 32) | static_cast<std::uint64_t>(cy + 0x80000000LL);
  };
  std::vector<std::pair<std::uint64_t, std::size_t>> cells;
  cells.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i)
    cells.emplace_back(key_of(floor_of(points[i].x), floor_of(points[i].y)), i);
  std::ranges::sort(cells);
  std::vector<std::size_t> near;
  for (std::size_t i = 0; i < points.size(); ++i) {
    near.clear();
    const std::int64_t cx = floor_of(points[i].x);
    const std::int64_t cy = floor_of(points[i].y);
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const std::uint64_t key = key_of(cx + dx, cy + dy);
        auto it = std::ranges::lower_bound(cells, std::pair<std::uint64_t, std::size_t>{key, 0});
        for (; it != cells.end() && it->first == key && it->second < i; ++it) near.push_back(it->second);
      }
    std::ranges::sort(near);
    for (std::size_t k : near) visit(i, k);
  }
}

}  // namespace quillmere::depict::detail
