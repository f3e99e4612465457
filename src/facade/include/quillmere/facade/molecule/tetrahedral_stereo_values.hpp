// The tetrahedral stereo records, named in the facade for the binding; apart from the CIP label
// options, which every binding file sees.
#pragma once

#include "quillmere/facade/molecule/stereo_values.hpp"
#include "quillmere/stereo/tetrahedral_stereo.hpp"

namespace quillmere::facade {

using stereo::list_tetrahedral_stereo;
using stereo::TetrahedralLigand;
using stereo::TetrahedralStereoRecord;

}  // namespace quillmere::facade
