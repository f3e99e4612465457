// Code-point ranges that debug-form texts escape (non-printable and grapheme-extending characters).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmere::errors::detail {

struct CodePointRange {
  std::uint32_t first;
  std::uint32_t last;
};

// Sorted, disjoint, inclusive ranges.
extern const CodePointRange k_escaped_ranges[];
extern const std::size_t k_escaped_ranges_size;

}  // namespace quillmere::errors::detail
