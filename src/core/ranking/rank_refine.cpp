// The canonical ranking's passes over the dense order: a popped class is re-sorted and split, which
// wakes the classes of its members' neighbours, until nothing changes; then the ties are broken.
// The keyed sorts of a plain graph sit here too, beside the passes that make nearly all their calls.
#include <bit>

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

// Sorts `keys` stably by `less` and writes the run in that order with its groups of equal atoms: a
// group's first member holds its length in `count`, the others 0. Up to `insertion_limit` keys an
// insertion sort on their places (their positions in the run, into `places`), as a run met again is
// mostly in order and a place moves four bytes rather than the key; past that the keys themselves
// are merge sorted, which reads them in order where a sort of places reads them all over the row.
template <class Key, class Less>
void sort_places(std::vector<Key>& keys, std::uint32_t* run, std::uint32_t len, std::uint32_t* places,
                 std::uint32_t insertion_limit, std::vector<std::uint32_t>& count, Less less) {
  const auto key_at = [&](std::uint32_t k) -> const Key& { return len <= insertion_limit ? keys[places[k]] : keys[k]; };
  if (len <= insertion_limit) {
    // Stable as it stands: a key moves only past keys it orders before.
    places[0] = 0;
    for (std::uint32_t k = 1; k < len; ++k) {
      const Key& x = keys[k];
      std::uint32_t j = k;
      for (; j > 0 && less(x, keys[places[j - 1]]); --j) places[j] = places[j - 1];
      places[j] = k;
    }
  } else {
    std::stable_sort(keys.begin(), keys.begin() + len, less);
  }
  const Key* leader = nullptr;
  std::uint32_t leader_atom = 0;
  for (std::uint32_t k = 0; k < len; ++k) {
    const Key& key = key_at(k);
    run[k] = key.atom;
    if (leader != nullptr && !less(*leader, key)) {
      count[key.atom] = 0;
      ++count[leader_atom];
    } else {
      leader = &key;
      leader_atom = key.atom;
      count[key.atom] = 1;
    }
  }
}

// Orders a pair of atoms by their comparison `c` and writes their groups, as sort_places would.
inline void order_pair(std::uint32_t* run, int c, std::vector<std::uint32_t>& count) noexcept {
  if (c == 0) {
    count[run[0]] = 2;
    count[run[1]] = 0;
  } else {
    if (c > 0) std::swap(run[0], run[1]);
    count[run[0]] = count[run[1]] = 1;
  }
}

}  // namespace

AtomRanks Refiner::run(AtomRanks ranks) {
  if (n_ == 0) {
    ranks.clear();
    return ranks;
  }
  plain_ = keyed_first_sort_applies();
  // The keyed sorts of a plain graph read no holder; every other path does.
  if (!plain_) build_deferred_holders(rec_, view_, opt_);
  if (sparse_first()) {
    build_deferred_holders(rec_, view_, opt_);
    if (const SparseGate gate = sparse_gate(); gate != SparseGate::Never) {
      if (std::optional<AtomRanks> out = run_sparse(ranks, gate == SparseGate::Checked)) return *std::move(out);
    }
  }
  // As the constructor left them: one class of every atom, all flagged, nothing on the stack.
  if (n_ > 1) push(0);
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
    build_deferred_holders(rec_, view_, opt_);
    fill_level_counts(view_, rec_, tied_atoms());
    activate();
    refine(Mode::Symmetry);
  }
  if (opt_.break_ties) break_ties();
  ranks.resize(n_);
  // Through locals: each store of a rank may alias the count and the rows' addresses, which would
  // otherwise be read again at every atom.
  const RankAtom* const atoms = rec_.atoms.data();
  std::uint32_t* const out = ranks.data();
  for (std::uint32_t i = 0, n = n_; i < n; ++i) out[i] = static_cast<std::uint32_t>(atoms[i].class_index);
  return ranks;
}

bool Refiner::sparse_first() const noexcept {
  if (!plain_) return n_ > k_sparse_from;
  if (n_ <= k_plain_sparse_from) return false;
  if (n_ > k_plain_dense_to) return true;
  std::uint32_t chain_atoms = 0;
  for (const RankAtom& r : rec_.atoms) chain_atoms += r.degree == 2 ? 1 : 0;
  return 3 * chain_atoms > 2 * n_;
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

inline void Refiner::push_touched() {
  if (n_ <= k_mask_atoms) {
    for (std::uint64_t bits = std::exchange(touched_mask_, 0); bits != 0; bits &= bits - 1) {
      const std::uint32_t leader = order_[std::countr_zero(bits)];
      if (count_[leader] > 1 && next_[leader] == k_off_stack) push(leader);
    }
    return;
  }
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
      std::fill(changed_.begin(), changed_.end(), 0);
    } else if (plain_ && mode == Mode::Invariant) {
      sort_run_by_keys(run, len);  // which clears the members' flags as it reads them
    } else {
      sort_run(run, len, mode);
      for (std::uint32_t k = 0; k < len; ++k) changed_[run[k]] = 0;
    }

    const std::uint32_t first = count_[run[0]];
    std::uint32_t current = offset;
    // The rows through local pointers: a flag's byte store may alias anything, which would have
    // every row's address read again after it.
    RankAtom* const atoms = rec_.atoms.data();
    const std::uint32_t* const count = count_.data();
    for (std::uint32_t p = first; p < len; ++p) {
      const std::uint32_t a = run[p];
      if (count[a] != 0) current = offset + p;
      atoms[a].class_index = static_cast<std::int32_t>(std::min<std::uint32_t>(current, k_max_class));
    }
    // Once every moved atom holds its new class, one walk over their neighbours flags them and
    // touches their classes (a neighbour inside the run must be touched in its new class).
    std::uint8_t* const changed = changed_.data();
    const std::uint32_t* const neighbors = rec_.neighbors.data();
    if (n_ <= k_mask_atoms) {
      std::uint64_t touched = touched_mask_;
      for (std::uint32_t p = first; p < len; ++p) {
        const RankAtom& moved = atoms[run[p]];
        for (std::uint32_t k = moved.first, end = moved.first + moved.degree; k < end; ++k) {
          const std::uint32_t nb = neighbors[k];
          changed[nb] = 1;
          touched |= std::uint64_t{1} << static_cast<std::uint32_t>(atoms[nb].class_index);
        }
      }
      touched_mask_ = touched;
    } else {
      for (std::uint32_t p = first; p < len; ++p) {
        for (std::uint32_t nb : rec_.neighbors_of(run[p])) {
          changed[nb] = 1;
          touch(static_cast<std::uint32_t>(atoms[nb].class_index));
        }
      }
    }
    push_touched();
  }
}

void Refiner::break_ties() {
  std::uint32_t p = 0;
  while (p < n_) {
    {
      // The atoms alone in their classes, most of them, passed in one scan through locals.
      const std::uint32_t* const order = order_.data();
      const std::uint32_t* const count = count_.data();
      const std::uint32_t n = n_;
      while (p < n && count[order[p]] < 2) ++p;
      if (p == n) break;
    }
    const std::uint32_t leader = order_[p];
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

bool Refiner::keyed_first_sort_applies() const {
  if (n_ < 2 || atom_keys_.empty() || !holders_may_pack(rec_) || !rec_.every_atom_packed) return false;
  if (opt_.include_chirality && (rec_.any_chiral_tag || rec_.any_stereo_group)) return false;
  return !(ring_stereo_ && rec_.any_ring_stereo_neighbor);
}

void Refiner::sort_run_by_keys(std::uint32_t* run, std::uint32_t len) {
  bool flagged = false;
  std::uint8_t* const changed = changed_.data();  // local, as the byte stores may alias the row's address
  for (std::uint32_t k = 0; k < len; ++k) {
    flagged |= changed[run[k]] != 0;
    changed[run[k]] = 0;
  }
  if (!flagged) {
    count_[run[0]] = len;
    for (std::uint32_t k = 1; k < len; ++k) count_[run[k]] = 0;
    return;
  }
  for (std::uint32_t k = 0; k < len; ++k) plain_holder_words(run[k]);
  // Most classes that reach a later sort are pairs, alike in all but their holder words: ordered
  // here, without the call.
  if (len == 2) {
    order_pair(run, compare_words(run[0], run[1]), count_);
    return;
  }
  sort_by_keys(run, len, false);
}

inline int Refiner::compare_words(std::uint32_t a, std::uint32_t b) const noexcept {
  const auto& wa = rec_.holder_words[a];
  const auto& wb = rec_.holder_words[b];
  if (const int c = three_way(wa[0], wb[0])) return c;
  return three_way(wa[1], wb[1]);
}

inline int Refiner::compare_keys(std::uint32_t a, std::uint32_t b) const noexcept {
  if (const int c = three_way(atom_keys_[a], atom_keys_[b])) return c;
  if (const int c = compare_words(a, b)) return c;
  return three_way(rec_.atoms[a].written_key, rec_.atoms[b].written_key);
}

void Refiner::sort_by_keys(std::uint32_t* run, std::uint32_t len, bool first) {
  if (len == 2) {
    order_pair(run, first ? compare_keys(run[0], run[1]) : compare_words(run[0], run[1]), count_);
    return;
  }
  if (first && first_sort_by_one_word(run, len)) return;
  // The keys stay where they were made and their places are sorted: an insertion moves four bytes
  // rather than the whole key. A key's place is its position in the run.
  if (first) {
    std::vector<AtomSortKey>& keys = sort_keys_;
    keys.resize(len);
    for (std::uint32_t k = 0; k < len; ++k) {
      const std::uint32_t a = run[k];
      keys[k] = {atom_keys_[a], rec_.holder_words[a][0], rec_.holder_words[a][1], rec_.atoms[a].written_key, a};
    }
    sort_places(keys, run, len, scratch_.data(), 32, count_, [](const AtomSortKey& x, const AtomSortKey& y) {
      if (x.own != y.own) return x.own < y.own;
      if (x.holders_high != y.holders_high) return x.holders_high < y.holders_high;
      if (x.holders_low != y.holders_low) return x.holders_low < y.holders_low;
      return x.written < y.written;
    });
    return;
  }
  // A later sort meets one class, whose atoms are alike in their own fields and written keys: only
  // the holder words are read.
  std::vector<WordSortKey>& keys = word_keys_;
  keys.resize(len);
  std::uint64_t lows = 0;
  for (std::uint32_t k = 0; k < len; ++k) {
    const std::uint32_t a = run[k];
    keys[k] = {rec_.holder_words[a][0], rec_.holder_words[a][1], a};
    lows |= rec_.holder_words[a][1];
  }
  // Atoms of up to two holders have nothing in their second words, which then decide nothing.
  if (lows == 0) {
    sort_places(keys, run, len, scratch_.data(), 64, count_,
                [](const WordSortKey& x, const WordSortKey& y) { return x.holders_high < y.holders_high; });
    return;
  }
  sort_places(keys, run, len, scratch_.data(), 64, count_, [](const WordSortKey& x, const WordSortKey& y) {
    if (x.holders_high != y.holders_high) return x.holders_high < y.holders_high;
    return x.holders_low < y.holders_low;
  });
}

// Past this many atoms the library's sort takes fewer instructions than an insertion sort.
constexpr std::uint32_t k_first_insertion_limit = 16;

bool Refiner::first_sort_by_one_word(std::uint32_t* run, std::uint32_t len) {
  if (len > 256) return false;
  // Bits that must be clear: of an atom key, the map number, the degree past 7 and the isotope;
  // of each holder number, the neighbour class (0 here) and the marks.
  constexpr std::uint64_t k_own_rest = ~((std::uint64_t{1} << 44) - 1) | (std::uint64_t{0xffff} << 17);
  constexpr std::uint64_t k_holder_rest = 0x01ffffff01ffffffULL;
  std::uint32_t* atoms = scratch_.data();
  first_words_.resize(len);
  // Every row through a local pointer: without strict aliasing each store would otherwise have
  // the rows' addresses loaded again.
  std::uint64_t* const words = first_words_.data();
  const std::uint64_t* const atom_keys = atom_keys_.data();
  const std::array<std::uint64_t, 2>* const holder_words = rec_.holder_words.data();
  const RankAtom* const records = rec_.atoms.data();
  std::uint32_t* const count = count_.data();
  std::uint64_t rest = 0;
  for (std::uint32_t k = 0; k < len; ++k) {
    const std::uint32_t a = run[k];
    atoms[k] = a;
    const std::uint64_t own = atom_keys[a];
    const auto& held = holder_words[a];
    rest |= (own & k_own_rest) | ((held[0] | held[1]) & k_holder_rest) | records[a].written_key;
    // High to low: degree and element (11 bits), hydrogens, charge and chiral presence (17 bits),
    // each holder's bond type and stereo code (7 bits each), the position.
    words[k] = (((own >> 33) & 0x7ff) << 53) | ((own & 0x1ffff) << 36) | ((held[0] >> 57) << 29) |
               (((held[0] >> 25) & 0x7f) << 22) | ((held[1] >> 57) << 15) | (((held[1] >> 25) & 0x7f) << 8) | k;
  }
  if (rest != 0) return false;
  // Every word is distinct, its position last, so any sort is the stable one.
  if (len <= k_first_insertion_limit) {
    for (std::uint32_t k = 1; k < len; ++k) {
      const std::uint64_t x = words[k];
      std::uint32_t j = k;
      for (; j > 0 && x < words[j - 1]; --j) words[j] = words[j - 1];
      words[j] = x;
    }
  } else {
    std::sort(words, words + len);
  }
  // The leader's key, atom and member count held as the run is read, its count stored when the
  // next class begins; no key reaches the first one's start value, whose top bits are set.
  std::uint64_t leader_key = ~std::uint64_t{0};
  std::uint32_t leader = 0;
  std::uint32_t members = 0;
  for (std::uint32_t k = 0; k < len; ++k) {
    const std::uint32_t a = atoms[words[k] & 0xff];
    run[k] = a;
    const std::uint64_t key = words[k] >> 8;
    if (key == leader_key) {
      count[a] = 0;
      ++members;
    } else {
      if (members != 0) count[leader] = members;
      leader_key = key;
      leader = a;
      members = 1;
    }
  }
  if (members != 0) count[leader] = members;
  return true;
}

}  // namespace quillmere::core::detail::rank_refine

namespace quillmere::core::detail {

AtomRanks refine_rank_partitions(const RankView& view, RankRecords& records, const RankOptions& options,
                                 AtomRanks storage) {
  const platform::ThreadScratch<rank_refine::Refiner::Buffers> buffers(records.atoms.size() > platform::k_kept_atoms);
  buffers->for_each_list([](auto& list) { list.clear(); });
  return rank_refine::Refiner(view, records, options, *buffers).run(std::move(storage));
}

}  // namespace quillmere::core::detail
