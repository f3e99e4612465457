// Preparing a private copy of a molecule for drawing, and storing a finished picture in a file.
#include <string>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/wedge_choice.hpp"
#include "quillmere/core/stereo/wedge_state.hpp"
#include "quillmere/depict/layout_2d.hpp"
#include "quillmere/depict/render.hpp"
#include "quillmere/depict/svg_drawing.hpp"
#include "quillmere/errors/io_error.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::depict {
namespace {

using errors::Box;

// Fewer rows than atoms or bonds pass, because resized_rings can fill a table up later; surplus
// rows would describe atoms or bonds that do not exist, so they are the error. A molecule without
// ring information passes too.
Result<void, DrawingError> check_ring_rows(const core::SourceRingInfo* rings, std::uint64_t atoms,
                                           std::uint64_t bonds) {
  if (rings == nullptr) return {};
  if (rings->atom_members().row_count() > atoms)
    return fail(DrawingError::StateRows{"ring atom memberships", rings->atom_members().row_count(), atoms});
  if (rings->bond_members().row_count() > bonds)
    return fail(DrawingError::StateRows{"ring bond memberships", rings->bond_members().row_count(), bonds});
  return {};
}

// The rows kept in place and the appended ones exactly one new terminal hydrogen each.
Result<void, DrawingError> check_drawing_hydrogen_append(const model::Topology& old_topology,
                                                         const model::Topology& topology,
                                                         const model::IndexRemap& mapping) {
  const std::uint64_t a = old_topology.atom_count(), b = old_topology.bond_count();
  const std::uint64_t n = topology.atom_count(), m = topology.bond_count();
  // Runs before the loops below, which index the mapping arrays directly by these four counts.
  if (auto r = model::validate_index_remap(mapping, a, n, b, m); !r)
    return fail(DrawingError::Mapping{std::move(r).error()});
  // The first two tests short-circuit the subtractions, which are unsigned and would wrap if the
  // topology had shrunk. Growing from 10 atoms and 11 bonds to 12 and 13 passes (2 and 2); growing
  // to 12 and 12 fails (2 and 1).
  if (n < a || m < b || n - a != m - b)
    return fail(DrawingError::HydrogenAppend{std::nullopt, "atom/bond counts are not a paired append"});
  // Retained atoms must sit at their old index in both directions of the mapping, since ring rows
  // and shared centres found before the append are still used by index afterwards.
  for (std::uint64_t i = 0; i < a; ++i) {
    if (topology.atoms()[i].id != old_topology.atoms()[i].id || mapping.atom_old_to_new[i] != i ||
        mapping.atom_new_to_old[i] != i)
      return fail(DrawingError::HydrogenAppend{i, "retained atom IDs/mappings changed"});
  }
  // Endpoints are compared in order, so a bond that merely had its begin and end swapped is
  // refused as well.
  for (std::uint64_t i = 0; i < b; ++i) {
    const model::Bond& was = old_topology.bonds()[i];
    const model::Bond& now = topology.bonds()[i];
    if (now.id != was.id || now.begin != was.begin || now.end != was.end || mapping.bond_old_to_new[i] != i ||
        mapping.bond_new_to_old[i] != i)
      return fail(DrawingError::HydrogenAppend{i, "retained bond IDs/endpoints/mappings changed"});
  }
  // An appended atom has no old index, is hydrogen and has exactly one neighbour; the size test
  // also makes reading nbrs[0] below valid.
  for (std::uint64_t t = a; t < n; ++t) {
    const auto nbrs = topology.neighbors(AtomId{t});
    if (mapping.atom_new_to_old[t] || topology.atoms()[t].element.atomic_number() != 1 || nbrs.size() != 1)
      return fail(DrawingError::HydrogenAppend{t, "appended atom is not a new terminal hydrogen"});
    // Indices split at a and b: below them lie the retained rows, from them on the new ones. With
    // a = 10 and b = 11, a hydrogen on atom 3 through bond 11 passes, while one bonded to atom 10
    // does not.
    if (index(nbrs[0].neighbor) >= a || index(nbrs[0].bond) < b)
      return fail(
          DrawingError::HydrogenAppend{t, "appended hydrogen is not bonded to one retained atom by a new bond"});
  }
  // Equal flags mean the new bond joins two retained atoms or two new ones, and either would
  // change the skeleton instead of just capping it with a hydrogen.
  for (std::uint64_t r = b; r < m; ++r) {
    const model::Bond& bond = topology.bonds()[r];
    const bool begin_old = index(bond.begin) < a, end_old = index(bond.end) < a;
    if (mapping.bond_new_to_old[r] || bond.order != types::BondOrder::Single || begin_old == end_old)
      return fail(DrawingError::HydrogenAppend{r, "appended bond is not a new single bond to a terminal hydrogen"});
  }
  return {};
}

// The wedge and hash marks for the drawing, each bond rewritten to start at its chiral atom.
Result<std::optional<core::SourceRingInfo>, DrawingError> wedge_bonds_for_drawing(model::Topology& topology,
                                                                                  const model::Conformer2D& conformer,
                                                                                  const core::SourceRingInfo* rings) {
  const core::StereoConformerView view = core::StereoConformerView::of(conformer);
  // The whole choice is made before the loop starts to rewrite bonds, so no rewritten bond
  // influences which other bonds are picked.
  auto choice = core::wedge_mol_bonds(topology, rings, core::StereoCoordinateKind::TwoD, &view);
  if (!choice) return fail(DrawingError::Wedge{Box<errors::StereoRankError>(std::move(choice).error())});
  // An entry is either a centre, whose direction still has to be worked out from the coordinates,
  // or a finished edit that already holds the direction and both ends.
  for (const auto& [bond, entry] : choice->wedges) {
    types::BondDirection direction{};
    AtomId begin{}, end{};
    if (const auto* centre = std::get_if<core::CenterWedge>(&entry)) {
      auto dir = core::center_wedge_direction(topology, bond, *centre, core::StereoCoordinateKind::TwoD, &view);
      if (!dir) return fail(DrawingError::Wedge{Box<errors::StereoRankError>(std::move(dir).error())});
      if (*dir == types::BondDirection::None) {
        // A mark the molecule kept from an earlier drawing, which this one does not bear out.
        topology.mutable_bond_field(bond, &model::Bond::direction) = types::BondDirection::None;
        continue;
      }
      // Directions other than wedge, dash or none leave the bond exactly as it was, ends included.
      if (*dir != types::BondDirection::BeginWedge && *dir != types::BondDirection::BeginDash) continue;
      direction = *dir;
      // The far end is looked up from the bond, so the stored order does not matter: a bond stored
      // as 4 to 2 with centre 2 becomes 2 to 4.
      begin = centre->center;
      end = topology.bond(bond).other_atom(begin);
    } else {
      const auto& edit = std::get<core::BondEdit>(entry);
      direction = edit.direction;
      begin = edit.begin;
      end = edit.end;
    }
    // Direction and ends change in one edit, because a direction is read from the begin atom and
    // would mean something else with the old order.
    auto set = topology.edit_bond(bond, [&](model::Bond& row) {
      row.direction = direction;
      row.begin = begin;
      row.end = end;
    });
    if (!set) return fail(DrawingError::Topology{std::move(set).error()});
  }
  // May be empty; the caller then keeps the ring information it already has.
  return std::move(choice->rings);
}

// The same rings with member rows for the atoms and bonds now present (appended rows in no ring).
Result<core::SourceRingInfo, DrawingError> resized_rings(const core::SourceRingInfo& rings, std::uint64_t atoms,
                                                         std::uint64_t bonds) {
  // The rings and ring families are carried over as they are and only the two counts differ, so
  // the member tables get a row for every atom and bond of the grown molecule.
  auto r =
      core::SourceRingInfo::from_tables(rings.initialized(), rings.find_type(), atoms, bonds, rings.atom_rings(),
                                        rings.bond_rings(), rings.atom_ring_families(), rings.bond_ring_families(),
                                        rings.relevant_cycle_count(), rings.fused_rings(), rings.num_fused_bonds());
  if (!r) return fail(DrawingError::StateRows{"ring atom memberships", rings.atom_members().row_count(), atoms});
  return std::move(*r);
}

}  // namespace

// All checks on the input come first, then the copy is changed in a fixed order: bonds are
// kekulized, hydrogens added, a layout made if there is none, wedges chosen from that layout, and
// valences counted last. Each step relies on the result of those before it. The view itself is not
// modified, and the first failing step ends the call with its own error.
Result<std::string, DrawingError> render_svg(const core::MoleculeRef& view, std::uint32_t width, std::uint32_t height,
                                             bool own_namespace) {
  if (width == 0 || height == 0) return fail(DrawingError::InvalidDimensions{width, height});
  const std::uint64_t atoms = view.topology.atom_count(), bonds = view.topology.bond_count();
  if (auto r = view.coordinates.validate(atoms); !r) return fail(DrawingError::Coordinates{std::move(r).error()});
  // Valence data is optional and is only checked for its row counts here; the hydrogen counts that
  // reach the drawing are computed again from the finished topology.
  if (view.valence) {
    if (view.valence->explicit_valence.size() != atoms)
      return fail(DrawingError::StateRows{"explicit valence", view.valence->explicit_valence.size(), atoms});
    if (view.valence->implicit_hydrogens.size() != atoms)
      return fail(DrawingError::StateRows{"implicit hydrogens", view.valence->implicit_hydrogens.size(), atoms});
  }
  // Every SD column has one row per atom or per bond. The hydrogens added below get no rows, and
  // the columns are not drawn, so they are checked against the molecule as given.
  for (const model::SdfPropertyList& list : view.sdf_property_lists) {
    const std::uint64_t expected = list.target == model::SdfPropertyListTarget::Atom ? atoms : bonds;
    if (list.values.size() != expected) {
      // Reported as a hydrogen error although no hydrogen has been added yet; it names the list
      // together with its expected and actual length.
      return fail(DrawingError::Hydrogen{Box<errors::HydrogenError>(
          errors::HydrogenError::InvalidPropertyList{list.target, list.name, expected, list.values.size()})});
    }
  }
  QM_TRY_VOID(check_ring_rows(view.rings, atoms, bonds));

  // From here on the work is done on these copies, so wedges, hydrogens and generated coordinates
  // do not show up in the caller's molecule.
  model::Topology topology = view.topology.clone();
  model::CoordinateBlock coordinates = view.coordinates;
  model::PropertyStore properties = view.properties;
  std::optional<core::SourceRingInfo> rings;
  if (view.rings != nullptr) rings = *view.rings;
  // Too many rows were refused above, so only short tables are left to handle: 10 atom rows for 12
  // atoms are rebuilt as 12. Tables of unknown ring type are not rebuilt.
  if (rings && rings->find_type() != core::RingFindType::Unknown &&
      (rings->atom_members().row_count() < atoms || rings->bond_members().row_count() < bonds)) {
    QM_TRY(rings, resized_rings(*rings, atoms, bonds));
  }

  if (topology.bond_count() > 0) {
    const core::KekulizeParams params{.mark_atoms_bonds = false, .canonical = true, .max_backtracks = 100};
    auto kekule = core::kekulize_with_state(topology, params, nullptr, rings ? &*rings : nullptr, nullptr);
    if (!kekule) return fail(DrawingError::Kekulize{Box<errors::KekulizeError>(std::move(kekule).error())});
    topology = std::move(kekule->topology);
    // Kekulizing may hand back ring information of its own; when it does not, the earlier tables
    // stay in use.
    if (kekule->ring_info) rings = std::move(kekule->ring_info);
  }

  // Looks for tetrahedral centres that lie in more than one ring, such as a tagged fusion atom of
  // decalin. An explicit hydrogen there adds a bond that is in no ring.
  if (rings && rings->find_type() != core::RingFindType::Unknown) {
    QM_TRY_VOID(check_ring_rows(&*rings, topology.atom_count(), topology.bond_count()));
    std::vector<AtomId> shared_centres;
    for (const model::Atom& atom : topology.atoms()) {
      const auto tag = atom.properties.chiral_tag;
      if (tag != types::ChiralTag::TetrahedralCw && tag != types::ChiralTag::TetrahedralCcw) continue;
      const std::uint64_t i = index(atom.id);
      // The bound test is needed because check_ring_rows accepts short tables, and row(i) must not
      // be asked for a row past the end.
      if (i < rings->atom_members().row_count() && rings->atom_members().row(i).size() > 1)
        shared_centres.push_back(atom.id);
    }
    if (!shared_centres.empty()) {
      core::AddHsParams params;
      // New hydrogens get positions only if a conformer exists to place them in; otherwise the
      // layout step below places them along with the other atoms.
      params.add_coords = !coordinates.conformers_2d.empty() || !coordinates.conformers_3d.empty();
      params.only_on_atoms = shared_centres;
      // The topology is cloned since the check that follows compares old with new. Coordinates and
      // properties are moved away and must be taken back from the result before they are used
      // again.
      auto added = core::add_hydrogens_assigning_valences(topology.clone(), std::move(coordinates),
                                                          std::move(properties), params);
      if (!added) return fail(DrawingError::Hydrogen{Box<errors::HydrogenError>(std::move(added).error())});
      QM_TRY_VOID(check_drawing_hydrogen_append(topology, added->topology, added->mapping));
      topology = std::move(added->topology);
      coordinates = std::move(added->coordinates);
      properties = std::move(added->properties);
      // The old tables are checked against the grown molecule and then extended. Two hydrogens on
      // a molecule of 10 atoms and 11 bonds bring the tables to 12 and 13 rows.
      QM_TRY_VOID(check_ring_rows(&*rings, topology.atom_count(), topology.bond_count()));
      QM_TRY(rings, resized_rings(*rings, topology.atom_count(), topology.bond_count()));
    }
  }

  // An existing 2D conformer is used as it stands. The layout comes after the hydrogens so that
  // they receive coordinates too.
  if (coordinates.conformers_2d.empty()) {
    Coordinate2DParams params;
    params.permute_degree_four = true;
    auto layout = compute_2d_coordinates(topology, properties, params);
    if (!layout)
      return fail(DrawingError::CoordinateGeneration{Box<errors::Coordinate2DError>(std::move(layout).error())});
    // A block that records a source order gets an entry for the generated conformer; a block
    // without such an order stays without one.
    if (coordinates.source_conformer_order) coordinates.push_source_order(model::CoordinateDimension::TwoD);
    coordinates.conformers_2d.push_back(std::move(*layout));
  }

  // Wedges depend on where the neighbours lie on the page, so this must use the same front
  // conformer whose points are drawn below.
  QM_TRY(std::optional<core::SourceRingInfo> wedge_rings,
         wedge_bonds_for_drawing(topology, coordinates.conformers_2d.front(), rings ? &*rings : nullptr));
  if (wedge_rings) rings = std::move(wedge_rings);
  // Repeated because hydrogens or a generated layout may have changed the block since the first
  // check.
  if (auto r = coordinates.validate(topology.atom_count()); !r)
    return fail(DrawingError::Coordinates{std::move(r).error()});
  QM_TRY_VOID(check_ring_rows(rings ? &*rings : nullptr, topology.atom_count(), topology.bond_count()));

  // Counted on the final topology, so that hydrogens which became atoms are accounted for as atoms
  // and the counts line up with the points drawn.
  auto valence = core::assign_valences_for_topology(topology);
  if (!valence) return fail(DrawingError::Valence{Box<errors::ValenceError>(std::move(valence).error())});

  std::vector<DrawPoint> points;
  points.reserve(topology.atom_count());
  // The points follow atom order and keep the molecule's upward y axis; write_molecule_svg turns
  // it over.
  for (const model::Point2D& p : coordinates.conformers_2d.front().coords) points.push_back({p.x, p.y});
  const PreparedMolecule prepared{topology, points, properties, valence->implicit_hydrogens, rings ? &*rings : nullptr};
  return write_molecule_svg(prepared, width, height, own_namespace);
}

// A platform failure comes back as an Io error that carries the target path.
Result<void, DrawingWriteError> write_drawing_file(const std::string& path, std::string_view content) {
  // Written beside the target and renamed over it, so a failure leaves no truncated picture.
  if (auto written = platform::replace_file(path, content); !written)
    return fail(DrawingWriteError::Io{path, errors::io_error_from(written.error())});
  return {};
}

}  // namespace quillmere::depict
