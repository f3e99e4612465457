/*
 * Writes a molecule as a mol block or SDF text by giving the io writers a view of its blocks and a
 * callback that computes 2D coordinates. Each public writer builds its view through mol_write_view
 * and passes the same layout callback, so they differ only in the io function called.
 */
#include "quillmere/facade/mol_write.hpp"

#include "quillmere/depict/layout_2d.hpp"

namespace quillmere::facade {

// The name and the ring pointer refer into the molecule, so the view must not outlive it.
io::MolWriteView mol_write_view(const Molecule& molecule) noexcept {
  const PropertiesBlock& props = molecule.properties();
  const DerivedCache& cache = molecule.derived_cache();
  // Ring data counts only when bit 1 is set and the optional is filled. Rings left in the cache
  // after the bit was cleared are passed as null.
  const RingState* rings = cache.validity_bit.contains(DerivedState{1}) && cache.rings ? &*cache.rings : nullptr;
  return io::MolWriteView{.topology = molecule.topology(),
                          .coordinates = molecule.coordinates(),
                          .name = props.name ? std::optional<std::string_view>(*props.name) : std::nullopt,
                          .props = props.props,
                          .sdf_data_fields = props.sdf_data_fields,
                          .ring_state = rings};
}

Result<model::Conformer2D, errors::Coordinate2DError> layout_for_writing(const model::Topology& topology,
                                                                         const model::PropertyStore& props) {
  return depict::compute_2d_coordinates(topology, props, depict::Coordinate2DParams{});
}

Result<std::string, errors::MolWriteError> molecule_to_mol_block(const Molecule& molecule,
                                                                 const io::MolBlockWriteParams& params) {
  return io::molecule_to_mol_block(mol_write_view(molecule), params, &layout_for_writing);
}

Result<std::string, errors::MolWriteError> molecule_to_sdf(const Molecule& molecule,
                                                           const io::MolBlockWriteParams& params) {
  return io::molecule_to_sdf(mol_write_view(molecule), params, &layout_for_writing);
}

Result<std::string, errors::MolWriteError> molecule_to_sdf_2d(const Molecule& molecule,
                                                              const io::MolBlockWriteParams& params) {
  return io::molecule_to_sdf_2d(mol_write_view(molecule), params, &layout_for_writing);
}

}  // namespace quillmere::facade
