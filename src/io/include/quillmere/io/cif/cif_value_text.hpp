// Text of CIF values: numbers in the general (%g) style and texts as one token that reads back.
#pragma once

#include <cstdint>
#include <string>

namespace quillmere::io {

/// `x` with `precision` significant digits (rounded half away from zero), in fixed notation when the
/// decimal exponent E of d.ddd x 10^E satisfies -4 <= E < precision, else as d.ddd, "e", the sign
/// and at least two exponent digits; trailing fraction zeros dropped. "Inf" and "NaN" for
/// non-finite values, "-" in front whenever the sign bit is set ("-0" for -0.0).
[[nodiscard]] std::string format_cif_general(double x, std::uint32_t precision);

/// `text` as a single CIF value token: unchanged when it is non-empty, not "." or "?", and made of
/// printable ASCII other than the bytes " # $ ' ; [ _; otherwise in single quotes, in double
/// quotes when it holds a single quote, or as a text field when it holds a line feed or both quote
/// characters.
[[nodiscard]] std::string cif_quote_value(std::string text);

}  // namespace quillmere::io
