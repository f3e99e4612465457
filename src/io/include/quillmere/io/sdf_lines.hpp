// The lines of SD text past a record's header, taken in one piece up to the record's end line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quillmere/platform/platform.hpp"

namespace quillmere::io {

/// The most one SD line may hold, that of every reader that takes lines.
inline constexpr std::size_t k_sdf_line_limit = platform::k_text_line_limit;

/// The most the forward stream reads past of one line that is longer than `k_sdf_line_limit` (the
/// most a whole-file read takes) before it ends the input: a device that never sends a line break
/// is not read for ever.
inline constexpr std::uint64_t k_sdf_skipped_line_limit = platform::k_whole_file_limit;

/// The `Parse` text of a line past `k_sdf_line_limit`.
inline constexpr std::string_view k_sdf_line_too_long =
    "SD line longer than 67108864 bytes, the most one line may hold";

/// A Mol block's title line (or a whole Mol2 text) without the byte-order mark an editor may put at
/// the start of a file: the mark is no part of the molecule's name, which would otherwise read as
/// another text.
[[nodiscard]] constexpr std::string_view without_byte_order_mark(std::string_view title) noexcept {
  return title.starts_with("\xef\xbb\xbf") ? title.substr(3) : title;
}

/// Whether `text` holds only blank lines (blanks, tabs and line breaks, what trimming an SD line
/// removes): such text after the last record, or a whole input of it, makes no record on any reader.
[[nodiscard]] constexpr bool only_blank_sdf_lines(std::string_view text) noexcept {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

/// Where the first line of `text` (which starts at a line start) that begins with "$$$$" starts, or
/// npos. Past a record's three header lines that line closes the record (`closes_sdf_record`), so a
/// reader can take the lines before it at once instead of one by one.
[[nodiscard]] std::size_t find_sdf_record_end(std::string_view text) noexcept;

/// The line feeds in `text`.
[[nodiscard]] std::uint64_t count_line_feeds(std::string_view text) noexcept;

/// The line feeds in `text` and whether every byte of it is below 0x80 (ASCII text needs no UTF-8
/// check), from one pass over the bytes.
struct SdfLineScan {
  std::uint64_t line_feeds = 0;
  bool ascii = true;
};
[[nodiscard]] SdfLineScan scan_sdf_lines(std::string_view text) noexcept;

}  // namespace quillmere::io
