// Placeholder fill of query graphs: drawn heavy-atom degrees and ring-bond counts.
#include "quillmere/search/query_placeholders.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillmere::search {

namespace {

using model::AtomPredicate;
using model::AtomPredicateTree;
using model::QueryGraph;

constexpr std::int32_t k_ring_bond_placeholder = static_cast<std::int32_t>(k_drawn_count_placeholder);

// One flag per bond: set when the bond lies on a cycle, that is when it is no bridge. Bridges are
// found with an iterative depth-first search (low-link values), so deep chains cannot exhaust the
// stack. The bond leading into an atom is skipped by id, so a second bond between the same pair
// still closes a cycle.
std::vector<std::uint8_t> cycle_bonds(const QueryGraph& g) {
  const std::size_t n = g.atoms.size();
  std::vector<std::uint8_t> on_cycle(g.bonds.size(), 1);
  constexpr std::uint64_t k_unvisited = ~std::uint64_t{0};
  std::vector<std::uint64_t> order(n, k_unvisited), low(n, 0);
  struct Frame {
    std::uint64_t atom;
    std::uint64_t via_bond;  // k_unvisited at a root
    std::size_t next;        // position in the atom's adjacency row
  };
  std::vector<Frame> stack;
  std::uint64_t clock = 0;
  for (std::uint64_t root = 0; root < n; ++root) {
    if (order[root] != k_unvisited) continue;
    order[root] = low[root] = clock++;
    stack.push_back({root, k_unvisited, 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const auto& row = g.adjacency[f.atom];
      if (f.next < row.size()) {
        const auto [nbr, bond] = row[f.next++];
        if (bond == f.via_bond || nbr >= n) continue;
        if (order[nbr] == k_unvisited) {
          order[nbr] = low[nbr] = clock++;
          stack.push_back({nbr, bond, 0});
        } else if (order[nbr] < low[f.atom]) {
          low[f.atom] = order[nbr];
        }
        continue;
      }
      const Frame done = f;
      stack.pop_back();
      if (stack.empty()) break;
      const std::uint64_t parent = stack.back().atom;
      if (low[done.atom] < low[parent]) low[parent] = low[done.atom];
      if (low[done.atom] > order[parent] && done.via_bond < on_cycle.size()) on_cycle[done.via_bond] = 0;
    }
  }
  return on_cycle;
}

bool has_ring_placeholder(const AtomPredicateTree& tree, std::vector<const AtomPredicateTree*>& stack) {
  stack.assign(1, &tree);
  while (!stack.empty()) {
    const AtomPredicateTree* t = stack.back();
    stack.pop_back();
    if (const AtomPredicate* leaf = t->leaf()) {
      const auto* rbc = leaf->get_if<AtomPredicate::RingBondCount>();
      if (rbc != nullptr && rbc->value == k_ring_bond_placeholder) return true;
      continue;
    }
    std::visit(
        [&](const auto& node) {
          using N = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<N, AtomPredicateTree::Not>) {
            stack.push_back(&*node.operand);
          } else if constexpr (!std::is_same_v<N, AtomPredicate>) {
            for (const AtomPredicateTree& child : node.operands) stack.push_back(&child);
          }
        },
        t->node());
  }
  return false;
}

// Replaces the placeholders of one tree; an explicit stack keeps deep trees off the call stack.
void fill_tree(AtomPredicateTree& tree, std::uint32_t heavy_degree, std::int32_t ring_bonds,
               std::vector<AtomPredicateTree*>& stack) {
  stack.assign(1, &tree);
  while (!stack.empty()) {
    AtomPredicateTree* t = stack.back();
    stack.pop_back();
    std::visit(
        [&](auto& node) {
          using N = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<N, AtomPredicate>) {
            if (const auto* nhd = node.template get_if<AtomPredicate::NonHydrogenDegree>();
                nhd != nullptr && nhd->value == k_drawn_count_placeholder) {
              node = AtomPredicate::NonHydrogenDegree{heavy_degree};
            } else if (const auto* rbc = node.template get_if<AtomPredicate::RingBondCount>();
                       rbc != nullptr && rbc->value == k_ring_bond_placeholder) {
              node = AtomPredicate::RingBondCount{ring_bonds};
            }
          } else if constexpr (std::is_same_v<N, AtomPredicateTree::Not>) {
            stack.push_back(&*node.operand);
          } else {
            for (AtomPredicateTree& child : node.operands) stack.push_back(&child);
          }
        },
        t->node());
  }
}

}  // namespace

void resolve_query_placeholders(QueryGraph& graph) {
  std::vector<const AtomPredicateTree*> scan;
  bool ring_placeholders = false;
  for (const model::QueryAtom& a : graph.atoms) {
    if (has_ring_placeholder(a.predicate, scan)) {
      ring_placeholders = true;
      break;
    }
  }
  // Cycle membership is only worked out when some leaf asks for it.
  std::vector<std::uint8_t> on_cycle;
  if (ring_placeholders) on_cycle = cycle_bonds(graph);

  std::vector<AtomPredicateTree*> stack;
  const std::size_t n = graph.atoms.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t heavy = 0;
    std::int32_t ring_bonds = 0;
    if (i < graph.adjacency.size()) {
      for (const auto& [nbr, bond] : graph.adjacency[i]) {
        if (nbr < n) {
          const model::QueryAtom& other = graph.atoms[nbr];
          const auto& iso = other.properties.isotope;
          if (other.identity.atomic_number() != 1 || (iso && *iso > 1)) ++heavy;
        }
        if (bond < on_cycle.size() && on_cycle[bond] != 0) ++ring_bonds;
      }
    }
    model::QueryAtom& atom = graph.atoms[i];
    atom.predicate_origin = model::PredicateOrigin::Explicit;
    fill_tree(atom.predicate, heavy, ring_bonds, stack);
  }
}

}  // namespace quillmere::search
