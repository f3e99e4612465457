// The sentinel for "no index" in the per-atom and per-bond tables of the graph searches.
#pragma once

#include <cstdint>
#include <limits>

namespace quillmere::core {

inline constexpr std::uint64_t k_no_index = std::numeric_limits<std::uint64_t>::max();

}  // namespace quillmere::core
