// Small helpers for readers that keep parsed SMARTS patterns: an owned copy of an atom query and
// the CX text a pattern was read with.
#pragma once

#include <string_view>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/model/query.hpp"

namespace quillmere::search {

/// An independent deep copy of a query atom's predicate tree; recursive structure queries in it are
/// copied stripped, as every predicate copy is.
[[nodiscard]] model::AtomPredicateTree pattern_query_to_owned(const model::AtomPredicateTree& predicate);

/// Stores `cx_text` under "_CXSMILES_Data" in the graph's properties.
[[nodiscard]] Result<void, errors::MoleculePropertyError> set_cxsmiles_data_property(model::QueryGraph& graph,
                                                                                     std::string_view cx_text);

}  // namespace quillmere::search
