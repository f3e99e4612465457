// The canonical ranking's passes over the dense order: a popped class is re-sorted and split, which
// wakes the classes of its members' neighbours, until nothing changes; then the ties are broken.
#include "quillmere/platform/thread_scratch.hpp"
#include "ranking/rank_refiner.hpp"

namespace quillmere::core::detail::rank_refine {

namespace {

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

}  // namespace

AtomRanks Refiner::run() {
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

std::vector<std::uint8_t> Refiner::tied_atoms() const {
  std::vector<std::uint8_t> tied(n_, 0);
  for (std::uint32_t pos = 0; pos < n_;) {
    const std::uint32_t len = count_[order_[pos]];
    for (std::uint32_t k = 0; k < len && len > 1; ++k) tied[order_[pos + k]] = 1;
    pos += std::max<std::uint32_t>(len, 1);
  }
  return tied;
}

void Refiner::activate() {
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

void Refiner::push_touched() {
  sort_distinct(touched_list_);
  for (std::uint32_t t : touched_list_) {
    const std::uint32_t leader = order_[t];
    if (count_[leader] > 1 && next_[leader] == k_off_stack) push(leader);
    touched_[t] = 0;
  }
  touched_list_.clear();
}

void Refiner::refine(Mode mode) {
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

void Refiner::break_ties() {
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

}  // namespace quillmere::core::detail::rank_refine

namespace quillmere::core::detail {

AtomRanks refine_rank_partitions(const RankView& view, RankRecords& records, const RankOptions& options) {
  const platform::ThreadScratch<rank_refine::Refiner::Buffers> buffers(records.atoms.size() > platform::k_kept_atoms);
  buffers->for_each_list([](auto& list) { list.clear(); });
  return rank_refine::Refiner(view, records, options, *buffers).run();
}

}  // namespace quillmere::core::detail
