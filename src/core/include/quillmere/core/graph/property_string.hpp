// Text forms of property values and numbers: one text per value, whichever writer asks.
#pragma once

#include <cstdint>
#include <string>

#include "quillmere/model/property_value.hpp"

namespace quillmere::core {

/// The text of a value: texts as they are, integers in decimal, lists as "[a,b]" without quoting,
/// doubles by `format_double`, booleans as "1" or "0". Every kind has a text form.
[[nodiscard]] std::string format_property_value(const model::PropertyValue& value);

/// A signed 32-bit integer in decimal: "-" for a negative value, no leading zeros.
[[nodiscard]] std::string format_i32(std::int32_t value);

/// A double as the general format with 17 significant digits gives it (trailing zeros dropped,
/// exponent form below 1e-4 and from 1e17 on), so the text reads back to the same double;
/// "nan", "-nan", "inf", "-inf", and "-0" for negative zero.
[[nodiscard]] std::string format_double(double value);

}  // namespace quillmere::core
