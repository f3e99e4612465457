// 3D conformer embedding as molecule operations: the embedder runs on a copy of the parameters and
// its conformers join the coordinate block; topology and properties are shared with the receiver.
#pragma once

#include <cstdint>
#include <vector>

#include "quillmere/conformer/params.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade {

struct EmbedMoleculeResult {
  conformer::EmbedParams params;  // the run's copy, with its failure counters
  Molecule molecule;
  std::int32_t conf_id = -1;  // the first generated id, -1 when none was generated
};

struct EmbedMultipleConfsResult {
  conformer::EmbedParams params;
  std::vector<std::int32_t> conf_ids;  // generated ids in the order added
  Molecule molecule;
  std::uint32_t requested_num_confs = 0;
};

/// The molecule with up to one (or `num_confs`) new 3D conformers. With `clear_confs` the new
/// conformers replace the stored 3D ones; a run that generates none keeps them. Warnings go to
/// `platform::warn`, one line each; an embedding failure is `Conformer`. `params` is never written.
/// The plain forms (molecule only) also fail with `Conformer` when conformers were asked for and
/// none was generated; the result forms report that as an empty outcome.
[[nodiscard]] Result<Molecule, errors::OperationError> with_3d_conformer_with_params(
    const Molecule& molecule, const conformer::EmbedParams& params);
[[nodiscard]] Result<Molecule, errors::OperationError> with_3d_conformers_with_params(
    const Molecule& molecule, std::uint32_t num_confs, const conformer::EmbedParams& params);
[[nodiscard]] Result<EmbedMoleculeResult, errors::OperationError> with_3d_conformer_result_with_params(
    const Molecule& molecule, const conformer::EmbedParams& params);
[[nodiscard]] Result<EmbedMultipleConfsResult, errors::OperationError> with_3d_conformers_result_with_params(
    const Molecule& molecule, std::uint32_t num_confs, const conformer::EmbedParams& params);

/// The in-place forms: on failure the receiver is left as it was.
[[nodiscard]] Result<void, errors::OperationError> embed_3d_conformer_with_params_(
    Molecule& receiver, const conformer::EmbedParams& params);
[[nodiscard]] Result<void, errors::OperationError> embed_3d_conformers_with_params_(
    Molecule& receiver, std::uint32_t num_confs, const conformer::EmbedParams& params);
[[nodiscard]] Result<EmbedMoleculeResult, errors::OperationError> embed_3d_conformer_result_with_params_(
    Molecule& receiver, const conformer::EmbedParams& params);
[[nodiscard]] Result<EmbedMultipleConfsResult, errors::OperationError> embed_3d_conformers_result_with_params_(
    Molecule& receiver, std::uint32_t num_confs, const conformer::EmbedParams& params);

/// `Conformer` with "no conformer could be embedded": what a plain form reports for an empty run.
[[nodiscard]] errors::OperationError no_conformer_embedded();

/// `OperationError::Conformer` around an embedding failure.
[[nodiscard]] errors::OperationError wrap_embedding_error(errors::EmbeddingError e);

}  // namespace quillmere::facade
