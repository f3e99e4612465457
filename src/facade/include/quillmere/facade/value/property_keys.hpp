// The reserved property keys ("_CIPCode", "_CIPRank", ...), named in the facade for the binding. Only
// a name; the keys are the model library's own.
#pragma once

#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {

namespace keys = model::keys;

}  // namespace quillmere::facade
