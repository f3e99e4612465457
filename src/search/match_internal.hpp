// Internals shared by the match drivers, the subgraph matcher, its final checks and recursive
// query preparation.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quillmere/search/query_evaluation.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::search::detail {

using errors::SubstructMatchError;

/// The query as the search walks it: its graph and a neighbour list per atom.
struct QueryView {
  const model::QueryGraph* graph = nullptr;
  std::span<const std::vector<model::QueryNeighbor>> neighbors{};

  [[nodiscard]] std::uint64_t atom_count() const noexcept { return graph->atoms.size(); }
  [[nodiscard]] static QueryView of(const model::QueryGraph& g) noexcept { return {&g, g.adjacency}; }
  [[nodiscard]] static QueryView of(const CompiledQuery& c) noexcept { return {&c.query, c.neighbors}; }
};

/// Fills `cache` with the sub-queries of one atom tree (see recursive_queries.cpp).
[[nodiscard]] Result<void, SubstructMatchError> prepare_recursive_queries(const MatchTarget& target,
                                                                          const model::AtomPredicateTree& tree,
                                                                          const SubstructMatchParams& params,
                                                                          RecursiveMatchCache& cache,
                                                                          const PreparedTarget& prepared);

/// Prepares the sub-queries of every explicit query atom, in index order.
[[nodiscard]] Result<void, SubstructMatchError> prepare_query_recursion(const MatchTarget& target,
                                                                        const model::QueryGraph& query,
                                                                        const SubstructMatchParams& params,
                                                                        RecursiveMatchCache& cache,
                                                                        const PreparedTarget& prepared);

/// Checks every explicit atom and bond predicate of the query.
[[nodiscard]] Result<void, SubstructMatchError> check_query_supported(const model::QueryGraph& query);

/// How a run treats accepted matches. `root_atom` set: each target atom is recorded once as the
/// image of that query atom, and after a match the search resumes at the level that mapped it.
struct RunMode {
  std::uint64_t max_matches = 0;
  std::optional<std::uint64_t> root_atom{};
};

/// Runs the search and returns the accepted matches as rows of target atoms in query-atom order.
[[nodiscard]] Result<MatchRows, SubstructMatchError> run_matcher(const MatchTarget& target, QueryView query,
                                                                 const SubstructMatchParams& params,
                                                                 const RecursiveMatchCache* cache,
                                                                 const PreparedTarget& prepared, RunMode mode);

/// For a sub-query that is one ring of identical atom and bond tests (see uniform_rings.cpp): one
/// flag per target atom, set when the atom lies on a simple cycle of the ring's size that the tests
/// allow, which is when a search in root mode records it. Nothing when the shortcut does not apply
/// or a test fails to evaluate.
[[nodiscard]] std::optional<std::vector<bool>> uniform_ring_roots(const MatchTarget& target,
                                                                  const model::QueryGraph& sub,
                                                                  const SubstructMatchParams& params,
                                                                  const RecursiveMatchCache& cache,
                                                                  const PreparedTarget& prepared);

/// Hash of a bit set of target atoms.
struct BitSetHash {
  std::size_t operator()(const std::vector<std::uint64_t>& words) const noexcept;
};

/// The tables a run keeps for its final checks.
struct FinalCheckTables {
  std::unordered_map<std::uint64_t, std::size_t> stereo_group_index;  // target atom -> Or/And group
  std::unordered_set<std::vector<std::uint64_t>, BitSetHash> accepted;
};

/// Builds the stereo-group index of the target (the last Or or And group listing each atom).
[[nodiscard]] std::unordered_map<std::uint64_t, std::size_t> build_stereo_group_index(const MatchTarget& target);

/// The final check of a complete map: true accepts, false rejects.
[[nodiscard]] Result<bool, SubstructMatchError> final_match_check(
    const MatchTarget& target, const model::QueryGraph& query, const SubstructMatchParams& params,
    std::span<const std::uint64_t> query_atoms, std::span<const std::uint64_t> target_atoms, FinalCheckTables& tables);

}  // namespace quillmere::search::detail
