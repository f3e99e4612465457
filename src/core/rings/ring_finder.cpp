// Smallest-ring search: fragment peeling with breadth-first ring searches, the missing-ring bond
// search, surplus removal, the approximate depth-first finder and the ring-information entries.
#include "quillmere/core/rings/ring_finder.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/core/graph/introsort.hpp"
#include "quillmere/core/ranking/graph_ring_counts.hpp"
#include "quillmere/platform/platform.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "graph/sentinels.hpp"

namespace quillmere::core {
namespace {

using types::BondOrder;

using Ring = std::vector<std::uint64_t>;
using RingView = std::span<const std::uint64_t>;
constexpr std::size_t k_queue_limit = 200'000;
constexpr std::string_view k_bfs_limit_message =
    "Maximum BFS search size exceeded.\nThis is likely due to a highly symmetric fused ring system.";
// Fragments up to this size are searched without the block walk: it exists to keep the searches of
// long ring chains and strips linear, and on a small fragment it costs more than the searches it
// narrows. Either way the same rings are found in the same order (see refresh_blocks).
constexpr std::uint64_t k_block_walk_atoms = 64;

RingError value_error(std::string_view message) { return RingError{RingError::Value{message}}; }

bool never_takes_part(BondOrder o) noexcept { return o == BondOrder::Zero || o == BondOrder::Hydrogen; }
bool is_dative(BondOrder o) noexcept {
  return o == BondOrder::DativeOne || o == BondOrder::Dative || o == BondOrder::DativeLeft ||
         o == BondOrder::DativeRight;
}

// Rings one after another in one array: ring r is entries[ends[r - 1] .. ends[r]).
struct RingList {
  std::vector<std::uint64_t> entries;
  std::vector<std::size_t> ends;

  void clear() noexcept {
    entries.clear();
    ends.clear();
  }
  [[nodiscard]] std::size_t size() const noexcept { return ends.size(); }
  [[nodiscard]] RingView operator[](std::size_t r) const noexcept {
    const std::size_t begin = r == 0 ? 0 : ends[r - 1];
    return {entries.data() + begin, ends[r] - begin};
  }
  // `ring` must not point into this list.
  void push(RingView ring) {
    entries.insert(entries.end(), ring.begin(), ring.end());
    ends.push_back(entries.size());
  }
};

// Appends the rings to `out`; into an empty table (the first fragment with rings) in one piece,
// without the growth of ring-by-ring appends.
void append_rings(IndexRows& out, const RingList& rings) {
  if (!out.empty()) {
    for (std::size_t r = 0; r < rings.size(); ++r) out.push_row(rings[r]);
    return;
  }
  std::vector<std::uint64_t> offsets(rings.size() + 1, 0);
  std::copy(rings.ends.begin(), rings.ends.end(), offsets.begin() + 1);
  out = IndexRows::from_parts(std::move(offsets), rings.entries);
}

// A ring's atom set as its atoms in descending order: comparing two such lists lexicographically
// orders the sets as binary numbers with weight 2^i for atom i.
void atom_set(RingView ring, Ring& key) {
  key.assign(ring.begin(), ring.end());
  std::sort(key.begin(), key.end(), std::greater<>());
  key.erase(std::unique(key.begin(), key.end()), key.end());
}

// The atom sets recorded so far, each with an id (its position), found by open addressing.
class AtomSetIndex {
 public:
  void clear() {
    keys_.clear();
    if (slots_.size() > 64) slots_.assign(64, 0);
    else slots_.assign(slots_.empty() ? 64 : slots_.size(), 0);
  }
  [[nodiscard]] std::size_t size() const noexcept { return keys_.size(); }
  [[nodiscard]] RingView key(std::size_t id) const noexcept { return keys_[id]; }

  [[nodiscard]] std::optional<std::size_t> find(RingView key, std::size_t h) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = h & mask;; s = (s + 1) & mask) {
      const std::uint32_t slot = slots_[s];
      if (slot == 0) return std::nullopt;
      const RingView held = keys_[slot - 1];
      if (std::ranges::equal(held, key)) return slot - 1;
    }
  }
  // `key`, whose hash is `h`, must be absent.
  std::size_t insert(RingView key, std::size_t h) {
    if (2 * (keys_.size() + 1) > slots_.size()) grow();
    keys_.push(key);
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = h & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(keys_.size());
    return keys_.size() - 1;
  }

  static std::size_t hash(RingView key) noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint64_t a : key) h = (h ^ a) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

 private:
  void place(std::size_t id) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash(keys_[id]) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(id + 1);
  }
  void grow() {
    slots_.assign(2 * slots_.size(), 0);
    for (std::size_t id = 0; id < keys_.size(); ++id) place(id);
  }

  RingList keys_;
  std::vector<std::uint32_t> slots_;
};

// The atom sets of the rings recorded so far, each with an id (its position). A ring is first taken
// as the probe, which is then looked up or inserted. In a molecule of at most 64 atoms (most of them)
// a set is one word with bit i for atom i: no sorted copy, hash or list compare, and the words order
// the sets as their descending lists do.
class RecordedSets {
 public:
  void clear(std::uint64_t atom_count) {
    one_word_ = atom_count <= 64;
    words_.clear();
    if (!one_word_) lists_.clear();
  }
  [[nodiscard]] std::size_t size() const noexcept { return one_word_ ? words_.size() : lists_.size(); }

  void take(RingView ring) {
    if (one_word_) {
      std::uint64_t w = 0;
      for (std::uint64_t a : ring) w |= std::uint64_t{1} << a;
      probe_word_ = w;
      return;
    }
    atom_set(ring, probe_list_);
    probe_hash_ = AtomSetIndex::hash(probe_list_);
  }
  [[nodiscard]] std::optional<std::size_t> find() const noexcept {
    if (!one_word_) return lists_.find(probe_list_, probe_hash_);
    for (std::size_t id = 0; id < words_.size(); ++id) {
      if (words_[id] == probe_word_) return id;
    }
    return std::nullopt;
  }
  // The probe, which must be absent; returns its id.
  std::size_t insert() {
    if (!one_word_) return lists_.insert(probe_list_, probe_hash_);
    words_.push_back(probe_word_);
    return words_.size() - 1;
  }
  // Whether set `a` comes before set `b` in atom-set order.
  [[nodiscard]] bool less(std::size_t a, std::size_t b) const noexcept {
    if (one_word_) return words_[a] < words_[b];
    const RingView x = lists_.key(a), y = lists_.key(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
  }

 private:
  bool one_word_ = true;
  std::vector<std::uint64_t> words_;
  AtomSetIndex lists_;
  std::uint64_t probe_word_ = 0;
  Ring probe_list_;
  std::size_t probe_hash_ = 0;
};

// A set of atom indices below a bound, kept as bit words with a summary level above each level, so
// that the smallest member and the next one after a given one are found in a few word steps.
class OrderedAtomSet {
 public:
  static constexpr std::uint64_t k_end = k_no_index;

  void reset(std::uint64_t bound) {
    std::size_t depth = 0;
    std::uint64_t bits = bound;
    do {
      const std::uint64_t words = (bits + 63) / 64;
      if (levels_.size() <= depth) levels_.emplace_back();
      levels_[depth].assign(words == 0 ? 1 : words, 0);
      bits = words;
      ++depth;
    } while (bits > 1);
    depth_ = depth;
    one_word_ = depth == 1 ? levels_[0].data() : nullptr;
  }
  [[nodiscard]] bool empty() const noexcept { return levels_[depth_ - 1][0] == 0; }
  void insert(std::uint64_t a) {
    if (one_word_ != nullptr) {
      *one_word_ |= 1ull << a;
      return;
    }
    for (std::size_t l = 0; l < depth_; ++l, a /= 64) {
      std::uint64_t& word = levels_[l][a / 64];
      const bool was_empty = word == 0;
      word |= 1ull << (a % 64);
      if (!was_empty) return;
    }
  }
  void erase(std::uint64_t a) {
    if (one_word_ != nullptr) {
      *one_word_ &= ~(1ull << a);
      return;
    }
    for (std::size_t l = 0; l < depth_; ++l, a /= 64) {
      std::uint64_t& word = levels_[l][a / 64];
      word &= ~(1ull << (a % 64));
      if (word != 0) return;
    }
  }
  // The smallest member at or above `from`, or k_end.
  [[nodiscard]] std::uint64_t next(std::uint64_t from) const noexcept {
    if (one_word_ != nullptr) {
      if (from >= 64) return k_end;
      const std::uint64_t bits = *one_word_ & (~0ull << from);
      return bits == 0 ? k_end : static_cast<std::uint64_t>(std::countr_zero(bits));
    }
    std::size_t l = 0;
    std::uint64_t pos = from;
    // Climb until a word holds a member at or after the position.
    for (;;) {
      if (l == depth_) return k_end;
      const std::vector<std::uint64_t>& level = levels_[l];
      if (pos / 64 >= level.size()) return k_end;
      const std::uint64_t bits = level[pos / 64] & (~0ull << (pos % 64));
      if (bits != 0) {
        pos = (pos / 64) * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
        break;
      }
      pos = pos / 64 + 1;
      ++l;
    }
    // Descend to the first member below the word found.
    while (l > 0) {
      --l;
      pos = pos * 64 + static_cast<std::uint64_t>(std::countr_zero(levels_[l][pos]));
    }
    return pos;
  }
  [[nodiscard]] std::uint64_t first() const noexcept { return next(0); }
  // Empties the set in time proportional to its members (one store for a set of one word).
  void clear() {
    if (one_word_ != nullptr) {
      *one_word_ = 0;
      return;
    }
    for (std::uint64_t a = first(); a != k_end; a = first()) erase(a);
  }

 private:
  std::vector<std::vector<std::uint64_t>> levels_;
  std::size_t depth_ = 0;
  // The only word of a set of at most 64 atoms (most molecules): its members are set and found
  // without the walk over the levels.
  std::uint64_t* one_word_ = nullptr;
};

using Row = std::span<const model::AdjacencyEntry>;

// Sizes a table that is written before it is read, or read only against a stamp: it only grows, so
// the molecules after a larger one pay no call to shrink it.
template <class T>
void grow_to(std::vector<T>& table, std::size_t n) {
  if (table.size() < n) table.resize(n);
}

// The bond of the first entry of `from_row` whose neighbour is `to`.
std::optional<std::uint64_t> bond_between(Row from_row, std::uint64_t to) {
  for (const model::AdjacencyEntry& e : from_row) {
    if (index(e.neighbor) == to) return index(e.bond);
  }
  return std::nullopt;
}

// Molecule-wide state of one find_rings call. Lent per thread and reset for each molecule, so a
// search allocates only where a molecule needs more room than an earlier one did.
struct Search {
  const RingGraphView* view_ptr = nullptr;
  // The view's neighbour rows, taken once per molecule: the searches walk them many times over,
  // and a row of this table costs one load where the view's source checks its table each time.
  std::vector<Row> rows;
  std::vector<std::uint8_t> active;   // per bond index
  std::vector<std::int64_t> degree;   // active degree per atom
  std::vector<std::uint8_t> ring_atom, ring_bond;
  RecordedSets recorded;

  // Per fragment.
  std::vector<std::uint64_t> atoms;  // ascending
  std::vector<std::uint8_t> done;
  std::uint64_t done_count = 0;
  std::vector<std::uint64_t> trim_queue;
  std::size_t trim_head = 0;
  RingList rings;
  std::vector<std::uint8_t> forbidden;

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
  std::vector<BlockFrame> block_stack;    // the walk of one block search, reused by every pass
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
  std::vector<std::uint64_t> forbidden_marked;

  // One degree-2 pass: the roots that found each atom set, in the order found (a list per set
  // through `pass_nodes`), the sets in the order first found, and per root the other roots that
  // found a set it found too. Entries of an earlier pass are told apart by the pass number.
  struct PassNode {
    std::uint64_t value;
    std::uint64_t next;
  };
  std::vector<PassNode> pass_nodes;
  std::vector<std::uint64_t> key_pass, key_first, key_last;  // per atom-set id
  std::vector<std::uint64_t> root_pass, dup_first, dup_last;  // per atom
  std::vector<std::uint64_t> pass_keys;
  std::uint64_t pass_number = 0;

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
    for (std::uint64_t a = 0; a < n; ++a) rows[a] = v.neighbors(a);
    active.assign(m, 1);
    grow_to(degree, n);  // find_rings counts every atom's degree
    ring_atom.assign(n, 0);
    ring_bond.assign(m, 0);
    recorded.clear(n);
    done.assign(n, 0);
    forbidden.assign(n, 0);
    forbidden_marked.clear();
    grow_to(visits, n);
    grow_to(bfs_queue, n + 1);
    // The pass numbers of root_pass and the search epoch are never reset, only moved on, so what an
    // earlier molecule left in those tables is older than any this one uses and needs no clearing.
    walk_tables_sized = false;
    degree_two.reset(n);
    degree_three.reset(n);
    key_pass.clear();
    key_first.clear();
    key_last.clear();
    grow_to(root_pass, n);
    grow_to(dup_first, n);
    grow_to(dup_last, n);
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
    if (recorded.find()) return false;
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
    if (before == 2) degree_two.erase(atom);
    if (before == 3) degree_three.erase(atom);
    if (degree[atom] == 2) degree_two.insert(atom);
    if (degree[atom] == 3) degree_three.insert(atom);
  }

  // Starts the peeling of the fragment in `atoms`.
  void begin_fragment() {
    blocks_current = false;
    walk_blocks = atoms.size() > k_block_walk_atoms;
    degree_two.clear();
    degree_three.clear();
    for (std::uint64_t a : atoms) {
      if (degree[a] == 2) degree_two.insert(a);
      if (degree[a] == 3) degree_three.insert(a);
    }
  }

  // Appends to `found` the smallest rings through `root` on the active bonds; every ring starts at
  // the root.
  Result<void, RingError> smallest_rings_bfs(std::uint64_t root, RingList& found, std::uint64_t forbidden_atom = k_no_index,
                                             std::uint64_t block = k_no_index) {
    // Most searches are of small fragments, which keep to no block: they skip the block test of
    // every entry.
    if (block == k_no_index) return smallest_rings_bfs_in<false>(root, found, forbidden_atom, block);
    return smallest_rings_bfs_in<true>(root, found, forbidden_atom, block);
  }

  template <bool InBlock>
  Result<void, RingError> smallest_rings_bfs_in(std::uint64_t root, RingList& found, std::uint64_t forbidden_atom,
                                                std::uint64_t block) {
    epoch += 4;
    const std::uint64_t grey = epoch + 1, black = epoch + 2;
    if (forbidden_atom < view().atom_count) visits[forbidden_atom].mark = black;
    visits[root] = {black, k_no_index, 0, k_no_index};
    std::size_t head = 0, queued = 0;
    std::uint64_t live_branches = 0;
    std::uint64_t smallest = k_no_index;
    // The queue holds each atom at most once, so below this many atoms it never reaches its limit.
    const bool may_overflow = view().atom_count > k_queue_limit;
    // The search ends when an atom of depth d - 1 leaves the queue with d above this cut. A ring
    // closed from an atom at depth d - 1 has at least 2d - 1 atoms, and atoms leave the queue by
    // depth, so once 2d - 1 exceeds the smallest ring every later closure ends the search
    // unrecorded: the cut is half the smallest ring, rounded up, which spares the walk out to the
    // ring's size in depth. A search that could still overflow its queue keeps walking to the
    // ring's size, so that it fails where it always did.
    std::uint64_t cut = k_no_index;
    // A grey neighbour nb of cur on another branch closes a ring: root .. cur, then nb .. the root's
    // child on nb's branch. The two walks up meet only at the root, as the branches differ, so the
    // depths give the ring's size before either walk, and each walk writes its atoms in place.
    // Returns whether the search ends (the ring is larger than the smallest one found).
    const auto close = [&](std::uint64_t cur, std::uint64_t nb) {
      const std::uint64_t upper = visits[cur].depth + 1, size = upper + visits[nb].depth;
      if (size > smallest) return true;
      smallest = size;
      cut = may_overflow ? smallest : (smallest + 1) / 2;
      const std::size_t at = found.entries.size();
      found.entries.resize(at + size);
      std::uint64_t* const ring = found.entries.data() + at;
      std::uint64_t i = upper;
      for (std::uint64_t x = cur; x != k_no_index; x = visits[x].parent) ring[--i] = x;
      i = upper;
      for (std::uint64_t x = nb; visits[x].parent != k_no_index; x = visits[x].parent) ring[i++] = x;
      found.ends.push_back(found.entries.size());
      return false;
    };
    // The root leaves the queue first and each of its neighbours starts a branch of its own; taken
    // out of the loop, it leaves the loop a test less on every entry.
    const Row root_row = neighbors(root);
    if (queued_in_branch.size() < root_row.size()) queued_in_branch.resize(root_row.size());
    std::uint64_t* const in_branch = queued_in_branch.data();
    std::uint64_t branches = 0;
    for (const model::AdjacencyEntry& e : root_row) {
      if (!active[index(e.bond)]) continue;
      if constexpr (InBlock) {
        if (block_of[index(e.bond)] != block) continue;
      }
      const std::uint64_t nb = index(e.neighbor);
      Visit& next = visits[nb];
      if (next.mark == black) continue;
      if (next.mark < epoch) {
        next = {grey, root, 1, branches};
        in_branch[branches++] = 1;
        ++live_branches;
        bfs_queue[queued++] = nb;
        continue;
      }
      // A second bond to a neighbour already queued.
      if (close(root, nb)) return {};
    }
    while (head < queued) {
      // A ring joins two different children of the root; a closure inside one child's subtree is
      // always discarded. Once every queued atom descends from one child, nothing more can be found,
      // so the search of a root on no ring stops here instead of walking its whole fragment.
      if (live_branches <= 1) break;
      const std::uint64_t cur = bfs_queue[head++];
      if (may_overflow && queued - head >= k_queue_limit) return fail(value_error(k_bfs_limit_message));
      Visit& at = visits[cur];
      const std::uint64_t cur_branch = at.branch, cur_parent = at.parent;
      if (--in_branch[cur_branch] == 0) --live_branches;
      at.mark = black;
      const std::uint64_t d = at.depth + 1;
      if (d > cut) break;
      for (const model::AdjacencyEntry& e : neighbors(cur)) {
        if (!active[index(e.bond)]) continue;
        if constexpr (InBlock) {
          if (block_of[index(e.bond)] != block) continue;
        }
        const std::uint64_t nb = index(e.neighbor);
        Visit& next = visits[nb];
        if (next.mark == black || nb == cur_parent) continue;
        if (next.mark < epoch) {
          next = {grey, cur, d, cur_branch};
          if (in_branch[cur_branch]++ == 0) ++live_branches;
          bfs_queue[queued++] = nb;
          continue;
        }
        // Two atoms under the same child of the root close no ring through the root: the walk up
        // from cur would meet that child again, so the ring would be discarded.
        if (next.branch == cur_branch) continue;
        if (close(cur, nb)) return {};
      }
    }
    return {};
  }

  void forbid_degree_two_chain(std::uint64_t from) {
    std::vector<std::uint64_t>& stack = chain_stack;
    stack.assign(1, from);
    while (!stack.empty()) {
      const std::uint64_t a = stack.back();
      stack.pop_back();
      for (const model::AdjacencyEntry& e : neighbors(a)) {
        if (!active[index(e.bond)]) continue;
        const std::uint64_t n = index(e.neighbor);
        if (!forbidden[n] && degree[n] == 2) {
          forbidden[n] = 1;
          forbidden_marked.push_back(n);
          stack.push_back(n);
        }
      }
    }
  }


  // Tarjan's blocks over the fragment's active bonds. Bonds are only ever switched off, which only
  // splits blocks, so a root whose active bonds lie in different blocks lies on no ring from then
  // on and its search can be skipped: it would come back empty after walking everything reachable
  // (a chain of rings joined by single bonds would cost quadratic time). For the same reason a
  // block found earlier holds the current block of every bond in it, and a search kept inside the
  // earlier block meets the same rings with the same parents: an atom outside the current block
  // hangs off it through one articulation atom, so it is reached later than that atom and closes
  // no ring through the root. The blocks are therefore found again only after half the bonds of
  // the last search are gone, which keeps the searches of a whole peeling linear in its size.
  void refresh_blocks() {
    if (blocks_current && 2 * switched_off_since_blocks <= active_at_blocks) return;
    compute_blocks();
    blocks_current = true;
    switched_off_since_blocks = 0;
    active_at_blocks = 0;
    for (std::uint64_t a : atoms) active_at_blocks += static_cast<std::uint64_t>(std::max<std::int64_t>(degree[a], 0));
    active_at_blocks /= 2;
  }

  std::uint64_t heap_merge(std::uint64_t a, std::uint64_t b) {
    if (a == k_no_index) return b;
    if (b == k_no_index) return a;
    if (heap_nodes[a].key < heap_nodes[b].key) std::swap(a, b);
    heap_nodes[a].right = heap_merge(heap_nodes[a].right, b);
    const auto rank = [&](std::uint64_t x) { return x == k_no_index ? 0 : heap_nodes[x].rank; };
    if (rank(heap_nodes[a].left) < rank(heap_nodes[a].right)) std::swap(heap_nodes[a].left, heap_nodes[a].right);
    heap_nodes[a].rank = rank(heap_nodes[a].right) + 1;
    return a;
  }

  void compute_blocks() {
    if (!walk_tables_sized) {
      for (auto* list : {&walk_depth, &walk_last, &cover, &cover_high, &heap_of, &discovery, &low}) {
        list->assign(view().atom_count, 0);
      }
      tree_child.assign(view().bond_count(), k_no_index);
      block_of.assign(view().bond_count(), k_no_index);
      walk_tables_sized = true;
    }
    heap_nodes.clear();
    for (std::uint64_t a : atoms) {
      discovery[a] = low[a] = 0;
      cover[a] = 0;
      heap_of[a] = k_no_index;
    }
    for (std::uint64_t a : atoms) {
      for (const model::AdjacencyEntry& e : neighbors(a)) {
        block_of[index(e.bond)] = k_no_index;
        tree_child[index(e.bond)] = k_no_index;
      }
    }
    std::vector<BlockFrame>& stack = block_stack;
    std::vector<std::uint64_t>& edges = block_edges;
    stack.clear();
    edges.clear();
    std::uint64_t time = 0, blocks = 0;
    for (std::uint64_t start : atoms) {
      if (discovery[start] != 0) continue;
      discovery[start] = low[start] = ++time;
      walk_depth[start] = 0;
      stack.push_back({start, k_no_index, 0});
      while (!stack.empty()) {
        BlockFrame& f = stack.back();
        const auto row = neighbors(f.atom);
        if (f.next < row.size()) {
          const model::AdjacencyEntry e = row[f.next++];
          const std::uint64_t b = index(e.bond), w = index(e.neighbor);
          if (!active[b] || b == f.parent_bond) continue;
          if (discovery[w] == 0) {
            edges.push_back(b);
            discovery[w] = low[w] = ++time;
            walk_depth[w] = stack.size();
            tree_child[b] = w;
            stack.push_back({w, b, 0});
          } else if (discovery[w] < discovery[f.atom]) {
            edges.push_back(b);
            low[f.atom] = std::min(low[f.atom], discovery[w]);
            heap_nodes.push_back({walk_depth[w], k_no_index, k_no_index, 1});
            ++cover[f.atom];
            heap_of[f.atom] = heap_merge(heap_of[f.atom], heap_nodes.size() - 1);
          }
          continue;
        }
        const BlockFrame done_frame = f;
        stack.pop_back();
        // The back bonds that end at this atom or below it leave no subtree above it.
        const std::uint64_t v = done_frame.atom;
        std::uint64_t& heap = heap_of[v];
        while (heap != k_no_index && heap_nodes[heap].key >= walk_depth[v]) {
          heap = heap_merge(heap_nodes[heap].left, heap_nodes[heap].right);
          --cover[v];
        }
        walk_last[v] = time;
        cover_high[v] = heap == k_no_index ? 0 : heap_nodes[heap].key;
        if (stack.empty()) break;
        const std::uint64_t up = stack.back().atom;
        cover[up] += cover[v];
        heap_of[up] = heap_merge(heap_of[up], heap);
        low[up] = std::min(low[up], low[done_frame.atom]);
        if (low[done_frame.atom] >= discovery[up]) {
          for (;;) {
            const std::uint64_t b = edges.back();
            edges.pop_back();
            block_of[b] = blocks;
            if (b == done_frame.parent_bond) break;
          }
          ++blocks;
        }
      }
    }
  }

  // Whether bond `b` lay on no cycle of the graph of the last block search once bond `without` is
  // taken out: then it lies on none now either. A tree bond is covered by the back bonds whose
  // cycles pass it; two bonds form a cut exactly when they are covered alike, and a back bond cuts
  // with a tree bond when it alone covers that bond.
  bool bridge_without(std::uint64_t b, std::uint64_t without) const {
    const std::uint64_t t = tree_child[b], u = tree_child[without];
    if (t != k_no_index && cover[t] == 0) return true;
    if (b == without || (t == k_no_index && u == k_no_index)) return false;
    const auto below = [&](std::uint64_t atom, std::uint64_t top) {
      return discovery[top] <= discovery[atom] && discovery[atom] <= walk_last[top];
    };
    const auto alone_covers = [&](std::uint64_t back, std::uint64_t child) {
      if (cover[child] != 1) return false;
      std::uint64_t lower = index(view().bonds[back].begin), upper = index(view().bonds[back].end);
      if (walk_depth[lower] < walk_depth[upper]) std::swap(lower, upper);
      return below(lower, child) && walk_depth[upper] < walk_depth[child];
    };
    if (t == k_no_index) return alone_covers(b, u);
    if (u == k_no_index) return alone_covers(without, t);
    if (cover[t] != cover[u]) return false;
    if (below(u, t)) return cover_high[u] < walk_depth[t];
    if (below(t, u)) return cover_high[t] < walk_depth[u];
    return false;
  }

  // Whether taking out the atoms in `gone` leaves `root` on no ring, as far as the cuts of the last
  // block search tell (false means a search must decide). The root and each atom taken out have two
  // active bonds, so taking out an atom cuts the same cycles as taking out one of its bonds.
  bool cut_off_by(std::uint64_t root, const std::vector<std::uint64_t>& gone) const {
    const auto first_bond = [&](std::uint64_t atom) {
      std::uint64_t first = k_no_index, count = 0;
      for (const model::AdjacencyEntry& e : neighbors(atom)) {
        if (!active[index(e.bond)]) continue;
        if (count++ == 0) first = index(e.bond);
      }
      return count == 2 ? first : k_no_index;
    };
    const std::uint64_t b = first_bond(root);
    if (b == k_no_index) return false;
    for (std::uint64_t a : gone) {
      const std::uint64_t without = first_bond(a);
      if (without != k_no_index && bridge_without(b, without)) return true;
    }
    return false;
  }

  // The block a ring through `atom` must lie in: nothing when no ring can pass through it, k_no_index
  // when the atom has more than two active bonds (no restriction).
  std::optional<std::uint64_t> ring_block(std::uint64_t atom) const {
    std::uint64_t first = k_no_index;
    std::size_t count = 0;
    bool same = false;
    for (const model::AdjacencyEntry& e : neighbors(atom)) {
      const std::uint64_t b = index(e.bond);
      if (!active[b]) continue;
      if (++count == 1) {
        first = block_of[b];
      } else {
        same = block_of[b] == first;
      }
    }
    if (count > 2) return k_no_index;
    if (count == 2 && same) return first;
    return std::nullopt;
  }


  // Smallest rings through a root of a degree-2 pass, appended to `found`. Shortest paths between
  // atoms of one block stay in it, so searching only the root's block finds the same rings with the
  // same parents; a root whose two bonds lie in different blocks (or that has fewer than two) lies
  // on no ring, and a search of the whole fragment would find none.
  Result<void, RingError> search_root(std::uint64_t root, RingList& found) {
    if (!walk_blocks) return smallest_rings_bfs(root, found);
    const std::optional<std::uint64_t> block = ring_block(root);
    if (!block) return {};
    return smallest_rings_bfs(root, found, k_no_index, *block);
  }

  std::uint64_t push_pass_node(std::uint64_t value, std::uint64_t& first, std::uint64_t& last) {
    pass_nodes.push_back({value, k_no_index});
    const std::uint64_t node = pass_nodes.size() - 1;
    if (first == k_no_index) {
      first = node;
    } else {
      pass_nodes[last].next = node;
    }
    last = node;
    return node;
  }

  // Notes that `root` found the atom set `key` in this pass, recording the roots that found it
  // before as each other's duplicates.
  void note_pass_key(std::size_t key, std::uint64_t root, bool was_recorded) {
    if (key_pass.size() <= key) {
      key_pass.resize(key + 1, 0);
      key_first.resize(key + 1, k_no_index);
      key_last.resize(key + 1, k_no_index);
    }
    if (key_pass[key] != pass_number) {
      key_pass[key] = pass_number;
      key_first[key] = key_last[key] = k_no_index;
      pass_keys.push_back(key);
    }
    const auto dup_list = [&](std::uint64_t atom) -> std::pair<std::uint64_t&, std::uint64_t&> {
      if (root_pass[atom] != pass_number) {
        root_pass[atom] = pass_number;
        dup_first[atom] = dup_last[atom] = k_no_index;
      }
      return {dup_first[atom], dup_last[atom]};
    };
    if (was_recorded) {
      for (std::uint64_t node = key_first[key]; node != k_no_index; node = pass_nodes[node].next) {
        const std::uint64_t f = pass_nodes[node].value;
        auto [root_first, root_last] = dup_list(root);
        push_pass_node(f, root_first, root_last);
        auto [f_first, f_last] = dup_list(f);
        push_pass_node(root, f_first, f_last);
      }
    }
    push_pass_node(root, key_first[key], key_last[key]);
  }

  Result<void, RingError> degree_two_pass(const std::vector<std::uint64_t>& roots) {
    ++pass_number;
    pass_nodes.clear();
    pass_keys.clear();
    if (walk_blocks) refresh_blocks();
    for (std::uint64_t root : roots) {
      found_rings.clear();
      QM_TRY_VOID(search_root(root, found_rings));
      if (found_rings.size() == 0) {
        std::vector<std::uint64_t>& queue = trim_scratch;
        queue.assign(1, root);
        for (std::size_t h = 0; h < queue.size(); ++h) trim_atom(queue[h], &queue);
        continue;
      }
      for (std::size_t r = 0; r < found_rings.size(); ++r) {
        const RingView ring = found_rings[r];
        recorded.take(ring);
        std::optional<std::size_t> key = recorded.find();
        const bool was_recorded = key.has_value();
        if (!was_recorded) {
          QM_TRY_VOID(record_new(ring, true));
          key = recorded.size() - 1;
        }
        note_pass_key(*key, root, was_recorded);
      }
    }
    // The sets found by more than one root, in atom-set order.
    std::erase_if(pass_keys, [&](std::size_t key) {
      const std::uint64_t first = key_first[key];
      return pass_nodes[first].next == k_no_index;
    });
    std::sort(pass_keys.begin(), pass_keys.end(),
              [&](std::size_t a, std::size_t b) { return recorded.less(a, b); });
    std::vector<std::uint64_t>& gone = trim_scratch;
    for (std::size_t key : pass_keys) {
      candidates.clear();
      std::uint64_t smallest = k_no_index;
      for (std::uint64_t node = key_first[key]; node != k_no_index; node = pass_nodes[node].next) {
        const std::uint64_t c = pass_nodes[node].value;
        if (root_pass[c] != pass_number || dup_first[c] == k_no_index) {
          return fail(value_error("duplicate could not be found"));
        }
        gone.clear();
        for (std::uint64_t d = dup_first[c]; d != k_no_index; d = pass_nodes[d].next) gone.push_back(pass_nodes[d].value);
        // Across a fused strip a ring's two rims cut it in two, and a search could only find that
        // out by walking the nearer side: ask the cuts first.
        if (walk_blocks && cut_off_by(c, gone)) continue;
        // The duplicates are trimmed for this one search only: the bonds switched off are
        // recorded and switched back on afterwards, which leaves flags and degrees as they were.
        switched_off.clear();
        for (std::uint64_t a : gone) {
          for (const model::AdjacencyEntry& e : neighbors(a)) {
            if (active[index(e.bond)]) switched_off.push_back(index(e.bond));
          }
          trim_atom(a, nullptr);
        }
        const std::size_t before = candidates.size();
        auto searched = search_root(c, candidates);
        for (std::uint64_t b : switched_off) {
          active[b] = 1;
          change_degree(index(view().bonds[b].begin), 1);
          change_degree(index(view().bonds[b].end), 1);
        }
        QM_TRY_VOID(std::move(searched));
        for (std::size_t r = before; r < candidates.size(); ++r) {
          smallest = std::min<std::uint64_t>(smallest, candidates[r].size());
        }
      }
      for (std::size_t r = 0; r < candidates.size(); ++r) {
        if (candidates[r].size() == smallest) QM_TRY_VOID(record(candidates[r], false));
      }
    }
    for (std::uint64_t root : roots) {
      done[root] = 1;
      trim_atom(root, &trim_queue);
    }
    done_count += roots.size();
    return {};
  }

  // Returns false when the fragment has no atom of active degree 3 (its search then ends).
  Result<bool, RingError> degree_three_step() {
    if (degree_three.empty()) return false;
    const std::uint64_t cand = degree_three.first();
    RingList& found = found_rings;
    found.clear();
    QM_TRY_VOID(smallest_rings_bfs(cand, found));
    for (std::size_t r = 0; r < found.size(); ++r) QM_TRY_VOID(record(found[r], false));
    if (found.size() < 3) {
      std::uint64_t uvw[3];
      std::size_t got = 0;
      for (const model::AdjacencyEntry& e : neighbors(cand)) {
        if (got == 3) break;
        if (active[index(e.bond)]) uvw[got++] = index(e.neighbor);
      }
      if (got < 3) return fail(value_error("neighbor not found"));
      const auto in = [](RingView r, std::uint64_t a) { return std::find(r.begin(), r.end(), a) != r.end(); };
      std::uint64_t forbid[2];
      std::size_t forbid_count = 0;
      if (found.size() == 1) {
        const RingView r = found[0];
        const std::uint64_t u = uvw[0], v = uvw[1], w = uvw[2];
        if (in(r, u) && in(r, v)) {
          if (in(r, w)) return fail(value_error("rings not found"));
          forbid[0] = v;
          forbid[1] = u;
        } else if (in(r, u)) {
          forbid[0] = w;
          forbid[1] = u;
        } else {
          forbid[0] = w;
          forbid[1] = v;
        }
        forbid_count = 2;
      } else if (found.size() == 2) {
        std::uint64_t pick = k_no_index;
        for (std::uint64_t x : uvw) {
          if (in(found[0], x) && in(found[1], x)) {
            pick = x;
            break;
          }
        }
        if (pick == k_no_index) return fail(value_error("third ring not found"));
        forbid[0] = pick;
        forbid_count = 1;
      }
      for (std::size_t i = 0; i < forbid_count; ++i) {
        more_rings.clear();
        QM_TRY_VOID(smallest_rings_bfs(cand, more_rings, forbid[i]));
        for (std::size_t r = 0; r < more_rings.size(); ++r) QM_TRY_VOID(record(more_rings[r], false));
      }
    }
    done[cand] = 1;
    ++done_count;
    trim_atom(cand, &trim_queue);
    return true;
  }

  Result<void, RingError> search_fragment_rings() {
    const auto n = static_cast<std::int64_t>(atoms.size());
    while (static_cast<std::int64_t>(done_count) <= n - 3) {
      while (trim_head < trim_queue.size()) {
        const std::uint64_t a = trim_queue[trim_head++];
        if (done[a]) continue;
        done[a] = 1;
        ++done_count;
        trim_atom(a, &trim_queue);
      }
      for (std::uint64_t a : forbidden_marked) forbidden[a] = 0;
      forbidden_marked.clear();
      std::vector<std::uint64_t>& roots = pass_roots;
      roots.clear();
      for (std::uint64_t a = degree_two.first(); a != OrderedAtomSet::k_end; a = degree_two.next(a + 1)) {
        if (!forbidden[a]) {
          roots.push_back(a);
          forbidden[a] = 1;
          forbidden_marked.push_back(a);
          forbid_degree_two_chain(a);
        }
      }
      if (!roots.empty()) {
        QM_TRY_VOID(degree_two_pass(roots));
      } else if (static_cast<std::int64_t>(done_count) <= n - 3) {
        QM_TRY(const bool more, degree_three_step());
        if (!more) break;
      }
    }
    // The next fragment starts with nothing forbidden.
    for (std::uint64_t a : forbidden_marked) forbidden[a] = 0;
    forbidden_marked.clear();
    return {};
  }

  // Rings through bonds that join two ring atoms without being ring bonds yet.
  Result<void, RingError> search_missing_rings() {
    dead.assign(view().bond_count(), 0);
    std::vector<PathNode>& pool = path_pool;
    std::vector<std::uint64_t>& queue = path_queue;
    for (;;) {
      std::uint64_t cand = k_no_index;
      for (const model::Bond& bond : view().bonds) {
        const std::uint64_t b = index(bond.id);
        if (b >= view().bond_count() || ring_bond[b] || dead[b]) continue;
        const std::uint64_t u = index(bond.begin), v = index(bond.end);
        if (u < view().atom_count && v < view().atom_count && ring_atom[u] && ring_atom[v]) {
          cand = b;
          break;
        }
      }
      if (cand == k_no_index) return {};
      const std::uint64_t begin = index(view().bonds[cand].begin);
      const std::uint64_t end = index(view().bonds[cand].end);
      pool.clear();
      queue.clear();
      pool.push_back({begin, k_no_index});
      queue.push_back(0);
      bool found = false;
      Ring& ring = path_ring;
      for (std::size_t head = 0; head < queue.size() && !found; ++head) {
        const std::uint64_t path = queue[head];
        if (queue.size() - head - 1 >= k_queue_limit) return fail(value_error(k_bfs_limit_message));
        const std::uint64_t last = pool[path].atom;
        const auto on_path = [&](std::uint64_t a) {
          for (std::uint64_t p = path; p != k_no_index; p = pool[p].prev) {
            if (pool[p].atom == a) return true;
          }
          return false;
        };
        for (const model::AdjacencyEntry& e : neighbors(last)) {
          const std::uint64_t nb = index(e.neighbor);
          if (nb == end) {
            if (last == begin) continue;
            ring.clear();
            for (std::uint64_t p = path; p != k_no_index; p = pool[p].prev) ring.push_back(pool[p].atom);
            std::reverse(ring.begin(), ring.end());
            ring.push_back(end);
            recorded.take(ring);
            if (!recorded.find()) {
              found = true;
              break;
            }
          } else if (ring_atom[nb] && !on_path(nb)) {
            pool.push_back({nb, path});
            queue.push_back(pool.size() - 1);
          }
        }
      }
      if (found) {
        QM_TRY_VOID(record(ring, true));
      } else {
        dead[cand] = 1;
      }
    }
  }
};

// A frame of the approximate finder's walk keeps its atom's row, which is looked up once per visit
// rather than once per step.
struct DepthFirstFrame {
  std::uint64_t atom, parent;
  std::size_t next;
  Row row;
};

// The approximate finder's depth-first walk, with an explicit stack that visits neighbours in row
// order and closes rings at the same moments as the recursive formulation. Each ring closed goes to
// `close(stack, nb)`: it is the stack from its top down to nb, then nb.
template <class Close>
void walk_depth_first_rings(const RingGraphView& view, std::vector<std::uint8_t>& colour,
                            std::vector<DepthFirstFrame>& stack, Close&& close) {
  const std::uint64_t n = view.atom_count;
  colour.assign(n, 0);
  stack.clear();
  for (std::uint64_t start = 0; start < n; ++start) {
    if (colour[start] != 0) continue;
    const Row start_row = view.neighbors(start);
    if (start_row.size() < 2) {
      colour[start] = 2;
      continue;
    }
    colour[start] = 1;
    stack.push_back({start, k_no_index, 0, start_row});
    while (!stack.empty()) {
      DepthFirstFrame& f = stack.back();
      const Row row = f.row;
      if (f.next == row.size()) {
        colour[f.atom] = 2;
        stack.pop_back();
        continue;
      }
      const std::uint64_t nb = index(row[f.next++].neighbor);
      if (nb >= n) continue;
      if (colour[nb] == 0) {
        const Row nb_row = view.neighbors(nb);
        if (nb_row.size() < 2) {
          colour[nb] = 2;
        } else {
          colour[nb] = 1;
          const std::uint64_t parent = f.atom;
          stack.push_back({nb, parent, 0, nb_row});
        }
      } else if (colour[nb] == 1 && f.parent != k_no_index && nb != f.parent) {
        close(std::as_const(stack), nb);
      }
    }
  }
}

IndexRows approximate_rings(const RingGraphView& view) {
  // The rings go straight into the two arrays of the result, which is made from them at the end.
  std::vector<std::uint64_t> offsets{0}, entries;
  std::vector<std::uint8_t> colour;
  std::vector<DepthFirstFrame> stack;
  walk_depth_first_rings(view, colour, stack, [&](const std::vector<DepthFirstFrame>& frames, std::uint64_t nb) {
    std::size_t length = 0;
    for (auto it = frames.rbegin(); it != frames.rend() && it->atom != nb; ++it) ++length;
    std::size_t at = entries.size();
    entries.resize(at + length + 1);
    for (auto it = frames.rbegin(); it != frames.rend() && it->atom != nb; ++it) entries[at++] = it->atom;
    entries[at] = nb;
    offsets.push_back(entries.size());
  });
  if (offsets.size() == 1) return {};
  return IndexRows::from_parts(std::move(offsets), std::move(entries));
}

// The walk's tables for counting, kept per thread: every canonical SMILES counts the rings.
struct RingCountTables {
  std::vector<std::uint8_t> colour;
  std::vector<DepthFirstFrame> stack;
};

Result<void, RingError> mark_extra_rings_computed(model::PropertyStore* store) {
  if (store == nullptr) return {};
  auto r = store->mark_computed(k_extra_rings_key);
  if (!r) return fail(RingError{RingError::MoleculeProperty{std::move(r).error()}});
  return {};
}

Result<void, RingError> remove_extra_rings_key(model::PropertyStore* store) {
  if (store == nullptr) return {};
  auto r = store->remove(k_extra_rings_key);
  if (!r) return fail(RingError{RingError::MoleculeProperty{std::move(r).error()}});
  return {};
}

// Checks that every neighbour entry names an atom and bond of the view, so the searches can index
// their flat arrays without bound checks. A topology's adjacency always passes.
// One neighbour entry of the view: its atom and its bond must both lie inside the view.
Result<void, RingError> check_entry(const RingGraphView& view, const model::AdjacencyEntry& e) {
  if (index(e.neighbor) >= view.atom_count) {
    return fail(RingError{RingError::RingAtomOutOfRange{index(e.neighbor), view.atom_count}});
  }
  if (index(e.bond) >= view.bond_count()) {
    return fail(RingError{RingError::RingBondOutOfRange{index(e.bond), view.bond_count()}});
  }
  return {};
}

Result<void, RingError> check_view(const RingGraphView& view) {
  for (std::uint64_t a = 0; a < view.atom_count; ++a) {
    for (const model::AdjacencyEntry& e : view.neighbors(a)) QM_TRY_VOID(check_entry(view, e));
  }
  return {};
}

}  // namespace

IndexRows find_rings_approximate(const RingGraphView& view) { return approximate_rings(view); }

Result<std::pair<IndexRows, IndexRows>, RingError> remove_extra_rings(const RingGraphView& view,
                                                                     const IndexRows& rings) {
  const std::uint64_t count = rings.row_count();
  std::vector<SortSlot> order(count);
  for (std::uint64_t i = 0; i < count; ++i) order[i] = {static_cast<std::int64_t>(rings.row(i).size()), i};
  reproducible_sort(order);
  IndexRows sorted;
  for (const SortSlot& s : order) sorted.push_row(rings.row(s.item));
  QM_TRY(const IndexRows bonds, ring_bond_lists(view.neighbors_source, sorted));

  std::vector<std::vector<std::uint64_t>> bond_sets(count);
  for (std::uint64_t k = 0; k < count; ++k) {
    bond_sets[k].assign(bonds.row(k).begin(), bonds.row(k).end());
    std::sort(bond_sets[k].begin(), bond_sets[k].end());
    bond_sets[k].erase(std::unique(bond_sets[k].begin(), bond_sets[k].end()), bond_sets[k].end());
  }
  std::vector<std::uint8_t> in_union(view.bond_count(), 0);
  std::vector<std::uint8_t> available(count, 1), kept(count, 0), considered(count, 0);
  const auto contained = [&](std::uint64_t k) {
    return std::all_of(bond_sets[k].begin(), bond_sets[k].end(), [&](std::uint64_t b) { return in_union[b] != 0; });
  };
  const auto shared = [&](std::uint64_t k) {
    return std::count_if(bond_sets[k].begin(), bond_sets[k].end(), [&](std::uint64_t b) { return in_union[b] != 0; });
  };
  const auto keep = [&](std::uint64_t k) {
    kept[k] = 1;
    for (std::uint64_t b : bond_sets[k]) in_union[b] = 1;
  };
  for (std::uint64_t k = 0; k < count; ++k) {
    if (available[k] && contained(k)) available[k] = 0;
    if (!available[k]) continue;
    keep(k);
    const std::size_t size = sorted.row(k).size();
    std::size_t pending = 0;
    for (std::uint64_t j = k + 1; j < count; ++j) {
      if (available[j] && sorted.row(j).size() == size) {
        considered[j] = 1;
        ++pending;
      }
    }
    while (pending > 0) {
      std::uint64_t best = k_no_index;
      std::ptrdiff_t best_shared = -1;
      for (std::uint64_t j = k + 1; j < count; ++j) {
        if (!considered[j]) continue;
        const std::ptrdiff_t s = shared(j);
        if (s > best_shared) {
          best = j;
          best_shared = s;
        }
      }
      considered[best] = 0;
      --pending;
      if (contained(best)) {
        available[best] = 0;
      } else {
        keep(best);
        available[best] = 0;
      }
    }
  }
  std::pair<IndexRows, IndexRows> out;
  for (std::uint64_t k = 0; k < count; ++k) (kept[k] ? out.first : out.second).push_row(sorted.row(k));
  return out;
}

Result<RingSearchLists, RingError> find_rings(const RingGraphView& view, bool include_dative,
                                              model::PropertyStore* store, IndexRows* ring_list,
                                              SourceRingInfo* state) {
  const platform::ThreadScratch<Search> lease(view.atom_count > platform::k_kept_atoms);
  Search& s = *lease;
  s.reset(view);
  // Where every bond's id is its position (a topology's always is), a bond's flag answers for it
  // in the degree count below; otherwise the count asks the bond at the entry's position.
  bool ids_are_positions = true;
  for (std::size_t p = 0; p < view.bonds.size(); ++p) {
    const model::Bond& bond = view.bonds[p];
    const std::uint64_t b = index(bond.id);
    ids_are_positions = ids_are_positions && b == p;
    if (b >= view.bond_count()) continue;
    if (never_takes_part(bond.order) || (is_dative(bond.order) && !include_dative)) s.active[b] = 0;
  }
  const auto takes_part = [&](std::uint64_t b) {
    const BondOrder o = view.bonds[b].order;
    return !never_takes_part(o) && !(is_dative(o) && !include_dative);
  };
  std::vector<std::int64_t>& full_degree = s.full_degree;
  grow_to(full_degree, view.atom_count);
  // The view's entries are checked here as check_view checks them, in the same order and with the
  // same errors, in the pass that counts the degrees (nothing before it reads an entry).
  for (std::uint64_t a = 0; a < view.atom_count; ++a) {
    const auto row = s.neighbors(a);
    full_degree[a] = static_cast<std::int64_t>(row.size());
    s.degree[a] = full_degree[a];
    for (const model::AdjacencyEntry& e : row) {
      if (index(e.neighbor) >= view.atom_count || index(e.bond) >= view.bond_count()) QM_TRY_VOID(check_entry(view, e));
      if (ids_are_positions ? s.active[index(e.bond)] == 0 : !takes_part(index(e.bond))) --s.degree[a];
    }
  }
  for (std::uint64_t a = 0; a < view.atom_count; ++a) {
    if (s.neighbors(a).size() > 2'147'483'647u) return fail(value_error("atom degree out of range"));
  }
  QM_TRY_VOID(remove_extra_rings_key(store));

  // Fragments over every neighbour entry, inactive bonds included, numbered by lowest atom.
  std::vector<std::uint64_t>& fragment = s.fragment;
  std::vector<std::uint64_t>& fragment_atoms = s.fragment_atoms;
  std::vector<std::uint64_t>& fragment_begin = s.fragment_begin;
  std::vector<std::uint64_t>& stack = s.fragment_stack;
  fragment.assign(view.atom_count, k_no_index);
  fragment_begin.assign(1, 0);
  // Each atom is stacked once and listed once, so both lists are sized up front and written by
  // position.
  grow_to(fragment_atoms, view.atom_count);
  grow_to(stack, view.atom_count);
  std::size_t listed = 0;
  for (std::uint64_t start = 0; start < view.atom_count; ++start) {
    if (fragment[start] != k_no_index) continue;
    const std::uint64_t id = fragment_begin.size() - 1;
    const std::size_t first = listed;
    std::size_t stacked = 0;
    fragment[start] = id;
    stack[stacked++] = start;
    while (stacked > 0) {
      const std::uint64_t a = stack[--stacked];
      fragment_atoms[listed++] = a;
      for (const model::AdjacencyEntry& e : s.neighbors(a)) {
        const std::uint64_t nb = index(e.neighbor);
        if (fragment[nb] == k_no_index) {
          fragment[nb] = id;
          stack[stacked++] = nb;
        }
      }
    }
    std::sort(fragment_atoms.begin() + static_cast<std::ptrdiff_t>(first),
              fragment_atoms.begin() + static_cast<std::ptrdiff_t>(listed));
    fragment_begin.push_back(listed);
  }

  RingSearchLists out;
  for (std::size_t f = 0; f + 1 < fragment_begin.size(); ++f) {
    const std::uint64_t size = fragment_begin[f + 1] - fragment_begin[f];
    if (size <= 2) continue;
    s.atoms.assign(fragment_atoms.begin() + static_cast<std::ptrdiff_t>(fragment_begin[f]),
                   fragment_atoms.begin() + static_cast<std::ptrdiff_t>(fragment_begin[f + 1]));
    s.done_count = 0;
    s.trim_queue.clear();
    s.trim_head = 0;
    s.rings.clear();
    std::uint64_t full_sum = 0, active_sum = 0;
    for (std::uint64_t a : s.atoms) {
      if (s.degree[a] < 0) return fail(value_error("active atom degree is negative"));
      full_sum += static_cast<std::uint64_t>(full_degree[a]);
      active_sum += static_cast<std::uint64_t>(s.degree[a]);
      if (s.degree[a] < 2) s.trim_queue.push_back(a);
    }
    if (full_sum % 2 != 0) return fail(value_error("fragment graph has a dangling degree"));
    if (size > 2'147'483'647u) return fail(value_error("fragment atom count out of range"));
    // Cyclomatic numbers are taken in 32-bit arithmetic, as stored counts of the format are.
    const auto full_excess = static_cast<std::int32_t>(static_cast<std::uint32_t>(full_sum / 2) -
                                                       static_cast<std::uint32_t>(size));
    if (full_excess < 0) continue;
    if (active_sum % 2 != 0) return fail(value_error("fragment graph problem when including zero-order bonds"));
    s.begin_fragment();
    QM_TRY_VOID(s.search_fragment_rings());
    if (active_sum > 8'589'934'590ull) return fail(value_error("fragment bond count out of range"));
    const auto expected = static_cast<std::int32_t>(static_cast<std::uint32_t>(active_sum / 2) -
                                                    static_cast<std::uint32_t>(size) + 1u);
    const auto found = [&] { return static_cast<std::int64_t>(s.rings.size()); };
    if (found() < expected) QM_TRY_VOID(s.search_missing_rings());
    if (found() < expected) {
      platform::warn(k_ring_fallback_warning.substr(0, k_ring_fallback_warning.size() - 1));
      IndexRows approx = approximate_rings(view);
      if (state != nullptr) {
        *state = SourceRingInfo::new_empty(RingFindType::Approximate, 0, 0);
        QM_TRY_VOID(state->store_rings(view.neighbors_source, approx));
      }
      if (ring_list != nullptr) *ring_list = approx;
      out.rings = std::move(approx);
      out.find_type = RingFindType::Approximate;
      return out;
    }
    if (found() > expected) {
      IndexRows frag;
      for (std::size_t r = 0; r < s.rings.size(); ++r) frag.push_row(s.rings[r]);
      QM_TRY(auto split, remove_extra_rings(view, frag));
      s.rings.clear();
      for (std::uint64_t r = 0; r < split.first.row_count(); ++r) s.rings.push(split.first.row(r));
      for (std::uint64_t r = 0; r < split.second.row_count(); ++r) out.extra_rings.push_row(split.second.row(r));
      out.removed_extra_rings = true;
      QM_TRY_VOID(mark_extra_rings_computed(store));
    }
    if (ring_list != nullptr) {
      for (std::size_t r = 0; r < s.rings.size(); ++r) ring_list->push_row(s.rings[r]);
    }
    append_rings(out.rings, s.rings);
  }
  out.find_type = RingFindType::Sssr;
  return out;
}

Result<SourceRingInfo, RingError> find_ring_info(const RingGraphView& view) {
  QM_TRY(RingSearchLists lists, find_rings(view, false));
  SourceRingInfo state = SourceRingInfo::new_empty(lists.find_type, view.atom_count, view.bond_count());
  QM_TRY_VOID(state.store_rings(view.neighbors_source, lists.rings));
  return state;
}

Result<SourceRingInfo, RingError> compute_ring_info(const RingGraphView& view, bool include_dative,
                                                   model::PropertyStore* store) {
  QM_TRY(RingSearchLists lists, find_rings(view, include_dative, store));
  SourceRingInfo state = SourceRingInfo::new_empty(lists.find_type, view.atom_count, view.bond_count());
  QM_TRY_VOID(state.store_rings(view.neighbors_source, lists.rings));
  // Rings from the approximate fallback are not a symmetrised smallest set; the state says so.
  state.set_find_type(lists.find_type == RingFindType::Approximate ? RingFindType::Approximate
                                                                   : RingFindType::SymmetricSssr);
  if (!lists.removed_extra_rings) return state;

  QM_TRY(const IndexRows smallest_bonds, ring_bond_lists(view.neighbors_source, lists.rings));
  std::vector<std::uint32_t> bond_use(view.bond_count(), 0);
  for (std::uint64_t b : smallest_bonds.entries()) ++bond_use[b];
  std::vector<std::uint8_t> in_extra(view.bond_count(), 0);
  for (std::uint64_t x = 0; x < lists.extra_rings.row_count(); ++x) {
    IndexRows one;
    one.push_row(lists.extra_rings.row(x));
    QM_TRY(const IndexRows extra_bonds_rows, ring_bond_lists(view.neighbors_source, one));
    const auto extra_bonds = extra_bonds_rows.row(0);
    for (std::uint64_t b : extra_bonds) in_extra[b] = 1;
    for (std::uint64_t r = 0; r < smallest_bonds.row_count(); ++r) {
      const auto ring_bonds = smallest_bonds.row(r);
      if (ring_bonds.empty() || ring_bonds.size() != extra_bonds.size()) continue;
      bool shares = false, covers = true;
      for (std::uint64_t b : ring_bonds) {
        if (!shares || bond_use[b] == 1) {
          const bool found = in_extra[b] != 0;
          if (found) {
            shares = true;
          } else if (bond_use[b] == 1) {
            covers = false;
          }
        }
      }
      if (shares && covers) {
        QM_TRY_VOID(state.store_rings(view.neighbors_source, one));
        break;
      }
    }
    for (std::uint64_t b : extra_bonds) in_extra[b] = 0;
  }
  QM_TRY_VOID(remove_extra_rings_key(store));
  return state;
}

Result<SourceRingInfo, RingError> compute_ring_info_for_graph(const RingGraphView& view) {
  QM_TRY_VOID(check_view(view));
  SourceRingInfo state = SourceRingInfo::new_empty(RingFindType::Approximate, view.atom_count, view.bond_count());
  QM_TRY_VOID(state.store_rings(view.neighbors_source, approximate_rings(view)));
  return state;
}

Result<void, RingError> count_graph_rings(const model::Topology& topology, std::vector<std::uint32_t>& counts) {
  // No view check: a topology's adjacency always passes it, and its rows hold every ring's bonds.
  const RingGraphView view = RingGraphView::of(topology);
  const platform::ThreadScratch<RingCountTables> tables(view.atom_count > platform::k_kept_atoms);
  counts.assign(view.atom_count, 0);
  std::uint64_t rings = 0;
  std::uint64_t entries = 0;
  walk_depth_first_rings(view, tables->colour, tables->stack,
                         [&](const std::vector<DepthFirstFrame>& frames, std::uint64_t nb) {
                           for (auto it = frames.rbegin(); it != frames.rend() && it->atom != nb; ++it) {
                             ++counts[it->atom];
                             ++entries;
                           }
                           ++counts[nb];
                           ++entries;
                           ++rings;
                         });
  // The refusal of the ring state these rings would be stored in (its tables hold 32-bit entries),
  // so that counting fails where storing does.
  if (rings > CompactIndexRows::k_max_index || entries > CompactIndexRows::k_max_index) {
    return fail(value_error("ring table exceeds 32-bit indices"));
  }
  return {};
}

Result<std::pair<SourceRingInfo, model::PropertyStore>, RingError> compute_ring_info_with_properties(
    const model::Topology& topology, model::PropertyStore store) {
  QM_TRY(SourceRingInfo state, compute_ring_info(RingGraphView::of(topology), false, &store));
  return std::pair{std::move(state), std::move(store)};
}

Result<SourceRingInfo, RingError> compute_ring_info_for_topology(const model::Topology& topology, bool include_dative) {
  return compute_ring_info(RingGraphView::of(topology), include_dative);
}

}  // namespace quillmere::core
