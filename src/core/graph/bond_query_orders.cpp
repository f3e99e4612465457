// Whether a stored bond query leaves the bond order open, which leaves an atom's hydrogens uncounted.
#include <vector>

#include "graph/valence_steps.hpp"
#include "quillmere/model/query.hpp"

namespace quillmere::core {

namespace valence_steps {
namespace {

// The tree under any `Not` nodes, and whether there was one. A `Not` always holds a tree; one that
// does not is read as a leaf of no kind.
using BondTree = model::BondPredicateTree;
[[nodiscard]] const BondTree* under_nots(const BondTree& tree, bool& negated) noexcept {
  const BondTree* n = &tree;
  while (const auto* no = std::get_if<BondTree::Not>(&n->node())) {
    negated = true;
    if (!no->operand) return nullptr;
    n = no->operand.get();
  }
  return n;
}

[[nodiscard]] bool is_order_leaf(const BondTree* n) noexcept {
  const model::BondPredicate* leaf = n ? n->leaf() : nullptr;
  return leaf && leaf->get_if<model::BondPredicate::Order>();
}

[[nodiscard]] const std::vector<BondTree>* operands_of(const BondTree& n) noexcept {
  if (const auto* a = std::get_if<BondTree::And>(&n.node())) return &a->operands;
  if (const auto* o = std::get_if<BondTree::Or>(&n.node())) return &o->operands;
  if (const auto* x = std::get_if<BondTree::Xor>(&n.node())) return &x->operands;
  return nullptr;
}

}  // namespace

bool allows_several_orders(const BondTree& tree, bool order_seen) noexcept {
  bool negated = false;
  const BondTree* n = under_nots(tree, negated);
  if (!n) return false;
  if (const model::BondPredicate* leaf = n->leaf()) {
    if (leaf->get_if<model::BondPredicate::OrderIn>()) return true;
    if (leaf->get_if<model::BondPredicate::Order>()) return order_seen || negated;
    return false;
  }
  const std::vector<BondTree>* operands = operands_of(*n);
  if (!operands) return false;
  bool seen = order_seen;
  for (const BondTree& child : *operands) {
    if (allows_several_orders(child, seen)) return true;
    bool child_negated = false;
    if (is_order_leaf(under_nots(child, child_negated))) seen = true;
  }
  return false;
}

bool row_has_open_order_query(const ValenceGraph& g, std::span<const AdjacencyEntry> row) noexcept {
  for (const AdjacencyEntry& e : row) {
    const Bond& b = g.bonds[index(e.bond)];
    if (b.rare_fields.empty()) continue;  // no block, no stored query
    if (b.query() && allows_several_orders(b.query()->predicate, false)) return true;
  }
  return false;
}

}  // namespace valence_steps

bool bond_query_allows_several_orders(const model::BondPredicateTree& query) {
  return valence_steps::allows_several_orders(query, false);
}

}  // namespace quillmere::core
