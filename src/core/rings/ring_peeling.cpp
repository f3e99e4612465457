// The peeling of a fragment: passes over the atoms of active degree 2, steps at an atom of degree
// 3, and the search for rings through bonds that join ring atoms without being ring bonds yet.
#include "rings/ring_search.hpp"

namespace quillmere::core::ring_search {

void Search::note_pass_key(std::size_t key, std::uint64_t root) {
  // The tables only grow, and by doubling: an entry is read only once this pass has stamped it.
  if (key_pass.size() <= key) {
    const std::size_t size = std::max<std::size_t>(key + 1, 2 * key_pass.size());
    key_pass.resize(size, 0);
    key_first.resize(size, k_no_index);
    key_last.resize(size, k_no_index);
  }
  // The set's node (naming the root) and the root's (naming the set) go in together, and the lists
  // are linked through local pointers: each store through a row would otherwise reload the others.
  const std::uint64_t node = pass_nodes.size();
  pass_nodes.push_back({root, k_no_index});
  pass_nodes.push_back({key, k_no_index});
  PassNode* const nodes = pass_nodes.data();
  const std::uint64_t pass = pass_number;
  // A list stamped in this pass has a node already; one stamped now starts with this node.
  const auto append = [nodes, pass](std::uint64_t& stamp, std::uint64_t& first, std::uint64_t& last, std::uint64_t at) {
    if (stamp != pass) {
      stamp = pass;
      first = at;
    } else {
      nodes[last].next = at;
    }
    last = at;
  };
  if (key_pass[key] != pass) pass_keys.push_back(key);
  append(key_pass[key], key_first[key], key_last[key], node);
  append(root_pass[root], root_first[root], root_last[root], node + 1);
}

bool Search::list_duplicates(std::uint64_t root, std::uint64_t root_bond, std::vector<std::uint64_t>& gone) const {
  gone.clear();
  if (root_pass[root] != pass_number) return false;
  for (std::uint64_t k = root_first[root]; k != k_no_index; k = pass_nodes[k].next) {
    const std::uint64_t key = pass_nodes[k].value;
    bool seen_self = false;
    for (std::uint64_t node = key_first[key]; node != k_no_index; node = pass_nodes[node].next) {
      const std::uint64_t f = pass_nodes[node].value;
      if (f == root && !seen_self) {
        seen_self = true;
        continue;
      }
      gone.push_back(f);
      if (root_bond != k_no_index && cut_off_by(root_bond, f)) return true;
    }
  }
  return false;
}

void Search::write_links() {
  grow_to(links, view().atom_count);
  std::fill_n(links.begin(), view().atom_count, 0);
  for (std::uint64_t b = 0; b < view().bond_count(); ++b) {
    if (!active[b]) continue;
    const std::uint64_t u = index(view().bonds[b].begin), v = index(view().bonds[b].end);
    links[u] |= std::uint64_t{1} << v;
    links[v] |= std::uint64_t{1} << u;
  }
}

bool Search::parted_at(std::uint64_t root, const std::vector<std::uint64_t>& gone) {
  std::uint64_t ends[2];
  std::size_t count = 0;
  for (const model::AdjacencyEntry& e : neighbors(root)) {
    const std::uint64_t nb = index(e.neighbor);
    if (!active[index(e.bond)] || nb == root) continue;
    if (count == 2) return false;
    ends[count++] = nb;
  }
  if (count < 2) return true;
  if (ends[0] == ends[1]) return false;
  // The links are those before the duplicates were trimmed; a trimmed atom has no active bond left,
  // so leaving it out of the walk leaves the links as they are now.
  std::uint64_t allowed = ~(std::uint64_t{1} << root);
  for (std::uint64_t a : gone) allowed &= ~(std::uint64_t{1} << a);
  const std::uint64_t other = std::uint64_t{1} << ends[1];
  std::uint64_t reach = std::uint64_t{1} << ends[0], frontier = reach;
  while (frontier != 0) {
    const auto x = static_cast<std::uint64_t>(std::countr_zero(frontier));
    frontier &= frontier - 1;
    const std::uint64_t next = links[x] & allowed & ~reach;
    if ((next & other) != 0) return false;
    reach |= next;
    frontier |= next;
  }
  return true;
}

Result<void, RingError> Search::degree_two_pass(const std::vector<std::uint64_t>& roots) {
  ++pass_number;
  pass_nodes.clear();
  pass_keys.clear();
  if (walk_blocks) refresh_blocks();
  const std::uint64_t switched_off_before = switched_off_since_blocks;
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
      std::optional<std::size_t> key = recorded.find(rings);
      if (!key) {
        QM_TRY_VOID(record_new(ring, true));
        key = recorded.size() - 1;
      }
      note_pass_key(*key, root);
    }
  }
  // The sets found by more than one root, in atom-set order.
  std::erase_if(pass_keys, [&](std::size_t key) {
    const std::uint64_t first = key_first[key];
    return pass_nodes[first].next == k_no_index;
  });
  recorded.sort(pass_keys, rings, sorted_sets, sorted_set);
  std::vector<std::uint64_t>& gone = trim_scratch;
  // Trimming the duplicates mostly cuts the only ring through the root, and a search would walk the
  // smaller side of the graph to find nothing; in a small molecule the atoms' links as words tell
  // that first. They are written once, before any duplicate is trimmed. The roots of such a pass
  // were found on links written just before it, which still hold unless a root on no ring was
  // trimmed since.
  const bool ask_links = !walk_blocks && sets_from_degrees && view().rows_from_bonds && !pass_keys.empty();
  if (ask_links && switched_off_since_blocks != switched_off_before) write_links();
  for (std::size_t key : pass_keys) {
    candidates.clear();
    std::uint64_t smallest = k_no_index;
    for (std::uint64_t node = key_first[key]; node != k_no_index; node = pass_nodes[node].next) {
      const std::uint64_t c = pass_nodes[node].value;
      // Across a fused strip a ring's two rims cut it in two, and a search could only find that
      // out by walking the nearer side: the cuts are asked first, of each duplicate as it is listed.
      const bool cut = list_duplicates(c, walk_blocks ? first_of_two_bonds(c) : k_no_index, gone);
      if (gone.empty()) return fail(value_error("duplicate could not be found"));
      if (cut) continue;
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
      auto searched = ask_links && parted_at(c, gone) ? Result<void, RingError>{} : search_root(c, candidates);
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

Result<bool, RingError> Search::degree_three_step() {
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

void Search::roots_by_words(std::vector<std::uint64_t>& roots) {
  std::uint64_t left = two_word;
  if (left == 0) return;
  write_links();
  while (left != 0) {
    const auto root = static_cast<std::uint64_t>(std::countr_zero(left));
    roots.push_back(root);
    std::uint64_t chain = std::uint64_t{1} << root, frontier = chain;
    while (frontier != 0) {
      const auto x = static_cast<std::uint64_t>(std::countr_zero(frontier));
      frontier &= frontier - 1;
      const std::uint64_t next = links[x] & two_word & ~chain;
      chain |= next;
      frontier |= next;
    }
    left &= ~chain;
  }
}

Result<void, RingError> Search::search_fragment_rings() {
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
    write_degree_sets();
    std::vector<std::uint64_t>& roots = pass_roots;
    roots.clear();
    if (sets_from_degrees && view().rows_from_bonds) {
      roots_by_words(roots);
    } else {
      for (std::uint64_t a = degree_two.first(); a != OrderedAtomSet::k_end; a = degree_two.next(a + 1)) {
        if (!forbidden[a]) {
          roots.push_back(a);
          forbidden[a] = 1;
          forbidden_marked.push_back(a);
          forbid_degree_two_chain(a);
        }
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

Result<void, RingError> Search::search_missing_rings() {
  dead.assign(view().bond_count(), 0);
  std::vector<PathNode>& pool = path_pool;
  std::vector<std::uint64_t>& queue = path_queue;
  // Only the fragment's own bonds are candidates: an earlier fragment's ring atoms stay marked, and
  // a ring found through its bonds would be counted as one of this fragment's rings in place of a
  // ring of its own.
  const std::uint64_t own = fragment[atoms.front()];
  for (;;) {
    std::uint64_t cand = k_no_index;
    for (const model::Bond& bond : view().bonds) {
      const std::uint64_t b = index(bond.id);
      if (b >= view().bond_count() || ring_bond[b] || dead[b]) continue;
      const std::uint64_t u = index(bond.begin), v = index(bond.end);
      if (u < view().atom_count && v < view().atom_count && ring_atom[u] && ring_atom[v] && fragment[u] == own &&
          fragment[v] == own) {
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
          if (!recorded.find(rings)) {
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

}  // namespace quillmere::core::ring_search
