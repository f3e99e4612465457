// The stereo perception operations: the potential stereo report (with an optional cleaned molecule)
// and tetrahedral chiral tags read from a 3D conformer, each run under its declaration.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/core/stereo/potential_stereo.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/facade/runtime/op_context.hpp"

namespace quillmere::facade {

/// What the potential stereo operation returns: the search's records, ranks and ring relations,
/// and the cleaned molecule when clean-up was asked for.
struct PotentialStereoReport {
  std::vector<core::PotentialStereoInfo> stereo;
  std::vector<std::uint32_t> atom_ranks;
  std::vector<core::RingStereoRelation> ring_relations;
  std::optional<Molecule> cleaned_molecule;
};

/// Runs the potential stereo search on the molecule's topology with valences and symmetrised rings
/// computed for it; the molecule is never changed. With `clean` the cleaned topology becomes a new
/// molecule whose computed properties are cleared (as every result of this operation), after the
/// proof that only chiral tags, permutations and bond stereo, directions and stereo atoms changed.
/// Errors: `Valence`, `Rings`, `PotentialStereo` ("potential-stereo perception failed: ..."),
/// `InvalidAlgorithmResult` for a report that does not fit the molecule, and the runtime's own.
[[nodiscard]] Result<PotentialStereoReport, OperationError> potential_stereo_with_params(
    const Molecule& molecule, const core::PotentialStereoParams& params);

/// The preserve step of the potential stereo operation for states 0x2f: with the source's chiral
/// tags, permutations and bond stereo put back, the result must equal the source in every block.
/// Fails with `DerivedEffectContract` "stereo-cleanup proof failed" (or "source stereo could not be
/// restored for proof" for a cis/trans source bond whose result lost its two stereo atoms).
[[nodiscard]] Result<void, OperationError> prove_stereo_cleanup(OpContext& ctx);

/// Tetrahedral (and, when enabled, non-tetrahedral) chiral tags from the 3D conformer
/// `conformer_id` (the first 3D conformer when negative). A molecule without 3D conformers, or
/// without one of that id, keeps its tags; a conformer marked as not 3D keeps them too, and only a 3D
/// one removes "_StereochemDone". Tags already set stay unless `replace_existing_tags`. Errors:
/// `Valence`, `Stereo` ("structure-tag assignment failed: ..."), `InvalidAlgorithmResult`,
/// `InvalidProperty` and the runtime's own, among them the structure-tag proof.
[[nodiscard]] Result<Molecule, OperationError> with_chiral_tags_from_structure_with_params(const Molecule& molecule,
                                                                                           std::int32_t conformer_id,
                                                                                           bool replace_existing_tags);
/// The same on the receiver, which changes only when the whole operation succeeds.
[[nodiscard]] Result<void, OperationError> assign_chiral_tags_from_structure_with_params_(Molecule& receiver,
                                                                                          std::int32_t conformer_id,
                                                                                          bool replace_existing_tags);
/// The body both forms run.
[[nodiscard]] Result<void, OperationError> assign_chiral_tags_from_structure_impl(OpContext& ctx,
                                                                                  std::int32_t conformer_id,
                                                                                  bool replace_existing_tags);

/// The preserve step of the chiral-tag operation for states 0x2f: atoms may differ only in their
/// tag, permutation and the "_chiralPermutation" and "_NonExplicit3DChirality" properties, the
/// molecule only by the removed "_StereochemDone". Fails with "structure-tag-assignment proof failed".
[[nodiscard]] Result<void, OperationError> structure_tag_proof(const OpContext& ctx, DerivedState states);

}  // namespace quillmere::facade
