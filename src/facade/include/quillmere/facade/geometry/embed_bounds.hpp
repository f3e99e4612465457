// The distance-bounds matrix of the embedding, named in the facade for the binding; apart from the
// embedding parameters, which every binding file sees.
#pragma once

#include "quillmere/facade/geometry/embed_values.hpp"
#include "quillmere/conformer/graph_bounds.hpp"

namespace quillmere::facade {

using conformer::dg_bounds;

}  // namespace quillmere::facade
