// Relevant cycles through candidate atoms: two tests that show the kept rings hold them all, and
// their listing from the cycle families of each ring system.
#include "quillmere/core/aromaticity/relevant_candidate_cycles.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

#include "quillmere/ringdecomposer/cycle_families.hpp"
#include "quillmere/ringdecomposer/decomposer_graph.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "quillmere/ringdecomposer/relevance.hpp"

namespace quillmere::core::detail {
namespace {

namespace rd = quillmere::ringdecomposer;

// A larger system keeps the ring finder's rings: its shortest-path tables grow with the square of
// its atoms.
constexpr std::size_t k_max_system_atoms = 1024;
// Paths and cycles listed, all systems together: a floor plus so many per ring bond. Past it the
// caller's rings stand.
constexpr std::size_t k_min_listing_budget = 64;
constexpr std::size_t k_listing_budget_per_bond = 4;

// Which nodes reach `root` down its shortest-path DAG through candidates only (the node itself
// included); nodes outside the root's DAG stay unset.
std::vector<std::uint8_t> reaches_through_candidates(const rd::ShortestPathTables& t, std::size_t root,
                                                     std::span<const std::uint8_t> candidate) {
  std::vector<std::size_t> by_distance;
  for (std::size_t v = 0; v < t.n; ++v) {
    if (v != root && t.reachable(root, v)) by_distance.push_back(v);
  }
  std::ranges::stable_sort(by_distance, {}, [&](std::size_t v) { return *t.dist(root, v); });
  std::vector<std::uint8_t> ok(t.n, 0);
  ok[root] = candidate[root];
  for (std::size_t v : by_distance) {
    if (candidate[v] == 0) continue;
    for (std::uint32_t u : t.dag_preds(root, v)) {
      if (ok[u] != 0) {
        ok[v] = 1;
        break;
      }
    }
  }
  return ok;
}

// Appends every DAG path from `from` down to `root` through `ok` nodes, each listed from `from` to
// `root`. False when the budget runs out first. Every node walked reaches the root, so each step
// ends in a path.
bool list_paths(const rd::ShortestPathTables& t, std::size_t root, std::size_t from, std::span<const std::uint8_t> ok,
                std::vector<std::vector<std::size_t>>& out, std::size_t& budget) {
  if (ok[from] == 0) return true;
  std::vector<std::size_t> path{from};
  std::vector<std::size_t> next{0};  // per depth: the next predecessor to try
  while (!path.empty()) {
    const std::size_t v = path.back();
    if (v == root) {
      if (budget == 0) return false;
      --budget;
      out.push_back(path);
      path.pop_back();
      next.pop_back();
      continue;
    }
    const auto preds = t.dag_preds(root, v);
    std::size_t k = next.back();
    while (k < preds.size() && ok[preds[k]] == 0) ++k;
    if (k == preds.size()) {
      path.pop_back();
      next.pop_back();
      continue;
    }
    next.back() = k + 1;
    path.push_back(preds[k]);
    next.push_back(0);
  }
  return true;
}

// The cover test's tables, kept per thread between calls (`platform::ThreadScratch`): the test runs
// for nearly every molecule read. Each call sizes and clears what it uses.
struct CoverTables {
  std::vector<std::uint8_t> keep, ring_bond, rings_of_bond, atom_seen;
  std::vector<std::uint64_t> first_ring, ring_parent, atom_parent;
};

// Rings glued bond to bond in a tree (fused strips and branches: naphthalene, phenanthrene, the
// steroids) are the inner faces of an outerplanar graph, where any other cycle encloses two or more
// faces and is longer than each, so a sum of shorter cycles: the rings are its only relevant ones.
// The counts tell such rings (`tables.keep` picks them): each bond in one or two, each pair sharing one
// bond at most, the sharing pairs a forest, and no atom shared beyond the shared bonds' ends.
bool glued_in_trees(const CompactIndexRows& atom_rings, const CompactIndexRows& bond_rings, std::uint64_t bond_count,
                    std::uint64_t atom_count, CoverTables& tables) {
  const std::vector<std::uint8_t>& keep = tables.keep;
  const std::uint64_t ring_count = bond_rings.row_count();
  std::vector<std::uint8_t>& rings_of_bond = tables.rings_of_bond;
  rings_of_bond.assign(bond_count, 0);
  // Read only for a bond already counted, whose entry this call wrote.
  std::vector<std::uint64_t>& first_ring = tables.first_ring;
  first_ring.resize(bond_count);
  std::vector<std::uint64_t>& parent = tables.ring_parent;
  parent.resize(ring_count);
  for (std::uint64_t r = 0; r < ring_count; ++r) parent[r] = r;
  const auto group = [&](std::uint64_t r) {
    while (parent[r] != r) r = parent[r] = parent[parent[r]];
    return r;
  };
  // The kept rings' distinct atoms, counted by marks (the ring state's atoms are below the count;
  // the marks grow for any that is not).
  std::vector<std::uint8_t>& seen = tables.atom_seen;
  seen.assign(atom_count, 0);
  std::size_t atom_sum = 0, shared = 0, distinct = 0;
  for (std::uint64_t r = 0; r < ring_count; ++r) {
    if (keep[r] == 0) continue;
    atom_sum += atom_rings.row(r).size();
    for (std::uint64_t a : atom_rings.row(r)) {
      if (a >= seen.size()) seen.resize(a + 1, 0);
      if (seen[a] == 0) ++distinct;
      seen[a] = 1;
    }
    for (std::uint64_t b : bond_rings.row(r)) {
      if (rings_of_bond[b] >= 2) return false;
      if (rings_of_bond[b]++ == 0) {
        first_ring[b] = r;
        continue;
      }
      // A pair sharing two bonds, or a ring of pairs, joins two rings already joined.
      const std::uint64_t a = group(first_ring[b]), c = group(r);
      if (a == c) return false;
      parent[a] = c;
      ++shared;
    }
  }
  return distinct + 2 * shared == atom_sum;
}

// Whether the kept rings through candidate atoms alone are all the relevant cycles such atoms
// make: glued in trees, and as many as the cycles of the ring bonds between candidate atoms need
// (the rank of that graph), so every such cycle is a sum of them.
bool candidate_rings_cover_their_cycles(const model::Topology& topology, const CompactIndexRows& atom_rings,
                                        const CompactIndexRows& bond_rings, std::span<const std::uint8_t> candidate) {
  const auto is_candidate = [&](std::uint64_t a) { return a < candidate.size() && candidate[a] != 0; };
  const platform::ThreadScratch<CoverTables> tables(topology.atom_count() > platform::k_kept_atoms ||
                                                    topology.bond_count() > platform::k_kept_atoms);
  std::vector<std::uint8_t>& keep = tables->keep;
  keep.assign(bond_rings.row_count(), 0);
  std::size_t kept = 0;
  std::vector<std::uint8_t>& ring_bond = tables->ring_bond;
  ring_bond.assign(topology.bond_count(), 0);
  for (std::uint64_t r = 0; r < bond_rings.row_count(); ++r) {
    for (std::uint64_t b : bond_rings.row(r)) ring_bond[b] = 1;
    if (bond_rings.row(r).empty() || atom_rings.row(r).size() != bond_rings.row(r).size()) continue;
    if (!std::ranges::all_of(atom_rings.row(r), is_candidate)) continue;
    keep[r] = 1;
    ++kept;
  }
  if (!glued_in_trees(atom_rings, bond_rings, topology.bond_count(), topology.atom_count(), *tables)) return false;
  // Rank: edges less nodes plus components, over the candidate atoms.
  std::vector<std::uint64_t>& parent = tables->atom_parent;
  parent.resize(topology.atom_count());
  for (std::uint64_t a = 0; a < parent.size(); ++a) parent[a] = a;
  const auto root = [&](std::uint64_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  std::size_t rank = 0;
  for (std::uint64_t b = 0; b < topology.bond_count(); ++b) {
    if (ring_bond[b] == 0) continue;
    const model::Bond& bond = topology.bond(BondId{b});
    if (!is_candidate(index(bond.begin)) || !is_candidate(index(bond.end))) continue;
    const std::uint64_t u = root(index(bond.begin)), v = root(index(bond.end));
    if (u == v) {
      ++rank;
    } else {
      parent[u] = v;
    }
  }
  return rank == kept;
}

struct Cycle {
  std::vector<std::size_t> edges;  // sorted input edge ids
  std::vector<std::uint64_t> atoms;
};

// Past so many independent cycles in one connected set of ring bonds the listing is cheaper than
// the 2^k sums of the cycle space.
constexpr std::size_t k_max_space_rank = 10;
constexpr std::uint32_t k_no_node = static_cast<std::uint32_t>(-1);

// The cycle-space test's tables, kept per thread like the cover test's. Edges are ring bonds, nodes
// their atoms, both numbered within their connected set (a "part"); a part has at most 64 edges, so
// a set of its edges is one word.
struct SpaceTables {
  std::vector<std::uint8_t> ring_bond;
  std::vector<std::uint64_t> parent;      // per atom: union-find over the ring bonds
  std::vector<std::uint32_t> part_of;     // per atom: its part, or k_no_node
  std::vector<std::uint32_t> node_of;     // per atom: its node within the part
  std::vector<std::uint64_t> edges;       // ring bonds, grouped by part, in bond order within one
  std::vector<std::uint32_t> part_edges;  // per part: offset into `edges`
  std::vector<std::uint32_t> part_nodes;  // per part: offset into `incident` and `node_atom`
  std::vector<std::uint64_t> incident;    // per node: the part's edges at it
  std::vector<std::uint64_t> node_atom;
  std::vector<std::uint32_t> end_a, end_b;  // per edge of the current part: its nodes
  std::vector<std::uint64_t> tree_path, fundamental, ring_mask;
  std::vector<std::uint32_t> ring_part, queue, count, distance;
  std::vector<std::uint64_t> ways;
  std::vector<std::uint8_t> reached;
};

// The other end of edge `e` of the current part from node `x`.
std::uint32_t across(const SpaceTables& t, std::uint32_t e, std::uint32_t x) {
  return t.end_a[e] == x ? t.end_b[e] : t.end_a[e];
}

}  // namespace

// Why an empty answer here gives the rings the listing gives. Whatever the listing lists is a simple
// cycle of ring bonds through candidate atoms alone, of a size a kept ring of its system has. Each
// connected set of ring bonds with three candidate atoms or more is taken whole: a spanning tree
// gives a basis of its cycle space, and the 2^k - 1 sums of basis cycles are every non-empty even
// subgraph, so among them every simple cycle. When each such cycle of a kept size through candidates
// alone is a kept ring (the same bonds, which the caller compares), the listing holds kept rings
// only, and the caller drops each: the ones it keeps as candidates by their bonds, the others by the
// same size, dummy and bond-order tests that kept them out. What is left is the listing's bound,
// past which it answers nothing instead; it counts one a listed path and one a listed cycle. A
// family of weight w holds a simple cycle of weight w of its own (its prototype, whose last atom in
// the family order is the root), so there are no more families than such cycles. Its paths are
// shortest paths of length d = (w - 1) / 2 (rounded down) between two fixed atoms, and a shortest path
// between two atoms of a system stays in it, so there are at most N of them, the most shortest paths
// between two atoms d apart in the part (also at most 1 + the count of non-empty even subgraphs of 2d
// bonds or fewer: two such paths add up to one, distinct for distinct paths); a family lists at most
// 2N + N * N. When that sum over the kept sizes stays within the bound, the listing never reaches it.
bool kept_rings_hold_relevant_cycles(const model::Topology& topology, const CompactIndexRows& atom_rings,
                                     const CompactIndexRows& bond_rings, std::span<const std::uint8_t> candidate) {
  const std::uint64_t atom_count = topology.atom_count();
  const std::uint64_t bond_count = topology.bond_count();
  const auto is_candidate = [&](std::uint64_t a) { return a < candidate.size() && candidate[a] != 0; };
  const platform::ThreadScratch<SpaceTables> scratch(atom_count > platform::k_kept_atoms ||
                                                     bond_count > platform::k_kept_atoms);
  SpaceTables& t = *scratch;
  t.ring_bond.assign(bond_count, 0);
  for (std::uint64_t b : bond_rings.entries()) {
    if (b >= bond_count) return false;
    t.ring_bond[b] = 1;
  }
  t.parent.resize(atom_count);
  for (std::uint64_t a = 0; a < atom_count; ++a) t.parent[a] = a;
  const auto root = [&](std::uint64_t a) {
    while (t.parent[a] != a) a = t.parent[a] = t.parent[t.parent[a]];
    return a;
  };
  std::uint64_t ring_bonds = 0;
  for (std::uint64_t b = 0; b < bond_count; ++b) {
    if (t.ring_bond[b] == 0) continue;
    const model::Bond& bond = topology.bond(BondId{b});
    const std::uint64_t u = index(bond.begin), v = index(bond.end);
    if (u == v || u >= atom_count || v >= atom_count) return false;
    // One bond between the two atoms, so the rings' bonds found from their atoms are these.
    std::size_t between = 0;
    for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{u})) between += e.neighbor == bond.end ? 1 : 0;
    if (between != 1) return false;
    const std::uint64_t ru = root(u), rv = root(v);
    if (ru != rv) t.parent[ru] = rv;
    ++ring_bonds;
  }
  // Parts in the order of their first bond; edges and nodes numbered in bond order.
  t.part_of.assign(atom_count, k_no_node);
  t.node_of.assign(atom_count, k_no_node);
  t.part_edges.clear();
  std::vector<std::uint32_t>& edge_count_of = t.count;  // per part, while grouping
  edge_count_of.clear();
  std::uint32_t parts = 0;
  for (std::uint64_t b = 0; b < bond_count; ++b) {
    if (t.ring_bond[b] == 0) continue;
    const std::uint64_t r = root(index(topology.bond(BondId{b}).begin));
    if (t.part_of[r] == k_no_node) {
      t.part_of[r] = parts++;
      edge_count_of.push_back(0);
    }
    if (++edge_count_of[t.part_of[r]] > 64) return false;
  }
  t.part_edges.assign(parts + 1, 0);
  for (std::uint32_t p = 0; p < parts; ++p) t.part_edges[p + 1] = t.part_edges[p] + edge_count_of[p];
  t.edges.resize(ring_bonds);
  std::ranges::fill(edge_count_of, 0);
  for (std::uint64_t b = 0; b < bond_count; ++b) {
    if (t.ring_bond[b] == 0) continue;
    const std::uint32_t p = t.part_of[root(index(topology.bond(BondId{b}).begin))];
    t.edges[t.part_edges[p] + edge_count_of[p]++] = b;
  }
  // Nodes within each part, and the edges at each node.
  t.part_nodes.assign(parts + 1, 0);
  t.incident.clear();
  t.node_atom.clear();
  std::vector<std::uint32_t>& node_count = edge_count_of;
  std::ranges::fill(node_count, 0);
  for (std::uint32_t p = 0; p < parts; ++p) {
    t.part_nodes[p] = static_cast<std::uint32_t>(t.incident.size());
    for (std::uint32_t e = 0; e < t.part_edges[p + 1] - t.part_edges[p]; ++e) {
      const model::Bond& bond = topology.bond(BondId{t.edges[t.part_edges[p] + e]});
      for (std::uint64_t a : {index(bond.begin), index(bond.end)}) {
        if (t.node_of[a] == k_no_node) {
          t.node_of[a] = node_count[p]++;
          t.incident.push_back(0);
          t.node_atom.push_back(a);
        }
        t.incident[t.part_nodes[p] + t.node_of[a]] |= std::uint64_t{1} << e;
      }
    }
  }
  t.part_nodes[parts] = static_cast<std::uint32_t>(t.incident.size());
  for (std::uint64_t a = 0; a < atom_count; ++a) {
    t.part_of[a] = t.node_of[a] == k_no_node ? k_no_node : t.part_of[root(a)];
  }
  // Each kept ring as a set of its part's edges, from its atoms in order as the caller finds its
  // bonds; a ring that is not a simple cycle of ring bonds matches nothing.
  const std::uint64_t ring_count = atom_rings.row_count();
  t.ring_mask.assign(ring_count, 0);
  t.ring_part.assign(ring_count, k_no_node);
  for (std::uint64_t r = 0; r < ring_count; ++r) {
    const auto ring = atom_rings.row(r);
    if (ring.size() < 3 || ring.size() > 64) continue;
    const std::uint64_t first = ring[0];
    if (first >= atom_count || t.part_of[first] == k_no_node) continue;
    const std::uint32_t p = t.part_of[first];
    std::uint64_t mask = 0;
    bool simple = true;
    for (std::size_t k = 0; k < ring.size() && simple; ++k) {
      const std::uint64_t a = ring[k], b = ring[(k + 1) % ring.size()];
      simple = a < atom_count && b < atom_count && t.part_of[a] == p && t.part_of[b] == p;
      if (!simple) break;
      const std::uint64_t* incident = t.incident.data() + t.part_nodes[p];
      const std::uint64_t shared = incident[t.node_of[a]] & incident[t.node_of[b]];
      simple = shared != 0;
      mask |= shared;
    }
    if (!simple || static_cast<std::size_t>(std::popcount(mask)) != ring.size()) continue;
    t.ring_mask[r] = mask;
    t.ring_part[r] = p;
  }

  const std::uint64_t bound = k_min_listing_budget + k_listing_budget_per_bond * ring_bonds;
  std::uint64_t listed = 0;
  for (std::uint32_t p = 0; p < parts; ++p) {
    const std::uint32_t m = t.part_edges[p + 1] - t.part_edges[p];
    const std::uint32_t n = t.part_nodes[p + 1] - t.part_nodes[p];
    const std::uint64_t* incident = t.incident.data() + t.part_nodes[p];
    std::uint64_t candidate_edges = 0;
    t.end_a.resize(m);
    t.end_b.resize(m);
    for (std::uint32_t e = 0; e < m; ++e) {
      const model::Bond& bond = topology.bond(BondId{t.edges[t.part_edges[p] + e]});
      t.end_a[e] = t.node_of[index(bond.begin)];
      t.end_b[e] = t.node_of[index(bond.end)];
      if (is_candidate(index(bond.begin)) && is_candidate(index(bond.end))) candidate_edges |= std::uint64_t{1} << e;
    }
    std::size_t candidates = 0;
    for (std::uint32_t v = 0; v < n; ++v) candidates += is_candidate(t.node_atom[t.part_nodes[p] + v]) ? 1 : 0;
    // The listing passes over systems with fewer.
    if (candidates < 3) continue;
    const std::size_t rank = m + 1 - n;
    if (rank > k_max_space_rank) return false;
    // Ring sizes the listing keeps for the systems of this part.
    std::array<std::uint8_t, 65> kept_size{};
    for (std::uint64_t r = 0; r < bond_rings.row_count(); ++r) {
      const auto row = bond_rings.row(r);
      if (row.empty() || atom_rings.row(r).size() != row.size()) continue;
      const std::uint64_t a = index(topology.bond(BondId{row.front()}).begin);
      if (t.part_of[a] == p && row.size() <= 64) kept_size[row.size()] = 1;
    }
    // A basis of the cycle space: the tree path from node 0 to each node, and each edge off the tree
    // closed by the paths to its ends.
    t.tree_path.assign(n, 0);
    t.queue.assign(1, 0);
    std::vector<std::uint8_t>& reached = t.reached;
    reached.assign(n, 0);
    reached[0] = 1;
    std::uint64_t tree = 0;
    for (std::size_t head = 0; head < t.queue.size(); ++head) {
      const std::uint32_t x = t.queue[head];
      for (std::uint64_t bits = incident[x]; bits != 0; bits &= bits - 1) {
        const auto e = static_cast<std::uint32_t>(std::countr_zero(bits));
        const std::uint32_t y = across(t, e, x);
        if (reached[y] != 0) continue;
        reached[y] = 1;
        tree |= std::uint64_t{1} << e;
        t.tree_path[y] = t.tree_path[x] | std::uint64_t{1} << e;
        t.queue.push_back(y);
      }
    }
    t.fundamental.clear();
    for (std::uint32_t e = 0; e < m; ++e) {
      if ((tree >> e & 1) != 0) continue;
      t.fundamental.push_back(t.tree_path[t.end_a[e]] ^ t.tree_path[t.end_b[e]] ^ std::uint64_t{1} << e);
    }
    if (t.fundamental.size() != rank) return false;
    // Every non-empty sum, in Gray-code order, counted by size; a simple cycle of a kept size
    // through candidates alone must be a kept ring.
    std::array<std::uint32_t, 65> sums_of_size{}, cycles_of_size{};
    std::uint64_t sum = 0;
    for (std::uint64_t i = 1; i < std::uint64_t{1} << rank; ++i) {
      sum ^= t.fundamental[std::countr_zero(i)];
      const auto size = static_cast<std::uint32_t>(std::popcount(sum));
      ++sums_of_size[size];
      if (kept_size[size] == 0) continue;
      // Every atom of an even subgraph has an even count of its bonds; two at each makes disjoint
      // cycles, and one walk round tells a single one.
      bool simple = true;
      for (std::uint32_t v = 0; v < n && simple; ++v) simple = std::popcount(sum & incident[v]) <= 2;
      if (!simple) continue;
      const auto start = static_cast<std::uint32_t>(std::countr_zero(sum));
      std::uint32_t came = start, at = t.end_b[start], walked = 1;
      while (at != t.end_a[start]) {
        came = static_cast<std::uint32_t>(std::countr_zero(sum & incident[at] & ~(std::uint64_t{1} << came)));
        at = across(t, came, at);
        ++walked;
      }
      if (walked != size) continue;
      ++cycles_of_size[size];
      if ((sum & ~candidate_edges) != 0) continue;
      bool kept = false;
      for (std::uint64_t r = 0; r < ring_count && !kept; ++r) kept = t.ring_part[r] == p && t.ring_mask[r] == sum;
      if (!kept) return false;
    }
    // The families of each kept size, and the paths and cycles each lists: first by the even
    // subgraphs, then, where that passes the bound (porphyrins), by the shortest paths counted.
    const auto families_list = [&](auto&& paths_of) {
      std::uint64_t sum_listed = 0;
      for (std::uint32_t size = 3; size <= m; ++size) {
        if (cycles_of_size[size] == 0) continue;
        const std::uint64_t paths = paths_of((size - 1) / 2);
        sum_listed += cycles_of_size[size] * (2 * paths + paths * paths);
      }
      return sum_listed;
    };
    const auto even_paths = [&](std::uint32_t half) {
      std::uint64_t paths = 1;
      for (std::uint32_t k = 1; k <= 2 * half; ++k) paths += sums_of_size[k];
      return paths;
    };
    std::uint64_t part_listed = families_list(even_paths);
    if (listed + part_listed > bound) {
      // The most shortest paths between two nodes at each distance, counted from every node.
      std::array<std::uint64_t, 65> most_paths{};
      for (std::uint32_t r = 0; r < n; ++r) {
        t.distance.assign(n, k_no_node);
        t.ways.assign(n, 0);
        t.distance[r] = 0;
        t.ways[r] = 1;
        t.queue.assign(1, r);
        for (std::size_t head = 0; head < t.queue.size(); ++head) {
          const std::uint32_t x = t.queue[head];
          for (std::uint64_t bits = incident[x]; bits != 0; bits &= bits - 1) {
            const std::uint32_t y = across(t, static_cast<std::uint32_t>(std::countr_zero(bits)), x);
            if (t.distance[y] == k_no_node) {
              t.distance[y] = t.distance[x] + 1;
              t.queue.push_back(y);
            }
            if (t.distance[y] == t.distance[x] + 1) t.ways[y] += t.ways[x];
          }
        }
        for (std::uint32_t v = 0; v < n; ++v) {
          most_paths[t.distance[v]] = std::max(most_paths[t.distance[v]], t.ways[v]);
        }
      }
      part_listed = families_list([&](std::uint32_t half) { return std::min(even_paths(half), most_paths[half]); });
    }
    listed += part_listed;
    if (listed > bound) return false;
  }
  return true;
}

std::optional<IndexRows> relevant_candidate_cycles(const model::Topology& topology, const CompactIndexRows& atom_rings,
                                                   const CompactIndexRows& bond_rings,
                                                   std::span<const std::uint8_t> candidate) {
  // Without three candidate atoms there is no cycle to list; the count stops at the third.
  std::size_t candidates = 0;
  for (std::size_t a = 0; a < candidate.size() && candidates < 3; ++a) candidates += candidate[a] != 0 ? 1 : 0;
  if (candidates < 3) return IndexRows{};
  const std::uint64_t bond_count = topology.bond_count();
  for (std::uint64_t b : bond_rings.entries()) {
    if (b >= bond_count) return std::nullopt;
  }

  // Most molecules stop here: their candidate rings are fused strips and branches, or alone.
  if (candidate_rings_cover_their_cycles(topology, atom_rings, bond_rings, candidate)) return IndexRows{};
  // Peri-fused cores and porphyrins here: their cycle space is small enough to run through whole.
  if (kept_rings_hold_relevant_cycles(topology, atom_rings, bond_rings, candidate)) return IndexRows{};
  return listed_relevant_candidate_cycles(topology, atom_rings, bond_rings, candidate);
}

std::optional<IndexRows> listed_relevant_candidate_cycles(const model::Topology& topology,
                                                          const CompactIndexRows& atom_rings,
                                                          const CompactIndexRows& bond_rings,
                                                          std::span<const std::uint8_t> candidate) {
  const std::uint64_t bond_count = topology.bond_count();
  for (std::uint64_t b : bond_rings.entries()) {
    if (b >= bond_count) return std::nullopt;
  }
  std::vector<std::uint8_t> ring_bond(bond_count, 0);
  for (std::uint64_t b : bond_rings.entries()) ring_bond[b] = 1;

  // Edges in bond order, so the graph does not depend on the order the rings were kept in.
  rd::DecomposerGraph graph(topology.atom_count());
  constexpr std::size_t k_none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> edge_of_bond(bond_count, k_none);
  std::size_t edge_count = 0;
  for (std::uint64_t b = 0; b < bond_count; ++b) {
    if (ring_bond[b] == 0) continue;
    const model::Bond& bond = topology.bond(BondId{b});
    auto edge = graph.add_edge(index(bond.begin), index(bond.end));
    if (!edge) return std::nullopt;
    edge_of_bond[b] = *edge;
    ++edge_count;
  }
  std::size_t budget = k_min_listing_budget + k_listing_budget_per_bond * edge_count;

  const std::vector<rd::BiconnectedComponent> systems = rd::split_biconnected_components(graph);
  std::vector<std::size_t> system_of_edge(edge_count, k_none);
  for (std::size_t s = 0; s < systems.size(); ++s) {
    for (std::size_t e : systems[s].edges) system_of_edge[e] = s;
  }
  std::vector<std::vector<std::size_t>> kept_sizes(systems.size());
  for (std::uint64_t r = 0; r < bond_rings.row_count(); ++r) {
    const auto row = bond_rings.row(r);
    if (row.empty() || atom_rings.row(r).size() != row.size()) continue;
    const std::size_t s = system_of_edge[edge_of_bond[row.front()]];
    if (s != k_none) kept_sizes[s].push_back(row.size());
  }

  std::vector<Cycle> cycles;
  std::vector<std::uint8_t> local_candidate;
  std::vector<std::vector<std::size_t>> from_p, from_q;
  std::vector<std::uint8_t> on_path;
  for (std::size_t s = 0; s < systems.size(); ++s) {
    const rd::BiconnectedComponent& system = systems[s];
    const std::size_t n = system.nodes.size();
    local_candidate.assign(n, 0);
    std::size_t candidates = 0;
    for (std::size_t v = 0; v < n; ++v) {
      local_candidate[v] = system.nodes[v] < candidate.size() && candidate[system.nodes[v]] != 0 ? 1 : 0;
      candidates += local_candidate[v];
    }
    if (candidates < 3) continue;
    if (n > k_max_system_atoms) return std::nullopt;
    rd::ShortestPathTables tables = rd::build_shortest_path_tables(system.graph);
    std::vector<rd::CycleFamily> families = rd::find_cycle_families(system.graph, tables);
    if (families.empty()) continue;
    (void)rd::classify_cycle_families(system.graph, tables, families);
    std::vector<std::vector<std::uint8_t>> ok_of_root(n);
    on_path.assign(n, 0);
    for (const rd::CycleFamily& f : families) {
      if (!f.relevant || std::ranges::find(kept_sizes[s], f.weight) == kept_sizes[s].end()) continue;
      if (f.kind == rd::CycleFamilyKind::Even && local_candidate[*f.apex] == 0) continue;
      std::vector<std::uint8_t>& ok = ok_of_root[f.root];
      if (ok.empty()) ok = reaches_through_candidates(tables, f.root, local_candidate);
      from_p.clear();
      from_q.clear();
      if (!list_paths(tables, f.root, f.p, ok, from_p, budget)) return std::nullopt;
      if (!list_paths(tables, f.root, f.q, ok, from_q, budget)) return std::nullopt;
      for (const std::vector<std::size_t>& a : from_p) {
        for (std::size_t v : a) on_path[v] = 1;
        for (const std::vector<std::size_t>& b : from_q) {
          // The two paths meet at the root alone.
          if (std::any_of(b.begin(), b.end() - 1, [&](std::size_t v) { return on_path[v] != 0; })) continue;
          if (budget == 0) return std::nullopt;
          --budget;
          std::vector<std::size_t> nodes(a.rbegin(), a.rend());
          if (f.kind == rd::CycleFamilyKind::Even) nodes.push_back(*f.apex);
          nodes.insert(nodes.end(), b.begin(), b.end() - 1);
          Cycle c;
          for (std::size_t k = 0; k < nodes.size(); ++k) {
            auto e = system.graph.edge_id(nodes[k], nodes[(k + 1) % nodes.size()]);
            if (!e) return std::nullopt;
            c.edges.push_back(system.edges[*e]);
            c.atoms.push_back(system.nodes[nodes[k]]);
          }
          std::ranges::sort(c.edges);
          cycles.push_back(std::move(c));
        }
        for (std::size_t v : a) on_path[v] = 0;
      }
    }
  }
  std::ranges::sort(cycles, {}, &Cycle::edges);
  const auto repeated = std::ranges::unique(cycles, {}, &Cycle::edges);
  cycles.erase(repeated.begin(), repeated.end());
  IndexRows out;
  for (const Cycle& c : cycles) out.push_row(c.atoms);
  return out;
}

}  // namespace quillmere::core::detail
