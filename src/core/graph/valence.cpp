// Valence model: bond contributions, explicit valence, implicit hydrogens, valence rows and the
// hydrogen adjustment after perception.
#include "quillmere/core/graph/valence.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "graph/valence_orders.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/types/element.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {

namespace {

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

[[nodiscard]] bool accepts_any(std::span<const std::int32_t> list) noexcept {
  return list.size() == 1 && list[0] == -1;
}

// Phosphorus and sulfur charged up to a heavier element, and arsenic and selenium charged beyond
// bromine, keep their own valence list: an anionic S with six bonds is still sulfur, not argon.
[[nodiscard]] bool keeps_own_list(std::uint8_t z, std::uint8_t e) noexcept {
  return (e > 16 && (z == 15 || z == 16)) || (e >= 35 && (z == 33 || z == 34));
}

[[nodiscard]] Result<std::span<const std::int32_t>, ValenceError> valences_of(const PeriodicTable& table,
                                                                            std::uint64_t z) {
  const ElementRow* row = table.find(z);
  if (!row) return fail(ValenceError::PeriodicTableLookup{static_cast<std::uint8_t>(z), "valences"});
  return row->valences;
}

[[nodiscard]] Result<std::string_view, ValenceError> symbol_of(std::uint8_t z) {
  if (z >= types::k_element_count) return fail(ValenceError::PeriodicTableLookup{z, "symbol"});
  return types::k_element_symbols[z];
}

// For an aromatic atom above its default valence: the largest allowed valence (read from the
// start, up to a -1 or a value above the sum) when the sum overshoots it by at most 1.5.
[[nodiscard]] double aromatic_rounding(double sum, std::span<const std::int32_t> list) noexcept {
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

[[nodiscard]] ValenceError invalid_valence(const Atom& a, AtomId atom, ValencePhase phase, std::int32_t calculated,
                                           std::string_view reason, std::string message) {
  return ValenceError::InvalidValence{atom,
                                      a.element.atomic_number(),
                                      a.properties.formal_charge,
                                      phase,
                                      calculated,
                                      reason,
                                      std::move(message)};
}

// The two failures below are built out of line: inside the checks, which run for every atom of
// every valence pass, their string work gave each call a large frame.
[[gnu::cold, gnu::noinline]] Result<std::int8_t, ValenceError> out_of_range(const Atom& a, AtomId atom,
                                                                           ValencePhase phase, std::int32_t value) {
  QM_TRY(std::string_view symbol, symbol_of(a.element.atomic_number()));
  const std::string_view what = phase == ValencePhase::Implicit ? "Implicit hydrogen count" : "Explicit valence";
  return fail(invalid_valence(a, atom, phase, value, "value out of range",
                              std::string(what) + " for atom # " + std::to_string(index(atom)) + " " +
                                  std::string(symbol) + ", " + std::to_string(value) + ", is out of range"));
}

[[gnu::cold, gnu::noinline]] ValenceError effective_number_error(const Atom& a, AtomId atom, int d) {
  return invalid_valence(a, atom, ValencePhase::EffectiveAtomicNumber, d, "effective atomic number out of range",
                         "Effective atomic number out of range");
}

// The rows hold one byte per value; a value that does not fit is reported instead of wrapping
// (200 explicit hydrogens must not come back as -56).
[[nodiscard]] Result<std::int8_t, ValenceError> narrow(const Atom& a, AtomId atom, ValencePhase phase,
                                                       std::int32_t value) {
  if (value >= std::numeric_limits<std::int8_t>::min() && value <= std::numeric_limits<std::int8_t>::max()) {
    return static_cast<std::int8_t>(value);
  }
  return out_of_range(a, atom, phase, value);
}

[[nodiscard]] Result<std::uint8_t, ValenceError> effective_number(const Atom& a, AtomId atom, bool check) {
  const int d = static_cast<int>(a.element.atomic_number()) - static_cast<int>(a.properties.formal_charge);
  if (check && (d < 0 || d > types::k_max_atomic_number)) return fail(effective_number_error(a, atom, d));
  return static_cast<std::uint8_t>(std::clamp(d, 0, static_cast<int>(types::k_max_atomic_number)));
}

[[nodiscard]] Result<std::span<const AdjacencyEntry>, ValenceError> checked_row(const ValenceGraph& g, AtomId atom) {
  const std::span<const AdjacencyEntry> row = g.adjacency.neighbors(atom);
  for (const AdjacencyEntry& e : row) {
    if (index(e.neighbor) >= g.atoms.size()) {
      return fail(ValenceError::AdjacencyAtomOutOfRange{atom, index(e.neighbor), g.atoms.size()});
    }
    if (index(e.bond) >= g.bonds.size()) {
      return fail(ValenceError::AdjacencyBondOutOfRange{atom, e.bond, g.bonds.size()});
    }
    const Bond& b = g.bonds[index(e.bond)];
    if (!((b.begin == atom && b.end == e.neighbor) || (b.begin == e.neighbor && b.end == atom))) {
      return fail(ValenceError::AdjacencyEndpointMismatch{atom, index(e.neighbor), e.bond, b.begin, b.end});
    }
  }
  return row;
}

[[nodiscard]] Result<const Atom*, ValenceError> atom_row(const ValenceGraph& g, AtomId atom) {
  if (index(atom) >= g.atoms.size()) return fail(ValenceError::AtomOutOfRange{atom, g.atoms.size()});
  return &g.atoms[index(atom)];
}

[[nodiscard]] Result<double, ValenceError> row_sum(const ValenceGraph& g, AtomId atom,
                                                   std::span<const AdjacencyEntry> row) {
  double sum = 0.0;
  for (const AdjacencyEntry& e : row) {
    const Bond& b = g.bonds[index(e.bond)];
    const auto order = static_cast<std::size_t>(b.order);
    if (order >= k_contributions.size() || k_contributions[order].share == Share::Bad) [[unlikely]] {
      return fail(ValenceError::BadBondType{b.id, b.order});
    }
    const ContributionRow& c = k_contributions[order];
    if (c.share == Share::Both || b.end == atom) sum += c.value;  // the row's bonds all touch the atom
  }
  return sum;
}

[[nodiscard]] bool row_is_aromatic(const ValenceGraph& g, std::span<const AdjacencyEntry> row) noexcept {
  for (const AdjacencyEntry& e : row) {
    const Bond& b = g.bonds[index(e.bond)];
    if (b.is_aromatic || b.order == BondOrder::Aromatic) return true;
  }
  return false;
}

// The tree under any `Not` nodes, and whether there was one. A `Not` always holds a tree; one that
// does not is read as a leaf of no kind.
using BondTree = model::BondPredicateTree;
[[nodiscard]] const BondTree* under_nots(const BondTree& tree, bool& negated) noexcept {
  const BondTree* n = &tree;
  while (const auto* no = std::get_if<BondTree::Not>(&n->node())) {
    negated = true;
    if (!no->operand) return nullptr;
    n = no->operand.get();
  }
  return n;
}

[[nodiscard]] bool is_order_leaf(const BondTree* n) noexcept {
  const model::BondPredicate* leaf = n ? n->leaf() : nullptr;
  return leaf && leaf->get_if<model::BondPredicate::Order>();
}

[[nodiscard]] const std::vector<BondTree>* operands_of(const BondTree& n) noexcept {
  if (const auto* a = std::get_if<BondTree::And>(&n.node())) return &a->operands;
  if (const auto* o = std::get_if<BondTree::Or>(&n.node())) return &o->operands;
  if (const auto* x = std::get_if<BondTree::Xor>(&n.node())) return &x->operands;
  return nullptr;
}

[[nodiscard]] bool allows_several_orders(const BondTree& tree, bool order_seen) noexcept {
  bool negated = false;
  const BondTree* n = under_nots(tree, negated);
  if (!n) return false;
  if (const model::BondPredicate* leaf = n->leaf()) {
    if (leaf->get_if<model::BondPredicate::OrderIn>()) return true;
    if (leaf->get_if<model::BondPredicate::Order>()) return order_seen || negated;
    return false;
  }
  const std::vector<BondTree>* operands = operands_of(*n);
  if (!operands) return false;
  bool seen = order_seen;
  for (const BondTree& child : *operands) {
    if (allows_several_orders(child, seen)) return true;
    bool child_negated = false;
    if (is_order_leaf(under_nots(child, child_negated))) seen = true;
  }
  return false;
}

// A stored bond query that leaves the order open means the atom's hydrogens cannot be counted.
[[nodiscard]] bool row_has_open_order_query(const ValenceGraph& g, std::span<const AdjacencyEntry> row) noexcept {
  for (const AdjacencyEntry& e : row) {
    const Bond& b = g.bonds[index(e.bond)];
    if (b.rare_fields.empty()) continue;  // no block, no stored query
    if (b.query() && allows_several_orders(b.query()->predicate, false)) return true;
  }
  return false;
}

// One atom whose index and adjacency row have passed the checks.
struct AtomFacts {
  const Atom* atom;
  AtomId id;
  std::span<const AdjacencyEntry> row;

  [[nodiscard]] bool aromatic(const ValenceGraph& g) const noexcept {
    return atom->properties.is_aromatic || row_is_aromatic(g, row);
  }
};

// The element's own list L(Z), the effective element E and its list L(E).
struct ElementLists {
  std::span<const std::int32_t> own;
  std::uint8_t effective;
  std::span<const std::int32_t> list;
};

[[nodiscard]] Result<AtomFacts, ValenceError> checked_atom(const ValenceGraph& g, AtomId atom) {
  QM_TRY(const Atom* a, atom_row(g, atom));
  QM_TRY(auto row, checked_row(g, atom));
  return AtomFacts{a, atom, row};
}

[[nodiscard]] Result<ElementLists, ValenceError> element_lists(const PeriodicTable& table, const AtomFacts& f,
                                                               bool check) {
  const std::uint8_t z = f.atom->element.atomic_number();
  QM_TRY(auto own, valences_of(table, z));
  std::uint8_t e = z;
  if (!accepts_any(own)) {
    QM_TRY(e, effective_number(*f.atom, f.id, check));
  }
  QM_TRY(auto list, valences_of(table, e));
  return ElementLists{own, e, list};
}

// The explicit valence from the bond sum (steps after the lookups).
[[nodiscard]] Result<std::int32_t, ValenceError> explicit_from(const ValenceGraph& g, const AtomFacts& f, double sum,
                                                              const ElementLists& l, ValenceChecks checks) {
  const Atom& a = *f.atom;
  const std::uint8_t z = a.element.atomic_number();
  const std::int8_t charge = a.properties.formal_charge;
  const std::int32_t dv = l.list.front();
  sum += a.properties.explicit_hydrogens;

  // An aromatic atom whose half bonds overshoot an allowed valence by at most 1.5 takes that
  // valence (a pyrrole-type nitrogen with three aromatic bonds is trivalent). -1 is never a
  // candidate, so an element that accepts any valence is not rounded. An atom flagged aromatic
  // with no aromatic bond has whole bonds only, so nothing of its sum is a half to round away.
  if (sum > dv && dv != -1 && row_is_aromatic(g, f.row)) sum = aromatic_rounding(sum, l.list);
  const std::int32_t ev = round_valence(sum);
  if (!checks.strict && !checks.check) return ev;

  std::int32_t max_valence = l.list.back();
  std::int64_t charge_shift = 0;
  if (keeps_own_list(z, l.effective)) {
    max_valence = l.own.back();
    charge_shift = -static_cast<std::int64_t>(charge);
  } else if (z == 1 && charge == -1) {
    max_valence = 2;  // hydride may bridge two atoms
  }
  if (max_valence < 0 || l.own.back() < 0 || ev + charge_shift <= max_valence) return ev;

  if (!checks.strict) return -1;
  QM_TRY(std::string_view symbol, symbol_of(z));
  return fail(invalid_valence(a, f.id, ValencePhase::Explicit, ev, "greater than permitted",
                              "Explicit valence for atom # " + std::to_string(index(f.id)) + " " + std::string(symbol) +
                                  ", " + std::to_string(ev) + ", is greater than permitted"));
}

// The implicit count of an atom that takes hydrogens and is not a dummy, once its row is checked.
// `known` are the lists when the caller already has them for the same `check`.
[[nodiscard]] Result<std::int32_t, ValenceError> implicit_from(const ValenceGraph& g, const PeriodicTable& table,
                                                              const AtomFacts& f, std::int32_t ev,
                                                              ValenceChecks checks, const ElementLists* known) {
  const Atom& a = *f.atom;
  if (row_has_open_order_query(g, f.row)) return 0;

  const std::uint8_t z = a.element.atomic_number();
  const std::int8_t charge = a.properties.formal_charge;
  const bool lenient = !checks.strict && !checks.check;
  if (ev == 0 && z == 1 && a.properties.radical_electrons == 0) {
    if (charge == 0) return 1;
    if (charge == 1 || charge == -1) return 0;
    if (checks.strict) {
      return fail(invalid_valence(a, f.id, ValencePhase::Implicit, 0, "unreasonable hydrogen formal charge",
                                  "Unreasonable formal charge on atom # " + std::to_string(index(f.id)) + "."));
    }
    return checks.check ? -1 : 0;
  }

  ElementLists lists{};
  if (known) {
    lists = *known;
  } else {
    QM_TRY(lists, element_lists(table, f, checks.check));
  }
  if (lists.effective == 0) return 0;
  const std::int32_t dv = lists.list.front();
  if (dv == -1) return 0;

  std::int64_t total = static_cast<std::int64_t>(ev) + a.properties.radical_electrons;
  std::span<const std::int32_t> list = lists.list;
  if (keeps_own_list(z, lists.effective)) {
    total -= charge;
    list = lists.own;
  }

  if (f.aromatic(g)) {
    if (dv >= total) return static_cast<std::int32_t>(dv - total);
    for (std::int32_t v : list) {
      if (v <= 0) break;
      if (v == total) return 0;
    }
    if (checks.strict) {
      return fail(invalid_valence(a, f.id, ValencePhase::Implicit, static_cast<std::int32_t>(total),
                                  "aromatic valence is not accepted",
                                  "Explicit valence for aromatic atom # " + std::to_string(index(f.id)) +
                                      " not equal to any accepted valence\n"));
    }
    return checks.check ? -1 : 0;
  }

  for (std::int32_t v : list) {
    if (v < 0) break;
    if (v >= total) return static_cast<std::int32_t>(v - total);
  }
  // Noble gases take no hydrogens and raise nothing here; their bonds fail the explicit test.
  if (lenient || list.back() == -1 || lists.own.back() <= 0) return 0;
  if (!checks.strict) return -1;
  QM_TRY(std::string_view symbol, symbol_of(z));
  return fail(invalid_valence(a, f.id, ValencePhase::Implicit, static_cast<std::int32_t>(total),
                              "greater than permitted",
                              "Explicit valence for atom # " + std::to_string(index(f.id)) + " " + std::string(symbol) +
                                  " greater than permitted"));
}

// What the plain path reads of an atom's bonds: their sum, and whether any is aromatic or has a
// block of rare fields (only a bond with one can hold a stored query).
struct BondSum {
  double sum = 0.0;
  bool aromatic_bond = false;
  bool rare_block = false;
};

// The plain path's walk of an atom's adjacency row: nothing where the checked path would fail on
// a bond. `Valid`: the rows are a valid topology's, whose entries and ends need no checks.
template <bool Valid>
[[nodiscard, gnu::always_inline]] inline std::optional<BondSum> plain_bond_sum(const ValenceGraph& g,
                                                                               AtomId atom) noexcept {
  BondSum s;
  for (const AdjacencyEntry& e : g.adjacency.neighbors(atom)) {
    if constexpr (!Valid) {
      if (index(e.neighbor) >= g.atoms.size() || index(e.bond) >= g.bonds.size()) return std::nullopt;
    }
    const Bond& b = g.bonds[index(e.bond)];
    if constexpr (!Valid) {
      if (!((b.begin == atom && b.end == e.neighbor) || (b.begin == e.neighbor && b.end == atom))) return std::nullopt;
    }
    const auto order = static_cast<std::size_t>(b.order);
    if (order >= k_contributions.size() || k_contributions[order].share == Share::Bad) return std::nullopt;
    const ContributionRow& c = k_contributions[order];
    if (c.share == Share::Both || b.end == atom) s.sum += c.value;
    s.aromatic_bond = s.aromatic_bond || b.is_aromatic || b.order == BondOrder::Aromatic;
    s.rare_block = s.rare_block || !b.rare_fields.empty();
  }
  return s;
}

// The common case of `atom_valence` without a `Result` per step, from the atom's bond sum: nothing
// when any step of the full path would fail, so every failure and its message still come from
// that path.
[[nodiscard, gnu::always_inline]] inline std::optional<AtomValence> plain_from_bonds(const ValenceGraph& g,
                                                                                     const PeriodicTable& table,
                                                                                     AtomId atom, const BondSum& bonds,
                                                                                     bool strict) noexcept {
  const Atom& a = g.atoms[index(atom)];
  double sum = bonds.sum;
  const bool aromatic_bond = bonds.aromatic_bond;
  const bool rare_block = bonds.rare_block;

  const std::uint8_t z = a.element.atomic_number();
  const std::int8_t charge = a.properties.formal_charge;
  const ElementRow* own_row = table.find(z);
  if (!own_row) return std::nullopt;
  const std::span<const std::int32_t> own = own_row->valences;
  std::uint8_t effective = z;
  if (!accepts_any(own)) {
    const int d = static_cast<int>(z) - static_cast<int>(charge);
    effective = static_cast<std::uint8_t>(std::clamp(d, 0, static_cast<int>(types::k_max_atomic_number)));
  }
  const ElementRow* effective_row = table.find(effective);
  if (!effective_row) return std::nullopt;
  const std::span<const std::int32_t> list = effective_row->valences;
  const bool keeps_own = keeps_own_list(z, effective);

  // The explicit valence, as `explicit_from`.
  const std::int32_t dv = list.front();
  sum += a.properties.explicit_hydrogens;
  if (sum > dv && dv != -1 && aromatic_bond) sum = aromatic_rounding(sum, list);
  const std::int32_t ev = round_valence(sum);
  if (strict) {
    std::int32_t max_valence = list.back();
    std::int64_t charge_shift = 0;
    if (keeps_own) {
      max_valence = own.back();
      charge_shift = -static_cast<std::int64_t>(charge);
    } else if (z == 1 && charge == -1) {
      max_valence = 2;
    }
    if (!(max_valence < 0 || own.back() < 0 || ev + charge_shift <= max_valence)) return std::nullopt;
  }
  if (ev < std::numeric_limits<std::int8_t>::min() || ev > std::numeric_limits<std::int8_t>::max()) {
    return std::nullopt;
  }
  AtomValence v{.explicit_valence = static_cast<std::int8_t>(ev), .implicit_hydrogens = 0};
  if (a.properties.no_implicit || z == 0 || (rare_block && row_has_open_order_query(g, g.adjacency.neighbors(atom)))) {
    return v;
  }

  // The implicit count, as `implicit_from` with the lists above.
  std::int32_t ih = 0;
  if (v.explicit_valence == 0 && z == 1 && a.properties.radical_electrons == 0) {
    if (charge == 0) {
      ih = 1;
    } else if (charge != 1 && charge != -1 && strict) {
      return std::nullopt;
    }
  } else if (effective != 0 && dv != -1) {
    std::int64_t total = static_cast<std::int64_t>(v.explicit_valence) + a.properties.radical_electrons;
    std::span<const std::int32_t> accepted = list;
    if (keeps_own) {
      total -= charge;
      accepted = own;
    }
    if (a.properties.is_aromatic || aromatic_bond) {
      if (dv >= total) {
        ih = static_cast<std::int32_t>(dv - total);
      } else if (strict) {
        // Accepted only when the valence is met before the list's end marker.
        const auto hit = std::ranges::find_if(accepted, [&](std::int32_t x) { return x <= 0 || x == total; });
        if (hit == accepted.end() || *hit <= 0) return std::nullopt;
      }
    } else {
      const auto hit = std::ranges::find_if(accepted, [](std::int32_t x) { return x < 0; });
      const auto fit = std::ranges::find_if(accepted.begin(), hit, [&](std::int32_t x) { return x >= total; });
      if (fit != hit) {
        ih = static_cast<std::int32_t>(*fit - total);
      } else if (strict && accepted.back() != -1 && own.back() > 0) {
        return std::nullopt;
      }
    }
  }
  if (ih < std::numeric_limits<std::int8_t>::min() || ih > std::numeric_limits<std::int8_t>::max()) {
    return std::nullopt;
  }
  v.implicit_hydrogens = static_cast<std::int8_t>(ih);
  return v;
}

// `plain_from_bonds` after the checked walk of the atom's row.
[[nodiscard]] std::optional<AtomValence> plain_atom_valence(const ValenceGraph& g, const PeriodicTable& table,
                                                            AtomId atom, bool strict) noexcept {
  if (index(atom) >= g.atoms.size()) return std::nullopt;
  const std::optional<BondSum> bonds = plain_bond_sum<false>(g, atom);
  if (!bonds) return std::nullopt;
  return plain_from_bonds(g, table, atom, *bonds, strict);
}

// Both values of one atom with `check` off, the row checked and the lists looked up once.
[[nodiscard]] Result<AtomValence, ValenceError> checked_atom_valence(const ValenceGraph& g, const PeriodicTable& table,
                                                                    AtomId atom, AtomValence& slot, bool strict) {
  const ValenceChecks checks{.strict = strict};
  QM_TRY(const AtomFacts f, checked_atom(g, atom));
  QM_TRY(double sum, row_sum(g, atom, f.row));
  QM_TRY(const ElementLists lists, element_lists(table, f, false));
  QM_TRY(std::int32_t ev, explicit_from(g, f, sum, lists, checks));
  QM_TRY(slot.explicit_valence, narrow(*f.atom, atom, ValencePhase::Explicit, ev));
  std::int32_t ih = 0;
  if (!f.atom->properties.no_implicit && f.atom->element.atomic_number() != 0) {
    QM_TRY(ih, implicit_from(g, table, f, slot.explicit_valence, checks, &lists));
  }
  QM_TRY(slot.implicit_hydrogens, narrow(*f.atom, atom, ValencePhase::Implicit, ih));
  return slot;
}

[[nodiscard]] Result<AtomValence, ValenceError> atom_valence(const ValenceGraph& g, const PeriodicTable& table,
                                                            AtomId atom, AtomValence& slot, bool strict) {
  if (const std::optional<AtomValence> plain = plain_atom_valence(g, table, atom, strict)) {
    slot = *plain;
    return slot;
  }
  return checked_atom_valence(g, table, atom, slot, strict);
}

// `atom_valence` of an atom in range of a valid topology's graph.
[[nodiscard]] Result<AtomValence, ValenceError> atom_valence_of_valid(const ValenceGraph& g, const PeriodicTable& table,
                                                                     AtomId atom, AtomValence& slot, bool strict) {
  if (const std::optional<BondSum> bonds = plain_bond_sum<true>(g, atom)) {
    if (const std::optional<AtomValence> plain = plain_from_bonds(g, table, atom, *bonds, strict)) {
      slot = *plain;
      return slot;
    }
  }
  return checked_atom_valence(g, table, atom, slot, strict);
}

}  // namespace

std::uint32_t bond_order_share_halves(BondOrder order) noexcept {
  return bond_order_gives_valence(order) ? k_share_halves[static_cast<std::size_t>(order)] : 0;
}

Result<double, ValenceError> bond_order_valence(BondOrder order) {
  const auto row = static_cast<std::size_t>(order);
  if (row >= k_contributions.size() || k_contributions[row].share == Share::Bad) {
    return fail(ValenceError::BadBondType{std::nullopt, order});
  }
  return k_contributions[row].value;
}

Result<double, ValenceError> bond_valence_contribution(const Bond& bond, AtomId atom) {
  const auto order = static_cast<std::size_t>(bond.order);
  if (order >= k_contributions.size() || k_contributions[order].share == Share::Bad) {
    return fail(ValenceError::BadBondType{bond.id, bond.order});
  }
  const ContributionRow& row = k_contributions[order];
  if (row.share == Share::EndOnly) return bond.end == atom ? row.value : 0.0;
  return bond.begin == atom || bond.end == atom ? row.value : 0.0;
}

Result<double, ValenceError> bond_valence_sum(const ValenceGraph& graph, AtomId atom) {
  QM_TRY(const AtomFacts f, checked_atom(graph, atom));
  return row_sum(graph, atom, f.row);
}

Result<std::span<const std::int32_t>, ValenceError> element_valence_list(std::uint8_t atomic_number) {
  return valences_of(periodic_table(), atomic_number);
}

Result<std::int32_t, ValenceError> element_default_valence(std::uint8_t atomic_number) {
  QM_TRY(auto list, element_valence_list(atomic_number));
  return list.front();
}

Result<std::uint8_t, ValenceError> effective_atomic_number(const Atom& atom, bool check) {
  return effective_number(atom, atom.id, check);
}

Result<bool, ValenceError> is_aromatic_for_valence(const ValenceGraph& graph, AtomId atom) {
  QM_TRY(const Atom* a, atom_row(graph, atom));
  if (a->properties.is_aromatic) return true;
  QM_TRY(auto row, checked_row(graph, atom));
  return row_is_aromatic(graph, row);
}

Result<std::int32_t, ValenceError> compute_explicit_valence(const ValenceGraph& graph, AtomId atom,
                                                            ValenceChecks checks) {
  QM_TRY(const AtomFacts f, checked_atom(graph, atom));
  QM_TRY(double sum, row_sum(graph, atom, f.row));
  QM_TRY(const ElementLists lists, element_lists(periodic_table(), f, checks.check));
  return explicit_from(graph, f, sum, lists, checks);
}

Result<std::int32_t, ValenceError> compute_implicit_hydrogens(const ValenceGraph& graph, AtomId atom,
                                                              std::int32_t explicit_valence, ValenceChecks checks) {
  QM_TRY(const Atom* a, atom_row(graph, atom));
  if (a->properties.no_implicit) return 0;
  if (explicit_valence < -1) return fail(ValenceError::InvalidExplicitValenceInput{atom, explicit_valence});
  std::int32_t ev = explicit_valence;
  if (ev == -1) {
    QM_TRY(std::int32_t computed, compute_explicit_valence(graph, atom, checks));
    // Under `check` an over-valent atom is already known; counting hydrogens from the marker would
    // give carbon with five bonds five hydrogens more.
    if (computed == -1) return -1;
    QM_TRY(std::int8_t narrowed, narrow(*a, atom, ValencePhase::Explicit, computed));
    ev = narrowed;
  }
  if (a->element.atomic_number() == 0) return 0;
  QM_TRY(const AtomFacts f, checked_atom(graph, atom));
  return implicit_from(graph, periodic_table(), f, ev, checks, nullptr);
}

Result<AtomValence, ValenceError> compute_atom_valence(const ValenceGraph& graph, AtomId atom, AtomValence& slot,
                                                       bool strict) {
  return atom_valence(graph, periodic_table(), atom, slot, strict);
}

namespace detail {

std::optional<AtomValence> quick_atom_valence(const ValenceGraph& graph, AtomId atom, bool strict) noexcept {
  return plain_atom_valence(graph, periodic_table(), atom, strict);
}

Result<AtomValence, ValenceError> checked_atom_valence(const ValenceGraph& graph, AtomId atom, bool strict) {
  AtomValence slot;
  return core::checked_atom_valence(graph, periodic_table(), atom, slot, strict);
}

}  // namespace detail

bool bond_query_allows_several_orders(const model::BondPredicateTree& query) {
  return allows_several_orders(query, false);
}

QueryValenceGraph::QueryValenceGraph(const model::QueryGraph& q) noexcept
    : atoms(q.atoms), bonds(q.bonds), adjacency(q.adjacency) {}

namespace {

// The adjacency row check on a query graph's per-atom lists; a missing list is an empty row.
[[nodiscard]] Result<std::span<const model::QueryNeighbor>, ValenceError> checked_query_row(
    const QueryValenceGraph& g, AtomId atom) {
  if (index(atom) >= g.atoms.size()) return fail(ValenceError::AtomOutOfRange{atom, g.atoms.size()});
  if (index(atom) >= g.adjacency.size()) return std::span<const model::QueryNeighbor>{};
  const std::span<const model::QueryNeighbor> row = g.adjacency[index(atom)];
  for (const auto& [neighbor, bond] : row) {
    if (neighbor >= g.atoms.size()) {
      return fail(ValenceError::AdjacencyAtomOutOfRange{atom, neighbor, g.atoms.size()});
    }
    if (bond >= g.bonds.size()) return fail(ValenceError::AdjacencyBondOutOfRange{atom, BondId{bond}, g.bonds.size()});
    const Bond& b = g.bonds[bond].bond;
    const AtomId other{neighbor};
    if (!((b.begin == atom && b.end == other) || (b.begin == other && b.end == atom))) {
      return fail(ValenceError::AdjacencyEndpointMismatch{atom, neighbor, BondId{bond}, b.begin, b.end});
    }
  }
  return row;
}

[[nodiscard]] bool query_row_is_aromatic(const QueryValenceGraph& g,
                                         std::span<const model::QueryNeighbor> row) noexcept {
  for (const auto& entry : row) {
    const Bond& b = g.bonds[entry.second].bond;
    if (b.is_aromatic || b.order == BondOrder::Aromatic) return true;
  }
  return false;
}

}  // namespace

Result<bool, ValenceError> is_query_atom_aromatic_for_valence(const QueryValenceGraph& graph, AtomId atom) {
  if (index(atom) >= graph.atoms.size()) return fail(ValenceError::AtomOutOfRange{atom, graph.atoms.size()});
  if (graph.atoms[index(atom)].properties.is_aromatic) return true;
  QM_TRY(auto row, checked_query_row(graph, atom));
  return query_row_is_aromatic(graph, row);
}

Result<std::int32_t, ValenceError> compute_query_explicit_valence(const QueryValenceGraph& graph, AtomId atom) {
  QM_TRY(auto row, checked_query_row(graph, atom));
  double sum = 0.0;
  for (const auto& entry : row) {
    QM_TRY(double c, bond_valence_contribution(graph.bonds[entry.second].bond, atom));
    sum += c;
  }
  const model::QueryAtom& a = graph.atoms[index(atom)];
  const PeriodicTable& table = periodic_table();
  const std::uint8_t z = a.identity.atomic_number();
  QM_TRY(auto own, valences_of(table, z));
  int e = z;
  if (!accepts_any(own)) {
    e = std::clamp(e - static_cast<int>(a.properties.formal_charge), 0, static_cast<int>(types::k_max_atomic_number));
  }
  QM_TRY(auto list, valences_of(table, static_cast<std::uint64_t>(e)));
  const std::int32_t dv = list.front();
  sum += a.properties.explicit_hydrogens;
  if (sum > dv && dv != -1 && (a.properties.is_aromatic || query_row_is_aromatic(graph, row))) {
    sum = aromatic_rounding(sum, list);
  }
  return round_valence(sum);
}

Result<ValenceRows, ValenceError> assign_valences(const ValenceGraph& graph, bool strict) {
  // Rows sized once and written in place; the plain path answers nearly every atom without the
  // checked one's `Result`.
  const std::size_t n = graph.atoms.size();
  ValenceRows rows;
  rows.explicit_valence.resize(n);
  rows.implicit_hydrogens.resize(n);
  const PeriodicTable& table = periodic_table();
  for (std::size_t i = 0; i < n; ++i) {
    const AtomId id = graph.atoms[i].id;
    std::optional<AtomValence> v = plain_atom_valence(graph, table, id, strict);
    if (!v) {
      AtomValence slot;
      QM_TRY(v, checked_atom_valence(graph, table, id, slot, strict));
    }
    rows.explicit_valence[i] = v->explicit_valence;
    rows.implicit_hydrogens[i] = v->implicit_hydrogens;
  }
  return rows;
}

namespace {

// Twice an atom's bond sum in the low bits of its word (every share is a whole or half number), and
// what the plain path notes of its bonds in the top three.
constexpr std::uint32_t k_summed_aromatic = std::uint32_t{1} << 31;
constexpr std::uint32_t k_summed_rare = std::uint32_t{1} << 30;
constexpr std::uint32_t k_summed_bad = std::uint32_t{1} << 29;  // a bond the plain path turns away
constexpr std::uint32_t k_summed_halves = k_summed_bad - 1;
// A bond gives an end at most twelve halves, so up to this many bonds no sum reaches the flags.
constexpr std::size_t k_max_summed_bonds = std::size_t{1} << 24;

}  // namespace

Result<ValenceRows, ValenceError> assign_valences_of_valid(const model::Topology& topology, bool strict) {
  const ValenceGraph graph(topology);
  const std::size_t n = graph.atoms.size();
  if (graph.bonds.size() > k_max_summed_bonds) {
    return assign_valences(graph, strict);
  }
  ValenceRows rows;
  rows.explicit_valence.resize(n);
  rows.implicit_hydrogens.resize(n);
  // One pass over the bonds sums every atom at once, where each atom's walk of its adjacency row
  // met each bond twice. The sums are of halves, exact in any order, so they are the walk's.
  // They are kept in the explicit row, each overwritten by its atom's value once read.
  std::int32_t* const summed = rows.explicit_valence.data();
  for (const Bond& b : graph.bonds) {
    const auto order = static_cast<std::size_t>(b.order);
    std::uint32_t begin_halves = 0, end_halves = 0;
    std::uint32_t flags = 0;
    if (order >= k_contributions.size() || k_contributions[order].share == Share::Bad) {
      flags = k_summed_bad;
    } else {
      end_halves = k_share_halves[order];
      begin_halves = k_contributions[order].share == Share::Both ? end_halves : 0;
    }
    if (b.is_aromatic || b.order == BondOrder::Aromatic) flags |= k_summed_aromatic;
    if (!b.rare_fields.empty()) flags |= k_summed_rare;
    auto& at_begin = reinterpret_cast<std::uint32_t&>(summed[index(b.begin)]);
    auto& at_end = reinterpret_cast<std::uint32_t&>(summed[index(b.end)]);
    at_begin = (at_begin + begin_halves) | flags;
    at_end = (at_end + end_halves) | flags;
  }
  const PeriodicTable& table = periodic_table();
  for (std::size_t i = 0; i < n; ++i) {
    const AtomId id{i};  // a valid topology's row i has id i
    const auto word = static_cast<std::uint32_t>(summed[i]);
    std::optional<AtomValence> v;
    if ((word & k_summed_bad) == 0) {
      const BondSum bonds{.sum = static_cast<double>(word & k_summed_halves) * 0.5,
                          .aromatic_bond = (word & k_summed_aromatic) != 0,
                          .rare_block = (word & k_summed_rare) != 0};
      v = plain_from_bonds(graph, table, id, bonds, strict);
    }
    if (!v) {
      AtomValence slot;
      QM_TRY(v, checked_atom_valence(graph, table, id, slot, strict));
    }
    rows.explicit_valence[i] = v->explicit_valence;
    rows.implicit_hydrogens[i] = v->implicit_hydrogens;
  }
  return rows;
}

Result<ValenceRows, ValenceError> assign_valences_with_mode(const model::Topology& topology, bool strict) {
  return assign_valences(ValenceGraph(topology), strict);
}

namespace {

// What an atom's valence reads of its own row, in the low 34 bits of its word.
constexpr std::uint64_t k_atom_inputs = (std::uint64_t{1} << 34) - 1;
// Bond ends are kept in 28 bits each; a larger molecule keeps no words.
constexpr std::uint64_t k_end_bits = 28;
constexpr std::uint64_t k_end_mask = (std::uint64_t{1} << k_end_bits) - 1;

[[nodiscard]] std::uint64_t atom_inputs(const Atom& a) noexcept {
  const model::AtomProperties& p = a.properties;
  return std::uint64_t{a.element.atomic_number()} | std::uint64_t{static_cast<std::uint8_t>(p.formal_charge)} << 8 |
         std::uint64_t{p.explicit_hydrogens} << 16 | std::uint64_t{p.radical_electrons} << 24 |
         std::uint64_t{p.is_aromatic} << 32 | std::uint64_t{p.no_implicit} << 33;
}

// A bond with a query reads as changed (the open-order test reads its tree, which is not kept);
// none has one when the words are taken.
constexpr std::uint64_t k_query_bond = ~std::uint64_t{0};

[[nodiscard]] std::uint64_t bond_inputs(const Bond& b) noexcept {
  if (!b.rare_fields.empty() && b.query()) return k_query_bond;
  return index(b.begin) | index(b.end) << k_end_bits | std::uint64_t{static_cast<std::uint8_t>(b.order)} << 56 |
         std::uint64_t{b.is_aromatic} << 63;
}

}  // namespace

ValenceInputs::ValenceInputs(const model::Topology& topology, const ValenceRows& rows, bool strict)
    : atom_count_(topology.atom_count()), strict_(strict) {
  const std::span<const Atom> atoms = topology.atoms();
  const std::span<const Bond> bonds = topology.bonds();
  static_assert(static_cast<std::size_t>(BondOrder::Zero) < 128);
  if (atoms.size() > k_end_mask || rows.explicit_valence.size() != atoms.size() ||
      rows.implicit_hydrogens.size() != atoms.size()) {
    return;
  }
  words_.resize(atoms.size() + bonds.size());
  std::uint64_t* out = words_.data();
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    // The rows' values are bytes: they come from `AtomValence`.
    const auto ev = static_cast<std::uint8_t>(rows.explicit_valence[i]);
    const auto ih = static_cast<std::uint8_t>(rows.implicit_hydrogens[i]);
    *out++ = atom_inputs(atoms[i]) | std::uint64_t{ev} << k_explicit_shift | std::uint64_t{ih} << k_implicit_shift;
  }
  bool query = false;
  for (const Bond& b : bonds) {
    *out = bond_inputs(b);
    query = query || *out == k_query_bond;
    ++out;
  }
  usable_ = !query;
}

void ValenceInputs::compare(const model::Topology& now) noexcept {
  if (!usable_) return;
  if (now.atom_count() != atom_count_ || now.bond_count() != words_.size() - atom_count_) {
    usable_ = false;
    return;
  }
  const std::span<const Atom> atoms = now.atoms();
  std::uint64_t* atom_words = words_.data();
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const bool same = (atom_words[i] & k_atom_inputs) == atom_inputs(atoms[i]);
    atom_words[i] = same ? atom_words[i] | k_same_atom : atom_words[i] & ~k_same_atom;
  }
  // A changed bond takes the mark from its ends, now and then; an atom all of whose bonds are
  // unchanged has the same bonds as then, with the same ends and orders.
  const std::span<const Bond> bonds = now.bonds();
  const std::uint64_t* bond_words = words_.data() + atom_count_;
  for (std::size_t b = 0; b < bonds.size(); ++b) {
    const std::uint64_t was = bond_words[b];
    if (was == bond_inputs(bonds[b])) continue;
    for (const std::uint64_t end : {index(bonds[b].begin), index(bonds[b].end), was & k_end_mask,
                                    was >> k_end_bits & k_end_mask}) {
      atom_words[end] &= ~k_same_atom;
    }
  }
}

Result<ValenceRows, errors::ExplicitHydrogenError> adjust_hydrogens_in_place(model::Topology& copy,
                                                                            const ValenceRows& rows) {
  return adjust_hydrogens_in_place(copy, rows, nullptr);
}

Result<ValenceRows, errors::ExplicitHydrogenError> adjust_hydrogens_in_place(
    model::Topology& copy, const ValenceRows& rows, std::optional<Result<ValenceRows, ValenceError>>* checked,
    const ValenceInputs* before) {
  using errors::ExplicitHydrogenError;
  const std::uint64_t n = copy.atom_count();
  if (rows.explicit_valence.size() != n) {
    return fail(ExplicitHydrogenError::ValenceAssignmentLength{"explicit_valence", rows.explicit_valence.size(), n});
  }
  if (rows.implicit_hydrogens.size() != n) {
    return fail(
        ExplicitHydrogenError::ValenceAssignmentLength{"implicit_hydrogens", rows.implicit_hydrogens.size(), n});
  }

  const ValenceGraph graph(copy);
  const PeriodicTable& table = periodic_table();
  // A topology's rows need no checks as they are walked.
  const auto valence_of = [&](AtomId atom, AtomValence& slot, bool strict) {
    return atom_valence_of_valid(graph, table, atom, slot, strict);
  };
  // The rows are sized once and written by index, a call per value saved. With the strict rows
  // asked for, those are the ones the caller keeps, and no other rows are made.
  ValenceRows out;
  if (checked == nullptr) {
    out.explicit_valence.resize(n);
    out.implicit_hydrogens.resize(n);
  }
  const auto valence_error = [](ValenceError e) { return fail(ExplicitHydrogenError::Valence{std::move(e)}); };
  // The strict rows, the first atom's failure of the strict computation, and the failure of the
  // atom at hand in its row as it is now.
  ValenceRows strict_rows;
  std::optional<ValenceError> strict_failure, pending;
  if (checked != nullptr) {
    strict_rows.explicit_valence.resize(n);
    strict_rows.implicit_hydrogens.resize(n);
  }
  // The atom's values as the adjustment needs them. With the strict rows asked for, the strict
  // computation goes first: where it succeeds its values are the lenient ones (strict mode only
  // adds failures), so the lenient one runs only where it fails.
  // `first`: the atom's row is still as the stages before left it.
  const auto compute = [&](const model::Atom& atom, AtomValence& slot, bool first) -> Result<AtomValence, ValenceError> {
    if (first && before != nullptr) {
      if (const std::optional<AtomValence> kept = before->unchanged(atom.id, checked != nullptr)) {
        pending.reset();
        slot = *kept;
        return slot;
      }
    }
    if (checked == nullptr) return valence_of(atom.id, slot, false);
    pending.reset();
    AtomValence strict_slot;
    auto strict = valence_of(atom.id, strict_slot, true);
    if (strict) {
      slot = *strict;
      return *strict;
    }
    auto lenient = valence_of(atom.id, slot, false);
    if (lenient) pending = std::move(strict).error();
    return lenient;
  };

  // Only hydrogen counts change, through their own field, so the topology keeps its validation mark.
  for (std::uint64_t row = 0; row < n; ++row) {
    const model::Atom& a = copy.atom(AtomId{row});
    std::int32_t earlier = 0;
    if (!a.properties.no_implicit) {
      const std::uint64_t id = index(a.id);
      if (id >= rows.implicit_hydrogens.size() || rows.implicit_hydrogens[id] < 0) {
        return valence_error(ValenceError::ImplicitValenceCacheNotInitialized{a.id});
      }
      earlier = rows.implicit_hydrogens[id];
      // Row values are bytes; a larger one cannot have come from a valence computation.
      if (earlier > std::numeric_limits<std::int8_t>::max()) {
        return fail(ExplicitHydrogenError::InvalidValenceRow{a.id, "implicit_hydrogens", earlier});
      }
    }
    AtomValence slot;
    auto now = compute(a, slot, true);
    if (!now) return valence_error(std::move(now).error());
    const std::int32_t ih = now->implicit_hydrogens;

    if (ih < earlier) {
      const std::int32_t grown = a.properties.explicit_hydrogens + (earlier - ih);
      if (grown > std::numeric_limits<std::uint8_t>::max()) {
        return fail(
            ExplicitHydrogenError::ExplicitHydrogenOverflow{a.id, a.properties.explicit_hydrogens, earlier, ih});
      }
      copy.mutable_atom_field(AtomId{row}, &model::AtomProperties::explicit_hydrogens) =
          static_cast<std::uint8_t>(grown);
      // Only the explicit valence is recomputed; the row keeps the count before the change.
      now = compute(a, slot, false);
      if (!now) return valence_error(std::move(now).error());
    }
    if (checked != nullptr) {
      // The atom's row is final now: the adjustment of later atoms does not touch it.
      if (pending && !strict_failure) strict_failure = std::move(pending);
      strict_rows.explicit_valence[row] = now->explicit_valence;
      strict_rows.implicit_hydrogens[row] = now->implicit_hydrogens;
    } else {
      out.explicit_valence[row] = now->explicit_valence;
      out.implicit_hydrogens[row] = ih;
    }
  }

  if (checked != nullptr) {
    if (strict_failure) {
      *checked = fail(std::move(*strict_failure));
    } else {
      *checked = std::move(strict_rows);
    }
  }
  return out;
}

Result<std::pair<model::Topology, ValenceRows>, errors::ExplicitHydrogenError> adjust_hydrogens(
    const model::Topology& topology, const ValenceRows& rows) {
  model::Topology copy = copy_topology(topology);
  QM_TRY(ValenceRows out, adjust_hydrogens_in_place(copy, rows));
  return std::pair{std::move(copy), std::move(out)};
}

}  // namespace quillmere::core
