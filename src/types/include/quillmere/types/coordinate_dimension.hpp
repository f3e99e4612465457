// Dimension of a conformer; coordinate errors carry it, so it lives below the model.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmere::types {

enum class CoordinateDimension : std::uint8_t { TwoD = 0, ThreeD = 1 };

/// The member name, used as the debug form.
[[nodiscard]] constexpr std::string_view name(CoordinateDimension v) noexcept {
  return v == CoordinateDimension::TwoD ? "TwoD" : "ThreeD";
}

/// The short form that messages and files show: "2D" or "3D".
[[nodiscard]] constexpr std::string_view shown(CoordinateDimension v) noexcept {
  return v == CoordinateDimension::TwoD ? "2D" : "3D";
}

}  // namespace quillmere::types
