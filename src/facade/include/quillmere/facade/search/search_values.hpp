// The search vocabulary of the binding: SMARTS parsing and writing parameters, compiled queries and
// match results, named in the facade. Only names; each is the search library's own.
#pragma once

#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::facade {

using search::CompiledQuery;
using search::MatchResult;
using search::SmartsParseParams;
using search::SmartsWriteParams;
using search::SubstructMatchParams;

using search::compile_query;
using search::molecule_to_smarts;
using search::parse_smarts_at;
using search::parse_smarts_with_params;
using search::query_graph_to_cx_smarts;
using search::query_graph_to_smarts;

}  // namespace quillmere::facade
