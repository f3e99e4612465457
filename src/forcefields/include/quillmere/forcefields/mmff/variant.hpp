// The two MMFF force fields: MMFF94 and MMFF94s share typing, charges and every table but the
// torsion and out-of-plane ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace quillmere::forcefields {

enum class MmffVariant : std::uint8_t { Mmff94 = 0, Mmff94s = 1 };

/// `Mmff94s` for exactly "MMFF94s" (byte for byte), `Mmff94` for every other text.
[[nodiscard]] constexpr MmffVariant mmff_variant_from_name(std::string_view name) noexcept {
  return name == "MMFF94s" ? MmffVariant::Mmff94s : MmffVariant::Mmff94;
}

/// True for a text that is "MMFF94s" but for letter case or surrounding white space ("mmff94s",
/// " MMFF94s"): meant as MMFF94s, it would select MMFF94.
[[nodiscard]] constexpr bool is_near_miss_of_mmff94s(std::string_view name) noexcept {
  constexpr std::string_view k_exact = "MMFF94s";
  constexpr std::string_view k_space = " \t\n\v\f\r";
  if (name == k_exact) return false;
  const std::size_t first = name.find_first_not_of(k_space);
  if (first == std::string_view::npos) return false;
  const std::string_view trimmed = name.substr(first, name.find_last_not_of(k_space) - first + 1);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(trimmed, k_exact, {}, lower, lower);
}

}  // namespace quillmere::forcefields
