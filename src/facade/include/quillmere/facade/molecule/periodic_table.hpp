// The periodic table, named in the facade for the binding: one shared row of data per element. Only
// names; each is the core library's own.
#pragma once

#include "quillmere/core/graph/periodic_table.hpp"

namespace quillmere::facade {

using core::ElementRow;

using core::periodic_table;

}  // namespace quillmere::facade
