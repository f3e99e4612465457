// Exact decimal text to double in the current rounding direction; the reader behind
// extract_numeric_property, kept apart because of its arbitrary-precision arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmere::core::detail {

enum class DecimalReadStatus : std::uint8_t { Ok, Syntax, TrailingByte, Overflow };

struct DecimalRead {
  double value;
  DecimalReadStatus status;
  std::size_t consumed;  // where reading stopped; one past that for TrailingByte
  bool eof;
  bool fail;
};

[[nodiscard]] DecimalRead read_decimal_double(std::string_view text);

}  // namespace quillmere::core::detail
