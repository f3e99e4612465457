// The export's text checks, named in the facade for the binding; apart from the batch vocabulary,
// whose users need no file-system paths.
#pragma once

#include "quillmere/facade/batch/batch_values.hpp"
#include "quillmere/batch/output_paths.hpp"

namespace quillmere::facade {

using batch::is_valid_utf8;

}  // namespace quillmere::facade
