// The SD output format named by a text argument, as the batch SD exports take it, named in the
// facade for the binding. Only a name; the parser is the io library's own.
#pragma once

#include "quillmere/io/sdf_format_name.hpp"

namespace quillmere::facade {

using io::parse_sdf_format;

}  // namespace quillmere::facade
