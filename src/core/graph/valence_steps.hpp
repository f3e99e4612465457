// The steps of the valence model that its files share: the bond contribution table, the element
// lookups and roundings, and the entries of the checked and the plain paths.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "graph/valence_orders.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/types/element.hpp"

namespace quillmere::core::valence_steps {

using errors::ValenceError;
using errors::ValencePhase;
using model::AdjacencyEntry;
using model::Atom;
using model::Bond;
using types::BondOrder;

// Which end atoms a bond order counts for.
enum class Share : std::uint8_t { Both, EndOnly, Bad };

struct ContributionRow {
  BondOrder order;
  double value;
  Share share;
};

inline constexpr auto k_contributions = std::to_array<ContributionRow>({
    {BondOrder::Unspecified, 0.0, Share::Both},  {BondOrder::Single, 1.0, Share::Both},
    {BondOrder::Double, 2.0, Share::Both},       {BondOrder::Triple, 3.0, Share::Both},
    {BondOrder::Quadruple, 4.0, Share::Both},    {BondOrder::Quintuple, 5.0, Share::Both},
    {BondOrder::Hextuple, 6.0, Share::Both},     {BondOrder::OneAndHalf, 1.5, Share::Both},
    {BondOrder::TwoAndHalf, 2.5, Share::Both},   {BondOrder::ThreeAndHalf, 3.5, Share::Both},
    {BondOrder::FourAndHalf, 4.5, Share::Both},  {BondOrder::FiveAndHalf, 5.5, Share::Both},
    {BondOrder::Aromatic, 1.5, Share::Both},     {BondOrder::Ionic, 0.0, Share::Both},
    {BondOrder::Hydrogen, 0.0, Share::Both},     {BondOrder::ThreeCenter, 0.0, Share::Bad},
    {BondOrder::DativeOne, 1.0, Share::EndOnly}, {BondOrder::Dative, 1.0, Share::EndOnly},
    {BondOrder::DativeLeft, 0.0, Share::Bad},    {BondOrder::DativeRight, 0.0, Share::Bad},
    {BondOrder::Other, 0.0, Share::Bad},         {BondOrder::Zero, 0.0, Share::Both},
});

// The lookup indexes the table by the order's value.
constexpr bool contributions_indexed_by_order() {
  for (std::size_t i = 0; i < k_contributions.size(); ++i) {
    if (static_cast<std::size_t>(k_contributions[i].order) != i) return false;
  }
  return true;
}
static_assert(contributions_indexed_by_order());

// The shares in halves, for sums that must be exact whatever order they are taken in.
constexpr auto k_share_halves = [] {
  std::array<std::uint32_t, k_contributions.size()> halves{};
  for (std::size_t i = 0; i < k_contributions.size(); ++i) {
    halves[i] = static_cast<std::uint32_t>(k_contributions[i].value * 2);
  }
  return halves;
}();

// The inline answer of `bond_order_gives_valence` is this table's.
constexpr bool valence_orders_agree() {
  if (k_contributions.size() != detail::k_valence_order_count) return false;
  for (std::size_t i = 0; i < k_contributions.size(); ++i) {
    if ((k_contributions[i].share != Share::Bad) != bond_order_gives_valence(static_cast<BondOrder>(i))) return false;
  }
  return true;
}
static_assert(valence_orders_agree());

constexpr bool shares_are_halves() {
  for (std::size_t i = 0; i < k_contributions.size(); ++i) {
    if (k_share_halves[i] * 0.5 != k_contributions[i].value || k_share_halves[i] > 12) return false;
  }
  return true;
}
static_assert(shares_are_halves());

[[nodiscard]] inline bool accepts_any(std::span<const std::int32_t> list) noexcept {
  return list.size() == 1 && list[0] == -1;
}

// Phosphorus and sulfur charged up to a heavier element, and arsenic and selenium charged beyond
// bromine, keep their own valence list: an anionic S with six bonds is still sulfur, not argon.
[[nodiscard]] inline bool keeps_own_list(std::uint8_t z, std::uint8_t e) noexcept {
  return (e > 16 && (z == 15 || z == 16)) || (e >= 35 && (z == 33 || z == 34));
}

[[nodiscard]] inline Result<std::span<const std::int32_t>, ValenceError> valences_of(const PeriodicTable& table,
                                                                                     std::uint64_t z) {
  const ElementRow* row = table.find(z);
  if (!row) return fail(ValenceError::PeriodicTableLookup{static_cast<std::uint8_t>(z), "valences"});
  return row->valences;
}

[[nodiscard]] inline Result<std::string_view, ValenceError> symbol_of(std::uint8_t z) {
  if (z >= types::k_element_count) return fail(ValenceError::PeriodicTableLookup{z, "symbol"});
  return types::k_element_symbols[z];
}

// For an aromatic atom above its default valence: the largest allowed valence (read from the
// start, up to a -1 or a value above the sum) when the sum overshoots it by at most 1.5.
[[nodiscard]] inline double aromatic_rounding(double sum, std::span<const std::int32_t> list) noexcept {
  std::int32_t kept = list.front();
  for (std::size_t k = 1; k < list.size(); ++k) {
    if (list[k] == -1 || list[k] > sum) break;
    kept = list[k];
  }
  return sum - kept <= 1.5 ? kept : sum;
}

// Half away from zero after the 0.1 nudge, so 1.5 gives 2 and 2.5 gives 3. Inline: the plain
// path rounds once for every atom of every pass.
[[nodiscard, gnu::always_inline]] inline std::int32_t round_valence(double sum) noexcept {
  // In range and not negative (every sum of bond shares and hydrogens), the whole part and the
  // exact remainder give the same value without the library call.
  const double x = sum + 0.1;
  if (x >= 0.0 && x < 2147483647.0) {
    const auto whole = static_cast<std::int32_t>(x);
    return whole + (x - static_cast<double>(whole) >= 0.5 ? 1 : 0);
  }
  const double r = std::round(x);
  if (std::isnan(r)) return 0;
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (r >= static_cast<double>(hi)) return hi;
  if (r <= static_cast<double>(lo)) return lo;
  return static_cast<std::int32_t>(r);
}

// Whether any bond of the row is aromatic.
[[nodiscard]] bool row_is_aromatic(const ValenceGraph& g, std::span<const AdjacencyEntry> row) noexcept;

// Whether a bond query leaves more than one order open (`order_seen`: an order test met before, in
// the same conjunction).
[[nodiscard]] bool allows_several_orders(const model::BondPredicateTree& tree, bool order_seen) noexcept;

// A stored bond query that leaves the order open means the atom's hydrogens cannot be counted.
[[nodiscard]] bool row_has_open_order_query(const ValenceGraph& g, std::span<const AdjacencyEntry> row) noexcept;

// Both values of one atom by the checked path, with `check` off: every failure and its message.
[[nodiscard]] Result<AtomValence, ValenceError> checked_atom_valence(const ValenceGraph& g, const PeriodicTable& table,
                                                                     AtomId atom, AtomValence& slot, bool strict);

// Both values of an atom in range of a valid topology's graph: the plain path, else the checked one.
[[nodiscard]] Result<AtomValence, ValenceError> atom_valence_of_valid(const ValenceGraph& g, const PeriodicTable& table,
                                                                      AtomId atom, AtomValence& slot, bool strict);

}  // namespace quillmere::core::valence_steps
