// The one combination step of every hashed fingerprint id, on wrapping unsigned 32-bit values.
#pragma once

#include <cstdint>

namespace quillmere::fingerprints {

/// seed xor (v + 0x9e3779b9 + (seed << 6) + (seed >> 2)), all in wrapping 32-bit arithmetic. Ids are
/// stored and compared across releases, so the width and the mixing are fixed here rather than
/// taken from a library hash-combine.
[[nodiscard]] constexpr std::uint32_t hash_combine32(std::uint32_t seed, std::uint32_t v) noexcept {
  return seed ^ (v + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

/// The hash of an ordered pair: the two values combined into 0 in order.
[[nodiscard]] constexpr std::uint32_t hash_pair(std::uint32_t first, std::uint32_t second) noexcept {
  return hash_combine32(hash_combine32(0, first), second);
}

}  // namespace quillmere::fingerprints
