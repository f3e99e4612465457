// The descriptor vocabulary of the binding: Crippen totals, surface areas and their properties,
// connectivity weights, ring classes and the other counting options, named in the facade. Only
// names; each is the descriptor library's own.
#pragma once

#include "quillmere/descriptors/crippen.hpp"
#include "quillmere/descriptors/smarts_counts.hpp"
#include "quillmere/descriptors/surface.hpp"

namespace quillmere::facade {

using descriptors::CrippenTotals;
using descriptors::LabuteAsa;
using descriptors::RotatableBondsOptions;
using descriptors::VsaProperty;

}  // namespace quillmere::facade
