// Partition refinement: atoms sit in one order array cut into classes; a class whose members differ
// is re-sorted and split, which wakes the classes of its members' neighbours, until nothing changes.
// Later passes refine ties by chirality and ring symmetry, and the last one breaks what is left.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "rank_records.hpp"
#include "rank_stereo.hpp"

namespace quillmere::core::detail {
namespace {

// Ranks atoms by splitting classes. A class is a run of order_, named by the position where the
// run starts; class_index carries that position, and count_ holds the run's length at its first
// member and 0 at the others. run() stacks the tied classes with activate(), then refine() pops,
// sorts and splits them until the stack is empty, with a Mode choosing the comparison for each
// pass. A split stays inside its own run, so the order already found between classes is kept. Tie
// breaking reuses the same stack and the Invariant comparison.
enum class Mode : std::uint8_t { Invariant, Chirality, Symmetry };

// Both markers are negative, so neither can be an atom index, and they differ so that the bottom
// entry of the stack still counts as being on it.
constexpr std::int32_t k_off_stack = -2;
constexpr std::int32_t k_stack_end = -1;

// Built from two comparisons because subtracting unsigned values would wrap: 2 against 5 gives 0 -
// 1 = -1.
template <class T>
[[nodiscard]] int three_way(T a, T b) noexcept {
  return (a > b) - (a < b);
}

// Lexicographic, with length deciding after a common prefix: {1, 2} sorts before {1, 2, 0}, and
// two empty lists are equal.
template <class T>
[[nodiscard]] int compare_lists(std::span<const T> a, std::span<const T> b) noexcept {
  const std::size_t m = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < m; ++k) {
    if (const int c = three_way(a[k], b[k])) return c;
  }
  return three_way(a.size(), b.size());
}

class Refiner {
 public:
  Refiner(const RankView& view, RankRecords& records, const RankOptions& options)
      : view_(view), rec_(records), opt_(options), n_(static_cast<std::uint32_t>(records.atoms.size())) {
    // Ring stereo needs chirality, and when gated it also needs the chirality pass to be switched
    // on.
    ring_stereo_ = options.include_chirality && (!options.gate_ring_stereo || options.chirality_refinement);
    order_.resize(n_);
    count_.assign(n_, 0);
    next_.assign(n_, k_off_stack);
    changed_.assign(n_, 1);
    touched_.assign(n_, 0);
    scratch_.resize(n_);
    // All atoms start in one class at position 0 led by atom 0, which is why only count_[0] gets a
    // length.
    for (std::uint32_t i = 0; i < n_; ++i) {
      order_[i] = i;
      rec_.atoms[i].class_index = 0;
    }
    if (n_ > 0) count_[0] = n_;
  }

  AtomRanks run() {
    if (n_ == 0) return {};
    // Each pass needs its own activate(): refine() leaves the stack empty and clears changed flags
    // as it goes.
    activate();
    refine(Mode::Invariant);
    if (has_ties() && opt_.include_chirality && opt_.chirality_refinement) {
      activate();
      refine(Mode::Chirality);
    }
    if (ring_symmetry_check(view_, order_, count_)) {
      // compare_symmetry() reads the per-atom lists, so they are filled before that pass, from the
      // ties still left here.
      fill_level_counts(view_, rec_, tied_atoms());
      activate();
      refine(Mode::Symmetry);
    }
    if (opt_.break_ties) break_ties();
    // A rank is the start position of a class, so tied atoms share one and the next class skips
    // ahead: classes of 2 and 1 atoms give ranks 0, 0, 2.
    AtomRanks ranks(n_);
    for (std::uint32_t i = 0; i < n_; ++i) ranks[i] = static_cast<std::uint32_t>(rec_.atoms[i].class_index);
    return ranks;
  }

 private:
  // Only a member that does not lead its class has length 0, so a single zero proves a tie.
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

  // The leader must be off the stack; pushing it twice would overwrite its link and lose or loop
  // the entries below it.
  void push(std::uint32_t leader) noexcept {
    next_[leader] = active_;
    active_ = static_cast<std::int32_t>(leader);
  }

  // Walks from class start to class start and stacks the tied ones. Every atom is flagged as
  // changed because atoms that were equal under one mode may differ under the next.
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

  // The flag keeps a position in the list once, however many neighbours share that class.
  void touch(std::uint32_t class_position) {
    if (!touched_[class_position]) {
      touched_[class_position] = 1;
      touched_list_.push_back(class_position);
    }
  }

  // Pushes every touched class with more than one member that is not on the stack yet, in
  // increasing class position, so the highest is refined first.
  void push_touched() {
    std::sort(touched_list_.begin(), touched_list_.end());
    for (std::uint32_t t : touched_list_) {
      const std::uint32_t leader = order_[t];
      // A stacked class keeps its leader, since only a popped class is re-sorted, so testing the
      // leader's link is enough to avoid a double push.
      if (count_[leader] > 1 && next_[leader] == k_off_stack) push(leader);
      touched_[t] = 0;
    }
    touched_list_.clear();
  }

  // Gives new positions to all groups of the sorted class but the first, which keeps its
  // class_index and so wakes nobody. If the class does not split, first equals len and both loops
  // below are skipped.
  void refine(Mode mode) {
    while (active_ != k_stack_end) {
      const auto leader = static_cast<std::uint32_t>(active_);
      active_ = next_[leader];
      // Unlinked before the split, so that this class can be pushed again if its own members are
      // neighbours of moved atoms.
      next_[leader] = k_off_stack;

      const std::uint32_t len = count_[leader];
      const auto offset = static_cast<std::uint32_t>(rec_.atoms[leader].class_index);
      std::uint32_t* run = order_.data() + offset;
      sort_run(run, len, mode);
      // Must precede the marking below: a neighbour may sit in this same run, and clearing later
      // would erase its mark.
      for (std::uint32_t k = 0; k < len; ++k) changed_[run[k]] = 0;

      // With offset 4 and groups of 2, 1 and 2 atoms, first is 2 and the members end up with
      // class_index 4, 4, 6, 7, 7.
      const std::uint32_t first = count_[run[0]];
      std::uint32_t current = offset;
      for (std::uint32_t p = first; p < len; ++p) {
        const std::uint32_t a = run[p];
        if (count_[a] != 0) current = offset + p;
        rec_.atoms[a].class_index = static_cast<std::int32_t>(std::min<std::uint32_t>(current, k_max_class));
        for (std::uint32_t nb : rec_.neighbors_of(a)) changed_[nb] = 1;
      }
      // A separate loop, because a neighbour may itself be in this run and its class_index is
      // final only once the loop above has finished.
      for (std::uint32_t p = first; p < len; ++p) {
        for (std::uint32_t nb : rec_.neighbors_of(run[p])) {
          touch(static_cast<std::uint32_t>(rec_.atoms[nb].class_index));
        }
      }
      push_touched();
    }
  }

  // A stable top-down merge sort that also groups equal atoms: a group's first member holds the
  // group's length in count, the others 0. Two atoms count as equal unless one of them changed.
  void sort_run(std::uint32_t* run, std::uint32_t len, Mode mode) {
    if (sort_range(run, scratch_.data(), len, mode)) std::copy(scratch_.data(), scratch_.data() + len, run);
  }

  // Two unchanged members of one class have had no neighbour move since they last compared equal,
  // so the costly comparison is skipped.
  [[nodiscard]] int compare_leaders(std::uint32_t a, std::uint32_t b, Mode mode) {
    if (!changed_[a] && !changed_[b]) return 0;
    switch (mode) {
      case Mode::Invariant: return compare_invariant(a, b);
      case Mode::Chirality: return compare_chirality(a, b);
      case Mode::Symmetry: return compare_symmetry(a, b);
    }
    return 0;
  }

  // Sorts a[0..len) with t[0..len) as scratch; returns true when the result lies in t.
  bool sort_range(std::uint32_t* a, std::uint32_t* t, std::uint32_t len, Mode mode) {
    if (len == 1) {
      count_[a[0]] = 1;
      return false;
    }
    if (len == 2) {
      const int c = compare_leaders(a[0], a[1], mode);
      if (c == 0) {
        count_[a[0]] = 2;
        count_[a[1]] = 0;
      } else {
        count_[a[0]] = count_[a[1]] = 1;
        if (c > 0) std::swap(a[0], a[1]);
      }
      return false;
    }
    // The result alternates between areas: for 4 atoms the two pairs are sorted in a and merged
    // into t, and for 8 the two halves lie in t and are merged back into a.
    const std::uint32_t h = len / 2;
    const bool left_in_t = sort_range(a, t, h, mode);
    bool right_in_t = sort_range(a + h, t + h, len - h, mode);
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
    // i and j always stand on group leaders, so one comparison settles whole groups. If group {3,
    // 7} equals group {5}, the output is 3, 7, 5 with lengths 3, 0, 0; the left group goes first,
    // which keeps the sort stable.
    while (i < h && j < len) {
      const std::uint32_t x = src[i];
      const std::uint32_t y = src[j];
      const std::uint32_t cx = count_[x];
      const std::uint32_t cy = count_[y];
      const int c = compare_leaders(x, y, mode);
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

  // Compares the bond holders pairwise in their stored order, after the update call for each atom
  // in play. With count_bonds false, a longer list that agrees on the shared part still counts as
  // equal.
  [[nodiscard]] int compare_neighbours(std::uint32_t i, std::uint32_t j, bool count_bonds) {
    const RankAtom& a = rec_.atoms[i];
    const RankAtom& b = rec_.atoms[j];
    if (a.in_play) update_neighbor_classes(rec_, i);
    if (b.in_play) update_neighbor_classes(rec_, j);
    const auto ha = rec_.holders_of(i);
    const auto hb = rec_.holders_of(j);
    const std::size_t m = std::min(ha.size(), hb.size());
    for (std::size_t k = 0; k < m; ++k) {
      if (const int c = compare_bond_holders(ha[k], hb[k], rec_)) return c;
    }
    return count_bonds ? three_way(ha.size(), hb.size()) : 0;
  }

  // Criteria run from cheap to costly and the first difference decides, so moving one changes the
  // final ranks. The neighbours come last.
  [[nodiscard]] int compare_invariant(std::uint32_t i, std::uint32_t j) {
    const RankAtom& a = rec_.atoms[i];
    const RankAtom& b = rec_.atoms[j];
    if (!a.in_play && !b.in_play) return 0;
    if (const int c = three_way(a.class_index, b.class_index)) return c;
    // Dummy atoms keep their map numbers even when maps are left out: they label attachment points.
    const auto map_of = [&](const RankAtom& r) { return opt_.include_atom_maps || r.atomic_number == 0 ? r.atom_map : 0u; };
    if (const int c = three_way(map_of(a), map_of(b))) return c;
    if (const int c = three_way(a.degree, b.degree)) return c;
    // Equal symbols skip the atom's own properties and go straight to the neighbours, while two
    // different symbols decide at once. If either atom lacks a symbol, the properties are compared
    // instead.
    if (!(a.has_symbol && b.has_symbol && a.symbol == b.symbol)) {
      if (a.has_symbol && b.has_symbol) {
        const int c = a.symbol.compare(b.symbol);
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
      if (opt_.include_chirality) {
        if (const int c = compare_atom_chirality(rec_, i, j)) return c;
      }
      if (ring_stereo_) {
        if (const int c = three_way(ring_stereo_neighbor_code(rec_, i), ring_stereo_neighbor_code(rec_, j))) return c;
      }
    }
    return compare_neighbours(i, j, true);
  }

  // Neighbours decide first, without their number, then the swap codes. An atom out of play leaves
  // its list empty, so no codes are compared and the result is a tie.
  [[nodiscard]] int compare_chirality(std::uint32_t i, std::uint32_t j) {
    const RankAtom& a = rec_.atoms[i];
    const RankAtom& b = rec_.atoms[j];
    if (!a.in_play && !b.in_play) return 0;
    if (const int c = compare_neighbours(i, j, false)) return c;
    // The buffers are members reused between calls, so codes from the previous pair must go first.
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
    if (const int c = compare_lists(rec_.levels_of(i), rec_.levels_of(j))) return c;
    if (const int c = compare_lists(rec_.revisits_of(i), rec_.revisits_of(j))) return c;
    return compare_neighbours(i, j, true);
  }

  // Splits the last member off every tied class, one at a time, refining after each split, so the
  // remaining ties follow from the one broken.
  void break_ties() {
    // The stack is empty on entry, as every refine() runs it down, so only the classes woken here
    // are refined.
    std::uint32_t p = 0;
    while (p < n_) {
      const std::uint32_t leader = order_[p];
      if (count_[leader] < 2) {
        ++p;
        continue;
      }
      const std::int32_t c = rec_.atoms[leader].class_index;
      // For a class of 3 at position 5, the last member becomes a class of its own at 7 and the
      // leader's length drops to 2. The base is read again each round because refining may have
      // moved the leader to a later class.
      while (count_[leader] > 1) {
        const auto base = static_cast<std::uint32_t>(rec_.atoms[leader].class_index);
        const std::uint32_t last_pos = base + count_[leader] - 1;
        const std::uint32_t last = order_[last_pos];
        rec_.atoms[last].class_index = static_cast<std::int32_t>(std::min<std::uint32_t>(last_pos, k_max_class));
        --count_[leader];
        count_[last] = 1;
        // An atom without neighbours wakes no class, so there is nothing to refine.
        if (rec_.atoms[last].degree == 0) continue;
        for (std::uint32_t nb : rec_.neighbors_of(last)) {
          touch(static_cast<std::uint32_t>(rec_.atoms[nb].class_index));
          changed_[nb] = 1;
        }
        push_touched();
        refine(Mode::Invariant);
      }
      // The leader was first in its run and the sort is stable, so it still leads its group. If it
      // stayed at c, its class is now single and p moves on; if it moved, another class starts at
      // p and has to be looked at, so p does not advance past it.
      if (rec_.atoms[leader].class_index == c) {
        ++p;
      } else if (p > 0) {
        --p;
      }
    }
  }

  const RankView& view_;
  RankRecords& rec_;
  const RankOptions& opt_;
  std::uint32_t n_;
  bool ring_stereo_ = false;
  // A permutation of the atoms; each class is one contiguous run.
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> count_;
  // Stack links indexed by leader: the atom below it, k_stack_end at the bottom, or k_off_stack.
  std::vector<std::int32_t> next_;
  std::vector<std::uint8_t> changed_;
  // Indexed by class position, unlike changed_, which is indexed by atom.
  std::vector<std::uint8_t> touched_;
  std::vector<std::uint32_t> touched_list_;
  std::vector<std::uint32_t> scratch_;
  std::vector<SwapPair> pairs_a_;
  std::vector<SwapPair> pairs_b_;
  std::int32_t active_ = k_stack_end;
};

}  // namespace

// Besides returning the ranks, this overwrites class_index in the records, which must already be
// built.
AtomRanks refine_rank_partitions(const RankView& view, RankRecords& records, const RankOptions& options) {
  return Refiner(view, records, options).run();
}

}  // namespace quillmere::core::detail
