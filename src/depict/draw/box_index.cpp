#include "box_index.hpp"

#include "draw_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quillmere::depict::detail {
namespace {

// A box over more cells than this is met by every question instead: its cells would cost more
// than testing it.
constexpr std::int64_t k_most_cells = 64;
// Cell indices stay well inside 32 bits.
constexpr double k_index_reach = 1073741824.0;

std::uint64_t cell_key(std::int64_t cx, std::int64_t cy) {
  return (static_cast<std::uint64_t>(cx + 0x80000000LL) << 32) | static_cast<std::uint64_t>(cy + 0x80000000LL);
}

}  // namespace

bool Bounds::finite() const { return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1); }

bool BoxGrid::cell_range(const Bounds& b, std::int64_t& cx0, std::int64_t& cy0, std::int64_t& cx1,
                         std::int64_t& cy1) const {
  if (!(cell_ > 0.0) || !b.finite()) return false;
  const double lx = std::floor((b.x0 - origin_x_) / cell_), hx = std::floor((b.x1 - origin_x_) / cell_);
  const double ly = std::floor((b.y0 - origin_y_) / cell_), hy = std::floor((b.y1 - origin_y_) / cell_);
  for (double v : {lx, hx, ly, hy})
    if (!(std::abs(v) < k_index_reach)) return false;
  cx0 = static_cast<std::int64_t>(lx), cx1 = static_cast<std::int64_t>(hx);
  cy0 = static_cast<std::int64_t>(ly), cy1 = static_cast<std::int64_t>(hy);
  return true;
}

BoxGrid::BoxGrid(std::span<const Bounds> boxes, double cell) : count_(static_cast<std::uint32_t>(boxes.size())) {
  if (std::isfinite(cell) && cell > 0.0) {
    bool any = false;
    for (const Bounds& b : boxes) {
      if (!b.finite()) continue;
      origin_x_ = any ? std::min(origin_x_, b.x0) : b.x0;
      origin_y_ = any ? std::min(origin_y_, b.y0) : b.y0;
      any = true;
    }
    cell_ = cell;
  }
  for (std::uint32_t i = 0; i < count_; ++i) {
    std::int64_t cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    if (!cell_range(boxes[i], cx0, cy0, cx1, cy1) || (cx1 - cx0 + 1) * (cy1 - cy0 + 1) > k_most_cells) {
      everywhere_.push_back(i);
      continue;
    }
    for (std::int64_t cx = cx0; cx <= cx1; ++cx)
      for (std::int64_t cy = cy0; cy <= cy1; ++cy) entries_.emplace_back(cell_key(cx, cy), i);
  }
  std::ranges::sort(entries_);
}

std::pair<std::vector<BoxGrid::Entry>::const_iterator, std::vector<BoxGrid::Entry>::const_iterator> BoxGrid::cell(
    std::int64_t cx, std::int64_t cy) const {
  const auto found = std::ranges::equal_range(entries_, cell_key(cx, cy), {}, &Entry::first);
  return {found.begin(), found.end()};
}

namespace {

// A leaf holds at most this many boxes.
constexpr std::uint32_t k_leaf_size = 8;

Bounds joined(const Bounds& a, const Bounds& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace

BoxTree::BoxTree(std::span<const Bounds> boxes)
    : boxes_(boxes.begin(), boxes.end()),
      marked_(boxes.size(), 1),
      stray_at_(boxes.size(), 0),
      leaf_of_(boxes.size(), 0) {
  for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
    if (boxes_[i].finite()) {
      order_.push_back(i);
    } else {
      stray_at_[i] = 1;
      stray_.push_back(i);
    }
  }
  if (!order_.empty()) build(0, static_cast<std::uint32_t>(order_.size()), 0);
}

// Splits the boxes at the median of their centres along the longer side of the centres' spread.
std::uint32_t BoxTree::build(std::uint32_t begin, std::uint32_t end, std::uint32_t parent) {
  const auto at = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back({});
  nodes_[at].parent = parent;
  if (end - begin <= k_leaf_size) {
    Node& leaf = nodes_[at];
    leaf.leaf = true;
    leaf.first = begin;
    leaf.count = end - begin;
    for (std::uint32_t k = begin; k < end; ++k) leaf_of_[order_[k]] = at;
    refit(at);
    return at;
  }
  auto centre = [&](std::uint32_t i, bool x) {
    const Bounds& b = boxes_[i];
    return x ? (b.x0 + b.x1) / 2.0 : (b.y0 + b.y1) / 2.0;
  };
  double x0 = centre(order_[begin], true), x1 = x0, y0 = centre(order_[begin], false), y1 = y0;
  for (std::uint32_t k = begin; k < end; ++k) {
    const double cx = centre(order_[k], true), cy = centre(order_[k], false);
    x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
  }
  const bool along_x = x1 - x0 >= y1 - y0;
  const std::uint32_t middle = begin + (end - begin) / 2;
  std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                   [&](std::uint32_t a, std::uint32_t b) { return centre(a, along_x) < centre(b, along_x); });
  const std::uint32_t left = build(begin, middle, at);
  const std::uint32_t right = build(middle, end, at);
  nodes_[at].left = left;
  nodes_[at].right = right;
  refit(at);
  return at;
}

// The node's box and mark count from its boxes or children.
void BoxTree::refit(std::uint32_t node) {
  Node& n = nodes_[node];
  if (n.leaf) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    n.box = {inf, inf, -inf, -inf};  // meets nothing until a box widens it
    n.marked = 0;
    for (std::uint32_t k = n.first; k < n.first + n.count; ++k) {
      const std::uint32_t i = order_[k];
      if (stray_at_[i]) continue;
      n.box = joined(n.box, boxes_[i]);
      n.marked += marked_[i] != 0;
    }
    return;
  }
  const Node& l = nodes_[n.left];
  const Node& r = nodes_[n.right];
  n.box = joined(l.box, r.box);
  n.marked = l.marked + r.marked;
}

void BoxTree::set_box(std::uint32_t i, const Bounds& b) {
  boxes_[i] = b;
  if (stray_at_[i]) return;
  if (!b.finite()) {
    // Out of its branch for good: its leaf keeps it, but every question now meets it here.
    stray_at_[i] = 1;
    stray_.push_back(i);
  }
  for (std::uint32_t node = leaf_of_[i];; node = nodes_[node].parent) {
    refit(node);
    if (node == 0) break;
  }
}

void BoxTree::set_marked(std::uint32_t i, bool on) {
  if ((marked_[i] != 0) == on) return;
  marked_[i] = on ? 1 : 0;
  if (stray_at_[i]) return;
  for (std::uint32_t node = leaf_of_[i];; node = nodes_[node].parent) {
    refit(node);
    if (node == 0) break;
  }
}

// The atoms are bucketed in cells a little wider than `d`, so an atom meets only the atoms of the nine
// cells around it, walked in index order past those already taken; the work grows with the atoms
// and their close neighbours rather than with the square of the atoms. Points that are not finite,
// or too far out for a cell index, leave the question to the scan of every later atom.
std::vector<std::size_t> close_contacts(std::span<const DrawPoint> px, double d) {
  const double limit = d * d;
  std::vector<std::size_t> boxed;
  std::vector<std::uint8_t> taken(px.size(), 0);
  const double cell = d > 0.0 ? d * (1.0 + 1e-6) : 1.0;
  const bool gridded = std::ranges::all_of(px, [&](DrawPoint p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x / cell) < 1e9 && std::abs(p.y / cell) < 1e9;
  });
  if (!gridded) {
    for (std::size_t i = 0; i < px.size(); ++i) {
      if (taken[i]) continue;
      for (std::size_t k = i + 1; k < px.size(); ++k) {
        if (taken[k] || draw_geometry::norm_sq(px[k] - px[i]) > limit) continue;
        taken[i] = taken[k] = 1;
        boxed.push_back(i);
        break;
      }
    }
    return boxed;
  }
  auto cell_of = [&](double v) { return static_cast<std::int64_t>(std::floor(v / cell)); };
  auto key_of = [](std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx + 0x80000000LL) << 32) | static_cast<std::uint64_t>(cy + 0x80000000LL);
  };
  std::vector<std::pair<std::uint64_t, std::size_t>> order;  // (cell, atom), ascending
  order.reserve(px.size());
  for (std::size_t i = 0; i < px.size(); ++i) order.emplace_back(key_of(cell_of(px[i].x), cell_of(px[i].y)), i);
  std::ranges::sort(order);
  std::vector<std::size_t> place(px.size());
  for (std::size_t p = 0; p < order.size(); ++p) place[order[p].second] = p;
  // The first place from `p` on whose atom is not taken: places of taken atoms point past themselves.
  std::vector<std::size_t> next(order.size() + 1);
  for (std::size_t p = 0; p <= order.size(); ++p) next[p] = p;
  auto live = [&](std::size_t p) {
    std::size_t root = p;
    while (next[root] != root) root = next[root];
    while (next[p] != root) p = std::exchange(next[p], root);
    return root;
  };
  auto take = [&](std::size_t atom) {
    taken[atom] = 1;
    next[place[atom]] = place[atom] + 1;
  };
  for (std::size_t i = 0; i < px.size(); ++i) {
    if (taken[i]) continue;
    const std::int64_t cx = cell_of(px[i].x), cy = cell_of(px[i].y);
    std::size_t best = px.size();
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        const std::uint64_t key = key_of(cx + dx, cy + dy);
        const auto end = std::ranges::upper_bound(order, std::pair{key, px.size()});
        const auto from = std::ranges::upper_bound(order, std::pair{key, i});
        const auto stop = static_cast<std::size_t>(end - order.begin());
        for (std::size_t p = live(static_cast<std::size_t>(from - order.begin())); p < stop; p = live(p + 1)) {
          const std::size_t k = order[p].second;
          if (k >= best) break;
          if (draw_geometry::norm_sq(px[k] - px[i]) > limit) continue;
          best = k;
          break;
        }
      }
    }
    // No later atom asks about this one again.
    take(i);
    if (best == px.size()) continue;
    take(best);
    boxed.push_back(i);
  }
  return boxed;
}

}  // namespace quillmere::depict::detail
