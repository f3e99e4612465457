// The text form of a property value, named in the facade for the binding: the one text every writer
// gives a value. Only a name; the formatter is the core library's own.
#pragma once

#include "quillmere/core/graph/property_string.hpp"

namespace quillmere::facade {

using core::format_property_value;

}  // namespace quillmere::facade
