// The query side of Mol-file reading: predicates from an atom's own fields, their conjunction, query
// graphs from rows and from a concrete topology, rows rebuilt after the atoms under them changed,
// and the substitution-count and total-valence stage.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/mol_block.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::io::detail {

using errors::MolPostError;
using errors::SGroupPropertyError;
using model::AtomPredicateTree;
using model::BondPredicateTree;

/// What a plain atom with these fields matches: `AtomicNumber`, then each present feature (isotope
/// other than 0, charge, radicals) as the second child of a new two-element `And` around the tree.
[[nodiscard]] AtomPredicateTree make_atom_query_from_fields(std::uint8_t atomic_number, bool has_isotope,
                                                            std::uint16_t isotope, std::int8_t formal_charge,
                                                            std::uint8_t radical_electrons);

/// The tree `make_atom_query_from_fields` gives for an atom's own fields.
[[nodiscard]] AtomPredicateTree atom_query_of(const model::Atom& atom);

/// The conjunction of `existing` and `added`, simplified: an absent or `Any` side gives the other
/// side, a `Not(Any)` side (which matches nothing) wins, otherwise a new two-element `And`.
[[nodiscard]] AtomPredicateTree and_atom_predicates(std::optional<AtomPredicateTree> existing, AtomPredicateTree added);

/// `Order` of the bond order, or `Any` for an unspecified one: the predicate of a bond row without a
/// query of its own.
[[nodiscard]] BondPredicateTree bond_order_predicate(types::BondOrder order);

/// A graph from its rows: the adjacency in bond order, the entries of `props` stored in ascending key
/// order, the conformers and stereo groups, no source order and no substance groups; then validated.
/// A bond end outside the atom rows is `InvalidBondEndpoint`.
[[nodiscard]] Result<model::QueryGraph, errors::ModelValidationError> build_query_graph_from_rows(
    std::vector<model::QueryAtom> atoms, std::vector<model::QueryBond> bonds, const model::PropertyStore& props,
    std::vector<model::Conformer2D> conformers_2d, std::vector<model::Conformer3D> conformers_3d,
    std::vector<model::StereoGroup> stereo_groups);

/// The plain atom of every row; the first row whose identity is no element stops it.
[[nodiscard]] Result<std::vector<model::Atom>, errors::NonElementAtomicNumber> query_atoms_to_atoms(
    std::span<const model::QueryAtom> atoms);

/// Rows paired with the finished atoms (bonds) in order, rows beyond the last one dropped: each takes
/// the atom's fields (the bond); a `CarrierDerived` predicate is rebuilt from them, any other stays
/// and is marked `Explicit`.
[[nodiscard]] std::vector<model::QueryAtom> rebuild_query_atom_rows(std::vector<model::QueryAtom> rows,
                                                                    std::span<const model::Atom> atoms);
[[nodiscard]] std::vector<model::QueryBond> rebuild_query_bond_rows(std::vector<model::QueryBond> rows,
                                                                    std::span<const model::Bond> bonds);

/// A concrete record as a query graph: rows with predicates from their own fields (a bond's stored
/// query becomes its predicate), the properties (with "_Name" = the name when there is one), the
/// conformers, source order, stereo and substance groups. Failures are `Processing` wrapping
/// `QueryGraph`.
[[nodiscard]] Result<QueryMolBlock, SGroupPropertyError> promote_topology_to_query_graph(ConcreteMolBlock block);

/// Whether a store holds neither "molSubstCount" nor "molTotValence", nor the computed list that
/// removing a key reads (and may refuse): the stages of those fields leave its atom as it is.
/// Asked of every atom of a record, so it is inline: nearly every store is empty (an atom line
/// without a parity or a field makes none), and that is answered here without the store's own
/// search, which the compiler keeps out of line.
[[nodiscard]] [[gnu::always_inline]] inline bool holds_no_count_fields(const model::PropertyStore& props) noexcept {
  static constexpr std::array<std::string_view, 2> k_count_keys{model::keys::k_mol_subst_count,
                                                                model::keys::k_mol_tot_valence};
  return props.empty() || props.holds_no_list_nor(k_count_keys);
}

/// For each atom in row order: a non-zero "molSubstCount" adds an explicit-degree leaf to the query
/// row of the same index (which must exist: without `query_atoms` it is `Representation`) and marks
/// both atoms "_MolFileAtomQuery"; a non-zero "molTotValence" (15 and -1 meaning none) becomes the
/// atom's explicit hydrogen count unless "_ZBO_H" is present; "molTotValence" is removed.
[[nodiscard]] Result<void, SGroupPropertyError> apply_subst_count_and_total_valence(
    model::Topology& topology, std::optional<std::span<model::QueryAtom>> query_atoms);

/// Reads an atom property as a signed 32-bit value, or nothing when absent; conversion failures as
/// the post-processing reports them for `key`.
[[nodiscard]] Result<std::optional<std::int32_t>, SGroupPropertyError> atom_i32_property(const model::Atom& atom,
                                                                                         std::string_view key);

}  // namespace quillmere::io::detail
