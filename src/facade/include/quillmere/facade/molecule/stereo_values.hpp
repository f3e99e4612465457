// The stereo vocabulary of the binding: the CIP label options, named in the facade. Only names;
// each is the stereo library's own.
#pragma once

#include "quillmere/stereo/cip_labels.hpp"

namespace quillmere::facade {

using stereo::CipLabelOptions;

}  // namespace quillmere::facade
