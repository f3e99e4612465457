// Relevant cycles through candidate atoms, listed from the cycle families of each ring system.
#include "aromaticity/relevant_candidate_cycles.hpp"

#include <algorithm>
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

}  // namespace

std::optional<IndexRows> relevant_candidate_cycles(const model::Topology& topology, const CompactIndexRows& atom_rings,
                                                   const CompactIndexRows& bond_rings,
                                                   std::span<const std::uint8_t> candidate) {
  // Without three candidate atoms there is no cycle to list.
  if (std::ranges::count_if(candidate, [](std::uint8_t c) { return c != 0; }) < 3) return IndexRows{};
  const std::uint64_t bond_count = topology.bond_count();
  for (std::uint64_t b : bond_rings.entries()) {
    if (b >= bond_count) return std::nullopt;
  }

  // Most molecules stop here: their candidate rings are fused strips and branches, or alone.
  if (candidate_rings_cover_their_cycles(topology, atom_rings, bond_rings, candidate)) return IndexRows{};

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
