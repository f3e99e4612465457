// Query fragments: a query graph cut into its connected components, each renumbered from 0 with the
// coordinates, groups and properties that belong to it.
#include <algorithm>
#include <string>
#include <utility>

#include "quillmere/core/rings/paths.hpp"
#include "quillmere/search/smarts_write.hpp"
#include "smarts_parser.hpp"

namespace quillmere::search {
namespace {

using errors::SmartsParseError;
using types::BondStereo;
using types::ChiralTag;

// Builds one graph per connected component by describing each component as a row edit in which
// every other atom is removed. fragment_edit marks the atoms, and detail::complete_row_edit
// derives the renumbering tables and retained bonds from those marks. split_query_fragments then
// copies atoms, bonds, coordinates and groups through that same edit, so they all agree on the new
// numbers. The first step that fails ends the whole split with an error, and no partial list is
// returned.
SmartsParseError parse_error(std::string text) { return SmartsParseError::Parse{std::move(text)}; }

// Whether the fragment touches stereo: a chiral atom, a stereo bond, or a member of a group.
bool touches_stereo(const model::QueryGraph& g, std::span<const std::uint64_t> atoms,
                    const detail::QueryRowEdit& edit) {
  // The tags Unspecified and Other do not count as stereo here, and neither do the bond values
  // None and Any below.
  for (std::uint64_t a : atoms) {
    const ChiralTag tag = g.atoms[a].properties.chiral_tag;
    if (tag != ChiralTag::Unspecified && tag != ChiralTag::Other) return true;
  }
  for (std::uint64_t b : edit.retained_bonds) {
    const BondStereo s = g.bonds[b].bond.stereo;
    if (s != BondStereo::None && s != BondStereo::Any) return true;
  }
  // Group members are numbered in the source graph, so they are tested against the removal flags;
  // an index beyond the table counts as outside.
  const auto inside = [&](AtomId a) { return index(a) < edit.atom_removed.size() && !edit.atom_removed[index(a)]; };
  // Substance groups count too, even when only a parent atom lies in the fragment.
  for (const model::SubstanceGroup& s : g.substance_groups) {
    if (std::any_of(s.atoms.begin(), s.atoms.end(), inside) ||
        std::any_of(s.parent_atoms.begin(), s.parent_atoms.end(), inside)) {
      return true;
    }
  }
  for (const model::StereoGroup& s : g.stereo_groups) {
    if (std::any_of(s.atoms.begin(), s.atoms.end(), inside)) return true;
    for (BondId b : s.bonds) {
      if (index(b) < edit.bond_removed.size() && !edit.bond_removed[index(b)]) return true;
    }
  }
  return false;
}

// The edit that keeps exactly the fragment's atoms and the bonds between them.
Result<detail::QueryRowEdit, SmartsParseError> fragment_edit(const model::QueryGraph& g,
                                                             std::span<const std::uint64_t> atoms) {
  detail::QueryRowEdit edit;
  // Everything starts out removed and the fragment's atoms are then cleared. With 4 atoms and a
  // fragment of 1 and 3, the flags become 1,0,1,0 and removed_atoms becomes 0,2.
  edit.atom_removed.assign(g.atoms.size(), 1);
  for (std::uint64_t a : atoms) edit.atom_removed[a] = 0;
  for (std::uint64_t a = 0; a < g.atoms.size(); ++a)
    if (edit.atom_removed[a]) edit.removed_atoms.push_back(a);
  // The flags must be complete before this call, because the remap tables, bond_removed and
  // retained_bonds are all computed from them.
  if (auto valid = detail::complete_row_edit(g, edit); !valid) return fail(parse_error(valid.error().message()));
  return edit;
}

}  // namespace

Result<std::vector<model::QueryGraph>, SmartsParseError> split_query_fragments(const model::QueryGraph& graph) {
  auto found = core::find_query_connected_components(graph);
  if (!found) return fail(parse_error(found.error().message()));
  const core::ConnectedComponents& components = *found;
  const std::uint64_t count = components.components.row_count();
  std::vector<model::QueryGraph> out;
  if (count == 0) return out;
  // A connected graph is cloned whole, so none of the renumbering or property clearing below is
  // applied to it.
  if (count == 1) {
    out.push_back(graph.clone(false));
    return out;
  }
  model::CoordinateBlock coordinates;
  coordinates.conformers_2d = graph.conformers_2d;
  coordinates.conformers_3d = graph.conformers_3d;
  coordinates.source_conformer_order = graph.source_conformer_order;

  out.reserve(count);
  for (std::uint64_t f = 0; f < count; ++f) {
    const std::span<const std::uint64_t> atoms = components.components.row(f);
    QM_TRY(const detail::QueryRowEdit edit, fragment_edit(graph, atoms));
    // This choice only affects how stereo groups are taken over. A lone atom is always simple; a
    // larger fragment needs at least four components and no stereo contact, so a plain three-atom
    // fragment is simple among 4 components but not among 3.
    const bool simple = atoms.size() == 1 || (count >= 4 && !touches_stereo(graph, atoms, edit));

    model::QueryGraph fragment;
    fragment.atoms.reserve(atoms.size());
    for (std::uint64_t a : atoms) {
      model::QueryAtom atom = graph.atoms[a];
      // The id is the position within the component row, whereas bonds use the remap, which counts
      // kept atoms in ascending source order. The two agree only for an ascending row: atoms 2, 5,
      // 7 become 0, 1, 2 and a bond 5-7 becomes 1-2.
      atom.id = AtomId{fragment.atoms.size()};
      if (auto r = model::remap_template_attachment_order(atom.properties, edit.remap.atom_old_to_new); !r) {
        // The error names the atom by its id in the source graph, since the copy has already been
        // renumbered.
        return fail(SmartsParseError::TemplateAttachmentRemap{index(graph.atoms[a].id), std::move(r).error()});
      }
      if (auto r = atom.properties.props.clear_computed(); !r) {
        return fail(SmartsParseError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
      }
      fragment.atoms.push_back(std::move(atom));
    }
    fragment.bonds.reserve(edit.retained_bonds.size());
    for (std::uint64_t b : edit.retained_bonds) {
      model::QueryBond row = graph.bonds[b];
      const auto begin = model::mapped_row(edit.remap.atom_old_to_new, index(row.bond.begin));
      const auto end = model::mapped_row(edit.remap.atom_old_to_new, index(row.bond.end));
      if (!begin) return fail(parse_error("retained fragment bond has absent begin"));
      if (!end) return fail(parse_error("retained fragment bond has absent end"));
      row.bond.id = BondId{fragment.bonds.size()};
      row.bond.begin = AtomId{*begin};
      row.bond.end = AtomId{*end};
      // Stereo atoms survive only as a pair. If either one has no new row the list is written back
      // empty, so no source number is left in the copy.
      std::vector<AtomId> stereo_atoms;
      if (row.bond.stereo_atoms().size() == 2) {
        const auto s0 = model::mapped_row(edit.remap.atom_old_to_new, index(row.bond.stereo_atoms()[0]));
        const auto s1 = model::mapped_row(edit.remap.atom_old_to_new, index(row.bond.stereo_atoms()[1]));
        if (s0 && s1) stereo_atoms = {AtomId{*s0}, AtomId{*s1}};
      }
      row.bond.set_stereo_atoms(std::move(stereo_atoms));
      if (auto r = row.bond.edit_properties([&](auto& props) { return props.clear_computed(); }); !r) {
        return fail(SmartsParseError::BondProperty{model::to_bond_property_error(r.error())});
      }
      fragment.bonds.push_back(std::move(row));
    }

    // select_atoms narrows the block in place, so each fragment works on its own copy of the full
    // coordinates.
    model::CoordinateBlock points = coordinates;
    points.select_atoms(atoms);
    fragment.conformers_2d = std::move(points.conformers_2d);
    fragment.conformers_3d = std::move(points.conformers_3d);

    std::vector<model::SubstanceGroup> sgroups;
    if (simple) {
      // Groups that lie wholly outside the fragment (or name nothing) are not the fragment's.
      model::QueryGraph taken_from;
      for (const model::StereoGroup& s : graph.stereo_groups) {
        const auto atom_inside = [&](AtomId a) { return !edit.atom_removed[index(a)]; };
        const auto bond_inside = [&](BondId b) { return !edit.bond_removed[index(b)]; };
        // An empty list passes, but a non-empty list needs a kept member. A group of atom 3 and a
        // bond from 3 to 4 is therefore left out of the one-atom fragment 3, although the branch
        // for non-simple fragments would keep its atom.
        const bool atoms_ok = s.atoms.empty() || std::any_of(s.atoms.begin(), s.atoms.end(), atom_inside);
        const bool bonds_ok = s.bonds.empty() || std::any_of(s.bonds.begin(), s.bonds.end(), bond_inside);
        if (atoms_ok && bonds_ok) taken_from.stereo_groups.push_back(s);
      }
      QM_TRY(std::vector<model::StereoGroup> kept, detail::prune_query_stereo_groups(taken_from, edit));
      fragment.stereo_groups = model::merge_absolute_stereo_groups(std::move(kept));
    } else {
      QM_TRY(fragment.stereo_groups, detail::prune_query_stereo_groups(graph, edit));
    }
    // A substance group that reaches outside the fragment is dropped, not trimmed, so one spanning
    // two components ends up in neither.
    QM_TRY(sgroups, detail::prune_query_substance_groups(graph, edit));
    // Every fragment keeps the graph's properties: whether a fragment had them must not depend on
    // how many other fragments the graph has.
    fragment.props = graph.props;
    // Adjacency is built from the renumbered bonds, so it has to wait until all of them have been
    // added.
    fragment.adjacency = model::build_query_adjacency(fragment.atoms.size(), fragment.bonds);
    const auto component_error = [&](const std::string& message) {
      return parse_error("agent component " + std::to_string(f) + ": " + message);
    };
    if (auto valid = model::validate_query_graph(fragment); !valid)
      return fail(component_error(valid.error().message()));
    if (auto r = fragment.set_source_conformer_order(coordinates.source_conformer_order); !r) {
      return fail(component_error(r.error().message()));
    }
    // The groups go in last, once the atoms and bonds they refer to are in place and validated.
    if (auto r = fragment.set_substance_groups(std::move(sgroups)); !r) {
      return fail(component_error(r.error().message()));
    }
    out.push_back(std::move(fragment));
  }
  return out;
}

}  // namespace quillmere::search
