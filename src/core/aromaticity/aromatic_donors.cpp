// Aromatic electron donors: pi electrons, donor classes and the candidate test of one atom.
#include "quillmere/core/aromaticity/aromatic_donors.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <variant>

#include "graph/checked_int.hpp"
#include "graph/perception_rows.hpp"
#include "quillmere/core/graph/periodic_table.hpp"

namespace quillmere::core {

namespace {

using errors::AromaticityError;
using errors::ValenceError;
using model::Bond;
using model::Topology;
using types::BondOrder;

[[nodiscard]] AromaticityError overflow(std::string_view field) { return AromaticityError::IntegerOverflow{field}; }

// Rewraps a ValenceError as an AromaticityError, so that QM_TRY can pass it straight up from
// functions whose error type is AromaticityError. A good value is moved through unchanged.
template <class T>
[[nodiscard]] Result<T, AromaticityError> from_valence(Result<T, ValenceError> r) {
  if (!r) return fail(stage_valence_error<AromaticityError>(std::move(r).error()));
  return *std::move(r);
}

// Counts the whole neighbour row, including bonds that add nothing to the valence. Callers that
// need valence-adding connections must take the others off themselves, with `counts_toward_degree`
// or `bonds_outside_valence`.
[[nodiscard]] Result<std::int32_t, AromaticityError> degree_of(const Topology& t, AtomId atom) {
  const auto d = checked_cast<std::int32_t>(t.neighbors(atom).size());
  if (!d) return fail(overflow("atom degree"));
  return *d;
}

// Checks the id before the lookup, so a neighbour entry naming a missing bond becomes an error and
// not a read past the end. The pointer refers into the topology and must not outlive it.
[[nodiscard]] Result<const Bond*, AromaticityError> bond_at(const Topology& t, BondId bond) {
  if (index(bond) >= t.bond_count()) return fail(AromaticityError::BondOutOfRange{bond, t.bond_count()});
  return &t.bond(bond);
}

// A bond is in a ring when its row of `bond_members` lists at least one member. An id past the
// last row reads as not in a ring and raises no error, so a short table makes bonds look
// exocyclic.
[[nodiscard]] bool is_ring_bond(const MemberRows& bond_members, BondId bond) noexcept {
  return index(bond) < bond_members.row_count() && !bond_members.row(index(bond)).empty();
}

// A scan for multiple bonds passes over Hydrogen bonds and dative bonds seen from their donor.
[[nodiscard]] bool skipped_by_multiple_scan(const Bond& b, AtomId atom) noexcept {
  if (b.order == BondOrder::Hydrogen) return true;
  // `begin` is the donor end. Seen from its `end` atom the same bond is not skipped, and its order
  // group then decides.
  return is_end_counted_dative(b.order) && b.begin == atom;
}

// Walks the predicate tree and stops at the first order test. Only presence matters, not sense: an
// order test under a Not is found just like a plain one.
[[nodiscard]] bool tree_has_order_test(const model::BondPredicateTree& tree) {
  using Tree = model::BondPredicateTree;
  return std::visit(
      [](const auto& node) -> bool {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, model::BondPredicate>) {
          return node.template get_if<model::BondPredicate::Order>() != nullptr ||
                 node.template get_if<model::BondPredicate::OrderIn>() != nullptr;
        } else if constexpr (std::is_same_v<N, Tree::Not>) {
          // A Not without an operand holds no test; the null check has to come before the
          // dereference.
          return node.operand.get() != nullptr && tree_has_order_test(*node.operand);
        } else {
          // An operand list that is empty gives false.
          return std::ranges::any_of(node.operands, [](const Tree& child) { return tree_has_order_test(child); });
        }
      },
      tree.node());
}

// A query row stated with an order test fixes the bond as a real connection even where the order
// itself would not count (an unspecified query order, for example).
[[nodiscard]] bool query_fixes_order(const std::optional<QueryState>& query, BondId bond) {
  // Without a query, or for a bond past its rows, nothing is fixed and the bond follows the
  // ordinary degree count.
  if (!query || index(bond) >= query->bonds.size()) return false;
  const model::QueryBond& row = query->bonds[index(bond)];
  return row.predicate_origin == model::PredicateOrigin::Explicit && tree_has_order_test(row.predicate);
}

// Built out of line: inlined, the error's construction gave every call of the degree scans a
// large frame.
[[gnu::cold, gnu::noinline]] AromaticityError bad_bond_type(const Bond& b) {
  return stage_valence_error<AromaticityError>(ValenceError::BadBondType{b.id, b.order});
}

// Tells whether a bond is a real connection of `atom`. The order check comes before the end check,
// so an unsupported order fails even when the bond does not touch the atom.
[[nodiscard]] Result<bool, AromaticityError> counts_toward_degree(const Bond& b, AtomId atom) {
  if (order_group(b.order) == OrderGroup::Unsupported) [[unlikely]]
    return fail(bad_bond_type(b));
  const bool is_end = b.begin == atom || b.end == atom;
  if (!is_end) return false;
  const auto code = static_cast<std::uint8_t>(b.order);
  // Relies on the numeric order of the enumerators: whatever lies from Single through Aromatic
  // counts at both ends. An order inserted between those two would start counting here without
  // further change.
  if (code >= static_cast<std::uint8_t>(BondOrder::Single) && code <= static_cast<std::uint8_t>(BondOrder::Aromatic)) {
    return true;
  }
  // An end-counted dative bond is a connection for its `end` atom alone; its donor gets false, as
  // do both ends of the remaining orders.
  return is_end_counted_dative(b.order) && b.end == atom;
}

// The atom's bonds that add nothing to its valence: a dative bond at its donor, a hydrogen, zero,
// ionic or unspecified bond. The two-double-bond rule and the pi-electron cap compare the valence
// with the bonds that do add to it; counting the others let a ring atom with two double bonds and a
// dative bond out pass for one with a single double bond. Unsupported orders are left to the scans
// that report them.
[[nodiscard]] std::int32_t bonds_outside_valence(const Topology& t, AtomId atom) {
  std::int32_t n = 0;
  for (const model::AdjacencyEntry& e : t.neighbors(atom)) {
    // `value_or(true)` turns an unsupported order into "counts", so it leaves n alone, and an id
    // out of range is passed over. This count therefore has no failure of its own to report.
    if (index(e.bond) < t.bond_count() && !counts_toward_degree(t.bond(e.bond), atom).value_or(true)) ++n;
  }
  return n;
}

// Valence left over once each valence-adding bond has taken one unit. Two double bonds give 4 - 2
// + 0 = 2, which is true; one single and one double give 3 - 2 + 0 = 1, which is false. With a
// dative bond out added to the two doubles, the degree is 3 and one bond is outside: 4 - 3 + 1 =
// 2, still true. The sum is taken in 64 bits so that no 32-bit input can overflow it.
[[nodiscard]] bool holds_two_multiple_units(std::int32_t explicit_valence, std::int32_t degree,
                                            std::int32_t outside_valence) noexcept {
  return static_cast<std::int64_t>(explicit_valence) - degree + outside_valence >= 2;
}

// The first exocyclic multiple bond of the atom: the neighbour at its other end, or none.
[[nodiscard]] Result<std::optional<AtomId>, AromaticityError> exocyclic_multiple_partner(const Topology& t,
                                                                                         const MemberRows& bond_members,
                                                                                         AtomId atom) {
  for (const model::AdjacencyEntry& e : t.neighbors(atom)) {
    // The id is checked before the ring test, so a broken neighbour entry is reported whether or
    // not the bond would have been in a ring.
    QM_TRY(const Bond* b, bond_at(t, e.bond));
    if (is_ring_bond(bond_members, e.bond)) continue;
    if (b->begin != atom && b->end != atom) continue;
    if (skipped_by_multiple_scan(*b, atom)) continue;
    switch (order_group(b->order)) {
      case OrderGroup::Unsupported:
        return fail(stage_valence_error<AromaticityError>(ValenceError::BadBondType{b->id, b->order}));
      case OrderGroup::SingleLike:
        continue;
      case OrderGroup::Multiple:
        // The first match in neighbour order wins. If the atom has a second exocyclic multiple
        // bond, its partner plays no part in the electronegativity test.
        return std::optional<AtomId>(b->other_atom(atom));
    }
  }
  return std::optional<AtomId>{};
}

// Only the partner's range is checked here. `atom` must already be in range, which `donor_class`
// sees to before calling.
[[nodiscard]] Result<bool, AromaticityError> partner_more_electronegative(const Topology& t, AtomId partner,
                                                                          AtomId atom) {
  if (index(partner) >= t.atom_count()) return fail(AromaticityError::AtomOutOfRange{partner, t.atom_count()});
  return from_valence(
      is_more_electronegative(t.atom(partner).element.atomic_number(), t.atom(atom).element.atomic_number()));
}

// `only_c_n` narrows whatever the other flags allow. `allow_se_te` has an effect only together
// with `allow_third_row`: atomic number 34 needs both, 16 needs the third row alone, and 8 passes
// without either. Atomic number 0 passes unless `only_c_n` is set.
[[nodiscard]] bool element_allowed(std::uint8_t z, AromaticCandidateRules rules) noexcept {
  if (rules.only_c_n && z != 6 && z != 7) return false;
  if (rules.allow_third_row) return z <= 18 || (rules.allow_se_te && (z == 34 || z == 52));
  return z <= 10;
}

}  // namespace

// Computes default valence - connections + unshared electrons - radical electrons, where
// connections include hydrogens. A carbon with two ring bonds and one hydrogen gives 4 - 3 + 0 =
// 1. A nitrogen with the same connections has 5 - 3 = 2 unshared electrons and gives 3 - 3 + 2 =
// 2. A negative result means that the atom cannot donate.
Result<std::int32_t, AromaticityError> available_pi_electrons(const Topology& topology, const ValenceRows& rows,
                                                              AtomId atom, std::optional<QueryState> query) {
  if (index(atom) >= topology.atom_count()) {
    return fail(AromaticityError::AtomOutOfRange{atom, topology.atom_count()});
  }
  const model::Atom& a = topology.atom(atom);
  const std::uint8_t z = a.element.atomic_number();
  // One row gives the default valence and the outer electrons.
  const ElementRow* element = periodic_table().find(z);
  if (element == nullptr)
    return fail(stage_valence_error<AromaticityError>(ValenceError::PeriodicTableLookup{z, "valences"}));
  const std::int32_t dv = element->valences.front();
  // An element with a default valence below 2, such as a halogen, cannot be bonded into a ring by
  // it, so the row values are not even read.
  if (dv < 2) return -1;
  QM_TRY(const std::int32_t explicit_valence, stage_row_value<AromaticityError>(rows, ValenceRow::Explicit, atom));
  QM_TRY(const std::int32_t implicit_hydrogens, stage_row_value<AromaticityError>(rows, ValenceRow::Implicit, atom));
  QM_TRY(const std::int32_t degree, degree_of(topology, atom));

  // Explicit and implicit hydrogens are connections too. The second sum runs only if the first
  // held, so one test afterwards covers both overflows.
  auto total = checked_add<std::int32_t>(degree, a.properties.explicit_hydrogens);
  if (total) total = checked_add(*total, implicit_hydrogens);
  if (!total) return fail(overflow("atom degree"));
  std::int32_t t = *total;
  std::int32_t outside_valence = 0;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    QM_TRY(const Bond* b, bond_at(topology, e.bond));
    QM_TRY(const bool counts, counts_toward_degree(*b, atom));
    // Counted before the query is asked: a bond the query fixes stays in t but still adds to
    // `outside_valence`, because the query does not change the explicit valence that the cap
    // compares.
    if (!counts) ++outside_valence;
    if (counts || query_fixes_order(query, e.bond)) continue;
    const auto lowered = checked_sub(t, 1);
    if (!lowered) return fail(overflow("atom degree"));
    // The degree took in the whole neighbour row, so each bond that is no connection is taken off
    // one at a time.
    t = *lowered;
  }
  // More than three connections leave no p orbital for the ring, as in a carbon with four single
  // bonds.
  if (t > 3) return -1;

  const std::int32_t outer = element->outer_electrons;
  // Electrons in neither the default valence nor the charge: a neutral oxygen has 6 - 2 - 0 = 4, a
  // nitrogen with charge +1 has 5 - 3 - 1 = 1.
  const auto unshared = checked_sub<std::int32_t>(outer, dv).and_then(
      [&](std::int32_t v) { return checked_sub<std::int32_t>(v, a.properties.formal_charge); });
  auto p = checked_sub(dv, t);
  // A negative unshared count is raised to 0 so that the charge is not taken off the pi electrons.
  // A carbon with charge +1 and three connections has 4 - 4 - 1 = -1 unshared and keeps p = 4 - 3
  // + 0 = 1, which `donor_class` then reads with the charge.
  if (p && unshared) p = checked_add(*p, std::max(0, *unshared));
  if (p) p = checked_sub<std::int32_t>(*p, a.properties.radical_electrons);
  if (!unshared || !p) return fail(overflow("available pi electrons"));
  // Two or more units of multiple bonding already hold the atom's spare electrons.
  if (*p >= 2 && holds_two_multiple_units(explicit_valence, degree, outside_valence)) return 1;
  // Radical electrons can bring this below 0 without either early return: 3 - 3 + 0 - 1 = -1.
  // Callers must therefore test for any negative value.
  return *p;
}

// Ranks by outer electrons first, then by the lower atomic number. Oxygen over carbon is 6 against
// 4, so true; oxygen over sulfur ties at 6 and 8 < 16 decides, also true. An element is never
// above itself.
Result<bool, ValenceError> is_more_electronegative(std::uint8_t neighbor, std::uint8_t atom) {
  const PeriodicTable& table = periodic_table();
  const ElementRow* a = table.find(neighbor);
  const ElementRow* b = table.find(atom);
  if (a == nullptr || b == nullptr) {
    return fail(ValenceError::PeriodicTableLookup{std::max(neighbor, atom), "electronegativity"});
  }
  if (a->outer_electrons != b->outer_electrons) return a->outer_electrons > b->outer_electrons;
  return neighbor < atom;
}

// Applies the filters of `exocyclic_multiple_partner` with the ring test turned round. It does not
// check `atom`, so the caller must pass one in range.
Result<bool, AromaticityError> has_ring_multiple_bond(const Topology& topology, const MemberRows& bond_members,
                                                      AtomId atom) {
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    QM_TRY(const Bond* b, bond_at(topology, e.bond));
    if (!is_ring_bond(bond_members, e.bond)) continue;
    if (b->begin != atom && b->end != atom) continue;
    if (skipped_by_multiple_scan(*b, atom)) continue;
    switch (order_group(b->order)) {
      case OrderGroup::Unsupported:
        return fail(stage_valence_error<AromaticityError>(ValenceError::BadBondType{b->id, b->order}));
      case OrderGroup::SingleLike:
        // Leaves the switch only; the loop goes on to the next neighbour.
        break;
      case OrderGroup::Multiple:
        return true;
    }
  }
  return false;
}

// Compares the explicit valence with the atom's connections, explicit hydrogens included. One
// single and one double ring bond give 2 connections against a valence of 3, so true; two single
// bonds give 2 against 2, so false. No query is consulted, so each bond that does not count is
// taken off.
Result<bool, AromaticityError> has_valence_beyond_degree(const Topology& topology, const ValenceRows& rows,
                                                         AtomId atom) {
  if (index(atom) >= topology.atom_count()) {
    return fail(AromaticityError::AtomOutOfRange{atom, topology.atom_count()});
  }
  QM_TRY(const std::int32_t degree, degree_of(topology, atom));
  auto d = checked_add<std::int32_t>(degree, topology.atom(atom).properties.explicit_hydrogens);
  if (!d) return fail(overflow("atom degree"));
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    QM_TRY(const Bond* b, bond_at(topology, e.bond));
    QM_TRY(const bool counts, counts_toward_degree(*b, atom));
    if (counts) continue;
    d = checked_sub(*d, 1);
    if (!d) return fail(overflow("atom degree"));
  }
  QM_TRY(const std::int32_t explicit_valence, stage_row_value<AromaticityError>(rows, ValenceRow::Explicit, atom));
  // The value is thrown away. The read stays so that an atom without an implicit hydrogen entry
  // fails here as it does in the other steps.
  QM_TRY_VOID(stage_row_value<AromaticityError>(rows, ValenceRow::Implicit, atom));
  // An inequality, not a greater-than: a valence below the connections also gives true.
  return *d != explicit_valence;
}

namespace {

// Common body of both public donor functions. It takes the pi electron count, finds an exocyclic
// multiple bond and picks the class from the two. `pi` may be null; otherwise it is written once
// the count and the partner are known, and keeps its old value for atomic number 0 or an earlier
// failure.
[[nodiscard]] Result<ElectronDonorClass, AromaticityError> donor_class(
    const Topology& topology, const MemberRows& bond_members, const ValenceRows& rows, AtomId atom,
    bool use_electronegativity, const std::optional<QueryState>& query, std::int32_t* pi) {
  if (index(atom) >= topology.atom_count()) {
    return fail(AromaticityError::AtomOutOfRange{atom, topology.atom_count()});
  }
  // Atomic number 0 has no valence to count electrons from, so it must branch off before
  // `available_pi_electrons`. A multiple ring bond settles it as One; otherwise it stays open as
  // Any.
  if (topology.atom(atom).element.atomic_number() == 0) {
    QM_TRY(const bool ring_multiple, has_ring_multiple_bond(topology, bond_members, atom));
    return ring_multiple ? ElectronDonorClass::One : ElectronDonorClass::Any;
  }
  QM_TRY(std::int32_t p, available_pi_electrons(topology, rows, atom, query));
  QM_TRY(const std::optional<AtomId> partner, exocyclic_multiple_partner(topology, bond_members, atom));
  // Stored before the electronegativity step may lower p, so the caller receives the count itself
  // and not the adjusted value.
  if (pi != nullptr) *pi = p;

  if (p < 0) return ElectronDonorClass::NoDonor;
  // Nothing spare, as with default valence 3, three connections and no unshared electrons. An
  // exocyclic multiple bond leaves an empty place in the ring, and it is asked about before the
  // ring bonds are scanned.
  if (p == 0) {
    if (partner) return ElectronDonorClass::Vacant;
    QM_TRY(const bool ring_multiple, has_ring_multiple_bond(topology, bond_members, atom));
    return ring_multiple ? ElectronDonorClass::One : ElectronDonorClass::NoDonor;
  }
  if (p == 1) {
    if (partner) {
      if (!use_electronegativity) return ElectronDonorClass::One;
      QM_TRY(const bool pulled, partner_more_electronegative(topology, *partner, atom));
      // For a ring carbon doubly bonded to an exocyclic oxygen, p is 1 and oxygen ranks higher, so
      // the electron counts as drawn out of the ring: Vacant. With an exocyclic carbon the ranks
      // tie and the class stays One.
      return pulled ? ElectronDonorClass::Vacant : ElectronDonorClass::One;
    }
    QM_TRY(const bool beyond, has_valence_beyond_degree(topology, rows, atom));
    if (beyond) return ElectronDonorClass::One;
    // With single bonds alone, the one electron counted is real only without the positive charge:
    // charge +1 means an empty orbital, and any other charge makes the atom no donor.
    return topology.atom(atom).properties.formal_charge == 1 ? ElectronDonorClass::Vacant : ElectronDonorClass::NoDonor;
  }
  if (use_electronegativity && partner) {
    QM_TRY(const bool pulled, partner_more_electronegative(topology, *partner, atom));
    if (pulled) --p;
  }
  // Parity decides, since at most one lone pair enters the ring. A two-connected nitrogen has 3 -
  // 2 + 2 = 3, odd, so One; a two-connected oxygen has 2 - 2 + 4 = 4, even, so Two. A pull on p =
  // 2 leaves 1, so One.
  return p % 2 == 0 ? ElectronDonorClass::Two : ElectronDonorClass::One;
}

}  // namespace

Result<ElectronDonorClass, AromaticityError> aromatic_electron_donor_class(const Topology& topology,
                                                                           const MemberRows& bond_members,
                                                                           const ValenceRows& rows, AtomId atom,
                                                                           bool use_electronegativity,
                                                                           std::optional<QueryState> query) {
  return donor_class(topology, bond_members, rows, atom, use_electronegativity, query, nullptr);
}

Result<ElectronDonorClass, AromaticityError> detail::aromatic_electron_donor_class(
    const Topology& topology, const MemberRows& bond_members, const ValenceRows& rows, AtomId atom,
    bool use_electronegativity, const std::optional<QueryState>& query, std::int32_t& pi) {
  // The caller must give `pi` a value beforehand if it reads it after atomic number 0 or a
  // failure, since it is not written then.
  return donor_class(topology, bond_members, rows, atom, use_electronegativity, query, &pi);
}

// Runs a chain of exclusions, and an atom that passes them all is a candidate. `donor` must be the
// class already found for this same atom.
Result<bool, AromaticityError> is_aromatic_candidate_atom(const Topology& topology, const MemberRows& bond_members,
                                                          const ValenceRows& rows, AtomId atom,
                                                          ElectronDonorClass donor, AromaticCandidateRules rules) {
  if (index(atom) >= topology.atom_count()) {
    return fail(AromaticityError::AtomOutOfRange{atom, topology.atom_count()});
  }
  const model::Atom& a = topology.atom(atom);
  const std::uint8_t z = a.element.atomic_number();
  // Decided before any row is read, so a short valence row is not reported for an atom refused
  // here.
  if (!element_allowed(z, rules) || donor == ElectronDonorClass::NoDonor) return false;

  QM_TRY(const std::int32_t dv, from_valence(element_default_valence(z)));
  QM_TRY(const std::int32_t explicit_valence, stage_row_value<AromaticityError>(rows, ValenceRow::Explicit, atom));
  QM_TRY(const std::int32_t implicit_hydrogens, stage_row_value<AromaticityError>(rows, ValenceRow::Implicit, atom));
  const auto tv = checked_add(explicit_valence, implicit_hydrogens);
  if (!tv) return fail(overflow("total valence"));
  QM_TRY(const std::uint8_t effective, from_valence(effective_atomic_number(a, true)));
  if (dv > 0) {
    QM_TRY(const std::int32_t effective_dv, from_valence(element_default_valence(effective)));
    // A charged atom is held to the valence of the element its charge makes it resemble: nitrogen
    // with charge +1 is treated as 7 - 1 = 6 and may reach 4, while a neutral nitrogen with a
    // total of 4 exceeds 3 and is refused.
    if (*tv > effective_dv) return false;
  }
  // Of the atoms with unpaired electrons, only neutral carbon may go on.
  if (a.properties.radical_electrons > 0 && (z != 6 || a.properties.formal_charge != 0)) return false;

  // Exclusion needs a valence two units beyond its valence-adding bonds, and the double or triple
  // bonds that exclude the atom are such bonds (two of them, or one triple unpaired): a valence
  // below 4 (below 3) cannot hold them and needs no scan.
  if (explicit_valence >= (rules.pair_triple_with_double ? 4 : 3)) {
    QM_TRY(const std::int32_t degree, degree_of(topology, atom));
    int doubles = 0;
    int triples = 0;
    for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
      QM_TRY(const Bond* b, bond_at(topology, e.bond));
      doubles += b->order == BondOrder::Double ? 1 : 0;
      triples += b->order == BondOrder::Triple ? 1 : 0;
    }
    // With `pair_triple_with_double`, two multiple bonds of either kind exclude the atom; without
    // it, one triple alone does. The valence is tried first with no outside bonds: that count can
    // only raise the sum, so a pass there saves a second walk over the neighbours.
    if ((rules.pair_triple_with_double ? doubles + triples >= 2 : (triples >= 1 || doubles >= 2)) &&
        (holds_two_multiple_units(explicit_valence, degree, 0) ||
         holds_two_multiple_units(explicit_valence, degree, bonds_outside_valence(topology, atom)))) {
      return false;
    }
  }
  if (!rules.allow_exocyclic_multiple) {
    for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
      QM_TRY(const Bond* b, bond_at(topology, e.bond));
      // Looks at the order alone, without the donor-end skip used by the donor scans.
      const bool multiple = b->order == BondOrder::Double || b->order == BondOrder::Triple;
      if (multiple && !is_ring_bond(bond_members, e.bond)) return false;
    }
  }
  return true;
}

namespace {

// What the donor class and the candidate test read from an atom's bonds, gathered in one pass.
// `plain`: every bond in range, ending at the atom, of an order the scans know, so that none of
// their own scans could fail.
struct BondScan {
  bool plain = true;
  std::size_t entries = 0;           // the atom's neighbour entries, its degree
  std::int32_t outside_valence = 0;  // bonds that add nothing to the valence
  // Ring and exocyclic bonds together, as the candidate test counts them.
  int doubles = 0;
  int triples = 0;
  bool ring_multiple = false;                 // as `has_ring_multiple_bond`
  bool exocyclic_double_or_triple = false;    // the candidate test's exocyclic rule
  std::optional<AtomId> exocyclic_partner{};  // as `exocyclic_multiple_partner`
};

[[nodiscard]] BondScan scan_bonds(const Topology& t, const MemberRows& bond_members, AtomId atom) noexcept {
  BondScan s;
  const auto row = t.neighbors(atom);
  s.entries = row.size();
  // Every way out returns `s` itself, which is then built in the caller's place rather than copied.
  // A topology's rows are the build of its bonds: every entry names one of its bonds, which ends at
  // the row's atom.
  for (const model::AdjacencyEntry& e : row) {
    const Bond& b = t.bond(e.bond);
    const OrderGroup group = order_group(b.order);
    if (group == OrderGroup::Unsupported) {
      // The scan stops here with its other fields incomplete, so they may be read only while
      // `plain` is true.
      s.plain = false;
      return s;
    }
    const auto code = static_cast<std::uint8_t>(b.order);
    // Repeats the rule of `counts_toward_degree` without its error path. The two must change
    // together, or the quick and the checked verdicts drift apart.
    const bool counts = (code >= static_cast<std::uint8_t>(BondOrder::Single) &&
                         code <= static_cast<std::uint8_t>(BondOrder::Aromatic)) ||
                        (is_end_counted_dative(b.order) && b.end == atom);
    if (!counts) ++s.outside_valence;
    // What follows reads multiple bonds alone (double and triple bonds among them), so the ring
    // test is made for those only.
    if (group != OrderGroup::Multiple) continue;
    const bool ring = is_ring_bond(bond_members, e.bond);
    const bool double_or_triple = b.order == BondOrder::Double || b.order == BondOrder::Triple;
    s.doubles += b.order == BondOrder::Double ? 1 : 0;
    s.triples += b.order == BondOrder::Triple ? 1 : 0;
    // Set ahead of the skip below, because the candidate test applies no such skip.
    if (!ring && double_or_triple) s.exocyclic_double_or_triple = true;
    if (skipped_by_multiple_scan(b, atom)) continue;
    if (ring) {
      s.ring_multiple = true;
    } else if (!s.exocyclic_partner) {
      // Kept from the first match only, to name the same partner as `exocyclic_multiple_partner`.
      s.exocyclic_partner = b.other_atom(atom);
    }
  }
  return s;
}

struct PlainVerdict {
  ElectronDonorClass donor;
  bool candidate;
};

// The donor class and the candidate verdict from a plain scan, without a query, by the steps of
// `donor_class` and `is_aromatic_candidate_atom` with their lookups and row reads made directly.
// Nothing where any of those steps could fail (a short row, an unknown element, an overflow):
// the checked functions then run and report. Its sums are taken unchecked for inputs small enough
// that none of them leaves 32 bits (the table's valences and electron counts are small too).
[[nodiscard]] std::optional<PlainVerdict> plain_verdict(const Topology& topology, const ValenceRows& rows, AtomId atom,
                                                        const detail::RingAtomRules& rules, const BondScan& scan,
                                                        const PeriodicTable& table, std::int32_t& pi) {
  const std::uint64_t i = index(atom);
  if (i >= topology.atom_count() || i >= rows.explicit_valence.size() || i >= rows.implicit_hydrogens.size()) {
    return std::nullopt;
  }
  const model::Atom& a = topology.atom(atom);
  const std::uint8_t z = a.element.atomic_number();
  const std::int32_t explicit_valence = rows.explicit_valence[i];
  const std::int32_t implicit_hydrogens = rows.implicit_hydrogens[i];
  constexpr std::int32_t k_small = 1 << 16;
  const auto small = [](std::int32_t v) { return v >= -k_small && v <= k_small; };
  // With each of these within 65536 in size, a sum of two stays within 131072, far inside 32 bits.
  if (scan.entries > std::size_t{k_small} || !small(explicit_valence) || !small(implicit_hydrogens)) {
    return std::nullopt;
  }
  const auto degree = static_cast<std::int32_t>(scan.entries);
  const ElementRow* element = table.find(z);
  if (element == nullptr) return std::nullopt;

  ElectronDonorClass donor = ElectronDonorClass::NoDonor;
  if (z == 0) {
    donor = scan.ring_multiple ? ElectronDonorClass::One : ElectronDonorClass::Any;
  } else {
    // `available_pi_electrons`
    std::int32_t p = -1;
    const std::int32_t dv = element->valences.front();
    if (dv >= 2) {
      // Takes all outside bonds off at once. This equals the one-by-one lowering of
      // `available_pi_electrons` only because no query can fix a bond on this path.
      const std::int32_t total = degree + a.properties.explicit_hydrogens + implicit_hydrogens - scan.outside_valence;
      if (total <= 3) {
        const std::int32_t unshared = element->outer_electrons - dv - a.properties.formal_charge;
        const std::int32_t q = dv - total + std::max(0, unshared) - a.properties.radical_electrons;
        p = q >= 2 && holds_two_multiple_units(explicit_valence, degree, scan.outside_valence) ? 1 : q;
      }
    }
    // May be written even though a later step gives no verdict; `donor_class` then runs and stores
    // its own count unless it fails first.
    pi = p;
    const std::optional<AtomId> partner = scan.exocyclic_partner;
    // `is_more_electronegative` of the partner over the atom
    const auto pulled = [&]() -> std::optional<bool> {
      // Dereferences `partner`, so the lambda may be called only where one is set, as both calls
      // below make sure.
      if (index(*partner) >= topology.atom_count()) return std::nullopt;
      const std::uint8_t pz = topology.atom(*partner).element.atomic_number();
      const ElementRow* pe = table.find(pz);
      if (pe == nullptr) return std::nullopt;
      if (pe->outer_electrons != element->outer_electrons) return pe->outer_electrons > element->outer_electrons;
      return pz < z;
    };
    if (p < 0) {
      donor = ElectronDonorClass::NoDonor;
    } else if (p == 0) {
      if (partner) {
        donor = ElectronDonorClass::Vacant;
      } else {
        donor = scan.ring_multiple ? ElectronDonorClass::One : ElectronDonorClass::NoDonor;
      }
    } else if (p == 1) {
      if (partner) {
        if (!rules.use_electronegativity) {
          donor = ElectronDonorClass::One;
        } else {
          const std::optional<bool> more = pulled();
          if (!more) return std::nullopt;
          donor = *more ? ElectronDonorClass::Vacant : ElectronDonorClass::One;
        }
      } else {
        // `has_valence_beyond_degree`
        if (degree + a.properties.explicit_hydrogens - scan.outside_valence != explicit_valence) {
          donor = ElectronDonorClass::One;
        } else {
          donor = a.properties.formal_charge == 1 ? ElectronDonorClass::Vacant : ElectronDonorClass::NoDonor;
        }
      }
    } else {
      if (rules.use_electronegativity && partner) {
        const std::optional<bool> more = pulled();
        if (!more) return std::nullopt;
        if (*more) --p;
      }
      donor = p % 2 == 0 ? ElectronDonorClass::Two : ElectronDonorClass::One;
    }
  }
  // The class is still handed back with the refusal, and the candidate steps are left out just as
  // on the checked path.
  if (rules.class_one_only && donor != ElectronDonorClass::One) return PlainVerdict{donor, false};

  // `is_aromatic_candidate_atom`
  const AromaticCandidateRules& cr = rules.candidate;
  if (!element_allowed(z, cr) || donor == ElectronDonorClass::NoDonor) return PlainVerdict{donor, false};
  const std::int32_t dv = element->valences.front();
  const std::int32_t tv = explicit_valence + implicit_hydrogens;
  // Taken as int so that a charge above the atomic number shows as negative and does not wrap: 1 -
  // 2 = -1 goes to the checked function, 7 - 1 = 6 goes on.
  const int effective = static_cast<int>(z) - static_cast<int>(a.properties.formal_charge);
  if (effective < 0 || effective > types::k_max_atomic_number) return std::nullopt;
  if (dv > 0) {
    // A neutral atom reuses the row already found and saves a lookup.
    const ElementRow* effective_element = effective == z ? element : table.find(static_cast<std::uint8_t>(effective));
    if (effective_element == nullptr) return std::nullopt;
    if (tv > effective_element->valences.front()) return PlainVerdict{donor, false};
  }
  if (a.properties.radical_electrons > 0 && (z != 6 || a.properties.formal_charge != 0)) {
    return PlainVerdict{donor, false};
  }
  if (explicit_valence >= (cr.pair_triple_with_double ? 4 : 3)) {
    const bool excluding =
        cr.pair_triple_with_double ? scan.doubles + scan.triples >= 2 : (scan.triples >= 1 || scan.doubles >= 2);
    if (excluding && (holds_two_multiple_units(explicit_valence, degree, 0) ||
                      holds_two_multiple_units(explicit_valence, degree, scan.outside_valence))) {
      return PlainVerdict{donor, false};
    }
  }
  if (!cr.allow_exocyclic_multiple && scan.exocyclic_double_or_triple) return PlainVerdict{donor, false};
  return PlainVerdict{donor, true};
}

}  // namespace

// Tries one pass over the bonds with direct reads first, and falls back to the checked functions
// for a query, an unsupported order or a missing verdict. Both routes must agree on each atom the
// quick one decides; errors come from the checked one alone.
Result<bool, AromaticityError> detail::classify_ring_atom(const Topology& topology, const MemberRows& bond_members,
                                                          const ValenceRows& rows, AtomId atom,
                                                          const RingAtomRules& rules,
                                                          const std::optional<QueryState>& query,
                                                          const PeriodicTable& table, ElectronDonorClass& donor,
                                                          std::int32_t& pi) {
  // A query's bond rows change what the count lowers: it takes the checked path.
  if (!query && index(atom) < topology.atom_count()) {
    const BondScan scan = scan_bonds(topology, bond_members, atom);
    if (scan.plain) {
      if (const std::optional<PlainVerdict> v = plain_verdict(topology, rows, atom, rules, scan, table, pi)) {
        // `donor` is set on this route only with a full verdict, so an abandoned attempt leaves it
        // untouched.
        donor = v->donor;
        return v->candidate;
      }
    }
  }
  QM_TRY(donor, donor_class(topology, bond_members, rows, atom, rules.use_electronegativity, query, &pi));
  // Comes before the candidate test, as in `plain_verdict`, so a failure that test would report
  // does not surface for an atom already ruled out by its class.
  if (rules.class_one_only && donor != ElectronDonorClass::One) return false;
  return is_aromatic_candidate_atom(topology, bond_members, rows, atom, donor, rules.candidate);
}

}  // namespace quillmere::core
