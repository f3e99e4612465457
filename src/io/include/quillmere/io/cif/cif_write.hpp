// Printing a CIF document as text; values are written exactly as stored (already quoted).
#pragma once

#include <cstdint>
#include <string>

#include "quillmere/io/cif/cif_document.hpp"

namespace quillmere::io {

/// The layout switches of the CIF text writer.
struct CifWriteOptions {
  std::uint16_t align_pairs = 0;  // a pair's value starts at least this many bytes after its tag's start
  std::uint16_t align_loops = 0;  // upper bound of a loop column's width; 0: no alignment
  bool prefer_pairs = false;      // a loop of one row is written as pairs
  bool compact = false;           // no separator lines between items
  bool misuse_hash = false;       // separators are "#" lines, and "#" lines open and close each block
};

/// The document as CIF text: a "data_" line per block, items in order, separators between
/// categories. Fails (kind InvalidValue, source "cif") when the text would not read back: a
/// text-field value that holds a line starting with ";" or does not end in a line feed and ";",
/// or output that is not valid UTF-8.
[[nodiscard]] Result<std::string, CifReadError> write_cif_document(const CifDoc& doc, const CifWriteOptions& options);

}  // namespace quillmere::io
