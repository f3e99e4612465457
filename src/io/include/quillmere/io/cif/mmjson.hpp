// Reading mmJSON (the JSON form of an mmCIF document) into the same CIF document that CIF text gives.
#pragma once

#include <string_view>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/io/cif/cif_document.hpp"

namespace quillmere::io {

using errors::MmjsonReadError;

/// Parses `text` with the reader's own JSON parser (object members kept in order, duplicates kept,
/// numbers kept as their source text) and maps it onto a document: each top-level "data_..." member
/// a block, each category an object of equally long column arrays, giving pairs for one row and a
/// loop for more. Cells become raw CIF values: null "?", true "YES", false "NO", numbers as written,
/// strings quoted for CIF, arrays their elements' texts joined by spaces. Syntax failures carry the
/// byte offset, line and column; `source_name` names the input in every error and in the document.
[[nodiscard]] Result<CifDoc, MmjsonReadError> parse_mmjson(std::string_view text, std::string_view source_name);

}  // namespace quillmere::io
