/*
 * Splits a molecule into owned fragments, one per connected component, or copies a chosen set of
 * atoms. split_fragments labels the components, hands them to copy_fragments and then cleans and
 * sanitizes each result. A lone component is cloned whole; otherwise each component is either
 * rebuilt from its own atoms by copy_atom_subset or cut out of a full clone by slow_full_copy.
 * Each fragment carries an index remap and its source atoms, which tie its rows to the molecule it
 * came from.
 */
#include "quillmere/core/hydrogens/fragments.hpp"

#include <algorithm>
#include <utility>

#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/model/topology_edit.hpp"

namespace quillmere::core {
namespace {

using errors::BondPropertyError;
using errors::MoleculePropertyError;
using errors::SubsetCopyError;
using errors::SubstanceGroupAtomList;
using errors::TopologyEditError;
using model::Atom;
using model::Bond;
using model::Topology;
using IndexMap = std::map<std::uint64_t, std::uint64_t>;

// A broken view invariant is a program fault, never a reported error.
[[noreturn]] void view_invariant(const char* what) { errors::detail::assertion_failed(what, __FILE__, __LINE__); }

// A 3D conformer is backed either by stored points or by caller-supplied rows of doubles, and this
// hides the difference. A missing or too narrow row ends the program, so code that wants an error
// result must check the view before calling.
model::Point3D row_3d(const Conformer3dView& c, std::uint64_t i, const char* invariant) {
  if (const auto* stored = std::get_if<std::span<const model::Point3D>>(&c.source)) {
    if (i >= stored->size()) view_invariant(invariant);
    return (*stored)[i];
  }
  const SuppliedRows& rows = std::get<SuppliedRows>(c.source);
  if (i >= rows.size() || rows[i].size() < 3) view_invariant(invariant);
  return {rows[i][0], rows[i][1], rows[i][2]};
}

// Counts rows only; the width of supplied rows is checked separately.
std::uint64_t row_count_3d(const Conformer3dView& c) {
  if (const auto* stored = std::get_if<std::span<const model::Point3D>>(&c.source)) return stored->size();
  return std::get<SuppliedRows>(c.source).size();
}

// Row i of every copied conformer is the source row `rows[i]`; properties are copied on request.
model::CoordinateBlock select_rows(const CoordinateView& view, std::span<const std::uint64_t> rows, bool with_props,
                                   const char* invariant) {
  // With rows {3, 7}, output row 0 is source row 3 and row 1 is source row 7. A row past the end
  // of a conformer is a program fault here, not an error, so callers need a view that covers all
  // the listed rows.
  model::CoordinateBlock out;
  for (const Conformer2dView& c : view.conformers_2d) {
    model::Conformer2D copy{.id = c.id, .coords = {}, .props = {}};
    copy.coords.reserve(rows.size());
    for (const std::uint64_t r : rows) {
      if (r >= c.coords.size()) view_invariant(invariant);
      copy.coords.push_back(c.coords[r]);
    }
    if (with_props && c.props) copy.props = *c.props;
    out.conformers_2d.push_back(std::move(copy));
  }
  for (const Conformer3dView& c : view.conformers_3d) {
    model::Conformer3D copy{.id = c.id, .coords = {}, .is_3d = c.is_3d, .props = {}};
    copy.coords.reserve(rows.size());
    for (const std::uint64_t r : rows) copy.coords.push_back(row_3d(c, r, invariant));
    if (with_props && c.props) copy.props = *c.props;
    out.conformers_3d.push_back(std::move(copy));
  }
  // All conformers are copied, in the view's order, so the source order can be taken over
  // unchanged.
  out.source_conformer_order = view.source_conformer_order;
  out.source_coordinate_dim = view.source_coordinate_dim;
  return out;
}

// Bonds without an image are left out, and the rest keep their order: with 4 mapped to 0 and 7 to
// 1, the list 4, 5, 7 becomes 0, 1. Use map_group_bonds where a missing bond must be an error.
std::vector<BondId> map_bonds_dropping(std::span<const BondId> bonds, const IndexMap& map) {
  std::vector<BondId> out;
  for (const BondId b : bonds) {
    if (const auto it = map.find(index(b)); it != map.end()) out.push_back(BondId{it->second});
  }
  return out;
}

// Unlike map_bonds_dropping, this fails on the first bond without an image. The result therefore
// has the same length and order as g.bonds, which copy_atom_subset relies on when it pairs the two
// by position.
Result<std::vector<BondId>, SubsetMappingError> map_group_bonds(const model::SubstanceGroup& g, const IndexMap& map,
                                                                std::uint64_t bond_count) {
  std::vector<BondId> out;
  out.reserve(g.bonds.size());
  for (const BondId b : g.bonds) {
    const auto it = map.find(index(b));
    if (it == map.end()) return fail(SubsetMappingError{SubsetMappingError::MissingBondMapping{g.id, b}});
    if (it->second >= bond_count) {
      return fail(SubsetMappingError{SubsetMappingError::BondOutOfRange{
          .group = g.id, .source_bond = b, .mapped_bond = BondId{it->second}, .bond_count = bond_count}});
    }
    out.push_back(BondId{it->second});
  }
  return out;
}

Result<std::vector<AtomId>, SubsetMappingError> map_group_list(const model::SubstanceGroup& g,
                                                               SubstanceGroupAtomList list,
                                                               std::span<const AtomId> atoms, const IndexMap& map,
                                                               std::uint64_t atom_count) {
  QM_TRY(std::vector<AtomId> out, map_group_atoms(g.id, list, atoms, map));
  // map_group_atoms keeps length and order, so out[i] is the image of atoms[i] and the error can
  // name both.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (index(out[i]) >= atom_count) {
      return fail(SubsetMappingError{SubsetMappingError::AtomOutOfRange{
          .group = g.id, .list = list, .source_atom = atoms[i], .mapped_atom = out[i], .atom_count = atom_count}});
    }
  }
  return out;
}

// A copied group keeps its other fields, but those that name atoms, bonds or groups must name the
// fragment's rows: entries without an image are dropped rather than left pointing elsewhere.
void translate_group_references(model::SubstanceGroup& g, const IndexMap& atom_map, const IndexMap& bond_map,
                                const std::vector<std::optional<std::uint64_t>>& group_map) {
  // An attachment point goes away with its own atom, but losing only the leaving atom just empties
  // that field. The list is rebuilt instead of edited because entries may drop out.
  std::vector<model::SGroupAttachPoint> points;
  for (model::SGroupAttachPoint ap : g.attach_points) {
    const auto a = atom_map.find(index(ap.atom));
    if (a == atom_map.end()) continue;
    ap.atom = AtomId{a->second};
    if (ap.leaving_atom) {
      const auto l = atom_map.find(index(*ap.leaving_atom));
      if (l == atom_map.end())
        ap.leaving_atom.reset();
      else
        ap.leaving_atom = AtomId{l->second};
    }
    points.push_back(std::move(ap));
  }
  g.attach_points = std::move(points);
  std::vector<model::SGroupCState> cstates;
  for (model::SGroupCState c : g.cstates) {
    const auto b = bond_map.find(index(c.bond));
    if (b == bond_map.end()) continue;
    c.bond = BondId{b->second};
    cstates.push_back(std::move(c));
  }
  g.cstates = std::move(cstates);
  g.head_crossing_bonds = map_bonds_dropping(g.head_crossing_bonds, bond_map);
  g.crossing_bond_correspondence = map_bonds_dropping(g.crossing_bond_correspondence, bond_map);
  // The parent is looked up by its position among the source groups. A parent that was not copied,
  // or lies past the end of group_map, is cleared, so the group becomes a top-level one.
  if (g.parent) {
    const std::uint64_t p = index(*g.parent);
    if (p < group_map.size() && group_map[p])
      g.parent = SubstanceGroupId{*group_map[p]};
    else
      g.parent.reset();
  }
}

// Clears the computed properties of the store, then of every atom and every bond.
Result<void, TopologyEditError> clear_fragment_properties(Topology& t, model::PropertyStore& props) {
  // Stops at the first failure, with whatever was cleared before it staying cleared. Callers drop
  // the fragment in that case, so a half-cleared one does not get out.
  if (auto r = props.clear_computed(); !r)
    return fail(TopologyEditError{TopologyEditError::MoleculeProperty{r.error()}});
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    if (auto r = t.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).clear_computed(); !r) {
      return fail(TopologyEditError{TopologyEditError::AtomProperty{model::to_atom_property_error(r.error())}});
    }
  }
  for (const Bond& b : t.bonds()) {
    if (b.rare_fields.empty()) continue;  // no block, no properties to clear
    if (auto r = t.edit_bond_properties(b.id, [](model::PropertyStore& store) { return store.clear_computed(); }); !r) {
      return fail(TopologyEditError{TopologyEditError::InvalidBond{model::to_bond_property_error(r.error())}});
    }
  }
  return {};
}

// Fast rebuilds the component through copy_atom_subset; Slow clones the whole molecule and removes
// the other atoms through slow_full_copy.
enum class Route : std::uint8_t { Fast, Slow };

// Decides which copy a component gets. The tests run in order, so a single atom is Fast whatever
// it carries, and with three or fewer components everything larger is Slow. In a molecule of two
// components with one and six atoms, the first goes Fast and the second Slow. From four components
// on, stereo marks or group membership inside the component still force Slow.
Route choose_route(const Topology& t, std::span<const std::uint64_t> selected, const std::vector<std::uint8_t>& mask,
                   std::uint64_t component_count) {
  if (selected.size() == 1) return Route::Fast;
  if (component_count <= 3) return Route::Slow;
  const auto in = [&](std::uint64_t a) { return a < mask.size() && mask[a]; };
  for (const std::uint64_t a : selected) {
    const model::ChiralTag tag = t.atom(AtomId{a}).properties.chiral_tag;
    if (tag != model::ChiralTag::Unspecified && tag != model::ChiralTag::Other) return Route::Slow;
    // The atom itself is selected, so testing the neighbour is enough to know that the whole bond
    // lies inside the component.
    for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
      const model::BondStereo s = t.bond(e.bond).stereo;
      if (in(index(e.neighbor)) && s != model::BondStereo::None && s != model::BondStereo::Any) return Route::Slow;
    }
  }
  // One shared atom is enough here, even when the rest of the group lies in other components.
  for (const model::SubstanceGroup& g : t.substance_groups()) {
    for (const AtomId a : g.atoms) {
      if (in(index(a))) return Route::Slow;
    }
    for (const AtomId a : g.parent_atoms) {
      if (in(index(a))) return Route::Slow;
    }
  }
  for (const model::StereoGroup& g : t.stereo_groups()) {
    for (const AtomId a : g.atoms) {
      if (in(index(a))) return Route::Slow;
    }
    // A bond counts only when both ends are selected, and an id beyond the bond table is passed
    // over.
    for (const BondId b : g.bonds) {
      if (index(b) < t.bond_count() && in(index(t.bond(b).begin)) && in(index(t.bond(b).end))) return Route::Slow;
    }
  }
  return Route::Fast;
}

// Whether every conformer of the view has one row of full width per atom. The fast copy indexes
// rows by atom; a view that breaks this goes the way that checks and reports it.
bool rows_match(const CoordinateView& view, std::uint64_t atom_count) {
  for (const Conformer2dView& c : view.conformers_2d) {
    if (c.coords.size() != atom_count) return false;
  }
  for (const Conformer3dView& c : view.conformers_3d) {
    if (row_count_3d(c) != atom_count) return false;
    // Only supplied rows need a width test, since stored points always have three coordinates.
    // Extra values in a row are accepted and ignored by row_3d.
    if (const auto* s = std::get_if<SuppliedRows>(&c.source)) {
      if (!std::ranges::all_of(*s, [](std::span<const double> r) { return r.size() >= 3; })) return false;
    }
  }
  return true;
}

// Every conformer as it is, row for row.
model::CoordinateBlock copy_all_rows(const CoordinateView& view) {
  model::CoordinateBlock out;
  for (const Conformer2dView& c : view.conformers_2d) {
    out.conformers_2d.push_back(
        {.id = c.id, .coords = {c.coords.begin(), c.coords.end()}, .props = c.props ? *c.props : model::TextMap{}});
  }
  for (const Conformer3dView& c : view.conformers_3d) {
    model::Conformer3D copy{.id = c.id, .coords = {}, .is_3d = c.is_3d, .props = c.props ? *c.props : model::TextMap{}};
    // The loop stays within the row count, so the only invariant that can break here is the width
    // of a supplied row.
    for (std::uint64_t i = 0; i < row_count_3d(c); ++i) {
      copy.coords.push_back(row_3d(c, i, "borrowed fragment coordinate row has width three"));
    }
    out.conformers_3d.push_back(std::move(copy));
  }
  out.source_conformer_order = view.source_conformer_order;
  out.source_coordinate_dim = view.source_coordinate_dim;
  return out;
}

// Used when the molecule is a single component, so nothing is renumbered and the remap is the
// identity. Computed properties come along unchanged; split_fragments deals with them afterwards.
MoleculeFragment whole_copy(const Topology& t, const CoordinateView& view, const model::PropertyStore& props,
                            std::vector<std::uint64_t> atoms) {
  return MoleculeFragment{.topology = t.clone(),
                          .coordinates = copy_all_rows(view),
                          .properties = props,
                          .ring_info = std::nullopt,
                          .remap = model::IndexRemap::identity(t.atom_count(), t.bond_count()),
                          .source_atoms = std::move(atoms)};
}

// Keeps what the fast copy leaves behind: molecule properties and conformer properties are carried
// over. Problems in the view come back as errors, because the row counts and widths are checked
// before select_rows, which would end the program on them.
Result<MoleculeFragment, SubsetCopyError> slow_full_copy(const Topology& t, const CoordinateView& view,
                                                         const model::PropertyStore& props,
                                                         const std::vector<std::uint8_t>& mask,
                                                         std::vector<std::uint64_t> selected) {
  using E = SubsetCopyError;
  if (mask.size() != t.atom_count()) return fail(E{E::AtomMaskSize{.expected = t.atom_count(), .actual = mask.size()}});
  model::TopologyEditor editor(t.clone());
  bool removed = false;
  // Each removal names the atom by its source index, so the loop relies on the editor not
  // renumbering anything before apply_topology_edit.
  for (std::uint64_t a = 0; a < mask.size(); ++a) {
    if (mask[a]) continue;
    if (auto r = editor.remove_atom(a); !r) return fail(E{E::TopologyEdit{r.error()}});
    removed = true;
  }
  auto edited = model::apply_topology_edit(std::move(editor));
  if (!edited) return fail(E{E::TopologyEdit{edited.error()}});
  Topology out = std::move(edited->topology);
  model::IndexRemap remap = std::move(edited->remap);
  // The remap is checked before use because its entries serve as indexes into the coordinate rows
  // below.
  if (auto m = model::validate_index_remap(remap, t.atom_count(), out.atom_count(), t.bond_count(), out.bond_count());
      !m) {
    return fail(E{E::MappingValidation{m.error()}});
  }
  // With one row per source atom in each conformer, the indexes taken from the remap stay in range
  // both in the width test and in select_rows.
  for (const Conformer2dView& c : view.conformers_2d) {
    if (c.coords.size() != t.atom_count()) {
      return fail(E{E::CoordinateValidation{errors::CoordinatesError::RowCount{
          .dimension = "2D", .conformer = c.id, .rows = c.coords.size(), .atom_count = t.atom_count()}}});
    }
  }
  for (const Conformer3dView& c : view.conformers_3d) {
    if (row_count_3d(c) != t.atom_count()) {
      return fail(E{E::CoordinateValidation{errors::CoordinatesError::RowCount{
          .dimension = "3D", .conformer = c.id, .rows = row_count_3d(c), .atom_count = t.atom_count()}}});
    }
  }
  std::vector<std::uint64_t> rows;
  rows.reserve(remap.atom_new_to_old.size());
  for (std::uint64_t i = 0; i < remap.atom_new_to_old.size(); ++i) {
    // An atom without a source index was added by the edit, and there is no coordinate row to copy
    // for it.
    if (!remap.atom_new_to_old[i]) return fail(E{E::AddedAtomRow{i}});
    rows.push_back(*remap.atom_new_to_old[i]);
  }
  // Only the rows that will be copied are tested, so a narrow row belonging to another component
  // does no harm.
  for (const Conformer3dView& c : view.conformers_3d) {
    if (const auto* s = std::get_if<SuppliedRows>(&c.source)) {
      for (const std::uint64_t r : rows) {
        if ((*s)[r].size() < 3) return fail(E{E::MissingCoordinateRow{.conformer_id = c.id, .source_row = r}});
      }
    }
  }
  MoleculeFragment f{.topology = std::move(out),
                     .coordinates = select_rows(view, rows, true, "source conformer contains each selected atom row"),
                     .properties = props,
                     .ring_info = std::nullopt,
                     .remap = std::move(remap),
                     .source_atoms = std::move(selected)};
  // If the mask kept every atom, the copy is still the same molecule and its computed properties
  // stay. Once atoms are gone, values computed for the whole no longer describe the fragment.
  if (removed) {
    if (auto r = clear_fragment_properties(f.topology, f.properties); !r) return fail(E{E::TopologyEdit{r.error()}});
  }
  return f;
}

}  // namespace

// Fails on the first atom without an image, so a successful result matches the input in length,
// order and duplicates.
Result<std::vector<AtomId>, SubsetMappingError> map_group_atoms(SubstanceGroupId group, SubstanceGroupAtomList list,
                                                                std::span<const AtomId> atoms,
                                                                const IndexMap& old_to_new) {
  std::vector<AtomId> out;
  out.reserve(atoms.size());
  for (const AtomId a : atoms) {
    const auto it = old_to_new.find(index(a));
    if (it == old_to_new.end()) {
      return fail(SubsetMappingError{SubsetMappingError::MissingAtomMapping{.group = group, .list = list, .atom = a}});
    }
    out.push_back(AtomId{it->second});
  }
  return out;
}

// Builds a new molecule from the chosen atoms and the bonds between them, then sanitizes it.
// Out-of-range choices are ignored and duplicates collapse in the mask. New numbers follow the
// order of t.atoms(), not of chosen: with atoms in id order, {7, 3, 3} makes source atom 3 the new
// atom 0 and source atom 7 the new atom 1. The view must have a full row for each selected atom,
// since a missing one ends the program in select_rows.
Result<MoleculeFragment, MoleculeCopyError> copy_atom_subset(const Topology& t, const CoordinateView& view,
                                                             std::span<const std::uint64_t> chosen) {
  using E = MoleculeCopyError;
  const std::uint64_t n_atoms = t.atom_count();
  const std::uint64_t n_bonds = t.bond_count();
  std::vector<std::uint8_t> atom_mask(n_atoms, 0);
  for (const std::uint64_t a : chosen) {
    if (a < n_atoms) atom_mask[a] = 1;
  }
  // A bond survives only with both ends selected, so bonds leading out of the subset are cut
  // without a replacement.
  std::vector<std::uint8_t> bond_mask(n_bonds, 0);
  for (const Bond& b : t.bonds()) {
    if (index(b.begin) < n_atoms && index(b.end) < n_atoms && atom_mask[index(b.begin)] && atom_mask[index(b.end)]) {
      bond_mask[index(b.id)] = 1;
    }
  }
  IndexMap atom_map;
  std::vector<Atom> atoms;
  std::vector<std::uint64_t> source_atoms;
  for (const Atom& a : t.atoms()) {
    if (index(a.id) >= n_atoms || !atom_mask[index(a.id)]) continue;
    Atom copy = a;
    copy.id = AtomId{atoms.size()};
    if (auto r = copy.properties.props.clear_computed(); !r) {
      return fail(E{E::AtomProperty{model::to_atom_property_error(r.error())}});
    }
    // The size is the new atom's index only until the push_back below; atom_map, source_atoms and
    // atoms have to advance together.
    atom_map.emplace(index(a.id), atoms.size());
    source_atoms.push_back(index(a.id));
    atoms.push_back(std::move(copy));
  }
  IndexMap bond_map;
  std::vector<Bond> bonds;
  for (const Bond& b : t.bonds()) {
    if (index(b.id) >= n_bonds || !bond_mask[index(b.id)]) continue;
    const auto begin = atom_map.find(index(b.begin));
    const auto end = atom_map.find(index(b.end));
    if (begin == atom_map.end() || end == atom_map.end()) {
      return fail(E{E::BondCopy{
          errors::MissingEndpointMapping{.bond = b.id, .atom = begin == atom_map.end() ? b.begin : b.end}}});
    }
    Bond copy = b;
    copy.id = BondId{bonds.size()};
    copy.begin = AtomId{begin->second};
    copy.end = AtomId{end->second};
    // The copied stereo atoms still hold source indexes, so they are cleared first. The pair is
    // set again only if both atoms were copied; with one missing, the list stays empty.
    copy.clear_stereo_atoms();
    if (b.stereo_atoms().size() == 2) {
      const auto s0 = atom_map.find(index(b.stereo_atoms()[0]));
      const auto s1 = atom_map.find(index(b.stereo_atoms()[1]));
      if (s0 != atom_map.end() && s1 != atom_map.end()) copy.set_stereo_atoms({AtomId{s0->second}, AtomId{s1->second}});
    }
    bond_map.emplace(index(b.id), bonds.size());
    bonds.push_back(std::move(copy));
  }

  const auto atom_in = [&](AtomId a) { return index(a) < n_atoms && atom_mask[index(a)]; };
  const auto bond_in = [&](BondId b) { return index(b) < n_bonds && bond_mask[index(b)]; };
  // Groups are renumbered by their position among the copied ones, so ids and parents stay valid.
  std::vector<std::optional<std::uint64_t>> group_map(t.substance_groups().size());
  std::uint64_t next_group = 0;
  // A group is copied only when all its atoms, parent atoms and bonds are inside, and an empty
  // list passes the test. If the second of three groups straddles the cut, the map reads 0, none,
  // 1. Numbering is finished before any group is copied because a parent may stand later in the
  // list than its child.
  for (std::size_t i = 0; i < group_map.size(); ++i) {
    const model::SubstanceGroup& g = t.substance_groups()[i];
    if (std::ranges::all_of(g.atoms, atom_in) && std::ranges::all_of(g.parent_atoms, atom_in) &&
        std::ranges::all_of(g.bonds, bond_in)) {
      group_map[i] = next_group++;
    }
  }
  std::vector<model::SubstanceGroup> groups;
  for (std::size_t i = 0; i < group_map.size(); ++i) {
    if (!group_map[i]) continue;
    const model::SubstanceGroup& g = t.substance_groups()[i];
    auto mapped_atoms = map_group_list(g, SubstanceGroupAtomList::Atoms, g.atoms, atom_map, atoms.size());
    if (!mapped_atoms) return fail(E{E::SubstanceGroupCopy{mapped_atoms.error()}});
    auto mapped_parents =
        map_group_list(g, SubstanceGroupAtomList::ParentAtoms, g.parent_atoms, atom_map, atoms.size());
    if (!mapped_parents) return fail(E{E::SubstanceGroupCopy{mapped_parents.error()}});
    auto mapped_bonds = map_group_bonds(g, bond_map, bonds.size());
    if (!mapped_bonds) return fail(E{E::SubstanceGroupCopy{mapped_bonds.error()}});
    model::SubstanceGroup copy = g;
    copy.atoms = *std::move(mapped_atoms);
    copy.parent_atoms = *std::move(mapped_parents);
    copy = std::move(copy).with_indexed_list({});
    // Roles are looked up under the source bond id in g, which is still intact, and stored under
    // the new id.
    for (std::size_t k = 0; k < g.bonds.size(); ++k) {
      const BondId nb = (*mapped_bonds)[k];
      copy.bonds.push_back(nb);
      const auto role = g.bond_roles.find(g.bonds[k]);
      if (role != g.bond_roles.end() && role->second == model::SGroupBondRole::Contained) {
        copy.bond_roles[nb] = model::SGroupBondRole::Contained;
      }
    }
    copy.id = SubstanceGroupId{*group_map[i]};
    translate_group_references(copy, atom_map, bond_map, group_map);
    groups.push_back(std::move(copy));
  }
  std::vector<model::StereoGroup> stereo_groups;
  // Stereo groups are trimmed where substance groups are all or nothing: one surviving member is
  // enough, and the others are dropped. When a group lists both atoms and bonds, each list needs a
  // survivor; a group whose bonds survive but whose atoms do not is left out.
  for (const model::StereoGroup& g : t.stereo_groups()) {
    const bool atoms_ok = g.atoms.empty() || std::ranges::any_of(g.atoms, atom_in);
    const bool bonds_ok = g.bonds.empty() || std::ranges::any_of(g.bonds, bond_in);
    if (!atoms_ok || !bonds_ok) continue;
    model::StereoGroup copy = g;
    copy.atoms.clear();
    copy.bonds.clear();
    for (const AtomId a : g.atoms) {
      if (const auto it = atom_map.find(index(a)); it != atom_map.end()) copy.atoms.push_back(AtomId{it->second});
    }
    for (const BondId b : g.bonds) {
      if (const auto it = bond_map.find(index(b)); it != bond_map.end()) copy.bonds.push_back(BondId{it->second});
    }
    stereo_groups.push_back(std::move(copy));
  }
  // The counts are taken now because the vectors are moved away in the next statement, and the
  // remap needs them.
  const std::uint64_t frag_atoms = atoms.size();
  const std::uint64_t frag_bonds = bonds.size();
  auto built = Topology::from_parts(std::move(atoms), std::move(bonds), std::move(groups), std::move(stereo_groups));
  if (!built) return fail(E{E::TopologyValidation{built.error()}});

  // Both directions are filled from the same maps, so they mirror each other: source atom 3 copied
  // as atom 0 sets old-to-new[3] to 0 and new-to-old[0] to 3. Source rows that were not copied
  // receive no assignment.
  model::IndexRemap remap{model::RowTable(n_atoms), model::RowTable(frag_atoms), model::RowTable(n_bonds),
                          model::RowTable(frag_bonds)};
  for (const auto& [from, to] : atom_map) {
    remap.atom_old_to_new[from] = to;
    remap.atom_new_to_old[to] = from;
  }
  for (const auto& [from, to] : bond_map) {
    remap.bond_old_to_new[from] = to;
    remap.bond_new_to_old[to] = from;
  }
  if (auto m = model::validate_index_remap(remap, n_atoms, frag_atoms, n_bonds, frag_bonds); !m) {
    return fail(E{E::MappingValidation{m.error()}});
  }
  // source_atoms lists the source row of each new atom in order, so it doubles as the row
  // selection. Conformer properties are not requested here.
  model::CoordinateBlock coordinates =
      select_rows(view, source_atoms, false, "source conformer contains each selected atom row");

  // The remap and coordinates were made for the topology before this step and are not rebuilt, so
  // sanitizing must leave atom and bond numbering alone.
  auto sanitized = sanitize_topology(*built, SanitizeOperations::all(), std::nullopt);
  if (!sanitized) return fail(E{E::Sanitize{errors::Box(std::move(sanitized).error())}});
  MoleculeFragment f{.topology = std::move(sanitized->topology),
                     .coordinates = std::move(coordinates),
                     .properties = {},
                     .ring_info = std::nullopt,
                     .remap = std::move(remap),
                     .source_atoms = std::move(source_atoms)};
  // Atoms were cleared while being copied but bonds were not, so this pass covers them, along with
  // anything computed during sanitizing.
  if (auto r = clear_fragment_properties(f.topology, f.properties); !r)
    return fail(E{E::ComputedProperties{r.error()}});
  return f;
}

// Returns the fragments in component order. The first component that fails ends the call with its
// index in the error, and fragments already built are discarded.
Result<std::vector<MoleculeFragment>, FragmentCopyError> copy_fragments(const Topology& t, const CoordinateView& view,
                                                                        const model::PropertyStore& props,
                                                                        ConnectedComponents components) {
  using E = FragmentCopyError;
  const std::uint64_t n = components.components.row_count();
  std::vector<MoleculeFragment> out;
  if (n == 0) return out;
  // A single component needs no cutting, so neither route is used and the molecule is cloned as it
  // stands.
  if (n == 1) {
    const auto row = components.components[0];
    out.push_back(whole_copy(t, view, props, {row.begin(), row.end()}));
    return out;
  }
  out.reserve(n);
  const bool rows_ok = rows_match(view, t.atom_count());
  std::vector<std::uint8_t> mask(t.atom_count());
  for (std::uint64_t c = 0; c < n; ++c) {
    std::vector<std::uint64_t> selected;
    for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
      // The mask is reused between components, which works because each pass rewrites every entry.
      // An atom beyond the end of atom_component belongs to no component and is not selected.
      mask[a] = a < components.atom_component.size() && components.atom_component[a] == c;
      if (mask[a]) selected.push_back(a);
    }
    // A view that fails rows_match goes to the slow copy even for a single atom, since that copy
    // reports bad rows as errors while the fast one would end the program.
    if (rows_ok && choose_route(t, selected, mask, n) == Route::Fast) {
      auto f = copy_atom_subset(t, view, selected);
      if (!f) return fail(E{E::FastSubset{.component_index = c, .source = std::move(f).error()}});
      out.push_back(*std::move(f));
    } else {
      auto f = slow_full_copy(t, view, props, mask, std::move(selected));
      if (!f) return fail(E{E::SlowFullCopy{.component_index = c, .source = std::move(f).error()}});
      out.push_back(*std::move(f));
    }
  }
  return out;
}

// The fragments are finished in place: computed molecule properties are cleared first, then each
// topology is replaced by its sanitized form. Any failure drops the whole result, so a caller gets
// either all fragments or none.
Result<std::vector<MoleculeFragment>, FragmentRebuildError> split_fragments(const Topology& t,
                                                                            const model::CoordinateBlock& coordinates,
                                                                            const model::PropertyStore& props) {
  using E = FragmentRebuildError;
  auto labels = find_connected_components(t);
  if (!labels) return fail(E{E::Build{FragmentCopyError::ComponentLabels{labels.error()}}});
  auto fragments = copy_fragments(t, coordinate_view(coordinates), props, *std::move(labels));
  if (!fragments) return fail(E{E::Build{std::move(fragments).error()}});
  for (std::uint64_t i = 0; i < fragments->size(); ++i) {
    MoleculeFragment& f = (*fragments)[i];
    // whole_copy passes the property store on untouched, so its computed entries are removed here.
    if (auto r = f.properties.clear_computed(); !r) {
      return fail(E{E::FinalComputedProperties{.component_index = i, .source = r.error()}});
    }
    // Whole and slow copies are sanitized for the first time here, while fast copies go through it
    // a second time.
    auto sanitized = sanitize_topology(f.topology, SanitizeOperations::all(), std::nullopt);
    if (!sanitized)
      return fail(E{E::FinalSanitize{.component_index = i, .source = errors::Box(std::move(sanitized).error())}});
    f.topology = std::move(sanitized->topology);
    if (f.ring_info) f.ring_info = sanitized->ring_info ? std::move(*sanitized->ring_info) : SourceRingInfo{};
  }
  return *std::move(fragments);
}

}  // namespace quillmere::core
