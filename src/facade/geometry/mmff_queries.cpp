// MMFF queries: the molecule's preparation mark and cached rings handed to the MMFF properties.
#include "quillmere/facade/geometry/mmff_queries.hpp"

#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {

Result<forcefields::MmffProperties, errors::MmffMolPropertiesError> mmff_properties(const Molecule& molecule,
                                                                                    std::string_view variant_name) {
  // Only the presence of the property matters, not its value. This is the same test the
  // optimisation frame uses, so a molecule it has marked counts as sanitized here.
  const bool sanitized = molecule.properties().props.get(model::keys::k_mmff_sanitized) != nullptr;
  return forcefields::compute_mmff_mol_properties(molecule.topology(), sanitized, variant_name,
                                                  molecule_ref(molecule).rings);
}

// There are three outcomes. Computed properties answer with is_valid, missing default data inside
// a Params error answers false, and all other failures stay errors.
Result<bool, errors::MmffMolPropertiesError> mmff_has_all_molecule_params(const Molecule& molecule) {
  auto properties = mmff_properties(molecule, "MMFF94");
  if (properties) return properties->is_valid;
  const errors::MmffMolPropertiesError& error = properties.error();
  // Both levels have to match: the outer error must be Params and its inner error
  // MissingDefaultData. The null test protects the access to inner.
  if (const auto* params = error.get_if<errors::MmffMolPropertiesError::Params>();
      params != nullptr && params->inner.get_if<errors::MmffParamsError::MissingDefaultData>() != nullptr) {
    return false;
  }
  return fail(error);
}

}  // namespace quillmere::facade
