// Recursive structure queries: each distinct sub-query is searched once per driver call, before the
// main search, and the atoms that can be its root are kept in the cache the leaves read.
#include <algorithm>
#include <optional>
#include <vector>

#include "match_internal.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::search::detail {

namespace {

constexpr std::string_view k_root_key = "_queryRootAtom";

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
    if (root >= 0 && std::uint64_t(root) < sub->atoms.size())
      ring_roots = uniform_ring_roots(target, *sub, sub_params, cache, prepared);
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
      for (std::size_t i = 0; i < matches.size(); ++i) platform::warn("no match found for queryRootAtom");
    }
  }
  cache.emplace(std::move(key), std::move(row));
  return {};
}

}  // namespace

Result<void, SubstructMatchError> prepare_recursive_queries(const MatchTarget& target,
                                                            const model::AtomPredicateTree& tree,
                                                            const SubstructMatchParams& params,
                                                            RecursiveMatchCache& cache,
                                                            const PreparedTarget& prepared) {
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
