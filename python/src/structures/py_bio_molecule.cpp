// Structures to molecules from Python: BioMoleculeParams and the to_molecule methods of BioStructure
// and Protein.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"

#include "quillmere/facade/structures/bio_molecule.hpp"
#include "quillmere/facade/structures/structures.hpp"

namespace quillmere::py {

namespace {

// Common last step of the to_molecule bodies below, for BioStructure and Protein alike. The
// conversion runs first and its error leaves through fail_with, so a Python Molecule is created
// only from a finished result.
PyResult<PyRef> structure_molecule(const facade::BioStructure& structure, const facade::BioMoleculeParams& params) {
  auto molecule = facade::structure_to_molecule(structure, params);
  if (!molecule) return fail_with(molecule.error());
  // The local molecule is moved into the new object, which spares a copy of the whole molecule.
  return create_class_object<cls::Molecule>(std::move(*molecule));
}

}  // namespace

namespace bodies {

// The argument order differs from the struct order: flavor comes third here but first in
// facade::BioMoleculeParams. Exchanging two of the bools in the braces would still compile and
// silently change the conversion.
PyResult<facade::BioMoleculeParams> BioMoleculeParams_tp_new(bool sanitize, bool remove_hs, std::uint32_t flavor,
                                                             bool proximity_bonding) {
  return facade::BioMoleculeParams{flavor, sanitize, remove_hs, proximity_bonding};
}

PyResult<PyRef> BioStructure_to_molecule(const BioValue& self, bool sanitize, bool remove_hs, std::uint32_t flavor,
                                         bool proximity_bonding) {
  return structure_molecule(*self, facade::BioMoleculeParams{flavor, sanitize, remove_hs, proximity_bonding});
}
PyResult<PyRef> BioStructure_to_molecule_with_params(const BioValue& self, ClassArg<cls::BioMoleculeParams> params) {
  return structure_molecule(*self, *params);
}
// The protein hands over its underlying structure, so the same conversion code and the same errors
// apply as for BioStructure.
PyResult<PyRef> Protein_to_molecule(const ProteinValue& self, bool sanitize, bool remove_hs, std::uint32_t flavor,
                                    bool proximity_bonding) {
  return structure_molecule(self->structure(),
                            facade::BioMoleculeParams{flavor, sanitize, remove_hs, proximity_bonding});
}
PyResult<PyRef> Protein_to_molecule_with_params(const ProteinValue& self, ClassArg<cls::BioMoleculeParams> params) {
  return structure_molecule(self->structure(), *params);
}

}  // namespace bodies

}  // namespace quillmere::py
