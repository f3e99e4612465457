// Shortest-path tables and cycle families (Vismara's construction) of one biconnected component.
#include "quillmere/ringdecomposer/cycle_families.hpp"

#include <algorithm>

#include "invariant.hpp"

namespace quillmere::ringdecomposer {
namespace {

using detail::check;

// Finds the candidate cycle families of one component from shortest paths out of each root vertex.
// build_shortest_path_tables fills distance, predecessor and reachability rows by breadth-first
// search. find_cycle_families needs those tables for the same graph, joins pairs of predecessor
// chains into odd and even cycles, and adds the path DAGs to the tables. A vertex counts as
// reachable from r only if a shortest path to it runs through vertices that precede r.
std::uint32_t as_u32(std::size_t v) { return static_cast<std::uint32_t>(v); }

// Marks with a generation stamp so the pair test called per candidate family allocates nothing.
class ChainMarks {
 public:
  explicit ChainMarks(std::size_t n) : stamp_(n, 0) {}
  // Walks the predecessor chains of a and b back to r and returns false as soon as the second
  // touches a vertex of the first. The shared root does not count.
  bool meet_only_at_root(std::size_t r, std::size_t a, std::size_t b, const ShortestPathTables& t) {
    // A counter wrapped to 0 would match vertices never stamped, and later values could match old
    // stamps, so the stamps are wiped and counting restarts at 1.
    if (++generation_ == 0) {
      std::fill(stamp_.begin(), stamp_.end(), 0);
      generation_ = 1;
    }
    for (std::size_t v = a;; v = next(t, r, v)) {
      stamp_[v] = generation_;
      if (v == r) break;
    }
    for (std::size_t v = b; v != r; v = next(t, r, v)) {
      if (stamp_[v] == generation_) return false;
    }
    return true;
  }

 private:
  static std::size_t next(const ShortestPathTables& t, std::size_t r, std::size_t v) {
    auto p = t.pred(r, v);
    check(p.has_value(), "reachable path has predecessor");
    return *p;
  }
  std::vector<std::uint32_t> stamp_;
  std::uint32_t generation_ = 0;
};

// The edge between two neighbours, from the first one's adjacency row: the graph is simple, so it is
// the edge its lookup by ends would give, without the lookup.
std::size_t edge_between(const ShortestPathTables& t, std::size_t a, std::size_t b, const char* what) {
  for (const Neighbor& nb : t.adj.row(a)) {
    if (nb.node == b) return nb.edge;
  }
  detail::invariant_failed(what);
}

void mark_pred_chain(const ShortestPathTables& t, std::size_t r, std::size_t from, std::vector<std::uint8_t>& bits) {
  for (std::size_t v = from; v != r;) {
    auto p = t.pred(r, v);
    check(p.has_value(), "reachable path has predecessor");
    bits[edge_between(t, v, *p, "path edge exists")] = 1;
    v = *p;
  }
}

void mark_edge(const ShortestPathTables& t, std::size_t a, std::size_t b, std::vector<std::uint8_t>& bits) {
  bits[edge_between(t, a, b, "cycle edge exists")] = 1;
}

}  // namespace

ShortestPathTables build_shortest_path_tables(const DecomposerGraph& graph) {
  ShortestPathTables t;
  const std::size_t n = graph.node_count();
  t.n = n;
  t.adj = graph.adjacency();
  t.degree.resize(n);
  for (std::size_t v = 0; v < n; ++v) t.degree[v] = t.adj.offsets[v + 1] - t.adj.offsets[v];
  t.dist_table.assign(n * n, k_no_value);
  t.pred_table.assign(n * n, k_no_value);
  t.reachable_table.assign(n * n, 0);
  t.dag_block.assign(n, ShortestPathTables::k_no_block);

  std::vector<std::uint8_t> seen(n);
  std::vector<std::size_t> queue;
  queue.reserve(n);
  // Pass 0 visits only vertices preceding r and marks them reachable. Pass 1 searches the whole
  // graph and corrects entries where other vertices offer a shorter way, so it needs the rows of
  // pass 0 to compare with.
  for (int pass = 0; pass < 2; ++pass) {
    const bool restricted = pass == 0;
    for (std::size_t r = 0; r < n; ++r) {
      std::uint32_t* dist = &t.dist_table[r * n];
      std::uint32_t* pred = &t.pred_table[r * n];
      std::uint8_t* reach = &t.reachable_table[r * n];
      std::fill(seen.begin(), seen.end(), 0);
      // reach[r] stays 0, so a root is never its own y or z in find_cycle_families.
      dist[r] = 0;
      pred[r] = as_u32(r);
      seen[r] = 1;
      queue.clear();
      queue.push_back(r);
      for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t u = queue[head];
        check(dist[u] != k_no_value, "queued vertex is reachable");
        for (const Neighbor& nb : t.adj.row(u)) {
          const std::size_t w = nb.node;
          if (restricted && !t.precedes(w, r)) continue;
          if (seen[w]) continue;
          const std::uint32_t d = dist[u] + 1;
          if (restricted) {
            pred[w] = as_u32(u);
            dist[w] = d;
            // Only a strictly shorter path replaces the restricted one: 3 against 4 stores 3 and
            // clears reach, while 4 against 4 keeps the old predecessor, so chains of reachable
            // vertices stay among those preceding r.
            reach[w] = 1;
          } else if (dist[w] == k_no_value || d < dist[w]) {
            reach[w] = 0;
            pred[w] = as_u32(u);
            dist[w] = d;
          }
          seen[w] = 1;
          queue.push_back(w);
        }
      }
    }
  }
  return t;
}

bool paths_meet_only_at_root(std::size_t r, std::size_t a, std::size_t b, const ShortestPathTables& tables) {
  ChainMarks marks(tables.n);
  return marks.meet_only_at_root(r, a, b, tables);
}

std::vector<CycleFamily> find_cycle_families(const DecomposerGraph& graph, ShortestPathTables& t) {
  const std::size_t n = t.n;
  const std::size_t m = graph.edge_count();
  const std::size_t slots = t.adj.entries.size();
  std::vector<CycleFamily> families;
  ChainMarks marks(n);

  std::vector<std::uint32_t> dag_slots(slots);
  std::vector<std::uint32_t> dag_counts(n);
  const auto add_pred = [&](std::size_t v, std::size_t u) {
    std::uint32_t* row = &dag_slots[t.adj.offsets[v]];
    std::uint32_t& count = dag_counts[v];
    if (std::find(row, row + count, as_u32(u)) != row + count) return;
    check(count < t.degree[v], "directed path edge exists in graph");
    row[count++] = as_u32(u);
  };
  const auto distance = [&](std::size_t r, std::size_t v) {
    auto d = t.dist(r, v);
    check(d.has_value(), "reachable vertex has distance");
    return *d;
  };

  std::vector<std::size_t> s;
  for (std::size_t r = 0; r < n; ++r) {
    // Only the counts are reset. Slots beyond a count may hold entries of an earlier root, so
    // readers must stop at the count.
    std::fill(dag_counts.begin(), dag_counts.end(), 0);
    const std::size_t families_before = families.size();
    for (std::size_t y = 0; y < n; ++y) {
      if (!t.reachable(r, y)) continue;
      const std::uint32_t dy = distance(r, y);
      s.clear();
      for (const Neighbor& nb : t.adj.row(y)) {
        const std::size_t z = nb.node;
        if (!t.reachable(r, z)) continue;
        const std::uint32_t dz = distance(r, z);
        if (dz + 1 == dy) {
          s.push_back(z);
        } else if (dz != dy + 1 && t.precedes(z, y) && marks.meet_only_at_root(r, y, z, t)) {
          // Neighbours differ by at most one in distance, so here dz equals dy. The precedes test
          // takes the edge from one end only, giving one family instead of two. At distance 2
          // each, the weight is 2 + 2 + 1 = 5.
          CycleFamily f;
          f.kind = CycleFamilyKind::Odd;
          f.edge_bits.assign(m, 0);
          mark_pred_chain(t, r, y, f.edge_bits);
          mark_pred_chain(t, r, z, f.edge_bits);
          mark_edge(t, y, z, f.edge_bits);
          f.weight = std::size_t{dy} + dz + 1;
          f.root = r;
          f.p = y;
          f.q = z;
          families.push_back(std::move(f));
        }
        // The root never enters s because it is not marked reachable, so its DAG edge is added
        // here; add_pred drops the repeats that several y produce.
        if (dz == 1) add_pred(z, r);
      }
      for (std::size_t i = 0; i < s.size(); ++i) {
        for (std::size_t j = i + 1; j < s.size(); ++j) {
          // Chains that share a vertex besides the root would not close into one simple cycle.
          // With both ends at distance 2, the weight is 2 + 2 + 2 = 6.
          if (!marks.meet_only_at_root(r, s[i], s[j], t)) continue;
          CycleFamily f;
          f.kind = CycleFamilyKind::Even;
          f.apex = y;
          f.edge_bits.assign(m, 0);
          mark_pred_chain(t, r, s[i], f.edge_bits);
          mark_pred_chain(t, r, s[j], f.edge_bits);
          mark_edge(t, y, s[i], f.edge_bits);
          mark_edge(t, y, s[j], f.edge_bits);
          f.weight = std::size_t{distance(r, s[i])} + distance(r, s[j]) + 2;
          f.root = r;
          f.p = s[i];
          f.q = s[j];
          families.push_back(std::move(f));
        }
      }
      for (std::size_t z : s) {
        if (z != y) add_pred(y, z);
      }
    }
    // Only the counting and the family sets read a DAG, and only through a family's root.
    if (families.size() != families_before) {
      // Taken before the block is appended, this is the number of blocks stored so far: with n = 6
      // and 12 counts held, the new one is block 2.
      t.dag_block[r] = t.dag_counts.size() / std::max<std::size_t>(n, 1);
      t.dag_slots.insert(t.dag_slots.end(), dag_slots.begin(), dag_slots.end());
      t.dag_counts.insert(t.dag_counts.end(), dag_counts.begin(), dag_counts.end());
    }
  }
  // The sort is stable, so families of equal weight keep their order of discovery.
  std::stable_sort(families.begin(), families.end(),
                   [](const CycleFamily& a, const CycleFamily& b) { return a.weight < b.weight; });
  return families;
}

}  // namespace quillmere::ringdecomposer
