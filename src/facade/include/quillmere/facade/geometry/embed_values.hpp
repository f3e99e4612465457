// The embedding vocabulary of the binding: the embedding parameters with their JSON form and the
// distance-bounds matrix, named in the facade. Only names; each is the conformer library's own.
#pragma once

#include "quillmere/conformer/graph_bounds.hpp"
#include "quillmere/conformer/params.hpp"

namespace quillmere::facade {

using conformer::CoordMap;
using conformer::CpciMap;
using conformer::EmbedParams;

using conformer::dg_bounds;
using conformer::to_json;
using conformer::with_json;

}  // namespace quillmere::facade
