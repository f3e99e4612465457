// Atom and bond property stores that a clearing pass leaves exactly as they are, asked through the
// read-only rows: a Mol file read gives every bond a store holding its line's type and an atom with
// a parity one holding it, and taking each row to clear it would cost the edit (for a bond, the
// check for defaults that follows it) and the store's own searches.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_store.hpp"

namespace quillmere::core::detail {

// Whether clearing the computed keys of `props`, and removing each of `keys` from it, change
// nothing and cannot fail: the store has entries (so a bond's block of rare fields is no block of
// defaults to give back), none of them is the computed list, which every step reads, or one of
// `keys`. A shared rank form holds the list, so it answers false without its entries being made.
// In line, for the bonds of a Mol block's molecule: nearly all their stores are the bond types'
// shared blocks, known by their address, whose one key needs no read.
[[nodiscard]] [[gnu::always_inline]] inline bool clearing_leaves_store(
    const model::PropertyStore& props, std::span<const std::string_view> keys = {}) noexcept {
  if (props.holds_shared_bond_type()) return std::ranges::find(keys, model::keys::k_mol_file_bond_type) == keys.end();
  return !props.empty() && props.holds_no_list_nor(keys);
}

}  // namespace quillmere::core::detail
