// Structure to Molecule: the conversion of a biomolecular structure, then the molecule built from
// the three parts it returns.
#pragma once

#include "quillmere/bio/structure.hpp"
#include "quillmere/bio/to_molecule.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade {

/// A new Molecule sharing nothing with the structure, which is left unchanged. A failed conversion
/// is `Conversion` with the converter's error; parts the molecule refuses are `Construction`.
[[nodiscard]] Result<Molecule, errors::BioMoleculeError> structure_to_molecule(const bio::BioStructure& structure,
                                                                               const bio::BioMoleculeParams& params);

}  // namespace quillmere::facade
