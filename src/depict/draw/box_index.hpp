// Boxes and points indexed by place, so that a question about one region of the drawing meets what
// lies near it instead of everything of the molecule: fixed boxes bucketed in square cells, boxes
// that change and are marked on and off in a tree of nested boxes, and the close contacts of atoms.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/depict/svg_drawing.hpp"

namespace quillmere::depict::detail {

/// An axis-parallel box, borders included.
struct Bounds {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  /// Whether the two boxes share a point; false when either holds a NaN.
  [[nodiscard]] bool meets(const Bounds& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
  [[nodiscard]] bool finite() const;
};

/// Boxes numbered by their place in the list they were made from. `visit_near` meets a superset of
/// the boxes that meet a box: those sharing a cell with it, and those kept out of the cells (not finite,
/// or spread over many cells), which every question meets. The caller applies its exact test.
class BoxGrid {
 public:
  /// `cell` is the side of a cell; one that is not a positive finite number keeps every box out of
  /// the cells.
  BoxGrid(std::span<const Bounds> boxes, double cell);

  /// Calls `visit` with the number of every box that may meet `b`, some more than once, in no
  /// particular order, until it returns true; whether one did.
  template <class Visit>
  bool visit_near(const Bounds& b, Visit&& visit) const {
    std::int64_t cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    // A question over more cells than the boxes have entries is answered by all of them.
    if (!cell_range(b, cx0, cy0, cx1, cy1) || static_cast<double>(cx1 - cx0 + 1) * static_cast<double>(cy1 - cy0 + 1) >
                                                  static_cast<double>(entries_.size())) {
      for (std::uint32_t i = 0; i < count_; ++i)
        if (visit(i)) return true;
      return false;
    }
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
        const auto [from, to] = cell(cx, cy);
        for (auto it = from; it != to; ++it)
          if (visit(it->second)) return true;
      }
    }
    for (std::uint32_t i : everywhere_)
      if (visit(i)) return true;
    return false;
  }

 private:
  using Entry = std::pair<std::uint64_t, std::uint32_t>;
  [[nodiscard]] std::pair<std::vector<Entry>::const_iterator, std::vector<Entry>::const_iterator> cell(
      std::int64_t cx, std::int64_t cy) const;
  [[nodiscard]] bool cell_range(const Bounds& b, std::int64_t& cx0, std::int64_t& cy0, std::int64_t& cx1,
                                std::int64_t& cy1) const;

  double cell_ = 0.0;
  double origin_x_ = 0.0;
  double origin_y_ = 0.0;
  std::uint32_t count_ = 0;
  std::vector<Entry> entries_;             // (cell key, box), ascending
  std::vector<std::uint32_t> everywhere_;  // ascending
};

/// Boxes numbered by their place in the list they were made from, each marked on or off (all on
/// at first), in a tree of nested boxes: a question visits the branches whose box meets it and,
/// when it asks for marked boxes only, that hold one, so its work grows with the boxes it meets
/// rather than with all of them. A box may change (it stays in its branch, whose box follows it).
/// A box that is not finite, or once was, is met by every question.
class BoxTree {
 public:
  explicit BoxTree(std::span<const Bounds> boxes);

  [[nodiscard]] const Bounds& box(std::uint32_t i) const { return boxes_[i]; }
  void set_box(std::uint32_t i, const Bounds& b);
  void set_marked(std::uint32_t i, bool on);
  [[nodiscard]] bool marked(std::uint32_t i) const { return marked_[i] != 0; }

  /// Calls `visit` with the number of every box (marked, or all) that meets `b`, and of every box
  /// that is not finite or once was, each once, until it returns true; whether one did.
  template <class Visit>
  bool visit(const Bounds& b, bool marked_only, Visit&& visit) const {
    for (std::uint32_t i : stray_)
      if ((!marked_only || marked_[i]) && visit(i)) return true;
    if (nodes_.empty()) return false;
    // The tree halves its boxes at every level, so its depth is below 64 and a walk keeps at most
    // one waiting child per level.
    std::array<std::uint32_t, 128> stack;
    std::size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const Node& n = nodes_[stack[--top]];
      if ((marked_only && n.marked == 0) || !n.box.meets(b)) continue;
      if (n.leaf) {
        for (std::uint32_t k = n.first; k < n.first + n.count; ++k) {
          const std::uint32_t i = order_[k];
          if ((marked_only && !marked_[i]) || stray_at_[i] || !boxes_[i].meets(b)) continue;
          if (visit(i)) return true;
        }
      } else {
        stack[top++] = n.right;
        stack[top++] = n.left;
      }
    }
    return false;
  }

 private:
  struct Node {
    Bounds box;                // of the finite boxes below
    std::uint32_t marked = 0;  // marked finite boxes below
    std::uint32_t first = 0;   // a leaf: its boxes in `order_`
    std::uint32_t count = 0;
    std::uint32_t left = 0;  // an inner node: its children
    std::uint32_t right = 0;
    std::uint32_t parent = 0;  // the root: itself
    bool leaf = false;
  };
  std::uint32_t build(std::uint32_t begin, std::uint32_t end, std::uint32_t parent);
  void refit(std::uint32_t node);

  std::vector<Bounds> boxes_;
  std::vector<std::uint8_t> marked_;
  std::vector<std::uint8_t> stray_at_;  // not finite: kept in `stray_`
  std::vector<std::uint32_t> stray_;
  std::vector<std::uint32_t> order_;    // the finite boxes, leaf after leaf
  std::vector<std::uint32_t> leaf_of_;  // per box: its leaf
  std::vector<Node> nodes_;
};

/// The atoms that close contacts box, in order: each atom not yet taken, with the first later atom
/// not yet taken whose squared distance to it is not above `d` squared, takes both, and the first
/// of the two is given.
[[nodiscard]] std::vector<std::size_t> close_contacts(std::span<const DrawPoint> px, double d);

}  // namespace quillmere::depict::detail
