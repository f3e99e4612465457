// Alignment entries of a Molecule: the parameter hand-over with its early weight checks, the views
// the library reads, and the two coordinate operations under the runtime.
#include "quillmere/facade/geometry/alignment_ops.hpp"

#include <span>

#include "quillmere/alignment/conformers.hpp"
#include "quillmere/alignment/molecule.hpp"
#include "quillmere/facade/runtime/coordinate_proofs.hpp"
#include "quillmere/facade/runtime/op_context.hpp"
#include "quillmere/facade/runtime/op_spec.hpp"
#include "quillmere/facade/search/substruct_queries.hpp"

namespace quillmere::facade {
namespace {

using errors::OperationError;

// Only the alignment bit of the derived cache depends on coordinates the operations move.
constexpr DerivedState k_alignment_cleared{0x40};
// The eight-bit complement of the cleared mask: 0x40 is 0100 0000 and 0xbf is 1011 1111, so they
// share no bit and together make 0xff. Change one and the other must follow, or a state would be
// both cleared and preserved, or neither.
constexpr DerivedState k_alignment_preserved{0xbf};

// Borrows the molecule's conformers, so the span must not be kept beyond the molecule or across a
// change of its coordinates.
std::span<const model::Conformer3D> conformers_of(const Molecule& molecule) {
  return molecule.coordinates().conformers_3d;
}

// An empty list is treated like no list at all, so the library sees either real weights or
// nullopt. This agrees with check_weight_count, which lets an empty list pass.
std::optional<std::vector<double>> weights_of(const std::optional<std::vector<double>>& weights) {
  if (!weights || weights->empty()) return std::nullopt;
  return weights;
}

// A limit of zero or below asks for every match, which is the library's 0.
std::uint32_t match_limit(std::int32_t max_matches) {
  // The sign is tested before the cast because -1 would otherwise become 4294967295. So -1 and 0
  // both give 0, and 5 stays 5.
  return max_matches <= 0 ? 0U : static_cast<std::uint32_t>(max_matches);
}

// `expected` is the number of atoms or atom pairs to be fitted, and each needs one weight.
Result<void, AlignmentError> check_weight_count(std::uint64_t expected,
                                                const std::optional<std::vector<double>>& weights) {
  // Absent or empty weights pass whatever `expected` is. With expected = 3, three weights pass,
  // while two fail with map_len 3 and weight_len 2.
  if (!weights || weights->empty() || weights->size() == expected) return {};
  return fail(AlignmentError::WeightCountMismatch{.map_len = expected, .weight_len = weights->size()});
}

// An empty map counts as no map, just as in settings_of. A probe of 12 atoms without a map
// therefore needs 12 weights; with a map of 4 pairs it needs 4.
Result<void, AlignmentError> check_alignment_weights(const Molecule& probe, const AlignmentParameters& params) {
  const bool mapped = params.atom_map && !params.atom_map->empty();
  return check_weight_count(mapped ? params.atom_map->size() : probe.topology().atom_count(), params.weights);
}

// With maps given, the first one fixes the weight count here; the others are checked by the fit.
Result<void, AlignmentError> check_first_map_weights(const std::vector<AtomMap>& maps,
                                                     const std::optional<std::vector<double>>& weights) {
  // Without given maps the pairs are not known until the library has looked for matches, so there
  // is no count to compare with yet.
  if (maps.empty()) return {};
  return check_weight_count(maps.front().size(), weights);
}

alignment::AlignmentSettings settings_of(const AlignmentParameters& p) {
  alignment::AlignmentSettings s;
  // An empty map is not copied over; the setting keeps its default, the same as when no map was
  // given.
  if (p.atom_map && !p.atom_map->empty()) s.atom_map = *p.atom_map;
  s.weights = weights_of(p.weights);
  s.probe_conformer_id = p.probe_conformer_id;
  s.reference_conformer_id = p.reference_conformer_id;
  s.max_iterations = p.max_iterations;
  s.reflect = p.reflect;
  return s;
}

// Designated initialisers have to follow the order in which the struct declares its members, and a
// member left out takes its default. Only the weights and the match limit are converted on the
// way.
alignment::BestAlignmentSettings settings_of(const BestAlignmentParameters& p) {
  return {.atom_maps = p.atom_maps,
          .weights = weights_of(p.weights),
          .probe_conformer_id = p.probe_conformer_id,
          .reference_conformer_id = p.reference_conformer_id,
          .max_iterations = p.max_iterations,
          .max_matches = match_limit(p.max_matches),
          .reflect = p.reflect,
          .symmetrize_conjugated_terminal_groups = p.symmetrize_conjugated_terminal_groups,
          .ignore_hydrogens = p.ignore_hydrogens,
          .num_threads = p.num_threads};
}

// Iterations, reflection and thread count are not set, so they keep the defaults of
// BestAlignmentSettings. Hydrogens are always included here: the flag is fixed and not read from
// `p`.
alignment::BestAlignmentSettings settings_of(const CoordinateRmsdParameters& p) {
  return {.atom_maps = p.atom_maps,
          .weights = weights_of(p.weights),
          .probe_conformer_id = p.probe_conformer_id,
          .reference_conformer_id = p.reference_conformer_id,
          .max_matches = match_limit(p.max_matches),
          .symmetrize_conjugated_terminal_groups = p.symmetrize_conjugated_terminal_groups,
          .ignore_hydrogens = false};
}

// Absent atom indices or conformer ids become empty lists, so the library cannot tell "not given"
// from "given but empty".
alignment::ConformerAlignmentSettings settings_of(const ConformerAlignmentParameters& p) {
  return {.atom_indices = p.atom_indices.value_or(std::vector<std::uint64_t>{}),
          .conformer_ids = p.conformer_ids.value_or(std::vector<std::uint64_t>{}),
          .weights = weights_of(p.weights),
          .reflect = p.reflect,
          .max_iterations = p.max_iterations};
}

// Lifts a library error into the error type that the runtime operations return.
OperationError wrapped(AlignmentError e) { return OperationError::Alignment{std::move(e)}; }

// Moves the probe conformer of the working block onto the reference; only that conformer changes.
Result<void, OperationError> with_alignment_to_body(OpContext& ctx, const Molecule& reference,
                                                    const alignment::AlignmentSettings& settings,
                                                    std::optional<AlignmentResult>& out) {
  QM_TRY(const Topology* topology, ctx.view_topology());
  // The work is done on this local block. The molecule gets the moved coordinates only through
  // install_coordinates, so the fit and the move both have to succeed first.
  QM_TRY(CoordinateBlock block, ctx.checkout_coordinates());
  // This step delivers the transform and the RMSD; moving the atoms is a separate step below.
  auto aligned = alignment::align_molecule(*topology, block.conformers_3d, match_target_of(reference),
                                           conformers_of(reference), settings);
  if (!aligned) return fail(wrapped(std::move(aligned).error()));
  // The conformer id must be the one the fit used, or the transform would be applied to a
  // conformer it was not computed for.
  if (auto moved =
          alignment::apply_transform_to_conformer(block.conformers_3d, settings.probe_conformer_id, aligned->transform);
      !moved)
    return fail(wrapped(std::move(moved).error()));
  // The new coordinates go in first, then the state that depended on the old ones is cleared and
  // the rest is marked as kept, and the contract check comes last so that it sees the final state.
  QM_TRY_VOID(ctx.install_coordinates(std::move(block)));
  QM_TRY_VOID(ctx.clear_derived_states(k_alignment_cleared));
  QM_TRY_VOID(preserve_coordinate_only_state(ctx, k_alignment_preserved));
  QM_TRY_VOID(ctx.check_cip_state_contract());
  // Filled only after every step has succeeded, so a failed operation leaves `out` empty. The
  // callers rely on this when they dereference it after a successful run.
  out = *std::move(aligned);
  return {};
}

Result<void, OperationError> with_aligned_conformers_body(OpContext& ctx,
                                                          const alignment::ConformerAlignmentSettings& settings,
                                                          std::optional<ConformerAlignmentReport>& out) {
  QM_TRY(const Topology* topology, ctx.view_topology());
  QM_TRY(CoordinateBlock block, ctx.checkout_coordinates());
  // Here one library call both fits and moves: it receives the whole block and returns the RMSDs,
  // so no separate transform step follows. Of the topology, the atom count is all that is needed.
  auto rmsds = alignment::align_conformers(block, topology->atom_count(), settings);
  if (!rmsds) return fail(wrapped(std::move(rmsds).error()));
  // The same closing sequence with the same masks as in with_alignment_to_body; a change to one
  // belongs in the other as well.
  QM_TRY_VOID(ctx.install_coordinates(std::move(block)));
  QM_TRY_VOID(ctx.clear_derived_states(k_alignment_cleared));
  QM_TRY_VOID(preserve_coordinate_only_state(ctx, k_alignment_preserved));
  QM_TRY_VOID(ctx.check_cip_state_contract());
  out = ConformerAlignmentReport{*std::move(rmsds)};
  return {};
}

}  // namespace

// Only computes: both molecules are const, and the caller gets the transform without any conformer
// being moved. The weight count is checked before the fit starts.
Result<AlignmentResult, AlignmentError> alignment_transform_to_with_params(const Molecule& probe,
                                                                           const Molecule& reference,
                                                                           const AlignmentParameters& params) {
  QM_TRY_VOID(check_alignment_weights(probe, params));
  return alignment::align_molecule(probe.topology(), conformers_of(probe), match_target_of(reference),
                                   conformers_of(reference), settings_of(params));
}

Result<AlignmentResult, AlignmentError> best_alignment_to_with_params(const Molecule& probe, const Molecule& reference,
                                                                      const BestAlignmentParameters& params) {
  QM_TRY_VOID(check_first_map_weights(params.atom_maps, params.weights));
  // Both molecules go in as match targets, since without given maps the atom pairs must be found
  // by matching one against the other.
  return alignment::best_alignment(match_target_of(probe), conformers_of(probe), match_target_of(reference),
                                   conformers_of(reference), settings_of(params));
}

// Runs the complete best alignment and keeps one number of it, so it costs the same and fails in
// the same cases.
Result<double, AlignmentError> best_rmsd_to_with_params(const Molecule& probe, const Molecule& reference,
                                                        const BestAlignmentParameters& params) {
  QM_TRY(AlignmentResult best, best_alignment_to_with_params(probe, reference, params));
  return best.rmsd;
}

// Has no weight check in front; the weights go to the library along with the other settings.
Result<double, AlignmentError> coordinate_rmsd_to_with_params(const Molecule& probe, const Molecule& reference,
                                                              const CoordinateRmsdParameters& params) {
  return alignment::coordinate_rmsd(match_target_of(probe), conformers_of(probe), match_target_of(reference),
                                    conformers_of(reference), settings_of(params));
}

Result<std::vector<ConformerRmsd>, AlignmentError> all_conformer_best_rmsds_with_params(
    const Molecule& molecule, const AllConformerRmsdParameters& params) {
  QM_TRY_VOID(check_first_map_weights(params.atom_maps, params.weights));
  // The molecule is matched against itself, so the same view serves as probe and as reference.
  const search::MatchTarget view = match_target_of(molecule);
  // Storage for maps that candidate_atom_maps has to produce itself. `maps` is just a span and may
  // point in here, so `owned` must live until the RMSDs are computed.
  std::vector<AtomMap> owned;
  QM_TRY(std::span<const AtomMap> maps,
         alignment::candidate_atom_maps(view, view, params.atom_maps, match_limit(params.max_matches),
                                        params.symmetrize_conjugated_terminal_groups, params.ignore_hydrogens, owned));
  // Kept in a named local because weight_span merely views it; a span taken from the temporary
  // result of weights_of would dangle at once.
  const std::optional<std::vector<double>> weights = weights_of(params.weights);
  std::optional<std::span<const double>> weight_span;
  if (weights) weight_span = *weights;
  return alignment::pairwise_conformer_rmsds(conformers_of(molecule), maps, weight_span, params.num_threads);
}

// The check of check_alignment_weights with its error lifted to OperationError, shared by the
// copying and the in-place form.
Result<void, OperationError> check_align_to_weights(const Molecule& receiver, const AlignmentParameters& params) {
  if (auto checked = check_alignment_weights(receiver, params); !checked)
    return fail(wrapped(std::move(checked).error()));
  return {};
}

Result<std::pair<Molecule, AlignmentResult>, OperationError> with_alignment_to_with_params(
    const Molecule& molecule, const Molecule& reference, const AlignmentParameters& params) {
  // Done before the operation starts, so a wrong weight count is reported without checking out any
  // coordinates.
  QM_TRY_VOID(check_align_to_weights(molecule, params));
  const alignment::AlignmentSettings settings = settings_of(params);
  // Carries the alignment out of the lambda, whose own result can only say whether the body
  // succeeded.
  std::optional<AlignmentResult> result;
  QM_TRY(Molecule aligned, run_operation(molecule, k_spec_with_alignment_to_with_params, [&](OpContext& ctx) {
           return with_alignment_to_body(ctx, reference, settings, result);
         }));
  // Dereferencing is justified because a successful run means the body reached its end, where it
  // sets `result`.
  return std::pair{std::move(aligned), *std::move(result)};
}

// The in-place twin: same check, same spec and same body, but the receiver itself is updated, so
// only the alignment result is returned.
Result<AlignmentResult, OperationError> align_to_with_params_(Molecule& receiver, const Molecule& reference,
                                                              const AlignmentParameters& params) {
  QM_TRY_VOID(check_align_to_weights(receiver, params));
  const alignment::AlignmentSettings settings = settings_of(params);
  std::optional<AlignmentResult> result;
  QM_TRY_VOID(run_operation_in_place(receiver, k_spec_with_alignment_to_with_params, [&](OpContext& ctx) {
    return with_alignment_to_body(ctx, reference, settings, result);
  }));
  return *std::move(result);
}

// Unlike the alignment to a reference, nothing is checked up front, so unsuitable weights or ids
// can first be reported by align_conformers inside the body.
Result<std::pair<Molecule, ConformerAlignmentReport>, OperationError> with_aligned_conformers_with_params(
    const Molecule& molecule, const ConformerAlignmentParameters& params) {
  const alignment::ConformerAlignmentSettings settings = settings_of(params);
  std::optional<ConformerAlignmentReport> report;
  QM_TRY(Molecule aligned, run_operation(molecule, k_spec_with_aligned_conformers_with_params, [&](OpContext& ctx) {
           return with_aligned_conformers_body(ctx, settings, report);
         }));
  return std::pair{std::move(aligned), *std::move(report)};
}

// Changes the receiver instead of returning a new molecule. Spec and body are shared with
// with_aligned_conformers_with_params, so both forms move the conformers in the same way.
Result<ConformerAlignmentReport, OperationError> align_conformers_with_params_(
    Molecule& receiver, const ConformerAlignmentParameters& params) {
  // Built once outside the lambda, which holds it by reference; it must stay alive until the
  // operation has returned.
  const alignment::ConformerAlignmentSettings settings = settings_of(params);
  std::optional<ConformerAlignmentReport> report;
  QM_TRY_VOID(run_operation_in_place(receiver, k_spec_with_aligned_conformers_with_params, [&](OpContext& ctx) {
    return with_aligned_conformers_body(ctx, settings, report);
  }));
  return *std::move(report);
}

}  // namespace quillmere::facade
