// The kind of a property value; error payloads name kinds, so it lives below the model.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quillmere::types {

// Codes are the order of the value variants.
enum class PropertyValueKind : std::uint8_t {
  String = 0,
  Int = 1,
  UInt = 2,
  IntVector = 3,
  StringVector = 4,
  Double = 5,
  Bool = 6,
};

inline constexpr std::array<std::string_view, 7> k_property_value_kind_names{
    "String", "Int", "UInt", "IntVector", "StringVector", "Double", "Bool"};
static_assert(k_property_value_kind_names.size() == std::size_t(PropertyValueKind::Bool) + 1);

/// The variant name: the debug form and the display text.
[[nodiscard]] constexpr std::string_view name(PropertyValueKind v) noexcept {
  return k_property_value_kind_names[std::size_t(v)];
}

}  // namespace quillmere::types
