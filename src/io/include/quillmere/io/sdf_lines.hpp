// The lines of SD text past a record's header, taken in one piece up to the record's end line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmere::io {

/// Where the first line of `text` (which starts at a line start) that begins with "$$$$" starts, or
/// npos. Past a record's three header lines that line closes the record (`closes_sdf_record`), so a
/// reader can take the lines before it at once instead of one by one.
[[nodiscard]] std::size_t find_sdf_record_end(std::string_view text) noexcept;

/// The line feeds in `text`.
[[nodiscard]] std::uint64_t count_line_feeds(std::string_view text) noexcept;

}  // namespace quillmere::io
