// Numbers out of property values: the integer conversions with lexical-cast acceptance rules and
// the exact decimal text-to-double reader, for every library that reads numbers from properties
// or text.
#pragma once

#include <cstdint>
#include <string_view>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_value.hpp"

namespace quillmere::model {

/// `Int` as it is, `UInt` up to 2147483647, or a decimal text (trailing ASCII whitespace allowed,
/// one optional sign, nothing else). Errors carry a copy of the text as stored.
[[nodiscard]] Result<std::int32_t, errors::SignedPropertyReadError> property_value_to_i32(
    const model::PropertyValue& value);

/// `UInt` as it is, a non-negative `Int`, or a decimal text whose minus sign negates modulo 2^32
/// (the text -1 reads as 4294967295).
[[nodiscard]] Result<std::uint32_t, errors::UnsignedPropertyReadError> property_value_to_u32(
    const model::PropertyValue& value);

/// As `property_value_to_u32` with a 64-bit magnitude and result; a minus sign negates modulo 2^64.
[[nodiscard]] Result<std::uint64_t, errors::IndexPropertyReadError> property_value_to_u64(
    const model::PropertyValue& value);

/// Reads the whole text as one double, correctly rounded in the current floating-point rounding
/// direction: optional sign, digits with at most one point, optional exponent; "inf", "infinity",
/// "nan" and "nan(...)" in any letter case. Out-of-range values give the largest finite double
/// with `Overflow` (no error where the direction rounds toward zero); underflow is no error.
/// A number followed by more bytes gives `TrailingByte` carrying the number.
[[nodiscard]] Result<double, errors::DoubleLexicalReadError> extract_numeric_property(std::string_view text);

}  // namespace quillmere::model
