// Which bond orders give their atoms a valence, for the scans that only ask whether the valence
// computation can fail on a bond.
#pragma once

#include <cstdint>

#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

namespace detail {
// One bit an order, set where the contribution table gives no valence (checked against that table
// where it lives): the scans ask this of every bond, so the answer is inline.
inline constexpr std::uint32_t k_orders_without_valence =
    std::uint32_t{1} << static_cast<unsigned>(types::BondOrder::ThreeCenter) |
    std::uint32_t{1} << static_cast<unsigned>(types::BondOrder::DativeLeft) |
    std::uint32_t{1} << static_cast<unsigned>(types::BondOrder::DativeRight) |
    std::uint32_t{1} << static_cast<unsigned>(types::BondOrder::Other);
inline constexpr unsigned k_valence_order_count = static_cast<unsigned>(types::BondOrder::Zero) + 1;

// Whether the lenient valence rows of a valid topology are sure to be found: every bond order
// gives a valence, every element has its row, and no explicit valence can exceed the byte a row
// holds (a bond gives at most 6). Implicit counts stay below the largest listed valence.
[[nodiscard]] bool lenient_valences_cannot_fail(const model::Topology& t);
}  // namespace detail

/// Whether `bond_valence_contribution` succeeds for a bond of this order, at either end; asked of
/// every bond of a molecule, it builds no error for the answer.
[[nodiscard]] constexpr bool bond_order_gives_valence(types::BondOrder order) noexcept {
  const auto i = static_cast<unsigned>(order);
  return i < detail::k_valence_order_count && (detail::k_orders_without_valence >> i & 1u) == 0;
}

/// Twice the valence a bond of this order gives an end that takes a share (for a dative order, its
/// end); 0 for an order that gives none. Every share is a whole or half number.
[[nodiscard]] std::uint32_t bond_order_share_halves(types::BondOrder order) noexcept;

}  // namespace quillmere::core
