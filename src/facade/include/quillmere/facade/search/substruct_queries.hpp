// Substructure search of a Molecule: the molecule is presented to the matcher with its cached ring
// information and valence rows when it has them. Read only; no operation and no declaration.
#pragma once

#include <optional>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/runtime/op_values.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::facade {

/// The molecule as the matcher reads it: its topology, with the cached ring information and
/// valence rows only where the derived cache marks them valid. Nothing is copied.
[[nodiscard]] search::MatchTarget match_target_of(const Molecule& molecule);

/// Every match of `query` under `params`, in the matcher's order. With valid cached ring
/// information the target is prepared from it (a failure is `QueryContext`); otherwise the
/// matcher's default driver runs over what the molecule has cached.
[[nodiscard]] Result<std::vector<search::MatchResult>, errors::SubstructMatchError> substruct_matches_with_params(
    const Molecule& molecule, const model::QueryGraph& query, const search::SubstructMatchParams& params);

/// Every match of a compiled query, over the same target as `substruct_matches_with_params`; a
/// failure of the matcher or of preparing the target is `Substruct`.
[[nodiscard]] Result<std::vector<search::MatchResult>, errors::QueryMatchError> substruct_matches_compiled(
    const Molecule& molecule, const search::CompiledQuery& query, const search::SubstructMatchParams& params);

/// The first match under the default parameters with at most one match asked for, or none.
[[nodiscard]] Result<std::optional<search::MatchResult>, errors::SubstructMatchError> substruct_match(
    const Molecule& molecule, const model::QueryGraph& query);

}  // namespace quillmere::facade
