// Partition refinement: atoms sit in one order array cut into classes; a class whose members differ
// is re-sorted and split, which wakes the classes of its members' neighbours, until nothing changes.
// Later passes refine ties by chirality and ring symmetry, and the last one breaks what is left.
//
// Graphs whose comparisons read only an atom's own invariants and its direct neighbours' classes take
// a sparse path with the same outcome: within a class only the atoms next to a moved part are
// compared again, and the largest part of a split stays where it is, so a long chain ranks in
// n log n rather than n^2. The order in which classes are refined is kept exactly, since the final
// ranks depend on it.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "quillmere/platform/thread_scratch.hpp"
#include "ranking/rank_records.hpp"
#include "ranking/rank_stereo.hpp"
#include "ranking/touched_partition.hpp"

namespace quillmere::core::detail {
namespace {

enum class Mode : std::uint8_t { Invariant, Chirality, Symmetry };

constexpr std::int32_t k_off_stack = -2;
constexpr std::int32_t k_stack_end = -1;

constexpr std::uint32_t k_none = std::numeric_limits<std::uint32_t>::max();

// Edge counts between pairs of classes, with each class's list of the classes it touches, so that
// the neighbours of a class that is renumbered whole can be found without visiting its atoms.
class ClassAdjacency {
 public:
  void reset(std::uint32_t cells, std::size_t edges) {
    head_.assign(cells, k_none);
    nodes_.clear();
    nodes_.reserve(2 * edges + 16);
    // Room for every edge at half load: the pairs start as few as the first classes allow, and the
    // table grows when renumbering leaves too many dead ones.
    std::size_t cap = 64;
    while (cap < 2 * edges) cap *= 2;
    keys_.assign(cap, k_empty);
    counts_.assign(cap, 0);
    used_ = 0;
    seen_.assign(cells, 0);
  }

  void add(std::uint32_t a, std::uint32_t b) {
    if (++slot(a, b) == 1) {
      link(a, b);
      if (a != b) link(b, a);
    }
  }

  void remove(std::uint32_t a, std::uint32_t b) { --slot(a, b); }

  // Calls f(cell) once for every class with an edge to `cell`, dropping stale list entries.
  template <class F>
  void for_each_neighbour_class(std::uint32_t cell, F&& f) {
    std::uint32_t prev = k_none;
    seen_list_.clear();
    for (std::uint32_t i = head_[cell]; i != k_none;) {
      const std::uint32_t other = nodes_[i].cell;
      const std::uint32_t next = nodes_[i].next;
      if (seen_[other] || count(cell, other) == 0) {
        (prev == k_none ? head_[cell] : nodes_[prev].next) = next;
      } else {
        seen_[other] = 1;
        seen_list_.push_back(other);
        f(other);
        prev = i;
      }
      i = next;
    }
    for (std::uint32_t c : seen_list_) seen_[c] = 0;
  }

 private:
  struct Node {
    std::uint32_t cell;
    std::uint32_t next;
  };
  static constexpr std::uint64_t k_empty = std::numeric_limits<std::uint64_t>::max();

  [[nodiscard]] static std::uint64_t key(std::uint32_t a, std::uint32_t b) noexcept {
    return a < b ? (std::uint64_t{a} << 32) | b : (std::uint64_t{b} << 32) | a;
  }
  [[nodiscard]] static std::size_t hash(std::uint64_t k) noexcept {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }

  [[nodiscard]] std::uint32_t count(std::uint32_t a, std::uint32_t b) const noexcept {
    const std::uint64_t k = key(a, b);
    const std::size_t mask = keys_.size() - 1;
    for (std::size_t i = hash(k) & mask;; i = (i + 1) & mask) {
      if (keys_[i] == k) return counts_[i];
      if (keys_[i] == k_empty) return 0;
    }
  }

  std::uint32_t& slot(std::uint32_t a, std::uint32_t b) {
    if (2 * (used_ + 1) > keys_.size()) grow();
    const std::uint64_t k = key(a, b);
    const std::size_t mask = keys_.size() - 1;
    std::size_t i = hash(k) & mask;
    while (keys_[i] != k && keys_[i] != k_empty) i = (i + 1) & mask;
    if (keys_[i] == k_empty) {
      keys_[i] = k;
      ++used_;
    }
    return counts_[i];
  }

  // Rebuilds the table without the pairs whose count fell to zero.
  void grow() {
    std::vector<std::uint64_t> old_keys = std::move(keys_);
    std::vector<std::uint32_t> old_counts = std::move(counts_);
    std::size_t live = 0;
    for (std::size_t i = 0; i < old_keys.size(); ++i) live += old_keys[i] != k_empty && old_counts[i] != 0;
    std::size_t cap = 64;
    while (cap < 4 * live) cap *= 2;
    keys_.assign(cap, k_empty);
    counts_.assign(cap, 0);
    used_ = live;
    const std::size_t mask = cap - 1;
    for (std::size_t i = 0; i < old_keys.size(); ++i) {
      if (old_keys[i] == k_empty || old_counts[i] == 0) continue;
      std::size_t j = hash(old_keys[i]) & mask;
      while (keys_[j] != k_empty) j = (j + 1) & mask;
      keys_[j] = old_keys[i];
      counts_[j] = old_counts[i];
    }
  }

  void link(std::uint32_t from, std::uint32_t to) {
    nodes_.push_back({to, head_[from]});
    head_[from] = static_cast<std::uint32_t>(nodes_.size() - 1);
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> counts_;
  std::size_t used_ = 0;
  std::vector<std::uint32_t> head_;
  std::vector<Node> nodes_;
  std::vector<std::uint8_t> seen_;
  std::vector<std::uint32_t> seen_list_;
};

// Sorts distinct values ascending (any sort gives the one order): insertion for the few classes a
// pass mostly touches, which costs less than the library's call.
void sort_distinct(std::vector<std::uint32_t>& v) {
  if (v.size() > 16) {
    std::sort(v.begin(), v.end());
    return;
  }
  for (std::size_t i = 1; i < v.size(); ++i) {
    const std::uint32_t x = v[i];
    std::size_t j = i;
    for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

class Refiner {
 public:
  struct Buffers;

  // The lists come from `buffers`, all of them empty.
  Refiner(const RankView& view, RankRecords& records, const RankOptions& options, Buffers& buffers)
      : view_(view), rec_(records), opt_(options), n_(static_cast<std::uint32_t>(records.atoms.size())),
        order_(buffers.order), count_(buffers.count), next_(buffers.next), changed_(buffers.changed),
        touched_(buffers.touched), touched_list_(buffers.touched_list), scratch_(buffers.scratch),
        pairs_a_(buffers.pairs_a), pairs_b_(buffers.pairs_b), elem_(buffers.elem), pos_(buffers.pos),
        cell_(buffers.cell), cells_(buffers.cells), changed_next_(buffers.changed_next), cell_at_(buffers.cell_at),
        stack_(buffers.stack), keys_(buffers.keys), key_scratch_(buffers.key_scratch), groups_(buffers.groups),
        moved_(buffers.moved), free_positions_(buffers.free_positions),
        flagged_before_(buffers.flagged_before), refreshed_(buffers.refreshed), atom_keys_(buffers.atom_keys), sort_keys_(buffers.sort_keys) {
    ring_stereo_ = options.include_chirality && (!options.gate_ring_stereo || options.chirality_refinement);
    order_.resize(n_);
    count_.assign(n_, 0);
    next_.assign(n_, k_off_stack);
    changed_.assign(n_, 1);
    touched_.assign(n_, 0);
    scratch_.resize(n_);
    refreshed_.assign(n_, 0);
    for (std::uint32_t i = 0; i < n_; ++i) {
      order_[i] = i;
      rec_.atoms[i].class_index = 0;
    }
    if (n_ > 0) count_[0] = n_;
    pack_atom_keys();
  }

  AtomRanks run() {
    if (n_ == 0) return {};
    plain_ = keyed_first_sort_applies();
    if (n_ > (plain_ ? k_plain_sparse_from : k_sparse_from) && sparse_applies()) return run_sparse();
    activate();
    keyed_first_sort_ = plain_;
    refine(Mode::Invariant);
    // In a plain graph the handedness codes hold nothing but the neighbour classes, which the
    // invariant pass has already made equal within every class: the pass would split nothing.
    if (!plain_ && has_ties() && opt_.include_chirality && opt_.chirality_refinement) {
      activate();
      refine(Mode::Chirality);
    }
    // The gate answers no where no tie is left, as most graphs are; finding a tie costs less.
    if (has_ties() && ring_symmetry_check(view_, order_, count_)) {
      fill_level_counts(view_, rec_, tied_atoms());
      activate();
      refine(Mode::Symmetry);
    }
    if (opt_.break_ties) break_ties();
    AtomRanks ranks(n_);
    for (std::uint32_t i = 0; i < n_; ++i) ranks[i] = static_cast<std::uint32_t>(rec_.atoms[i].class_index);
    return ranks;
  }

 private:
  [[nodiscard]] bool has_ties() const noexcept {
    return std::find(count_.begin(), count_.end(), 0u) != count_.end();
  }

  // One flag per atom: its class has more than one member.
  [[nodiscard]] std::vector<std::uint8_t> tied_atoms() const {
    std::vector<std::uint8_t> tied(n_, 0);
    for (std::uint32_t pos = 0; pos < n_;) {
      const std::uint32_t len = count_[order_[pos]];
      for (std::uint32_t k = 0; k < len && len > 1; ++k) tied[order_[pos + k]] = 1;
      pos += std::max<std::uint32_t>(len, 1);
    }
    return tied;
  }

  void push(std::uint32_t leader) noexcept {
    next_[leader] = active_;
    active_ = static_cast<std::int32_t>(leader);
  }

  void activate() {
    std::fill(next_.begin(), next_.end(), k_off_stack);
    active_ = k_stack_end;
    for (std::uint32_t pos = 0; pos < n_;) {
      const std::uint32_t leader = order_[pos];
      if (count_[leader] > 1) {
        push(leader);
        pos += count_[leader];
      } else {
        ++pos;
      }
    }
    std::fill(changed_.begin(), changed_.end(), 1);
  }

  void touch(std::uint32_t class_position) {
    if (!touched_[class_position]) {
      touched_[class_position] = 1;
      touched_list_.push_back(class_position);
    }
  }

  // Pushes every touched class with more than one member that is not on the stack yet, in
  // increasing class position, so the highest is refined first.
  void push_touched() {
    sort_distinct(touched_list_);
    for (std::uint32_t t : touched_list_) {
      const std::uint32_t leader = order_[t];
      if (count_[leader] > 1 && next_[leader] == k_off_stack) push(leader);
      touched_[t] = 0;
    }
    touched_list_.clear();
  }

  void refine(Mode mode) {
    while (active_ != k_stack_end) {
      const auto leader = static_cast<std::uint32_t>(active_);
      active_ = next_[leader];
      next_[leader] = k_off_stack;

      const std::uint32_t len = count_[leader];
      const auto offset = static_cast<std::uint32_t>(rec_.atoms[leader].class_index);
      std::uint32_t* run = order_.data() + offset;
      if (std::exchange(keyed_first_sort_, false) && len == n_) {
        sort_by_keys(run, len, true);
      } else if (plain_ && mode == Mode::Invariant) {
        sort_run_by_keys(run, len);
      } else {
        sort_run(run, len, mode);
      }
      for (std::uint32_t k = 0; k < len; ++k) changed_[run[k]] = 0;

      const std::uint32_t first = count_[run[0]];
      std::uint32_t current = offset;
      for (std::uint32_t p = first; p < len; ++p) {
        const std::uint32_t a = run[p];
        if (count_[a] != 0) current = offset + p;
        rec_.atoms[a].class_index = static_cast<std::int32_t>(std::min<std::uint32_t>(current, k_max_class));
        for (std::uint32_t nb : rec_.neighbors_of(a)) changed_[nb] = 1;
      }
      for (std::uint32_t p = first; p < len; ++p) {
        for (std::uint32_t nb : rec_.neighbors_of(run[p])) {
          touch(static_cast<std::uint32_t>(rec_.atoms[nb].class_index));
        }
      }
      push_touched();
    }
  }

  // The first sort of the invariant pass meets every atom in one class, all flagged, every holder
  // holding class 0. Where no comparison reads more than the atom's packed fields, its packed
  // holders and its written key (every atom in play, holders packed, no labels, chiral tags, stereo
  // groups or ring-stereo codes), comparing atoms is comparing those four numbers, and the holder
  // refreshes change nothing. A stable sort on them then gives the merge sort's order and groups.
  // Asked before any sort: the constructor put every atom in class 0, and the records come fresh
  // from build_rank_atoms, every holder holding class 0.
  [[nodiscard]] bool keyed_first_sort_applies() const {
    if (n_ < 2 || atom_keys_.empty() || !holders_may_pack(rec_)) return false;
    for (std::uint32_t i = 0; i < n_; ++i) {
      const RankAtom& a = rec_.atoms[i];
      if (!a.in_play || !a.holders_packed) return false;
      if (opt_.include_chirality && (a.stereo_group != 0 || a.chiral_tag != 0)) return false;
      if (ring_stereo_ && a.ring_stereo_neighbor) return false;
    }
    return true;
  }

  // A later sort of the invariant pass in a plain graph (one where the first sort was keyed): the
  // comparison of two atoms of one class is again the comparison of those four numbers once their
  // holders follow the current classes. Two unflagged atoms compare equal in the merge sort without
  // a look; they are equal in those numbers too, since no neighbour of theirs moved since the sort
  // that left them in one group. So a stable sort on the numbers is the merge sort's result. It
  // refreshes the holders of atoms the merge sort would not have compared, which only reorders
  // holders equal in every packed field, and only the handedness codes (no chiral tags here) read
  // that order.
  void sort_run_by_keys(std::uint32_t* run, std::uint32_t len) {
    bool flagged = false;
    for (std::uint32_t k = 0; k < len; ++k) flagged |= changed_[run[k]] != 0;
    if (!flagged) {
      count_[run[0]] = len;
      for (std::uint32_t k = 1; k < len; ++k) count_[run[k]] = 0;
      return;
    }
    for (std::uint32_t k = 0; k < len; ++k) update_neighbor_classes(rec_, run[k]);
    sort_by_keys(run, len, false);
  }

  struct AtomSortKey {
    std::uint64_t own, holders_high, holders_low;
    std::uint32_t written, position;
    std::uint32_t atom;
  };

  // The four numbers of two atoms in turn: -1, 0 or 1.
  [[nodiscard]] int compare_keys(std::uint32_t a, std::uint32_t b) const noexcept {
    if (const int c = three_way(atom_keys_[a], atom_keys_[b])) return c;
    const auto& wa = rec_.holder_words[a];
    const auto& wb = rec_.holder_words[b];
    if (const int c = three_way(wa[0], wb[0])) return c;
    if (const int c = three_way(wa[1], wb[1])) return c;
    return three_way(rec_.atoms[a].written_key, rec_.atoms[b].written_key);
  }

  // `first`: the invariant pass's first sort, which meets the atoms in input order; a later sort
  // meets a class whose atoms were equal until a few of them changed, mostly in order already,
  // where an insertion sort is about linear.
  void sort_by_keys(std::uint32_t* run, std::uint32_t len, bool first) {
    if (len == 2) {
      // Most classes that reach a later sort are pairs.
      const int c = compare_keys(run[0], run[1]);
      if (c == 0) {
        count_[run[0]] = 2;
        count_[run[1]] = 0;
      } else {
        if (c > 0) std::swap(run[0], run[1]);
        count_[run[0]] = count_[run[1]] = 1;
      }
      return;
    }
    std::vector<AtomSortKey>& keys = sort_keys_;
    keys.resize(len);
    for (std::uint32_t k = 0; k < len; ++k) {
      const std::uint32_t a = run[k];
      keys[k] = {atom_keys_[a], rec_.holder_words[a][0], rec_.holder_words[a][1], rec_.atoms[a].written_key, k, a};
    }
    const auto less = [](const AtomSortKey& x, const AtomSortKey& y) {
      if (x.own != y.own) return x.own < y.own;
      if (x.holders_high != y.holders_high) return x.holders_high < y.holders_high;
      if (x.holders_low != y.holders_low) return x.holders_low < y.holders_low;
      return x.written < y.written;
    };
    if (len <= (first ? 32u : 64u)) {
      // Stable as it stands: an atom moves only past atoms it orders before.
      for (std::uint32_t k = 1; k < len; ++k) {
        const AtomSortKey x = keys[k];
        std::uint32_t j = k;
        for (; j > 0 && less(x, keys[j - 1]); --j) keys[j] = keys[j - 1];
        keys[j] = x;
      }
    } else {
      std::sort(keys.begin(), keys.end(), [&](const AtomSortKey& x, const AtomSortKey& y) {
        if (less(x, y)) return true;
        if (less(y, x)) return false;
        return x.position < y.position;  // equal atoms keep their order, as in a stable sort
      });
    }
    const auto same = [](const AtomSortKey& x, const AtomSortKey& y) {
      return x.own == y.own && x.holders_high == y.holders_high && x.holders_low == y.holders_low &&
             x.written == y.written;
    };
    std::uint32_t leader = 0;
    for (std::uint32_t k = 0; k < len; ++k) {
      run[k] = keys[k].atom;
      if (k > 0 && same(keys[k], keys[leader])) {
        count_[run[k]] = 0;
        ++count_[run[leader]];
      } else {
        leader = k;
        count_[run[k]] = 1;
      }
    }
  }

  // A stable top-down merge sort that also groups equal atoms: a group's first member holds the
  // group's length in count, the others 0. Two atoms count as equal unless one of them changed.
  // A stretch of unflagged atoms compares equal throughout, so it comes out of the sort as it went
  // in, one group; the running count of flagged atoms lets the sort take such a stretch whole
  // instead of comparing its way down to single atoms (a long class with a few flagged members was
  // otherwise sorted atom by atom on every pass).
  void sort_run(std::uint32_t* run, std::uint32_t len, Mode mode) {
    if (++sort_generation_ == 0) {
      std::fill(refreshed_.begin(), refreshed_.end(), 0);
      sort_generation_ = 1;
    }
    run_base_ = run;
    flagged_before_.resize(std::size_t{len} + 1);
    flagged_before_[0] = 0;
    for (std::uint32_t k = 0; k < len; ++k) flagged_before_[k + 1] = flagged_before_[k] + changed_[run[k]];
    bool in_scratch = false;
    switch (mode) {
      case Mode::Invariant: in_scratch = sort_range<Mode::Invariant>(run, scratch_.data(), len); break;
      case Mode::Chirality: in_scratch = sort_range<Mode::Chirality>(run, scratch_.data(), len); break;
      case Mode::Symmetry: in_scratch = sort_range<Mode::Symmetry>(run, scratch_.data(), len); break;
    }
    if (in_scratch) std::copy(scratch_.data(), scratch_.data() + len, run);
  }

  // The mode is a template argument, so that each sort calls its one comparison directly.
  template <Mode M>
  [[nodiscard]] int compare_leaders(std::uint32_t a, std::uint32_t b) {
    if (!changed_[a] && !changed_[b]) return 0;
    if constexpr (M == Mode::Invariant) {
      return compare_invariant(a, b);
    } else if constexpr (M == Mode::Chirality) {
      return compare_chirality(a, b);
    } else {
      return compare_symmetry(a, b);
    }
  }

  // Sorts a[0..len) with t[0..len) as scratch; returns true when the result lies in t.
  template <Mode M>
  bool sort_range(std::uint32_t* a, std::uint32_t* t, std::uint32_t len) {
    if (len == 1) {
      count_[a[0]] = 1;
      return false;
    }
    const auto at = static_cast<std::size_t>(a - run_base_);
    if (flagged_before_[at + len] == flagged_before_[at]) {
      count_[a[0]] = len;
      for (std::uint32_t k = 1; k < len; ++k) count_[a[k]] = 0;
      return false;
    }
    if (len == 2) {
      const int c = compare_leaders<M>(a[0], a[1]);
      if (c == 0) {
        count_[a[0]] = 2;
        count_[a[1]] = 0;
      } else {
        count_[a[0]] = count_[a[1]] = 1;
        if (c > 0) std::swap(a[0], a[1]);
      }
      return false;
    }
    const std::uint32_t h = len / 2;
    const bool left_in_t = sort_range<M>(a, t, h);
    bool right_in_t = sort_range<M>(a + h, t + h, len - h);
    // Both halves must lie in one area before they are merged into the other.
    if (left_in_t != right_in_t) {
      if (left_in_t) {
        std::copy(a + h, a + len, t + h);
      } else {
        std::copy(t + h, t + len, a + h);
      }
      right_in_t = left_in_t;
    }
    const std::uint32_t* src = left_in_t ? t : a;
    std::uint32_t* dst = left_in_t ? a : t;
    std::uint32_t i = 0, j = h, k = 0;
    while (i < h && j < len) {
      const std::uint32_t x = src[i];
      const std::uint32_t y = src[j];
      const std::uint32_t cx = count_[x];
      const std::uint32_t cy = count_[y];
      const int c = compare_leaders<M>(x, y);
      if (c == 0) {
        count_[x] = cx + cy;
        count_[y] = 0;
        k = copy_group(src, i, cx, dst, k);
        i += cx;
        k = copy_group(src, j, cy, dst, k);
        j += cy;
      } else if (c < 0) {
        k = copy_group(src, i, cx, dst, k);
        i += cx;
      } else {
        k = copy_group(src, j, cy, dst, k);
        j += cy;
      }
    }
    k = copy_group(src, i, h - i, dst, k);
    copy_group(src, j, len - j, dst, k);
    return !left_in_t;
  }

  static std::uint32_t copy_group(const std::uint32_t* src, std::uint32_t from, std::uint32_t n, std::uint32_t* dst,
                                  std::uint32_t k) noexcept {
    std::copy(src + from, src + from + n, dst + k);
    return k + n;
  }

  // Classes stay put while one run is sorted, so an atom's holders are refreshed at its first
  // comparison of the run only: a second refresh would set the same classes and leave the sorted
  // holders in their order (what later comparisons and the chirality codes read is the same).
  void refresh_holders_once(std::uint32_t a) {
    if (!rec_.atoms[a].in_play || refreshed_[a] == sort_generation_) return;
    refreshed_[a] = sort_generation_;
    update_neighbor_classes(rec_, a);
  }

  // Inlined like compare_invariant and its rest: atoms of one class reach it in nearly every sort.
  [[nodiscard, gnu::always_inline]] int compare_neighbours(std::uint32_t i, std::uint32_t j, bool count_bonds) {
    const RankAtom& a = rec_.atoms[i];
    const RankAtom& b = rec_.atoms[j];
    if (!holders_fresh_) {
      refresh_holders_once(i);
      refresh_holders_once(j);
    }
    if (a.holders_packed && b.holders_packed && a.degree == b.degree) {
      // Holders of one count compare in turn as their packed words do, and the counts are equal.
      const auto& wa = rec_.holder_words[i];
      const auto& wb = rec_.holder_words[j];
      if (const int c = three_way(wa[0], wb[0])) return c;
      return three_way(wa[1], wb[1]);
    }
    const auto ha = rec_.holders_of(i);
    const auto hb = rec_.holders_of(j);
    const std::size_t m = std::min(ha.size(), hb.size());
    for (std::size_t k = 0; k < m; ++k) {
      if (const int c = compare_bond_holders(ha[k], hb[k], rec_)) return c;
    }
    return count_bonds ? three_way(ha.size(), hb.size()) : 0;
  }

  [[nodiscard]] std::uint64_t map_of(const RankAtom& r) const noexcept {
    // Dummy atoms keep their map numbers even when maps are left out: they label attachment points.
    return opt_.include_atom_maps || r.atomic_number == 0 ? r.atom_map : 0u;
  }

  // The atom's own fields that compare_invariant reads in turn, from map number to chiral presence,
  // packed high to low into one number per atom, so a comparison of two atoms of one class (equal in
  // all of them past the first pass) is one test. Only without labels, which skip these fields, and
  // only where every atom's values fit their widths; otherwise the fields are compared one by one.
  void pack_atom_keys() {
    atom_keys_.clear();
    if (rec_.atom_symbols) return;
    atom_keys_.resize(n_);
    for (std::uint32_t i = 0; i < n_; ++i) {
      const RankAtom& r = rec_.atoms[i];
      const std::uint64_t map = map_of(r);
      const std::uint32_t isotope = opt_.include_isotopes ? r.isotope : 0u;
      if (map > 0x7fff || r.degree > 0xff || r.total_hydrogens > 0xff) {
        atom_keys_.clear();
        return;
      }
      // Compared as unsigned: 0 < 1 < ... < 127 < -128 < ... < -1, so a cation sorts before an anion.
      const auto charge = static_cast<std::uint8_t>(r.formal_charge);
      const bool chiral = opt_.include_chiral_presence && r.chiral_tag != 0;
      atom_keys_[i] = (map << 49) | (std::uint64_t{r.degree} << 41) | (std::uint64_t{r.atomic_number} << 33) |
                      (std::uint64_t{isotope} << 17) | (std::uint64_t{r.total_hydrogens} << 9) |
                      (std::uint64_t{charge} << 1) | std::uint64_t{chiral};
    }
  }

  // Inlined into the sorts, which call it for nearly every comparison of the first passes.
  [[nodiscard, gnu::always_inline]] int compare_invariant(std::uint32_t i, std::uint32_t j) {
    const RankAtom& a = rec_.atoms[i];
    const RankAtom& b = rec_.atoms[j];
    if (!a.in_play && !b.in_play) return 0;
    if (const int c = three_way(a.class_index, b.class_index)) return c;
    if (!atom_keys_.empty()) {
      if (const int c = three_way(atom_keys_[i], atom_keys_[j])) return c;
      return compare_invariant_rest(i, j);
    }
    if (const int c = three_way(map_of(a), map_of(b))) return c;
    if (const int c = three_way(a.degree, b.degree)) return c;
    const bool symbols = rec_.has_symbol(i) && rec_.has_symbol(j);
    if (!(symbols && rec_.symbol(i) == rec_.symbol(j))) {
      if (symbols) {
        const int c = rec_.symbol(i).compare(rec_.symbol(j));
        return (c > 0) - (c < 0);
      }
      if (const int c = three_way(a.atomic_number, b.atomic_number)) return c;
      if (opt_.include_isotopes) {
        if (const int c = three_way(a.isotope, b.isotope)) return c;
      }
      if (const int c = three_way(a.total_hydrogens, b.total_hydrogens)) return c;
      // Compared as unsigned: 0 < 1 < ... < 127 < -128 < ... < -1, so a cation sorts before an anion.
      const auto charge = [](const RankAtom& r) { return static_cast<std::uint32_t>(std::int32_t{r.formal_charge}); };
      if (const int c = three_way(charge(a), charge(b))) return c;
      if (opt_.include_chiral_presence) {
        if (const int c = three_way(a.chiral_tag != 0, b.chiral_tag != 0)) return c;
      }
    } else {
      if (const int c = compare_neighbours(i, j, true)) return c;
      return three_way(a.written_key, b.written_key);
    }
    return compare_invariant_rest(i, j);
  }

  // compare_invariant past the atom's own fields, for atoms compared by them.
  [[nodiscard, gnu::always_inline]] int compare_invariant_rest(std::uint32_t i, std::uint32_t j) {
    const RankAtom& a = rec_.atoms[i];
    const RankAtom& b = rec_.atoms[j];
    if (opt_.include_chirality) {
      // Outside stereo groups, an atom without a tag decides by the tags' presence alone (as
      // compare_atom_chirality does), which most comparisons meet.
      if (a.stereo_group == 0 && b.stereo_group == 0 && (a.chiral_tag == 0 || b.chiral_tag == 0)) {
        if (const int c = three_way(a.chiral_tag != 0, b.chiral_tag != 0)) return c;
      } else if (const int c = compare_atom_chirality(rec_, i, j)) {
        return c;
      }
    }
    // The code is 0 for an atom next to no ring-stereo atom.
    if (ring_stereo_ && (a.ring_stereo_neighbor || b.ring_stereo_neighbor)) {
      if (const int c = three_way(ring_stereo_neighbor_code(rec_, i), ring_stereo_neighbor_code(rec_, j))) return c;
    }
    if (const int c = compare_neighbours(i, j, true)) return c;
    // Last, so that it only splits atoms the graph cannot tell apart.
    return three_way(rec_.atoms[i].written_key, rec_.atoms[j].written_key);
  }

  [[nodiscard]] int compare_chirality(std::uint32_t i, std::uint32_t j) {
    const RankAtom& a = rec_.atoms[i];
    const RankAtom& b = rec_.atoms[j];
    if (!a.in_play && !b.in_play) return 0;
    if (const int c = compare_neighbours(i, j, false)) return c;
    pairs_a_.clear();
    pairs_b_.clear();
    if (a.in_play) chirality_swap_codes(rec_, i, pairs_a_);
    if (b.in_play) chirality_swap_codes(rec_, j, pairs_b_);
    const std::size_t m = std::min(pairs_a_.size(), pairs_b_.size());
    for (std::size_t k = 0; k < m; ++k) {
      if (const int c = three_way(pairs_a_[k].code, pairs_b_[k].code)) return c;
    }
    return 0;
  }

  [[nodiscard]] int compare_symmetry(std::uint32_t i, std::uint32_t j) {
    if (!rec_.atoms[i].in_play && !rec_.atoms[j].in_play) return 0;
    if (const int c = three_way(rec_.atoms[i].symmetry_key, rec_.atoms[j].symmetry_key)) return c;
    return compare_neighbours(i, j, true);
  }

  // Splits the last member off every tied class, one at a time, refining after each split, so the
  // remaining ties follow from the one broken.
  void break_ties() {
    std::uint32_t p = 0;
    while (p < n_) {
      const std::uint32_t leader = order_[p];
      if (count_[leader] < 2) {
        ++p;
        continue;
      }
      const std::int32_t c = rec_.atoms[leader].class_index;
      while (count_[leader] > 1) {
        const auto base = static_cast<std::uint32_t>(rec_.atoms[leader].class_index);
        const std::uint32_t last_pos = base + count_[leader] - 1;
        const std::uint32_t last = order_[last_pos];
        rec_.atoms[last].class_index = static_cast<std::int32_t>(std::min<std::uint32_t>(last_pos, k_max_class));
        --count_[leader];
        count_[last] = 1;
        if (rec_.atoms[last].degree == 0) continue;
        for (std::uint32_t nb : rec_.neighbors_of(last)) {
          touch(static_cast<std::uint32_t>(rec_.atoms[nb].class_index));
          changed_[nb] = 1;
        }
        push_touched();
        refine(Mode::Invariant);
      }
      if (rec_.atoms[leader].class_index == c) {
        ++p;
      } else if (p > 0) {
        --p;
      }
    }
  }

  // ---- the sparse path ------------------------------------------------------------------------
  //
  // Classes are cells: a contiguous range of `elem_` starting at the class's position, its members
  // in no particular order (the dense order is by atom index within a class, rebuilt on export).
  // An atom's class index is its cell's start. An atom is flagged changed when a neighbour moved to
  // another cell since its own cell was last sorted; flagged atoms sit on their cell's list and only
  // they are compared again, against one unflagged member that stands for the rest. This holds only
  // while every comparison is a fixed order of values that depend on the atom and the classes of its
  // direct neighbours, which is what the gate checks.

  struct Cell {
    std::uint32_t start = 0;  // its first position, which is its members' class index
    std::uint32_t size = 0;
    std::uint32_t changed_head = k_none;  // its flagged members, linked through changed_next_
    std::uint8_t sorted = 0;              // its range of elem_ is in atom order
    std::uint8_t on_stack = 0;
  };

  [[nodiscard]] bool sparse_applies() const {
    const bool chirality = opt_.include_chirality;
    for (std::uint32_t i = 0; i < n_; ++i) {
      const RankAtom& a = rec_.atoms[i];
      // Masked-out atoms compare equal to each other whatever their invariants, and stereo groups
      // compare the classes of atoms anywhere in the graph.
      if (!a.in_play || a.stereo_group != 0) return false;
      // Ring-stereo codes add class indices up, so they change whenever a class is renumbered.
      if (ring_stereo_ && a.ring_stereo_neighbor) return false;
      // A tetrahedral code reads only the classes of the centre's neighbours, which the sparse path
      // tracks. But the chirality pass, seen from a ring atom, reads its tetrahedral neighbour's
      // holders in the order the dense path leaves them (as of that neighbour's last comparison),
      // and the sparse path compares other atoms: such centres keep the dense path.
      if (chirality && (a.chiral_tag == 1 || a.chiral_tag == 2)) {
        for (std::uint32_t nb : rec_.neighbors_of(i)) {
          if (rec_.atoms[nb].in_ring) return false;
        }
      }
    }
    if (chirality) {
      // Cis/trans and atropisomer codes read the classes of atoms two bonds away.
      for (const BondHolder& h : rec_.holders) {
        if (h.bond_stereo >= 4) return false;
      }
    }
    return true;
  }

  AtomRanks run_sparse() {
    elem_.resize(n_);
    pos_.resize(n_);
    cell_.assign(n_, 0);
    for (std::uint32_t i = 0; i < n_; ++i) elem_[i] = pos_[i] = i;
    cells_.assign(n_, Cell{});
    changed_next_.assign(n_, k_none);
    cell_at_.assign(n_, 0);
    cells_[0].size = n_;
    cells_[0].sorted = 1;
    cell_count_ = 1;
    build_adjacency();

    sparse_activate();
    plain_ = keyed_first_sort_applies();
    keyed_first_sort_ = plain_;
    sparse_refine(Mode::Invariant);
    if (sparse_has_ties() && opt_.include_chirality && opt_.chirality_refinement) {
      // Without tetrahedral codes this pass reads nothing the sparse path tracks; it runs densely.
      export_cells();
      activate();
      refine(Mode::Chirality);
      import_cells();
    }
    export_cells();
    if (ring_symmetry_check(view_, order_, count_)) {
      fill_level_counts(view_, rec_, tied_atoms());
      sparse_activate();
      sparse_refine(Mode::Symmetry);
    }
    if (opt_.break_ties) sparse_break_ties();
    AtomRanks ranks(n_);
    for (std::uint32_t i = 0; i < n_; ++i) ranks[i] = label(cell_[i]);
    return ranks;
  }

  [[nodiscard]] std::uint32_t label(std::uint32_t cell) const noexcept {
    return std::min<std::uint32_t>(cells_[cell].start, k_max_class);
  }

  [[nodiscard]] bool sparse_has_ties() const noexcept {
    for (std::uint32_t c = 0; c < cell_count_; ++c) {
      if (cells_[c].size > 1) return true;
    }
    return false;
  }

  void build_adjacency() {
    track_adjacency_ = n_ >= k_adjacency_from;
    if (!track_adjacency_) return;
    adjacency_.reset(n_, rec_.neighbors.size() / 2);
    for (std::uint32_t a = 0; a < n_; ++a) {
      for (std::uint32_t nb : rec_.neighbors_of(a)) {
        if (nb > a) adjacency_.add(cell_[a], cell_[nb]);
      }
    }
  }

  // The dense arrays (order, counts, class indices) from the cells.
  void export_cells() {
    std::vector<std::uint32_t>& fill = scratch_;
    std::fill(fill.begin(), fill.end(), 0);
    for (std::uint32_t a = 0; a < n_; ++a) {
      const std::uint32_t c = cell_[a];
      order_[cells_[c].start + fill[c]++] = a;
      rec_.atoms[a].class_index = static_cast<std::int32_t>(label(c));
    }
    for (std::uint32_t a = 0; a < n_; ++a) count_[a] = 0;
    for (std::uint32_t c = 0; c < cell_count_; ++c) count_[order_[cells_[c].start]] = cells_[c].size;
  }

  // The cells from the dense arrays.
  void import_cells() {
    cell_count_ = 0;
    for (std::uint32_t pos = 0; pos < n_;) {
      const std::uint32_t len = std::max<std::uint32_t>(count_[order_[pos]], 1);
      const std::uint32_t c = cell_count_++;
      cells_[c].start = pos;
      cells_[c].size = len;
      cells_[c].sorted = 1;
      cells_[c].on_stack = 0;
      cells_[c].changed_head = k_none;
      cell_at_[pos] = c;
      for (std::uint32_t k = 0; k < len; ++k) {
        elem_[pos + k] = order_[pos + k];
        pos_[order_[pos + k]] = pos + k;
        cell_[order_[pos + k]] = c;
      }
      pos += len;
    }
    std::fill(changed_.begin(), changed_.end(), 0);
    build_adjacency();
  }

  void mark_changed(std::uint32_t a) {
    if (changed_[a]) return;
    const std::uint32_t c = cell_[a];
    if (cells_[c].size < 2) return;  // a single atom is never compared
    changed_[a] = 1;
    changed_next_[a] = cells_[c].changed_head;
    cells_[c].changed_head = a;
  }

  void sparse_activate() {
    stack_.clear();
    for (std::uint32_t pos = 0; pos < n_;) {
      const std::uint32_t c = cell_at_[pos];
      cells_[c].changed_head = k_none;
      for (std::uint32_t k = 0; k < cells_[c].size; ++k) {
        changed_[elem_[pos + k]] = 0;
        mark_changed(elem_[pos + k]);
      }
      if (cells_[c].size > 1) {
        stack_.push_back(c);
        cells_[c].on_stack = 1;
      }
      pos += cells_[c].size;
    }
  }

  void touch_cell(std::uint32_t c) {
    if (!touched_[c]) {
      touched_[c] = 1;
      touched_list_.push_back(c);
    }
  }

  // Pushes the touched cells of more than one atom that are not on the stack, in increasing
  // position, so the highest is refined first.
  void push_touched_cells() {
    std::sort(touched_list_.begin(), touched_list_.end(),
              [&](std::uint32_t x, std::uint32_t y) { return cells_[x].start < cells_[y].start; });
    for (std::uint32_t c : touched_list_) {
      touched_[c] = 0;
      if (cells_[c].size > 1 && !cells_[c].on_stack) {
        stack_.push_back(c);
        cells_[c].on_stack = 1;
      }
    }
    touched_list_.clear();
  }

  // The comparisons read the class indices of the atom and its neighbours from the records, and
  // its holders in class order; classes stay put while one cell is sorted, so once per atom will do.
  void refresh_labels(std::uint32_t a) {
    rec_.atoms[a].class_index = static_cast<std::int32_t>(label(cell_[a]));
    for (std::uint32_t nb : rec_.neighbors_of(a)) {
      rec_.atoms[nb].class_index = static_cast<std::int32_t>(label(cell_[nb]));
    }
    update_neighbor_classes(rec_, a);
  }

  [[nodiscard]] int compare_sparse(std::uint32_t a, std::uint32_t b, Mode mode) {
    return mode == Mode::Symmetry ? compare_symmetry(a, b) : compare_invariant(a, b);
  }

  struct Group {
    std::uint32_t key_begin = 0;  // its changed members: keys_[key_begin, key_begin + key_size)
    std::uint32_t key_size = 0;
    bool unchanged = false;       // also holds every unflagged member of the cell
    std::uint32_t size = 0;
    std::uint32_t cell = 0;
    std::uint32_t start = 0;
    std::uint32_t moved_begin = 0;  // its range of moved_ when it leaves the cell
  };

  // Re-sorts a popped cell: its flagged members are sorted and placed around the unflagged rest,
  // which stay equal to each other. The largest part keeps the cell; the others move out.
  void split_cell(std::uint32_t c, Mode mode) {
    const std::uint32_t o = cells_[c].start;
    const std::uint32_t len = cells_[c].size;
    keys_.clear();
    for (std::uint32_t a = cells_[c].changed_head; a != k_none; a = changed_next_[a]) {
      if (changed_[a] && cell_[a] == c) keys_.push_back(a);
    }
    cells_[c].changed_head = k_none;
    if (keys_.empty()) return;
    const auto k = static_cast<std::uint32_t>(keys_.size());
    std::uint32_t rep = k_none;
    if (k < len) {
      for (std::uint32_t p = o;; ++p) {
        if (!changed_[elem_[p]]) {
          rep = elem_[p];
          break;
        }
      }
      refresh_labels(rep);
    }
    for (std::uint32_t a : keys_) refresh_labels(a);
    holders_fresh_ = true;
    // Every flagged atom differs from the rest only through comparisons, so the dense sort serves.
    // In a plain graph every one is flagged and its holders are fresh, so the keys decide alone.
    const bool first = std::exchange(keyed_first_sort_, false) && k == n_;
    if (first || (plain_ && mode == Mode::Invariant)) {
      sort_by_keys(keys_.data(), k, first);
    } else {
      sort_run(keys_.data(), k, mode);
    }

    groups_.clear();
    for (std::uint32_t b = 0; b < k; b += count_[keys_[b]]) {
      groups_.push_back({.key_begin = b, .key_size = count_[keys_[b]], .size = count_[keys_[b]]});
    }
    if (rep != k_none) {
      // The first part that does not order before the rest; the parts are sorted.
      std::size_t lo = 0, hi = groups_.size();
      int at_lo = 1;
      while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int cmp = compare_sparse(keys_[groups_[mid].key_begin], rep, mode);
        if (cmp < 0) {
          lo = mid + 1;
        } else {
          hi = mid;
          at_lo = cmp;
        }
      }
      const std::uint32_t rest = len - k;
      if (lo < groups_.size() && at_lo == 0) {
        groups_[lo].unchanged = true;
        groups_[lo].size += rest;
      } else {
        groups_.insert(groups_.begin() + static_cast<std::ptrdiff_t>(lo), Group{.unchanged = true, .size = rest});
      }
    }
    holders_fresh_ = false;
    if (groups_.size() == 1) {
      for (std::uint32_t a : keys_) changed_[a] = 0;
      return;
    }

    std::size_t kept = 0;
    std::uint32_t at = o;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      groups_[g].start = at;
      at += groups_[g].size;
      if (groups_[g].size > groups_[kept].size) kept = g;
    }

    // The atoms that leave the cell, in their final order.
    moved_.clear();
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      Group& gr = groups_[g];
      if (g == kept) {
        gr.cell = c;
        continue;
      }
      gr.cell = cell_count_++;
      gr.moved_begin = static_cast<std::uint32_t>(moved_.size());
      if (gr.unchanged) {
        for (std::uint32_t p = o; p < o + len; ++p) {
          if (!changed_[elem_[p]]) moved_.push_back(elem_[p]);
        }
      }
      moved_.insert(moved_.end(), keys_.begin() + gr.key_begin, keys_.begin() + gr.key_begin + gr.key_size);
    }
    for (std::uint32_t a : keys_) changed_[a] = 0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const Group& gr = groups_[g];
      if (g == kept) continue;
      for (std::uint32_t m = gr.moved_begin; m < gr.moved_begin + gr.size; ++m) {
        const std::uint32_t a = moved_[m];
        if (track_adjacency_) {
          for (std::uint32_t nb : rec_.neighbors_of(a)) {
            adjacency_.remove(c, cell_[nb]);
            adjacency_.add(gr.cell, cell_[nb]);
          }
        }
        cell_[a] = gr.cell;
      }
    }

    // The moved atoms are written in order around the kept range.
    const std::uint32_t ks = groups_[kept].start;
    const std::uint32_t ke = ks + groups_[kept].size;
    write_split_class(elem_.data(), pos_.data(), o, len, ks, ke, moved_, [&](std::uint32_t a) { return cell_[a] != c; },
                      free_positions_);

    for (const Group& gr : groups_) {
      cells_[gr.cell].start = gr.start;
      cells_[gr.cell].size = gr.size;
      cells_[gr.cell].sorted = gr.size == 1;
      cell_at_[gr.start] = gr.cell;
      if (gr.cell != c) {
        cells_[gr.cell].on_stack = 0;
        cells_[gr.cell].changed_head = k_none;
      }
    }
    for (std::uint32_t a : moved_) {
      for (std::uint32_t nb : rec_.neighbors_of(a)) mark_changed(nb);
    }
    // Every part after the first has a new class index: the classes next to it are refined again.
    for (std::size_t g = 1; g < groups_.size(); ++g) {
      const Group& gr = groups_[g];
      if (g == kept) {
        if (track_adjacency_) {
          adjacency_.for_each_neighbour_class(c, [&](std::uint32_t x) { touch_cell(x); });
        } else {
          for (std::uint32_t q = ks; q < ke; ++q) {
            for (std::uint32_t nb : rec_.neighbors_of(elem_[q])) touch_cell(cell_[nb]);
          }
        }
        continue;
      }
      for (std::uint32_t m = gr.moved_begin; m < gr.moved_begin + gr.size; ++m) {
        for (std::uint32_t nb : rec_.neighbors_of(moved_[m])) touch_cell(cell_[nb]);
      }
    }
    push_touched_cells();
  }

  void sparse_refine(Mode mode) {
    while (!stack_.empty()) {
      const std::uint32_t c = stack_.back();
      stack_.pop_back();
      cells_[c].on_stack = 0;
      split_cell(c, mode);
    }
  }

  void ensure_sorted(std::uint32_t c) {
    if (cells_[c].sorted) return;
    std::uint32_t* first = elem_.data() + cells_[c].start;
    std::sort(first, first + cells_[c].size);
    for (std::uint32_t k = 0; k < cells_[c].size; ++k) pos_[first[k]] = cells_[c].start + k;
    cells_[c].sorted = 1;
  }

  // The dense tie breaking on cells: the highest-numbered atom of a tied class splits off.
  void sparse_break_ties() {
    std::uint32_t p = 0;
    while (p < n_) {
      const std::uint32_t at = cell_at_[p];
      if (cells_[at].start != p || cells_[at].size < 2) {
        ++p;
        continue;
      }
      ensure_sorted(at);
      const std::uint32_t leader = elem_[p];
      while (cells_[cell_[leader]].size > 1) {
        const std::uint32_t c = cell_[leader];
        ensure_sorted(c);
        const std::uint32_t last_pos = cells_[c].start + cells_[c].size - 1;
        const std::uint32_t last = elem_[last_pos];
        const std::uint32_t d = cell_count_++;
        cells_[d].start = last_pos;
        cells_[d].size = 1;
        cells_[d].sorted = 1;
        cells_[d].on_stack = 0;
        cells_[d].changed_head = k_none;
        cell_at_[last_pos] = d;
        --cells_[c].size;
        if (track_adjacency_) {
          for (std::uint32_t nb : rec_.neighbors_of(last)) {
            adjacency_.remove(c, cell_[nb]);
            adjacency_.add(d, cell_[nb]);
          }
        }
        cell_[last] = d;
        if (rec_.atoms[last].degree == 0) continue;
        for (std::uint32_t nb : rec_.neighbors_of(last)) {
          touch_cell(cell_[nb]);
          mark_changed(nb);
        }
        push_touched_cells();
        sparse_refine(Mode::Invariant);
      }
      if (cells_[cell_[leader]].start == p) {
        ++p;
      } else if (p > 0) {
        --p;
      }
    }
  }

 public:
  // Every list of one refinement, kept per thread between calls: canonical ranking runs for every
  // written molecule, and building these afresh was much of its allocation.
  struct Buffers {
    std::vector<std::uint32_t> order, count;
    std::vector<std::int32_t> next;
    std::vector<std::uint8_t> changed, touched;
    std::vector<std::uint32_t> touched_list, scratch;
    std::vector<SwapPair> pairs_a, pairs_b;
    std::vector<std::uint32_t> elem, pos, cell;
    std::vector<Cell> cells;
    std::vector<std::uint32_t> changed_next, cell_at, stack, keys, key_scratch;
    std::vector<Group> groups;
    std::vector<std::uint32_t> moved, free_positions, flagged_before, refreshed;
    std::vector<std::uint64_t> atom_keys;
    std::vector<AtomSortKey> sort_keys;
    template <class F>
    void for_each_list(F f) {
      f(order), f(count), f(next), f(changed), f(touched), f(touched_list), f(scratch), f(pairs_a), f(pairs_b);
      f(elem), f(pos), f(cell), f(cells), f(changed_next), f(cell_at), f(stack), f(keys), f(key_scratch);
      f(groups), f(moved), f(free_positions), f(flagged_before), f(refreshed), f(atom_keys), f(sort_keys);
    }
  };

 private:
  const RankView& view_;
  RankRecords& rec_;
  const RankOptions& opt_;
  std::uint32_t n_;
  bool ring_stereo_ = false;
  std::vector<std::uint32_t>& order_;
  std::vector<std::uint32_t>& count_;
  std::vector<std::int32_t>& next_;
  std::vector<std::uint8_t>& changed_;
  std::vector<std::uint8_t>& touched_;
  std::vector<std::uint32_t>& touched_list_;
  std::vector<std::uint32_t>& scratch_;
  std::vector<SwapPair>& pairs_a_;
  std::vector<SwapPair>& pairs_b_;
  std::int32_t active_ = k_stack_end;

  // The sparse path's cells, indexed by cell id, and its working lists.
  std::vector<std::uint32_t>& elem_;
  std::vector<std::uint32_t>& pos_;
  std::vector<std::uint32_t>& cell_;
  std::vector<Cell>& cells_;
  std::vector<std::uint32_t>& changed_next_;
  std::vector<std::uint32_t>& cell_at_;
  std::vector<std::uint32_t>& stack_;
  std::vector<std::uint32_t>& keys_;
  std::vector<std::uint32_t>& key_scratch_;
  std::vector<Group>& groups_;
  std::vector<std::uint32_t>& moved_;
  std::vector<std::uint32_t>& free_positions_;
  // The run being sorted and, for each of its positions, how many flagged atoms stand before it.
  std::vector<std::uint32_t>& flagged_before_;
  // Per atom, the sort whose classes its holders were last refreshed to (see refresh_holders_once).
  std::vector<std::uint32_t>& refreshed_;
  std::uint32_t sort_generation_ = 0;
  // Per atom, its own fields as one number (see pack_atom_keys); empty where they are compared one by one.
  std::vector<std::uint64_t>& atom_keys_;
  std::vector<AtomSortKey>& sort_keys_;  // the keyed sorts' keys
  bool keyed_first_sort_ = false;        // the next sort is the invariant pass's first, and may be keyed
  bool plain_ = false;  // the first sort was keyed, and so is every later sort of the invariant pass
  const std::uint32_t* run_base_ = nullptr;
  ClassAdjacency adjacency_;
  std::uint32_t cell_count_ = 0;
  bool holders_fresh_ = false;  // the compared atoms' holders already follow the current classes
  // Small graphs find a renumbered class's neighbours by visiting its atoms: cheaper than counting.
  static constexpr std::uint32_t k_adjacency_from = 1024;
  // Up to this many atoms the dense path is taken even where the sparse one applies: most small
  // graphs split into single atoms within a few passes, where the cells' bookkeeping costs more than
  // it saves (about 5% of a typical canonical write). A chain this long, whose atoms split one pass
  // at a time, ranks two to three times as slowly there: some tens of microseconds.
  static constexpr std::uint32_t k_sparse_from = 32;
  // In a plain graph, whose sorts are keyed, the dense passes cost less and hold out to twice that
  // size: the molecules of 33 to 64 atoms of a drug-like file, mostly rings and branches, rank in
  // fewer instructions there. A bare chain pays: one of 64 atoms writes in about 1.3 times the
  // instructions it took on the sparse path, one of 48 in about 1.1 times.
  static constexpr std::uint32_t k_plain_sparse_from = 64;
  bool track_adjacency_ = false;
};

}  // namespace

AtomRanks refine_rank_partitions(const RankView& view, RankRecords& records, const RankOptions& options) {
  const platform::ThreadScratch<Refiner::Buffers> buffers(records.atoms.size() > platform::k_kept_atoms);
  buffers->for_each_list([](auto& list) { list.clear(); });
  return Refiner(view, records, options, *buffers).run();
}

}  // namespace quillmere::core::detail
