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

/// True for a text other than "MMFF94s" whose ASCII letters and digits, letter case aside, spell
/// mmff94s, whatever else stands between or around them ("mmff94s", " MMFF94s", "MMFF 94s",
/// "mmff-94S"): meant as MMFF94s, it would select MMFF94.
[[nodiscard]] constexpr bool is_near_miss_of_mmff94s(std::string_view name) noexcept {
  constexpr std::string_view k_exact = "MMFF94s";
  constexpr std::string_view k_spelled = "mmff94s";
  if (name == k_exact) return false;
  std::size_t matched = 0;
  for (const char c : name) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!digit && !letter) continue;
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (matched == k_spelled.size() || lower != k_spelled[matched]) return false;
    ++matched;
  }
  return matched == k_spelled.size();
}

}  // namespace quillmere::forcefields
