// Reading CIF text (mmCIF and chemical-component files) into a CIF document.
#pragma once

#include <string_view>

#include "quillmere/io/cif/cif_document.hpp"

namespace quillmere::io {

/// Parses the whole text into blocks, pairs, loops and save frames, then checks that every tag has
/// a value and that block names, tags and frame names are not repeated (letters compared without
/// case). The first failure is returned with `source` as its input name, a 1-based line and the
/// column of the offending token; nothing partial is returned.
/// The document holds a copy of the text, which its loops' values view.
[[nodiscard]] Result<CifDoc, CifReadError> parse_cif(std::string_view text, std::string_view source);
/// `parse_cif` without the copy: the document's loops view `text` itself, which must outlive the
/// document and every copy of it (a reader that parses, reads and drops the document in one call).
[[nodiscard]] Result<CifDoc, CifReadError> parse_cif_borrowing(std::string_view text, std::string_view source);

}  // namespace quillmere::io
