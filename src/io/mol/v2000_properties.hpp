// The property block of a V2000 Mol block: the lines after the bond block up to "M  END".
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mol/mol_fields.hpp"
#include "mol/mol_rows.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/mol_block.hpp"
#include "quillmere/model/sgroup.hpp"

namespace quillmere::io::detail {

/// What belongs to the block as a whole.
struct V2000PropertyBlock {
  std::vector<model::SubstanceGroup> substance_groups;              // finished, in ascending group number
  bool needs_query_scan = false;                                    // some query asks for a count as drawn
  std::map<std::string, std::string, std::less<>> text_properties;  // molecule texts, by key bytes
};

/// Whether `line` starts with "M  END", which ends the property lines. A block whose first property
/// line it is has none to read: the reader would change nothing and stop after that line.
[[nodiscard]] inline bool is_v2000_end_line(std::string_view line) noexcept {
  return drop_trailing_cr(line).starts_with("M  END");
}

/// Reads the property lines from line position `first` (0-based) up to and including "M  END",
/// changing the rows in place: charges (the first "M  CHG" or "M  RAD" line resets every charge),
/// radicals, isotopes, zero-order bonds, explicit hydrogen counts, attachment points, link nodes,
/// aliases, values, skips, substance groups and the query lines (atom lists, R-group labels, ring-bond,
/// substitution and unsaturation counts). Errors end the read of the block; the rows may then be
/// half changed.
[[nodiscard]] Result<V2000PropertyBlock, SdfReadError> read_v2000_property_lines(
    std::span<const std::string_view> lines, MolBlockLineCursor& cursor, std::size_t first, std::span<MolAtomRow> atoms,
    std::span<MolBondRow> bonds, bool strict_parsing);

}  // namespace quillmere::io::detail
