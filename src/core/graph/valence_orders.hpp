// Which bond orders give their atoms a valence, for the scans that only ask whether the valence
// computation can fail on a bond.
#pragma once

#include <cstdint>

#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

/// Whether `bond_valence_contribution` succeeds for a bond of this order, at either end; asked of
/// every bond of a molecule, it builds no error for the answer.
[[nodiscard]] bool bond_order_gives_valence(types::BondOrder order) noexcept;

/// Twice the valence a bond of this order gives an end that takes a share (for a dative order, its
/// end); 0 for an order that gives none. Every share is a whole or half number.
[[nodiscard]] std::uint32_t bond_order_share_halves(types::BondOrder order) noexcept;

}  // namespace quillmere::core
