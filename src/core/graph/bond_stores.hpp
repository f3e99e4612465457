// Bond property stores that a clearing pass leaves exactly as they are, asked through the read-only
// rows: a Mol file read gives every bond a store holding its line's type, and taking each bond to
// clear it would cost the edit and the check for defaults that follows it.
#pragma once

#include <string_view>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_store.hpp"

namespace quillmere::core::detail {

// Whether clearing the computed keys of `props`, and removing `key` from it, change nothing and
// cannot fail: the store has entries (so its bond's block of rare fields is no block of defaults
// to give back), and none of them is the computed list, which either step reads, or `key`.
[[nodiscard]] inline bool clearing_leaves_bond_store(const model::PropertyStore& props,
                                                     std::string_view key = {}) noexcept {
  if (props.empty()) return false;
  for (const model::PropertyEntry& e : props.entries()) {
    const std::string_view k = e.key.view();
    if (k == model::keys::k_computed_props || (!key.empty() && k == key)) return false;
  }
  return true;
}

}  // namespace quillmere::core::detail
