/*
 * Turns a biological structure into a Molecule in two steps, conversion to parts and construction
 * from those parts, and reports a failure of either step under its own error case.
 */
#include "quillmere/facade/structures/bio_molecule.hpp"

#include <utility>

namespace quillmere::facade {

Result<Molecule, errors::BioMoleculeError> structure_to_molecule(const bio::BioStructure& structure,
                                                                 const bio::BioMoleculeParams& params) {
  auto parts = bio::bio_structure_to_molecule(structure, params);
  if (!parts) return fail(errors::BioMoleculeError::Conversion{std::move(parts).error()});
  auto molecule = Molecule::from_read(*std::move(parts));
  if (!molecule) return fail(errors::BioMoleculeError::Construction{std::move(molecule).error()});
  return std::move(*molecule);
}

}  // namespace quillmere::facade
