// The stereo vocabulary of the binding: CIP label options and the tetrahedral stereo records,
// named in the facade. Only names; each is the stereo library's own.
#pragma once

#include "quillmere/stereo/cip_labels.hpp"
#include "quillmere/stereo/tetrahedral_stereo.hpp"

namespace quillmere::facade {

using stereo::CipLabelOptions;
using stereo::TetrahedralLigand;
using stereo::TetrahedralStereoRecord;

using stereo::list_tetrahedral_stereo;

}  // namespace quillmere::facade
