// The merge sort of one class of the canonical ranking, and the comparisons of two of its atoms in
// each pass. The comparisons are inlined into the sort, which calls them for nearly every pair.
#include "ranking/rank_refiner.hpp"

namespace quillmere::core::detail::rank_refine {

// Sorts the atoms of run in place and leaves the grouping in count_: the first atom of each group
// of equals holds the group's size, the others hold 0. The order {5, 8}, {2} gives 2 for atom 5, 0
// for atom 8 and 1 for atom 2. The run must hold at least one atom, as sort_range reads its first
// entry.
void Refiner::sort_run(std::uint32_t* run, std::uint32_t len, Mode mode) {
  ensure_refresh_marks();
  // A new generation makes the marks of earlier sorts stale without clearing them. On wrapping to
  // 0 the marks are cleared, since an old mark could otherwise match a reused number and suppress
  // a refresh.
  if (++sort_generation_ == 0) {
    std::fill(refreshed_.begin(), refreshed_.end(), 0);
    sort_generation_ = 1;
  }
  run_base_ = run;
  flagged_before_.resize(std::size_t{len} + 1);
  flagged_before_[0] = 0;
  // Flagged atoms counted by position: flags 0 1 0 0 give 0 0 1 1 1, so the two atoms from
  // position 2 hold 1 - 1 = 0 flagged ones. The positions stay valid because sort_range looks a
  // stretch up before reordering it.
  for (std::uint32_t k = 0; k < len; ++k) flagged_before_[k + 1] = flagged_before_[k] + changed_[run[k]];
  bool in_scratch = false;
  switch (mode) {
    case Mode::Invariant:
      in_scratch = sort_range<Mode::Invariant>(run, scratch_.data(), len);
      break;
    case Mode::Chirality:
      in_scratch = sort_range<Mode::Chirality>(run, scratch_.data(), len);
      break;
    case Mode::Symmetry:
      in_scratch = sort_range<Mode::Symmetry>(run, scratch_.data(), len);
      break;
  }
  if (in_scratch) std::copy(scratch_.data(), scratch_.data() + len, run);
}

template <Mode M>
int Refiner::compare_leaders(std::uint32_t a, std::uint32_t b) {
  // Two unflagged atoms are taken as equal without a comparison, so an atom whose comparison may
  // have changed has to be flagged before the sort.
  if (!changed_[a] && !changed_[b]) return 0;
  if constexpr (M == Mode::Invariant) {
    return compare_invariant(a, b);
  } else if constexpr (M == Mode::Chirality) {
    return compare_chirality(a, b);
  } else {
    return compare_symmetry(a, b);
  }
}

// Sorts len atoms at a with t as the second area, and returns true when the result lies in t. Five
// atoms split into 2 and 3: the pair stays in a, the three end in t and are copied back, and the
// final merge goes from a to t and returns true.
template <Mode M>
bool Refiner::sort_range(std::uint32_t* a, std::uint32_t* t, std::uint32_t len) {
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
  // Whole groups are merged by comparing their leaders alone. The left group goes first when two
  // join, so equal atoms keep the order they had in the run.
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
  // One of the two tails is empty here, and the other's groups already have their counts.
  k = copy_group(src, i, h - i, dst, k);
  copy_group(src, j, len - j, dst, k);
  return !left_in_t;
}

std::uint32_t Refiner::copy_group(const std::uint32_t* src, std::uint32_t from, std::uint32_t n, std::uint32_t* dst,
                                  std::uint32_t k) noexcept {
  std::copy(src + from, src + from + n, dst + k);
  return k + n;
}

// Rebuilds the atom's neighbour data at most once per sort, however many pairs it appears in.
void Refiner::refresh_holders_once(std::uint32_t a) {
  if (!rec_.atoms[a].in_play || refreshed_[a] == sort_generation_) return;
  refreshed_[a] = sort_generation_;
  update_neighbor_classes(rec_, a);
}

[[nodiscard, gnu::always_inline]] inline int Refiner::compare_neighbours(std::uint32_t i, std::uint32_t j,
                                                                         bool count_bonds) {
  const RankAtom& a = rec_.atoms[i];
  const RankAtom& b = rec_.atoms[j];
  if (!holders_fresh_) {
    refresh_holders_once(i);
    refresh_holders_once(j);
  }
  // The two-word shortcut needs equal degrees, as the words alone are not compared for length.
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
  // With count_bonds false, a list that is a prefix of the other ties with it, and the chirality
  // pass goes on to its codes.
  return count_bonds ? three_way(ha.size(), hb.size()) : 0;
}

[[nodiscard, gnu::always_inline]] inline int Refiner::compare_invariant(std::uint32_t i, std::uint32_t j) {
  const RankAtom& a = rec_.atoms[i];
  const RankAtom& b = rec_.atoms[j];
  if (!a.in_play && !b.in_play) return 0;
  if (const int c = three_way(a.class_index, b.class_index)) return c;
  // A prepared key stands in for the map number, degree, symbol and element tests below.
  if (!atom_keys_.empty()) {
    if (const int c = three_way(atom_keys_[i], atom_keys_[j])) return c;
    return compare_invariant_rest(i, j);
  }
  if (const int c = three_way(map_of(a), map_of(b))) return c;
  if (const int c = three_way(a.degree, b.degree)) return c;
  const bool symbols = rec_.has_symbol(i) && rec_.has_symbol(j);
  // Equal symbols skip the element, charge and chirality tests and leave the decision to the
  // neighbours and written_key. If just one atom has a symbol, the element tests decide.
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

[[nodiscard, gnu::always_inline]] inline int Refiner::compare_invariant_rest(std::uint32_t i, std::uint32_t j) {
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
  bool codes_collide = false;
  if (ring_stereo_ && (a.ring_stereo_neighbor || b.ring_stereo_neighbor)) {
    if (const int c = three_way(ring_stereo_neighbor_code(rec_, i), ring_stereo_neighbor_code(rec_, j))) return c;
    // Different neighbour classes can share a code: {1, 4} gives 10001 + 40001 = 50002, and {2, 3}
    // gives 20001 + 30001 = 50002.
    codes_collide = check_ring_codes_ && !same_ring_stereo_neighbor_classes(rec_, i, j);
  }
  if (const int c = compare_neighbours(i, j, true)) return c;
  // Last, so that it only splits atoms the graph cannot tell apart.
  const int c = three_way(rec_.atoms[i].written_key, rec_.atoms[j].written_key);
  // A collision counts only if nothing else separates the atoms. The flag is sticky, and
  // run_sparse reads it to abandon its result.
  if (c == 0 && codes_collide) ring_code_collision_ = true;
  return c;
}

int Refiner::compare_chirality(std::uint32_t i, std::uint32_t j) {
  const RankAtom& a = rec_.atoms[i];
  const RankAtom& b = rec_.atoms[j];
  if (!a.in_play && !b.in_play) return 0;
  if (const int c = compare_neighbours(i, j, false)) return c;
  pairs_a_.clear();
  pairs_b_.clear();
  // An atom out of play keeps an empty list, so no codes are compared and the pair ties. Neighbour
  // classes are not compared again here, since compare_neighbours has found them equal over the
  // shared length.
  if (a.in_play) chirality_swap_codes(rec_, i, pairs_a_);
  if (b.in_play) chirality_swap_codes(rec_, j, pairs_b_);
  const std::size_t m = std::min(pairs_a_.size(), pairs_b_.size());
  for (std::size_t k = 0; k < m; ++k) {
    if (const int c = three_way(pairs_a_[k].code, pairs_b_[k].code)) return c;
  }
  return 0;
}

int Refiner::compare_symmetry(std::uint32_t i, std::uint32_t j) {
  if (!rec_.atoms[i].in_play && !rec_.atoms[j].in_play) return 0;
  if (const int c = three_way(rec_.atoms[i].symmetry_key, rec_.atoms[j].symmetry_key)) return c;
  return compare_neighbours(i, j, true);
}

// Picks the comparison at run time for group_flagged's search. Chirality has no branch here
// because run_sparse hands that pass to the dense refinement.
int Refiner::compare_sparse(std::uint32_t a, std::uint32_t b, Mode mode) {
  return mode == Mode::Symmetry ? compare_symmetry(a, b) : compare_invariant(a, b);
}

}  // namespace quillmere::core::detail::rank_refine
