// The SD output format named by a text argument, as batch SD export takes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quillmere/errors/result.hpp"
#include "quillmere/io/mol_write.hpp"

namespace quillmere::io {

/// The format `text` names, ASCII letters compared without case: "v2000" or "v2k" is V2000, "v3000"
/// or "v3k" V3000; absent is V2000. Anything else fails with the caller's message "unsupported SDF
/// format '{text in lower case}', expected one of: v2000, v3000".
[[nodiscard]] Result<SdfFormat, std::string> parse_sdf_format(std::optional<std::string_view> text);

}  // namespace quillmere::io
