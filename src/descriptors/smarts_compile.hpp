// How descriptor SMARTS are read and compiled, shared by the pattern cache and the Crippen table;
// private to this library.
#pragma once

#include <string_view>

#include "quillmere/errors/result.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::descriptors::detail {

/// Reads `smarts` with the descriptor reading settings and compiles it.
[[nodiscard]] Result<search::CompiledQuery, errors::SmartsParseError> compile_descriptor_smarts(
    std::string_view smarts);

}  // namespace quillmere::descriptors::detail
