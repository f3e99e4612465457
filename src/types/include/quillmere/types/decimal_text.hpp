// Exact decimal text to double in the current rounding direction, for every reader of numbers in
// text; kept in one file because of its arbitrary-precision arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmere::types {

enum class DecimalReadStatus : std::uint8_t { Ok, Syntax, TrailingByte, Overflow };

struct DecimalRead {
  double value;
  DecimalReadStatus status;
  std::size_t consumed;  // where reading stopped; one past that for TrailingByte
  bool eof;
  bool fail;
};

/// Reads the whole text as one double, correctly rounded in the current floating-point rounding
/// direction (see `model::extract_numeric_property` for the accepted forms).
[[nodiscard]] DecimalRead read_decimal_double(std::string_view text);

}  // namespace quillmere::types
