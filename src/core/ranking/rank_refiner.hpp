// The canonical ranking's partition refinement: atoms sit in one order array cut into classes; a
// class whose members differ is re-sorted and split, which wakes the classes of its members'
// neighbours, until nothing changes. Later passes refine ties by chirality and ring symmetry, and
// the last one breaks what is left.
//
// Graphs whose comparisons read only an atom's own invariants and its direct neighbours' classes take
// a sparse path with the same outcome: within a class only the atoms next to a moved part are
// compared again, and the largest part of a split stays where it is, so a long chain ranks in
// n log n rather than n^2. The order in which classes are refined is kept exactly, since the final
// ranks depend on it.
//
// The passes over the dense order and the keyed sorts of a plain graph are in rank_refine.cpp, the
// merge sort and the comparisons of a class in rank_sort.cpp, the sparse path over cells in
// rank_sparse.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "ranking/class_adjacency.hpp"
#include "ranking/rank_records.hpp"
#include "ranking/rank_stereo.hpp"
#include "ranking/touched_partition.hpp"

namespace quillmere::core::detail::rank_refine {

enum class Mode : std::uint8_t { Invariant, Chirality, Symmetry };

constexpr std::int32_t k_off_stack = -2;
constexpr std::int32_t k_stack_end = -1;

class Refiner {
 public:
  struct Buffers;

  // The lists come from `buffers`, all of them empty but the rows this sizes.
  Refiner(const RankView& view, RankRecords& records, const RankOptions& options, Buffers& buffers)
      : view_(view),
        rec_(records),
        opt_(options),
        n_(static_cast<std::uint32_t>(records.atoms.size())),
        order_(buffers.order),
        count_(buffers.count),
        next_(buffers.next),
        changed_(buffers.changed),
        touched_(buffers.touched),
        touched_list_(buffers.touched_list),
        scratch_(buffers.scratch),
        pairs_a_(buffers.pairs_a),
        pairs_b_(buffers.pairs_b),
        cells_(buffers.cells),
        marks_(buffers.marks),
        changed_next_(buffers.changed_next),
        cell_at_(buffers.cell_at),
        stack_(buffers.stack),
        keys_(buffers.keys),
        groups_(buffers.groups),
        moved_(buffers.moved),
        free_positions_(buffers.free_positions),
        flagged_before_(buffers.flagged_before),
        refreshed_(buffers.refreshed),
        atom_keys_(records.atom_keys),
        sort_keys_(buffers.sort_keys),
        word_keys_(buffers.word_keys),
        first_words_(buffers.first_words) {
    ring_stereo_ = options.include_chirality && (!options.gate_ring_stereo || options.chirality_refinement);
    start_single_class();
  }

  /// The ranks, written into `ranks`, whose capacity is kept.
  AtomRanks run(AtomRanks ranks);

 private:
  [[nodiscard]] bool has_ties() const noexcept { return std::find(count_.begin(), count_.end(), 0u) != count_.end(); }

  // One class of every atom, all flagged, nothing on the stack: where every path starts.
  void start_single_class() {
    order_.resize(n_);
    count_.assign(n_, 0);
    next_.assign(n_, k_off_stack);
    // Filled in place, as a byte row is in rank_graph_atoms_on_ring_bonds.
    changed_.resize(n_);
    std::fill(changed_.begin(), changed_.end(), std::uint8_t{1});
    // The touched flags serve the sparse path and the dense one past one word; the refresh marks
    // serve the merge sort and the sparse path (see ensure_refresh_marks).
    if (n_ > std::min(k_mask_atoms, k_sparse_from)) touched_.assign(n_, 0);
    touched_list_.clear();
    touched_mask_ = 0;
    active_ = k_stack_end;
    scratch_.resize(n_);
    // Through locals: each store may alias the count and the rows' addresses.
    std::uint32_t* const order = order_.data();
    RankAtom* const atoms = rec_.atoms.data();
    for (std::uint32_t i = 0, n = n_; i < n; ++i) {
      order[i] = i;
      atoms[i].class_index = 0;
    }
    if (n_ > 0) count_[0] = n_;
  }

  // One flag per atom: its class has more than one member.
  [[nodiscard]] std::vector<std::uint8_t> tied_atoms() const;

  void push(std::uint32_t leader) noexcept {
    next_[leader] = active_;
    active_ = static_cast<std::int32_t>(leader);
  }

  void activate();

  void touch(std::uint32_t class_position) {
    if (n_ <= k_mask_atoms) {
      touched_mask_ |= std::uint64_t{1} << class_position;
      return;
    }
    if (!touched_[class_position]) {
      touched_[class_position] = 1;
      touched_list_.push_back(class_position);
    }
  }

  // Pushes every touched class with more than one member that is not on the stack yet, in
  // increasing class position, so the highest is refined first. Inlined: every split asks it.
  [[gnu::always_inline]] inline void push_touched();

  // Up to this many atoms the touched class positions are bits of one word, read lowest first:
  // the order the sorted list gives, without the list or its sort.
  static constexpr std::uint32_t k_mask_atoms = 64;

  void refine(Mode mode);

  // The first sort of the invariant pass meets every atom in one class, all flagged, every holder
  // holding class 0. Where no comparison reads more than the atom's packed fields, its packed
  // holders and its written key (every atom in play, holders packed, no labels, chiral tags, stereo
  // groups or ring-stereo codes), comparing atoms is comparing those four numbers, and the holder
  // refreshes change nothing. A stable sort on them then gives the merge sort's order and groups.
  // Asked before any sort: the constructor put every atom in class 0, and the records come fresh
  // from build_rank_atoms, every holder holding class 0.
  [[nodiscard]] bool keyed_first_sort_applies() const;

  // A later sort of the invariant pass in a plain graph (one where the first sort was keyed): the
  // comparison of two atoms of one class is again the comparison of those four numbers once their
  // holders follow the current classes. Two unflagged atoms compare equal in the merge sort without
  // a look; they are equal in those numbers too, since no neighbour of theirs moved since the sort
  // that left them in one group. So a stable sort on the numbers is the merge sort's result. It
  // makes the words of atoms the merge sort would not have compared, which changes nothing they
  // hold.
  void sort_run_by_keys(std::uint32_t* run, std::uint32_t len);

  // The atom's holder words for the current classes, from its slot keys. In a plain graph every
  // atom's holders pack, and its words are all that the keyed sorts read of them, so they are made
  // from the records' slot keys and the neighbours' classes, and the holders stay as built. Every
  // later reader of the holders refreshes them first (their classes, held at 0, differ from the
  // current ones wherever any moved), and a stable sort from the built order gives the order the
  // holders would have had: classes only split in place, so each sort refines the one before.
  // Inlined into the keyed sort, which asks it for every member of a popped class.
  [[gnu::always_inline]] void plain_holder_words(std::uint32_t a) noexcept {
    words_from_slots(a, [&](std::uint32_t nb) { return static_cast<std::uint32_t>(rec_.atoms[nb].class_index); });
  }

  // The holder words from the atom's slot keys and its neighbours' classes, as `class_of` gives them.
  template <class ClassOf>
  [[gnu::always_inline]] void words_from_slots(std::uint32_t a, ClassOf class_of) noexcept {
    const RankAtom& r = rec_.atoms[a];
    const std::uint64_t* slot = rec_.slot_keys.data() + r.first;
    const auto key = [&](std::uint32_t k) {
      return (slot[k] >> 32) | (std::uint64_t{class_of(static_cast<std::uint32_t>(slot[k]))} << 4);
    };
    // Largest first; unused places hold 0, as where the holders are sorted.
    const auto order = [](std::uint64_t& x, std::uint64_t& y) {
      const std::uint64_t high = std::max(x, y);
      y = std::min(x, y);
      x = high;
    };
    std::array<std::uint64_t, 2>& words = rec_.holder_words[a];
    switch (r.degree) {
      case 0:
        return;
      case 1:
        words = {key(0) << 32, 0};
        return;
      case 2: {
        std::uint64_t k0 = key(0), k1 = key(1);
        order(k0, k1);
        words = {(k0 << 32) | k1, 0};
        return;
      }
      case 3: {
        std::uint64_t k0 = key(0), k1 = key(1), k2 = key(2);
        order(k0, k1);
        order(k1, k2);
        order(k0, k1);
        words = {(k0 << 32) | k1, k2 << 32};
        return;
      }
      default: {
        std::uint64_t k0 = key(0), k1 = key(1), k2 = key(2), k3 = key(3);
        order(k0, k1);
        order(k2, k3);
        order(k0, k2);
        order(k1, k3);
        order(k1, k2);
        words = {(k0 << 32) | k1, (k2 << 32) | k3};
      }
    }
  }

  struct AtomSortKey {
    std::uint64_t own, holders_high, holders_low;
    std::uint32_t written, atom;
  };
  // A later keyed sort's key: the holder words alone.
  struct WordSortKey {
    std::uint64_t holders_high, holders_low;
    std::uint32_t atom;
  };

  // The holder words of two atoms in turn: -1, 0 or 1.
  [[nodiscard, gnu::always_inline]] inline int compare_words(std::uint32_t a, std::uint32_t b) const noexcept;

  // The four numbers of two atoms in turn: -1, 0 or 1.
  [[nodiscard, gnu::always_inline]] inline int compare_keys(std::uint32_t a, std::uint32_t b) const noexcept;

  // `first`: the invariant pass's first sort, which meets the atoms in input order; a later sort
  // meets a class whose atoms were equal until a few of them changed, mostly in order already,
  // where an insertion sort is about linear.
  void sort_by_keys(std::uint32_t* run, std::uint32_t len, bool first);

  // The first keyed sort where every atom's four numbers fit one word: no map numbers, isotopes,
  // written keys or bond marks, degrees below 8, at most 256 atoms (most graphs). The word keeps
  // their order and what it drops is 0 throughout. Returns false, having sorted nothing, elsewhere.
  bool first_sort_by_one_word(std::uint32_t* run, std::uint32_t len);

  // A stable top-down merge sort that also groups equal atoms: a group's first member holds the
  // group's length in count, the others 0. Two atoms count as equal unless one of them changed.
  // A stretch of unflagged atoms compares equal throughout, so it comes out of the sort as it went
  // in, one group; the running count of flagged atoms lets the sort take such a stretch whole
  // instead of comparing its way down to single atoms (a long class with a few flagged members was
  // otherwise sorted atom by atom on every pass).
  void sort_run(std::uint32_t* run, std::uint32_t len, Mode mode);

  // The mode is a template argument, so that each sort calls its one comparison directly.
  template <Mode M>
  [[nodiscard]] int compare_leaders(std::uint32_t a, std::uint32_t b);

  // Sorts a[0..len) with t[0..len) as scratch; returns true when the result lies in t.
  template <Mode M>
  bool sort_range(std::uint32_t* a, std::uint32_t* t, std::uint32_t len);

  static std::uint32_t copy_group(const std::uint32_t* src, std::uint32_t from, std::uint32_t n, std::uint32_t* dst,
                                  std::uint32_t k) noexcept;

  // Classes stay put while one run is sorted, so an atom's holders are refreshed at its first
  // comparison of the run only: a second refresh would set the same classes and leave the sorted
  // holders in their order (what later comparisons and the chirality codes read is the same).
  void refresh_holders_once(std::uint32_t a);

  // Sizes the refresh marks, all clear, the first time a path that reads them starts.
  void ensure_refresh_marks() {
    if (refreshed_.size() != n_) refreshed_.assign(n_, 0);
  }

  // Inlined like compare_invariant and its rest: atoms of one class reach it in nearly every sort.
  [[nodiscard, gnu::always_inline]] inline int compare_neighbours(std::uint32_t i, std::uint32_t j, bool count_bonds);

  [[nodiscard]] std::uint64_t map_of(const RankAtom& r) const noexcept {
    // Dummy atoms keep their map numbers even when maps are left out: they label attachment points.
    return opt_.include_atom_maps || r.atomic_number == 0 ? r.atom_map : 0u;
  }

  // Inlined into the sorts, which call it for nearly every comparison of the first passes.
  [[nodiscard, gnu::always_inline]] inline int compare_invariant(std::uint32_t i, std::uint32_t j);

  // compare_invariant past the atom's own fields, for atoms compared by them.
  [[nodiscard, gnu::always_inline]] inline int compare_invariant_rest(std::uint32_t i, std::uint32_t j);

  [[nodiscard]] int compare_chirality(std::uint32_t i, std::uint32_t j);

  [[nodiscard]] int compare_symmetry(std::uint32_t i, std::uint32_t j);

  // Splits the last member off every tied class, one at a time, refining after each split, so the
  // remaining ties follow from the one broken.
  void break_ties();

  // ---- the sparse path ------------------------------------------------------------------------
  //
  // Classes are cells, the classes of the shared partition rows (`PartitionCells`): a contiguous
  // range of the order row starting at the class's position, its members in no particular order
  // (the dense order is by atom index within a class, rebuilt on export). An atom's class index is
  // its cell's start. An atom is flagged changed when a neighbour moved to another cell since its
  // own cell was last sorted; flagged atoms sit on their cell's list and only they are compared
  // again, against one unflagged member that stands for the rest. This holds only while every
  // comparison is a fixed order of values that depend on the atom and the classes of its direct
  // neighbours, which is what the gate checks.

  // What the sparse path keeps of a cell beside its range.
  struct CellMarks {
    std::uint32_t changed_head = k_none;  // its flagged members, linked through changed_next_
    std::uint8_t sorted = 0;              // its range of the order row is in atom order
    std::uint8_t on_stack = 0;
  };

  // Whether the sparse path gives the dense path's ranks: always (`Exact`), or only as long as two
  // conditions hold, checked as it goes (`Checked`), or never.
  //
  // Ring-stereo codes add class indices up, so a code changes whenever a neighbour's class is
  // renumbered, which the dense path follows by flagging that class's neighbours and the sparse
  // path does not for the largest part of a split. Two atoms whose ring-stereo neighbours lie in the
  // same classes, as many in each, keep equal codes however classes are renumbered, so the sparse
  // path holds while every pair it finds equal has that; the sum of two other lists can be equal
  // too, and then only the dense path's renumbering says what follows.
  //
  // A tetrahedral code reads only the classes of the centre's neighbours, which the sparse path
  // tracks, and so does the chirality pass, which reads a centre's holders from a ring atom next to
  // it sorted for the current classes.
  enum class SparseGate : std::uint8_t { Never, Exact, Checked };
  [[nodiscard]] SparseGate sparse_gate() const;

  // The sparse path's ranks, or nothing where a checked run met what only the dense path decides;
  // the records and the rows are then as the dense path needs them to start.
  std::optional<AtomRanks> run_sparse(AtomRanks& ranks, bool checked);

  // The records a checked sparse run may change and the dense path reads as built.
  struct RecordsAsBuilt {
    std::vector<BondHolder> holders;
    std::vector<std::array<std::uint64_t, 2>> holder_words;
    std::vector<std::uint32_t> symmetry_keys;
  };
  [[nodiscard]] RecordsAsBuilt records_as_built() const;
  void restore(RecordsAsBuilt built);

  [[nodiscard]] std::uint32_t label(std::uint32_t cell) const noexcept {
    return std::min<std::uint32_t>(cells_.start[cell], k_max_class);
  }

  [[nodiscard]] bool sparse_has_ties() const noexcept;

  // The edge counts between classes serve one question: which classes to queue when a class is
  // renumbered whole. A class of one atom is never queued, and never grows again, so pairs with one
  // are neither counted nor listed.
  void build_adjacency();

  // The dense arrays (order, counts, class indices) from the cells.
  void export_cells();

  // The cells from the dense arrays.
  void import_cells();

  void mark_changed(std::uint32_t a);

  void sparse_activate();

  void touch_cell(std::uint32_t c);

  // Pushes the touched cells of more than one atom that are not on the stack, in increasing
  // position, so the highest is refined first.
  void push_touched_cells();

  // The comparisons read the class indices of the atom and its neighbours from the records, and
  // its holders in class order; classes stay put while one cell is sorted, so once per atom will do.
  void refresh_labels(std::uint32_t a);

  // The same for the keyed sorts of a plain graph, which read the atom's own class index and its
  // holder words only: the words are made from its slot keys and its neighbours' cells, and the
  // neighbours' records and the holders are left as they are (see plain_holder_words).
  void refresh_plain_labels(std::uint32_t a) noexcept {
    rec_.atoms[a].class_index = static_cast<std::int32_t>(label(cells_.cls[a]));
    words_from_slots(a, [&](std::uint32_t nb) { return label(cells_.cls[nb]); });
  }

  [[nodiscard]] int compare_sparse(std::uint32_t a, std::uint32_t b, Mode mode);

  // Set while a checked sparse run goes on: two atoms found equal whose ring-stereo codes are equal
  // sums of different class lists set the collision flag, which ends the run.
  bool check_ring_codes_ = false;
  bool ring_code_collision_ = false;

  struct Group {
    std::uint32_t key_begin = 0;  // its changed members: keys_[key_begin, key_begin + key_size)
    std::uint32_t key_size = 0;
    bool unchanged = false;  // also holds every unflagged member of the cell
    std::uint32_t size = 0;
    std::uint32_t cell = 0;
    std::uint32_t start = 0;
    std::uint32_t moved_begin = 0;  // its range of moved_ when it leaves the cell
  };

  // Re-sorts a popped cell: its flagged members are sorted and placed around the unflagged rest,
  // which stay equal to each other. The largest part keeps the cell; the others move out.
  void split_cell(std::uint32_t c, Mode mode);

  // Lists the cell's flagged members in `keys_` and empties its list; returns how many there are.
  std::uint32_t take_flagged(std::uint32_t c);

  // Sorts the flagged members into groups of equal ones (`groups_`, in order) and places the
  // unflagged rest, which one of them stands for, among them. Returns whether the cell splits;
  // where it does not, its members are unflagged.
  bool group_flagged(std::uint32_t c, Mode mode);

  // Gives the groups their starts, keeps the cell for the largest and new cells for the others,
  // and lists the atoms that leave the cell (`moved_`, in their final order). Returns the kept group.
  std::size_t number_groups(std::uint32_t c);

  // Writes the moved atoms in order around the kept range, and the groups' cells.
  void write_groups(std::uint32_t c, std::size_t kept);

  // Flags the neighbours of the moved atoms, and queues the cells next to every part after the
  // first, whose class index is new.
  void wake_neighbours(std::uint32_t c, std::size_t kept);

  void sparse_refine(Mode mode);

  void ensure_sorted(std::uint32_t c);

  // The dense tie breaking on cells: the highest-numbered atom of a tied class splits off.
  void sparse_break_ties();

 public:
  // Every list of one refinement, kept per thread between calls: canonical ranking runs for every
  // written molecule, and building these afresh was much of its allocation.
  struct Buffers {
    // The rows that are sized and written in full before they are read, whatever they held: the
    // constructor's, and the keyed sorts' keys and words. They keep their length between calls, as
    // growing them from empty filled them once more on every call.
    std::vector<std::uint32_t> order, count, scratch;
    std::vector<std::int32_t> next;
    std::vector<std::uint8_t> changed;
    std::vector<AtomSortKey> sort_keys;
    std::vector<WordSortKey> word_keys;
    std::vector<std::uint64_t> first_words;
    // The other lists, which for_each_list visits and every call empties first.
    std::vector<std::uint8_t> touched;
    std::vector<std::uint32_t> touched_list;
    std::vector<SwapPair> pairs_a, pairs_b;
    CellRows cells;
    std::vector<CellMarks> marks;
    std::vector<std::uint32_t> changed_next, cell_at, stack, keys;
    std::vector<Group> groups;
    std::vector<std::uint32_t> moved, free_positions, flagged_before, refreshed;
    template <class F>
    void for_each_list(F f) {
      f(touched), f(touched_list), f(pairs_a), f(pairs_b);
      f(cells.order), f(cells.pos), f(cells.cls), f(cells.start), f(cells.size), f(marks), f(changed_next);
      f(cell_at), f(stack), f(keys);
      f(groups), f(moved), f(free_positions), f(flagged_before), f(refreshed);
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
  std::uint64_t touched_mask_ = 0;  // the touched class positions while n_ <= k_mask_atoms

  // The sparse path's cells, their marks by cell id, and its working lists.
  PartitionCells cells_;
  std::vector<CellMarks>& marks_;
  std::vector<std::uint32_t>& changed_next_;
  std::vector<std::uint32_t>& cell_at_;
  std::vector<std::uint32_t>& stack_;
  std::vector<std::uint32_t>& keys_;
  std::vector<Group>& groups_;
  std::vector<std::uint32_t>& moved_;
  std::vector<std::uint32_t>& free_positions_;
  // The run being sorted and, for each of its positions, how many flagged atoms stand before it.
  std::vector<std::uint32_t>& flagged_before_;
  // Per atom, the sort whose classes its holders were last refreshed to (see refresh_holders_once).
  std::vector<std::uint32_t>& refreshed_;
  std::uint32_t sort_generation_ = 0;
  // Per atom, its own fields as one number (see RankRecords::atom_keys); empty where they are compared
  // one by one.
  const std::vector<std::uint64_t>& atom_keys_;
  std::vector<AtomSortKey>& sort_keys_;      // the keyed first sort's keys
  std::vector<WordSortKey>& word_keys_;      // the later keyed sorts' keys
  std::vector<std::uint64_t>& first_words_;  // the first keyed sort's words (see first_sort_by_one_word)
  bool keyed_first_sort_ = false;            // the next sort is the invariant pass's first, and may be keyed
  bool plain_ = false;  // the first sort was keyed, and so is every later sort of the invariant pass
  const std::uint32_t* run_base_ = nullptr;
  ClassAdjacency adjacency_;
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
  // Past that, a plain graph of up to this many atoms stays dense unless it is mostly a chain (more
  // than two thirds of its atoms of degree 2): the branched molecules of 65 to 128 atoms of a drug-like
  // file, peptides and macrocycles with side groups, split within a few passes and rank in about 0.6
  // times the instructions they take on the sparse path. A bare chain or ring of 128 atoms would rank
  // 1.5 times as slowly dense, and a branched backbone longer than this about as slowly again.
  static constexpr std::uint32_t k_plain_dense_to = 128;
  // Whether the graph takes the sparse path, where sparse_gate allows it.
  [[nodiscard]] bool sparse_first() const noexcept;
  bool track_adjacency_ = false;
};

}  // namespace quillmere::core::detail::rank_refine
