// Preservation proofs and the equality relations they are built from; the hydrogen-addition runtime
// body as the worked example of the order in which an operation applies its effects.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/runtime/op_context.hpp"
#include "quillmere/model/adjacency.hpp"
#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/property_store.hpp"

namespace quillmere::facade {

// Equality relations. All are plain structural equality in declaration order with no normalisation;
// property values compare by kind and content (doubles by bit pattern), property stores by their
// entries in insertion order, coordinates as floating-point numbers.

[[nodiscard]] inline bool properties_blocks_eq(const PropertiesBlock& a, const PropertiesBlock& b) { return a == b; }
[[nodiscard]] inline bool property_maps_eq(const PropertyStore& a, const PropertyStore& b) { return a == b; }
/// Equal row offsets, then equal (neighbour, bond) entries.
[[nodiscard]] inline bool adjacency_eq(const model::Adjacency& a, const model::Adjacency& b) { return a == b; }
/// One kind of rows (atoms or bonds) of two remaps: both tables equal entry by entry.
[[nodiscard]] bool remap_tables_eq(model::RowTableView a_old_to_new, model::RowTableView a_new_to_old,
                                   model::RowTableView b_old_to_new, model::RowTableView b_new_to_old);

/// What the molecule store's "__computedProps" says about "_CIPComputed".
enum class ComputedPropsEntry : std::uint8_t { Absent, ListsCipComputed, DoesNotList };

/// Looks "__computedProps" up; an entry that is not a `StringVector` is reported with its kind.
[[nodiscard]] Result<ComputedPropsEntry, errors::PropertyValueError> find_computed_props_entry(
    const PropertyStore& store);

/// Proof for hydrogen addition that rings and ring families (states 1 and 2) survive: every old atom
/// and bond row is kept in place, only hydrogen leaves were appended, each on one new bond to an old
/// atom, the groups are unchanged and the ring data equals the source's.
[[nodiscard]] Result<void, OperationError> leaf_atom_append_proof(const OpContext& ctx, DerivedState states);

/// Whether sanitize kept bond row `in` as `out`: the same id and ends, or a single bond to a metal
/// that the organometallic clean-up made dative, its ends traded so that it points from the donor.
[[nodiscard]] bool sanitize_keeps_bond(const model::Bond& out, const model::Bond& in) noexcept;

/// Proof for sanitize that state 32 survives: atom and bond identities, endpoints (but for the bonds
/// the clean-up turns dative), adjacency and substance groups unchanged, coordinates and properties
/// equal to the source's, and bit 32 as in the source. Only orders, flags, charges and hydrogen
/// counts may differ.
[[nodiscard]] Result<void, OperationError> sanitize_identity_proof(const OpContext& ctx, DerivedState states);

/// The preserve step of sanitize for state 32.
[[nodiscard]] inline Result<void, OperationError> preserve_sanitize_identity_state(OpContext& ctx) {
  return ctx.preserve_derived_states(k_state_32, &sanitize_identity_proof);
}

/// Proof for operations that write only the derived cache: topology, coordinates and properties
/// equal to the source's, and the validity bits of `states` as in the source.
[[nodiscard]] Result<void, OperationError> unchanged_input_proof(const OpContext& ctx, DerivedState states);

/// Proofs for the perception operations that rewrite atoms and bonds in place: every atom and bond
/// equals its source row apart from the fields the assignment owns, and groups, adjacency,
/// coordinates, properties and the validity bits of `states` are as in the source.
/// Kekule form: atom aromatic flag, no-implicit flag and explicit hydrogens; bond order, aromatic
/// flag and direction.
[[nodiscard]] Result<void, OperationError> kekule_assignment_proof(const OpContext& ctx, DerivedState states);
/// Aromaticity: atom aromatic flag and explicit hydrogens; bond order and aromatic flag.
[[nodiscard]] Result<void, OperationError> aromaticity_assignment_proof(const OpContext& ctx, DerivedState states);
/// Radicals: atom radical electrons only; bonds as they are.
[[nodiscard]] Result<void, OperationError> radical_assignment_proof(const OpContext& ctx, DerivedState states);

/// Whether some pair of 3D conformers at the same position (the lists have equal lengths) differs in
/// id, three-dimensional flag or properties.
[[nodiscard]] bool conformer_metadata_differs(std::span<const model::Conformer3D> a,
                                              std::span<const model::Conformer3D> b);
/// Whether some pair at the same position, up to the shorter list, has a coordinate of another bit
/// pattern.
[[nodiscard]] bool conformer_coordinates_differ(std::span<const model::Conformer3D> a,
                                                std::span<const model::Conformer3D> b);

/// Proof for the MMFF operations that ring families and state 32 survive and that nothing changed
/// but atom aromatic flags and explicit hydrogen counts, bond orders and aromatic flags, 3D
/// coordinate values and an added computed "_MMFFSanitized". 2D coordinates compare by bit pattern,
/// so a NaN the operation never touched does not fail it.
[[nodiscard]] Result<void, OperationError> mmff_preservation_proof(const OpContext& ctx, DerivedState states);

[[nodiscard]] inline Result<void, OperationError> preserve_unchanged_input_states(OpContext& ctx, DerivedState states) {
  return ctx.preserve_derived_states(states, &unchanged_input_proof);
}

/// What hydrogen addition is given and returns, as the runtime body sees it.
struct HydrogenAdditionInput {
  Topology topology;
  CoordinateBlock coordinates;
  PropertiesBlock properties;
  std::optional<ValenceAssignment> prepared_valence;  // only when the source's valence is valid
};
struct HydrogenAdditionOutput {
  Topology topology;
  CoordinateBlock coordinates;
  PropertiesBlock properties;
  IndexRemap mapping;         // old rows in place, appended rows unmapped
  ValenceAssignment valence;  // one entry per atom of the new topology
};
/// The hydrogen-addition algorithm; its own failures arrive already wrapped as `Hydrogen`.
using HydrogenAdder = std::function<Result<HydrogenAdditionOutput, OperationError>(HydrogenAdditionInput)>;

/// The runtime body of `with_hydrogens_with_params`: checks out all four blocks, runs `add`, installs
/// the results, records `Appending` evidence and the mapping, remaps coordinates and properties,
/// updates valence, clears states 8, 16, 64 and 128, proves rings and ring families preserved, and
/// holds the CIP state to its declaration. The first failure ends it.
[[nodiscard]] Result<void, OperationError> apply_hydrogen_op_effects(OpContext& ctx, const HydrogenAdder& add);

}  // namespace quillmere::facade
