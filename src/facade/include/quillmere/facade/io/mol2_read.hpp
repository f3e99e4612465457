// Mol2 text and files read into molecules.
#pragma once

#include <string_view>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/io/mol2.hpp"

namespace quillmere::facade {

/// The first molecule of a Mol2 text, finished by the Mol2 reading stages; a molecule that cannot be
/// built is `Construction`.
[[nodiscard]] Result<Molecule, errors::MolecularIoError> read_mol2_text(std::string_view text,
                                                                        const io::Mol2ReadParams& params);

/// The same for the whole file at `path` ("~" expanded), read as UTF-8.
[[nodiscard]] Result<Molecule, errors::MolecularIoError> read_mol2_file(std::string_view path,
                                                                        const io::Mol2ReadParams& params);

}  // namespace quillmere::facade
