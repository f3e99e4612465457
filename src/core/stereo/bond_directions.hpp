// Small predicates on the slash and backslash directions of single bonds next to double bonds.
#pragma once

#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

[[nodiscard]] constexpr bool is_slash(types::BondDirection d) noexcept {
  return d == types::BondDirection::EndDownRight || d == types::BondDirection::EndUpRight;
}

}  // namespace quillmere::core
