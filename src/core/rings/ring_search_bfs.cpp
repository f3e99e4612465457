// The breadth-first search of the smallest rings through one root, on the active bonds.
#include "rings/ring_search.hpp"

namespace quillmere::core::ring_search {

Result<void, RingError> Search::smallest_rings_bfs(std::uint64_t root, RingList& found, std::uint64_t forbidden_atom,
                                                   std::uint64_t block) {
  // Most searches are of small fragments, which keep to no block: they skip the block test of
  // every entry.
  if (block == k_no_index) return smallest_rings_bfs_in<false>(root, found, forbidden_atom, block);
  return smallest_rings_bfs_in<true>(root, found, forbidden_atom, block);
}

template <bool InBlock>
Result<void, RingError> Search::smallest_rings_bfs_in(std::uint64_t root, RingList& found, std::uint64_t forbidden_atom,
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
    const std::size_t end = found.used() + size;
    std::uint64_t* const ring = found.room(size);
    std::uint64_t i = upper;
    for (std::uint64_t x = cur; x != k_no_index; x = visits[x].parent) ring[--i] = x;
    i = upper;
    for (std::uint64_t x = nb; visits[x].parent != k_no_index; x = visits[x].parent) ring[i++] = x;
    found.ends.push_back(end);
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

void Search::forbid_degree_two_chain(std::uint64_t from) {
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

}  // namespace quillmere::core::ring_search
