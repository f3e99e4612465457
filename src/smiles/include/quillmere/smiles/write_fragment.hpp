// Fragment SMILES: a chosen set of atoms (and optionally bonds) written with the SMILES writer's
// traversal and tokens, optionally with caller texts in place of atom and bond tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/smiles/write.hpp"

namespace quillmere::smiles {

/// What to write: atoms (order chooses start atoms; repeats allowed), optionally bonds (default:
/// every bond between two selected atoms), and optional replacement texts indexed by atom and bond.
struct FragmentSmilesWriteParams {
  std::vector<std::uint64_t> atoms;
  SmilesWriteParams smiles{};
  std::optional<std::vector<std::uint64_t>> bonds{};
  std::optional<std::vector<std::string>> atom_symbols{};
  std::optional<std::vector<std::string>> bond_symbols{};
};

/// The text and the written atoms and bonds in text order.
struct FragmentSmilesOutput {
  std::string smiles;
  std::vector<AtomId> atom_output_order;
  std::vector<BondId> bond_output_order;
  // Fragment CX writer only: the centres the text gives as the mirror image of their stored tag
  // (as `SmilesWriterOutput::mirrored_centres`), ascending.
  std::vector<AtomId> mirrored_centres;
};

/// Writes the selection, one traversal per connected piece, pieces joined by "." in the order they
/// were written. The molecule's rings and valence rows are used when the view has them. Checks run
/// before any copy, in the order of the `FragmentSmilesError` variants; the molecule is never
/// changed.
[[nodiscard]] Result<FragmentSmilesOutput, errors::FragmentSmilesError> write_fragment_smiles(
    const core::MoleculeRef& view, const FragmentSmilesWriteParams& params);

/// The rings of `rings` that lie wholly inside the masks, in stored order, as atom and bond lists;
/// none when the state was never computed.
struct RestrictedRings {
  core::IndexRows atom_rings;
  core::IndexRows bond_rings;
};
[[nodiscard]] std::optional<RestrictedRings> restrict_ring_info_to_fragment(const core::SourceRingInfo& rings,
                                                                            std::span<const std::uint8_t> atom_mask,
                                                                            std::span<const std::uint8_t> bond_mask);

}  // namespace quillmere::smiles
