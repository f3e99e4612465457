// The two MMFF force fields: MMFF94 and MMFF94s share typing, charges and every table but the
// torsion and out-of-plane ones.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmere::forcefields {

enum class MmffVariant : std::uint8_t { Mmff94 = 0, Mmff94s = 1 };

/// `Mmff94s` for exactly "MMFF94s" (byte for byte), `Mmff94` for every other text.
[[nodiscard]] constexpr MmffVariant mmff_variant_from_name(std::string_view name) noexcept {
  return name == "MMFF94s" ? MmffVariant::Mmff94s : MmffVariant::Mmff94;
}

/// True for the two names that select a variant as written: "MMFF94" and "MMFF94s".
[[nodiscard]] constexpr bool is_mmff_variant_name(std::string_view name) noexcept {
  return name == "MMFF94" || name == "MMFF94s";
}

}  // namespace quillmere::forcefields
