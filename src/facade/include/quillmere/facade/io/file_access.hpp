// The file steps the readers share, named in the facade for the binding: "~" expansion and whole-file
// UTF-8 reads, so that a path argument means the same file whichever entry takes it. Only names;
// each is the io library's own.
#pragma once

#include "quillmere/io/file_access.hpp"

namespace quillmere::facade {

using io::expand_home_path;
using io::read_text_file;

}  // namespace quillmere::facade
