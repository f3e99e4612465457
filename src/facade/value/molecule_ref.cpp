// The one place that decides which parts of a Molecule's derived cache a library may trust.
#include "quillmere/facade/value/molecule_ref.hpp"

namespace quillmere::facade {

// Gathers views of a molecule's topology, properties and coordinates, adding cached rings and
// valence only where they are marked valid. The ring pointer and the name view point into the
// molecule, so the result must not outlive it.
core::MoleculeRef molecule_ref(const Molecule& molecule) noexcept {
  const PropertiesBlock& props = molecule.properties();
  const DerivedCache& cache = molecule.derived_cache();
  std::optional<core::ValenceRowsView> valence;
  // The bit and the stored value are both required; otherwise valence stays empty.
  if (cache.validity_bit.contains(k_state_valence) && cache.valence)
    valence = core::ValenceRowsView{cache.valence->explicit_valence(), cache.valence->implicit_hydrogens()};
  return core::MoleculeRef{
      .topology = molecule.topology(),
      .properties = props.props,
      .rings = cache.validity_bit.contains(k_state_rings) && cache.rings ? &*cache.rings : nullptr,
      .valence = valence,
      .coordinates = molecule.coordinates(),
      .name = props.name ? std::optional<std::string_view>(*props.name) : std::nullopt,
      .sdf_data_fields = props.sdf_data_fields(),
      .sdf_property_lists = props.sdf_property_lists(),
  };
}

}  // namespace quillmere::facade
