// CX block scanning: the record kind at a cursor, unsigned numbers and text items with escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::cx::detail {

enum class RecordKind : std::uint8_t {
  Coordinates,
  AtomTexts,  // labels or values: the procedure tells them apart
  AtomProperties,
  BondPairs,
  ZeroBonds,
  Radicals,
  StereoGroup,
  RingBondCounts,
  LinkNodes,
  DataSGroup,
  SGroupHierarchy,
  PolymerSGroup,
  Unsaturation,
  SubstitutionCounts,
  VariableAttachments,
  Wedges,
  DoubleBondEither,
  DoubleBondCis,
  DoubleBondTrans,
  Unrecognized,
};

/// The kind of record that starts at `cursor`; the end of the text is `Unrecognized`.
[[nodiscard]] RecordKind classify_cx_record(std::string_view text, std::size_t cursor) noexcept;

/// A failure of a scanning step: the reader's message and where it was found.
struct ScanFailure {
  std::string_view message;
  std::size_t position = 0;
};

/// Moves `cursor` over every decimal digit there and converts them. No digit, or a value above
/// 4294967295, fails with "invalid CX integer" where the digits begin (the cursor stays after them).
[[nodiscard]] bool parse_cx_unsigned(std::string_view text, std::size_t& cursor, std::uint32_t& out,
                                     ScanFailure& failure) noexcept;

/// Appends the text item at `cursor` to `out`, up to the first stop character or the end; the
/// cursor is left on the stop character. "&#N;" is the character with code N in UTF-8, "&#;"
/// nothing; an N that is no Unicode scalar value fails with "invalid CX character code".
[[nodiscard]] bool scan_cx_text(std::string_view text, std::size_t& cursor, std::string_view stops, std::string& out,
                                ScanFailure& failure);

}  // namespace quillmere::cx::detail
