// V2000 property lines that make atoms into query atoms: atom lists (the old-style line and
// "M  ALS"), R-group labels ("M  RGP"), ring-bond, substitution and unsaturation counts, and
// SMARTS queries ("M  MRV SMA").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "mol/mol_rows.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::io::detail {

using errors::SdfReadError;

/// Row n - 1 for the 1-based atom number n, or `Parse` "Atom index {n} out of range on line {line}".
[[nodiscard]] Result<MolAtomRow*, SdfReadError> atom_row_for_number(std::span<MolAtomRow> atoms, std::int32_t n,
                                                                    std::uint64_t line_number);

/// Reads an old-style atom-list line (the first property line when it begins with none of A, G, M,
/// S, V): the atom's query becomes the list and its element the list's first.
[[nodiscard]] Result<void, SdfReadError> read_old_style_atom_list(std::span<MolAtomRow> atoms, std::string_view line,
                                                                  std::uint64_t line_number);

/// Whether the six-byte tag is "M  ALS", "M  RGP", "M  RBC", "M  SUB" or "M  UNS".
[[nodiscard]] bool is_v2000_query_tag(std::string_view tag) noexcept;

/// Reads an "M  MRV SMA" line: the atom in columns 10-15 gets the SMARTS from column 15 on as a
/// recursive-structure test, joined to its query. Text the SMARTS reader refuses fails with `Parse`
/// "Cannot parse smarts: '{text}' on line {n}".
[[nodiscard]] Result<void, SdfReadError> read_marvin_smarts_line(std::span<MolAtomRow> atoms, std::string_view line,
                                                                 std::uint64_t line_number);

/// What the query lines of one block share.
struct V2000QueryRows {
  std::span<MolAtomRow> atoms;
  std::span<const std::uint8_t> drawn_degree;  // bonds per atom as drawn, held at 255
  bool needs_query_scan = false;               // some count asks for its value as drawn
};

/// Reads one query line of a tag `is_v2000_query_tag` accepts, changing the rows in place.
[[nodiscard]] Result<void, SdfReadError> read_v2000_query_line(V2000QueryRows& rows, std::string_view line,
                                                               std::uint64_t line_number);

}  // namespace quillmere::io::detail
