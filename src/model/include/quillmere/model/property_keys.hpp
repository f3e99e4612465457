// The reserved property keys that readers, writers and perception share, named once so that a
// misspelt key is a compile error rather than a silently missing property.
#pragma once

#include <string_view>

namespace quillmere::model::keys {

inline constexpr std::string_view k_cip_code = "_CIPCode";
inline constexpr std::string_view k_cip_computed = "_CIPComputed";
inline constexpr std::string_view k_cip_neighbor_order = "_CIPNeighborOrder";
inline constexpr std::string_view k_cip_rank = "_CIPRank";
// A molecule whose bond orders are already in the Kekule form MMFF needs.
inline constexpr std::string_view k_mmff_sanitized = "_MMFFSanitized";

}  // namespace quillmere::model::keys
