// The canonical ranking's sparse path: classes as cells, of which only the flagged members are
// compared again, and the largest part of a split keeps its place.
#include "ranking/rank_refiner.hpp"

namespace quillmere::core::detail::rank_refine {

// Decides whether the sparse path may run. It refreshes the labels of an atom and its direct
// neighbours only, so a comparison that reads further rules it out. Checked means ring-stereo
// codes take part, and a collision among them must be watched for.
Refiner::SparseGate Refiner::sparse_gate() const {
  const bool chirality = opt_.include_chirality;
  bool checked = false;
  for (std::uint32_t i = 0; i < n_; ++i) {
    const RankAtom& a = rec_.atoms[i];
    // Masked-out atoms compare equal to each other whatever their invariants, and stereo groups
    // compare the classes of atoms anywhere in the graph.
    if (!a.in_play || a.stereo_group != 0) return SparseGate::Never;
    if (ring_stereo_ && a.ring_stereo_neighbor) checked = true;
  }
  if (chirality) {
    // Cis/trans and atropisomer codes read the classes of atoms two bonds away.
    for (const BondHolder& h : rec_.holders) {
      if (h.bond_stereo >= 4) return SparseGate::Never;
    }
  }
  return checked ? SparseGate::Checked : SparseGate::Exact;
}

// Copies the record parts that restore puts back after an abandoned sparse run.
Refiner::RecordsAsBuilt Refiner::records_as_built() const {
  RecordsAsBuilt built{.holders = rec_.holders, .holder_words = rec_.holder_words, .symmetry_keys = {}};
  built.symmetry_keys.reserve(n_);
  for (const RankAtom& a : rec_.atoms) built.symmetry_keys.push_back(a.symmetry_key);
  return built;
}

void Refiner::restore(RecordsAsBuilt built) {
  rec_.holders = std::move(built.holders);
  rec_.holder_words = std::move(built.holder_words);
  for (std::uint32_t i = 0; i < n_; ++i) rec_.atoms[i].symmetry_key = built.symmetry_keys[i];
  check_ring_codes_ = false;
  ring_code_collision_ = false;
  start_single_class();
}

// Refines from one class holding every atom down to the final ranks. An empty result means the run
// was abandoned with the records restored, and ranks is not yet touched at that point. On success
// the caller's ranks are moved into the result.
std::optional<AtomRanks> Refiner::run_sparse(AtomRanks& ranks, bool checked) {
  std::optional<RecordsAsBuilt> built;
  if (checked) built = records_as_built();
  check_ring_codes_ = checked && ring_stereo_;
  // Dereferences built, which is filled only for a checked run, so both uses test checked first.
  const auto give_up = [&]() -> std::optional<AtomRanks> {
    restore(*std::move(built));
    return std::nullopt;
  };
  ensure_refresh_marks();
  cells_.order.resize(n_);
  cells_.pos.resize(n_);
  cells_.cls.assign(n_, 0);
  for (std::uint32_t i = 0; i < n_; ++i) cells_.order[i] = cells_.pos[i] = i;
  cells_.reset(n_);
  cells_.add_class(0, n_);
  marks_.assign(n_, CellMarks{});
  changed_next_.assign(n_, k_none);
  cell_at_.assign(n_, 0);
  // The single class lists its atoms in index order, so it starts out sorted.
  marks_[0].sorted = 1;
  build_adjacency();

  sparse_activate();
  plain_ = keyed_first_sort_applies();
  keyed_first_sort_ = plain_;
  sparse_refine(Mode::Invariant);
  if (checked && ring_code_collision_) return give_up();
  if (sparse_has_ties() && opt_.include_chirality && opt_.chirality_refinement) {
    // Without tetrahedral codes this pass reads nothing the sparse path tracks; it runs densely.
    export_cells();
    activate();
    refine(Mode::Chirality);
    import_cells();
  }
  // ring_symmetry_check reads order_ and count_, which the cells do not keep current while they
  // split.
  export_cells();
  if (ring_symmetry_check(view_, order_, count_)) {
    fill_level_counts(view_, rec_, tied_atoms());
    // The earlier refinement emptied the stack and cleared flags, so the tied atoms are flagged
    // afresh for a comparison that now reads symmetry keys.
    sparse_activate();
    sparse_refine(Mode::Symmetry);
  }
  if (opt_.break_ties) sparse_break_ties();
  if (checked && ring_code_collision_) return give_up();
  check_ring_codes_ = false;
  ranks.resize(n_);
  for (std::uint32_t i = 0; i < n_; ++i) ranks[i] = label(cells_.cls[i]);
  return std::move(ranks);
}

bool Refiner::sparse_has_ties() const noexcept {
  for (std::uint32_t c = 0; c < cells_.classes(); ++c) {
    if (cells_.size[c] > 1) return true;
  }
  return false;
}

// Counts the bonds between each pair of classes, so that wake_neighbours can find the classes
// around a large part without walking its atoms. Small graphs skip the counts and walk. The test
// nb > a takes each bond once.
void Refiner::build_adjacency() {
  track_adjacency_ = n_ >= k_adjacency_from;
  if (!track_adjacency_) return;
  adjacency_.reset(n_, rec_.neighbors.size() / 2);
  for (std::uint32_t a = 0; a < n_; ++a) {
    for (std::uint32_t nb : rec_.neighbors_of(a)) {
      if (nb > a && cells_.size[cells_.cls[a]] > 1 && cells_.size[cells_.cls[nb]] > 1) {
        adjacency_.add(cells_.cls[a], cells_.cls[nb]);
      }
    }
  }
}

// Writes the cells in the dense form: order_, count_ and class_index. Atoms are visited by index,
// so each class comes out ascending whatever order its cell holds. Here scratch_ counts the places
// filled in each class.
void Refiner::export_cells() {
  std::vector<std::uint32_t>& fill = scratch_;
  std::fill(fill.begin(), fill.end(), 0);
  for (std::uint32_t a = 0; a < n_; ++a) {
    const std::uint32_t c = cells_.cls[a];
    order_[cells_.start[c] + fill[c]++] = a;
    rec_.atoms[a].class_index = static_cast<std::int32_t>(label(c));
  }
  for (std::uint32_t a = 0; a < n_; ++a) count_[a] = 0;
  for (std::uint32_t c = 0; c < cells_.classes(); ++c) count_[order_[cells_.start[c]]] = cells_.size[c];
}

// Rebuilds the cells from order_ and count_, numbering classes by position. Counts of 2, 0, 1 give
// a class of two at 0 and a class of one at 2. No atom is left flagged, so sparse_activate must
// run before the next refinement.
void Refiner::import_cells() {
  cells_.reset(n_);
  for (std::uint32_t pos = 0; pos < n_;) {
    const std::uint32_t len = std::max<std::uint32_t>(count_[order_[pos]], 1);
    const std::uint32_t c = cells_.add_class(pos, len);
    marks_[c].sorted = 1;
    marks_[c].on_stack = 0;
    marks_[c].changed_head = k_none;
    cell_at_[pos] = c;
    for (std::uint32_t k = 0; k < len; ++k) {
      cells_.order[pos + k] = order_[pos + k];
      cells_.pos[order_[pos + k]] = pos + k;
      cells_.cls[order_[pos + k]] = c;
    }
    pos += len;
  }
  std::fill(changed_.begin(), changed_.end(), 0);
  build_adjacency();
}

// Flags an atom and links it at the head of its class's list. The flag keeps it from being linked
// twice, which would corrupt the list, as each atom has a single next entry.
void Refiner::mark_changed(std::uint32_t a) {
  if (changed_[a]) return;
  const std::uint32_t c = cells_.cls[a];
  if (cells_.size[c] < 2) return;  // a single atom is never compared
  changed_[a] = 1;
  changed_next_[a] = marks_[c].changed_head;
  marks_[c].changed_head = a;
}

void Refiner::sparse_activate() {
  stack_.clear();
  // Clearing the flag first matters, since mark_changed ignores an atom already flagged. Classes
  // are pushed by ascending start, so the last one is split first.
  for (std::uint32_t pos = 0; pos < n_;) {
    const std::uint32_t c = cell_at_[pos];
    marks_[c].changed_head = k_none;
    for (std::uint32_t k = 0; k < cells_.size[c]; ++k) {
      changed_[cells_.order[pos + k]] = 0;
      mark_changed(cells_.order[pos + k]);
    }
    if (cells_.size[c] > 1) {
      stack_.push_back(c);
      marks_[c].on_stack = 1;
    }
    pos += cells_.size[c];
  }
}

void Refiner::touch_cell(std::uint32_t c) {
  if (!touched_[c]) {
    touched_[c] = 1;
    touched_list_.push_back(c);
  }
}

void Refiner::push_touched_cells() {
  // Sorting by start makes the push order independent of the order in which neighbours were
  // visited.
  std::sort(touched_list_.begin(), touched_list_.end(),
            [&](std::uint32_t x, std::uint32_t y) { return cells_.start[x] < cells_.start[y]; });
  for (std::uint32_t c : touched_list_) {
    touched_[c] = 0;
    if (cells_.size[c] > 1 && !marks_[c].on_stack) {
      stack_.push_back(c);
      marks_[c].on_stack = 1;
    }
  }
  touched_list_.clear();
}

// Between exports class_index may lag behind cells_.cls, so the labels of the atom and its
// neighbours are written before the neighbour data is rebuilt from them.
void Refiner::refresh_labels(std::uint32_t a) {
  rec_.atoms[a].class_index = static_cast<std::int32_t>(label(cells_.cls[a]));
  for (std::uint32_t nb : rec_.neighbors_of(a)) {
    rec_.atoms[nb].class_index = static_cast<std::int32_t>(label(cells_.cls[nb]));
  }
  update_neighbor_classes(rec_, a);
}

// The steps depend on their order: number_groups needs the old cell contents, write_groups the
// list of moved atoms, and wake_neighbours the new classes and sizes.
void Refiner::split_cell(std::uint32_t c, Mode mode) {
  if (take_flagged(c) == 0 || !group_flagged(c, mode)) return;
  const std::size_t kept = number_groups(c);
  write_groups(c, kept);
  wake_neighbours(c, kept);
}

std::uint32_t Refiner::take_flagged(std::uint32_t c) {
  keys_.clear();
  for (std::uint32_t a = marks_[c].changed_head; a != k_none; a = changed_next_[a]) {
    if (changed_[a] && cells_.cls[a] == c) keys_.push_back(a);
  }
  marks_[c].changed_head = k_none;
  return static_cast<std::uint32_t>(keys_.size());
}

// Sorts the flagged atoms into groups_ and places the unflagged rest among them through one
// representative. Returns false, with the flags cleared, if the class stays whole.
bool Refiner::group_flagged(std::uint32_t c, Mode mode) {
  const std::uint32_t o = cells_.start[c];
  const std::uint32_t len = cells_.size[c];
  const auto k = static_cast<std::uint32_t>(keys_.size());
  std::uint32_t rep = k_none;
  // Every flagged atom differs from the rest only through comparisons, so the dense sort serves.
  // In a plain graph the keys decide alone, from the words made fresh here.
  const bool first = std::exchange(keyed_first_sort_, false) && k == n_;
  const bool keyed = first || (plain_ && mode == Mode::Invariant);
  const auto refresh = [&](std::uint32_t a) { keyed ? refresh_plain_labels(a) : refresh_labels(a); };
  if (k < len) {
    // The loop needs no bound, because k < len guarantees an unflagged atom in the cell.
    for (std::uint32_t p = o;; ++p) {
      if (!changed_[cells_.order[p]]) {
        rep = cells_.order[p];
        break;
      }
    }
    refresh(rep);
  }
  for (std::uint32_t a : keys_) refresh(a);
  // Every atom compared below has just been refreshed, so the comparisons skip their own refresh
  // until this is reset.
  holders_fresh_ = true;
  if (keyed) {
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
    // at_lo keeps the comparison result of the part at hi. If three parts compare -1, 0, 1 with
    // the rest, the search tries part 1, then part 0, and ends at 1 with at_lo 0, so the rest
    // joins part 1. With -1, 1, 1 it becomes a new part at index 1.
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
    return false;
  }
  return true;
}

// Lays the parts out in order and keeps class number c for the largest, the first one on a tie.
// Sizes 2, 5, 5 from position 10 start at 10, 12 and 17, and part 1 is kept. A moved part is at
// most half the class, which bounds how often one atom can move.
std::size_t Refiner::number_groups(std::uint32_t c) {
  const std::uint32_t o = cells_.start[c];
  const std::uint32_t len = cells_.size[c];
  std::size_t kept = 0;
  std::uint32_t at = o;
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    groups_[g].start = at;
    at += groups_[g].size;
    if (groups_[g].size > groups_[kept].size) kept = g;
  }

  moved_.clear();
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    Group& gr = groups_[g];
    if (g == kept) {
      gr.cell = c;
      continue;
    }
    gr.cell = cells_.add_class(gr.start, gr.size);
    gr.moved_begin = static_cast<std::uint32_t>(moved_.size());
    if (gr.unchanged) {
      // The unflagged atoms are found by their missing flags, so the flags are cleared only after
      // this loop.
      for (std::uint32_t p = o; p < o + len; ++p) {
        if (!changed_[cells_.order[p]]) moved_.push_back(cells_.order[p]);
      }
    }
    moved_.insert(moved_.end(), keys_.begin() + gr.key_begin, keys_.begin() + gr.key_begin + gr.key_size);
  }
  for (std::uint32_t a : keys_) changed_[a] = 0;
  // Pairs with a class of one atom are left out (see build_adjacency): most of the moves of a long
  // chain's late splits are of single atoms, whose counts would miss the cache.
  const std::uint32_t kept_size = groups_[kept].size;
  const bool c_lone = kept_size == 1;
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const Group& gr = groups_[g];
    if (g == kept) continue;
    for (std::uint32_t m = gr.moved_begin; m < gr.moved_begin + gr.size; ++m) {
      const std::uint32_t a = moved_[m];
      if (track_adjacency_) {
        for (std::uint32_t nb : rec_.neighbors_of(a)) {
          const std::uint32_t x = cells_.cls[nb];
          // The size of c is still the old one here, hence kept_size.
          const bool x_lone = (x == c ? kept_size : cells_.size[x]) == 1;
          if (!c_lone && !x_lone) adjacency_.remove(c, x);
          if (gr.size > 1 && !x_lone) adjacency_.add(gr.cell, x);
        }
      }
      // Updated atom by atom, so a bond between two moved atoms is counted from the first one's
      // new class when the second moves.
      cells_.cls[a] = gr.cell;
    }
  }
  return kept;
}

void Refiner::write_groups(std::uint32_t c, std::size_t kept) {
  const std::uint32_t ks = groups_[kept].start;
  const std::uint32_t ke = ks + groups_[kept].size;
  // Runs before the loop below, which overwrites the old start and size passed here.
  cells_.write_split(c, cells_.start[c], cells_.size[c], ks, ke, moved_, free_positions_);
  for (const Group& gr : groups_) {
    cells_.start[gr.cell] = gr.start;
    cells_.size[gr.cell] = gr.size;
    marks_[gr.cell].sorted = gr.size == 1;
    cell_at_[gr.start] = gr.cell;
    if (gr.cell != c) {
      marks_[gr.cell].on_stack = 0;
      marks_[gr.cell].changed_head = k_none;
    }
  }
}

// Flags the neighbours of moved atoms and stacks the classes next to each part after the first.
// Neighbours of the first part are flagged if it moved, but it stacks no class itself; such flags
// wait in the class's list until that class is split.
void Refiner::wake_neighbours(std::uint32_t c, std::size_t kept) {
  for (std::uint32_t a : moved_) {
    for (std::uint32_t nb : rec_.neighbors_of(a)) mark_changed(nb);
  }
  for (std::size_t g = 1; g < groups_.size(); ++g) {
    const Group& gr = groups_[g];
    if (g == kept) {
      // A kept part reached here has several atoms: if the largest had one, all would tie and part
      // 0 would be kept. The counts number_groups omits for a lone class are therefore not needed.
      if (track_adjacency_) {
        adjacency_.for_each_neighbour_class(
            c, [&](std::uint32_t x) { touch_cell(x); }, [&](std::uint32_t other) { return cells_.size[other] > 1; });
      } else {
        for (std::uint32_t q = gr.start; q < gr.start + gr.size; ++q) {
          for (std::uint32_t nb : rec_.neighbors_of(cells_.order[q])) touch_cell(cells_.cls[nb]);
        }
      }
      continue;
    }
    for (std::uint32_t m = gr.moved_begin; m < gr.moved_begin + gr.size; ++m) {
      for (std::uint32_t nb : rec_.neighbors_of(moved_[m])) touch_cell(cells_.cls[nb]);
    }
  }
  push_touched_cells();
}

void Refiner::sparse_refine(Mode mode) {
  while (!stack_.empty()) {
    const std::uint32_t c = stack_.back();
    stack_.pop_back();
    // Cleared before the split, so that the class can be stacked again by its own changes.
    marks_[c].on_stack = 0;
    split_cell(c, mode);
  }
}

// Splitting leaves a class in no fixed order. Tie breaking picks atoms by place, so the atoms are
// first put in index order.
void Refiner::ensure_sorted(std::uint32_t c) {
  if (marks_[c].sorted) return;
  std::uint32_t* first = cells_.order.data() + cells_.start[c];
  std::sort(first, first + cells_.size[c]);
  for (std::uint32_t k = 0; k < cells_.size[c]; ++k) cells_.pos[first[k]] = cells_.start[c] + k;
  marks_[c].sorted = 1;
}

// Separates tied atoms by index, refining after each cut. If atoms 2, 5 and 9 tie at position 4,
// atom 9 takes position 6 first; if refinement splits nothing more, atom 5 takes position 5 and
// atom 2 keeps 4.
void Refiner::sparse_break_ties() {
  std::uint32_t p = 0;
  while (p < n_) {
    const std::uint32_t at = cell_at_[p];
    // An entry of cell_at_ may be left over from a class that no longer starts here, so the start
    // is checked too.
    if (cells_.start[at] != p || cells_.size[at] < 2) {
      ++p;
      continue;
    }
    ensure_sorted(at);
    const std::uint32_t leader = cells_.order[p];
    while (cells_.size[cells_.cls[leader]] > 1) {
      const std::uint32_t c = cells_.cls[leader];
      ensure_sorted(c);
      const std::uint32_t last_pos = cells_.start[c] + cells_.size[c] - 1;
      const std::uint32_t last = cells_.order[last_pos];
      const std::uint32_t d = cells_.add_class(last_pos, 1);
      marks_[d].sorted = 1;
      marks_[d].on_stack = 0;
      marks_[d].changed_head = k_none;
      cell_at_[last_pos] = d;
      --cells_.size[c];
      if (track_adjacency_) {
        for (std::uint32_t nb : rec_.neighbors_of(last)) {
          const std::uint32_t x = cells_.cls[nb];
          if (cells_.size[c] > 1 && cells_.size[x] > 1) adjacency_.remove(c, x);
        }
      }
      cells_.cls[last] = d;
      // An atom without bonds cannot change how others compare, so no refinement follows.
      if (rec_.atoms[last].degree == 0) continue;
      for (std::uint32_t nb : rec_.neighbors_of(last)) {
        touch_cell(cells_.cls[nb]);
        mark_changed(nb);
      }
      push_touched_cells();
      sparse_refine(Mode::Invariant);
    }
    // Refinement may have put other parts before the leader's, leaving a class at p that can still
    // be tied. Stepping back makes the walk pass p again; at 0 it simply repeats.
    if (cells_.start[cells_.cls[leader]] == p) {
      ++p;
    } else if (p > 0) {
      --p;
    }
  }
}

}  // namespace quillmere::core::detail::rank_refine
