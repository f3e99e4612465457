// Smallest-ring search: fragment peeling with breadth-first ring searches, the missing-ring bond
// search, surplus removal, the approximate depth-first finder and the ring-information entries.
#include "quillmere/core/rings/ring_finder.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <optional>
#include <unordered_set>
#include <vector>

#include "quillmere/core/graph/introsort.hpp"
#include "quillmere/platform/platform.hpp"
#include "graph/sentinels.hpp"

namespace quillmere::core {
namespace {

using types::BondOrder;

using Ring = std::vector<std::uint64_t>;
constexpr std::size_t k_queue_limit = 200'000;
constexpr std::string_view k_bfs_limit_message =
    "Maximum BFS search size exceeded.\nThis is likely due to a highly symmetric fused ring system.";

RingError value_error(std::string_view message) { return RingError{RingError::Value{message}}; }

bool never_takes_part(BondOrder o) noexcept { return o == BondOrder::Zero || o == BondOrder::Hydrogen; }
bool is_dative(BondOrder o) noexcept {
  return o == BondOrder::DativeOne || o == BondOrder::Dative || o == BondOrder::DativeLeft ||
         o == BondOrder::DativeRight;
}

// A ring's atom set as its atoms in descending order: comparing two such lists lexicographically
// orders the sets as binary numbers with weight 2^i for atom i.
struct AtomSetHash {
  std::size_t operator()(const Ring& key) const noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint64_t a : key) h = (h ^ a) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};
Ring atom_set(const Ring& ring) {
  Ring key = ring;
  std::sort(key.begin(), key.end(), std::greater<>());
  key.erase(std::unique(key.begin(), key.end()), key.end());
  return key;
}

void push_ring(IndexRows& rows, const Ring& ring) { rows.push_row(ring); }

std::optional<std::uint64_t> bond_between(const RingGraphView& view, std::uint64_t from, std::uint64_t to) {
  for (const model::AdjacencyEntry& e : view.neighbors(from)) {
    if (index(e.neighbor) == to) return index(e.bond);
  }
  return std::nullopt;
}

// Molecule-wide state of one find_rings call.
struct Search {
  const RingGraphView& view;
  std::vector<std::uint8_t> active;   // per bond index
  std::vector<std::int64_t> degree;   // active degree per atom
  std::vector<std::uint8_t> ring_atom, ring_bond;
  std::unordered_set<Ring, AtomSetHash> recorded;

  // Per fragment.
  std::vector<std::uint64_t> atoms;  // ascending
  std::vector<std::uint8_t> done;
  std::uint64_t done_count = 0;
  std::vector<std::uint64_t> trim_queue;
  std::size_t trim_head = 0;
  std::vector<Ring> rings;

  // Breadth-first workspace, reset through the touched list.
  std::vector<std::uint8_t> colour;  // 0 white, 1 grey, 2 black
  std::vector<std::uint64_t> parent, depth;
  std::vector<std::uint64_t> branch;          // which child of the root an atom descends from
  std::vector<std::uint64_t> queued_in_branch;  // queued atoms per branch
  std::vector<std::uint64_t> touched;
  std::vector<std::uint64_t> bfs_queue;
  std::vector<std::uint32_t> in_ring;  // stamp per atom while a ring is assembled
  std::uint32_t ring_stamp = 0;
  Ring head_part, tail;  // the two halves of a ring being assembled
  // Scratch lists of the peeling loop, reused so that no pass allocates its own.
  std::vector<std::uint64_t> pass_roots, chain_stack, trim_scratch;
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
  // Max-heaps of the back bonds leaving a subtree, keyed by the depth they reach (leftist heaps).
  struct HeapNode {
    std::uint64_t key, left, right, rank;
  };
  std::vector<HeapNode> heap_nodes;
  std::vector<std::uint64_t> heap_of;
  // Blocks are found again only once half the bonds active at the last search are switched off, so
  // the searches cost linear time over a fragment's whole peeling (see compute_blocks).
  bool blocks_current = false;
  std::uint64_t active_at_blocks = 0, switched_off_since_blocks = 0;
  // The fragment's atoms of active degree 2 and 3, ascending, kept as degrees change, so that a
  // peeling step finds its roots without walking the whole fragment.
  std::set<std::uint64_t> degree_two, degree_three;
  std::vector<std::uint64_t> forbidden_marked;

  explicit Search(const RingGraphView& v)
      : view(v),
        active(v.bond_count(), 1),
        degree(v.atom_count, 0),
        ring_atom(v.atom_count, 0),
        ring_bond(v.bond_count(), 0),
        done(v.atom_count, 0),
        colour(v.atom_count, 0),
        parent(v.atom_count, k_no_index),
        depth(v.atom_count, 0),
        branch(v.atom_count, k_no_index),
        in_ring(v.atom_count, 0),
        block_of(v.bond_count(), k_no_index),
        discovery(v.atom_count, 0),
        low(v.atom_count, 0) {
    // Each list holds at most one entry per atom (the queue also the root); sizing them once
    // spares the repeated growth of every molecule's first search.
    for (auto* list : {&atoms, &trim_queue, &touched, &bfs_queue, &head_part, &tail}) list->reserve(v.atom_count + 1);
  }

  // Records the ring unless its atom set was recorded before; with `flags` also marks its atoms
  // and bonds as ring atoms and ring bonds.
  Result<bool, RingError> record(const Ring& ring, bool flags) { return record(ring, atom_set(ring), flags); }

  // As above, with the ring's atom set already taken.
  Result<bool, RingError> record(const Ring& ring, Ring key, bool flags) {
    if (recorded.contains(key)) return false;
    if (flags) {
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        auto b = bond_between(view, ring[i], ring[i + 1]);
        if (!b) return fail(RingError{RingError::ExpectedBondNotFound{AtomId{ring[i]}, AtomId{ring[i + 1]}}});
        ring_bond[*b] = 1;
      }
      if (!ring.empty()) {
        auto b = bond_between(view, ring.front(), ring.back());
        if (!b) return fail(RingError{RingError::ExpectedBondNotFound{AtomId{ring.front()}, AtomId{ring.back()}}});
        ring_bond[*b] = 1;
      }
      for (std::uint64_t a : ring) ring_atom[a] = 1;
    }
    recorded.insert(std::move(key));
    rings.push_back(ring);
    return true;
  }

  // Deactivates every active bond of the atom; neighbours left with at most two bonds are queued.
  void trim_atom(std::uint64_t atom, std::vector<std::uint8_t>& act, std::vector<std::int64_t>& deg,
                 std::vector<std::uint64_t>* queue) {
    for (const model::AdjacencyEntry& e : view.neighbors(atom)) {
      const std::uint64_t b = index(e.bond);
      if (!act[b]) continue;
      const std::uint64_t n = index(e.neighbor);
      if (deg[n] <= 2 && queue != nullptr) queue->push_back(n);
      act[b] = 0;
      ++switched_off_since_blocks;
      change_degree(n, -1);
      change_degree(atom, -1);
    }
  }

  void change_degree(std::uint64_t atom, std::int64_t by) {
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
    degree_two.clear();
    degree_three.clear();
    for (std::uint64_t a : atoms) {
      if (degree[a] == 2) degree_two.insert(degree_two.end(), a);
      if (degree[a] == 3) degree_three.insert(degree_three.end(), a);
    }
  }

  // Smallest rings through `root` on the given bonds; every ring starts at the root.
  Result<std::vector<Ring>, RingError> smallest_rings_bfs(std::uint64_t root, const std::vector<std::uint8_t>& act,
                                                         std::uint64_t forbidden = k_no_index,
                                                         std::uint64_t block = k_no_index) {
    for (std::uint64_t a : touched) {
      colour[a] = 0;
      parent[a] = k_no_index;
      depth[a] = 0;
      branch[a] = k_no_index;
    }
    touched.clear();
    std::vector<Ring> found;
    if (forbidden < view.atom_count) {
      colour[forbidden] = 2;
      touched.push_back(forbidden);
    }
    bfs_queue.clear();
    std::size_t head = 0;
    bfs_queue.push_back(root);
    touched.push_back(root);
    queued_in_branch.clear();
    std::uint64_t live_branches = 0;
    std::uint64_t smallest = k_no_index;
    while (head < bfs_queue.size()) {
      // A ring joins two different children of the root; a closure inside one child's subtree is
      // always discarded. Once every queued atom descends from one child, nothing more can be found,
      // so the search of a root on no ring stops here instead of walking its whole fragment.
      if (head > 0 && live_branches <= 1) break;
      const std::uint64_t cur = bfs_queue[head++];
      if (bfs_queue.size() - head >= k_queue_limit) return fail(value_error(k_bfs_limit_message));
      if (branch[cur] != k_no_index && --queued_in_branch[branch[cur]] == 0) --live_branches;
      colour[cur] = 2;
      const std::uint64_t d = depth[cur] + 1;
      if (d > smallest) break;
      for (const model::AdjacencyEntry& e : view.neighbors(cur)) {
        if (!act[index(e.bond)]) continue;
        if (block != k_no_index && block_of[index(e.bond)] != block) continue;
        const std::uint64_t nb = index(e.neighbor);
        if (colour[nb] == 2 || nb == parent[cur]) continue;
        if (colour[nb] == 0) {
          parent[nb] = cur;
          colour[nb] = 1;
          depth[nb] = d;
          if (cur == root) {
            branch[nb] = queued_in_branch.size();
            queued_in_branch.push_back(0);
          } else {
            branch[nb] = branch[cur];
          }
          if (queued_in_branch[branch[nb]]++ == 0) ++live_branches;
          bfs_queue.push_back(nb);
          touched.push_back(nb);
          continue;
        }
        // Two atoms under the same child of the root close no ring through the root: the walk up
        // from cur would meet that child again, so the ring would be discarded.
        if (branch[nb] == branch[cur]) continue;
        // A grey neighbour closes a ring: root .. cur, then nb .. the root's child on nb's branch.
        if (++ring_stamp == 0) {
          std::fill(in_ring.begin(), in_ring.end(), 0);
          ring_stamp = 1;
        }
        tail.clear();
        for (std::uint64_t x = nb; x != k_no_index && parent[x] != k_no_index; x = parent[x]) {
          tail.push_back(x);
          in_ring[x] = ring_stamp;
        }
        head_part.assign(1, cur);
        in_ring[cur] = ring_stamp;
        bool discard = false;
        for (std::uint64_t x = parent[cur]; x != k_no_index; x = parent[x]) {
          if (in_ring[x] == ring_stamp) {
            discard = true;
            break;
          }
          in_ring[x] = ring_stamp;
          head_part.push_back(x);
        }
        if (discard) continue;
        const std::size_t size = head_part.size() + tail.size();
        if (size > smallest) return found;
        smallest = size;
        Ring& ring = found.emplace_back();
        ring.reserve(size);
        ring.assign(head_part.rbegin(), head_part.rend());
        ring.insert(ring.end(), tail.begin(), tail.end());
      }
    }
    return found;
  }

  void forbid_degree_two_chain(std::uint64_t from, std::vector<std::uint8_t>& forbidden) {
    std::vector<std::uint64_t>& stack = chain_stack;
    stack.assign(1, from);
    while (!stack.empty()) {
      const std::uint64_t a = stack.back();
      stack.pop_back();
      for (const model::AdjacencyEntry& e : view.neighbors(a)) {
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
    if (walk_depth.empty()) {
      for (auto* list : {&walk_depth, &walk_last, &cover, &cover_high, &heap_of}) list->assign(view.atom_count, 0);
      tree_child.assign(view.bond_count(), k_no_index);
    }
    heap_nodes.clear();
    for (std::uint64_t a : atoms) {
      discovery[a] = low[a] = 0;
      cover[a] = 0;
      heap_of[a] = k_no_index;
    }
    for (std::uint64_t a : atoms) {
      for (const model::AdjacencyEntry& e : view.neighbors(a)) {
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
        const auto row = view.neighbors(f.atom);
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
      std::uint64_t lower = index(view.bonds[back].begin), upper = index(view.bonds[back].end);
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
      for (const model::AdjacencyEntry& e : view.neighbors(atom)) {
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
    for (const model::AdjacencyEntry& e : view.neighbors(atom)) {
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

  // Smallest rings through a root of a degree-2 pass. Shortest paths between atoms of one block stay
  // in it, so searching only the root's block finds the same rings with the same parents.
  Result<std::vector<Ring>, RingError> search_root(std::uint64_t root) {
    const std::optional<std::uint64_t> block = ring_block(root);
    if (!block) return std::vector<Ring>{};
    return smallest_rings_bfs(root, active, k_no_index, *block);
  }

  Result<void, RingError> degree_two_pass(const std::vector<std::uint64_t>& roots) {
    std::map<Ring, std::vector<std::uint64_t>> pass;  // AtomSet order
    std::map<std::uint64_t, std::vector<std::uint64_t>> duplicates;
    refresh_blocks();
    for (std::uint64_t root : roots) {
      QM_TRY(std::vector<Ring> found, search_root(root));
      if (found.empty()) {
        std::vector<std::uint64_t>& queue = trim_scratch;
        queue.assign(1, root);
        for (std::size_t h = 0; h < queue.size(); ++h) trim_atom(queue[h], active, degree, &queue);
        continue;
      }
      for (const Ring& ring : found) {
        Ring key = atom_set(ring);
        std::vector<std::uint64_t>& entry = pass[key];
        if (recorded.contains(key)) {
          for (std::uint64_t f : entry) {
            duplicates[root].push_back(f);
            duplicates[f].push_back(root);
          }
        } else {
          QM_TRY_VOID(record(ring, std::move(key), true));
        }
        entry.push_back(root);
      }
    }
    for (const auto& [key, entry_roots] : pass) {
      if (entry_roots.size() < 2) continue;
      std::vector<Ring> candidates;
      std::uint64_t smallest = k_no_index;
      for (std::uint64_t c : entry_roots) {
        auto dup = duplicates.find(c);
        if (dup == duplicates.end()) return fail(value_error("duplicate could not be found"));
        // Across a fused strip a ring's two rims cut it in two, and a search could only find that
        // out by walking the nearer side: ask the cuts first.
        if (cut_off_by(c, dup->second)) continue;
        // The duplicates are trimmed for this one search only: the bonds switched off are
        // recorded and switched back on afterwards, which leaves flags and degrees as they were.
        std::vector<std::uint64_t> switched_off;
        for (std::uint64_t a : dup->second) {
          for (const model::AdjacencyEntry& e : view.neighbors(a)) {
            if (active[index(e.bond)]) switched_off.push_back(index(e.bond));
          }
          trim_atom(a, active, degree, nullptr);
        }
        auto searched = search_root(c);
        for (std::uint64_t b : switched_off) {
          active[b] = 1;
          change_degree(index(view.bonds[b].begin), 1);
          change_degree(index(view.bonds[b].end), 1);
        }
        QM_TRY(std::vector<Ring> found, std::move(searched));
        for (Ring& r : found) {
          smallest = std::min<std::uint64_t>(smallest, r.size());
          candidates.push_back(std::move(r));
        }
      }
      for (const Ring& r : candidates) {
        if (r.size() == smallest) QM_TRY_VOID(record(r, false));
      }
    }
    for (std::uint64_t root : roots) {
      done[root] = 1;
      trim_atom(root, active, degree, &trim_queue);
    }
    done_count += roots.size();
    return {};
  }

  // Returns false when the fragment has no atom of active degree 3 (its search then ends).
  Result<bool, RingError> degree_three_step() {
    if (degree_three.empty()) return false;
    const std::uint64_t cand = *degree_three.begin();
    QM_TRY(std::vector<Ring> found, smallest_rings_bfs(cand, active));
    for (const Ring& r : found) QM_TRY_VOID(record(r, false));
    if (found.size() < 3) {
      std::uint64_t uvw[3];
      std::size_t got = 0;
      for (const model::AdjacencyEntry& e : view.neighbors(cand)) {
        if (got == 3) break;
        if (active[index(e.bond)]) uvw[got++] = index(e.neighbor);
      }
      if (got < 3) return fail(value_error("neighbor not found"));
      const auto in = [](const Ring& r, std::uint64_t a) { return std::find(r.begin(), r.end(), a) != r.end(); };
      std::vector<std::uint64_t> forbid;
      if (found.size() == 1) {
        const Ring& r = found[0];
        const std::uint64_t u = uvw[0], v = uvw[1], w = uvw[2];
        if (in(r, u) && in(r, v)) {
          if (in(r, w)) return fail(value_error("rings not found"));
          forbid = {v, u};
        } else if (in(r, u)) {
          forbid = {w, u};
        } else {
          forbid = {w, v};
        }
      } else if (found.size() == 2) {
        std::uint64_t pick = k_no_index;
        for (std::uint64_t x : uvw) {
          if (in(found[0], x) && in(found[1], x)) {
            pick = x;
            break;
          }
        }
        if (pick == k_no_index) return fail(value_error("third ring not found"));
        forbid = {pick};
      }
      for (std::uint64_t f : forbid) {
        QM_TRY(std::vector<Ring> more, smallest_rings_bfs(cand, active, f));
        for (const Ring& r : more) QM_TRY_VOID(record(r, false));
      }
    }
    done[cand] = 1;
    ++done_count;
    trim_atom(cand, active, degree, &trim_queue);
    return true;
  }

  Result<void, RingError> search_fragment_rings() {
    const auto n = static_cast<std::int64_t>(atoms.size());
    std::vector<std::uint8_t> forbidden(view.atom_count, 0);
    while (static_cast<std::int64_t>(done_count) <= n - 3) {
      while (trim_head < trim_queue.size()) {
        const std::uint64_t a = trim_queue[trim_head++];
        if (done[a]) continue;
        done[a] = 1;
        ++done_count;
        trim_atom(a, active, degree, &trim_queue);
      }
      for (std::uint64_t a : forbidden_marked) forbidden[a] = 0;
      forbidden_marked.clear();
      std::vector<std::uint64_t>& roots = pass_roots;
      roots.clear();
      for (std::uint64_t a : degree_two) {
        if (!forbidden[a]) {
          roots.push_back(a);
          forbidden[a] = 1;
          forbidden_marked.push_back(a);
          forbid_degree_two_chain(a, forbidden);
        }
      }
      if (!roots.empty()) {
        QM_TRY_VOID(degree_two_pass(roots));
      } else if (static_cast<std::int64_t>(done_count) <= n - 3) {
        QM_TRY(const bool more, degree_three_step());
        if (!more) break;
      }
    }
    return {};
  }

  // Rings through bonds that join two ring atoms without being ring bonds yet.
  Result<void, RingError> search_missing_rings() {
    std::vector<std::uint8_t> dead(view.bond_count(), 0);
    struct PathNode {
      std::uint64_t atom;
      std::uint64_t prev;  // index in the node pool, k_no_index at the path's start
    };
    std::vector<PathNode> pool;
    std::vector<std::uint64_t> queue;
    for (;;) {
      std::uint64_t cand = k_no_index;
      for (const model::Bond& bond : view.bonds) {
        const std::uint64_t b = index(bond.id);
        if (b >= view.bond_count() || ring_bond[b] || dead[b]) continue;
        const std::uint64_t u = index(bond.begin), v = index(bond.end);
        if (u < view.atom_count && v < view.atom_count && ring_atom[u] && ring_atom[v]) {
          cand = b;
          break;
        }
      }
      if (cand == k_no_index) return {};
      const std::uint64_t begin = index(view.bonds[cand].begin);
      const std::uint64_t end = index(view.bonds[cand].end);
      pool.clear();
      queue.clear();
      pool.push_back({begin, k_no_index});
      queue.push_back(0);
      std::optional<Ring> found;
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
        for (const model::AdjacencyEntry& e : view.neighbors(last)) {
          const std::uint64_t nb = index(e.neighbor);
          if (nb == end) {
            if (last == begin) continue;
            Ring ring;
            for (std::uint64_t p = path; p != k_no_index; p = pool[p].prev) ring.push_back(pool[p].atom);
            std::reverse(ring.begin(), ring.end());
            ring.push_back(end);
            if (!recorded.contains(atom_set(ring))) {
              found = std::move(ring);
              break;
            }
          } else if (ring_atom[nb] && !on_path(nb)) {
            pool.push_back({nb, path});
            queue.push_back(pool.size() - 1);
          }
        }
      }
      if (found) {
        QM_TRY_VOID(record(*found, true));
      } else {
        dead[cand] = 1;
      }
    }
  }
};

// The approximate finder's depth-first walk, with an explicit stack that visits neighbours in row
// order and closes rings at the same moments as the recursive formulation.
IndexRows approximate_rings(const RingGraphView& view) {
  IndexRows out;
  const std::uint64_t n = view.atom_count;
  std::vector<std::uint8_t> colour(n, 0);
  struct Frame {
    std::uint64_t atom, parent;
    std::size_t next;
  };
  std::vector<Frame> stack;
  Ring ring;
  for (std::uint64_t start = 0; start < n; ++start) {
    if (colour[start] != 0) continue;
    if (view.neighbors(start).size() < 2) {
      colour[start] = 2;
      continue;
    }
    colour[start] = 1;
    stack.push_back({start, k_no_index, 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const auto row = view.neighbors(f.atom);
      if (f.next == row.size()) {
        colour[f.atom] = 2;
        stack.pop_back();
        continue;
      }
      const std::uint64_t nb = index(row[f.next++].neighbor);
      if (nb >= n) continue;
      if (colour[nb] == 0) {
        if (view.neighbors(nb).size() < 2) {
          colour[nb] = 2;
        } else {
          colour[nb] = 1;
          const std::uint64_t parent = f.atom;
          stack.push_back({nb, parent, 0});
        }
      } else if (colour[nb] == 1 && f.parent != k_no_index && nb != f.parent) {
        ring.clear();
        for (auto it = stack.rbegin(); it != stack.rend() && it->atom != nb; ++it) ring.push_back(it->atom);
        ring.push_back(nb);
        out.push_row(ring);
      }
    }
  }
  return out;
}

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
Result<void, RingError> check_view(const RingGraphView& view) {
  for (std::uint64_t a = 0; a < view.atom_count; ++a) {
    for (const model::AdjacencyEntry& e : view.neighbors(a)) {
      if (index(e.neighbor) >= view.atom_count) {
        return fail(RingError{RingError::RingAtomOutOfRange{index(e.neighbor), view.atom_count}});
      }
      if (index(e.bond) >= view.bond_count()) {
        return fail(RingError{RingError::RingBondOutOfRange{index(e.bond), view.bond_count()}});
      }
    }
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
  QM_TRY_VOID(check_view(view));
  Search s(view);
  for (const model::Bond& bond : view.bonds) {
    const std::uint64_t b = index(bond.id);
    if (b >= view.bond_count()) continue;
    if (never_takes_part(bond.order) || (is_dative(bond.order) && !include_dative)) s.active[b] = 0;
  }
  const auto takes_part = [&](std::uint64_t b) {
    const BondOrder o = view.bonds[b].order;
    return !never_takes_part(o) && !(is_dative(o) && !include_dative);
  };
  std::vector<std::int64_t> full_degree(view.atom_count, 0);
  for (std::uint64_t a = 0; a < view.atom_count; ++a) {
    const auto row = view.neighbors(a);
    if (row.size() > 2'147'483'647u) return fail(value_error("atom degree out of range"));
    full_degree[a] = static_cast<std::int64_t>(row.size());
    s.degree[a] = full_degree[a];
    for (const model::AdjacencyEntry& e : row) {
      if (!takes_part(index(e.bond))) --s.degree[a];
    }
  }
  QM_TRY_VOID(remove_extra_rings_key(store));

  // Fragments over every neighbour entry, inactive bonds included, numbered by lowest atom.
  std::vector<std::uint64_t> fragment(view.atom_count, k_no_index);
  std::vector<std::uint64_t> fragment_atoms, fragment_begin{0}, stack;
  fragment_atoms.reserve(view.atom_count);
  stack.reserve(view.atom_count);
  for (std::uint64_t start = 0; start < view.atom_count; ++start) {
    if (fragment[start] != k_no_index) continue;
    const std::uint64_t id = fragment_begin.size() - 1;
    const std::size_t first = fragment_atoms.size();
    fragment[start] = id;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::uint64_t a = stack.back();
      stack.pop_back();
      fragment_atoms.push_back(a);
      for (const model::AdjacencyEntry& e : view.neighbors(a)) {
        const std::uint64_t nb = index(e.neighbor);
        if (fragment[nb] == k_no_index) {
          fragment[nb] = id;
          stack.push_back(nb);
        }
      }
    }
    std::sort(fragment_atoms.begin() + static_cast<std::ptrdiff_t>(first), fragment_atoms.end());
    fragment_begin.push_back(fragment_atoms.size());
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
      platform::write_stderr_line(k_ring_fallback_warning.substr(0, k_ring_fallback_warning.size() - 1));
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
      for (const Ring& r : s.rings) push_ring(frag, r);
      QM_TRY(auto split, remove_extra_rings(view, frag));
      s.rings.clear();
      for (std::uint64_t r = 0; r < split.first.row_count(); ++r) {
        s.rings.emplace_back(split.first.row(r).begin(), split.first.row(r).end());
      }
      for (std::uint64_t r = 0; r < split.second.row_count(); ++r) out.extra_rings.push_row(split.second.row(r));
      out.removed_extra_rings = true;
      QM_TRY_VOID(mark_extra_rings_computed(store));
    }
    for (const Ring& r : s.rings) {
      if (ring_list != nullptr) push_ring(*ring_list, r);
      push_ring(out.rings, r);
    }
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

Result<std::pair<SourceRingInfo, model::PropertyStore>, RingError> compute_ring_info_with_properties(
    const model::Topology& topology, model::PropertyStore store) {
  if (auto valid = model::validate_topology(topology); !valid) {
    return fail(RingError{RingError::InvalidTopology{std::move(valid).error()}});
  }
  QM_TRY(SourceRingInfo state, compute_ring_info(RingGraphView::of(topology), false, &store));
  return std::pair{std::move(state), std::move(store)};
}

Result<SourceRingInfo, RingError> compute_ring_info_for_topology(const model::Topology& topology, bool include_dative) {
  if (auto valid = model::validate_topology(topology); !valid) {
    return fail(RingError{RingError::InvalidTopology{std::move(valid).error()}});
  }
  return compute_ring_info(RingGraphView::of(topology), include_dative);
}

}  // namespace quillmere::core
