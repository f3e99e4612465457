// Valence model: bond contributions, and each atom's explicit valence and implicit hydrogens by the
// plain path (the common case without a `Result` per step) and as rows of a whole graph. The checked
// path with its failures is in valence_checked.cpp, query graphs in query_valence.cpp, the hydrogen
// adjustment after perception in hydrogen_adjustment.cpp.
#include "quillmere/core/graph/valence.hpp"

#include "quillmere/core/graph/explicit_valences.hpp"
#include "quillmere/core/graph/valence_block.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "graph/valence_steps.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {

namespace valence_steps {
namespace {

// What the plain path reads of an atom's bonds: their sum, and whether any is aromatic or holds a
// stored query. A Mol file's bonds all have a block of rare fields, for their file's bond type, and
// nearly none a query in it, so the block alone is no reason to walk the row again for one.
struct BondSum {
  double sum = 0.0;
  bool aromatic_bond = false;
  bool stored_query = false;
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
    s.stored_query = s.stored_query || (!b.rare_fields.empty() && b.query());
  }
  return s;
}

// The rows an atom's counts are read against: its own element's, and the one whose list it takes
// (its own, or where that list does not accept any valence, the row of the element its charge makes
// it look like). A missing row is null; the effective row is looked up only when the own row exists.
struct ValenceRowPair {
  const ElementRow* own = nullptr;
  const ElementRow* effective = nullptr;
  std::uint8_t effective_z = 0;
};
[[nodiscard, gnu::always_inline]] inline ValenceRowPair valence_rows_of(const PeriodicTable& table, std::uint8_t z,
                                                                        std::int8_t charge) noexcept {
  ValenceRowPair rows{.own = table.find(z), .effective = nullptr, .effective_z = z};
  if (rows.own == nullptr) return rows;
  // An uncharged atom's effective element is its own (a row exists only up to the last element),
  // so its own row serves both.
  if (charge == 0) {
    rows.effective = rows.own;
    return rows;
  }
  if (!accepts_any(rows.own->valences)) {
    const int d = static_cast<int>(z) - static_cast<int>(charge);
    rows.effective_z = static_cast<std::uint8_t>(std::clamp(d, 0, static_cast<int>(types::k_max_atomic_number)));
  }
  rows.effective = table.find(rows.effective_z);
  return rows;
}

// The explicit valence from an atom's bond sum, as `explicit_from`.
[[nodiscard, gnu::always_inline]] inline std::int32_t explicit_from_sum(double sum, const Atom& a,
                                                                        std::span<const std::int32_t> list,
                                                                        bool aromatic_bond) noexcept {
  const std::int32_t dv = list.front();
  sum += a.properties.explicit_hydrogens;
  if (sum > dv && dv != -1 && aromatic_bond) sum = aromatic_rounding(sum, list);
  return round_valence(sum);
}

// The common case of `atom_valence` without a `Result` per step, from the atom's bond sum: nothing
// when any step of the full path would fail, so every failure and its message still come from
// that path.
[[nodiscard, gnu::always_inline]] inline std::optional<AtomValence> plain_from_bonds(const ValenceGraph& g,
                                                                                     const PeriodicTable& table,
                                                                                     AtomId atom, const BondSum& bonds,
                                                                                     bool strict) noexcept {
  const Atom& a = g.atoms[index(atom)];
  const bool aromatic_bond = bonds.aromatic_bond;
  const bool stored_query = bonds.stored_query;

  const std::uint8_t z = a.element.atomic_number();
  const std::int8_t charge = a.properties.formal_charge;
  const ValenceRowPair rows = valence_rows_of(table, z, charge);
  if (!rows.effective) return std::nullopt;
  const std::span<const std::int32_t> own = rows.own->valences;
  const std::uint8_t effective = rows.effective_z;
  const std::span<const std::int32_t> list = rows.effective->valences;
  const bool keeps_own = keeps_own_list(z, effective);

  const std::int32_t dv = list.front();
  const std::int32_t ev = explicit_from_sum(bonds.sum, a, list, aromatic_bond);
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
  if (a.properties.no_implicit || z == 0 ||
      (stored_query && row_has_open_order_query(g, g.adjacency.neighbors(atom)))) {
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
      // The first value that reaches the total before the list's end marker (a negative value), in
      // one scan: the first value that is either is the marker exactly when none before it fits.
      const auto fit = std::ranges::find_if(accepted, [&](std::int32_t x) { return x < 0 || x >= total; });
      if (fit != accepted.end() && *fit >= 0) {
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

[[nodiscard]] Result<AtomValence, ValenceError> atom_valence(const ValenceGraph& g, const PeriodicTable& table,
                                                             AtomId atom, AtomValence& slot, bool strict) {
  if (const std::optional<AtomValence> plain = plain_atom_valence(g, table, atom, strict)) {
    slot = *plain;
    return slot;
  }
  return checked_atom_valence(g, table, atom, slot, strict);
}

}  // namespace

// `atom_valence` of an atom in range of a valid topology's graph.
Result<AtomValence, ValenceError> atom_valence_of_valid(const ValenceGraph& g, const PeriodicTable& table, AtomId atom,
                                                        AtomValence& slot, bool strict) {
  if (const std::optional<BondSum> bonds = plain_bond_sum<true>(g, atom)) {
    if (const std::optional<AtomValence> plain = plain_from_bonds(g, table, atom, *bonds, strict)) {
      slot = *plain;
      return slot;
    }
  }
  return checked_atom_valence(g, table, atom, slot, strict);
}

}  // namespace valence_steps

using namespace valence_steps;  // NOLINT(google-build-using-namespace): the model's own steps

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

Result<AtomValence, ValenceError> compute_atom_valence(const ValenceGraph& graph, AtomId atom, AtomValence& slot,
                                                       bool strict) {
  return atom_valence(graph, periodic_table(), atom, slot, strict);
}

namespace detail {

std::optional<AtomValence> quick_atom_valence(const ValenceGraph& graph, AtomId atom, bool strict) noexcept {
  return plain_atom_valence(graph, periodic_table(), atom, strict);
}

bool lenient_valences_cannot_fail(const model::Topology& t) {
  for (const Bond& b : t.bonds())
    if (!bond_order_gives_valence(b.order)) return false;
  // An element's valence list is found exactly when the table has its row, and the table has one
  // for every atomic number up to the last element: an atom's own element has one whenever its
  // number is in range, and its effective element, clamped to that range, always has one.
  static_assert(decltype(std::declval<const PeriodicTable&>().rows())::extent == types::k_element_count);
  // The degrees from the row starts, where the table has one per atom: the row look-up checks its
  // bounds on every call.
  const std::span<const Atom> atoms = t.atoms();
  const std::span<const std::uint32_t> starts = t.adjacency().offsets();
  const bool starts_per_atom = starts.size() == atoms.size() + 1;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const Atom& a = atoms[i];
    if (a.element.atomic_number() >= types::k_element_count) return false;
    const std::uint64_t degree =
        starts_per_atom && index(a.id) == i ? starts[i + 1] - starts[i] : t.neighbors(a.id).size();
    if (std::uint64_t{a.properties.explicit_hydrogens} + 6 * degree > 126) return false;
  }
  return true;
}

}  // namespace detail

ValenceBlock::ValenceBlock(std::span<const std::int32_t> explicit_valence,
                           std::span<const std::int32_t> implicit_hydrogens)
    : ValenceBlock(for_filling(static_cast<std::uint32_t>(explicit_valence.size()),
                               static_cast<std::uint32_t>(implicit_hydrogens.size()))) {
  std::ranges::copy(implicit_hydrogens, std::ranges::copy(explicit_valence, entries().data()).out);
}

ValenceBlock ValenceBlock::for_filling(std::uint32_t explicit_count, std::uint32_t hydrogen_count) {
  ValenceBlock rows;
  const std::size_t n = std::size_t{explicit_count} + hydrogen_count;
  if (n == 0) return rows;
  rows.block_ = std::make_unique_for_overwrite<std::int32_t[]>(n);
  rows.explicit_count_ = explicit_count;
  rows.hydrogen_count_ = hydrogen_count;
  return rows;
}

ValenceRows ValenceBlock::rows() const {
  const auto e = explicit_valence();
  const auto h = implicit_hydrogens();
  return ValenceRows{{e.begin(), e.end()}, {h.begin(), h.end()}};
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
constexpr std::uint32_t k_summed_query = std::uint32_t{1} << 30;
constexpr std::uint32_t k_summed_bad = std::uint32_t{1} << 29;  // a bond the plain path turns away
constexpr std::uint32_t k_summed_halves = k_summed_bad - 1;
// A bond gives an end at most twelve halves, so up to this many bonds no sum reaches the flags.
constexpr std::size_t k_max_summed_bonds = std::size_t{1} << 24;

// What a bond of each order adds at its begin and at its end, and the marks it sets on both (a bond
// the plain path turns away, an aromatic order), made from the contribution table: one entry read a
// bond.
struct BondHalves {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint32_t flags = k_summed_bad;
};
constexpr auto k_bond_halves = [] {
  std::array<BondHalves, k_contributions.size()> rows{};
  for (std::size_t i = 0; i < k_contributions.size(); ++i) {
    if (k_contributions[i].share == Share::Bad) continue;
    rows[i].end = k_share_halves[i];
    rows[i].begin = k_contributions[i].share == Share::Both ? k_share_halves[i] : 0;
    rows[i].flags = static_cast<BondOrder>(i) == BondOrder::Aromatic ? k_summed_aromatic : 0;
  }
  return rows;
}();
// Any order past the table: turned away, as a bad order is.
constexpr BondHalves k_unknown_order_halves{};

// One pass over the bonds sums every atom at once, where each atom's walk of its adjacency row met
// each bond twice. The sums are of halves, exact in any order, so they are the walk's. `summed` holds
// one zeroed word an atom; the explicit-only pass asks no query flag, as it never reads it.
template <bool NoteQueries>
[[gnu::always_inline]] inline void sum_bond_halves(const ValenceGraph& graph, std::int32_t* summed) {
  for (const Bond& b : graph.bonds) {
    const auto order = static_cast<std::size_t>(b.order);
    const BondHalves& halves = order < k_bond_halves.size() ? k_bond_halves[order] : k_unknown_order_halves;
    const std::uint32_t begin_halves = halves.begin, end_halves = halves.end;
    std::uint32_t flags = halves.flags;
    if (b.is_aromatic) flags |= k_summed_aromatic;
    if constexpr (NoteQueries) {
      if (!b.rare_fields.empty() && b.query()) flags |= k_summed_query;
    }
    auto& at_begin = reinterpret_cast<std::uint32_t&>(summed[index(b.begin)]);
    auto& at_end = reinterpret_cast<std::uint32_t&>(summed[index(b.end)]);
    at_begin = (at_begin + begin_halves) | flags;
    at_end = (at_end + end_halves) | flags;
  }
}

}  // namespace

Result<ValenceRows, ValenceError> assign_valences_of_valid(const model::Topology& topology, bool strict,
                                                           ValenceRows storage) {
  const ValenceGraph graph(topology);
  const std::size_t n = graph.atoms.size();
  if (graph.bonds.size() > k_max_summed_bonds) {
    return assign_valences(graph, strict);
  }
  ValenceRows rows = std::move(storage);
  rows.explicit_valence.assign(n, 0);  // the sums start at zero
  rows.implicit_hydrogens.resize(n);
  // The sums are kept in the explicit row, each overwritten by its atom's value once read.
  std::int32_t* const summed = rows.explicit_valence.data();
  sum_bond_halves<true>(graph, summed);
  const PeriodicTable& table = periodic_table();
  for (std::size_t i = 0; i < n; ++i) {
    const AtomId id{i};  // a valid topology's row i has id i
    const auto word = static_cast<std::uint32_t>(summed[i]);
    std::optional<AtomValence> v;
    if ((word & k_summed_bad) == 0) {
      const BondSum bonds{.sum = static_cast<double>(word & k_summed_halves) * 0.5,
                          .aromatic_bond = (word & k_summed_aromatic) != 0,
                          .stored_query = (word & k_summed_query) != 0};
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

Result<void, ValenceError> lenient_explicit_valences_of_valid(const model::Topology& topology,
                                                              std::vector<std::int32_t>& out) {
  const ValenceGraph graph(topology);
  const std::size_t n = graph.atoms.size();
  out.assign(n, 0);  // the sums start at zero
  if (graph.bonds.size() > k_max_summed_bonds) {
    for (std::size_t i = 0; i < n; ++i) {
      QM_TRY(out[i], compute_explicit_valence(graph, AtomId{i}, k_lenient));
    }
    return {};
  }
  // The bonds summed as `assign_valences_of_valid` sums them, each sum overwritten by its atom's value.
  std::int32_t* const summed = out.data();
  sum_bond_halves<false>(graph, summed);
  const PeriodicTable& table = periodic_table();
  for (std::size_t i = 0; i < n; ++i) {
    const auto word = static_cast<std::uint32_t>(summed[i]);
    const Atom& a = graph.atoms[i];
    // The explicit step of `plain_from_bonds`, lenient: only a bad bond or a missing element row
    // turns it away, and then the checked step says why.
    const ElementRow* effective_row =
        (word & k_summed_bad) == 0
            ? valence_rows_of(table, a.element.atomic_number(), a.properties.formal_charge).effective
            : nullptr;
    if (effective_row == nullptr) {
      QM_TRY(out[i], compute_explicit_valence(graph, AtomId{i}, k_lenient));
      continue;
    }
    const std::uint32_t halves = word & k_summed_halves;
    if ((word & k_summed_aromatic) == 0) {
      // Without an aromatic bond nothing is rounded to the list: the sum of halves and hydrogens
      // rounds half up, which whole numbers give exactly.
      out[i] = static_cast<std::int32_t>((halves + 1) / 2) + a.properties.explicit_hydrogens;
      continue;
    }
    out[i] = explicit_from_sum(static_cast<double>(halves) * 0.5, a, effective_row->valences, true);
  }
  return {};
}

Result<ValenceRows, ValenceError> assign_valences_with_mode(const model::Topology& topology, bool strict) {
  return assign_valences(ValenceGraph(topology), strict);
}

}  // namespace quillmere::core
