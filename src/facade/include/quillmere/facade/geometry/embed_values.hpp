// The embedding vocabulary of the binding: the embedding parameters with their JSON form, named in
// the facade. Only names; each is the conformer library's own.
#pragma once

#include "quillmere/conformer/params.hpp"

namespace quillmere::facade {

using conformer::CoordMap;
using conformer::CpciMap;
using conformer::EmbedParams;

using conformer::to_json;
using conformer::with_json;

}  // namespace quillmere::facade
