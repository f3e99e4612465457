// An ordered partition of atoms into classes, and its refinement pass by pass, where a pass
// re-examines only the members of a class with a neighbour that changed class in the pass before.
// The classes themselves (`PartitionCells`: the order row cut into ranges, and the write-back of a
// split) serve every ranking; the CIP and the potential-stereo rankings also share the passes
// (`TouchedPartition`) and differ in what they compare of an atom (its "part": a sequence of numbers
// made from its neighbours' labels), kept in a parts policy. The canonical ranking refines its cells
// one popped class at a time instead, in an order its ranks depend on, by comparisons of its own.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "quillmere/errors/result.hpp"

namespace quillmere::core::detail {

// Writes one split class back into its positions [first, first + total): the kept group's members
// take [kept_begin, kept_end), the atoms that leave the class the positions before and after it,
// in the order of `moved`. Only the positions of moved atoms and of kept members outside the kept
// range are written. `is_moved(atom)` tells the leaving atoms from the kept ones.
template <class IsMoved>
void write_split_class(std::uint32_t* order, std::uint32_t* pos, std::uint32_t first, std::uint32_t total,
                       std::uint32_t kept_begin, std::uint32_t kept_end, std::span<const std::uint32_t> moved,
                       IsMoved is_moved, std::vector<std::uint32_t>& free) {
  free.clear();
  for (std::uint32_t a : moved) {
    if (pos[a] >= kept_begin && pos[a] < kept_end) free.push_back(pos[a]);
  }
  std::size_t next_free = 0;
  const auto evict = [&](std::uint32_t p) {
    const std::uint32_t a = order[p];
    if (is_moved(a)) return;
    const std::uint32_t to = free[next_free++];
    order[to] = a;
    pos[a] = to;
  };
  for (std::uint32_t p = first; p < kept_begin; ++p) evict(p);
  for (std::uint32_t p = kept_end; p < first + total; ++p) evict(p);
  QM_ASSERT(next_free == free.size());
  std::uint32_t p = first;
  for (std::uint32_t a : moved) {
    if (p == kept_begin) p = kept_end;
    order[p] = a;
    pos[a] = p++;
  }
}

// The rows of a partition's classes: the atoms in one order row (`pos` is the inverse), each class a
// range of it, given by class id in `start` and `size`; `cls` is an atom's class id.
struct CellRows {
  std::vector<std::uint32_t> order, pos, cls;
  std::vector<std::uint32_t> start, size;
};

// The classes over rows the caller keeps. A class's label is its first position: labels rise with
// rank, so they stand in for ranks in every comparison, and one class moving inside its own range
// leaves the labels of the others alone. Ids are given in the order classes are made, from 0.
class PartitionCells {
 public:
  explicit PartitionCells(CellRows& rows) noexcept
      : order(rows.order), pos(rows.pos), cls(rows.cls), start(rows.start), size(rows.size) {}

  // No class yet, and room for the classes of `n` atoms: every class made has a member of its own,
  // so there are never more. The class rows are written by index.
  void reset(std::uint32_t n) {
    start.resize(n);
    size.resize(n);
    classes_ = 0;
  }

  [[nodiscard]] std::uint32_t classes() const noexcept { return classes_; }
  [[nodiscard]] std::uint32_t label(std::uint32_t a) const noexcept { return start[cls[a]]; }

  // A new class of the range [first, first + count); returns its id. Its members' `cls` is the
  // caller's to set.
  std::uint32_t add_class(std::uint32_t first, std::uint32_t count) noexcept {
    QM_ASSERT(classes_ < start.size());
    start[classes_] = first;
    size[classes_] = count;
    return classes_++;
  }

  // The positions of a split class, whose range was [first, first + total) and whose leaving atoms
  // already carry their new class ids (see `write_split_class`).
  void write_split(std::uint32_t c, std::uint32_t first, std::uint32_t total, std::uint32_t kept_begin,
                   std::uint32_t kept_end, std::span<const std::uint32_t> moved, std::vector<std::uint32_t>& free) {
    write_split_class(
        order.data(), pos.data(), first, total, kept_begin, kept_end, moved,
        [&](std::uint32_t a) { return cls[a] != c; }, free);
  }

  std::vector<std::uint32_t>& order;
  std::vector<std::uint32_t>& pos;
  std::vector<std::uint32_t>& cls;
  std::vector<std::uint32_t>& start;  // per class id
  std::vector<std::uint32_t>& size;   // per class id

 private:
  std::uint32_t classes_ = 0;
};

struct PartitionItem {
  std::uint32_t atom;
  bool representative;  // stands for the untouched members of its class
  std::uint64_t offset;
  std::uint32_t length;
};
struct PartitionGroup {
  std::uint32_t cls;
  std::uint32_t first;  // into the touched list
  std::uint32_t count;
};

// The rows of one `TouchedPartition`, kept by the caller (per thread, where the ranking runs often).
// Rows of one value per atom are sized and written in full by the partition; the lists are emptied
// by `clear_lists` before it is made.
struct PartitionRows {
  CellRows cells;
  std::vector<std::uint64_t> tails;
  std::vector<std::uint32_t> pending, moved, bounds, free;
  std::vector<std::uint8_t> touched;
  std::vector<PartitionGroup> groups;
  std::vector<PartitionItem> items;
  std::vector<std::uint64_t> touched_keys;

  void clear_lists() {
    for (auto* v : {&cells.start, &cells.size, &pending, &moved, &bounds, &free}) v->clear();
    touched.clear(), groups.clear(), items.clear(), touched_keys.clear();
  }
};

// Only comparisons between members of one class decide anything, so a pass compares parts only. The
// untouched members of a class (no neighbour changed class) still see the same classes around them,
// so they stay equal to one another and one of them stands for all; when the class splits, their
// group keeps the class id and only the other members get new ids, which keeps a pass linear in what
// changed: a long chain is refined front by front instead of in quadratic time.
//
// `Parts` gives, for an atom, its part of this pass (`write(atom, partition, out)` writes it into
// `out` and returns its length; two parts compare as their sequences do) and its neighbours
// (`for_each_neighbor(atom, f)`); `pass_done()` is called at the end of every pass.
template <class Parts>
class TouchedPartition {
 public:
  // `part_room`: room for the parts of one pass, at most one per atom.
  TouchedPartition(std::uint64_t n, PartitionRows& rows, Parts& parts, std::size_t part_room)
      : parts_(parts),
        cells_(rows.cells),
        order_(cells_.order),
        pos_(cells_.pos),
        cls_(cells_.cls),
        start_(cells_.start),
        size_(cells_.size),
        touched_(rows.touched),
        pending_(rows.pending),
        touched_keys_(rows.touched_keys),
        moved_(rows.moved),
        bounds_(rows.bounds),
        free_(rows.free),
        groups_(rows.groups),
        items_(rows.items),
        tails_(rows.tails) {
    order_.resize(n);
    pos_.resize(n);
    cls_.resize(n);
    touched_.assign(n, 0);
    // The parts are written in place into room made once.
    tails_.resize(part_room);
  }

  // Classes from the atoms in their starting order: `atom_at(p)` is the atom at position p, and
  // `same_as_before(p)` says it starts in the class of the atom before it. The order within a class
  // decides nothing, since every comparison is between parts made of class labels. Every member of
  // a tied class is examined in the first pass.
  template <class AtomAt, class SameAsBefore>
  void init(std::uint32_t n, AtomAt atom_at, SameAsBefore same_as_before) {
    cells_.reset(n);
    for (std::uint32_t p = 0; p < n; ++p) {
      const std::uint32_t a = atom_at(p);
      order_[p] = a;
      pos_[a] = p;
      if (p == 0 || !same_as_before(p)) cells_.add_class(p, 0);
      cls_[a] = cells_.classes() - 1;
      ++size_[cls_[a]];
    }
    for (std::uint32_t c = 0; c < cells_.classes(); ++c)
      if (size_[c] >= 2) {
        ++tied_classes_;
        for (std::uint32_t p = start_[c]; p < start_[c] + size_[c]; ++p) touch(order_[p]);
      }
  }

  [[nodiscard]] std::uint64_t distinct() const noexcept { return cells_.classes(); }
  [[nodiscard]] bool has_ties() const noexcept { return tied_classes_ > 0; }
  // The label of the atom's class: its first position.
  [[nodiscard]] std::uint32_t label(std::uint32_t a) const noexcept { return cells_.label(a); }

  // One refinement pass; returns the number of classes it added.
  std::uint64_t refine() {
    collect_touched();
    // Every part is built from the labels at the start of the pass, before any class of this pass
    // splits.
    tails_end_ = 0;
    items_.clear();
    for (const Group& g : groups_) {
      for (std::uint32_t k = g.first; k < g.first + g.count; ++k) add_item(atom_of(touched_keys_[k]), false);
      if (g.count < size_[g.cls]) add_item(untouched_member(g.cls), true);
    }
    moved_.clear();
    const std::uint64_t before = distinct();
    std::uint32_t item = 0;
    for (const Group& g : groups_) {
      const std::uint32_t n_items = g.count + (g.count < size_[g.cls] ? 1u : 0u);
      split(g.cls, std::span(items_).subspan(item, n_items));
      item += n_items;
    }
    for (std::uint64_t key : touched_keys_) touched_[atom_of(key)] = 0;
    for (std::uint32_t a : moved_) {
      parts_.for_each_neighbor(a, [this](std::uint32_t nb) { touch(nb); });
    }
    parts_.pass_done();
    return distinct() - before;
  }

  // Dense ranks: 0 for the lowest class, one more for each next class.
  [[nodiscard]] std::vector<std::uint32_t> ranks() const {
    std::vector<std::uint32_t> out(order_.size());
    std::uint32_t rank = 0;
    for (std::uint32_t p = 0; p < order_.size(); ++p) {
      if (p > 0 && cls_[order_[p]] != cls_[order_[p - 1]]) ++rank;
      out[order_[p]] = rank;
    }
    return out;
  }

 private:
  using Item = PartitionItem;
  using Group = PartitionGroup;
  static constexpr std::uint32_t k_no_group = std::numeric_limits<std::uint32_t>::max();

  // The atom of a (class, atom) word.
  [[nodiscard]] static std::uint32_t atom_of(std::uint64_t key) noexcept { return static_cast<std::uint32_t>(key); }

  void touch(std::uint32_t a) {
    if (touched_[a] || size_[cls_[a]] < 2) return;
    touched_[a] = 1;
    pending_.push_back(a);
  }

  // Groups the touched atoms by class, in class order, as (class, atom) packed in one word; their
  // marks stay until the splits are done.
  void collect_touched() {
    touched_keys_.clear();
    for (std::uint32_t a : pending_) touched_keys_.push_back(std::uint64_t{cls_[a]} << 32 | a);
    pending_.clear();
    std::sort(touched_keys_.begin(), touched_keys_.end());
    groups_.clear();
    for (std::uint32_t k = 0; k < touched_keys_.size(); ++k) {
      const auto c = static_cast<std::uint32_t>(touched_keys_[k] >> 32);
      if (groups_.empty() || groups_.back().cls != c) groups_.push_back({c, k, 0});
      ++groups_.back().count;
    }
  }

  // Some member of the class that is not touched; only called when there is one, so the scan
  // stops within (touched count + 1) steps.
  [[nodiscard]] std::uint32_t untouched_member(std::uint32_t c) const {
    const std::uint32_t first = start_[c];
    for (std::uint32_t p = first; p < first + size_[c]; ++p)
      if (!touched_[order_[p]]) return order_[p];
    QM_ASSERT(false);
    return order_[first];
  }

  void add_item(std::uint32_t a, bool representative) {
    const std::uint64_t offset = tails_end_;
    const std::uint32_t len = parts_.write(a, *this, tails_.data() + offset);
    QM_ASSERT(offset + len <= tails_.size());
    tails_end_ = offset + len;
    items_.push_back({a, representative, offset, len});
  }

  // Three-way comparison of two parts.
  [[nodiscard]] int compare_tails(const Item& x, const Item& y) const noexcept {
    const std::uint64_t* a = tails_.data() + x.offset;
    const std::uint64_t* b = tails_.data() + y.offset;
    const std::uint32_t common = std::min(x.length, y.length);
    for (std::uint32_t k = 0; k < common; ++k)
      if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    return x.length == y.length ? 0 : (x.length < y.length ? -1 : 1);
  }

  // Up to this many items (nearly every class) the sort is by insertion; the comparison where an
  // item stops tells whether it equals the one before it, and the bounds need no second scan.
  static constexpr std::size_t k_insertion_items = 16;

  // Sorts a class's items by part; `bounds_` gets the first index of every run of equal parts. The
  // order within a run decides nothing.
  void sort_items(std::span<Item> items) {
    bounds_.clear();
    if (items.size() > k_insertion_items) {
      std::sort(items.begin(), items.end(), [&](const Item& x, const Item& y) { return compare_tails(x, y) < 0; });
      for (std::uint32_t k = 0; k < items.size(); ++k)
        if (k == 0 || compare_tails(items[k - 1], items[k]) != 0) bounds_.push_back(k);
      return;
    }
    std::array<bool, k_insertion_items> same{};  // same[k]: items[k] has the part of items[k - 1]
    for (std::size_t i = 1; i < items.size(); ++i) {
      const Item x = items[i];
      std::size_t j = i;
      int order = 0;
      // An item moved up keeps its flag: the first one moved stands above x and so above the item
      // x follows, so its flag was already false.
      for (; j > 0 && (order = compare_tails(items[j - 1], x)) > 0; --j) {
        items[j] = items[j - 1];
        same[j] = same[j - 1];
      }
      items[j] = x;
      same[j] = j > 0 && order == 0;
    }
    for (std::uint32_t k = 0; k < items.size(); ++k)
      if (k == 0 || !same[k]) bounds_.push_back(k);
  }

  // Sorts a class's items by part and, when they differ, splits the class: the groups take
  // consecutive positions in ascending order; the group holding the untouched members (or, when
  // every member is touched, the first largest group) keeps the class id.
  void split(std::uint32_t c, std::span<Item> items) {
    sort_items(items);
    if (bounds_.size() < 2) return;
    bounds_.push_back(static_cast<std::uint32_t>(items.size()));
    const std::uint32_t first = start_[c];
    const std::uint32_t total = size_[c];

    std::uint32_t kept = 0;  // group index keeping the class id
    std::uint32_t rep_group = k_no_group;
    for (std::uint32_t g = 0; g + 1 < bounds_.size(); ++g) {
      for (std::uint32_t k = bounds_[g]; k < bounds_[g + 1]; ++k)
        if (items[k].representative) rep_group = g;
      if (bounds_[g + 1] - bounds_[g] > bounds_[kept + 1] - bounds_[kept]) kept = g;
    }

    if (rep_group == k_no_group) {
      // Every member was re-examined: write the class back in sorted order.
      for (std::uint32_t k = 0; k < items.size(); ++k) {
        order_[first + k] = items[k].atom;
        pos_[items[k].atom] = first + k;
      }
      assign_groups(c, items, kept, first, 0);
      return;
    }

    // The untouched members (and the touched ones equal to them) stay in the middle; the groups
    // below and above take the two ends.
    const std::uint32_t low = bounds_[rep_group];
    const std::uint32_t high = static_cast<std::uint32_t>(items.size()) - bounds_[rep_group + 1];
    const std::uint32_t middle = total - low - high;
    const auto touched_members = static_cast<std::uint32_t>(items.size()) - 1;
    if (bounds_[kept + 1] - bounds_[kept] > middle && total - touched_members <= touched_members) {
      // A touched group outgrows the untouched members' group: it keeps the class id and the few
      // untouched members move instead, found by a scan no longer than the items. Otherwise a long
      // chain refined from its ends would move nearly every atom on every pass.
      rehome_untouched(c, items, rep_group, kept, first, total);
      return;
    }
    const std::size_t moved_from = moved_.size();
    assign_groups(c, items, rep_group, first, middle - (bounds_[rep_group + 1] - bounds_[rep_group]));
    cells_.write_split(c, first, total, first + low, first + low + middle,
                       std::span<const std::uint32_t>(moved_).subspan(moved_from), free_);
  }

  // Writes the class back in group order, the untouched members with the group of `rep_group`,
  // and gives every group but `kept` (a group of touched members only) a new class id, listing its
  // members as moved; the groups take the positions they take when the untouched group is kept.
  void rehome_untouched(std::uint32_t c, std::span<const Item> items, std::uint32_t rep_group, std::uint32_t kept,
                        std::uint32_t first, std::uint32_t total) {
    std::vector<std::uint32_t>& members = free_;
    members.clear();
    for (std::uint32_t g = 0; g + 1 < bounds_.size(); ++g) {
      for (std::uint32_t k = bounds_[g]; k < bounds_[g + 1]; ++k)
        if (!items[k].representative) members.push_back(items[k].atom);
      if (g == rep_group)
        for (std::uint32_t p = first; p < first + total; ++p)
          if (!touched_[order_[p]]) members.push_back(order_[p]);
    }
    QM_ASSERT(members.size() == total);
    for (std::uint32_t k = 0; k < total; ++k) {
      order_[first + k] = members[k];
      pos_[members[k]] = first + k;
    }
    const std::uint32_t untouched = total - (static_cast<std::uint32_t>(items.size()) - 1);
    std::uint32_t p = first;
    for (std::uint32_t g = 0; g + 1 < bounds_.size(); ++g) {
      std::uint32_t size = bounds_[g + 1] - bounds_[g];
      if (g == rep_group) size += untouched - 1;  // its representative item is one of the untouched
      if (g == kept) {
        start_[c] = p;
        size_[c] = size;
      } else {
        const std::uint32_t id = cells_.add_class(p, size);
        for (std::uint32_t k = p; k < p + size; ++k) {
          cls_[order_[k]] = id;
          moved_.push_back(order_[k]);
        }
        if (size >= 2) ++tied_classes_;
      }
      p += size;
    }
    --tied_classes_;
    if (size_[c] >= 2) ++tied_classes_;
  }

  // Gives every group but `kept` a new class id, and lists its members as moved. `extra` counts the
  // untouched members that belong to the kept group without an item of their own.
  void assign_groups(std::uint32_t c, std::span<const Item> items, std::uint32_t kept, std::uint32_t first,
                     std::uint32_t extra) {
    std::uint32_t p = first;
    for (std::uint32_t g = 0; g + 1 < bounds_.size(); ++g) {
      std::uint32_t size = bounds_[g + 1] - bounds_[g];
      if (g == kept) size += extra;
      if (g != kept) {
        const std::uint32_t id = cells_.add_class(p, size);
        for (std::uint32_t k = bounds_[g]; k < bounds_[g + 1]; ++k) {
          cls_[items[k].atom] = id;
          moved_.push_back(items[k].atom);
        }
        if (size >= 2) ++tied_classes_;
      } else {
        start_[c] = p;
        size_[c] = size;
      }
      p += size;
    }
    // The old class was tied; it now counts again only if its kept group is.
    --tied_classes_;
    if (size_[c] >= 2) ++tied_classes_;
  }

  Parts& parts_;
  PartitionCells cells_;
  // Its rows by name, as the passes read them.
  std::vector<std::uint32_t>& order_;
  std::vector<std::uint32_t>& pos_;
  std::vector<std::uint32_t>& cls_;
  std::vector<std::uint32_t>& start_;  // per class id
  std::vector<std::uint32_t>& size_;   // per class id
  std::uint64_t tied_classes_ = 0;
  std::vector<std::uint8_t>& touched_;
  std::vector<std::uint32_t>& pending_;
  std::vector<std::uint64_t>& touched_keys_;
  std::vector<std::uint32_t>& moved_;
  std::vector<std::uint32_t>& bounds_;
  std::vector<std::uint32_t>& free_;
  std::vector<Group>& groups_;
  std::vector<Item>& items_;
  std::vector<std::uint64_t>& tails_;
  std::uint64_t tails_end_ = 0;  // the parts of this pass are tails_[0, tails_end_)
};

}  // namespace quillmere::core::detail
