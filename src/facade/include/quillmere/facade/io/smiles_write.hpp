// Writing a Molecule as SMILES: canonical or with parameters, and random SMILES.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/smiles/cx_write.hpp"
#include "quillmere/smiles/write.hpp"
#include "quillmere/smiles/write_fragment.hpp"

namespace quillmere::facade {

/// The molecule's SMILES text; the molecule is only read. A writer failure is `Write`. The text is
/// written in the storage of `*storage` where given (see `smiles::write_smiles_text`).
[[nodiscard]] Result<std::string, errors::SmilesSerializationError> molecule_to_smiles(
    const Molecule& molecule, const smiles::SmilesWriteParams& params = {}, std::string* storage = nullptr);

/// `count` randomised SMILES texts from the process-wide generator (see `smiles::write_random_smiles`
/// for seeding). A writer failure is `Write`, and no text is returned.
[[nodiscard]] Result<std::vector<std::string>, errors::SmilesSerializationError> molecule_to_random_smiles(
    const Molecule& molecule, std::uint32_t count, std::uint32_t seed,
    const smiles::RandomSmilesWriteParams& params = {});

/// The fragment SMILES of a selection, with the cached rings and valence rows where the derived
/// cache vouches for them. A failure is `Fragment`.
[[nodiscard]] Result<smiles::FragmentSmilesOutput, errors::SmilesSerializationError> molecule_to_fragment_smiles(
    const Molecule& molecule, const smiles::FragmentSmilesWriteParams& params);

/// The molecule as CXSMILES: its SMILES text and the CX block the parameters select. A failure is
/// `Write`; the molecule is only read.
[[nodiscard]] Result<std::string, errors::SmilesSerializationError> molecule_to_cx_smiles(
    const Molecule& molecule, const smiles::CxSmilesWriteParams& params = {});

/// The fragment CXSMILES of a selection, with the cached rings and valence rows where the derived
/// cache vouches for them. A failure is `Fragment`.
[[nodiscard]] Result<std::string, errors::SmilesSerializationError> molecule_to_fragment_cx_smiles(
    const Molecule& molecule, const smiles::FragmentCxSmilesWriteParams& params);

}  // namespace quillmere::facade
