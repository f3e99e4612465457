// The forward SD record stream, named in the facade for the binding: records read one after another
// from a file or a text. Only a name; the stream is the io library's own.
#pragma once

#include "quillmere/io/sdf_stream.hpp"

namespace quillmere::facade {

using io::SdfRecordStream;

}  // namespace quillmere::facade
