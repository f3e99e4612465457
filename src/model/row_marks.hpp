// Row marks: one byte per row, non-zero for a marked row, as topology edits and group filters take them.
#pragma once

#include <cstdint>
#include <span>

namespace quillmere::model::detail {

/// Whether `row` is marked; rows past the end of the marks are not.
[[nodiscard]] inline bool marked(std::span<const std::uint8_t> marks, std::uint64_t row) noexcept {
  return row < marks.size() && marks[row] != 0;
}

}  // namespace quillmere::model::detail
