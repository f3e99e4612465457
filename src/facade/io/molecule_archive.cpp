// Molecule archive entries: the four blocks to the writer, a decoded state to four new blocks.
#include "quillmere/facade/io/molecule_archive.hpp"

#include <memory>
#include <utility>

#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/io/archive.hpp"

namespace quillmere::facade {

Result<std::string, errors::PickleError> molecule_to_binary(const Molecule& molecule) {
  // The archive records the derived cache as it stands, whatever its bits say, so the rings and rows
  // are the stored ones rather than only those the bits vouch for.
  // One reference to the topology for the whole write, whatever happens to the molecule meanwhile.
  const std::shared_ptr<const Topology> topology = molecule.blocks().topology;
  const DerivedCache& cache = molecule.derived_cache();
  core::MoleculeRef view = molecule_ref(molecule).with_graph(*topology, molecule.properties().props);
  view.rings = cache.rings ? &*cache.rings : nullptr;
  view.valence =
      cache.valence
          ? std::optional(core::ValenceRowsView{cache.valence->explicit_valence(), cache.valence->implicit_hydrogens()})
          : std::nullopt;
  const io::archive::ArchiveSource source{
      .molecule = view,
      .validity_bits = cache.validity_bit.bits,
      .ring_families = cache.ring_families ? &*cache.ring_families : nullptr,
  };
  return io::archive::encode_molecule_archive(source);
}

Result<Molecule, errors::PickleError> molecule_from_binary(std::span<const std::uint8_t> bytes) {
  QM_TRY(io::archive::NativeStateV2 state, io::archive::decode_molecule_archive(bytes));
  io::archive::NativeDerived& d = state.derived;
  DerivedCache cache;
  cache.rings = std::move(d.rings);
  if (d.ring_families) cache.ring_families = std::move(*d.ring_families);
  if (d.valence) cache.valence = ValenceAssignment{d.valence->explicit_valence, d.valence->implicit_hydrogens};
  if (d.validity_bits) {
    cache.validity_bit.bits = static_cast<std::uint16_t>(*d.validity_bits & 0xFF);
  } else {
    cache.validity_bit.bits =
        static_cast<std::uint16_t>((cache.rings ? 1 : 0) | (cache.ring_families ? 2 : 0) | (cache.valence ? 4 : 0) |
                                   (d.legacy_flag_1 ? 8 : 0) | (d.legacy_flag_2 ? 16 : 0));
  }
  const std::uint64_t atoms = state.topology.atom_count();
  const std::uint64_t bonds = state.topology.bond_count();
  if (auto r = validate_derived_cache(cache, atoms, bonds); !r)
    return fail(errors::PickleError::InvalidMolecule{r.error().message()});

  PropertiesBlock props;
  props.name = std::move(state.properties.name);
  props.props = std::move(state.properties.props);
  props.set_sdf_data_fields(std::move(state.properties.sdf_data_fields));
  props.set_sdf_property_lists(std::move(state.properties.sdf_property_lists));
  auto molecule = Molecule::from_state_blocks(std::make_shared<const Topology>(std::move(state.topology)),
                                              share_coordinates(std::move(state.coordinates)),
                                              std::make_shared<const PropertiesBlock>(std::move(props)),
                                              std::make_shared<const DerivedCache>(std::move(cache)));
  if (!molecule) return fail(errors::PickleError::InvalidMolecule{molecule.error().message()});
  return *std::move(molecule);
}

}  // namespace quillmere::facade
