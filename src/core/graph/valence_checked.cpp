// The checked path of the valence model: every step of an atom's explicit valence and implicit
// hydrogens with its failure, and the per-atom entries built on it.
#include <string>

#include "graph/valence_steps.hpp"

namespace quillmere::core {

namespace valence_steps {
namespace {

[[nodiscard]] ValenceError invalid_valence(const Atom& a, AtomId atom, ValencePhase phase, std::int32_t calculated,
                                           std::string_view reason, std::string message) {
  return ValenceError::InvalidValence{atom,   a.element.atomic_number(), a.properties.formal_charge, phase, calculated,
                                      reason, std::move(message)};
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

}  // namespace

bool row_is_aromatic(const ValenceGraph& g, std::span<const AdjacencyEntry> row) noexcept {
  for (const AdjacencyEntry& e : row) {
    const Bond& b = g.bonds[index(e.bond)];
    if (b.is_aromatic || b.order == BondOrder::Aromatic) return true;
  }
  return false;
}

// The row checked and the lists looked up once.
Result<AtomValence, ValenceError> checked_atom_valence(const ValenceGraph& g, const PeriodicTable& table, AtomId atom,
                                                       AtomValence& slot, bool strict) {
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

}  // namespace valence_steps

using namespace valence_steps;  // NOLINT(google-build-using-namespace): the model's own steps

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

Result<void, ValenceError> check_held_implicit_hydrogens(const Atom& atom, std::int32_t count) {
  if (count <= k_max_valence_row_value) return {};
  QM_TRY_VOID(out_of_range(atom, atom.id, ValencePhase::Implicit, count));
  return {};
}

namespace detail {

Result<AtomValence, ValenceError> checked_atom_valence(const ValenceGraph& graph, AtomId atom, bool strict) {
  AtomValence slot;
  return valence_steps::checked_atom_valence(graph, periodic_table(), atom, slot, strict);
}

}  // namespace detail

}  // namespace quillmere::core
