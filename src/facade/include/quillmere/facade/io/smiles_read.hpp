// Reading one SMILES or CXSMILES text into a finished Molecule.
#pragma once

#include <string_view>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::facade {

using smiles::SmilesParseParams;

/// Parses `text`, then removes hydrogens (which sanitizes when `params.sanitize` is set) or
/// sanitizes with every stage and stores "numArom", finishes stereo on the first 2D (else 3D)
/// conformer, and builds the molecule with the valence rows and ring information found on the way
/// as its derived cache. The first failing step is the error's variant; nothing partial is returned.
[[nodiscard]] Result<Molecule, errors::SmilesError> molecule_from_smiles(std::string_view text,
                                                                         const SmilesParseParams& params);

/// The reading steps after parsing, for any reader's record (topology, coordinates, properties and
/// name, however they were read): hydrogen removal or sanitization as the two flags choose, the
/// aromatic count, the conformer for stereo, stereo finishing, and the Molecule with the valence
/// rows and ring information found on the way. `molecule_from_smiles` is the parse followed by this.
[[nodiscard]] Result<Molecule, errors::SmilesError> molecule_from_record(smiles::ParsedMolecule record, bool sanitize,
                                                                         bool remove_hydrogens);

}  // namespace quillmere::facade
