// The 2D layout driver: perception on a working copy, fragment embedding, collision removal or
// sampling, arrangement, and the conformer.
#include "quillmere/depict/layout_2d.hpp"

#include <set>

#include "double_bond_repair.hpp"

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict {

Result<model::Conformer2D, Coordinate2DError> compute_2d_coordinates(const model::Topology& topology,
                                                                     const model::PropertyStore& properties,
                                                                     const Coordinate2DParams& params) {
  auto valence = core::assign_valences_with_mode(topology, false);
  if (!valence)
    return fail(Coordinate2DError::PropertyCache{errors::Box<errors::ValenceError>(std::move(valence).error())});
  auto rings = core::compute_ring_info_for_topology(topology, false);
  if (!rings) return fail(Coordinate2DError::RingFinding{errors::Box<errors::RingError>(std::move(rings).error())});

  model::Topology working = topology.clone();
  if (properties.get("_StereochemDone") == nullptr) {
    auto stereo = core::assign_stereochemistry_plain(std::move(working), *valence, *rings);
    if (!stereo)
      return fail(
          Coordinate2DError::StereoAssignment{errors::Box<errors::StereoPerceptionError>(std::move(stereo).error())});
    working = std::move(*stereo);
  }

  QM_TRY(std::vector<EmbeddedFragment> fragments, embed_molecule_fragments(working, *rings, params));
  auto layout_failed = [](Coordinate2DLayoutError e) {
    return Coordinate2DError::Fragment{errors::Box<Coordinate2DLayoutError>(std::move(e))};
  };
  const bool sampling = params.samples > 0 && params.flips_per_sample > 0;
  for (EmbeddedFragment& f : fragments) {
    auto r = sampling ? sample_flips_and_permutations(f, params.flips_per_sample, params.samples, params.sample_seed,
                                                      params.permute_degree_four)
                      : remove_collisions_by_bond_flips(f);
    if (!r) return fail(layout_failed(std::move(r).error()));
  }
  for (EmbeddedFragment& f : fragments) {
    if (auto r = open_collision_angles(f); !r) return fail(layout_failed(std::move(r).error()));
    if (auto r = shorten_collision_bonds(f); !r) return fail(layout_failed(std::move(r).error()));
  }
  arrange_fragments(fragments, params.canonical_orientation, params.coordinate_map.size());
  if (auto r = apply_coordinate_map(working.atom_count(), fragments, params.coordinate_map); !r)
    return fail(layout_failed(std::move(r).error()));

  model::Conformer2D conformer;
  conformer.coords.assign(working.atom_count(), model::Point2D{});
  for (const EmbeddedFragment& f : fragments)
    for (const auto& [atom, rec] : f.atoms)
      if (atom < conformer.coords.size()) conformer.coords[atom] = model::Point2D{rec.position.x, rec.position.y};
  // Ring double bonds of large rings follow the ring's polygon and its alignment onto fused rings,
  // which may draw a stored configuration the other way; the drawing must say what is stored.
  std::set<std::uint64_t> fixed;
  for (const auto& [atom, point] : params.coordinate_map) fixed.insert(atom);
  keep_double_bond_configurations(working, *rings, fixed, conformer.coords);
  return conformer;
}

}  // namespace quillmere::depict
