// Output candidates of multiple-output operations: the candidate context, its preserve proofs,
// reconstruction-origin checks.
#include "quillmere/facade/runtime/output_candidates.hpp"

#include <string>

#include "runtime/op_errors.hpp"
#include "quillmere/facade/runtime/coordinate_proofs.hpp"
#include "quillmere/facade/runtime/op_proofs.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"

namespace quillmere::facade {
namespace {

namespace e = op_errors;

// These two masks are separate bits, 1 and 4, so either can be taken out of a set without touching
// the other. finish_output_candidate treats them apart from the remaining derived states because a
// candidate can bring finished rows for them.
constexpr DerivedState k_rings_state{1};
constexpr DerivedState k_valence_state{4};

// Compares ids position by position, so the same atoms in another order fail. The counts are
// compared first, which lets both loops index the two tables with one counter. Elements, bond
// orders and endpoints are not looked at: an edit that leaves the ids in place still passes.
bool keeps_source_rows(const Topology& candidate, const Topology& source) {
  if (candidate.atom_count() != source.atom_count() || candidate.bond_count() != source.bond_count()) return false;
  for (std::uint64_t i = 0; i < source.atom_count(); ++i) {
    if (candidate.atoms()[i].id != source.atoms()[i].id) return false;
  }
  for (std::uint64_t i = 0; i < source.bond_count(); ++i) {
    if (candidate.bonds()[i].id != source.bonds()[i].id) return false;
  }
  return true;
}

// Keeps three rules on the declaration: the read and write sets are disjoint, may_mutate equals
// the write set, and auto_remap lies inside it. With write = {topology}, an auto_remap of
// {topology, coordinates} fails because coordinates has no write authority. The first broken rule
// is the one reported.
Result<void, OperationError> check_declaration_shape(const MoleculeOpSpec& s) {
  const BlockSet w = s.access.write;
  if (const BlockSet overlap = s.access.read & w; !overlap.empty()) {
    return fail(e::operation_contract(s.method, "access", "read and write sets overlap", BlockSet{}, overlap));
  }
  if (s.may_mutate != w)
    return fail(e::operation_contract(s.method, "may_mutate", "must equal access.write", w, s.may_mutate));
  if (!w.contains(s.auto_remap)) {
    return fail(
        e::operation_contract(s.method, "auto_remap", "contains a block without write authority", w, s.auto_remap));
  }
  return {};
}

// Compares validity bits only, not the cached rows behind them, and only the bits named in states.
// With states = 4, seen = 5 and source = 4, both sides mask to 4 and agree, although bit 1
// differs.
bool validity_agrees(const DerivedCache& seen, const DerivedCache& source, DerivedState states) {
  return (seen.validity_bit & states) == (source.validity_bit & states);
}

// The proofs read the context's view of each block (its working copy, or the source's block).
Result<void, OperationError> proof_unchanged_input(const OpContext& ctx, DerivedState states) {
  QM_TRY(const Topology* topology, ctx.view_topology());
  QM_TRY(const CoordinateBlock* coordinates, ctx.view_coordinates());
  QM_TRY(const PropertiesBlock* properties, ctx.view_properties());
  QM_TRY(const DerivedCache* derived, ctx.view_derived_cache());
  const Molecule& src = ctx.source();
  // The broadest of the three proofs: topology, coordinates and properties must all equal the
  // source, so a change in any of them rules out preservation under this proof.
  if (topology_eq(*topology, src.topology()) && *coordinates == src.coordinates() &&
      properties_blocks_eq(*properties, src.properties()) && validity_agrees(*derived, src.derived_cache(), states)) {
    return {};
  }
  return fail(e::derived_effect(ctx.spec(), "preserve", states, "unchanged-input proof failed"));
}

// Allows bonds to change: only the atom rows (count, id, element) and the coordinates are held to
// the source, and neither bonds nor properties are compared. In return the states are limited to
// k_state_32, and one bit outside that mask fails the proof.
Result<void, OperationError> proof_stable_atom_coordinates(const OpContext& ctx, DerivedState states) {
  QM_TRY(const Topology* topology, ctx.view_topology());
  QM_TRY(const CoordinateBlock* coordinates, ctx.view_coordinates());
  QM_TRY(const DerivedCache* derived, ctx.view_derived_cache());
  const Molecule& src = ctx.source();
  bool holds = topology->atom_count() == src.topology().atom_count() && *coordinates == src.coordinates() &&
               (states & ~k_state_32).empty() && validity_agrees(*derived, src.derived_cache(), states);
  // The loop condition tests holds first, so when the atom counts differ no row is read and the
  // source table is not indexed past its end. It also stops at the first mismatch.
  for (std::uint64_t i = 0; holds && i < topology->atom_count(); ++i) {
    const model::Atom& a = topology->atoms()[i];
    const model::Atom& b = src.topology().atoms()[i];
    holds = a.id == b.id && a.element == b.element;
  }
  if (holds) return {};
  return fail(e::derived_effect(ctx.spec(), "preserve", states, "stable-atom coordinate proof failed"));
}

// Proves that the bond graph is the source's graph while atom details other than the id may
// differ. The states must be exactly k_state_ring_families, not merely include it, and the spec
// must declare the stereoisomer transition. Coordinates are not consulted.
Result<void, OperationError> proof_stereoisomer_ring_families(const OpContext& ctx, DerivedState states) {
  QM_TRY(const Topology* topology, ctx.view_topology());
  QM_TRY(const DerivedCache* derived, ctx.view_derived_cache());
  const Molecule& src = ctx.source();
  const Topology& source = src.topology();
  bool holds = topology->atom_count() == source.atom_count() && topology->bond_count() == source.bond_count() &&
               states == k_state_ring_families &&
               ctx.spec().cip_state == CipStateEffect::StereoisomerSourceTransition &&
               validity_agrees(*derived, src.derived_cache(), k_state_ring_families);
  for (std::uint64_t i = 0; holds && i < source.atom_count(); ++i)
    holds = topology->atoms()[i].id == source.atoms()[i].id;
  for (std::uint64_t i = 0; holds && i < source.bond_count(); ++i) {
    const model::Bond& a = topology->bonds()[i];
    const model::Bond& b = source.bonds()[i];
    // Endpoints are compared in their stored direction, so a bond turned from 2-5 to 5-2 fails
    // even though it joins the same atoms.
    holds = a.id == b.id && a.begin == b.begin && a.end == b.end && a.order == b.order;
  }
  if (holds && adjacency_eq(topology->adjacency(), source.adjacency())) return {};
  return fail(e::derived_effect(ctx.spec(), "preserve", states, "source stereoisomer ring-family graph proof failed"));
}

}  // namespace

// Maps the proof kind to the function the context is given along with the states. The return after
// the switch covers a value that matches no case and falls back to the unchanged-input proof, the
// one that compares the most blocks.
Result<void, OperationError> preserve_candidate_states(OpContext& ctx, DerivedState states, CandidateProof proof) {
  switch (proof) {
    case CandidateProof::UnchangedInput:
      return ctx.preserve_derived_states(states, &proof_unchanged_input);
    case CandidateProof::StableAtomCoordinates:
      return ctx.preserve_derived_states(states, &proof_stable_atom_coordinates);
    case CandidateProof::StereoisomerRingFamilyGraph:
      return ctx.preserve_derived_states(states, &proof_stereoisomer_ring_families);
  }
  return ctx.preserve_derived_states(states, &proof_unchanged_input);
}

// Works in a fixed order: check the declaration, settle the mapping, detect changes and test write
// authority, load the context, clear and install derived rows, then run the preserve proof on the
// result. The candidate is taken by value because its blocks are moved into the context. The first
// failing step ends the call with its error.
Result<MoleculeBlocks, OperationError> finish_output_candidate(const Molecule& source, const MoleculeOpSpec& spec,
                                                               OutputCandidate candidate) {
  QM_TRY_VOID(check_declaration_shape(spec));
  const BlockSet w = spec.access.write;
  const Topology& src_topology = source.topology();

  std::optional<IndexRemap> mapping;
  switch (spec.requires_mapping) {
    case MappingRequirement::None:
      break;
    case MappingRequirement::Identity:
    case MappingRequirement::Required:
      // Identity and Required are handled alike: the candidate carries no mapping of its own, so
      // the only one that can be built here is the identity. An operation declared Required that
      // drops one atom therefore ends in the mapping error.
      if (!keeps_source_rows(candidate.topology, src_topology)) {
        return fail(e::mapping(spec, "multiple-output tuple has no non-identity mapping evidence"));
      }
      mapping = IndexRemap::identity(src_topology.atom_count(), src_topology.bond_count());
      break;
    case MappingRequirement::Reconstruction:
      // Relies on the flag set in the candidate and does not repeat the origin check. The mapping
      // stays empty in this case, and the flag is passed on to the context below.
      if (!candidate.reconstruction_origins_checked) {
        return fail(e::mapping(spec, "candidate has no checked reconstruction origins"));
      }
      break;
  }

  // Changes are found by value, so a block rewritten with equal content counts as unchanged and
  // needs no write authority. Absent coordinates also count as unchanged. These comparisons must
  // come before adopt_candidate, which receives the blocks by move.
  const bool topology_changed = !topology_eq(candidate.topology, src_topology);
  const bool coordinates_changed = candidate.coordinates && !(*candidate.coordinates == source.coordinates());
  const bool properties_changed = !properties_blocks_eq(candidate.properties, source.properties());
  if (topology_changed && !w.contains(k_block_topology)) return fail(e::access_denied(spec, "topology"));
  if (coordinates_changed && !w.contains(k_block_coordinates)) return fail(e::access_denied(spec, "coordinates"));
  if (properties_changed && !w.contains(k_block_properties)) return fail(e::access_denied(spec, "properties"));

  QM_TRY(Molecule snapshot, read_descriptor_query_cache(source, false, spec.method));
  OpContext ctx(spec, std::move(snapshot));
  // Only changed blocks are handed over; nullopt marks the others as unchanged. The blocks moved
  // here must not be read from the candidate afterwards, but derived_rows is left in place and
  // used below.
  ctx.adopt_candidate(
      topology_changed ? std::optional<Topology>(std::move(candidate.topology)) : std::nullopt,
      coordinates_changed ? std::move(candidate.coordinates) : std::nullopt,
      properties_changed ? std::optional<PropertiesBlock>(std::move(candidate.properties)) : std::nullopt,
      std::move(mapping), spec.auto_remap, candidate.reconstruction_origins_checked);
  QM_TRY_VOID(validate_op_declaration(spec));

  const DerivedEffects& d = spec.derived_effects;
  const DerivedState changing = d.recompute | d.invalidate | d.operation_defined;
  // States whose rows the candidate supplies are left out of the clearing. If changing is 13 (1, 4
  // and 8), a candidate with rings and valence leaves 8 to clear; one with valence but no rings
  // gets bit 1 back and clears 9. Without derived rows all 13 are cleared.
  DerivedState clear = changing;
  if (candidate.derived_rows) {
    clear = changing & ~(k_rings_state | k_valence_state);
    if (!candidate.derived_rows->rings) clear = clear | (changing & k_rings_state);
  }
  if (!clear.empty()) QM_TRY_VOID(ctx.clear_derived_states(clear));

  // Valence rows are always replaced here, ring rows only when the candidate has them. The states
  // are updated after the cache is installed, and the ring bit is named only when ring rows were
  // written.
  if (candidate.derived_rows) {
    QM_TRY(DerivedCache cache, ctx.checkout_derived_cache());
    cache.set_valence_rows(std::move(candidate.derived_rows->valence));
    const bool with_rings = candidate.derived_rows->rings.has_value();
    if (with_rings) cache.rings = std::move(candidate.derived_rows->rings);
    QM_TRY_VOID(ctx.install_derived_cache(std::move(cache)));
    QM_TRY_VOID(ctx.update_derived_states(with_rings ? (k_rings_state | k_valence_state) : k_valence_state));
  }

  QM_TRY_VOID(ctx.check_cip_state_contract());

  // The stereoisomer transition takes precedence, even when the candidate also has derived rows.
  // This step must follow the cache update, since the proofs compare validity bits as the context
  // shows them at this point.
  if (!d.preserve.empty()) {
    const CandidateProof proof = spec.cip_state == CipStateEffect::StereoisomerSourceTransition
                                     ? CandidateProof::StereoisomerRingFamilyGraph
                                 : candidate.derived_rows ? CandidateProof::StableAtomCoordinates
                                                          : CandidateProof::UnchangedInput;
    QM_TRY_VOID(preserve_candidate_states(ctx, d.preserve, proof));
  }
  // The context is consumed by this call and must not be used after it.
  return std::move(ctx).assemble_candidate_blocks();
}

// Checks the row counts of the record first, then the origins, the optional ring rows and the
// coordinates. It returns success or the first error and sets no flag on its own.
Result<void, OperationError> check_reconstruction_origins(std::string_view operation,
                                                          std::span<const InputRowCounts> inputs,
                                                          const ReconstructionRecord& record) {
  const std::uint64_t atoms = record.topology.atom_count();
  const std::uint64_t bonds = record.topology.bond_count();
  const auto rows = [&](std::string_view field, std::uint64_t actual,
                        std::uint64_t expected) -> Result<void, OperationError> {
    if (actual == expected) return {};
    return fail(OperationError::InvalidAlgorithmResult{
        .operation = operation, .field = field, .actual = actual, .expected = expected});
  };
  QM_TRY_VOID(rows("atom origins", record.atom_origins.size(), atoms));
  QM_TRY_VOID(rows("bond origins", record.bond_origins.size(), bonds));
  QM_TRY_VOID(rows("explicit valence", record.explicit_valence.size(), atoms));
  QM_TRY_VOID(rows("implicit hydrogens", record.implicit_hydrogens.size(), atoms));

  // A destination row without an origin is accepted, and two destinations may name the same source
  // row. With inputs of 3 and 5 atoms, origin input 1, row 4 passes, while row 5 fails because
  // rows count from zero.
  const auto origins = [&](std::string_view entity, const std::vector<std::optional<RowOrigin>>& list,
                           bool atom_rows) -> Result<void, OperationError> {
    for (std::size_t dest = 0; dest < list.size(); ++dest) {
      if (!list[dest]) continue;
      const RowOrigin& o = *list[dest];
      std::optional<std::uint64_t> count;
      // The count stays empty when the input index is out of range. That avoids indexing past the
      // inputs and lets the error tell an unknown input (no row_count) from a row beyond a known
      // input's count.
      if (o.input < inputs.size()) count = atom_rows ? inputs[o.input].atoms : inputs[o.input].bonds;
      if (count && o.row < *count) continue;
      return fail(OperationError::InvalidReconstructionOrigin{.operation = operation,
                                                              .entity = entity,
                                                              .destination = dest,
                                                              .input = o.input,
                                                              .row = o.row,
                                                              .input_count = inputs.size(),
                                                              .row_count = count});
    }
    return {};
  };
  QM_TRY_VOID(origins("atom", record.atom_origins, true));
  QM_TRY_VOID(origins("bond", record.bond_origins, false));
  // Ring membership may be absent, which is not an error; when present it needs one entry per
  // atom, and likewise one per bond below.
  if (record.ring_atom_membership)
    QM_TRY_VOID(rows("ring atom membership", record.ring_atom_membership->size(), atoms));
  if (record.ring_bond_membership)
    QM_TRY_VOID(rows("ring bond membership", record.ring_bond_membership->size(), bonds));
  if (auto valid = record.coordinates.validate(atoms); !valid)
    return fail(e::invalid_coordinates(std::move(valid).error()));
  return {};
}

}  // namespace quillmere::facade
