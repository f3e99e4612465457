// The number of a Mol-file numeric field: the exact binary64 value of the longest numeric prefix,
// or of the whole field.
#pragma once

#include <optional>
#include <string_view>

namespace quillmere::io {

/// The value of the longest prefix of `text` that is a number in C-library notation, after leading
/// blanks and control white space (0x09-0x0D): decimal with an optional exponent, hexadecimal after
/// "0x" with an optional binary exponent ("p"), "inf" and "nan" (with an optional "(payload)" whose
/// low 51 bits land in the NaN), letters in any case. The value is correctly rounded (nearest, ties
/// to even, gradual underflow); overflow gives a signed infinity. Text with no number gives +0.0,
/// and "0x" with no hexadecimal digit the signed zero. Never fails; any bytes are accepted, and no
/// locale or host parser is involved. Callers vet the characters of their field first.
[[nodiscard]] double parse_float_prefix(std::string_view text) noexcept;

/// The value `parse_float_prefix` gives when the number it reads is the whole text, apart from C
/// white space before and after it; nothing when the text holds no number or more than one.
[[nodiscard]] std::optional<double> parse_float_whole(std::string_view text) noexcept;

}  // namespace quillmere::io
