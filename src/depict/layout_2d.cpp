// The 2D layout driver: perception on a working copy, fragment embedding, collision removal or
// sampling, arrangement, and the conformer; a drawing that fails to say the molecule's stereo, or
// draws atoms on one spot, is laid out again in other atom orders and the best drawing kept.
#include "quillmere/depict/layout_2d.hpp"

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "double_bond_repair.hpp"
#include "drawing_faults.hpp"

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict {
namespace {

// Other atom orders tried for a drawing with faults: the canonical one, then shuffles of it, so
// what is tried does not depend on the order the atoms came in. Fewer for atoms on one spot alone,
// which cost layouts of ring systems that often no order draws apart.
constexpr std::uint32_t k_orders_for_stereo = 8;
constexpr std::uint32_t k_orders_for_one_spot = 4;

// Steps 6 to 11 of the driver on the prepared working topology, then the double bonds set right.
Result<std::vector<model::Point2D>, Coordinate2DError> lay_out(const model::Topology& working,
                                                               const core::SourceRingInfo& rings,
                                                               const Coordinate2DParams& params) {
  QM_TRY(std::vector<EmbeddedFragment> fragments, embed_molecule_fragments(working, rings, params));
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

  std::vector<model::Point2D> points(working.atom_count(), model::Point2D{});
  for (const EmbeddedFragment& f : fragments)
    for (const auto& [atom, rec] : f.atoms)
      if (atom < points.size()) points[atom] = model::Point2D{rec.position.x, rec.position.y};
  // Ring double bonds of large rings follow the ring's polygon and its alignment onto fused rings,
  // which may draw a stored configuration the other way; the drawing must say what is stored.
  std::set<std::uint64_t> fixed;
  for (const auto& [atom, point] : params.coordinate_map) fixed.insert(atom);
  keep_double_bond_configurations(working, rings, fixed, points);
  return points;
}

// The working topology with new atom i being old atom `order[i]`, and the bonds in the order of
// their new ends: all the layout reads (elements, orders, bond stereo and its atoms, directions).
// Tetrahedral tags go with their atoms without being turned to the new neighbour order, as the
// layout never reads them.
Result<model::Topology, errors::TopologyError> renumbered(const model::Topology& t,
                                                          std::span<const std::uint64_t> order) {
  std::vector<std::uint64_t> new_of(order.size());
  for (std::uint64_t i = 0; i < order.size(); ++i) new_of[order[i]] = i;
  std::vector<model::Atom> atoms;
  atoms.reserve(order.size());
  for (std::uint64_t i = 0; i < order.size(); ++i) {
    model::Atom a = t.atom(AtomId{order[i]});
    a.id = AtomId{i};
    a.properties.set_template_attachment_order(std::nullopt);
    atoms.push_back(std::move(a));
  }
  std::vector<std::uint64_t> bond_order(t.bond_count());
  std::iota(bond_order.begin(), bond_order.end(), std::uint64_t{0});
  const auto ends = [&](std::uint64_t b) {
    const std::uint64_t x = new_of[index(t.bond(BondId{b}).begin)], y = new_of[index(t.bond(BondId{b}).end)];
    return std::pair{std::min(x, y), std::max(x, y)};
  };
  std::ranges::sort(bond_order, [&](std::uint64_t a, std::uint64_t b) { return ends(a) < ends(b); });
  std::vector<model::Bond> bonds;
  bonds.reserve(bond_order.size());
  for (std::uint64_t k = 0; k < bond_order.size(); ++k) {
    model::Bond b = t.bond(BondId{bond_order[k]});
    b.id = BondId{k};
    b.begin = AtomId{new_of[index(b.begin)]};
    b.end = AtomId{new_of[index(b.end)]};
    std::vector<AtomId> stereo_atoms;
    for (AtomId s : b.stereo_atoms()) stereo_atoms.push_back(AtomId{new_of[index(s)]});
    b.set_stereo_atoms(stereo_atoms);
    bonds.push_back(std::move(b));
  }
  return model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
}

bool has_non_tetrahedral_centre(const model::Topology& t) {
  return std::ranges::any_of(t.atoms(), [](const model::Atom& a) {
    const types::ChiralTag tag = a.properties.chiral_tag;
    return tag == types::ChiralTag::SquarePlanar || tag == types::ChiralTag::TrigonalBipyramidal ||
           tag == types::ChiralTag::Octahedral;
  });
}

// `count` atom orders to try: canonical (ties broken, stereo left out, so that mirror images are
// laid out alike), then reproducible shuffles of it.
std::vector<std::vector<std::uint64_t>> other_orders(const model::Topology& t, std::uint32_t count) {
  std::vector<std::uint64_t> canonical(t.atom_count());
  std::iota(canonical.begin(), canonical.end(), std::uint64_t{0});
  core::RankOptions options;
  options.break_ties = true;
  options.include_isotopes = true;
  auto ranks = core::rank_graph_atoms(t, options);
  if (!ranks) return {};
  std::ranges::stable_sort(canonical, [&](std::uint64_t a, std::uint64_t b) { return (*ranks)[a] < (*ranks)[b]; });
  std::vector<std::vector<std::uint64_t>> out{canonical};
  for (std::uint32_t seed = 1; out.size() < count; ++seed) {
    std::minstd_rand rng(seed);
    std::vector<std::uint64_t> order = canonical;
    // Fisher-Yates by hand: the standard shuffle's draws are the library's own.
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng() % i]);
    out.push_back(std::move(order));
  }
  return out;
}

// A drawing that leaves out stereo or hides atoms under others, laid out again in other atom
// orders; the one with the fewest faults, the first on a tie, replaces it. Crowding alone does not
// ask for it: most such drawings come from ring systems that no order draws uncrowded, and they
// would pay for every order. Sampling is left alone (its draws come from a shared generator), and
// so are non-tetrahedral centres, whose ligand slots follow the neighbour order.
void lay_out_again_where_faulty(const model::Topology& working, const core::SourceRingInfo& rings,
                                const Coordinate2DParams& params, std::vector<model::Point2D>& points) {
  if (params.samples > 0 && params.flips_per_sample > 0) return;
  DrawingFaults best = drawing_faults(working, rings, points);
  if (best.serves() || has_non_tetrahedral_centre(working)) return;
  const std::uint32_t count = best.stereo + best.one_sided > 0 ? k_orders_for_stereo : k_orders_for_one_spot;
  for (const std::vector<std::uint64_t>& order : other_orders(working, count)) {
    auto t = renumbered(working, order);
    if (!t) continue;
    auto t_rings = core::compute_ring_info_for_topology(*t, false);
    if (!t_rings) continue;
    Coordinate2DParams p = params;
    p.coordinate_map.clear();
    std::vector<std::uint64_t> new_of(order.size());
    for (std::uint64_t i = 0; i < order.size(); ++i) new_of[order[i]] = i;
    for (const auto& [atom, point] : params.coordinate_map)
      if (atom < new_of.size()) p.coordinate_map.emplace(new_of[atom], point);
    auto laid = lay_out(*t, *t_rings, p);
    if (!laid) continue;
    std::vector<model::Point2D> candidate(points.size());
    for (std::uint64_t i = 0; i < order.size(); ++i) candidate[order[i]] = (*laid)[i];
    const DrawingFaults faults = drawing_faults(working, rings, candidate);
    if (faults < best) {
      best = faults;
      points = std::move(candidate);
      if (best.serves()) return;
    }
  }
}

}  // namespace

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

  QM_TRY(std::vector<model::Point2D> points, lay_out(working, *rings, params));
  lay_out_again_where_faulty(working, *rings, params, points);
  model::Conformer2D conformer;
  conformer.coords = std::move(points);
  return conformer;
}

}  // namespace quillmere::depict
