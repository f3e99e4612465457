// File paths handed to the library by writers and readers.
#pragma once

#include <string>

#include "runtime/py_frame.hpp"

namespace quillmere::py {

/// A leading "~" expanded as os.path.expanduser does; any other path is returned unchanged.
PyResult<std::string> expanded_user_path(std::string path);

}  // namespace quillmere::py
