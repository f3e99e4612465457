// Numbers out of property values: the integer conversions with lexical-cast acceptance rules, the
// exact decimal text-to-double reader, and the readers of the stored CIP properties.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/property_value.hpp"

namespace quillmere::core {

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

/// The stored CIP descriptors, one letter each, in code order.
enum class CipDescriptor : std::uint8_t { R, S, r, s, E, Z, e, z, M, P, m, p };

/// The one-letter text that the labeller stores under "_CIPCode".
[[nodiscard]] std::string_view cip_descriptor_letter(CipDescriptor d) noexcept;

/// A text of exactly one of the twelve letters; anything else is `InvalidStoredDescriptor`.
[[nodiscard]] Result<CipDescriptor, errors::CipDescriptorError> parse_stored_cip_descriptor(std::string_view text);

/// The descriptor stored under "_CIPCode": none when absent, `Property` when it is not a `String`.
[[nodiscard]] Result<std::optional<CipDescriptor>, errors::CipDescriptorError> read_stored_cip_descriptor(
    const model::PropertyStore& props);

/// The neighbour order stored under "_CIPNeighborOrder" (`value` nullptr when absent): an
/// `IntVector` of non-negative positions or the text of a JSON array of unsigned 32-bit integers.
[[nodiscard]] Result<std::optional<std::vector<std::uint32_t>>, errors::CipDescriptorError>
read_stored_cip_neighbor_order(const model::PropertyValue* value);

}  // namespace quillmere::core
