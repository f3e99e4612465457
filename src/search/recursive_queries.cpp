// Recursive structure queries: each distinct sub-query is searched once per driver call, before the
// main search, and the atoms that can be its root are kept in the cache the leaves read.
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "match_internal.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::search::detail {

namespace {

constexpr std::string_view k_root_key = "_queryRootAtom";

// Whether `sub` is one ring of n >= 3 atoms, every atom and every bond with the same explicit test,
// searched under options whose pair tests are those tests alone: then an atom is a root exactly
// when it lies on a simple cycle of n atoms that pass the atom test, joined by bonds that pass the
// bond test, which `cycle_roots` finds without trying every labelled walk round the ring.
bool uniform_ring(const model::QueryGraph& sub, const SubstructMatchParams& params, const MatchTarget& target) {
  const std::uint64_t n = sub.atoms.size();
  if (n < 3 || sub.bonds.size() != n || sub.adjacency.size() != n) return false;
  if (params.use_chirality || params.extra_atom_check || params.extra_bond_check || params.extra_final_check ||
      params.use_generic_matchers || !params.atom_properties.empty() || !params.bond_properties.empty() ||
      !target.query_atoms.empty() || !target.query_bonds.empty())
    return false;
  for (const model::QueryAtom& a : sub.atoms) {
    if (a.predicate_origin != model::PredicateOrigin::Explicit || !(a.predicate == sub.atoms[0].predicate))
      return false;
  }
  for (const model::QueryBond& b : sub.bonds) {
    if (b.predicate_origin != model::PredicateOrigin::Explicit || b.bond.order == types::BondOrder::Dative ||
        !(b.predicate == sub.bonds[0].predicate))
      return false;
  }
  // Every atom of degree two and one walk from atom 0 reaching them all: a single ring.
  for (const auto& row : sub.adjacency)
    if (row.size() != 2) return false;
  std::uint64_t previous = 0, at = sub.adjacency[0][0].first, steps = 1;
  while (at != 0 && steps <= n) {
    const auto& row = sub.adjacency[at];
    const std::uint64_t next = row[0].first == previous ? row[1].first : row[0].first;
    previous = at;
    at = next;
    ++steps;
  }
  return at == 0 && steps == n;
}

// The atoms on a simple cycle of `size` atoms of the graph the ring's own tests allow, or nothing
// when a test fails to evaluate (the general search then reports it as it reaches it). Each atom not
// yet on a found cycle is searched from, a path going on only while it can still close within the
// size (its breadth-first distance back); every atom of a cycle found is marked.
std::optional<std::vector<bool>> cycle_roots(const MatchTarget& target, const model::QueryGraph& sub,
                                             const RecursiveMatchCache& cache, const PreparedTarget& prepared) {
  const std::uint64_t nt = target.topology->atom_count();
  const std::uint64_t size = sub.atoms.size();
  const model::Adjacency& adjacency = prepared.adjacency();
  std::vector<bool> allowed(nt, false);
  for (std::uint64_t t = 0; t < nt; ++t) {
    if (adjacency.neighbors(t).size() < 2) continue;
    auto ok = evaluate_atom_predicate(sub.atoms[0].predicate, t, target, false, &cache, prepared);
    if (!ok) return std::nullopt;
    allowed[t] = *ok;
  }
  // The graph the ring can map to; a pair of atoms joined twice is left to the general search.
  std::vector<std::vector<std::uint32_t>> edges(nt);
  for (std::uint64_t t = 0; t < nt; ++t) {
    if (!allowed[t]) continue;
    const auto row = adjacency.neighbors(t);
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::uint64_t m = index(row[i].neighbor);
      if (m == t || m >= nt || !allowed[m]) continue;
      for (std::size_t j = 0; j < i; ++j)
        if (index(row[j].neighbor) == m) return std::nullopt;
      auto ok = evaluate_bond_predicate(sub.bonds[0].predicate, target.topology->bonds()[index(row[i].bond)], prepared);
      if (!ok) return std::nullopt;
      if (*ok) edges[t].push_back(static_cast<std::uint32_t>(m));
    }
  }
  std::vector<bool> roots(nt, false);
  std::vector<std::uint32_t> distance(nt);
  std::vector<std::uint32_t> queue;
  std::vector<bool> on_path(nt, false);
  std::vector<std::uint32_t> path;
  std::vector<std::size_t> next;  // per path position, the next edge to try
  constexpr auto k_far = std::numeric_limits<std::uint32_t>::max();
  for (std::uint64_t a = 0; a < nt; ++a) {
    if (roots[a] || edges[a].size() < 2) continue;
    std::ranges::fill(distance, k_far);
    queue.assign(1, static_cast<std::uint32_t>(a));
    distance[a] = 0;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t v = queue[head];
      if (distance[v] >= size) break;
      for (const std::uint32_t w : edges[v])
        if (distance[w] == k_far) {
          distance[w] = distance[v] + 1;
          queue.push_back(w);
        }
    }
    path.assign(1, static_cast<std::uint32_t>(a));
    next.assign(1, 0);
    on_path[a] = true;
    bool found = false;
    while (!path.empty() && !found) {
      const std::uint32_t v = path.back();
      const std::size_t k = path.size();
      if (next.back() == edges[v].size()) {
        on_path[v] = false;
        path.pop_back();
        next.pop_back();
        continue;
      }
      const std::uint32_t w = edges[v][next.back()++];
      if (w == a) {
        found = k == size;
        continue;
      }
      if (k == size || on_path[w] || distance[w] > size - k) continue;
      on_path[w] = true;
      path.push_back(w);
      next.push_back(0);
    }
    for (const std::uint32_t v : path) {
      roots[v] = true;
      on_path[v] = false;
    }
  }
  return roots;
}

Result<void, SubstructMatchError> prepare_leaf(const MatchTarget& target, const model::RecursiveStructureQuery& leaf,
                                               const SubstructMatchParams& params, RecursiveMatchCache& cache,
                                               const PreparedTarget& prepared) {
  RecursiveQueryKey key = RecursiveQueryKey::of(leaf);
  if (cache.contains(key)) return {};
  const std::uint64_t nt = target.topology->atom_count();
  std::vector<bool> row(nt, false);
  if (const model::QueryGraph* sub = leaf.query_graph.get()) {
    SubstructMatchParams sub_params = params;
    sub_params.uniquify = false;
    sub_params.max_matches = std::max(params.max_matches, params.max_recursive_matches);
    QM_TRY_VOID(prepare_query_recursion(target, *sub, sub_params, cache, prepared));
    std::int32_t root = 0;
    const model::PropertyValue* stored = sub->props.get(k_root_key);
    if (stored != nullptr) {
      auto r = model::property_value_to_i32(*stored);
      if (!r) return fail(SubstructMatchError::PropertyInteger{std::string(k_root_key), std::move(r).error()});
      root = *r;
    }
    std::optional<std::vector<bool>> ring_roots;
    if (root >= 0 && std::uint64_t(root) < sub->atoms.size() && uniform_ring(*sub, sub_params, target))
      ring_roots = cycle_roots(target, *sub, cache, prepared);
    if (ring_roots) {
      row = *std::move(ring_roots);
    } else if (root >= 0 && std::uint64_t(root) < sub->atoms.size()) {
      // Each target atom is recorded once as the root, and the search moves on to the next root
      // candidate after a match; so no match limit can leave later atoms of a large target
      // unrecorded, and the work stays bounded by the target's size.
      QM_TRY(MatchRows matches,
             run_matcher(target, QueryView::of(*sub), sub_params, &cache, prepared, {0, std::uint64_t(root)}));
      for (const auto& m : matches)
        if (m[std::uint64_t(root)] < nt) row[m[std::uint64_t(root)]] = true;
    } else if (stored != nullptr) {
      // A root outside the sub-query can be no match's root.
      QM_TRY(MatchRows matches, run_matcher(target, QueryView::of(*sub), sub_params, &cache, prepared,
                                           {sub_params.max_matches, std::nullopt}));
      for (std::size_t i = 0; i < matches.size(); ++i) platform::write_stderr_line("no match found for queryRootAtom");
    }
  }
  cache.emplace(std::move(key), std::move(row));
  return {};
}

}  // namespace

Result<void, SubstructMatchError> prepare_recursive_queries(const MatchTarget& target,
                                                            const model::AtomPredicateTree& tree,
                                                            const SubstructMatchParams& params,
                                                            RecursiveMatchCache& cache, const PreparedTarget& prepared) {
  using Tree = model::AtomPredicateTree;
  return std::visit(
      [&](const auto& node) -> Result<void, SubstructMatchError> {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, model::AtomPredicate>) {
          if (const auto* r = node.template get_if<model::AtomPredicate::RecursiveSmarts>())
            return prepare_leaf(target, r->value, params, cache, prepared);
          return {};
        } else if constexpr (std::is_same_v<N, Tree::Not>) {
          return prepare_recursive_queries(target, *node.operand, params, cache, prepared);
        } else {
          for (const Tree& child : node.operands)
            QM_TRY_VOID(prepare_recursive_queries(target, child, params, cache, prepared));
          return {};
        }
      },
      tree.node());
}

}  // namespace quillmere::search::detail
