// The readers of the stored CIP properties, and the numeric property reads core code uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/property_value.hpp"

namespace quillmere::core {

using model::extract_numeric_property;
using model::property_value_to_i32;
using model::property_value_to_u32;
using model::property_value_to_u64;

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

/// Why `value` gave `why` when read as a whole number, in words: "it holds the text 'x', which is
/// not a whole number", "it holds the real number 1.5, not a whole number", a number outside the
/// range read, and so on; for messages that must not show the reading's own text.
[[nodiscard]] std::string unreadable_number_reason(const model::PropertyValue& value,
                                                   const errors::SignedPropertyReadError& why);
[[nodiscard]] std::string unreadable_number_reason(const model::PropertyValue& value,
                                                   const errors::UnsignedPropertyReadError& why);

}  // namespace quillmere::core
