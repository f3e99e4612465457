// The stored CIP descriptors, named in the facade for the binding: the descriptor letters and the
// readers of "_CIPCode" and "_CIPNeighborOrder". Only names; each is the core library's own.
#pragma once

#include "quillmere/core/graph/property_numeric.hpp"

namespace quillmere::facade {

using core::CipDescriptor;

using core::cip_descriptor_letter;
using core::read_stored_cip_descriptor;
using core::read_stored_cip_neighbor_order;

}  // namespace quillmere::facade
