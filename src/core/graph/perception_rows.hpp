// What the aromaticity, conjugation and hybridisation stages share: valence-row checks and the
// bond-order groups their scans use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

enum class ValenceRow : std::uint8_t { Explicit, Implicit };

[[nodiscard]] inline const std::vector<std::int32_t>& valence_row(const ValenceRows& rows, ValenceRow which) noexcept {
  return which == ValenceRow::Explicit ? rows.explicit_valence : rows.implicit_hydrogens;
}

[[nodiscard]] constexpr std::string_view valence_row_name(ValenceRow which) noexcept {
  return which == ValenceRow::Explicit ? "explicit_valence" : "implicit_hydrogens";
}

/// A row whose length is not the atom count.
struct RowLengthIssue {
  std::string_view field;
  std::uint64_t actual;
  std::uint64_t expected;
};
/// A negative value in a row.
struct RowValueIssue {
  AtomId atom;
  std::string_view field;
  std::int32_t value;
};
using RowIssue = std::variant<RowLengthIssue, RowValueIssue>;

/// The first problem of the rows: both lengths ("explicit_valence" first), then negative values,
/// either atom by atom (`interleaved`: the explicit then the implicit value of each atom) or row by
/// row. The stages differ in this order, which decides the error reported.
[[nodiscard]] inline std::optional<RowIssue> check_valence_rows(const ValenceRows& rows, std::uint64_t atom_count,
                                                                bool interleaved) {
  // Rows of the right length with no negative value pass in either order; only a failing row
  // needs the ordered scan that finds its first problem. Every stage checks them, so the common
  // case is one branch-free pass.
  if (rows.explicit_valence.size() == atom_count && rows.implicit_hydrogens.size() == atom_count) {
    std::int32_t any = 0;
    for (std::uint64_t a = 0; a < atom_count; ++a) any |= rows.explicit_valence[a] | rows.implicit_hydrogens[a];
    if (any >= 0) return std::nullopt;
  }
  const auto length_of = [&](ValenceRow w) -> std::optional<RowIssue> {
    const auto& row = valence_row(rows, w);
    if (row.size() != atom_count) return RowLengthIssue{valence_row_name(w), row.size(), atom_count};
    return std::nullopt;
  };
  const auto negative_at = [&](ValenceRow w, std::uint64_t a) -> std::optional<RowIssue> {
    const std::int32_t v = valence_row(rows, w)[a];
    if (v < 0) return RowValueIssue{AtomId{a}, valence_row_name(w), v};
    return std::nullopt;
  };
  if (interleaved) {
    if (auto i = length_of(ValenceRow::Explicit)) return i;
    if (auto i = length_of(ValenceRow::Implicit)) return i;
    for (std::uint64_t a = 0; a < atom_count; ++a) {
      if (auto i = negative_at(ValenceRow::Explicit, a)) return i;
      if (auto i = negative_at(ValenceRow::Implicit, a)) return i;
    }
    return std::nullopt;
  }
  for (ValenceRow w : {ValenceRow::Explicit, ValenceRow::Implicit}) {
    if (auto i = length_of(w)) return i;
    for (std::uint64_t a = 0; a < atom_count; ++a) {
      if (auto i = negative_at(w, a)) return i;
    }
  }
  return std::nullopt;
}

/// The error of a row issue in a stage's own error type, whose two variants carry the same fields.
template <class Error>
[[nodiscard]] Error row_issue_error(const RowIssue& issue) {
  if (const auto* l = std::get_if<RowLengthIssue>(&issue)) {
    return typename Error::ValenceAssignmentLength{l->field, l->actual, l->expected};
  }
  const auto& v = std::get<RowValueIssue>(issue);
  return typename Error::InvalidValenceRow{v.atom, v.field, v.value};
}

/// The implicit hydrogens of an atom as its total degree counts them: none for `no_implicit` atoms,
/// else its row value. The value is one byte wide; one missing, negative or beyond 127 is
/// unavailable (none) instead of being cut to a byte, which would turn 300 into 44.
[[nodiscard]] inline std::optional<std::int32_t> implicit_hydrogen_count(const model::Atom& atom,
                                                                         std::span<const std::int32_t> implicit_row,
                                                                         AtomId id) noexcept {
  if (atom.properties.no_implicit) return 0;
  if (index(id) >= implicit_row.size()) return std::nullopt;
  const std::int32_t v = implicit_row[index(id)];
  if (v < 0 || v > 127) return std::nullopt;
  return v;
}

/// How the donor and conjugation scans see a bond order.
enum class OrderGroup : std::uint8_t { Multiple, SingleLike, Unsupported };

namespace detail {
using types::BondOrder;
struct OrderGroupRow {
  BondOrder order;
  OrderGroup group;
};
inline constexpr auto k_order_groups = std::to_array<OrderGroupRow>({
    {BondOrder::Unspecified, OrderGroup::SingleLike}, {BondOrder::Single, OrderGroup::SingleLike},
    {BondOrder::Double, OrderGroup::Multiple},        {BondOrder::Triple, OrderGroup::Multiple},
    {BondOrder::Quadruple, OrderGroup::Multiple},     {BondOrder::Quintuple, OrderGroup::Multiple},
    {BondOrder::Hextuple, OrderGroup::Multiple},      {BondOrder::OneAndHalf, OrderGroup::SingleLike},
    {BondOrder::TwoAndHalf, OrderGroup::Multiple},    {BondOrder::ThreeAndHalf, OrderGroup::Multiple},
    {BondOrder::FourAndHalf, OrderGroup::Multiple},   {BondOrder::FiveAndHalf, OrderGroup::Multiple},
    {BondOrder::Aromatic, OrderGroup::SingleLike},    {BondOrder::Ionic, OrderGroup::SingleLike},
    {BondOrder::Hydrogen, OrderGroup::SingleLike},    {BondOrder::ThreeCenter, OrderGroup::Unsupported},
    {BondOrder::DativeOne, OrderGroup::SingleLike},   {BondOrder::Dative, OrderGroup::SingleLike},
    {BondOrder::DativeLeft, OrderGroup::Unsupported}, {BondOrder::DativeRight, OrderGroup::Unsupported},
    {BondOrder::Other, OrderGroup::Unsupported},      {BondOrder::Zero, OrderGroup::SingleLike},
});
constexpr bool order_groups_indexed_by_order() {
  for (std::size_t i = 0; i < k_order_groups.size(); ++i) {
    if (static_cast<std::size_t>(k_order_groups[i].order) != i) return false;
  }
  return true;
}
static_assert(order_groups_indexed_by_order());
}  // namespace detail

/// The order's group for the donor scans; conjugation widens `Multiple` to every order from
/// `Double` through `Aromatic`.
[[nodiscard]] constexpr OrderGroup order_group(types::BondOrder order) noexcept {
  const auto i = static_cast<std::size_t>(order);
  return i < detail::k_order_groups.size() ? detail::k_order_groups[i].group : OrderGroup::Unsupported;
}

/// Dative orders that count for their end atom (the acceptor) only.
[[nodiscard]] constexpr bool is_end_counted_dative(types::BondOrder order) noexcept {
  return order == types::BondOrder::DativeOne || order == types::BondOrder::Dative;
}

/// A valence failure as the stage error `E` carries it.
template <class E>
[[nodiscard]] E stage_valence_error(errors::ValenceError e) {
  return E{typename E::Valence{std::move(e)}};
}

/// One atom's entry of a valence row; a row too short for the atom is the stage error `E`'s
/// `ValenceAssignmentLength`.
template <class E>
[[nodiscard]] Result<std::int32_t, E> stage_row_value(const ValenceRows& rows, ValenceRow which, AtomId atom) {
  const std::vector<std::int32_t>& row = valence_row(rows, which);
  if (index(atom) >= row.size()) {
    return fail(E{typename E::ValenceAssignmentLength{valence_row_name(which), row.size(), index(atom) + 1}});
  }
  return row[index(atom)];
}

}  // namespace quillmere::core
