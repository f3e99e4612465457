// Reaction runs as molecule operations.
#include "quillmere/facade/reactions/reaction_ops.hpp"

#include <string>
#include <utility>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/facade/runtime/op_context.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/facade/runtime/output_candidates.hpp"

namespace quillmere::facade {
namespace {

// Shared by the listed run and the single-template run, so a failed run surfaces as the same error
// kind from both.
OperationError run_failure(errors::ReactionRunError e) {
  return OperationError::ReactionRun{errors::Box<errors::ReactionRunError>(std::move(e))};
}

// Keeps one entry per product row in the same order, since the position in the list is the product
// row. An origin with slot 1 and row 4 becomes input 1, row 4; a row without an origin stays empty
// rather than being dropped, which would shift the rows after it.
std::vector<std::optional<RowOrigin>> row_origins_of(const std::vector<std::optional<reaction::ProductOrigin>>& list) {
  std::vector<std::optional<RowOrigin>> out;
  out.reserve(list.size());
  for (const auto& o : list) {
    // The optional is spelled out because a plain RowOrigin and nullopt have no common type for
    // the conditional.
    out.push_back(o ? std::optional<RowOrigin>(RowOrigin{.input = o->slot, .row = o->row}) : std::nullopt);
  }
  return out;
}

// Consumes one product record and builds a molecule from it in a fixed order: origin check, ring
// computation, then finishing against the source molecule. A failure at one of these steps ends
// the product with an error.
Result<Molecule, OperationError> product_molecule(const Molecule& source, const MoleculeOpSpec& spec,
                                                  std::span<const InputRowCounts> inputs,
                                                  reaction::ProductRecord record) {
  CoordinateBlock coordinates;
  if (record.conformer) coordinates.conformers_3d.push_back(*std::move(record.conformer));
  fill_source_coordinate_dim(coordinates);
  // Ring memberships stay empty here because rings are computed further down from this same
  // topology.
  ReconstructionRecord checked{.topology = std::move(record.topology),
                               .coordinates = std::move(coordinates),
                               .atom_origins = row_origins_of(record.atom_origins),
                               .bond_origins = row_origins_of(record.bond_origins),
                               .explicit_valence = std::move(record.explicit_valence),
                               .implicit_hydrogens = std::move(record.implicit_hydrogens),
                               .ring_atom_membership = std::nullopt,
                               .ring_bond_membership = std::nullopt};
  // This has to pass before the candidate is built, because the candidate is marked as having its
  // reconstruction origins checked and that mark rests on this call.
  QM_TRY_VOID(check_reconstruction_origins(spec.method, inputs, checked));
  // Reads the topology while it is still in place; the candidate takes it by move a few lines
  // later.
  auto rings = core::compute_ring_info_for_topology(checked.topology, false);
  if (!rings) return fail(OperationError::Algorithm{.operation = spec.method, .detail = rings.error().message()});
  PropertiesBlock properties;
  properties.props = std::move(record.properties);
  // Valence rows are taken over from the run's record, while the rings are the ones just computed,
  // so the two must describe the same topology.
  OutputCandidate candidate{
      .topology = std::move(checked.topology),
      .coordinates = std::move(checked.coordinates),
      .properties = std::move(properties),
      .derived_rows =
          CandidateDerivedRows{.rings = *std::move(rings),
                               .valence = ValenceAssignment{checked.explicit_valence, checked.implicit_hydrogens}},
      .reconstruction_origins_checked = true};
  QM_TRY(MoleculeBlocks blocks, finish_output_candidate(source, spec, std::move(candidate)));
  return Molecule::from_state_blocks(std::move(blocks.topology), std::move(blocks.coordinates),
                                     std::move(blocks.properties), std::move(blocks.derived_cache));
}

// The nesting of the run is kept: two sets with 2 and 1 records become two lists with 2 and 1
// molecules, in order. The first product that fails ends the call, so no partial result is
// returned.
Result<ReactionProductSets, OperationError> materialize_product_sets(const Molecule& source, const MoleculeOpSpec& spec,
                                                                     std::span<const InputRowCounts> inputs,
                                                                     std::vector<reaction::ProductSet> sets) {
  ReactionProductSets out;
  out.reserve(sets.size());
  for (reaction::ProductSet& set : sets) {
    std::vector<Molecule> molecules;
    molecules.reserve(set.size());
    for (reaction::ProductRecord& record : set) {
      QM_TRY(Molecule product, product_molecule(source, spec, inputs, std::move(record)));
      molecules.push_back(std::move(product));
    }
    out.push_back(std::move(molecules));
  }
  return out;
}

// Fills two parallel lists from the reactants, one for the run and one for the origin check.
// Position i means the same reactant in both, and an origin's input number refers to that
// position. The source is not added to the reactants; it is just what the products are finished
// against.
Result<ReactionProductSets, OperationError> run_listed(const Molecule& source, const MoleculeOpSpec& spec,
                                                       reaction::Reaction& reaction,
                                                       std::span<const Molecule> reactants,
                                                       const reaction::ReactionRunParams& params) {
  std::vector<core::MoleculeRef> inputs;
  std::vector<InputRowCounts> counts;
  inputs.reserve(reactants.size());
  for (const Molecule& m : reactants) {
    inputs.push_back(molecule_ref(m));
    counts.push_back(InputRowCounts{.atoms = m.topology().atom_count(), .bonds = m.topology().bond_count()});
  }
  auto sets = reaction::run_reaction(reaction, inputs, params);
  if (!sets) return fail(run_failure(std::move(sets).error()));
  return materialize_product_sets(source, spec, counts, *std::move(sets));
}

// Runs the reaction on the context's source and then commits the outcome through the context:
// topology, edit record, mapping, remap, derived states, CIP contract. The changed flag is written
// before the commit steps, so it has meaning only when the whole operation succeeds.
Result<void, OperationError> apply_reaction_body(OpContext& ctx, reaction::Reaction& reaction,
                                                 const reaction::ReactionApplyParams& params, bool& changed) {
  auto outcome = reaction::apply_reaction_in_place(reaction, molecule_ref(ctx.source()), params.remove_unmatched_atoms);
  if (!outcome)
    return fail(OperationError::ReactionApply{errors::Box<errors::ReactionApplyError>(std::move(outcome).error())});
  changed = outcome->changed;
  const Topology& source = ctx.source().topology();
  // Even with nothing edited the evidence must be recorded, since a declared edit without a record
  // is refused. The identity mapping lets the remap share untouched source blocks instead of
  // copying them, and no derived state is cleared on this path.
  if (!outcome->edited) {
    QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Compacting));
    QM_TRY_VOID(ctx.record_mapping(IndexRemap::identity(source.atom_count(), source.bond_count())));
    QM_TRY_VOID(ctx.remap_after_topology_edit());
    return ctx.check_cip_state_contract();
  }
  // The value is not needed, but the check-out is: install_topology accepts a block only while its
  // slot is checked out.
  QM_TRY(Topology unused, ctx.checkout_topology());
  (void)unused;
  QM_TRY_VOID(ctx.install_topology(std::move(outcome->edited->topology)));
  // Edit kind and mapping come after the install and before the remap, which checks them against
  // the row counts of the installed topology.
  QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Compacting));
  QM_TRY_VOID(ctx.record_mapping(std::move(outcome->edited->remap)));
  QM_TRY_VOID(ctx.remap_after_topology_edit());
  // The clearing must follow the remap. A properties block the body has already written is taken
  // as it stands by the remap, so clearing first would leave its rows in the old order.
  if (outcome->remap_blocks) {
    // Rows went: values computed for the old rows no longer describe the molecule.
    QM_TRY(PropertiesBlock properties, ctx.checkout_properties());
    if (auto r = properties.props.clear_computed(); !r) {
      return fail(OperationError::InvalidProperty{std::move(r).error()});
    }
    QM_TRY_VOID(ctx.install_properties(std::move(properties)));
  }
  const DerivedEffects& d = ctx.spec().derived_effects;
  // Drops the three declared groups of changing states together instead of refreshing them.
  // Preserved states are left out because the clear handler refuses a state not declared for it.
  QM_TRY_VOID(ctx.clear_derived_states(d.invalidate | d.recompute | d.operation_defined));
  return ctx.check_cip_state_contract();
}

}  // namespace

// The body reports through the captured flag, because the operation runner returns just the
// molecule.
Result<ReactionApplyResult, OperationError> apply_reaction_with_params(const Molecule& molecule,
                                                                       reaction::Reaction& reaction,
                                                                       const reaction::ReactionApplyParams& params) {
  bool changed = false;
  QM_TRY(Molecule result, run_operation(molecule, k_spec_apply_reaction_with_params, [&](OpContext& ctx) {
           return apply_reaction_body(ctx, reaction, params, changed);
         }));
  return ReactionApplyResult{.molecule = std::move(result), .changed = changed};
}

// Uses the same spec and body as the variant above, but writes to the receiver and returns the
// flag alone.
Result<bool, OperationError> apply_reaction_with_params_(Molecule& receiver, reaction::Reaction& reaction,
                                                         const reaction::ReactionApplyParams& params) {
  bool changed = false;
  QM_TRY_VOID(run_operation_in_place(receiver, k_spec_apply_reaction_with_params, [&](OpContext& ctx) {
    return apply_reaction_body(ctx, reaction, params, changed);
  }));
  return changed;
}

Result<ReactionProductSets, OperationError> run_reaction_on(reaction::Reaction& reaction,
                                                            std::span<const Molecule> reactants,
                                                            const reaction::ReactionRunParams& params) {
  // A run has no receiver: the products are checked against an empty source molecule.
  QM_TRY(Molecule empty, Molecule::from_parts(Topology{}, CoordinateBlock{}, PropertiesBlock{}));
  return run_listed(empty, k_spec_run, reaction, reactants, params);
}

// The source plays no part in the reaction itself unless the caller also lists it among the
// reactants.
Result<ReactionProductSets, OperationError> reaction_products_from_inputs(const Molecule& source,
                                                                          reaction::Reaction& reaction,
                                                                          std::span<const Molecule> reactants,
                                                                          const reaction::ReactionRunParams& params) {
  return run_listed(source, k_spec_reaction_products_from_inputs, reaction, reactants, params);
}

// Here the one molecule is both the input of the run and the source its products are finished
// against.
Result<ReactionProductSets, OperationError> reaction_products_with_params(
    const Molecule& molecule, reaction::Reaction& reaction, std::uint64_t reactant_template,
    const reaction::ReactionSingleRunParams& params) {
  auto sets = reaction::run_reaction_template(reaction, molecule_ref(molecule), reactant_template, params);
  if (!sets) return fail(run_failure(std::move(sets).error()));
  // One entry of counts for one input, so product origins have to refer to input 0.
  const InputRowCounts counts[] = {
      InputRowCounts{.atoms = molecule.topology().atom_count(), .bonds = molecule.topology().bond_count()}};
  return materialize_product_sets(molecule, k_spec_reaction_products_with_params, counts, *std::move(sets));
}

}  // namespace quillmere::facade
