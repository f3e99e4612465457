// The 3D conformer embedding operations: one body for the four operations and their in-place forms,
// the warnings printed before the conformers join the checked-out coordinate block.
#include "quillmere/facade/geometry/embedding_ops.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "quillmere/conformer/embed_conformers.hpp"
#include "quillmere/facade/runtime/coordinate_proofs.hpp"
#include "quillmere/facade/runtime/op_context.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/model/conformer_append.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::facade {
namespace {

using conformer::EmbedParams;
using errors::OperationError;

// The cleared and preserved masks share no bit: 0x50 and 0x8F combine to 0xDF. A change to one has
// to be checked against the other, because embedding_body applies both in turn.
constexpr DerivedState k_embedding_cleared{0x50};
constexpr DerivedState k_embedding_preserved{0x8F};

// Called before the test for an empty run, so the warnings appear even when the operation then
// fails because no conformer was made.
void print_embedding_warnings(const std::vector<conformer::EmbedWarning>& warnings) {
  for (const conformer::EmbedWarning& w : warnings) platform::warn(conformer::embed_warning_text(w));
}

// State that outlives the operation callback. The wrappers copy the caller's params into it, the
// body fills conf_ids, and the result forms move both out once the run has succeeded.
struct EmbedRun {
  EmbedParams params;
  std::vector<std::int32_t> conf_ids;
};

// `require_conformer`: the plain forms, whose caller sees only the molecule, fail when none was made.
Result<void, OperationError> embedding_body(OpContext& ctx, std::uint32_t num_confs, bool require_conformer,
                                            EmbedRun& run) {
  // The block is checked out before the inner lambda and installed after it, which lets each
  // failure inside the lambda still pass through the install.
  QM_TRY(CoordinateBlock block, ctx.checkout_coordinates());
  // A lambda is used so that QM_TRY and the early returns leave only this part. Returning from the
  // body itself would skip the install below.
  Result<void, OperationError> outcome = [&]() -> Result<void, OperationError> {
    QM_TRY(const Topology* topology, ctx.view_topology());
    QM_TRY(const PropertiesBlock* properties, ctx.view_properties());
    auto embedded = conformer::embed_conformers(*topology, block, properties->props, num_confs, run.params);
    // A library failure leaves before append_3d_conformers is reached, so nothing has been
    // appended to the block that is then installed.
    if (!embedded) return fail(wrap_embedding_error(std::move(embedded).error()));
    print_embedding_warnings(embedded->warnings);
    // A run cut short by its deadline marks that with -1 but adds nothing: only real ids are reported.
    for (const model::Conformer3D& c : embedded->conformers) run.conf_ids.push_back(static_cast<std::int32_t>(c.id));
    // Asking for zero conformers is a success with no ids. Asking for two and getting none fails
    // in the plain forms, while the result forms carry on with an empty id list.
    if (require_conformer && num_confs > 0 && run.conf_ids.empty()) return fail(no_conformer_embedded());
    // Stored conformers are replaced only by new ones: a run that made none loses nothing.
    const bool replace = embedded->clear_existing && !embedded->conformers.empty();
    // The append is the last step that touches the block and moves the conformers away, so the ids
    // and the emptiness test had to be taken from them earlier.
    model::append_3d_conformers(block, replace, std::move(embedded->conformers));
    return {};
  }();
  // The install error wins over the outcome, and the derived states are changed only after both
  // have succeeded.
  QM_TRY_VOID(ctx.install_coordinates(std::move(block)));
  QM_TRY_VOID(std::move(outcome));
  QM_TRY_VOID(ctx.clear_derived_states(k_embedding_cleared));
  QM_TRY_VOID(preserve_coordinate_only_state(ctx, k_embedding_preserved));
  return ctx.check_cip_state_contract();
}

// The spec decides whether an empty run is an error: a result type of Molecule gives the caller no
// id list in which to see it. The comparison through string_view is by characters, not by pointer.
Result<Molecule, OperationError> embed_pure(const Molecule& molecule, const MoleculeOpSpec& spec,
                                            std::uint32_t num_confs, EmbedRun& run) {
  const bool plain = spec.result_type == std::string_view("Molecule");
  return run_operation(molecule, spec, [&](OpContext& ctx) { return embedding_body(ctx, num_confs, plain, run); });
}

Result<void, OperationError> embed_in_place(Molecule& receiver, const MoleculeOpSpec& spec, std::uint32_t num_confs,
                                            EmbedRun& run) {
  // The in-place functions reuse the specs of the value-returning forms, so a plain one fails on
  // an empty run as well, although it returns void itself.
  const bool plain = spec.result_type == std::string_view("Molecule");
  return run_operation_in_place(receiver, spec,
                                [&](OpContext& ctx) { return embedding_body(ctx, num_confs, plain, run); });
}

// The value -1 stands for no conformer. In the result forms an empty run is a success, and this is
// how the single-conformer result shows it.
std::int32_t first_id(const std::vector<std::int32_t>& ids) { return ids.empty() ? -1 : ids.front(); }

}  // namespace

// The message is raised as an input error of the embedding and wrapped the same way as library
// errors, so callers find both under the Conformer alternative.
OperationError no_conformer_embedded() {
  return wrap_embedding_error(errors::EmbeddingError::Input{"no conformer could be embedded"});
}

// Three layers are built from the inside out: the embedding error becomes a Generation error,
// which is held by a shared pointer to const inside ConformerRunError, which in turn becomes the
// operation error.
OperationError wrap_embedding_error(errors::EmbeddingError e) {
  return OperationError::Conformer{errors::ConformerRunError{std::make_shared<const errors::ConformerGenerationError>(
      errors::ConformerGenerationError::Generation{std::move(e)})}};
}

Result<Molecule, OperationError> with_3d_conformer_with_params(const Molecule& molecule, const EmbedParams& params) {
  EmbedRun run{params, {}};
  return embed_pure(molecule, k_spec_with_3d_conformer_with_params, 1, run);
}

Result<Molecule, OperationError> with_3d_conformers_with_params(const Molecule& molecule, std::uint32_t num_confs,
                                                                const EmbedParams& params) {
  EmbedRun run{params, {}};
  return embed_pure(molecule, k_spec_with_3d_conformers_with_params, num_confs, run);
}

Result<EmbedMoleculeResult, OperationError> with_3d_conformer_result_with_params(const Molecule& molecule,
                                                                                 const EmbedParams& params) {
  EmbedRun run{params, {}};
  QM_TRY(Molecule result, embed_pure(molecule, k_spec_with_3d_conformer_result_with_params, 1, run));
  // The run is emptied only here, after embed_pure has returned. An error leaves at the line
  // before, so no partly filled result is built.
  return EmbedMoleculeResult{std::move(run.params), std::move(result), first_id(run.conf_ids)};
}

Result<EmbedMultipleConfsResult, OperationError> with_3d_conformers_result_with_params(const Molecule& molecule,
                                                                                       std::uint32_t num_confs,
                                                                                       const EmbedParams& params) {
  EmbedRun run{params, {}};
  QM_TRY(Molecule result, embed_pure(molecule, k_spec_with_3d_conformers_result_with_params, num_confs, run));
  // The requested count is returned beside the ids because they can differ: a run asked for five
  // that made three has three ids and a count of 5.
  return EmbedMultipleConfsResult{std::move(run.params), std::move(run.conf_ids), std::move(result), num_confs};
}

Result<void, OperationError> embed_3d_conformer_with_params_(Molecule& receiver, const EmbedParams& params) {
  EmbedRun run{params, {}};
  return embed_in_place(receiver, k_spec_with_3d_conformer_with_params, 1, run);
}

Result<void, OperationError> embed_3d_conformers_with_params_(Molecule& receiver, std::uint32_t num_confs,
                                                              const EmbedParams& params) {
  EmbedRun run{params, {}};
  return embed_in_place(receiver, k_spec_with_3d_conformers_with_params, num_confs, run);
}

Result<EmbedMoleculeResult, OperationError> embed_3d_conformer_result_with_params_(Molecule& receiver,
                                                                                   const EmbedParams& params) {
  EmbedRun run{params, {}};
  QM_TRY_VOID(embed_in_place(receiver, k_spec_with_3d_conformer_result_with_params, 1, run));
  // The handle is taken after the embedding has succeeded, so it refers to the receiver as the
  // operation left it.
  return EmbedMoleculeResult{std::move(run.params), receiver.clone_handle(), first_id(run.conf_ids)};
}

Result<EmbedMultipleConfsResult, OperationError> embed_3d_conformers_result_with_params_(Molecule& receiver,
                                                                                         std::uint32_t num_confs,
                                                                                         const EmbedParams& params) {
  EmbedRun run{params, {}};
  QM_TRY_VOID(embed_in_place(receiver, k_spec_with_3d_conformers_result_with_params, num_confs, run));
  return EmbedMultipleConfsResult{std::move(run.params), std::move(run.conf_ids), receiver.clone_handle(), num_confs};
}

}  // namespace quillmere::facade
