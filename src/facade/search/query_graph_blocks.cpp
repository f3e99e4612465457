// The molecule as a query graph.
#include "quillmere/facade/search/query_graph_blocks.hpp"

#include <tuple>
#include <utility>

#include "quillmere/model/property_keys.hpp"

namespace quillmere::facade {

// Copies the blocks into a new graph and leaves the inputs untouched. Atoms and bonds keep their
// row order, so a row number means the same in the topology and in the graph. Adjacency is built
// from the copied bonds and therefore follows them.
Result<model::QueryGraph, errors::ModelValidationError> query_graph_from_molecule_blocks(
    const Topology& topology, const CoordinateBlock& coordinates, const PropertiesBlock& properties) {
  using errors::ModelValidationError;
  model::QueryGraph graph;
  graph.atoms.reserve(topology.atom_count());
  for (const model::Atom& atom : topology.atoms()) {
    graph.atoms.push_back(model::QueryAtom{.id = atom.id,
                                           .identity = model::AtomIdentity::element(atom.element),
                                           .properties = atom.properties,
                                           .predicate = {},
                                           .predicate_origin = model::PredicateOrigin::CarrierDerived});
  }
  graph.bonds.reserve(topology.bond_count());
  for (const model::Bond& bond : topology.bonds()) graph.bonds.push_back(model::QueryBond::from_bond(bond, {}));

  // Starts with one empty list per atom, so an atom without bonds still has an entry. Each bond is
  // then listed under both ends: bond row 3 between atoms 0 and 2 adds (2, 3) to list 0 and (0, 3)
  // to list 2.
  graph.adjacency.assign(topology.atom_count(), {});
  for (std::uint64_t k = 0; k < graph.bonds.size(); ++k) {
    const model::Bond& bond = graph.bonds[k].bond;
    const std::uint64_t b = index(bond.begin), e = index(bond.end);
    // Must precede the two insertions, which index adjacency by these endpoints. The error carries
    // the bond's row, not its id.
    if (b >= topology.atom_count() || e >= topology.atom_count()) {
      return fail(ModelValidationError(ModelValidationError::InvalidBondEndpoint{k}));
    }
    graph.adjacency[b].emplace_back(e, k);
    graph.adjacency[e].emplace_back(b, k);
  }

  // Rebuilt in ascending key order, which becomes the store's insertion order. The keys come from
  // a valid store (never empty), so the insertions cannot fail.
  model::PropertyStore sorted_props;
  // A copy is needed because properties is const, and the name has to be in the store before the
  // sorted pass to get its place by key. query_graph_name later looks it up under this same key.
  model::PropertyStore named = properties.props;
  if (properties.name) {
    std::ignore = named.insert(types::PropertyText(model::keys::k_name),
                               model::PropertyValue::of_string(types::PropertyText(*properties.name)));
  }
  for (std::size_t i = 0; i < named.size(); ++i) {
    const model::PropertyEntry& entry = named.entry_by_key_order(i);
    std::ignore = sorted_props.insert(entry.key, entry.value);
  }
  graph.props = std::move(sorted_props);
  graph.conformers_2d = coordinates.conformers_2d;
  graph.conformers_3d = coordinates.conformers_3d;
  graph.stereo_groups = model::StereoGroup::clone_all(topology.stereo_groups());
  if (auto valid = model::validate_query_graph(graph); !valid) return fail(std::move(valid).error());

  // The order is optional and stays unset when absent. Only the totals per dimension are compared:
  // an order of 2D, 3D, 2D needs exactly two 2D conformers and one 3D conformer. The check sits
  // after the conformers are copied because it reads their counts from the graph.
  if (const auto& order = coordinates.source_conformer_order) {
    std::uint64_t two_d = 0, three_d = 0;
    for (types::CoordinateDimension d : *order) (d == types::CoordinateDimension::TwoD ? two_d : three_d) += 1;
    if (two_d != graph.conformers_2d.size() || three_d != graph.conformers_3d.size()) {
      return fail(ModelValidationError(ModelValidationError::CoordinateValidation{
          errors::CoordinatesError{errors::CoordinatesError::SourceConformerOrder{
              two_d, three_d, graph.conformers_2d.size(), graph.conformers_3d.size()}}}));
    }
    graph.source_conformer_order = order;
  }
  // Goes through the setter, which can refuse the groups, so its error is passed on instead of
  // returning a graph without them.
  if (auto set = graph.set_substance_groups(
          std::vector<model::SubstanceGroup>(topology.substance_groups().begin(), topology.substance_groups().end()));
      !set) {
    return fail(std::move(set).error());
  }
  return graph;
}

}  // namespace quillmere::facade
