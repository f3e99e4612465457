// Ring-family decomposition: per biconnected component, cycle families, relevance, path counting.
#include "quillmere/ringdecomposer/ring_families.hpp"

#include <cmath>
#include <cstdint>

#include "invariant.hpp"
#include "quillmere/ringdecomposer/relevance.hpp"

namespace quillmere::ringdecomposer {
namespace {

using detail::check;

// Floods outward from each node that is still unmarked, so the number of floods is the number of
// components. A node is marked when pushed, which keeps it from entering the stack twice; an
// isolated node counts as one component.
std::size_t connected_component_count(const DecomposerGraph& graph) {
  const AdjacencyRows adj = graph.adjacency();
  std::vector<std::uint8_t> marked(graph.node_count(), 0);
  std::vector<std::size_t> stack;
  std::size_t count = 0;
  for (std::size_t s = 0; s < graph.node_count(); ++s) {
    if (marked[s]) continue;
    ++count;
    marked[s] = 1;
    stack.push_back(s);
    while (!stack.empty()) {
      const std::size_t v = stack.back();
      stack.pop_back();
      for (const Neighbor& nb : adj.row(v)) {
        if (!marked[nb.node]) {
          marked[nb.node] = 1;
          stack.push_back(nb.node);
        }
      }
    }
  }
  return count;
}

// Marks the nodes of all DAG paths from `from` to the root.
void mark_dag_vertices(std::vector<std::uint8_t>& bits, std::size_t root, std::size_t from, const ShortestPathTables& t,
                       std::vector<std::uint8_t>& visited, std::vector<std::size_t>& stack) {
  stack.clear();
  stack.push_back(from);
  // The walk adds to `bits` without clearing them, so calls accumulate, while `visited` must come
  // in zeroed by the caller.
  visited[from] = 1;
  while (!stack.empty()) {
    const std::size_t v = stack.back();
    stack.pop_back();
    // Set before the root test, so the root is marked as well.
    bits[v] = 1;
    if (v == root) continue;
    for (std::uint32_t u : t.dag_preds(root, v)) {
      if (!visited[u]) {
        visited[u] = 1;
        stack.push_back(u);
      }
    }
  }
}

// Sums, over the member families, the paths root to q times the paths root to p, since either side
// can be chosen independently: 2 paths to q and 3 to p give 6 cycles.
Result<double, RingDecomposerError> unique_family_count(std::span<const std::size_t> members,
                                                        const std::vector<CycleFamily>& families,
                                                        const ShortestPathTables& t) {
  double sum = 0.0;
  for (std::size_t g : members) {
    const CycleFamily& f = families[g];
    QM_TRY(const double a, count_dag_paths(f.root, f.q, t));
    QM_TRY(const double b, count_dag_paths(f.root, f.p, t));
    // Must precede the multiplication: two factors below the limit have a finite product, and a
    // path count that has already become infinite is caught here too.
    if (a >= k_path_count_limit || b >= k_path_count_limit) {
      return fail(RingDecomposerError{RingDecomposerError::RelevantCycleCountOverflow{}});
    }
    const double product = a * b;
    // With both operands below about 2^1023, the addition that follows stays finite.
    if (product >= k_product_limit || sum >= k_product_limit) {
      return fail(RingDecomposerError{RingDecomposerError::RelevantCycleCountOverflow{}});
    }
    sum += product;
  }
  return sum;
}

RingFamily build_ring_family(std::span<const std::size_t> members, const std::vector<CycleFamily>& families,
                             const BiconnectedComponent& comp, const ShortestPathTables& t) {
  const std::size_t n = t.n;
  const std::size_t m = comp.graph.edge_count();
  std::vector<std::uint8_t> edge_bits(m, 0), node_bits(n, 0), visited(n, 0);
  std::vector<std::size_t> stack;
  for (std::size_t g : members) {
    const CycleFamily& f = families[g];
    const std::vector<std::uint8_t> bits = family_edge_bits(f, comp.graph, t);
    for (std::size_t e = 0; e < m; ++e) edge_bits[e] |= bits[e];
    // Another member may have another root, whose DAG gives the same node different predecessors;
    // stale marks would cut that walk short.
    std::fill(visited.begin(), visited.end(), 0);
    mark_dag_vertices(node_bits, f.root, f.q, t, visited, stack);
    std::fill(visited.begin(), visited.end(), 0);
    mark_dag_vertices(node_bits, f.root, f.p, t, visited, stack);
    // The apex joins p and q through the closing edges, so the walks from p and q do not supply
    // it.
    if (f.kind == CycleFamilyKind::Even) node_bits[*f.apex] = 1;
  }
  RingFamily family;
  // Scanning local numbers upward gives the promised node order and drops duplicates among
  // members.
  for (std::size_t v = 0; v < n; ++v) {
    if (node_bits[v]) family.nodes.push_back(comp.nodes[v]);
  }
  for (std::size_t e = 0; e < m; ++e) {
    if (edge_bits[e]) family.edges.push_back(comp.edges[e]);
  }
  return family;
}

}  // namespace

// Pushes path counts from the target toward the root in topological order. If target 3 has
// predecessors 1 and 2, and both have root 0, nodes 1 and 2 get one path each and the root gets 1
// + 1 = 2.
Result<double, RingDecomposerError> count_dag_paths(std::size_t root, std::size_t target, const ShortestPathTables& t) {
  const std::size_t n = t.n;
  const auto invalid = [&] {
    return fail(RingDecomposerError{RingDecomposerError::InvalidShortestPathDag{root, target}});
  };
  if (target >= n || root >= n) return invalid();
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::size_t> indegree(n, 0);
  std::vector<double> paths(n, 0.0);

  // Indegrees within the part of the DAG reachable from the target; every reached node but the
  // root is expanded once, so each DAG edge below the target is counted once.
  std::vector<std::size_t> stack{target};
  visited[target] = 1;
  while (!stack.empty()) {
    const std::size_t v = stack.back();
    stack.pop_back();
    if (v == root) continue;
    for (std::uint32_t u : t.dag_preds(root, v)) {
      if (!visited[u]) {
        visited[u] = 1;
        stack.push_back(u);
      }
      check(visited[u] != 0, "recursive visit initializes indegree");
      ++indegree[u];
    }
  }

  std::vector<std::size_t> ready;
  for (std::size_t v = 0; v < n; ++v) {
    if (visited[v] && indegree[v] == 0) {
      paths[v] = 1.0;
      ready.push_back(v);
    }
  }
  // An edge leading back to the target would give it a nonzero indegree, leaving it out of
  // `ready`, and is rejected here.
  if (ready.size() != 1 || ready[0] != target) return invalid();
  while (!ready.empty()) {
    const std::size_t v = ready.back();
    ready.pop_back();
    for (std::uint32_t u : t.dag_preds(root, v)) {
      // Decrementing a zero indegree would wrap around, so an edge not counted in the first walk
      // ends the call.
      if (!visited[u] || indegree[u] == 0) return invalid();
      paths[u] += paths[v];
      // A node is released only after its last incoming edge has been added, so its count is final
      // when passed on.
      if (--indegree[u] == 0) ready.push_back(u);
    }
  }
  // Still 0 if the walk never reached the root.
  return paths[root];
}

Result<RingFamilyDecomposition, RingDecomposerError> decompose_ring_families(DecomposerGraph graph) {
  // Has to come first: with no nodes the forest test below reads 0 + 0 == 0 and would return
  // success.
  if (graph.node_count() == 0) return fail(RingDecomposerError{RingDecomposerError::EmptyGraph{}});
  RingFamilyDecomposition out;
  // Components plus edges equal nodes exactly when the graph is a forest. A path of three nodes
  // gives 1 + 2 = 3 and leaves with no families and a count of 0; a triangle gives 1 + 3 = 4 and
  // goes on.
  if (connected_component_count(graph) + graph.edge_count() == graph.node_count()) {
    out.graph = std::move(graph);
    return out;
  }
  std::vector<BiconnectedComponent> components = split_biconnected_components(graph);
  double total = 0.0;
  for (const BiconnectedComponent& comp : components) {
    ShortestPathTables tables = build_shortest_path_tables(comp.graph);
    // Fills the DAGs in `tables`, which classification, counting and family building all read, so
    // it must run before them.
    std::vector<CycleFamily> families = find_cycle_families(comp.graph, tables);
    if (families.empty()) continue;
    // The result refers to families by index, so `families` must keep its order from here on.
    const FamilyClassification classes = classify_cycle_families(comp.graph, tables, families);
    double component_sum = 0.0;
    for (std::size_t u = 0; u < classes.unique_family_count(); ++u) {
      QM_TRY(const double count, unique_family_count(classes.unique_family(u), families, tables));
      component_sum += count;
      // Each count is finite, yet their sum can still reach infinity.
      if (!std::isfinite(component_sum)) {
        return fail(RingDecomposerError{RingDecomposerError::RelevantCycleCountOverflow{}});
      }
    }
    total += component_sum;
    if (!std::isfinite(total)) return fail(RingDecomposerError{RingDecomposerError::RelevantCycleCountOverflow{}});
    for (std::size_t u = 0; u < classes.unique_family_count(); ++u) {
      out.families.push_back(build_ring_family(classes.unique_family(u), families, comp, tables));
    }
  }
  // Moved only now because the split above reads the graph; the components carry their own graphs
  // and number maps.
  out.graph = std::move(graph);
  out.relevant_cycle_count = total;
  return out;
}

}  // namespace quillmere::ringdecomposer
