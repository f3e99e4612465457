// The biconnected blocks and two-edge cuts of a fragment's active bonds, which keep the ring
// searches of long ring chains and strips linear.
#include "rings/ring_search.hpp"

namespace quillmere::core::ring_search {

// Labels the biconnected blocks of a fragment's active bonds in one depth-first walk, and keeps
// from it the tables that tell whether taking out one bond would make another a bridge. The ring
// search of a root uses the labels to skip atoms on no ring and to stay inside one block; the
// two-bond cut test uses the cover counts. Both read what the last walk left, so it has to run
// before them.
void Search::refresh_blocks() {
  // Labels are reused until more than half the bonds have gone: with 10 active, the sixth switched
  // off brings a new walk. Switching bonds off can only split blocks, so bonds in different blocks
  // stay apart meanwhile.
  if (blocks_current && 2 * switched_off_since_blocks <= active_at_blocks) return;
  compute_blocks();
  blocks_current = true;
  switched_off_since_blocks = 0;
  active_at_blocks = 0;
  for (std::uint64_t a : atoms) active_at_blocks += static_cast<std::uint64_t>(std::max<std::int64_t>(degree[a], 0));
  active_at_blocks /= 2;
}

std::uint64_t Search::heap_merge(std::uint64_t a, std::uint64_t b) {
  if (a == k_no_index) return b;
  if (b == k_no_index) return a;
  // The larger key stays on top, and the shorter right spine is the one merged into, which keeps
  // the recursion logarithmic. Both input heaps are used up.
  if (heap_nodes[a].key < heap_nodes[b].key) std::swap(a, b);
  heap_nodes[a].right = heap_merge(heap_nodes[a].right, b);
  const auto rank = [&](std::uint64_t x) { return x == k_no_index ? 0 : heap_nodes[x].rank; };
  if (rank(heap_nodes[a].left) < rank(heap_nodes[a].right)) std::swap(heap_nodes[a].left, heap_nodes[a].right);
  heap_nodes[a].rank = rank(heap_nodes[a].right) + 1;
  return a;
}

void Search::compute_blocks() {
  if (!walk_tables_sized) {
    for (auto* list : {&walk_depth, &walk_last, &cover, &cover_high, &heap_of, &discovery, &low}) {
      list->assign(view().atom_count, 0);
    }
    tree_child.assign(view().bond_count(), k_no_index);
    block_of.assign(view().bond_count(), k_no_index);
    walk_tables_sized = true;
  }
  heap_nodes.clear();
  // After the first sizing only this fragment's atoms and bonds are reset, so the cost follows the
  // fragment, not the molecule.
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
        // The parent is told by bond, not by atom, so a second parallel bond counts as a back bond
        // and closes a block.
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
      // What remains in the heap are back bonds from v's subtree to atoms above v. Their number is
      // cover[v], and the deepest upper end becomes cover_high[v].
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
      // Nothing in the subtree reaches above `up`, so the bonds stacked since its tree bond form
      // one block. A bridge makes a block of its own.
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

bool Search::bridge_without(std::uint64_t b, std::uint64_t without) const {
  const std::uint64_t t = tree_child[b], u = tree_child[without];
  // With no back bond over it, b is a bridge already.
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
  // Two tree bonds cut together only if the same back bonds cover both. Counts must match, and
  // those over the lower bond must all end above the upper one. In a ring walked 0,1,2,3 each
  // count is 1 and ends at depth 0, so any two bonds qualify.
  if (cover[t] != cover[u]) return false;
  if (below(u, t)) return cover_high[u] < walk_depth[t];
  if (below(t, u)) return cover_high[t] < walk_depth[u];
  return false;
}

std::uint64_t Search::first_of_two_bonds(std::uint64_t atom) const {
  std::uint64_t first = k_no_index, count = 0;
  for (const model::AdjacencyEntry& e : neighbors(atom)) {
    if (!active[index(e.bond)]) continue;
    if (count++ == 0) first = index(e.bond);
  }
  return count == 2 ? first : k_no_index;
}

bool Search::cut_off_by(std::uint64_t root_bond, std::uint64_t a) const {
  // A ring through an atom with two bonds uses both, so testing one is enough.
  const std::uint64_t without = first_of_two_bonds(a);
  return without != k_no_index && bridge_without(root_bond, without);
}

std::optional<std::uint64_t> Search::ring_block(std::uint64_t atom) const {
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
  // Three or more active bonds single out no block. No value at all means the atom is on no ring,
  // since a ring needs two of its bonds in one block.
  if (count > 2) return k_no_index;
  if (count == 2 && same) return first;
  return std::nullopt;
}

Result<void, RingError> Search::search_root(std::uint64_t root, RingList& found) {
  if (!walk_blocks) return smallest_rings_bfs(root, found);
  const std::optional<std::uint64_t> block = ring_block(root);
  if (!block) return {};
  return smallest_rings_bfs(root, found, k_no_index, *block);
}

}  // namespace quillmere::core::ring_search
