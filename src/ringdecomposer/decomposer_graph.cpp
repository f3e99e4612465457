// Decomposition graph and biconnected components (Tarjan's low-link method, iterative).
#include "quillmere/ringdecomposer/decomposer_graph.hpp"

#include <algorithm>
#include <limits>

namespace quillmere::ringdecomposer {

// Keeps a simple undirected graph and splits it into biconnected components. add_edge rejects
// loops, repeats and nodes out of range, and numbers edges in the order added, so an id is also
// the position in edges_. adjacency turns that list into flat rows, which the split walks depth
// first while edges wait on a stack for their component to close. Each component with at least two
// edges is then copied into its own graph with local node numbers.
Result<std::size_t, RingDecomposerError> DecomposerGraph::add_edge(std::size_t from, std::size_t to) {
  if (from >= node_count_) return fail(RingDecomposerError{RingDecomposerError::NodeOutOfRange{from, node_count_}});
  if (to >= node_count_) return fail(RingDecomposerError{RingDecomposerError::NodeOutOfRange{to, node_count_}});
  if (from == to) return fail(RingDecomposerError{RingDecomposerError::SelfLoop{from}});
  const std::size_t low = std::min(from, to);
  const std::size_t high = std::max(from, to);
  const std::size_t id = edges_.size();
  if (!edge_index_.try_emplace(key(low, high), id).second) {
    return fail(RingDecomposerError{RingDecomposerError::DuplicateEdge{from, to}});
  }
  edges_.push_back({id, low, high});
  return id;
}

// The order of the ends does not matter. Testing high is enough because low is not larger, and a
// node out of range gives EdgeNotFound.
Result<std::size_t, RingDecomposerError> DecomposerGraph::edge_id(std::size_t a, std::size_t b) const {
  const std::size_t low = std::min(a, b);
  const std::size_t high = std::max(a, b);
  if (high < node_count_) {
    if (auto it = edge_index_.find(key(low, high)); it != edge_index_.end()) return it->second;
  }
  return fail(RingDecomposerError{RingDecomposerError::EdgeNotFound{a, b}});
}

AdjacencyRows DecomposerGraph::adjacency() const {
  AdjacencyRows rows;
  rows.offsets.assign(node_count_ + 1, 0);
  for (const Edge& e : edges_) {
    // Counts go one slot ahead so that the running sum gives row starts: edges 0-1 and 1-2 count
    // as 0 1 2 1 and sum to 0 1 3 4.
    ++rows.offsets[e.low + 1];
    ++rows.offsets[e.high + 1];
  }
  for (std::size_t v = 0; v < node_count_; ++v) rows.offsets[v + 1] += rows.offsets[v];
  rows.entries.resize(rows.offsets[node_count_]);
  std::vector<std::size_t> cursor(rows.offsets.begin(), rows.offsets.end() - 1);
  for (const Edge& e : edges_) {
    rows.entries[cursor[e.low]++] = {e.high, e.id};
    rows.entries[cursor[e.high]++] = {e.low, e.id};
  }
  return rows;
}

std::vector<BiconnectedComponent> split_biconnected_components(const DecomposerGraph& graph) {
  const std::size_t n = graph.node_count();
  const std::size_t m = graph.edge_count();
  const AdjacencyRows adj = graph.adjacency();
  constexpr std::size_t k_none = std::numeric_limits<std::size_t>::max();

  // Time starts at 1, so discovery 0 means not visited; components are numbered from 1 as well.
  std::vector<std::size_t> discovery(n, 0), low(n, 0);
  std::vector<std::size_t> component_of(m, 0);
  std::vector<std::size_t> edge_stack;
  std::size_t time = 0;
  std::size_t component_counter = 0;

  // An explicit frame per node on the search path replaces the recursion; `next` is the position in
  // the node's row to resume at, and `tree_edge` the edge the node was entered by.
  struct Frame {
    std::size_t node, parent, next, tree_edge;
  };
  std::vector<Frame> stack;
  for (std::size_t root = 0; root < n; ++root) {
    if (discovery[root] != 0) continue;
    discovery[root] = low[root] = ++time;
    stack.push_back({root, k_none, adj.offsets[root], k_none});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const std::size_t v = f.node;
      if (f.next < adj.offsets[v + 1]) {
        const Neighbor nb = adj.entries[f.next++];
        const std::size_t w = nb.node;
        if (discovery[w] != 0) {
          // An edge is met from both ends, so a back edge is stacked only from the node found
          // later. Skipping the parent by node is enough because the graph has no parallel edges.
          if (w != f.parent && discovery[w] < discovery[v]) {
            edge_stack.push_back(nb.edge);
            low[v] = std::min(low[v], discovery[w]);
          }
        } else {
          edge_stack.push_back(nb.edge);
          discovery[w] = low[w] = ++time;
          // This may move the frames and leave f dangling, so f is not used past it.
          stack.push_back({w, v, adj.offsets[w], nb.edge});
        }
        continue;
      }
      // v is finished: report back to its parent as the recursion's return would.
      const Frame done = f;
      stack.pop_back();
      if (stack.empty()) break;
      const std::size_t parent = stack.back().node;
      low[parent] = std::min(low[parent], low[done.node]);
      // Nothing under the finished node reaches above parent, so the edges stacked since its tree
      // edge, that one included, form one component. This holds for each child of a root, which
      // has the lowest discovery in its tree.
      if (low[done.node] >= discovery[parent]) {
        ++component_counter;
        for (;;) {
          const std::size_t e = edge_stack.back();
          edge_stack.pop_back();
          component_of[e] = component_counter;
          if (e == done.tree_edge) break;
        }
      }
    }
  }

  std::vector<std::size_t> size(component_counter + 1, 0);
  for (std::size_t c : component_of) ++size[c];
  std::vector<std::size_t> kept_index(component_counter + 1, k_none);
  std::vector<BiconnectedComponent> out;
  for (std::size_t c = 1; c <= component_counter; ++c) {
    // A single edge is a bridge, which lies on no cycle; in a simple graph the smallest kept
    // component is a triangle.
    if (size[c] >= 2) {
      kept_index[c] = out.size();
      out.emplace_back();
    }
  }
  if (out.empty()) return out;

  // Local node numbers per kept component; one map entry per (component, node) actually used.
  std::unordered_map<std::uint64_t, std::size_t> local;
  const auto local_key = [&](std::size_t comp, std::size_t node) {
    return static_cast<std::uint64_t>(comp) * static_cast<std::uint64_t>(n) + node;
  };
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> local_edges(out.size());
  for (const Edge& e : graph.edges()) {
    const std::size_t c = component_of[e.id];
    if (c == 0 || kept_index[c] == k_none) continue;
    const std::size_t k = kept_index[c];
    BiconnectedComponent& comp = out[k];
    comp.edges.push_back(e.id);
    std::size_t ends[2];
    std::size_t i = 0;
    for (std::size_t node : {e.low, e.high}) {
      // The size is read before the node is added, so a new node's local number is its position in
      // comp.nodes.
      auto [it, inserted] = local.try_emplace(local_key(k, node), comp.nodes.size());
      if (inserted) comp.nodes.push_back(node);
      ends[i++] = it->second;
    }
    local_edges[k].emplace_back(ends[0], ends[1]);
  }
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k].graph = DecomposerGraph(out[k].nodes.size());
    // Added in the order of comp.edges, so local edge i stands for the graph edge comp.edges[i].
    for (auto [a, b] : local_edges[k]) std::ignore = out[k].graph.add_edge(a, b);  // distinct, in range
  }
  return out;
}

}  // namespace quillmere::ringdecomposer
