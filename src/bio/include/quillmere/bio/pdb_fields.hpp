// Fixed-column field readers of PDB records: lenient decimals, sequence numbers and serials in
// decimal or hybrid-36, integers, trimmed names, elements, transform rows and dates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::bio {

/// Tab, line feed, vertical tab, form feed, carriage return or space.
[[nodiscard]] constexpr bool is_pdb_blank(std::uint8_t b) noexcept { return b == 0x20 || (b >= 0x09 && b <= 0x0d); }
/// NUL, line feed or carriage return: where a field read from a line stops.
[[nodiscard]] constexpr bool is_pdb_line_end(std::uint8_t b) noexcept { return b == 0 || b == '\n' || b == '\r'; }

/// The number at the start of a fixed-width field. `cls`: 0 no number, 1 a finite text that rounds
/// to infinity or to zero despite a non-zero digit, 2 a number in range or an infinity or NaN word.
struct SourceDecimal {
  double value = 0;
  std::size_t consumed = 0;
  std::uint8_t cls = 0;
  bool found = false;
};

/// Reads the real number at the start of `field`: leading blanks and one '+' skipped, a NUL ends the
/// field, the number ends at the first byte that cannot continue it. Never fails.
[[nodiscard]] SourceDecimal parse_source_decimal(std::string_view field) noexcept;

/// A sequence number (absent for blank columns) with its insertion code byte.
struct PdbSeqNumber {
  std::optional<std::int32_t> number;
  std::optional<std::uint8_t> ins_code;
};

/// Four columns of a sequence number, decimal or hybrid-36, then the insertion-code column. The
/// code is present unless it is a line feed, carriage return or space; a NUL is a code.
[[nodiscard]] PdbSeqNumber parse_pdb_seq_id(std::string_view five) noexcept;

/// The residue name (three columns, up to two leading blanks skipped) and the sequence columns
/// (five) as an address with an empty segment. Fails on a non-ASCII name byte.
[[nodiscard]] Result<ResidueAddress, errors::MmcifWriteError> parse_residue_key(std::string_view seq_five,
                                                                                std::string_view name_three);

/// Five serial columns, decimal or hybrid-36 ("A0000" is 100000); never fails.
[[nodiscard]] std::int32_t parse_hybrid36_serial(std::string_view five) noexcept;

/// A signed integer of at most `field.size()` columns: leading blanks, a sign, digits. Blank gives 0;
/// nothing only on 32-bit overflow.
[[nodiscard]] std::optional<std::int32_t> parse_source_int(std::string_view field) noexcept;

/// The field without leading blanks, cut at the first line end, without trailing blanks.
[[nodiscard]] std::string_view trim_field_text(std::string_view field) noexcept;

/// A text that is not UTF-8: where its field starts in the line and how much of it was valid.
struct PdbTextFailure {
  std::size_t field_offset = 0;
  std::size_t valid_up_to = 0;
};

/// `bytes` as an owned text, or where it stops being UTF-8.
[[nodiscard]] Result<std::string, PdbTextFailure> owned_checked_text(std::string_view bytes, std::size_t field_offset);

/// The four-column name at `offset` of `line` (up to three leading blanks skipped, cut at a line
/// end, trailing blanks trimmed) as an owned UTF-8 text.
[[nodiscard]] Result<std::string, PdbTextFailure> parse_name_field(std::string_view line, std::size_t offset);

/// An element as read from a PDB record: atomic number (0 unknown) and whether it was deuterium.
struct PdbElement {
  std::uint8_t atomic_number = 0;
  bool deuterium = false;
  friend bool operator==(const PdbElement&, const PdbElement&) = default;
};

/// The element of the two symbol columns (77-78 of an atom record), letters in either case.
[[nodiscard]] PdbElement element_from_symbol(std::uint8_t c1, std::uint8_t c2) noexcept;
/// The element a four-byte atom name implies: " CA " carbon, "CA  " calcium, "HG21" hydrogen.
[[nodiscard]] PdbElement element_from_atom_name(std::string_view name4) noexcept;

/// Reads one SCALEn, ORIGXn or MTRIXn row of `line` (its length counting the line feed) into
/// `transform`. Returns the row digit's value; only 1 to 3 read a row, and a line shorter than 46
/// bytes returns 0 and reads nothing.
int read_transform_row(std::string_view line, BioTransform& transform) noexcept;

/// A PDB date ("12-MAR-98", "12-DEC-2019") as "YYYY-MM-DD", "xx" standing for an unknown month;
/// empty when the day or the year is not given in digits.
[[nodiscard]] std::string pdb_date_to_iso(std::string_view date);

}  // namespace quillmere::bio
