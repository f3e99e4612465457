// The MACCS key table matched in one pass over a molecule: each distinct atom and bond test of the
// table is evaluated once per molecule (once per kind of atom), and every key is then matched by a
// small backtracking walk over those results instead of a general search per key.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quillmere/search/substruct_match.hpp"

namespace quillmere::fingerprints::detail {

struct MaccsMatcherPlan;

/// The plan of a key table from its compiled rows and `caps`, the number of matches each row needs
/// (1 for a key set by one match); it borrows the rows, which must outlive it. Nothing when a row is
/// of a kind the matcher does not take; the keys are then left to the general search.
[[nodiscard]] std::shared_ptr<const MaccsMatcherPlan> make_maccs_matcher_plan(
    std::span<const search::CompiledQuery> patterns, std::span<const std::uint32_t> caps);

/// Per row, the number of matches the general search finds, up to the row's cap. False when the
/// molecule needs the general search instead (a test that fails to evaluate, or a target of a shape
/// the matcher leaves alone); `counts` is then unspecified.
[[nodiscard]] bool match_maccs_rows(const MaccsMatcherPlan& plan, const search::MatchTarget& target,
                                    const search::PreparedTarget& prepared, std::span<std::uint32_t> counts);

/// The recursive queries a one-atom query chooses between, or none when it is of another shape (or
/// a query names its own root, which the plain search would not honour).
[[nodiscard]] std::vector<const model::QueryGraph*> recursive_choices(const model::QueryGraph& query);

}  // namespace quillmere::fingerprints::detail
