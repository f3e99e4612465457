// The distance matrices of the binding: their parameters, the dense matrix they come back as and
// the two computations, named in the facade. Only names; each is the core library's own.
#pragma once

#include "quillmere/core/rings/distance_matrix.hpp"

namespace quillmere::facade {

using core::DenseMatrix;
using core::DistanceMatrix3dParams;
using core::DistanceMatrixOptions;

using core::compute_distance_matrix;
using core::compute_distance_matrix_3d;

}  // namespace quillmere::facade
