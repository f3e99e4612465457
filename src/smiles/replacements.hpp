// SMILES text replacements: a caller's map of texts substituted into the SMILES before it is read.
// Private to the SMILES library.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"

namespace quillmere::smiles::detail {

/// Substitutes every key (in byte order of the keys, each pass over all keys) until a pass finds no
/// key. An empty key is `EmptyReplacementKey`; a text that comes back to an earlier pass's start, or
/// still holds a key whose value leads back to itself, is `ReplacementCycle`.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> apply_replacements(
    std::string_view text, const std::map<std::string, std::string, std::less<>>& replacements);

}  // namespace quillmere::smiles::detail
