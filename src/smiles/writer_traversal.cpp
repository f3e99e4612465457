// Canonical depth-first traversal: ring-bond flags, the ring-closure pass and the stack pass. Both
// passes keep their own frame stack instead of recursing, so the longest path of a fragment costs
// heap rows, not call-stack depth.
#include "quillmere/model/property_keys.hpp"
#include "quillmere/smiles/traversal.hpp"

#include "quillmere/core/graph/property_numeric.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "writer_stages.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;
using model::Topology;

constexpr std::string_view k_ring_closure_key = model::keys::k_traversal_ring_closure_bond;
constexpr std::size_t k_ring_slot_count = 1024;

// Rows of 32-bit indices: a pass keeps one candidate list per atom entered and a strip of fused
// rings one frame per atom of its depth, so their width is most of what a traversal holds.
struct Candidate {
  std::int32_t key;
  std::uint32_t neighbor;
  std::uint32_t bond;

  [[nodiscard]] AtomId atom() const noexcept { return AtomId{neighbor}; }
  [[nodiscard]] BondId bond_id() const noexcept { return BondId{bond}; }
};

// A first-pass candidate also says whether its key was made as a closure to an open atom: only the
// others have the key the stack pass would give them.
struct ClosureCandidate : Candidate {
  bool closes;
};

Candidate make_candidate(std::int32_t key, const model::AdjacencyEntry& e) noexcept {
  return {key, static_cast<std::uint32_t>(index(e.neighbor)), static_cast<std::uint32_t>(index(e.bond))};
}

// Left out of the cycle test: these bonds never close a written ring on their own.
bool is_ring_excluded(model::BondOrder order) noexcept {
  switch (order) {
    case model::BondOrder::Hydrogen:
    case model::BondOrder::DativeOne:
    case model::BondOrder::Dative:
    case model::BondOrder::DativeLeft:
    case model::BondOrder::DativeRight:
    case model::BondOrder::Zero:
      return true;
    default:
      return false;
  }
}

std::uint32_t symbol_hash(std::string_view text) noexcept {
  std::uint32_t h = 0;
  for (char ch : text) {
    const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(ch)));
    h ^= c + 0x9e3779b9u + (h << 6) + (h >> 2);
  }
  return h;
}

// The ordering key of a neighbour; the arithmetic wraps in 32 bits by design, and the constants
// (5000 per atom, 5000 * 5000 per ring-bond step, 33 * 5000 * 5000 for closures) are part of the
// canonical text.
// Inline: both passes key every candidate of every atom entered.
// The key from the neighbour's rank and the bond's value `v`.
[[gnu::always_inline]] inline std::int32_t rank_key(const TraversalInputs& in, const model::Bond& bond, AtomId neighbor,
                                                    bool closes_open_atom, std::uint32_t v) {
  const std::uint32_t r = in.ranks[index(neighbor)];
  std::uint32_t key = r;
  if (closes_open_atom) {
    key = r - 825000000u + v * 5000u;
  } else if (in.ring_flags[index(bond.id)] == 1) {
    key = r + v * 25000000u;
  }
  return static_cast<std::int32_t>(key);
}

// The key of the canonical walk without bond symbols: the bond's value is its order's.
[[gnu::always_inline]] inline std::int32_t order_key(const TraversalInputs& in, const model::Bond& bond,
                                                     AtomId neighbor, bool closes_open_atom) {
  return rank_key(in, bond, neighbor, closes_open_atom, 32u - static_cast<std::uint32_t>(bond.order));
}

// Whether every key is an `order_key`.
bool keys_by_order(const TraversalInputs& in) noexcept {
  return in.random == nullptr && in.order_keys.empty() && in.bond_symbols.empty();
}

[[gnu::always_inline]] inline std::int32_t candidate_key(const TraversalInputs& in, const model::Bond& bond,
                                                         AtomId neighbor, bool closes_open_atom) {
  if (in.random != nullptr) return static_cast<std::int32_t>(in.random->next());
  if (!in.order_keys.empty() && !closes_open_atom) {
    return in.order_keys[2 * index(bond.id) + (bond.end == neighbor ? 1 : 0)];
  }
  if (in.bond_symbols.empty()) return order_key(in, bond, neighbor, closes_open_atom);
  return rank_key(in, bond, neighbor, closes_open_atom, symbol_hash(in.bond_symbols[index(bond.id)]) % 5000u);
}

// Insertion sort keeps equal keys in adjacency order for short lists; the order of equal keys in
// longer lists is left open.
constexpr std::size_t k_stable_sorted = 20;

template <class C>
void sort_candidates(std::span<C> c) {
  if (c.size() <= k_stable_sorted) {
    for (std::size_t i = 1; i < c.size(); ++i) {
      C x = c[i];
      std::size_t j = i;
      while (j > 0 && c[j - 1].key > x.key) {
        c[j] = c[j - 1];
        --j;
      }
      c[j] = x;
    }
    return;
  }
  std::sort(c.begin(), c.end(), [](const C& a, const C& b) { return a.key < b.key; });
}

bool in_play(const TraversalInputs& in, BondId b) noexcept {
  return in.bonds_in_play.empty() || in.bonds_in_play[index(b)] != 0;
}

SmilesWriteError state_index(std::string_view table, std::uint64_t i, std::uint64_t n) {
  return SmilesWriteError::TraversalStateIndex{table, i, n};
}

}  // namespace

void AtomBondLists::reset(const model::Adjacency& adjacency) {
  const std::uint64_t n = adjacency.atom_count();
  begin.assign(adjacency.offsets().begin(), adjacency.offsets().end());
  if (begin.empty()) begin.push_back(0);
  size.assign(n, 0);
  // Only the first `size` entries of a row are ever read, and each is pushed before it is.
  bonds.resize(adjacency.entries().size());
}

void TraversalState::reset(const Topology& topology, bool bond_order_wanted) {
  // The byte rows resized and filled in place: their `assign` fills through a call of its own,
  // which costs more than the fill for the few atoms and bonds most graphs have.
  colors.resize(topology.atom_count());
  std::fill(colors.begin(), colors.end(), std::uint8_t{0});
  ring_closures.reset(topology.adjacency());
  with_bond_order = bond_order_wanted;
  if (with_bond_order) {
    bond_order.reset(topology.adjacency());
  } else {
    bond_order.begin.clear();
    bond_order.size.clear();
    bond_order.bonds.clear();
  }
  ring_ids.assign(topology.bond_count(), std::nullopt);
  ring_closure_opened.resize(topology.bond_count());
  std::fill(ring_closure_opened.begin(), ring_closure_opened.end(), std::uint8_t{0});
  // Only the slots a traversal took since the last reset can be taken still; most writes take one or two.
  if (ring_slots.size() == k_ring_slot_count) {
    std::fill_n(ring_slots.begin(), std::min<std::size_t>(ring_slots_taken, k_ring_slot_count), std::uint8_t{1});
  } else {
    ring_slots.assign(k_ring_slot_count, 1);
  }
  ring_slots_taken = 0;
  stack.clear();
  stack.reserve(topology.atom_count() + topology.bond_count());
  // Only the stack pass that sorts its own lists reads `seen`, and it zeroes a row of the wrong size
  // on entry; the replay, which most writes take, never does.
  seen.clear();
}

namespace {

// The bridge search's lists, kept per thread: every write asks for the ring bonds.
struct BridgeTables {
  // Only an atom on the path from the root has a low point still to find, so it is kept in the
  // atom's frame with its discovery number, and the walk's own frame stays in registers.
  struct Frame {
    std::uint32_t atom;
    std::uint32_t parent_bond;  // k_no_bond at a root
    std::uint32_t next, end;    // the atom's adjacency entries still to visit
    std::uint32_t disc, low;
  };
  static constexpr std::uint32_t k_no_bond = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> disc;
  std::vector<Frame> frames;
  std::vector<std::uint32_t> piece_starts;  // the first discovery number of each root's tree
};

// The two passes' frame stacks and candidate lists, kept per thread like the bridge search's: both
// passes run for every fragment written, and growing these afresh was most of their allocation.
struct ClosureFrame {
  std::uint32_t atom, begin, end, pos;
};
struct StackFrame {
  std::uint32_t atom, begin, end, pos;
  std::int32_t pending_close;  // the branch position to close when the current child returns
};
// The stack pass's entries, gathered here and appended to the state's stack when the pass ends: a
// pass pushes a few entries an atom, and each push onto the state's row was a call.
class EntryBuffer {
 public:
  void push(const TraversalStackEntry& e) {
    if (size_ == capacity_) grow(size_ + 1);
    data_[size_++] = e;
  }
  /// Makes room for `count` more entries and says where the next goes; entries written from there
  /// on through a local cursor are kept by `end_at`.
  TraversalStackEntry* room(std::size_t count) {
    if (capacity_ - size_ < count) grow(size_ + count);
    return data_.get() + size_;
  }
  void end_at(const TraversalStackEntry* at) { size_ = static_cast<std::size_t>(at - data_.get()); }
  /// Appends every entry gathered to `stack` and empties the buffer.
  void move_to(std::vector<TraversalStackEntry>& stack) {
    static_assert(std::is_trivial_v<TraversalStackEntry>, "the entries are appended as one block copy");
    stack.insert(stack.end(), data_.get(), data_.get() + size_);
    size_ = 0;
  }

 private:
  [[gnu::noinline]] void grow(std::size_t needed) {
    const std::size_t capacity = std::max<std::size_t>({64, 2 * capacity_, needed});
    auto data = std::make_unique_for_overwrite<TraversalStackEntry[]>(capacity);
    std::copy(data_.get(), data_.get() + size_, data.get());
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<TraversalStackEntry[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The walk that finishes each ring system before it leaves it, for a fragment whose canonical walk
// needs more ring labels than there are (`plan_closing_order`). Its per-atom and per-bond rows are
// sized to the molecule once and given back clean for the fragment's own atoms, so a fragment
// pays only for itself.
struct ClosingOrder {
  static constexpr std::uint32_t k_none = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::int32_t> keys;           // two per bond, as `TraversalInputs::order_keys`
  std::vector<std::uint32_t> atoms, bonds;  // the fragment's atoms in the order found, its bonds in play
  // Per atom: discovery number + 1 (0: not reached), low point, atoms below it in the search tree
  // with itself, the bond it was reached by, its colour in the planned walk, the search of a block
  // that last reached it.
  std::vector<std::uint32_t> disc, low, below, in_bond, reached;
  std::vector<std::uint8_t> color;
  std::vector<std::uint32_t> block_of;  // per bond
  // Per block (a ring system joined to the rest at single atoms, or a bridge): the atom nearest the
  // start, the atoms beyond it, the lowest rank among them, its bond count, and the block beyond
  // it with the most atoms (its exit).
  struct Block {
    std::uint32_t root, far_size, min_rank, bond_count, exit;
  };
  std::vector<Block> blocks;
  std::uint32_t start_exit = k_none;  // the block at the start atom with the most atoms
  struct Frame {
    std::uint32_t atom, in_bond, next, end;
  };
  struct Option {
    std::uint8_t category;
    std::int32_t key;
    std::uint32_t neighbor, bond;
  };
  std::vector<Frame> frames;
  std::vector<Option> options;
  std::vector<std::uint32_t> queue, edge_stack;
  std::uint32_t epoch = 0;
};

struct PassTables {
  ClosingOrder closing;
  std::vector<ClosureFrame> closure_frames;
  std::vector<StackFrame> stack_frames;
  // Every entered atom's candidates, left in place when its frame is done: a pass appends at most
  // two per bond, and not giving them back saves a call per atom. The first pass's stay for the
  // stack pass of the same fragment.
  std::vector<ClosureCandidate> closure_arena;
  std::vector<Candidate> arena;
  // The first pass's tree: the atoms it entered from each atom, in that atom's list order, from the
  // place its list starts to `children_end`.
  std::vector<Candidate> children;
  std::vector<std::uint32_t> children_end;
  static constexpr std::uint32_t k_no_bond = std::numeric_limits<std::uint32_t>::max();
  std::vector<AtomId> seen_list;
  std::vector<std::uint32_t> closed_here;
  EntryBuffer entries;  // empty between passes
  // Set by the first pass when it kept every list and sorted each stably (none past
  // `k_stable_sorted`).
  bool lists_stable = false;
};

}  // namespace

std::vector<std::uint8_t> ring_bond_flags(const Topology& topology) {
  std::vector<std::uint8_t> flags;
  ring_bond_flags(topology, flags);
  return flags;
}

namespace {

// The bridge search behind `ring_bond_flags`. With `pieces`, and where no bond is left out of the
// cycle test, the walk meets every neighbour, so each root's tree is a connected component and the
// roots come in atom order, lowest atom first: the components are written to `pieces` as
// `writer_components` gives them, and true returned.
bool bridge_walk(const Topology& topology, std::vector<std::uint8_t>& flags, WriterComponents* pieces) {
  const std::uint64_t n = topology.atom_count();
  const std::span<const model::Bond> bonds = topology.bonds();
  // A bond starts flagged unless it is left out of the cycle test; the search unflags the bridges.
  flags.resize(bonds.size());
  bool any_left_out = false;
  for (std::size_t b = 0; b < bonds.size(); ++b) {
    const bool left_out = is_ring_excluded(bonds[b].order);
    flags[b] = left_out ? 0 : 1;
    any_left_out |= left_out;
  }
  if (any_left_out) pieces = nullptr;
  const std::span<const std::uint32_t> offsets = topology.adjacency().offsets();
  const std::span<const model::AdjacencyEntry> entries = topology.adjacency().entries();
  // Atoms past the table's rows have no neighbours, as `neighbors` gives them.
  const std::uint64_t rows = offsets.size() < 2 ? 0 : std::min<std::uint64_t>(n, offsets.size() - 1);
  const platform::ThreadScratch<BridgeTables> tables(n + bonds.size() > platform::k_kept_rows);
  tables->disc.assign(n, 0);
  std::uint32_t* const disc = tables->disc.data();  // discovery number + 1; 0 = undiscovered
  std::uint8_t* const flag = flags.data();
  const model::AdjacencyEntry* const entry = entries.data();
  using Frame = BridgeTables::Frame;
  // A frame is an atom on the path from the root, so there are never more than the atoms.
  std::vector<Frame>& frames = tables->frames;
  if (frames.size() < n) frames.resize(n);
  Frame* const stack = frames.data();
  const auto frame_of = [&](std::uint32_t atom, std::uint32_t parent_bond, std::uint32_t number) {
    return atom < rows ? Frame{atom, parent_bond, offsets[atom], offsets[atom + 1], number, number}
                       : Frame{atom, parent_bond, 0, 0, number, number};
  };
  std::vector<std::uint32_t>& starts = tables->piece_starts;
  starts.clear();
  std::uint32_t counter = 0;
  // The walk stops once every atom is discovered: most graphs are one piece.
  for (std::uint64_t root = 0; root < n && counter < n; ++root) {
    if (disc[root] != 0) continue;
    starts.push_back(counter + 1);
    disc[root] = ++counter;
    std::size_t depth = 0;
    Frame f = frame_of(static_cast<std::uint32_t>(root), BridgeTables::k_no_bond, counter);
    while (true) {
      if (f.next < f.end) {
        const model::AdjacencyEntry e = entry[f.next++];
        const auto bond = static_cast<std::uint32_t>(index(e.bond));
        // A left-out bond starts unflagged and stays so: a flagged one needs no second test.
        if (f.parent_bond == bond || (flag[bond] == 0 && is_ring_excluded(bonds[bond].order))) continue;
        const auto c = static_cast<std::uint32_t>(index(e.neighbor));
        if (disc[c] == 0) {
          disc[c] = ++counter;
          stack[depth++] = f;
          f = frame_of(c, bond, counter);
        } else {
          f.low = std::min(f.low, disc[c]);
        }
        continue;
      }
      if (depth == 0) break;
      Frame& parent = stack[--depth];
      if (parent.disc < f.low) flag[f.parent_bond] = 0;
      parent.low = std::min(parent.low, f.low);
      f = parent;
    }
  }
  if (pieces == nullptr) return false;
  // A piece is the atoms discovered from its root, whose numbers run from its start to the next
  // piece's; each piece's atoms go to its own range of the row in ascending order.
  pieces->begin.assign(1, 0);
  pieces->atoms.resize(n);
  AtomId* const placed = pieces->atoms.data();
  if (starts.size() == 1) {
    // A graph of one piece: its atoms in order are every index once.
    for (std::uint64_t k = 0; k < n; ++k) placed[k] = AtomId{k};
    pieces->begin.push_back(n);
    return true;
  }
  for (std::size_t p = 0; p < starts.size(); ++p) {
    const std::uint32_t end = p + 1 < starts.size() ? starts[p + 1] : counter + 1;
    pieces->begin.push_back(pieces->begin.back() + (end - starts[p]));
  }
  std::vector<std::size_t>& at = pieces->begin;
  for (std::uint64_t k = 0; k < n; ++k) {
    const auto p =
        static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), disc[k]) - starts.begin()) - 1;
    placed[at[p]++] = AtomId{k};
  }
  // Each piece's cursor now stands at the next piece's start: move the starts back one place.
  for (std::size_t p = starts.size(); p > 0; --p) at[p] = at[p - 1];
  at[0] = 0;
  return true;
}

}  // namespace

void ring_bond_flags(const Topology& topology, std::vector<std::uint8_t>& flags) {
  bridge_walk(topology, flags, nullptr);
}

namespace {

// The union-find of the pieces read from held rings, kept per thread: every write asks.
struct HeldRingTables {
  std::vector<std::uint32_t> parent;
  std::vector<std::uint32_t> piece;  // per root, its piece's number
};

}  // namespace

bool held_rings_are_cycles(const Topology& topology, const core::SourceRingInfo& rings,
                           std::vector<std::uint8_t>& flags) {
  // A stored state names rings by index only, and one that holds a chain bond would change the text.
  // Each ring must be a closed trail of this graph: each bond joins its atom to the next, and no bond
  // comes twice (marked 2 while its ring is read). Every bond of a closed trail lies on a cycle.
  const std::span<const model::Bond> bonds = topology.bonds();
  flags.assign(bonds.size(), 0);
  std::uint8_t* const flag = flags.data();
  const core::CompactIndexRows& atom_rings = rings.atom_rings();
  const core::CompactIndexRows& bond_rings = rings.bond_rings();
  if (atom_rings.row_count() != bond_rings.row_count()) return false;
  for (std::uint64_t r = 0; r < bond_rings.row_count(); ++r) {
    const auto ring_atoms = atom_rings.row(r);
    const auto ring_bonds = bond_rings.row(r);
    const std::size_t k = ring_bonds.size();
    if (ring_atoms.size() != k) return false;
    for (std::size_t i = 0; i < k; ++i) {
      const std::uint64_t b = ring_bonds[i];
      if (b >= bonds.size() || flag[b] == 2) return false;
      const std::uint64_t from = ring_atoms[i];
      const std::uint64_t to = ring_atoms[i + 1 == k ? 0 : i + 1];
      const std::uint64_t u = index(bonds[b].begin);
      const std::uint64_t v = index(bonds[b].end);
      if (!((u == from && v == to) || (u == to && v == from))) return false;
      flag[b] = 2;
    }
    for (std::size_t i = 0; i < k; ++i) flag[ring_bonds[i]] = 1;
  }
  return true;
}

bool ring_bond_flags_and_components_from_rings(const Topology& topology, const core::SourceRingInfo* rings,
                                               std::vector<std::uint8_t>& flags, WriterComponents& components) {
  // An approximate set may miss a cycle; only the searches that keep a whole cycle basis serve.
  if (rings == nullptr || !rings->initialized() ||
      (rings->find_type() != core::RingFindType::Sssr && rings->find_type() != core::RingFindType::SymmetricSssr))
    return false;
  const std::uint64_t n = topology.atom_count();
  const std::span<const model::Bond> bonds = topology.bonds();
  if (rings->bond_members().row_count() != bonds.size() || rings->atom_members().row_count() != n) return false;
  if (!held_rings_are_cycles(topology, *rings, flags)) return false;
  std::uint8_t* const flag = flags.data();
  // The ring bonds join their atoms as they are read; each bond left must then join two pieces, or
  // it lies on a cycle the rings missed and the graph is walked after all. Every bond joined, the
  // pieces are the graph's.
  const platform::ThreadScratch<HeldRingTables> tables(n + bonds.size() > platform::k_kept_rows);
  std::vector<std::uint32_t>& parent_row = tables->parent;
  parent_row.resize(n);
  std::uint32_t* const parent = parent_row.data();
  for (std::uint32_t a = 0; a < n; ++a) parent[a] = a;
  const auto root = [parent](std::uint32_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  std::uint64_t joins = 0;
  // A root is the lowest atom of its piece, whatever order the pieces were joined in.
  const auto join_roots = [&](std::uint32_t u, std::uint32_t v) {
    if (u == v) return false;
    parent[std::max(u, v)] = std::min(u, v);
    ++joins;
    return true;
  };
  // Each ring is a cycle through its atoms in order, so joining its atoms to its first joins the
  // ends of each of its bonds: one root found per ring atom rather than two per ring bond.
  const core::CompactIndexRows& atom_rings = rings->atom_rings();
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    const auto ring_atoms = atom_rings.row(r);
    if (ring_atoms.empty()) continue;
    std::uint32_t first = root(static_cast<std::uint32_t>(ring_atoms[0]));
    for (std::size_t i = 1; i < ring_atoms.size(); ++i) {
      const std::uint32_t other = root(static_cast<std::uint32_t>(ring_atoms[i]));
      if (join_roots(first, other)) first = std::min(first, other);
    }
  }
  for (std::size_t b = 0; b < bonds.size(); ++b) {
    // The ring search leaves out the same bonds as the cycle test; a graph with one is walked.
    if (is_ring_excluded(bonds[b].order)) return false;
    if (flag[b] == 0 && !join_roots(root(static_cast<std::uint32_t>(index(bonds[b].begin))),
                                    root(static_cast<std::uint32_t>(index(bonds[b].end))))) {
      return false;
    }
  }

  // Pieces are listed by their lowest atom, each ascending.
  components.begin.assign(1, 0);
  components.atoms.resize(n);
  AtomId* const placed = components.atoms.data();
  if (joins + 1 >= n) {
    for (std::uint64_t k = 0; k < n; ++k) placed[k] = AtomId{k};
    if (n != 0) components.begin.push_back(n);
    return true;
  }
  constexpr std::uint32_t k_unnumbered = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t>& piece = tables->piece;
  piece.assign(n, k_unnumbered);
  std::vector<std::size_t>& at = components.begin;
  for (std::uint32_t a = 0; a < n; ++a) {
    std::uint32_t& p = piece[root(a)];
    if (p == k_unnumbered) {
      p = static_cast<std::uint32_t>(at.size() - 1);
      at.push_back(0);
    }
    ++at[p + 1];
  }
  for (std::size_t p = 1; p < at.size(); ++p) at[p] += at[p - 1];
  // Each piece's cursor runs from its start; the starts are given back after.
  for (std::uint32_t a = 0; a < n; ++a) placed[at[piece[root(a)]]++] = AtomId{a};
  for (std::size_t p = at.size() - 1; p > 0; --p) at[p] = at[p - 1];
  at[0] = 0;
  return true;
}

bool ring_bond_flags_and_components(const Topology& topology, std::vector<std::uint8_t>& flags,
                                    WriterComponents& components) {
  return bridge_walk(topology, flags, &components);
}

namespace {

// The first pass; with `keep` it leaves every entered atom's list for the stack pass there. The
// lists and frames are written by place into rows sized once (an atom's list is at most its degree
// and each atom is entered once, a frame is a grey atom), and entering an atom is part of the loop.
// The rows are reached through local pointers and the inputs through a local copy: a colour is a
// byte, and each byte stored would otherwise make the compiler load every row's start again.
Result<void, SmilesWriteError> closure_pass(const Topology& topology, const TraversalInputs& inputs, AtomId start,
                                            std::vector<std::uint8_t>& colors, AtomBondLists& ring_closures,
                                            PassTables& tables, FirstPassLists* keep) {
  const std::uint64_t n = topology.atom_count();
  if (index(start) >= n) return fail(state_index("atom", index(start), n));
  if (index(start) >= colors.size()) return fail(state_index("colors", index(start), colors.size()));
  const TraversalInputs in = inputs;
  std::vector<ClosureFrame>& frames = tables.closure_frames;
  std::vector<ClosureCandidate>& arena = tables.closure_arena;
  const std::span<const std::uint32_t> offsets = topology.adjacency().offsets();
  const model::AdjacencyEntry* const entries = topology.adjacency().entries().data();
  const std::size_t slots = topology.adjacency().entries().size();
  // Atoms past the table's rows have no neighbours, as `neighbors` gives them.
  const std::uint64_t rows = offsets.size() < 2 ? 0 : std::min<std::uint64_t>(n, offsets.size() - 1);
  const model::Bond* const bonds = topology.bonds().data();
  if (arena.size() < slots) arena.resize(slots);
  if (frames.size() < n) frames.resize(n);
  if (tables.children.size() < slots) tables.children.resize(slots);
  if (tables.children_end.size() < n) tables.children_end.resize(n);
  ClosureCandidate* const lists = arena.data();
  ClosureFrame* const stack = frames.data();
  Candidate* const children = tables.children.data();
  std::uint32_t* const children_end = tables.children_end.data();
  std::uint8_t* const color = colors.data();
  FirstPassLists::Row* kept = nullptr;
  std::uint32_t fragment = 0;
  if (keep) {
    if (++keep->fragment == 0) {
      keep->rows.clear();
      keep->fragment = 1;
    }
    if (keep->rows.size() < n) keep->rows.resize(n, FirstPassLists::Row{0, 0, 0, 0});
    kept = keep->rows.data();
    fragment = keep->fragment;
  }
  bool stable = keep != nullptr;
  const bool all_in_play = in.bonds_in_play.empty();
  const bool by_order = keys_by_order(in);
  std::uint32_t used = 0;  // list entries written
  std::size_t depth = 0;
  std::uint32_t next = static_cast<std::uint32_t>(index(start));
  std::uint32_t next_in = PassTables::k_no_bond;
  bool entering = true;
  while (true) {
    if (entering) {
      entering = false;
      color[next] = 1;
      const std::uint32_t b = used;
      const std::uint32_t row_begin = next < rows ? offsets[next] : 0;
      const std::uint32_t row_end = next < rows ? offsets[next + 1] : 0;
      // The loop is written twice, for the canonical walk's keys and for any keys, so that the
      // first does not ask at every neighbour which keys it takes.
      const auto list = [&](auto key_of) {
        for (std::uint32_t i = row_begin; i < row_end; ++i) {
          const model::AdjacencyEntry& e = entries[i];
          const auto bond = static_cast<std::uint32_t>(index(e.bond));
          if (bond == next_in || (!all_in_play && in.bonds_in_play[bond] == 0)) continue;
          const bool grey = color[index(e.neighbor)] == 1;
          lists[used++] = {make_candidate(key_of(bonds[bond], e.neighbor, grey), e), grey};
        }
      };
      if (by_order) {
        list([&](const model::Bond& bond, AtomId neighbor, bool grey) { return order_key(in, bond, neighbor, grey); });
      } else {
        list([&](const model::Bond& bond, AtomId neighbor, bool grey) {
          return candidate_key(in, bond, neighbor, grey);
        });
      }
      sort_candidates(std::span<ClosureCandidate>(lists + b, used - b));
      stable &= used - b <= k_stable_sorted;
      if (kept != nullptr) kept[next] = {b, used, next_in, fragment};
      children_end[next] = b;
      stack[depth++] = {next, b, used, b};
    }
    if (depth == 0) break;
    ClosureFrame& f = stack[depth - 1];
    if (f.pos == f.end) {
      color[f.atom] = 2;
      --depth;
      continue;
    }
    const Candidate c = lists[f.pos++];
    switch (color[c.neighbor]) {
      case 0:
        children[children_end[f.atom]++] = c;
        next = c.neighbor;
        next_in = c.bond;
        entering = true;
        break;
      case 1:
        ring_closures.push(c.atom(), c.bond_id());
        ring_closures.push(AtomId{f.atom}, c.bond_id());
        break;
      default:
        break;
    }
  }
  tables.lists_stable = stable;
  return {};
}

// Bond `b`'s ring-closure entries at atom `a`: a label this walk opened closes here, a label stored
// on the bond closes as stored, and otherwise the lowest free label opens.
Result<void, SmilesWriteError> push_ring_closure(const Topology& working, TraversalState& st, EntryBuffer& entries,
                                                 std::vector<std::uint32_t>& closed_here, AtomId a, BondId b) {
  const model::Bond& bond = working.bond(b);
  if (bond.begin != a && bond.end != a) {
    return fail(SmilesWriteError::Model{"bond " + std::to_string(index(bond.id)) + " is not incident to atom " +
                                        std::to_string(index(a))});
  }
  const bool opened = st.ring_closure_opened[index(b)] != 0;
  const model::PropertyStore& bond_props = bond.properties();
  const model::PropertyValue* stored = opened || bond_props.empty() ? nullptr : bond_props.get(k_ring_closure_key);
  if (opened || stored != nullptr) {
    std::uint32_t r = st.ring_ids[index(b)].value_or(0);
    if (!opened) {
      QM_TRY(r, wrap_as<SmilesWriteError::WriterNumeric>(core::property_value_to_u32(*stored)));
    }
    entries.push({TraversalEntryKind::Bond, 0, a, b});
    entries.push({TraversalEntryKind::RingClosure, r, {}, {}});
    closed_here.push_back(r - 1);
    st.ring_ids[index(b)] = r;
  } else {
    auto free = std::find(st.ring_slots.begin(), st.ring_slots.end(), std::uint8_t{1});
    if (free == st.ring_slots.end()) return fail(SmilesWriteError::TraversalTooManyOpenRings{});
    *free = 0;
    const auto r = static_cast<std::uint32_t>(free - st.ring_slots.begin()) + 1;
    st.ring_slots_taken = std::max(st.ring_slots_taken, r);
    st.ring_ids[index(b)] = r;
    st.ring_closure_opened[index(b)] = 1;
    entries.push({TraversalEntryKind::RingClosure, r, {}, {}});
  }
  return {};
}

// A label closed at an atom becomes free only after all its closures, so a ring opened at that atom
// never reuses it. Inlined, as every entered atom asks and nearly none closed a label.
[[gnu::always_inline]] inline Result<void, SmilesWriteError> free_closed_labels(
    TraversalState& st, std::span<const std::uint32_t> closed_here) {
  for (std::uint32_t slot : closed_here) {
    if (slot >= st.ring_slots.size()) return fail(state_index("cyclesAvailable", slot, st.ring_slots.size()));
    st.ring_slots[slot] = 1;
  }
  return {};
}

// An entered atom's stored "_TraversalBondIndexOrder" is left in place, as nothing reads it from the
// topology walked (so the walk can read the caller's own); only the refusal of an unreadable computed
// list, which dropping it would give, is kept. The refusal itself is the store's own.
Result<void, SmilesWriteError> refuse_unreadable_list_of(const model::PropertyStore& props) {
  const model::PropertyValue* list = props.get(model::k_computed_props_key);
  if (list != nullptr && list->as_string_vector() == nullptr) {
    if (auto found = props.find_computed_list(); !found) {
      return fail(
          SmilesWriteError::AtomProperty{errors::AtomPropertyError::ComputedListKind{std::move(found).error()}});
    }
  }
  return {};
}

// The test every entered atom takes, inlined: a shared rank form's list is always one of texts.
[[gnu::always_inline]] inline Result<void, SmilesWriteError> refuse_unreadable_computed_list(
    const model::PropertyStore& props) {
  if (props.empty() || props.holds_shared_rank_form()) return {};
  return refuse_unreadable_list_of(props);
}

// The top frame closes the branch its last child opened; a frame with no candidate left is done, its
// atom black, and the caller takes it off the stack. Says whether it is done.
template <class Entries>
[[gnu::always_inline]] inline bool close_branch_or_finish(StackFrame& f, Entries& entries, std::uint8_t* colors) {
  if (f.pending_close >= 0) {
    entries.push({TraversalEntryKind::BranchClose, static_cast<std::uint32_t>(f.pending_close), {}, {}});
    f.pending_close = -1;
  }
  if (f.pos == f.end) {
    colors[f.atom] = 2;
    return true;
  }
  return false;
}

// The bond from the frame's atom to its child at place `k`, opening a branch unless it is the last.
template <class Entries>
[[gnu::always_inline]] inline void push_child_bond(StackFrame& f, std::uint32_t k, bool last, BondId bond,
                                                   Entries& entries, TraversalState& st, bool orders) {
  const AtomId from{f.atom};
  if (orders) st.bond_order.push(from, bond);
  if (!last) {
    entries.push({TraversalEntryKind::BranchOpen, k, {}, {}});
    f.pending_close = static_cast<std::int32_t>(k);
  }
  entries.push({TraversalEntryKind::Bond, 0, from, bond});
}

// The stack pass; with `reuse` an atom entered by the bond the first pass entered it by takes the
// first pass's sorted list, less the atoms the stack pass leaves out. That is the list it would
// build and sort itself when no kept entry was keyed as a closure (the rest have the same keys) and
// the list was sorted stably (a stable order restricted to the kept entries is their stable order).
// On one topology and one set of inputs both passes walk the same tree, so the bond and closure
// checks only guard against taking a list that is not the stack pass's own.
Result<void, SmilesWriteError> stack_pass_entries(const Topology& working, const TraversalInputs& in, AtomId start,
                                                  TraversalState& st, PassTables& tables, bool reuse) {
  const std::uint64_t n = working.atom_count();
  if (index(start) >= n) return fail(state_index("atom", index(start), n));
  if (index(start) >= st.colors.size()) return fail(state_index("colors", index(start), st.colors.size()));
  std::vector<StackFrame>& frames = tables.stack_frames;
  std::vector<Candidate>& arena = tables.arena;
  frames.clear();
  arena.clear();
  if (st.seen.size() != n) st.seen.assign(n, 0);
  std::vector<std::uint8_t>& seen = st.seen;
  std::vector<AtomId>& seen_list = tables.seen_list;
  std::vector<std::uint32_t>& closed_here = tables.closed_here;
  EntryBuffer& entries = tables.entries;
  const bool orders = st.with_bond_order;
  reuse = reuse && in.random == nullptr;
  const auto take_first_list = [&](AtomId a, std::optional<BondId> incoming) {
    if (index(a) >= st.first_lists.rows.size()) return false;
    const FirstPassLists::Row& l = st.first_lists.rows[index(a)];
    const std::uint32_t came_by = incoming ? static_cast<std::uint32_t>(index(*incoming)) : PassTables::k_no_bond;
    if (l.fragment != st.first_lists.fragment || l.incoming != came_by || l.end - l.begin > k_stable_sorted)
      return false;
    const auto begin = arena.size();
    for (std::uint32_t i = l.begin; i < l.end; ++i) {
      const ClosureCandidate& c = tables.closure_arena[i];
      if (st.colors[c.neighbor] != 0 || seen[c.neighbor] != 0) continue;
      if (c.closes) {
        arena.resize(begin);
        return false;
      }
      arena.push_back(c);
    }
    return true;
  };
  seen_list.clear();
  closed_here.clear();

  auto enter = [&](AtomId a, std::optional<BondId> incoming) -> Result<void, SmilesWriteError> {
    seen[index(a)] = 1;
    seen_list.push_back(a);
    entries.push({TraversalEntryKind::Atom, 0, a, {}});
    st.colors[index(a)] = 1;
    if (orders) {
      st.bond_order.clear(a);
      if (incoming) st.bond_order.push(a, *incoming);
    }
    closed_here.clear();
    for (BondId b : st.ring_closures.of(a)) {
      if (orders) st.bond_order.push(a, b);
      QM_TRY_VOID(push_ring_closure(working, st, entries, closed_here, a, b));
      const AtomId partner = working.bond(b).other_atom(a);
      if (seen[index(partner)] == 0) {
        seen[index(partner)] = 1;
        seen_list.push_back(partner);
      }
    }
    QM_TRY_VOID(free_closed_labels(st, closed_here));
    const auto begin = static_cast<std::uint32_t>(arena.size());
    if (!reuse || !take_first_list(a, incoming)) {
      for (const model::AdjacencyEntry& e : working.neighbors(a)) {
        if (e.bond == incoming || !in_play(in, e.bond) || st.colors[index(e.neighbor)] != 0 ||
            seen[index(e.neighbor)] != 0) {
          continue;
        }
        arena.push_back(make_candidate(candidate_key(in, working.bond(e.bond), e.neighbor, false), e));
      }
      sort_candidates(std::span<Candidate>(arena).subspan(begin));
    }
    for (AtomId s : seen_list) seen[index(s)] = 0;
    seen_list.clear();
    const auto end = static_cast<std::uint32_t>(arena.size());
    frames.push_back({static_cast<std::uint32_t>(index(a)), begin, end, begin, -1});
    return {};
  };

  QM_TRY_VOID(enter(start, std::nullopt));
  while (!frames.empty()) {
    if (close_branch_or_finish(frames.back(), entries, st.colors.data())) {
      frames.pop_back();
      continue;
    }
    StackFrame& f = frames.back();
    const std::uint32_t k = f.pos - f.begin;
    const bool last = f.pos + 1 == f.end;
    const Candidate c = arena[f.pos++];
    if (st.colors[c.neighbor] != 0) continue;
    QM_TRY_VOID(refuse_unreadable_computed_list(working.atom(c.atom()).properties.props));
    push_child_bond(f, k, last, c.bond_id(), entries, st, orders);
    QM_TRY_VOID(enter(c.atom(), c.bond_id()));  // `f` may dangle from here on
  }
  return {};
}

// The stack pass as a replay of the first pass's tree, for a fragment whose first pass drew no random
// keys and sorted every list stably (`PassTables::lists_stable`). The stack pass would then take
// each atom's first-pass list less the atoms it leaves out (see `stack_pass_entries`), and those
// are exactly the atoms the first pass entered from it: a neighbour still white when the atom is
// entered either becomes its child there, or is entered below it and closes a ring back to it,
// which makes it a ring-closure partner (the topology has no repeated bonds, so no neighbour is
// both). So each atom's children are the entries the first pass entered from it, which it noted in
// order (`PassTables::children`), and the walk needs neither keys nor the marks of the partners.
// The entries, labels and bond orders are the stack pass's own, in its order, and so are its
// refusals.
Result<void, SmilesWriteError> replay_entries(const Topology& working, AtomId start, TraversalState& st,
                                              PassTables& tables, bool plain_stores) {
  const std::uint64_t n = working.atom_count();
  if (index(start) >= n) return fail(state_index("atom", index(start), n));
  if (index(start) >= st.colors.size()) return fail(state_index("colors", index(start), st.colors.size()));
  // A frame is a grey atom, written by place into a row sized once and reached through a local
  // pointer, as are the colours (see `closure_pass`).
  std::vector<StackFrame>& frame_rows = tables.stack_frames;
  if (frame_rows.size() < n) frame_rows.resize(n);
  StackFrame* const frames = frame_rows.data();
  std::uint8_t* const colors = st.colors.data();
  std::vector<std::uint32_t>& closed_here = tables.closed_here;
  EntryBuffer& entries = tables.entries;
  const bool orders = st.with_bond_order;
  const FirstPassLists::Row* const rows = st.first_lists.rows.data();
  const Candidate* const children = tables.children.data();
  const std::uint32_t* const children_end = tables.children_end.data();
  // The entries go through a local cursor into room made for them all: an atom writes one, a child
  // at most three (its bond and its branch's two marks). The ring closures are pushed to the buffer
  // itself, which makes the room again after them. The buffer is told where the cursor stands
  // before any refusal, so that the entries reach the stack however the pass ends.
  const std::size_t room = n + 3 * working.bond_count();
  struct Cursor {
    TraversalStackEntry* at;
    void push(const TraversalStackEntry& e) { *at++ = e; }
  } out{entries.room(room)};
  std::size_t depth = 0;
  AtomId next = start;
  std::uint32_t next_in = PassTables::k_no_bond;
  bool entering = true;
  while (true) {
    if (entering) {
      entering = false;
      const AtomId a = next;
      out.push({TraversalEntryKind::Atom, 0, a, {}});
      colors[index(a)] = 1;
      if (orders) {
        st.bond_order.clear(a);
        if (next_in != PassTables::k_no_bond) st.bond_order.push(a, BondId{next_in});
      }
      const std::span<const BondId> closures = st.ring_closures.of(a);
      if (!closures.empty()) {
        entries.end_at(out.at);
        closed_here.clear();
        for (BondId b : closures) {
          if (orders) st.bond_order.push(a, b);
          QM_TRY_VOID(push_ring_closure(working, st, entries, closed_here, a, b));
        }
        QM_TRY_VOID(free_closed_labels(st, closed_here));
        out.at = entries.room(room);
      }
      const std::uint32_t begin = rows[index(a)].begin;
      frames[depth++] = {static_cast<std::uint32_t>(index(a)), begin, children_end[index(a)], begin, -1};
    }
    if (depth == 0) break;
    StackFrame& f = frames[depth - 1];
    if (close_branch_or_finish(f, out, colors)) {
      --depth;
      continue;
    }
    const std::uint32_t k = f.pos - f.begin;
    const bool last = f.pos + 1 == f.end;
    const Candidate c = children[f.pos++];
    if (!plain_stores) {
      entries.end_at(out.at);
      QM_TRY_VOID(refuse_unreadable_computed_list(working.atom(c.atom()).properties.props));
    }
    push_child_bond(f, k, last, c.bond_id(), out, st, orders);
    next = c.atom();
    next_in = c.bond;
    entering = true;
  }
  entries.end_at(out.at);
  return {};
}

// The stack pass; its entries reach the state's stack however it ends, as they did pushed one by one.
Result<void, SmilesWriteError> stack_pass(const Topology& working, const TraversalInputs& in, AtomId start,
                                          TraversalState& st, PassTables& tables, bool reuse,
                                          bool plain_stores = false) {
  Result<void, SmilesWriteError> r = reuse && in.random == nullptr && tables.lists_stable
                                         ? replay_entries(working, start, st, tables, plain_stores)
                                         : stack_pass_entries(working, in, start, st, tables, reuse);
  tables.entries.move_to(st.stack);
  return r;
}

}  // namespace

Result<void, SmilesWriteError> find_ring_closures(const Topology& topology, const TraversalInputs& in, AtomId start,
                                                  std::vector<std::uint8_t>& colors, AtomBondLists& ring_closures) {
  const platform::ThreadScratch<PassTables> tables(topology.atom_count() + topology.bond_count() >
                                                   platform::k_kept_rows);
  return closure_pass(topology, in, start, colors, ring_closures, *tables, nullptr);
}

namespace {

// The state's pass tables, made on first use. A molecule's fragments are traversed one by one with
// one state, and tables sized to the whole molecule would otherwise be made for each of them.
PassTables& pass_tables_of(TraversalState& st) {
  if (!st.pass_tables) {
    st.pass_tables = {new PassTables, [](void* tables) noexcept { delete static_cast<PassTables*>(tables); }};
  }
  return *static_cast<PassTables*>(st.pass_tables.get());
}

}  // namespace

Result<void, SmilesWriteError> build_traversal_stack(const Topology& working, const TraversalInputs& in, AtomId start,
                                                     TraversalState& st) {
  return stack_pass(working, in, start, st, pass_tables_of(st), false);
}

namespace {

// Blocks too large for the test of which neighbours lead to the block's exit: the test searches
// the block at each atom entered, so past this many bonds the walk takes the block in the canonical
// order and only the order of the blocks is planned.
constexpr std::uint32_t k_exit_test_bonds = 512;

// The order of a walk from `start` that closes every ring of a block (the rings joined at more than
// one atom) before it goes on to the block beyond it with the most atoms, into `plan.keys`. The
// canonical walk visits a chain neighbour before a ring neighbour, so along a chain of ring systems
// each system keeps a label open while the rest of the chain is written. Here, at each atom, the
// blocks beyond it that are not the exit of its own block come first, then the neighbours in its
// own block from which the exit cannot be reached through unvisited atoms, then those from which it
// can, and the exit block last. A depth-first walk explores all it can reach from a neighbour before
// the next, so a block is whole when its exit is taken, and no label of it stays open past there.
// Labels stay open only in blocks the walk is inside of and has not left through their exit, and a
// part taken before the exit has no more atoms than the exit's, so at most half of what it hangs
// from: no more than log2(atoms) such blocks at once. Equal choices fall to the canonical keys and
// ranks, so the walk depends only on the ranks.
void plan_closing_order(const Topology& topology, const TraversalInputs& in, AtomId start, ClosingOrder& plan) {
  using Block = ClosingOrder::Block;
  constexpr std::uint32_t none = ClosingOrder::k_none;
  const std::uint64_t n = topology.atom_count();
  const std::span<const model::Bond> bonds = topology.bonds();
  if (plan.disc.size() < n) {
    plan.disc.resize(n, 0);
    plan.low.resize(n, 0);
    plan.below.resize(n, 0);
    plan.in_bond.resize(n, 0);
    plan.reached.resize(n, 0);
    plan.color.resize(n, 0);
  }
  if (plan.keys.size() < 2 * bonds.size()) plan.keys.resize(2 * bonds.size(), 0);
  if (plan.block_of.size() < bonds.size()) plan.block_of.resize(bonds.size(), none);
  plan.atoms.clear();
  plan.bonds.clear();
  plan.frames.clear();
  plan.options.clear();
  plan.edge_stack.clear();
  plan.blocks.clear();
  plan.epoch = 0;
  const auto row = [&](std::uint32_t a) { return topology.neighbors(AtomId{a}); };
  const auto usable = [&](const model::AdjacencyEntry& e, std::uint32_t in_bond) {
    return static_cast<std::uint32_t>(index(e.bond)) != in_bond && in_play(in, e.bond);
  };
  const auto rank = [&](std::uint64_t a) { return a < in.ranks.size() ? in.ranks[a] : static_cast<std::uint32_t>(a); };

  // The blocks, by a search that keeps the bonds met on a stack: a tree bond below which nothing
  // reaches above its upper atom closes the block of the bonds stacked since it. The atoms beyond a
  // block are the search subtree of its tree bond's lower atom, whichever way the search went.
  std::uint32_t counter = 0;
  const auto open = [&](std::uint32_t a, std::uint32_t in_bond) {
    plan.disc[a] = plan.low[a] = ++counter;
    plan.below[a] = 1;
    plan.in_bond[a] = in_bond;
    plan.atoms.push_back(a);
    plan.frames.push_back({a, in_bond, 0, static_cast<std::uint32_t>(row(a).size())});
  };
  open(static_cast<std::uint32_t>(index(start)), none);
  while (!plan.frames.empty()) {
    ClosingOrder::Frame& f = plan.frames.back();
    if (f.next < f.end) {
      const model::AdjacencyEntry e = row(f.atom)[f.next++];
      if (!usable(e, f.in_bond)) continue;
      const auto b = static_cast<std::uint32_t>(index(e.bond));
      const auto c = static_cast<std::uint32_t>(index(e.neighbor));
      if (plan.disc[c] == 0) {
        plan.bonds.push_back(b);
        plan.edge_stack.push_back(b);
        open(c, b);  // `f` dangles from here on
      } else if (plan.disc[c] < plan.disc[f.atom]) {
        // A bond back up the tree; met again from its upper atom, where it is passed over.
        plan.bonds.push_back(b);
        plan.edge_stack.push_back(b);
        plan.low[f.atom] = std::min(plan.low[f.atom], plan.disc[c]);
      }
      continue;
    }
    const ClosingOrder::Frame done = f;
    plan.frames.pop_back();
    if (plan.frames.empty()) break;
    const std::uint32_t u = plan.frames.back().atom;
    plan.low[u] = std::min(plan.low[u], plan.low[done.atom]);
    plan.below[u] += plan.below[done.atom];
    if (plan.low[done.atom] < plan.disc[u]) continue;
    const auto id = static_cast<std::uint32_t>(plan.blocks.size());
    Block block{u, plan.below[done.atom], none, 0, none};
    std::uint32_t b = none;
    do {
      b = plan.edge_stack.back();
      plan.edge_stack.pop_back();
      plan.block_of[b] = id;
      ++block.bond_count;
      for (const std::uint64_t end : {index(bonds[b].begin), index(bonds[b].end)}) {
        if (end != u) block.min_rank = std::min(block.min_rank, rank(end));
      }
    } while (b != done.in_bond);
    plan.blocks.push_back(block);
  }
  // Each block's exit: of the blocks hung from its atoms but the nearest, the one with the most
  // atoms beyond it, of equals the one holding the lowest rank. The start's blocks hang from none.
  plan.start_exit = none;
  const auto better = [&](std::uint32_t candidate, std::uint32_t held) {
    if (held == none) return true;
    const Block& c = plan.blocks[candidate];
    const Block& h = plan.blocks[held];
    return c.far_size > h.far_size || (c.far_size == h.far_size && c.min_rank < h.min_rank);
  };
  for (std::uint32_t id = 0; id < plan.blocks.size(); ++id) {
    const std::uint32_t root = plan.blocks[id].root;
    std::uint32_t& exit = root == index(start) ? plan.start_exit : plan.blocks[plan.block_of[plan.in_bond[root]]].exit;
    if (better(id, exit)) exit = id;
  }

  // The planned walk, as both passes will take it: at each atom entered, its unvisited neighbours in
  // the order above, their places becoming their keys.
  const auto enter = [&](std::uint32_t a, std::uint32_t in_bond) {
    plan.color[a] = 1;
    const std::uint32_t home = in_bond == none ? none : plan.block_of[in_bond];
    const std::uint32_t exit = home == none ? plan.start_exit : plan.blocks[home].exit;
    const std::uint32_t exit_atom = exit == none ? none : plan.blocks[exit].root;
    const auto begin = static_cast<std::uint32_t>(plan.options.size());
    std::uint32_t home_options = 0;
    for (const model::AdjacencyEntry& e : row(a)) {
      const auto c = static_cast<std::uint32_t>(index(e.neighbor));
      if (!usable(e, in_bond) || plan.color[c] != 0) continue;
      const auto b = static_cast<std::uint32_t>(index(e.bond));
      std::uint8_t category = 0;
      if (home != none && plan.block_of[b] == home) {
        category = 1;
        ++home_options;
      } else if (plan.block_of[b] == exit) {
        category = 3;
      }
      plan.options.push_back({category, candidate_key(in, bonds[b], e.neighbor, false), c, b});
    }
    const std::span<ClosingOrder::Option> options = std::span(plan.options).subspan(begin);
    if (home_options > 1 && exit_atom != none && exit_atom != a && plan.color[exit_atom] == 0 &&
        plan.blocks[home].bond_count <= k_exit_test_bonds) {
      // The unvisited atoms of the block from which the exit can be reached.
      const std::uint32_t stamp = ++plan.epoch;
      plan.queue.assign(1, exit_atom);
      plan.reached[exit_atom] = stamp;
      for (std::size_t head = 0; head < plan.queue.size(); ++head) {
        for (const model::AdjacencyEntry& e : row(plan.queue[head])) {
          const auto c = static_cast<std::uint32_t>(index(e.neighbor));
          if (!in_play(in, e.bond) || plan.block_of[index(e.bond)] != home || plan.color[c] != 0 ||
              plan.reached[c] == stamp) {
            continue;
          }
          plan.reached[c] = stamp;
          plan.queue.push_back(c);
        }
      }
      for (ClosingOrder::Option& o : options) {
        if (o.category == 1 && plan.reached[o.neighbor] == stamp) o.category = 2;
      }
    }
    std::ranges::sort(options, {},
                      [](const ClosingOrder::Option& o) { return std::tuple(o.category, o.key, o.neighbor); });
    for (std::size_t k = 0; k < options.size(); ++k) {
      const ClosingOrder::Option& o = options[k];
      plan.keys[2 * o.bond + (index(bonds[o.bond].end) == o.neighbor ? 1 : 0)] = static_cast<std::int32_t>(k);
    }
    plan.frames.push_back({a, in_bond, begin, static_cast<std::uint32_t>(plan.options.size())});
  };
  enter(static_cast<std::uint32_t>(index(start)), none);
  while (!plan.frames.empty()) {
    ClosingOrder::Frame& f = plan.frames.back();
    if (f.next == f.end) {
      plan.color[f.atom] = 2;
      plan.frames.pop_back();
      continue;
    }
    const ClosingOrder::Option o = plan.options[f.next++];
    if (plan.color[o.neighbor] == 0) enter(o.neighbor, o.bond);  // `f` dangles from here on
  }
  for (std::uint32_t a : plan.atoms) {
    plan.disc[a] = plan.low[a] = plan.below[a] = plan.reached[a] = 0;
    plan.color[a] = 0;
  }
}

// Gives the fragment's atoms and bonds back as they were before a traversal of it that failed, and
// the stack its length then.
void undo_fragment(const ClosingOrder& plan, std::vector<std::uint8_t>& colors, TraversalState& st,
                   std::size_t stack_size) {
  for (std::uint32_t a : plan.atoms) {
    colors[a] = 0;
    st.colors[a] = 0;
    if (a < st.seen.size()) st.seen[a] = 0;
    st.ring_closures.clear(AtomId{a});
    if (st.with_bond_order) st.bond_order.clear(AtomId{a});
  }
  for (std::uint32_t b : plan.bonds) {
    st.ring_ids[b] = std::nullopt;
    st.ring_closure_opened[b] = 0;
  }
  std::fill_n(st.ring_slots.begin(), std::min<std::size_t>(st.ring_slots_taken, st.ring_slots.size()), std::uint8_t{1});
  st.stack.resize(stack_size);
}

}  // namespace

Result<void, SmilesWriteError> traverse_fragment(const Topology& working, const TraversalInputs& in, AtomId start,
                                                 std::vector<std::uint8_t>& colors, TraversalState& st,
                                                 bool plain_stores) {
  PassTables& tables = pass_tables_of(st);
  const std::size_t stack_size = st.stack.size();
  QM_TRY_VOID(closure_pass(working, in, start, colors, st.ring_closures, tables, &st.first_lists));
  Result<void, SmilesWriteError> r = stack_pass(working, in, start, st, tables, true, plain_stores);
  // A walk in its own order is the caller's to judge; a canonical one that ran out of ring labels
  // is taken again in the order that closes each ring system before it leaves it. A fragment the
  // canonical walk writes is never walked so, so its text stays what it was.
  if (r || in.random != nullptr || !in.order_keys.empty() ||
      r.error().get_if<SmilesWriteError::TraversalTooManyOpenRings>() == nullptr) {
    return r;
  }
  plan_closing_order(working, in, start, tables.closing);
  undo_fragment(tables.closing, colors, st, stack_size);
  TraversalInputs closing = in;
  closing.order_keys = tables.closing.keys;
  QM_TRY_VOID(closure_pass(working, closing, start, colors, st.ring_closures, tables, &st.first_lists));
  return stack_pass(working, closing, start, st, tables, true, plain_stores);
}

}  // namespace quillmere::smiles
