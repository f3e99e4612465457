// Preparing a molecule for a fingerprint run: the stereo-assigned copy that chirality-aware runs of
// an unperceived molecule read.
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/fingerprints/generator.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::fingerprints {

// An empty optional is a success: the caller's molecule can be read as it is. When a copy is
// needed, molecule.rings must be present, since it is dereferenced.
Result<std::optional<StereoAssignedMolecule>, MorganGeneratorError> prepare_fingerprint_molecule(
    const core::MoleculeRef& molecule, bool include_chirality) {
  // The presence of the property decides; its value is not read.
  if (!include_chirality || molecule.properties.get(model::keys::k_stereochem_done) != nullptr) return std::nullopt;
  const core::ValenceRows valence = molecule.valence ? molecule.valence->copy() : core::ValenceRows{};
  // Stereo is assigned on a clone, so the caller's topology stays unchanged.
  auto assigned = core::assign_stereochemistry_plain(molecule.topology.clone(), valence, *molecule.rings);
  if (!assigned)
    return fail(
        MorganGeneratorError::LegacyStereo{errors::Box<errors::StereoPerceptionError>(std::move(assigned).error())});
  StereoAssignedMolecule copy{*std::move(assigned), molecule.properties};
  // The mark goes on the copy alone, under the key tested above, so the copy counts as already
  // perceived.
  if (auto r = copy.properties.set_computed(types::PropertyText(model::keys::k_stereochem_done),
                                            model::PropertyValue::of_int(1));
      !r)
    return fail(MorganGeneratorError::MoleculeProperty{std::move(r).error()});
  return copy;
}

}  // namespace quillmere::fingerprints
