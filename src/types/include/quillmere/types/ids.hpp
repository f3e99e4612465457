// Strong row ids shared by the molecule model and the error payloads.
#pragma once

#include <cstdint>

namespace quillmere::types {

// An id equals its row's position in a valid topology, so removing a row renumbers every later one.
enum class AtomId : std::uint64_t {};
enum class BondId : std::uint64_t {};
// The position of a substance group in its topology's list.
enum class SubstanceGroupId : std::uint64_t {};

[[nodiscard]] constexpr std::uint64_t index(AtomId id) noexcept { return static_cast<std::uint64_t>(id); }
[[nodiscard]] constexpr std::uint64_t index(BondId id) noexcept { return static_cast<std::uint64_t>(id); }
[[nodiscard]] constexpr std::uint64_t index(SubstanceGroupId id) noexcept { return static_cast<std::uint64_t>(id); }

}  // namespace quillmere::types

namespace quillmere {
// Ids appear in nearly every signature, so they are also reachable without the types:: prefix.
using types::AtomId;
using types::BondId;
using types::SubstanceGroupId;
}  // namespace quillmere
