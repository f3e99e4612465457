// The embedding vocabulary of the binding: the embedding parameters with their JSON form, and the
// coordinate limit a `coord_map` point keeps to, named in the facade. Only names; each is its
// library's own.
#pragma once

#include "quillmere/conformer/params.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::facade {

using conformer::CoordMap;
using conformer::CpciMap;
using conformer::EmbedParams;

using conformer::to_json;
using conformer::with_json;

using model::coordinate_in_range;

}  // namespace quillmere::facade
