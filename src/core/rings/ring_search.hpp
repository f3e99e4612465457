// The state of one smallest-ring search (`find_rings`): fragment peeling with breadth-first ring
// searches (ring_search_bfs.cpp) kept inside biconnected blocks (ring_blocks.cpp), and the peeling
// passes and the missing-ring bond search (ring_peeling.cpp).
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/core/graph/introsort.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "rings/ring_sets.hpp"

namespace quillmere::core::ring_search {

using types::BondOrder;

constexpr std::size_t k_queue_limit = 200'000;
constexpr std::string_view k_bfs_limit_message =
    "Maximum BFS search size exceeded.\nThis is likely due to a highly symmetric fused ring system.";
// Fragments up to this size are searched without the block walk: it exists to keep the searches of
// long ring chains and strips linear, and on a small fragment it costs more than the searches it
// narrows. Either way the same rings are found in the same order (see refresh_blocks).
constexpr std::uint64_t k_block_walk_atoms = 64;

inline RingError value_error(std::string_view message) { return RingError{RingError::Value{message}}; }

inline bool never_takes_part(BondOrder o) noexcept { return o == BondOrder::Zero || o == BondOrder::Hydrogen; }
using types::is_dative;

using Row = std::span<const model::AdjacencyEntry>;

// Sizes a table that is written before it is read, or read only against a stamp: it only grows, so
// the molecules after a larger one pay no call to shrink it.
template <class T>
void grow_to(std::vector<T>& table, std::size_t n) {
  if (table.size() < n) table.resize(n);
}

// The bond of the first entry of `from_row` whose neighbour is `to`.
inline std::optional<std::uint64_t> bond_between(Row from_row, std::uint64_t to) {
  for (const model::AdjacencyEntry& e : from_row) {
    if (index(e.neighbor) == to) return index(e.bond);
  }
  return std::nullopt;
}

// Checks that every neighbour entry names an atom and bond of the view, so the searches can index
// their flat arrays without bound checks. A topology's adjacency always passes.
// One neighbour entry of the view: its atom and its bond must both lie inside the view.
inline Result<void, RingError> check_entry(const RingGraphView& view, const model::AdjacencyEntry& e) {
  if (index(e.neighbor) >= view.atom_count) {
    return fail(RingError{RingError::RingAtomOutOfRange{index(e.neighbor), view.atom_count}});
  }
  if (index(e.bond) >= view.bond_count()) {
    return fail(RingError{RingError::RingBondOutOfRange{index(e.bond), view.bond_count()}});
  }
  return {};
}

// Appends the bonds of one atom cycle to `out` as ring_bond_lists finds them: the bond of each
// consecutive pair from the first atom's row, then the closing one from the last atom's row. A pair
// without a bond is `ExpectedBondNotFound` (what was appended of the cycle stays).
Result<void, RingError> append_cycle_bonds(const RingGraphView& view, RingView ring, std::vector<std::uint64_t>& out);

// The split of remove_extra_rings over rings given as views: `order` gets the rings by size in the
// reproducible order, and `kept[k]` whether the k-th of them is kept (else it is extra).
Result<void, RingError> split_extra_rings(const RingGraphView& view, std::span<const RingView> rings,
                                          std::vector<SortSlot>& order, std::vector<std::uint8_t>& kept);

// Molecule-wide state of one find_rings call. Lent per thread and reset for each molecule, so a
// search allocates only where a molecule needs more room than an earlier one did.
struct Search {
  const RingGraphView* view_ptr = nullptr;
  // The view's neighbour rows, taken once per molecule: the searches walk them many times over,
  // and a row of this table costs one load where the view's source checks its table each time.
  std::vector<Row> rows;
  // The byte flags below lie in one block, set for each molecule by two fills: per bond `active`
  // and `ring_bond`, per atom `ring_atom`, `done` and `forbidden`.
  std::vector<std::uint8_t> flag_block;
  std::uint8_t* active = nullptr;
  std::vector<std::int64_t> degree;  // active degree per atom
  std::uint8_t *ring_atom = nullptr, *ring_bond = nullptr;
  // Every ring recorded in the molecule, fragment after fragment, and their atom sets: set `id` is
  // that of ring `id`. Fragments share no atom, so a set of one never equals one of another, and
  // each fragment's rings are read from where it began (`fragment_first_ring`).
  RingList rings;
  RecordedSets recorded;

  // Per fragment.
  std::vector<std::uint64_t> atoms;  // ascending
  std::uint8_t* done = nullptr;
  std::uint64_t done_count = 0;
  std::vector<std::uint64_t> trim_queue;
  std::size_t trim_head = 0;
  std::size_t fragment_first_ring = 0;  // the fragment's rings are rings[fragment_first_ring ..]
  std::uint8_t* forbidden = nullptr;

  // Breadth-first workspace: one record per atom, whose colour is read against the search's epoch
  // (below it white, epoch + 1 grey, epoch + 2 black). Each search moves the epoch on, so no search
  // clears what the one before it wrote; the other fields are read only where the colour is not
  // white, so they need no clearing either. Epochs only grow, from molecule to molecule too.
  struct Visit {
    std::uint64_t mark = 0;
    std::uint64_t parent = k_no_index, depth = 0;
    std::uint64_t branch = k_no_index;  // which child of the root the atom descends from
  };
  std::vector<Visit> visits;
  std::uint64_t epoch = 0;
  std::vector<std::uint64_t> queued_in_branch;  // queued atoms per branch
  // The queue is sized once per molecule and filled by position: a search queues each atom at most
  // once.
  std::vector<std::uint64_t> bfs_queue;
  // Scratch lists of the peeling loop, reused so that no pass allocates its own.
  std::vector<std::uint64_t> pass_roots, chain_stack, trim_scratch, switched_off;
  RingList found_rings, more_rings, candidates;
  // Biconnected block of each active bond at the start of a degree-2 pass (k_no_index: none).
  std::vector<std::uint64_t> block_of, discovery, low;
  struct BlockFrame {
    std::uint64_t atom, parent_bond;
    std::size_t next;
  };
  std::vector<BlockFrame> block_stack;  // the walk of one block search, reused by every pass
  std::vector<std::uint64_t> block_edges;
  // Two-edge cuts of the active graph as of the last block search, from the same depth-first walk:
  // per atom its depth, the last discovery time in its subtree, and for the tree bond above it the
  // number of back bonds that cover it and the greatest depth any of them reaches; per bond the
  // atom below it when it is a tree bond. Bonds are only switched off after that walk, and a bridge
  // stays a bridge in every subgraph, so a cut found here is a cut of the current graph as well.
  std::vector<std::uint64_t> walk_depth, walk_last, cover, cover_high, tree_child;
  bool walk_tables_sized = false;
  // Max-heaps of the back bonds leaving a subtree, keyed by the depth they reach (leftist heaps).
  struct HeapNode {
    std::uint64_t key, left, right, rank;
  };
  std::vector<HeapNode> heap_nodes;
  std::vector<std::uint64_t> heap_of;
  // Blocks are found again only once half the bonds active at the last search are switched off, so
  // the searches cost linear time over a fragment's whole peeling (see compute_blocks).
  bool blocks_current = false;
  bool walk_blocks = false;  // whether this fragment's searches use the blocks and cuts
  std::uint64_t active_at_blocks = 0, switched_off_since_blocks = 0;
  // The fragment's atoms of active degree 2 and 3, kept as degrees change, so that a peeling step
  // finds its roots without walking the whole fragment.
  OrderedAtomSet degree_two, degree_three;
  // In a molecule of at most 64 atoms (most of them) each set is one word, and the sets are instead
  // written from the degrees where the peeling reads them: one pass over the fragment's atoms costs
  // less than the set updates of every bond the trims switch off.
  bool sets_from_degrees = false;
  std::uint64_t two_word = 0;  // the degree-two set's word, as last written
  std::vector<std::uint64_t> forbidden_marked;
  std::vector<std::uint64_t> links;  // per atom, its neighbours on active bonds as a word

  // One degree-2 pass: the roots that found each atom set, in the order found, and the sets each
  // root found (a list per set and per root through `pass_nodes`), and the sets in the order first
  // found. Entries of an earlier pass are told apart by the pass number. A root's duplicates, the
  // other roots that found a set it found, are read from these lists where they are needed rather
  // than listed per root: a large ring found from each of k roots would list k^2 of them.
  struct PassNode {
    std::uint64_t value;
    std::uint64_t next;
  };
  std::vector<PassNode> pass_nodes;
  std::vector<std::uint64_t> key_pass, key_first, key_last;     // per atom-set id
  std::vector<std::uint64_t> root_pass, root_first, root_last;  // per atom
  std::vector<std::uint64_t> pass_keys;
  std::uint64_t pass_number = 0;
  RingList sorted_sets;  // the sets of pass_keys, sorted for their order
  Ring sorted_set;

  // The split of a fragment's surplus rings (few fragments have any).
  std::vector<RingView> ring_views;
  std::vector<SortSlot> extra_order;
  std::vector<std::uint8_t> extra_kept;

  // The whole-molecule tables of find_rings.
  std::vector<std::int64_t> full_degree;
  std::vector<std::uint64_t> fragment, fragment_atoms, fragment_begin, fragment_stack;

  // The missing-ring bond search.
  struct PathNode {
    std::uint64_t atom;
    std::uint64_t prev;  // index in the node pool, k_no_index at the path's start
  };
  std::vector<std::uint8_t> dead;
  std::vector<PathNode> path_pool;
  std::vector<std::uint64_t> path_queue;
  Ring path_ring;

  [[nodiscard]] const RingGraphView& view() const noexcept { return *view_ptr; }
  [[nodiscard]] Row neighbors(std::uint64_t a) const noexcept { return rows[a]; }

  void reset(const RingGraphView& v) {
    view_ptr = &v;
    const std::uint64_t n = v.atom_count, m = v.bond_count();
    grow_to(rows, n);
    v.neighbors_source.rows_into(std::span(rows.data(), n));
    grow_to(flag_block, 2 * m + 3 * n + 1);
    active = flag_block.data();
    ring_bond = active + m;
    ring_atom = ring_bond + m;
    done = ring_atom + n;
    forbidden = done + n;
    std::memset(active, 1, m);
    std::memset(ring_bond, 0, m + 3 * n);
    grow_to(degree, n);  // find_rings counts every atom's degree
    rings.clear();
    recorded.clear(n);
    forbidden_marked.clear();
    grow_to(visits, n);
    grow_to(bfs_queue, n + 1);
    // The pass numbers of root_pass and key_pass and the search epoch are never reset, only moved
    // on, so what an earlier molecule left in those tables is older than any this one uses and
    // needs no clearing.
    walk_tables_sized = false;
    degree_two.reset(n);
    degree_three.reset(n);
    sets_from_degrees = degree_two.one_word();
    grow_to(root_pass, n);
    grow_to(root_first, n);
    grow_to(root_last, n);
    // Each list holds at most one entry per atom (the queue also the root); sizing them once
    // spares the repeated growth of every molecule's first search.
    for (auto* list : {&atoms, &trim_queue}) {
      list->clear();
      list->reserve(n + 1);
    }
  }

  // Records the ring unless its atom set was recorded before; with `flags` also marks its atoms
  // and bonds as ring atoms and ring bonds.
  Result<bool, RingError> record(RingView ring, bool flags) {
    recorded.take(ring);
    if (recorded.find(rings)) return false;
    QM_TRY_VOID(record_new(ring, flags));
    return true;
  }

  // Records a ring whose atom set, taken as the probe of `recorded`, is not recorded yet.
  Result<void, RingError> record_new(RingView ring, bool flags) {
    if (flags) {
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        auto b = bond_between(neighbors(ring[i]), ring[i + 1]);
        if (!b) return fail(RingError{RingError::ExpectedBondNotFound{AtomId{ring[i]}, AtomId{ring[i + 1]}}});
        ring_bond[*b] = 1;
      }
      if (!ring.empty()) {
        auto b = bond_between(neighbors(ring.front()), ring.back());
        if (!b) return fail(RingError{RingError::ExpectedBondNotFound{AtomId{ring.front()}, AtomId{ring.back()}}});
        ring_bond[*b] = 1;
      }
      for (std::uint64_t a : ring) ring_atom[a] = 1;
    }
    recorded.insert();
    rings.push(ring);
    return {};
  }

  // Deactivates every active bond of the atom; neighbours left with at most two bonds are queued.
  // It runs for nearly every atom of a fragment, so the queue's append and the degree sets' updates
  // are built into it rather than called.
  [[gnu::flatten]] void trim_atom(std::uint64_t atom, std::vector<std::uint64_t>* queue) {
    for (const model::AdjacencyEntry& e : neighbors(atom)) {
      const std::uint64_t b = index(e.bond);
      if (!active[b]) continue;
      const std::uint64_t n = index(e.neighbor);
      if (degree[n] <= 2 && queue != nullptr) queue->push_back(n);
      active[b] = 0;
      ++switched_off_since_blocks;
      change_degree(n, -1);
      change_degree(atom, -1);
    }
  }

  [[gnu::always_inline]] void change_degree(std::uint64_t atom, std::int64_t by) {
    const std::int64_t before = degree[atom];
    degree[atom] += by;
    if (sets_from_degrees) return;
    if (before == 2) degree_two.erase(atom);
    if (before == 3) degree_three.erase(atom);
    if (degree[atom] == 2) degree_two.insert(atom);
    if (degree[atom] == 3) degree_three.insert(atom);
  }

  // Starts the peeling of the fragment in `atoms`.
  void begin_fragment() {
    blocks_current = false;
    walk_blocks = atoms.size() > k_block_walk_atoms;
    if (sets_from_degrees) return;
    degree_two.clear();
    degree_three.clear();
    for (std::uint64_t a : atoms) {
      if (degree[a] == 2) degree_two.insert(a);
      if (degree[a] == 3) degree_three.insert(a);
    }
  }

  // Writes the degree sets from the degrees, when they are not kept up to date (sets_from_degrees).
  void write_degree_sets() noexcept {
    if (!sets_from_degrees) return;
    std::uint64_t two = 0, three = 0;
    for (std::uint64_t a : atoms) {
      two |= std::uint64_t{degree[a] == 2} << a;
      three |= std::uint64_t{degree[a] == 3} << a;
    }
    degree_two.assign_word(two);
    degree_three.assign_word(three);
    two_word = two;
  }

  // Appends to `found` the smallest rings through `root` on the active bonds; every ring starts at
  // the root.
  Result<void, RingError> smallest_rings_bfs(std::uint64_t root, RingList& found,
                                             std::uint64_t forbidden_atom = k_no_index,
                                             std::uint64_t block = k_no_index);

  template <bool InBlock>
  Result<void, RingError> smallest_rings_bfs_in(std::uint64_t root, RingList& found, std::uint64_t forbidden_atom,
                                                std::uint64_t block);

  void forbid_degree_two_chain(std::uint64_t from);

  // The roots of a degree-two pass, the first atom of each chain of degree-two atoms in ascending
  // order, as the forbidding walk gathers them: in a molecule of at most 64 atoms whose rows are
  // the build of its bonds, each chain is spread over the active bonds' words.
  void roots_by_words(std::vector<std::uint64_t>& roots);

  // Tarjan's blocks over the fragment's active bonds. Bonds are only ever switched off, which only
  // splits blocks, so a root whose active bonds lie in different blocks lies on no ring from then
  // on and its search can be skipped: it would come back empty after walking everything reachable
  // (a chain of rings joined by single bonds would cost quadratic time). For the same reason a
  // block found earlier holds the current block of every bond in it, and a search kept inside the
  // earlier block meets the same rings with the same parents: an atom outside the current block
  // hangs off it through one articulation atom, so it is reached later than that atom and closes
  // no ring through the root. The blocks are therefore found again only after half the bonds of
  // the last search are gone, which keeps the searches of a whole peeling linear in its size.
  void refresh_blocks();

  std::uint64_t heap_merge(std::uint64_t a, std::uint64_t b);

  void compute_blocks();

  // Whether bond `b` lay on no cycle of the graph of the last block search once bond `without` is
  // taken out: then it lies on none now either. A tree bond is covered by the back bonds whose
  // cycles pass it; two bonds form a cut exactly when they are covered alike, and a back bond cuts
  // with a tree bond when it alone covers that bond.
  bool bridge_without(std::uint64_t b, std::uint64_t without) const;

  // The first of an atom's active bonds when it has exactly two, else k_no_index.
  std::uint64_t first_of_two_bonds(std::uint64_t atom) const;

  // Whether taking out atom `a` leaves the root whose first bond is `root_bond`
  // (first_of_two_bonds) on no ring, as far as the cuts of the last block search tell (false means
  // a search must decide). The root and an atom taken out have two active bonds, so taking out the
  // atom cuts the same cycles as taking out one of its bonds.
  bool cut_off_by(std::uint64_t root_bond, std::uint64_t a) const;

  // The block a ring through `atom` must lie in: nothing when no ring can pass through it, k_no_index
  // when the atom has more than two active bonds (no restriction).
  std::optional<std::uint64_t> ring_block(std::uint64_t atom) const;

  // Smallest rings through a root of a degree-2 pass, appended to `found`. Shortest paths between
  // atoms of one block stay in it, so searching only the root's block finds the same rings with the
  // same parents; a root whose two bonds lie in different blocks (or that has fewer than two) lies
  // on no ring, and a search of the whole fragment would find none.
  Result<void, RingError> search_root(std::uint64_t root, RingList& found);

  // Notes that `root` found the atom set `key` in this pass.
  void note_pass_key(std::size_t key, std::uint64_t root);

  // Lists in `gone` the duplicates of a root in this pass: every other root that found a set the
  // root found, and the root itself when it found one set twice. The duplicate phase trims them all,
  // so their order and repeats change nothing. With `root_bond` (first_of_two_bonds) it stops at the
  // first whose removal the cuts say leaves the root on no ring, and returns true.
  bool list_duplicates(std::uint64_t root, std::uint64_t root_bond, std::vector<std::uint64_t>& gone) const;

  // Writes `links` from the active bonds, in a molecule of at most 64 atoms whose rows are the
  // build of its bonds.
  void write_links();

  // Whether no ring passes through `root` on the active bonds once the atoms in `gone` are trimmed,
  // which they were not when the links were written: the root's two neighbours lie apart once it
  // and they are taken out.
  bool parted_at(std::uint64_t root, const std::vector<std::uint64_t>& gone);

  Result<void, RingError> degree_two_pass(const std::vector<std::uint64_t>& roots);

  // Returns false when the fragment has no atom of active degree 3 (its search then ends).
  Result<bool, RingError> degree_three_step();

  Result<void, RingError> search_fragment_rings();

  // Rings through bonds that join two ring atoms without being ring bonds yet.
  Result<void, RingError> search_missing_rings();
};

}  // namespace quillmere::core::ring_search
