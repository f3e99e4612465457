// Valence model: explicit valences and implicit hydrogen counts of atoms (strict, check and lenient
// modes), the valence rows of a topology, hydrogen adjustment after perception, and the element
// valence lists the writers read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/query_neighbor_list.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"
#include "quillmere/types/ids.hpp"

// Only named by the query services below; their definitions live with the query graphs.
namespace quillmere::model {
class BondPredicate;
template <class Leaf>
class Predicate;
using BondPredicateTree = Predicate<BondPredicate>;
struct QueryAtom;
struct QueryBond;
struct QueryGraph;
}  // namespace quillmere::model

namespace quillmere::core {

/// How violations are reported. `strict`: a valence no allowed valence accommodates is an
/// `InvalidValence` error. `check`: such a valence yields the marker -1 instead, and an effective
/// atomic number outside 0..118 is an error. Neither (lenient): nothing is reported; an over-valent
/// atom keeps its explicit valence and gets no implicit hydrogens.
struct ValenceChecks {
  bool strict = false;
  bool check = false;
};

inline constexpr ValenceChecks k_lenient{};
inline constexpr ValenceChecks k_strict{.strict = true};
inline constexpr ValenceChecks k_check{.check = true};

/// The rows a valence computation reads. The rows need not form a valid topology: every adjacency
/// entry the computation walks is checked against them first.
struct ValenceGraph {
  std::span<const model::Atom> atoms;
  std::span<const model::Bond> bonds;
  const model::Adjacency& adjacency;

  explicit ValenceGraph(const model::Topology& t) noexcept
      : atoms(t.atoms()), bonds(t.bonds()), adjacency(t.adjacency()) {}
  explicit ValenceGraph(const model::Topology&& t) = delete;  // would view a temporary
  ValenceGraph(std::span<const model::Atom> a, std::span<const model::Bond> b, const model::Adjacency& adj) noexcept
      : atoms(a), bonds(b), adjacency(adj) {}
};

/// One value per atom, indexed by atom id; -1 means not known (or over-valent under `check`).
/// Every value lies in -128..127.
struct ValenceRows {
  std::vector<std::int32_t> explicit_valence;
  std::vector<std::int32_t> implicit_hydrogens;

  friend bool operator==(const ValenceRows&, const ValenceRows&) = default;
};

/// The storage a read's strict rows are written into, kept per thread: the hydrogen adjustment
/// takes it, and the molecule that copies the rows out hands it back for the thread's next read.
[[nodiscard]] ValenceRows take_kept_valence_rows() noexcept;
void keep_valence_rows(ValenceRows&& rows) noexcept;

/// The same two rows borrowed from their owner (who may keep them in any layout); a negative entry
/// means unknown.
struct ValenceRowsView {
  std::span<const std::int32_t> explicit_valence;
  std::span<const std::int32_t> implicit_hydrogens;

  [[nodiscard]] static ValenceRowsView of(const ValenceRows& rows) noexcept {
    return {rows.explicit_valence, rows.implicit_hydrogens};
  }
  /// An owned copy, for a caller that edits the rows or keeps them past the owner.
  [[nodiscard]] ValenceRows copy() const {
    return {{explicit_valence.begin(), explicit_valence.end()}, {implicit_hydrogens.begin(), implicit_hydrogens.end()}};
  }
};

/// One atom's pair as the valence cache holds it.
struct AtomValence {
  std::int8_t explicit_valence = -1;
  std::int8_t implicit_hydrogens = -1;

  friend bool operator==(const AtomValence&, const AtomValence&) = default;
};

/// The valence an order counts for at an atom it adds to: the value `bond_valence_contribution`
/// gives (dative bonds 1.0, with no end to ask); `ThreeCenter`, `DativeLeft`, `DativeRight` and
/// `Other` are `BadBondType` with no bond named.
[[nodiscard]] Result<double, errors::ValenceError> bond_order_valence(types::BondOrder order);

/// What a bond adds to the valence of `atom`: its order (an aromatic bond 1.5, the half orders
/// their value; ionic, hydrogen and zero bonds nothing), dative bonds only to their end atom, nothing to an atom the
/// bond does not touch. `ThreeCenter`, `DativeLeft`, `DativeRight` and `Other` are `BadBondType`.
[[nodiscard]] Result<double, errors::ValenceError> bond_valence_contribution(const model::Bond& bond, AtomId atom);

/// The sum of `bond_valence_contribution` over the atom's adjacency row, after checking that the
/// atom is in range and that every entry of its row names an atom and a bond in range and a bond
/// that joins the two (all entries are checked before any bond is looked at).
[[nodiscard]] Result<double, errors::ValenceError> bond_valence_sum(const ValenceGraph& graph, AtomId atom);

/// The element's allowed valences, default first and largest last; -1 means any valence.
/// `PeriodicTableLookup` ("valences") above 118.
[[nodiscard]] Result<std::span<const std::int32_t>, errors::ValenceError> element_valence_list(
    std::uint8_t atomic_number);

/// The first entry of `element_valence_list`.
[[nodiscard]] Result<std::int32_t, errors::ValenceError> element_default_valence(std::uint8_t atomic_number);

/// The valence list the SMILES writer reads to decide on brackets; the same list and error as
/// `element_valence_list`.
[[nodiscard]] inline Result<std::span<const std::int32_t>, errors::ValenceError> valence_list_for_element(
    std::uint8_t atomic_number) {
  return element_valence_list(atomic_number);
}

/// Atomic number minus formal charge: with `check`, outside 0..118 is `InvalidValence` (phase
/// `EffectiveAtomicNumber`); otherwise clamped into 0..118.
[[nodiscard]] Result<std::uint8_t, errors::ValenceError> effective_atomic_number(const model::Atom& atom, bool check);

/// Whether the atom counts as aromatic for valence: its own flag, or any of its bonds aromatic by
/// flag or order. Reports an atom out of range and bad adjacency entries.
[[nodiscard]] Result<bool, errors::ValenceError> is_aromatic_for_valence(const ValenceGraph& graph, AtomId atom);

/// Bond contributions plus explicit hydrogens, rounded (aromatic atoms round down to an allowed
/// valence within 1.5), then checked against the largest allowed valence unless lenient.
/// Over-valent: -1 under `check`, `InvalidValence` (phase `Explicit`) under `strict`.
[[nodiscard]] Result<std::int32_t, errors::ValenceError> compute_explicit_valence(const ValenceGraph& graph,
                                                                                  AtomId atom, ValenceChecks checks);

/// Hydrogens the atom needs to reach an allowed valence, given its explicit valence (-1: computed
/// here with the same checks). 0 for `no_implicit` atoms, dummy atoms and atoms with a stored bond
/// query that allows several orders (`bond_query_allows_several_orders`). A violation is -1 under
/// `check` (also when the computed explicit valence already is) and `InvalidValence` (phase
/// `Implicit`) under `strict`; an explicit valence below -1 is `InvalidExplicitValenceInput`.
[[nodiscard]] Result<std::int32_t, errors::ValenceError> compute_implicit_hydrogens(const ValenceGraph& graph,
                                                                                    AtomId atom,
                                                                                    std::int32_t explicit_valence,
                                                                                    ValenceChecks checks);

/// Both values of one atom (`check` off), written into `slot` as they are found: when the implicit
/// step fails the explicit valence is already in the slot. A value outside -128..127 is
/// `InvalidValence`, in every mode, rather than a wrapped byte.
[[nodiscard]] Result<AtomValence, errors::ValenceError> compute_atom_valence(const ValenceGraph& graph, AtomId atom,
                                                                             AtomValence& slot, bool strict);

/// The largest value a valence computation puts into a row: every value fits a signed byte.
inline constexpr std::int32_t k_max_valence_row_value = 127;

/// A held implicit hydrogen count (one from the rows a molecule keeps, which an archive may bring
/// with any 32-bit value) that no valence computation gives: above 127, the computation reports
/// `InvalidValence` (phase `Implicit`, "... is out of range") instead. Whoever does work per
/// hydrogen refuses such a count with this error before the work starts.
[[nodiscard]] Result<void, errors::ValenceError> check_held_implicit_hydrogens(const model::Atom& atom,
                                                                               std::int32_t count);

namespace detail {
/// The two ways `compute_atom_valence` finds an atom's values, for tests that hold the quick one
/// to the checked one: the quick one gives nothing wherever the checked one might fail, and
/// otherwise the checked one's values.
[[nodiscard]] std::optional<AtomValence> quick_atom_valence(const ValenceGraph& graph, AtomId atom,
                                                            bool strict) noexcept;
[[nodiscard]] Result<AtomValence, errors::ValenceError> checked_atom_valence(const ValenceGraph& graph, AtomId atom,
                                                                             bool strict);
}  // namespace detail

/// The valence rows of every atom in row order (each row computed for the atom's id); the first
/// failing atom's error and nothing else.
[[nodiscard]] Result<ValenceRows, errors::ValenceError> assign_valences(const ValenceGraph& graph, bool strict);

/// `assign_valences` of a topology, its bonds summed in one pass rather than each atom's row walked
/// with its checks. The rows are written into the storage of `storage`, which a caller that runs
/// for every molecule keeps.
[[nodiscard]] Result<ValenceRows, errors::ValenceError> assign_valences_of_valid(const model::Topology& topology,
                                                                                 bool strict, ValenceRows storage = {});

/// `assign_valences` of the topology's graph, each atom's row walked with its checks.
[[nodiscard]] Result<ValenceRows, errors::ValenceError> assign_valences_with_mode(const model::Topology& topology,
                                                                                  bool strict);

/// `assign_valences_with_mode` in strict mode.
[[nodiscard]] inline Result<ValenceRows, errors::ValenceError> assign_valences_checked(
    const model::Topology& topology) {
  return assign_valences_with_mode(topology, true);
}

/// Whether a bond query leaves the bond order open: an `OrderIn` leaf, a negated `Order` leaf, or a
/// second `Order` leaf among the children of one connective (an earlier `Order` child makes a later
/// one, at any depth, open). A single plain `Order` leaf, beside leaves of other kinds, fixes it.
[[nodiscard]] bool bond_query_allows_several_orders(const model::BondPredicateTree& query);

/// The rows of a query graph as the valence services read them: each atom keeps its own
/// (neighbour row, bond row) list.
struct QueryValenceGraph {
  std::span<const model::QueryAtom> atoms;
  std::span<const model::QueryBond> bonds;
  std::span<const model::QueryNeighborList> adjacency;

  explicit QueryValenceGraph(const model::QueryGraph& q) noexcept;
  QueryValenceGraph(std::span<const model::QueryAtom> a, std::span<const model::QueryBond> b,
                    std::span<const model::QueryNeighborList> adj) noexcept
      : atoms(a), bonds(b), adjacency(adj) {}
};

/// The explicit valence of a query atom for the SMARTS writer: bond contributions plus explicit
/// hydrogens, with the aromatic rounding, lenient (no over-valence test). The atomic number is
/// the identity's, so a bare number above 118 is `PeriodicTableLookup`. Reports the same range,
/// adjacency and bond-order errors as `compute_explicit_valence`.
[[nodiscard]] Result<std::int32_t, errors::ValenceError> compute_query_explicit_valence(const QueryValenceGraph& graph,
                                                                                        AtomId atom);

/// `is_aromatic_for_valence` on query rows.
[[nodiscard]] Result<bool, errors::ValenceError> is_query_atom_aromatic_for_valence(const QueryValenceGraph& graph,
                                                                                    AtomId atom);

/// The perception stages' working copy: every row, the adjacency and the groups, in order, with
/// nothing recomputed or validated.
[[nodiscard]] inline model::Topology copy_topology(const model::Topology& topology) { return topology.clone(); }

/// After aromaticity and Kekule assignment have changed bond orders: every atom whose structure now
/// supports fewer implicit hydrogens than `rows` said gets the difference as explicit hydrogens,
/// so no hydrogen is lost. Returns the changed copy and its new rows (the recomputed implicit count
/// of each atom, before its change); the input is not changed. Reports an invalid topology (before
/// and after), rows of the wrong length ("explicit_valence" first), an implicit row value that is
/// negative or out of the row's range, an explicit count that would pass 255, and valence errors.
[[nodiscard]] Result<std::pair<model::Topology, ValenceRows>, errors::ExplicitHydrogenError> adjust_hydrogens(
    const model::Topology& topology, const ValenceRows& rows);

}  // namespace quillmere::core
