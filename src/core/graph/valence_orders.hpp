// Which bond orders give their atoms a valence, for the scans that only ask whether the valence
// computation can fail on a bond.
#pragma once

#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

/// Whether `bond_valence_contribution` succeeds for a bond of this order, at either end; asked of
/// every bond of a molecule, it builds no error for the answer.
[[nodiscard]] bool bond_order_gives_valence(types::BondOrder order) noexcept;

}  // namespace quillmere::core
