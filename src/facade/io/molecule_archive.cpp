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
  // The decoded state is read where the result holds it: each block is moved once, into the molecule.
  auto decoded = io::archive::decode_molecule_archive(bytes);
  if (!decoded) return fail(std::move(decoded).error());
  io::archive::NativeStateV2& state = *decoded;
  io::archive::NativeDerived& d = state.derived;
  DerivedCache cache;
  cache.rings = std::move(d.rings);
  if (d.ring_families) cache.ring_families = std::move(*d.ring_families);
  cache.valence = std::move(d.valence);
  if (d.validity_bits) {
    cache.validity_bit.bits = static_cast<std::uint16_t>(*d.validity_bits & 0xFF);
  } else {
    cache.validity_bit.bits =
        static_cast<std::uint16_t>((cache.rings ? 1 : 0) | (cache.ring_families ? 2 : 0) | (cache.valence ? 4 : 0) |
                                   (d.legacy_flag_1 ? 8 : 0) | (d.legacy_flag_2 ? 16 : 0));
  }
  PropertiesBlock props;
  props.name = std::move(state.properties.name);
  props.props = std::move(state.properties.props);
  // Nearly no archive has SD fields or lists; an empty list leaves the new block as it is.
  if (!state.properties.sdf_data_fields.empty()) props.set_sdf_data_fields(std::move(state.properties.sdf_data_fields));
  if (!state.properties.sdf_property_lists.empty())
    props.set_sdf_property_lists(std::move(state.properties.sdf_property_lists));
  // The cache is checked first, so a cache that does not fit is what an archive with both faults reports.
  auto molecule = Molecule::from_decoded_blocks(std::move(state.topology), std::move(state.coordinates),
                                                std::move(props), std::move(cache));
  if (!molecule) return fail(errors::PickleError::InvalidMolecule{molecule.error().message()});
  return *std::move(molecule);
}

}  // namespace quillmere::facade
