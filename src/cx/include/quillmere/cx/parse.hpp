// CX extension block reader: one forward pass over a "|...|" block into records.
#pragma once

#include <optional>
#include <string_view>

#include "quillmere/cx/records.hpp"

namespace quillmere::cx {

/// Reads the block that starts at the first byte of `text` (which may run on past the block).
/// Numbers are stored as written; only coordinate points of atoms inside `window` are read. Every
/// problem ends the pass and is reported in the result, together with what was read so far; a
/// present `diagnostic` is meant for standard error.
[[nodiscard]] CxExtensions parse_cx_extensions(std::string_view text, std::optional<CxAtomWindow> window);

}  // namespace quillmere::cx
