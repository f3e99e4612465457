// The atom-code operation: the code from the source blocks, and, when CIP labels were computed for
// it, their commit under the CIP-label declaration.
#include "quillmere/facade/molecule/atom_code_ops.hpp"

#include "runtime/op_errors.hpp"
#include "quillmere/facade/molecule/cip_label_ops.hpp"
#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"

namespace quillmere::facade {
namespace {

namespace e = op_errors;

// 0x2f is 1+2+4+8+32 and 0xd0 is 16+64+128. Together they give 0xff without overlap, so no state
// is both preserved and cleared. cip_label_proof tests against its own mask of the same value, so
// the two must stay equal.
constexpr DerivedState k_atom_code_preserved{0x2f};
constexpr DerivedState k_atom_code_cleared{0xd0};

Result<void, OperationError> atom_code_impl(OpContext& ctx, std::uint64_t atom,
                                            const fingerprints::AtomCodeOptions& options, std::uint32_t& code) {
  const MoleculeOpSpec& s = ctx.spec();
  QM_TRY_VOID(ctx.check_not_sealed());
  const MoleculeBlocks& src = ctx.source().blocks();
  std::optional<std::int32_t> valence;
  const std::span<const std::int32_t> rows = molecule_ref(ctx.source()).explicit_valence();
  // With 4 rows, atom 4 leaves the valence empty and the core routine receives the index
  // unchanged. The cast keeps the low eight bits, so a row of 255 arrives as -1.
  if (atom < rows.size()) valence = static_cast<std::int8_t>(rows[atom]);
  auto computed = fingerprints::atom_pair_atom_code(*src.topology, src.properties->props, atom, valence, options);
  if (!computed) return fail(OperationError::AtomCode{errors::Box<errors::AtomCodeError>(std::move(computed).error())});
  code = computed->code;
  QM_TRY_VOID(ctx.record_topology_edit(TopologyEditKind::Local));
  // Without labels the source blocks already hold the right content, so nothing is installed and
  // the write permissions below are not needed.
  if (!computed->labelled) return {};

  if (!s.access.write.contains(k_block_topology)) return fail(e::access_denied(s, "topology"));
  if (!s.access.write.contains(k_block_properties)) return fail(e::access_denied(s, "properties"));
  fingerprints::LabelledMolecule& labelled = *computed->labelled;
  QM_TRY(Topology unused, ctx.checkout_topology());
  static_cast<void>(unused);  // the slot takes the labelled copy
  QM_TRY_VOID(ctx.install_topology(std::move(labelled.topology)));
  QM_TRY(PropertiesBlock properties, ctx.checkout_properties());
  properties.props = std::move(labelled.properties);
  QM_TRY_VOID(ctx.install_properties(std::move(properties)));
  // The proof views the topology and properties slots, so both must be installed again before the
  // preserve step runs it.
  QM_TRY_VOID(ctx.clear_derived_states(k_atom_code_cleared));
  QM_TRY_VOID(ctx.preserve_derived_states(k_atom_code_preserved, &cip_label_proof));
  return ctx.check_cip_state_contract();
}

}  // namespace

Result<AtomPairAtomCodeResult, OperationError> with_atom_pair_atom_code(const Molecule& molecule, std::uint64_t atom,
                                                                        const fingerprints::AtomCodeOptions& options) {
  // The body writes the code through this reference while run_operation builds the molecule, so
  // one run yields both.
  std::uint32_t code = 0;
  QM_TRY(Molecule result, run_operation(molecule, k_spec_with_atom_pair_atom_code,
                                        [&](OpContext& ctx) { return atom_code_impl(ctx, atom, options, code); }));
  return AtomPairAtomCodeResult{std::move(result), code};
}

}  // namespace quillmere::facade
