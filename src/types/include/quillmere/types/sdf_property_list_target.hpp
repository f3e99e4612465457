// Whether an SDF property list belongs to the atom rows or the bond rows; property-list errors
// carry it, so it lives below the model.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmere::types {

enum class SdfPropertyListTarget : std::uint8_t { Atom = 0, Bond = 1 };

/// The member name, used as the debug form.
[[nodiscard]] constexpr std::string_view name(SdfPropertyListTarget v) noexcept {
  return v == SdfPropertyListTarget::Atom ? "Atom" : "Bond";
}

/// The lower-case word that messages print: "atom" or "bond".
[[nodiscard]] constexpr std::string_view display_text(SdfPropertyListTarget v) noexcept {
  return v == SdfPropertyListTarget::Atom ? "atom" : "bond";
}

}  // namespace quillmere::types
