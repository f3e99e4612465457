// Query predicate evaluation: whether a target atom or bond satisfies a predicate tree, the
// comparison of two query trees, named-property comparison and the complex-query test.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::search {

/// Identifies a recursive sub-query within one search. A sub-query with a serial number is known
/// by the number and its source text together, so a hand-written label that repeats an automatic
/// one does not merge two different sub-queries; one without is known by the leaf's address.
struct RecursiveQueryKey {
  bool by_node = false;
  std::uint32_t serial = 0;
  std::string text{};
  const void* node = nullptr;

  [[nodiscard]] static RecursiveQueryKey of(const model::RecursiveStructureQuery& q);
  friend auto operator<=>(const RecursiveQueryKey& a, const RecursiveQueryKey& b) {
    return std::tie(a.by_node, a.serial, a.text, a.node) <=> std::tie(b.by_node, b.serial, b.text, b.node);
  }
  friend bool operator==(const RecursiveQueryKey&, const RecursiveQueryKey&) = default;
};

/// Per sub-query, whether each target atom is the root of one of its matches.
using RecursiveMatchCache = std::map<RecursiveQueryKey, std::vector<bool>>;

/// Whether the target atom satisfies the tree. A leaf whose data the prepared target lacks fails
/// with `QueryContext` (a valence or ring precondition).
[[nodiscard]] Result<bool, errors::SubstructMatchError> evaluate_atom_predicate(
    const model::AtomPredicateTree& tree, std::uint64_t atom, const MatchTarget& target, bool use_chirality,
    const RecursiveMatchCache* cache, const PreparedTarget& prepared);

/// Whether the target bond satisfies the tree.
[[nodiscard]] Result<bool, errors::SubstructMatchError> evaluate_bond_predicate(const model::BondPredicateTree& tree,
                                                                                const model::Bond& bond,
                                                                                const PreparedTarget& prepared);

/// Whether a query tree is compatible with a target query tree (query-against-query matching).
[[nodiscard]] bool atom_predicates_compatible(const model::AtomPredicateTree& query,
                                              const model::AtomPredicateTree& target);
[[nodiscard]] bool bond_predicates_compatible(const model::BondPredicateTree& query,
                                              const model::BondPredicateTree& target);

/// Whether the named properties have equal text forms on both sides (absent on both counts as
/// equal); an empty list gives true.
[[nodiscard]] bool properties_match(const model::PropertyStore& query, const model::PropertyStore& target,
                                    std::span<const std::string> names);

/// Whether the tree holds a recursive structure query anywhere (such a leaf reads the rows a
/// search prepares, so the tree cannot be evaluated without one).
[[nodiscard]] bool reads_recursive_queries(const model::AtomPredicateTree& tree);

/// Whether the tree is more than an element test; sets `saw_element` when it meets one.
[[nodiscard]] bool atom_predicate_is_complex(const model::AtomPredicateTree& tree, bool& saw_element);

}  // namespace quillmere::search
