// Ring queries whose atoms all carry one test and whose bonds all carry another ("*1~*~*~*~1",
// "[R]1@[R]@...@1"): a match is a simple cycle of the ring's size in the graph the two tests allow,
// so the cycles are walked directly, each path going on only while it can still close in time,
// instead of the search trying every labelled map of the ring round every cycle.
#include <algorithm>
#include <limits>
#include <set>

#include "match_internal.hpp"
#include "quillmere/search/query_evaluation.hpp"

namespace quillmere::search {
namespace detail {
namespace {

constexpr auto k_far = CycleWalk::k_far_cycle;

// Whether `query` is one ring of n >= 3 atoms, every atom and every bond with the same explicit
// test, under options whose pair tests are those tests alone (no chirality, callbacks, properties,
// generic groups or query-against-query tests, no dative pairs).
bool uniform_ring_options(const SubstructMatchParams& params, const MatchTarget& target) {
  return !(params.use_chirality || params.extra_atom_check || params.extra_bond_check || params.extra_final_check ||
           params.use_generic_matchers || !params.atom_properties.empty() || !params.bond_properties.empty() ||
           !target.query_atoms.empty() || !target.query_bonds.empty());
}

bool uniform_ring_shape(const model::QueryGraph& query) {
  const std::uint64_t n = query.atoms.size();
  if (n < 3 || query.bonds.size() != n || query.adjacency.size() != n) return false;
  for (const model::QueryAtom& a : query.atoms) {
    if (a.predicate_origin != model::PredicateOrigin::Explicit || !(a.predicate == query.atoms[0].predicate))
      return false;
  }
  for (const model::QueryBond& b : query.bonds) {
    if (b.predicate_origin != model::PredicateOrigin::Explicit || b.bond.order == types::BondOrder::Dative ||
        !(b.predicate == query.bonds[0].predicate))
      return false;
  }
  // Every atom of degree two, and one walk from atom 0 reaching them all: a single ring.
  for (const auto& row : query.adjacency)
    if (row.size() != 2) return false;
  std::uint64_t previous = 0, at = query.adjacency[0][0].first, steps = 1;
  while (at != 0 && steps <= n) {
    const auto& row = query.adjacency[at];
    const std::uint64_t next = row[0].first == previous ? row[1].first : row[0].first;
    previous = at;
    at = next;
    ++steps;
  }
  return at == 0 && steps == n;
}

bool uniform_ring(const model::QueryGraph& query, const SubstructMatchParams& params, const MatchTarget& target) {
  const std::uint64_t n = query.atoms.size();
  if (n < 3 || query.bonds.size() != n) return false;
  return uniform_ring_options(params, target) && uniform_ring_shape(query);
}

// Per target atom, the atoms it is joined to by a bond the ring's bond test allows, both ends
// passing the atom test; nothing when a test fails to evaluate or two atoms are joined twice (left
// to the search, which tells such bonds apart).
std::optional<RingEdges> ring_graph(const MatchTarget& target, const model::QueryGraph& query, RecursionRows rows,
                                    const PreparedTarget& prepared) {
  const std::uint64_t nt = target.topology->atom_count();
  const model::Adjacency& adjacency = prepared.adjacency();
  std::vector<bool> allowed(nt, false);
  for (std::uint64_t t = 0; t < nt; ++t) {
    // The search tests only atoms with as many neighbours as a ring atom has.
    if (adjacency.neighbors(t).size() < 2) continue;
    auto ok = evaluate_atom_tree(query.atoms[0].predicate, t, target, false, rows, prepared);
    if (!ok) return std::nullopt;
    allowed[t] = *ok;
  }
  RingEdges edges(nt);
  for (std::uint64_t t = 0; t < nt; ++t) {
    if (!allowed[t]) continue;
    edges.open_row(t);
    const auto row = adjacency.neighbors(t);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::uint64_t m = index(row[i].neighbor);
      if (m == t || m >= nt || !allowed[m]) continue;
      for (std::size_t j = 0; j < i; ++j)
        if (index(row[j].neighbor) == m) return std::nullopt;
      auto ok =
          evaluate_bond_predicate(query.bonds[0].predicate, target.topology->bonds()[index(row[i].bond)], prepared);
      if (!ok) return std::nullopt;
      if (*ok) edges.add(t, static_cast<std::uint32_t>(m));
    }
  }
  // An atom left with fewer than two edges lies on no cycle: peeling such atoms away until none is
  // left keeps every cycle and spares the walks the chains and side groups.
  std::vector<std::uint32_t> degree(nt), peel;
  for (std::uint64_t t = 0; t < nt; ++t) {
    degree[t] = static_cast<std::uint32_t>(edges[t].size());
    if (degree[t] < 2) peel.push_back(static_cast<std::uint32_t>(t));
  }
  while (!peel.empty()) {
    const std::uint32_t v = peel.back();
    peel.pop_back();
    for (const std::uint32_t u : edges[v])
      if (degree[u] >= 2 && --degree[u] < 2) peel.push_back(u);
    degree[v] = 0;
    edges.clear_row(v);
  }
  for (std::uint64_t t = 0; t < nt; ++t) edges.keep_if(t, [&](std::uint32_t u) { return degree[u] >= 2; });
  return edges;
}

// Walks the simple paths from `start` through atoms at or above `floor` that can still close back
// to it within `size` atoms, calling `found(path)` for each cycle of exactly `size` atoms until it
// returns false. Returns false when it was stopped.
template <class Found>
bool walk_cycles(const RingEdges& edges, CycleWalk& w, std::uint32_t start, std::uint32_t floor, std::uint64_t size,
                 Found&& found) {
  // Breadth-first distances back to the start, the bound a path must keep to.
  w.queue.assign(1, start);
  w.distance[start] = 0;
  for (std::size_t head = 0; head < w.queue.size(); ++head) {
    const std::uint32_t v = w.queue[head];
    if (w.distance[v] >= size) break;
    for (const std::uint32_t u : edges[v])
      if (u >= floor && w.distance[u] == k_far) {
        w.distance[u] = w.distance[v] + 1;
        w.queue.push_back(u);
      }
  }
  w.path.assign(1, start);
  w.next.assign(1, 0);
  w.on_path[start] = true;
  bool go = true;
  while (!w.path.empty() && go) {
    const std::uint32_t v = w.path.back();
    const std::size_t k = w.path.size();
    if (w.next.back() == edges[v].size()) {
      w.on_path[v] = false;
      w.path.pop_back();
      w.next.pop_back();
      continue;
    }
    const std::uint32_t u = edges[v][w.next.back()++];
    if (u == start) {
      if (k == size) go = found(w.path);
      continue;
    }
    if (k == size || u < floor || w.on_path[u] || w.distance[u] > size - k) continue;
    w.on_path[u] = true;
    w.path.push_back(u);
    w.next.push_back(0);
  }
  for (const std::uint32_t v : w.path) w.on_path[v] = false;
  for (const std::uint32_t v : w.queue) w.distance[v] = k_far;
  return go;
}

}  // namespace

std::optional<std::vector<bool>> uniform_ring_roots(const MatchTarget& target, const model::QueryGraph& sub,
                                                    const SubstructMatchParams& params,
                                                    const RecursiveMatchCache& cache, const PreparedTarget& prepared) {
  if (!uniform_ring(sub, params, target)) return std::nullopt;
  auto edges = ring_graph(target, sub, {&cache, nullptr}, prepared);
  if (!edges) return std::nullopt;
  const std::size_t nt = edges->size();
  std::vector<bool> roots(nt, false);
  CycleWalk walk(nt);
  // An atom on a cycle found from an earlier start needs no walk of its own.
  for (std::size_t a = 0; a < nt; ++a) {
    if (roots[a] || (*edges)[a].size() < 2) continue;
    walk_cycles(*edges, walk, static_cast<std::uint32_t>(a), 0, sub.atoms.size(),
                [&](const std::vector<std::uint32_t>& path) {
                  for (const std::uint32_t v : path) roots[v] = true;
                  return false;
                });
  }
  return roots;
}

std::optional<RingCycles> RingCycles::build(const MatchTarget& target, const model::QueryGraph& sub,
                                            const SubstructMatchParams& params, RecursionRows rows,
                                            const PreparedTarget& prepared) {
  if (!uniform_ring(sub, params, target)) return std::nullopt;
  auto edges = ring_graph(target, sub, rows, prepared);
  if (!edges) return std::nullopt;
  return RingCycles(*std::move(edges));
}

bool RingCycles::applies(const model::QueryGraph& sub, const SubstructMatchParams& params, const MatchTarget& target,
                         const QueryFacts* facts) {
  if (facts == nullptr) return uniform_ring(sub, params, target);
  return facts->ring_shape && uniform_ring_options(params, target);
}

bool RingCycles::ring_shape(const model::QueryGraph& query) { return uniform_ring_shape(query); }

RingCycles::RingCycles(RingEdges edges) : edges_(std::move(edges)), part_size_(edges_.size(), 0), walk_(edges_.size()) {
  // A cycle lies within one connected part, so a part smaller than the ring holds none.
  std::vector<std::uint32_t>& queue = walk_.queue;
  for (std::size_t s = 0; s < edges_.size(); ++s) {
    if (part_size_[s] != 0 || edges_[s].empty()) continue;
    queue.assign(1, static_cast<std::uint32_t>(s));
    part_size_[s] = 1;
    for (std::size_t head = 0; head < queue.size(); ++head)
      for (const std::uint32_t u : edges_[queue[head]])
        if (part_size_[u] == 0) {
          part_size_[u] = 1;
          queue.push_back(u);
        }
    for (const std::uint32_t v : queue) part_size_[v] = static_cast<std::uint32_t>(queue.size());
  }
  queue.clear();
}

bool RingCycles::any_cycle(std::uint64_t size) {
  // Each cycle is met from its lowest atom, through higher ones only.
  bool found = false;
  for (std::size_t s = 0; s < edges_.size() && !found; ++s)
    if (edges_[s].size() >= 2 && part_size_[s] >= size)
      walk_cycles(edges_, walk_, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s), size,
                  [&](const std::vector<std::uint32_t>&) {
                    found = true;
                    return false;
                  });
  return found;
}

bool RingCycles::cycle_through(std::uint32_t a, std::uint64_t size, std::vector<std::uint32_t>& cycle) {
  if (a >= edges_.size() || edges_[a].size() < 2 || part_size_[a] < size) return false;
  bool found = false;
  walk_cycles(edges_, walk_, a, 0, size, [&](const std::vector<std::uint32_t>& path) {
    cycle = path;
    found = true;
    return false;
  });
  return found;
}

}  // namespace detail

std::optional<std::uint64_t> count_uniform_ring_matches(const MatchTarget& target, const model::QueryGraph& query,
                                                        const SubstructMatchParams& params,
                                                        const PreparedTarget& prepared) {
  if (!params.uniquify || !detail::uniform_ring(query, params, target) ||
      reads_recursive_queries(query.atoms[0].predicate) || !detail::check_query_supported(query))
    return std::nullopt;
  if (query.atoms.size() > target.topology->atom_count()) return 0;
  auto edges = detail::ring_graph(target, query, {}, prepared);
  if (!edges) return std::nullopt;
  // Each cycle is walked from its lowest atom, through higher ones only; the search counts the
  // distinct atom sets.
  const std::uint64_t cap = params.max_matches;
  std::set<std::vector<std::uint32_t>> sets;
  std::vector<std::uint32_t> key;
  detail::CycleWalk walk(edges->size());
  for (std::size_t s = 0; s < edges->size(); ++s) {
    if ((*edges)[s].size() < 2) continue;
    const bool go = detail::walk_cycles(*edges, walk, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s),
                                        query.atoms.size(), [&](const std::vector<std::uint32_t>& path) {
                                          key = path;
                                          std::ranges::sort(key);
                                          sets.insert(key);
                                          return cap == 0 || sets.size() < cap;
                                        });
    if (!go) break;
  }
  return sets.size();
}

}  // namespace quillmere::search
