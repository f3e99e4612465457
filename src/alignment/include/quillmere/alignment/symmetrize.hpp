// Relaxing conjugated terminal groups (carboxylates, nitro groups, amidines, ...) in a probe query.
#pragma once

#include "quillmere/errors/alignment.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::alignment {

/// Lets each terminal O or N of a conjugated group match either way round: its carrier charge
/// becomes 0 (any charge matches) and its bond to the central atom accepts a single or a double
/// bond. `query` must mirror `topology` row for row, as `query_graph_from_topology` makes it.
/// Reports `QueryParse` (the built-in pattern), `Matching` and `TerminalGroupSymmetrization`.
[[nodiscard]] Result<model::QueryGraph, errors::AlignmentError> symmetrize_terminal_groups(
    model::QueryGraph query, const search::MatchTarget& topology);

}  // namespace quillmere::alignment
