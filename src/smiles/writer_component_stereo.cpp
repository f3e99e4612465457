// Components as standalone topologies, and stereo perceived component by component: a fragment's
// stereo is judged without its neighbours in the same molecule, then written back onto the
// writer's working copy.
#include <algorithm>
#include <limits>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/topology_edit.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles {
namespace {

using errors::SmilesWriteError;
using model::BondStereo;
using model::RowTable;
using model::Topology;
using types::ChiralTag;

// The same key serves the value check before perception and the write-back, where this property's
// atom numbers must be translated from the copy to the source.
constexpr std::string_view k_ring_stereo_key = model::keys::k_ring_stereo_atoms;

// Membership of a component: the byte mask when there is one, else the ascending atom list.
struct Membership {
  // Must be ascending whenever the mask is empty, because the lookup is then a binary search. Both
  // spans are borrowed, so the caller keeps their storage alive while the test is in use.
  std::span<const AtomId> atoms;
  std::span<const std::uint8_t> mask;
  bool operator()(AtomId a) const noexcept {
    // An empty mask selects the list, whereas a mask of zeros means that nothing is inside. An
    // atom past the end of a short mask counts as outside.
    if (!mask.empty()) return index(a) < mask.size() && mask[index(a)] != 0;
    return std::binary_search(atoms.begin(), atoms.end(), a);
  }
};

// The new index of a source atom in the ascending list of copied atoms.
std::optional<std::uint64_t> position_in(std::span<const AtomId> sorted, AtomId a) noexcept {
  // With {3, 7, 9}, atom 7 gives 1 and atom 8 gives nullopt, since the first entry not below 8 is
  // 9. An unsorted list would give wrong answers without any error.
  auto it = std::lower_bound(sorted.begin(), sorted.end(), a);
  if (it == sorted.end() || *it != a) return std::nullopt;
  return static_cast<std::uint64_t>(it - sorted.begin());
}

// Old-to-new tables over the whole source, built only when template orders or substance groups
// need them, so copying many small components does not pay for full-size tables each time.
RowTable atom_table(std::uint64_t n, std::span<const AtomId> copied) {
  // Rows that are not copied stay unmapped, which is how later steps recognise a reference that
  // leaves the copy. For six atoms with {2, 5} copied, row 2 maps to 0, row 5 to 1 and the other
  // four hold nothing.
  RowTable t(n);
  for (std::size_t k = 0; k < copied.size(); ++k) t[index(copied[k])] = k;
  return t;
}

bool has_template_order(const Topology& t, std::span<const AtomId> atoms) {
  return std::any_of(atoms.begin(), atoms.end(), [&](AtomId a) {
    return static_cast<bool>(t.atom(a).properties.template_attachment_order() != nullptr);
  });
}

// The substance groups wholly inside the copy, whose parents are inside too, renumbered; `nullopt`
// entries are groups whose rewriting gave nothing.
std::vector<std::optional<model::SubstanceGroup>> copy_substance_groups(const Topology& t, const RowTable& atoms,
                                                                        const RowTable& bonds) {
  const auto groups = t.substance_groups();
  std::vector<std::uint8_t> taken(groups.size(), 0);
  for (std::size_t g = 0; g < groups.size(); ++g) taken[g] = groups[g].all_references_mapped(atoms, bonds) ? 1 : 0;
  // Dropping a group can orphan a child that was visited earlier in the same pass, so passes
  // repeat until one changes nothing. If group 0 has parent 1, group 1 has parent 2 and group 2 is
  // out, the first pass drops 1, the second drops 0 and the third ends the loop. It must end,
  // because a repeated pass has cleared at least one flag.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (taken[g] == 0 || !groups[g].parent) continue;
      const std::uint64_t parent = index(*groups[g].parent);
      // A parent number past the end of the list is treated like a parent that was not taken.
      if (parent >= groups.size() || taken[parent] == 0) {
        taken[g] = 0;
        changed = true;
      }
    }
  }
  RowTable group_table(groups.size());
  std::uint64_t next = 0;
  // The new numbers are all fixed before the first group is rewritten, because a child may stand
  // before its parent in the list. Taken flags {1, 0, 1} give group 0 the number 0, group 2 the
  // number 1, and leave group 1 unmapped.
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (taken[g] != 0) group_table[g] = next++;
  }
  std::vector<std::optional<model::SubstanceGroup>> out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (taken[g] == 0) continue;
    // The table entry holds a value here because the flag was tested just above. The result keeps
    // the source order, so a group's place in it equals its new number.
    out.push_back(model::remap_index_lists(groups[g], SubstanceGroupId{*group_table[g]}, atoms, bonds, group_table));
  }
  return out;
}

// Builds the one-row copy directly, with atom 0 as its single row and no bonds, so bond_sources
// stays empty. The general path finds its atoms through bonds and would find nothing for a lone
// atom.
Result<WriterComponent, SmilesWriteError> extract_single_atom(const Topology& t, AtomId a) {
  WriterComponent out;
  model::Atom row = t.atom(a);
  row.id = AtomId{0};
  if (auto r = row.properties.props.clear_computed(); !r) {
    return fail(SmilesWriteError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
  }
  RowTable atoms;
  // The table is as long as the source, so it is built only if one of its two users below will
  // run. Otherwise it stays empty and is not read.
  if (row.properties.template_attachment_order() || !t.substance_groups().empty()) {
    atoms.resize(t.atom_count());
    atoms[index(a)] = 0;
  }
  if (row.properties.template_attachment_order()) {
    if (auto r = model::remap_template_attachment_order(row.properties, atoms); !r) {
      return fail(SmilesWriteError::WriterStereo{r.error().message()});
    }
  }
  std::vector<model::StereoGroup> stereo_groups;
  for (const model::StereoGroup& g : t.stereo_groups()) {
    // A lone atom has no bonds, so a stereo group that lists bonds is left out even if it also
    // lists this atom. A group that lists nothing at all is taken over unchanged, with its id.
    if (!g.bonds.empty()) continue;
    if (g.atoms.empty()) {
      stereo_groups.push_back(g);
      continue;
    }
    // Repeated listings are kept: a group listing {a, x, a} becomes {0, 0}. The rebuilt group gets
    // id 0 but keeps its write id and kind.
    const auto hits = static_cast<std::size_t>(std::count(g.atoms.begin(), g.atoms.end(), a));
    if (hits == 0) continue;
    stereo_groups.push_back(model::StereoGroup{
        .id = 0, .write_id = g.write_id, .kind = g.kind, .atoms = std::vector<AtomId>(hits, AtomId{0}), .bonds = {}});
  }
  std::vector<model::SubstanceGroup> substance_groups;
  if (!t.substance_groups().empty()) {
    // This table has a row for each source bond and maps none of them, since the copy has no
    // bonds.
    const RowTable bonds(t.bond_count());
    for (auto& g : copy_substance_groups(t, atoms, bonds)) {
      // A group whose rewriting gave nothing is an error here, while the path for larger
      // components skips such a group and goes on.
      if (!g) return fail(SmilesWriteError::WriterStereo{"selected singleton SGroup could not be remapped"});
      substance_groups.push_back(*std::move(g));
    }
  }
  std::vector<model::Atom> rows;
  rows.push_back(std::move(row));
  auto built = Topology::from_parts(std::move(rows), {}, std::move(substance_groups), std::move(stereo_groups));
  if (!built) return fail(SmilesWriteError::WriterStereo{built.error().message()});
  out.topology = *std::move(built);
  out.atom_sources.push_back(a);
  return out;
}

// Unwraps the two property failures into the writer's own error kinds, so a caller sees the same
// kind whether the edit or the writer met the failure. Anything else travels whole inside
// TopologyEdit. The error is taken by value so that its inner part can be moved out.
SmilesWriteError edit_error(errors::TopologyEditError e) {
  if (auto* p = e.get_if<errors::TopologyEditError::MoleculeProperty>()) {
    return SmilesWriteError::MoleculeProperty{std::move(p->inner)};
  }
  if (auto* p = e.get_if<errors::TopologyEditError::AtomProperty>()) {
    return SmilesWriteError::AtomProperty{std::move(p->inner)};
  }
  return SmilesWriteError::TopologyEdit{std::move(e)};
}

}  // namespace

// Copies the rows whose bonds lie wholly inside the component and renumbers them in ascending
// source order. Atoms are gathered from the ends of those bonds, so the list should be a connected
// component: a listed atom with no inside bond would not reach the copy. The list must be
// ascending if the mask is empty.
Result<WriterComponent, SmilesWriteError> extract_component_subset(const Topology& t, std::span<const AtomId> atoms,
                                                                   std::span<const std::uint8_t> mask) {
  if (atoms.size() == 1) return extract_single_atom(t, atoms.front());
  const Membership inside{atoms, mask};
  // Bonds with both ends inside, found through the component's own rows.
  std::vector<BondId> bond_ids;
  for (AtomId a : atoms) {
    for (const model::AdjacencyEntry& e : t.neighbors(a)) {
      // A bond shows up in the rows of both its ends; taking it from its begin atom lists it once.
      if (t.bond(e.bond).begin == a && inside(e.neighbor) && inside(a)) bond_ids.push_back(e.bond);
    }
  }
  // Ascending bond ids keep the source order in the copy and allow the binary search used for
  // stereo groups further down.
  std::sort(bond_ids.begin(), bond_ids.end());
  bond_ids.erase(std::unique(bond_ids.begin(), bond_ids.end()), bond_ids.end());
  std::vector<AtomId> copied;
  copied.reserve(atoms.size());
  for (BondId b : bond_ids) {
    copied.push_back(t.bond(b).begin);
    copied.push_back(t.bond(b).end);
  }
  std::sort(copied.begin(), copied.end());
  copied.erase(std::unique(copied.begin(), copied.end()), copied.end());

  // The tables are needed if the molecule has substance groups or a copied atom has a template
  // order. The other lookups use binary search in the two sorted lists, whose cost depends on the
  // component and not on the molecule.
  const bool need_tables = !t.substance_groups().empty() || has_template_order(t, copied);
  RowTable atom_rows, bond_rows;
  if (need_tables) {
    atom_rows = atom_table(t.atom_count(), copied);
    bond_rows.resize(t.bond_count());
    for (std::size_t k = 0; k < bond_ids.size(); ++k) bond_rows[index(bond_ids[k])] = k;
  }

  WriterComponent out;
  std::vector<model::Atom> atom_list;
  atom_list.reserve(copied.size());
  for (std::size_t k = 0; k < copied.size(); ++k) {
    model::Atom row = t.atom(copied[k]);
    row.id = AtomId{k};
    if (auto r = row.properties.props.clear_computed(); !r)
      return fail(SmilesWriteError::WriterStereo{r.error().message()});
    if (row.properties.template_attachment_order()) {
      // The atom table is filled here, because an atom with a template order among those copied is
      // one of the conditions that build it.
      if (auto r = model::remap_template_attachment_order(row.properties, atom_rows); !r) {
        return fail(SmilesWriteError::WriterStereo{r.error().message()});
      }
    }
    atom_list.push_back(std::move(row));
  }
  // Copied and not moved, because the bond and stereo group loops below still search this list.
  out.atom_sources = copied;
  std::vector<model::Bond> bond_list;
  bond_list.reserve(bond_ids.size());
  for (std::size_t k = 0; k < bond_ids.size(); ++k) {
    model::Bond row = t.bond(bond_ids[k]);
    if (auto r = row.edit_properties([](model::PropertyStore& p) { return p.clear_computed(); }); !r)
      return fail(SmilesWriteError::WriterStereo{r.error().message()});
    row.id = BondId{k};
    // Both lookups must succeed, since the list of copied atoms was made from the ends of these
    // same bonds.
    row.begin = AtomId{*position_in(copied, row.begin)};
    row.end = AtomId{*position_in(copied, row.end)};
    std::optional<std::uint64_t> s0, s1;
    if (row.stereo_atoms().size() == 2) {
      s0 = position_in(copied, row.stereo_atoms()[0]);
      s1 = position_in(copied, row.stereo_atoms()[1]);
    }
    // Reference atoms are kept as a pair or not at all. With atoms {3, 4, 5} copied, references
    // {4, 9} give position 1 and nothing, so both are cleared.
    if (s0 && s1) {
      row.set_stereo_atoms({AtomId{*s0}, AtomId{*s1}});
    } else {
      row.clear_stereo_atoms();
      // Cis and Trans are stated relative to the two reference atoms and mean nothing without
      // them, so they fall back to None. Other stereo values stay as they were.
      if (row.stereo == BondStereo::Cis || row.stereo == BondStereo::Trans) row.stereo = BondStereo::None;
    }
    bond_list.push_back(std::move(row));
  }
  out.bond_sources = bond_ids;

  std::vector<model::SubstanceGroup> substance_groups;
  if (!t.substance_groups().empty()) {
    for (auto& g : copy_substance_groups(t, atom_rows, bond_rows)) {
      if (g) substance_groups.push_back(*std::move(g));
    }
  }
  std::vector<model::StereoGroup> stereo_groups;
  for (const model::StereoGroup& g : t.stereo_groups()) {
    model::StereoGroup copy{.id = g.id, .write_id = g.write_id, .kind = g.kind, .atoms = {}, .bonds = {}};
    // Members outside the copy are skipped; the rest keep their order and their repeats.
    for (AtomId a : g.atoms) {
      if (auto k = position_in(copied, a)) copy.atoms.push_back(AtomId{*k});
    }
    for (BondId b : g.bonds) {
      auto it = std::lower_bound(bond_ids.begin(), bond_ids.end(), b);
      if (it != bond_ids.end() && *it == b)
        copy.bonds.push_back(BondId{static_cast<std::uint64_t>(it - bond_ids.begin())});
    }
    // A list that was empty in the source is no obstacle, but one that had members must keep at
    // least one. A group listing atoms and bonds is therefore dropped if just one of the two lists
    // survives.
    if ((g.atoms.empty() || !copy.atoms.empty()) && (g.bonds.empty() || !copy.bonds.empty())) {
      stereo_groups.push_back(std::move(copy));
    }
  }
  auto built = Topology::from_parts(std::move(atom_list), std::move(bond_list), std::move(substance_groups),
                                    std::move(stereo_groups));
  if (!built) return fail(SmilesWriteError::WriterStereo{built.error().message()});
  out.topology = *std::move(built);
  return out;
}

// Works on a clone: the atoms outside the mask are removed and the editor settles bonds, groups
// and properties. Atoms past the end of the mask count as outside. The cost follows the whole
// molecule, however small the component is.
Result<WriterComponent, SmilesWriteError> extract_component_by_deletion(const Topology& t,
                                                                        std::span<const std::uint8_t> mask) {
  model::TopologyEditor editor(t.clone());
  for (std::uint64_t a = 0; a < t.atom_count(); ++a) {
    if (a < mask.size() && mask[a] != 0) continue;
    if (auto r = editor.remove_atom(a); !r) return fail(edit_error(std::move(r).error()));
  }
  auto edited = model::apply_topology_edit(std::move(editor));
  if (!edited) return fail(edit_error(std::move(edited).error()));
  WriterComponent out;
  out.topology = std::move(edited->topology);
  // Computed values were derived from a graph that may have had more atoms, so they are cleared on
  // the finished copy before anything reads them.
  for (std::uint64_t a = 0; a < out.topology.atom_count(); ++a) {
    if (auto r = out.topology.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).clear_computed(); !r) {
      return fail(SmilesWriteError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
    }
  }
  for (std::uint64_t b = 0; b < out.topology.bond_count(); ++b) {
    if (auto r = out.topology.edit_bond_properties(BondId{b}, [&](auto& props) { return props.clear_computed(); });
        !r) {
      return fail(SmilesWriteError::BondProperty{model::to_bond_property_error(r.error())});
    }
  }
  // The remap lists run in the order of the new rows, so entry k names the source of the copy's
  // row k. The write-back and the ring renumbering index the source lists in this way.
  for (const auto& old : edited->remap.atom_new_to_old) out.atom_sources.push_back(AtomId{old.value_or(0)});
  for (const auto& old : edited->remap.bond_new_to_old) out.bond_sources.push_back(BondId{old.value_or(0)});
  return out;
}

namespace {

// Unmaps and clears what one component's copy wrote into the tables, however the copy ends.
class CopyTablesUse {
 public:
  CopyTablesUse(ComponentCopyTables& tables, std::span<const AtomId> atoms, const std::vector<BondId>& bonds)
      : tables_(tables), atoms_(atoms), bonds_(bonds) {}
  CopyTablesUse(const CopyTablesUse&) = delete;
  CopyTablesUse& operator=(const CopyTablesUse&) = delete;
  // Resets just the rows this component mapped, so the cost follows the component's size and not
  // the table's. The next component relies on finding the tables unmapped, also after a failed
  // copy.
  ~CopyTablesUse() {
    for (AtomId a : atoms_) tables_.atoms[index(a)].reset();
    for (BondId b : bonds_) tables_.bonds[index(b)].reset();
  }

 private:
  ComponentCopyTables& tables_;
  std::span<const AtomId> atoms_;
  // Held by reference, so the list must outlive this object and keep its contents: moving from it
  // before the destructor runs would leave bond rows mapped.
  const std::vector<BondId>& bonds_;
};

// A group's members as a topology edit that deletes every atom outside the component leaves them:
// the first listing of a deleted row goes, the rest are renumbered; false when a kept listing does
// not map (a deleted row listed twice). `dropped` is clear on entry and on return.
template <class Id>
bool keep_members_inside(std::vector<Id>& ids, model::RowTableView table, std::vector<std::uint8_t>& dropped) {
  std::vector<Id> kept;
  kept.reserve(ids.size());
  bool all_mapped = true;
  for (Id id : ids) {
    const std::uint64_t row = index(id);
    const std::optional<std::uint64_t> to = model::mapped_row(table, row);
    // Take {2, 5, 5, 7} where 2 maps to 0, 7 to 1 and 5 is deleted. The first 5 is marked and
    // dropped; the second finds the mark, is kept as 0 and makes the result false. The list ends
    // as {0, 0, 1}, which the caller discards along with its group. An unmapped row past the end
    // of the table also gives false.
    if (!to && row < table.size() && dropped[row] == 0) {
      dropped[row] = 1;
      continue;
    }
    if (!to) all_mapped = false;
    kept.push_back(Id{to.value_or(0)});
  }
  // The marks are found again through the original listing, so this must run before that list is
  // replaced below.
  for (Id id : ids)
    if (index(id) < table.size()) dropped[index(id)] = 0;
  ids = std::move(kept);
  return all_mapped;
}

}  // namespace

// Builds directly what the mask overload gets by editing a clone, at a cost closer to the
// component's size. The atoms must be a complete connected component, since bond ends are looked
// up without a check and a neighbour left out would have no row. The copy takes the atoms in the
// order given. The tables are lent by the caller and must come in unmapped, with their flags
// clear.
Result<WriterComponent, SmilesWriteError> extract_component_by_deletion(const Topology& t,
                                                                        std::span<const AtomId> atoms,
                                                                        ComponentCopyTables& tables,
                                                                        StereoGroupsByAtom* groups_by_atom) {
  const std::uint64_t n = t.atom_count();
  const std::uint64_t m = t.bond_count();
  // The tables grow and do not shrink, so one set serves a run of components without new
  // allocations. Resizing comes before the guard and the views below, which depend on the final
  // storage.
  if (tables.atoms.size() < n) tables.atoms.resize(n);
  if (tables.bonds.size() < m) tables.bonds.resize(m);
  if (tables.atom_flags.size() < n) tables.atom_flags.resize(n, 0);
  if (tables.bond_flags.size() < m) tables.bond_flags.resize(m, 0);
  // Every bond of a connected component joins two of its atoms, and the copy lists them in bond order.
  std::vector<BondId> bond_ids;
  for (AtomId a : atoms) {
    for (const model::AdjacencyEntry& e : t.neighbors(a)) {
      if (t.bond(e.bond).begin == a) bond_ids.push_back(e.bond);
    }
  }
  // Sorting makes the new bond numbers follow the source order.
  std::sort(bond_ids.begin(), bond_ids.end());
  // A Mol file's endpoint list is rewritten for every deleted atom, which the edit itself does.
  for (BondId b : bond_ids) {
    const model::PropertyValue* v = t.bond(b).properties().get(model::k_mol_file_bond_end_points_key);
    // Only a string value matters here. One such bond sends the whole component through the mask
    // overload.
    if (v == nullptr || v->as_string() == nullptr) continue;
    // The flag table is borrowed as the mask. It is cleared again before the result is returned,
    // because keep_members_inside expects clear flags for the next component. No row has been
    // mapped yet, so the guard is not needed on this path.
    std::vector<std::uint8_t>& mask = tables.atom_flags;
    for (AtomId a : atoms) mask[index(a)] = 1;
    auto made = extract_component_by_deletion(t, std::span<const std::uint8_t>(mask.data(), n));
    for (AtomId a : atoms) mask[index(a)] = 0;
    return made;
  }
  // Must exist before the first row is mapped, so that each return below, failures included,
  // unmaps the tables.
  const CopyTablesUse in_use(tables, atoms, bond_ids);
  model::RowTable& atom_rows = tables.atoms;
  // The tables may be longer than this topology needs, so the views are cut to its own atom and
  // bond counts and row numbers beyond them are not looked up.
  model::RowTableView atom_table(atom_rows.data(), n);
  model::RowTableView bond_table(tables.bonds.data(), m);
  for (std::size_t k = 0; k < atoms.size(); ++k) atom_rows[index(atoms[k])] = k;
  for (std::size_t k = 0; k < bond_ids.size(); ++k) tables.bonds[index(bond_ids[k])] = k;

  std::vector<model::Atom> atom_list;
  atom_list.reserve(atoms.size());
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    model::Atom row = t.atom(atoms[k]);
    row.id = AtomId{k};
    if (row.properties.template_attachment_order()) {
      if (auto r = model::remap_template_attachment_order(row.properties, atom_table); !r) {
        // The error names the carrier by its source number, which the caller knows, and not by its
        // row in the unfinished copy.
        return fail(edit_error(
            errors::TopologyEditError::TemplateAttachmentRemap{.carrier = atoms[k], .source = std::move(r).error()}));
      }
    }
    atom_list.push_back(std::move(row));
  }
  std::vector<model::Bond> bond_list;
  bond_list.reserve(bond_ids.size());
  for (std::size_t k = 0; k < bond_ids.size(); ++k) {
    model::Bond row = t.bond(bond_ids[k]);
    // No deleted bond touches the component, so reference atoms hold exactly when both are in it.
    const auto refs = row.stereo_atoms();
    if (refs.size() == 2 && model::mapped_row(atom_table, index(refs[0])) &&
        model::mapped_row(atom_table, index(refs[1]))) {
      // The references are rewritten while the table still maps source rows, and the pair is
      // handled as a whole, as in the subset path.
      row.map_stereo_atoms([&](AtomId s) { return AtomId{*atom_table[index(s)]}; });
    } else {
      row.clear_stereo_atoms();
      if (row.stereo == BondStereo::Cis || row.stereo == BondStereo::Trans) row.stereo = BondStereo::None;
    }
    row.id = BondId{k};
    row.begin = AtomId{*atom_table[index(row.begin)]};
    row.end = AtomId{*atom_table[index(row.end)]};
    bond_list.push_back(std::move(row));
  }

  // Substance groups: a group stays when everything it lists stays and so does its parent.
  std::vector<model::SubstanceGroup> substance_groups;
  if (const auto groups = t.substance_groups(); !groups.empty()) {
    std::vector<std::uint8_t> candidate(groups.size(), 0);
    for (std::size_t g = 0; g < groups.size(); ++g)
      candidate[g] = groups[g].all_references_mapped(atom_table, bond_table) ? 1 : 0;
    // Same repeated sweep as in copy_substance_groups. Two groups that name each other as parent
    // both stay as long as their own references are mapped, because neither loses its parent
    // first.
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t g = 0; g < groups.size(); ++g) {
        if (candidate[g] == 0 || !groups[g].parent) continue;
        const std::uint64_t parent = index(*groups[g].parent);
        if (parent >= groups.size() || candidate[parent] == 0) {
          candidate[g] = 0;
          changed = true;
        }
      }
    }
    RowTable group_table(groups.size());
    std::uint64_t next = 0;
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (candidate[g] != 0) group_table[g] = next++;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (candidate[g] == 0) continue;
      // A private copy, because its bond roles are trimmed before the remap and the source
      // topology must not change.
      model::SubstanceGroup grp = groups[g];
      // A role naming a bond the group does not list and that is gone says nothing of the copy.
      std::erase_if(grp.bond_roles, [&](const auto& role) {
        return !model::mapped_row(bond_table, index(role.first)) &&
               std::ranges::find(grp.bonds, role.first) == grp.bonds.end();
      });
      std::optional<model::SubstanceGroup> moved =
          model::remap_index_lists(grp, SubstanceGroupId{*group_table[g]}, atom_table, bond_table, group_table);
      QM_ASSERT(moved.has_value());  // every reference was checked above
      substance_groups.push_back(*std::move(moved));
    }
  }
  // A group that lists none of the component's atoms, nor a bond from one, keeps no member, so the
  // copy leaves it out; only the others are looked at, in their order.
  std::vector<model::StereoGroup> stereo_groups;
  const auto all_groups = t.stereo_groups();
  std::vector<std::uint32_t> every;
  // Without an index the groups are walked by position. The index also returns ascending
  // positions, so both ways visit the kept groups in the same order.
  if (groups_by_atom == nullptr) {
    every.resize(all_groups.size());
    for (std::size_t g = 0; g < every.size(); ++g) every[g] = static_cast<std::uint32_t>(g);
  }
  for (std::uint32_t gi : groups_by_atom != nullptr ? groups_by_atom->touching(t, all_groups, atoms)
                                                    : std::span<const std::uint32_t>(every)) {
    // The span being walked points into the index's own buffer, which its next call overwrites, so
    // this loop must not call it again.
    const model::StereoGroup& g = all_groups[gi];
    model::StereoGroup copy = g;
    const bool atoms_ok = keep_members_inside(copy.atoms, atom_table, tables.atom_flags);
    const bool bonds_ok = keep_members_inside(copy.bonds, bond_table, tables.bond_flags);
    // Unlike the subset path, this one keeps a group if either of its lists still has a member. A
    // group that listed nothing from the start is dropped here.
    if (copy.atoms.empty() && copy.bonds.empty()) continue;
    // A false result means that a deleted row was listed more than once or a reference was out of
    // range. The group is then left out and the copy goes on without an error.
    if (!atoms_ok || !bonds_ok) continue;
    stereo_groups.push_back(std::move(copy));
  }

  auto built = Topology::from_parts(std::move(atom_list), std::move(bond_list), std::move(substance_groups),
                                    std::move(stereo_groups));
  if (!built) return fail(edit_error(errors::TopologyEditError::InvalidResult{std::move(built).error()}));
  WriterComponent out;
  out.topology = *std::move(built);
  Topology& copy = out.topology;
  // Computed properties describe the whole graph: the edit clears them once, and the copy again.
  if (atoms.size() < n || bond_ids.size() < m) {
    for (std::uint64_t a = 0; a < copy.atom_count(); ++a) {
      if (auto r = copy.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).clear_computed(); !r) {
        return fail(
            edit_error(errors::TopologyEditError::AtomProperty{model::to_atom_property_error(std::move(r).error())}));
      }
    }
    for (const model::Bond& bond : copy.bonds()) {
      if (bond.rare_fields.empty()) continue;
      auto r = copy.edit_bond_properties(bond.id, [](model::PropertyStore& p) { return p.clear_computed(); });
      if (!r) return fail(edit_error(errors::TopologyEditError::InvalidBond{model::to_bond_property_error(r.error())}));
    }
  }
  for (std::uint64_t a = 0; a < copy.atom_count(); ++a) {
    if (auto r = copy.mutable_atom_field(AtomId{a}, &model::AtomProperties::props).clear_computed(); !r) {
      return fail(SmilesWriteError::AtomProperty{model::to_atom_property_error(std::move(r).error())});
    }
  }
  for (std::uint64_t b = 0; b < copy.bond_count(); ++b) {
    if (auto r = copy.edit_bond_properties(BondId{b}, [&](auto& props) { return props.clear_computed(); }); !r) {
      return fail(SmilesWriteError::BondProperty{model::to_bond_property_error(r.error())});
    }
  }
  out.atom_sources.assign(atoms.begin(), atoms.end());
  out.bond_sources = bond_ids;  // the tables are unmapped through this list
  return out;
}

// Tells whether extraction could disturb stereo or a substance group. An empty mask is allowed,
// but then the atoms must be ascending.
bool component_touches_stereo(const Topology& t, std::span<const AtomId> atoms, std::span<const std::uint8_t> mask) {
  const Membership inside{atoms, mask};
  for (AtomId a : atoms) {
    const ChiralTag tag = t.atom(a).properties.chiral_tag;
    // The tag Other does not count here, although carries_stereo_marks does count it.
    if (tag != ChiralTag::Unspecified && tag != ChiralTag::Other) return true;
    for (const model::AdjacencyEntry& e : t.neighbors(a)) {
      // Relies on the order of the enum: the values after Any are the ones taken as stereo.
      if (inside(e.neighbor) && t.bond(e.bond).stereo > BondStereo::Any) return true;
    }
  }
  // One atom or parent atom inside is enough, even if the rest of the group lies elsewhere.
  for (const model::SubstanceGroup& g : t.substance_groups()) {
    if (std::any_of(g.atoms.begin(), g.atoms.end(), inside) ||
        std::any_of(g.parent_atoms.begin(), g.parent_atoms.end(), inside)) {
      return true;
    }
  }
  for (const model::StereoGroup& g : t.stereo_groups()) {
    if (std::any_of(g.atoms.begin(), g.atoms.end(), inside)) return true;
    for (BondId b : g.bonds) {
      // A bond number out of range is passed over, and a bond counts only with both ends inside.
      if (index(b) < t.bond_count() && inside(t.bond(b).begin) && inside(t.bond(b).end)) return true;
    }
  }
  return false;
}

// Chooses the way to copy. With one component the answer is false, and a lone atom beside others
// goes by subset. Larger components go by subset from four components upward, provided they touch
// no stereo: with three components a five-atom one goes by deletion, with four it goes by subset
// unless, say, it has a chiral atom.
bool prefers_subset_extraction(const Topology& t, std::span<const AtomId> atoms, std::size_t component_count) {
  if (component_count <= 1) return false;
  if (atoms.size() == 1) return true;
  return component_count >= 4 && !component_touches_stereo(t, atoms, {});
}

// Finds the groups that concern a set of atoms without scanning the whole list for each component.
// The index is built on the first call; later calls join the entries of the given atoms. The
// returned span points into a member buffer and holds until the next call.
std::span<const std::uint32_t> StereoGroupsByAtom::touching(const Topology& t,
                                                            std::span<const model::StereoGroup> groups,
                                                            std::span<const AtomId> atoms) {
  const std::uint64_t n = t.atom_count();
  // Built again should the list be another (the callers keep one list across their components).
  if (!built_ || built_groups_ != groups.size() || start_.size() != n + 1) {
    built_ = true;
    built_groups_ = groups.size();
    empty_.clear();
    // Counts are stored one place to the right, so that after the running sum the groups of atom a
    // lie from start_[a] up to start_[a + 1]. With three atoms, group 0 listing {0, 2} and group 1
    // listing {2}, the counts {0, 1, 0, 2} become {0, 1, 1, 3} and groups_ becomes {0, 0, 1}.
    start_.assign(n + 1, 0);
    // Each group once under each atom it lists or that begins or ends a bond it lists.
    const auto each_member = [&](auto&& f) {
      // Used once to count and once to fill. Both passes must visit the same pairs, or the fill
      // would run past the places counted for an atom.
      for (std::size_t g = 0; g < groups.size(); ++g) {
        for (AtomId a : groups[g].atoms)
          if (index(a) < n) f(index(a), g);
        for (BondId b : groups[g].bonds) {
          if (index(b) >= t.bond_count()) continue;
          f(index(t.bond(b).begin), g);
          f(index(t.bond(b).end), g);
        }
      }
    };
    each_member([&](std::uint64_t a, std::size_t) { ++start_[a + 1]; });
    for (std::uint64_t a = 0; a < n; ++a) start_[a + 1] += start_[a];
    groups_.resize(start_[n]);
    // Write positions that advance during the fill, kept apart so that start_ stays intact. The
    // last entry is the total and belongs to no atom, so it is left out.
    std::vector<std::uint32_t> at(start_.begin(), start_.end() - 1);
    // A group without members cannot be reached through an atom, so these are remembered
    // separately and added to each answer.
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (groups[g].atoms.empty() && groups[g].bonds.empty()) empty_.push_back(static_cast<std::uint32_t>(g));
    each_member([&](std::uint64_t a, std::size_t g) { groups_[at[a]++] = static_cast<std::uint32_t>(g); });
  }
  found_.assign(empty_.begin(), empty_.end());
  for (AtomId a : atoms) {
    if (index(a) >= n) continue;
    found_.insert(found_.end(), groups_.begin() + start_[index(a)], groups_.begin() + start_[index(a) + 1]);
  }
  // The same group can come in through several atoms. Sorting and removing repeats returns it once
  // and restores the order of the group list.
  std::sort(found_.begin(), found_.end());
  found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
  return found_;
}

std::vector<model::StereoGroup> component_stereo_groups(const Topology& t, std::span<const model::StereoGroup> groups,
                                                        std::span<const AtomId> atoms, bool subset,
                                                        StereoGroupsByAtom& by_atom) {
  // There is no mask here, so the atoms must be ascending.
  const Membership inside{atoms, {}};
  std::vector<model::StereoGroup> out;
  // A group that lists none of the atoms, nor a bond from one, keeps no member: it stays only when
  // it lists nothing, and those are among the groups found.
  for (std::uint32_t gi : by_atom.touching(t, groups, atoms)) {
    const model::StereoGroup& g = groups[gi];
    // The copy keeps the source numbers of its members; nothing is renumbered, unlike in the
    // extraction functions.
    model::StereoGroup copy{.id = g.id, .write_id = g.write_id, .kind = g.kind, .atoms = {}, .bonds = {}};
    std::copy_if(g.atoms.begin(), g.atoms.end(), std::back_inserter(copy.atoms), inside);
    std::copy_if(g.bonds.begin(), g.bonds.end(), std::back_inserter(copy.bonds), [&](BondId b) {
      return index(b) < t.bond_count() && inside(t.bond(b).begin) && inside(t.bond(b).end);
    });
    // Take a group with atoms {2} and bonds {7} where only atom 2 is inside. With subset it is
    // dropped, because its bond list lost everything; without subset the surviving atom is enough.
    // A group that listed nothing is kept either way.
    const bool keep = subset ? (g.atoms.empty() || !copy.atoms.empty()) && (g.bonds.empty() || !copy.bonds.empty())
                             : (g.atoms.empty() && g.bonds.empty()) || !copy.atoms.empty() || !copy.bonds.empty();
    if (keep) out.push_back(std::move(copy));
  }
  return out;
}

// Decodes signed numbers that start at 1: the size gives the atom and the sign is kept as a flag.
// With six atoms, {-3, 5} becomes atom 2 with a negative mark and atom 4 with a positive one,
// while 7 fails as out of range.
Result<std::vector<RingStereoEntry>, SmilesWriteError> parse_ring_stereo_atoms(const model::PropertyValue& value,
                                                                               std::uint64_t atom_count) {
  const std::vector<std::int32_t>* list = value.as_int_vector();
  if (list == nullptr) {
    return fail(
        SmilesWriteError::WriterStereo{"`_ringStereoAtoms` is not a signed source INT_VECT value (bad_any_cast)"});
  }
  std::vector<RingStereoEntry> out;
  out.reserve(list->size());
  for (std::int32_t c : *list) {
    if (c == 0) return fail(SmilesWriteError::WriterStereo{"`_ringStereoAtoms` cannot contain zero"});
    // Widened to 64 bits before the sign is turned, because the smallest 32-bit value has no
    // positive counterpart in 32 bits. Zero was refused above, so subtracting one cannot wrap.
    const std::uint64_t i = static_cast<std::uint64_t>(c < 0 ? -std::int64_t{c} : std::int64_t{c}) - 1;
    if (i >= atom_count) return fail(SmilesWriteError::WriterStereo{"`_ringStereoAtoms` index is out of range"});
    out.push_back({c > 0, AtomId{i}});
  }
  return out;
}

// Returns 2 if the done key is absent, 1 if it is present and listed among the computed
// properties, and 0 if it is present but not listed. perceive_component_stereo uses the number to
// decide which components to work on.
Result<std::uint8_t, SmilesWriteError> stereo_done_mode(const model::PropertyStore& props) {
  // A shared ranked form holds neither key. Otherwise one scan finds both: keys are unique, a
  // molecule's store is short, and every write asks, where two lookups each scanned it.
  if (props.empty() || props.holds_shared_rank_form()) return std::uint8_t{2};
  const model::PropertyValue* done = nullptr;
  const model::PropertyValue* list = nullptr;
  for (const model::PropertyEntry& e : props.entries()) {
    if (e.key == model::keys::k_stereochem_done) {
      done = &e.value;
    } else if (e.key == model::k_computed_props_key) {
      list = &e.value;
    }
  }
  if (done == nullptr) return std::uint8_t{2};
  if (list == nullptr) return std::uint8_t{0};
  const auto* keys = list->as_string_vector();
  // A computed list of the wrong kind is an error only if the done key exists; without that key
  // the function has already returned 2.
  if (keys == nullptr) {
    return fail(SmilesWriteError::PropertyKind{
        errors::PropertyValueError{types::PropertyValueKind::StringVector, list->kind()}});
  }
  const bool listed =
      std::any_of(keys->begin(), keys->end(), [](const auto& k) { return k == model::keys::k_stereochem_done; });
  return std::uint8_t{listed ? std::uint8_t{1} : std::uint8_t{0}};
}

namespace {

// The computed entries of `from`, in key order, stored as computed on `to` (which first loses its
// own computed entries). `translate` may rewrite a value on the way.
template <class Translate, class WrapError>
Result<void, SmilesWriteError> copy_computed(const model::PropertyStore& from, model::PropertyStore& to,
                                             Translate translate, WrapError wrap) {
  // Cleared first, so that a computed value which perception removed from the copy does not live
  // on in the destination. This happens even if there is nothing to copy afterwards.
  if (auto r = to.clear_computed(); !r) return fail(wrap(std::move(r).error()));
  auto listed = from.find_computed_list();
  if (!listed) return fail(SmilesWriteError::PropertyKind{std::move(listed).error()});
  if (!*listed || (*listed)->empty()) return {};
  const std::span<const model::PropertyText> keys = **listed;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const model::PropertyEntry& e = from.entry_by_key_order(i);
    // The list of names is skipped as an entry; what travels is the entries it names.
    if (e.key.view() == model::k_computed_props_key) continue;
    if (std::find(keys.begin(), keys.end(), e.key) == keys.end()) continue;
    QM_TRY(model::PropertyValue v, translate(e.key.view(), e.value));
    if (auto r = to.set_computed(e.key, std::move(v)); !r) return fail(wrap(std::move(r).error()));
  }
  return {};
}

// Carries the perceived fields from a copy's rows to their source rows: chiral tag, hydrogen
// fields, bond direction, bond stereo and computed properties. Row k of the copy goes to entry k
// of the source lists, so the lists must cover the copy's rows. A failure returns at once and
// leaves the rows already written as they are.
Result<void, SmilesWriteError> write_back(Topology& working, const WriterComponent& c) {
  const Topology& copy = c.topology;
  auto atom_error = [](errors::MoleculePropertyError e) {
    return SmilesWriteError::AtomProperty{model::to_atom_property_error(std::move(e))};
  };
  auto bond_error = [](errors::MoleculePropertyError e) {
    return SmilesWriteError::BondProperty{model::to_bond_property_error(e)};
  };
  const std::uint64_t copied_atoms = copy.atom_count();
  auto ring_stereo = [&](std::string_view key,
                         const model::PropertyValue& v) -> Result<model::PropertyValue, SmilesWriteError> {
    // Other keys pass through unchanged. This one holds atom numbers of the copy: with sources {4,
    // 7, 9}, the value -2 means row 1, whose source is atom 7, and is written as -8.
    if (key != k_ring_stereo_key) return v;
    QM_TRY(std::vector<RingStereoEntry> entries, parse_ring_stereo_atoms(v, copied_atoms));
    std::vector<std::int32_t> out;
    out.reserve(entries.size());
    for (const RingStereoEntry& e : entries) {
      const std::uint64_t number = index(c.atom_sources[index(e.atom)]) + 1;
      // A number that fits in the copy may grow when translated to the larger molecule, so the
      // limit is tested before the cast to 32 bits.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return fail(SmilesWriteError::WriterStereo{"`_ringStereoAtoms` index is out of range"});
      }
      out.push_back(e.positive ? static_cast<std::int32_t>(number) : -static_cast<std::int32_t>(number));
    }
    return model::PropertyValue::of_int_vector(std::move(out));
  };
  for (std::uint64_t i = 0; i < copied_atoms; ++i) {
    const model::AtomProperties& src = copy.atom(AtomId{i}).properties;
    const AtomId dst = c.atom_sources[i];
    working.mutable_atom_field(dst, &model::AtomProperties::chiral_tag) = src.chiral_tag;
    working.mutable_atom_field(dst, &model::AtomProperties::explicit_hydrogens) = src.explicit_hydrogens;
    working.mutable_atom_field(dst, &model::AtomProperties::no_implicit) = src.no_implicit;
    QM_TRY_VOID(copy_computed(src.props, working.mutable_atom_field(dst, &model::AtomProperties::props), ring_stereo,
                              atom_error));
  }
  // Bond values are carried over without translating any key.
  auto as_is = [](std::string_view, const model::PropertyValue& v) -> Result<model::PropertyValue, SmilesWriteError> {
    return v;
  };
  for (std::uint64_t j = 0; j < copy.bond_count(); ++j) {
    const model::Bond& src = copy.bond(BondId{j});
    const BondId dst = c.bond_sources[j];
    working.mutable_bond_field(dst, &model::Bond::direction) = src.direction;
    std::vector<AtomId> refs;
    if (src.stereo_atoms().size() == 2) {
      // The reference atoms are rows of the copy too, so they are translated to source atoms
      // before they are set.
      refs = {c.atom_sources[index(src.stereo_atoms()[0])], c.atom_sources[index(src.stereo_atoms()[1])]};
    } else if (src.stereo == BondStereo::Cis || src.stereo == BondStereo::Trans) {
      // Cis or Trans without two reference atoms is refused, because the mark could not be read
      // afterwards. Other values are written with an empty reference list.
      return fail(SmilesWriteError::BondProperty{errors::BondPropertyError::StereoAtomsRequired{}});
    }
    if (auto set = working.set_bond_stereo(dst, src.stereo, refs); !set)
      return fail(SmilesWriteError::WriterStereo{set.error().message()});
    QM_TRY_VOID(working.edit_bond_properties(
        dst, [&](model::PropertyStore& props) { return copy_computed(src.properties(), props, as_is, bond_error); }));
  }
  return {};
}

// Perception only removes or relabels stereo marks and derives bond stereo from directions, so a
// component with neither gives nothing that is written; it is not copied at all.
bool carries_stereo_marks(const Topology& t, std::span<const AtomId> atoms) {
  for (AtomId a : atoms) {
    // Any tag but Unspecified counts, Other included, so this test admits more than
    // component_touches_stereo does.
    if (t.atom(a).properties.chiral_tag != ChiralTag::Unspecified) return true;
    for (const model::AdjacencyEntry& e : t.neighbors(a)) {
      const model::Bond& b = t.bond(e.bond);
      // A bond direction alone is enough, since double bond stereo can be derived from it.
      // Neighbours are not tested for membership because the atoms form a whole component.
      if (b.direction != model::BondDirection::None || b.stereo > BondStereo::Any) return true;
    }
  }
  return false;
}

// Old-to-new positions of the sources of a copy's rows, ascending by source.
template <class Id>
std::vector<std::pair<std::uint64_t, std::uint64_t>> source_positions(std::span<const Id> sources) {
  // Pairs sort by source first, so sources {4, 9, 7} give (4, 0), (7, 2), (9, 1). The list is
  // sorted here and need not arrive in order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  out.reserve(sources.size());
  for (std::size_t k = 0; k < sources.size(); ++k) out.emplace_back(index(sources[k]), k);
  std::ranges::sort(out);
  return out;
}

std::optional<std::uint64_t> new_position(std::span<const std::pair<std::uint64_t, std::uint64_t>> table,
                                          std::uint64_t source) noexcept {
  // Searches by the first half of each pair, so the table must come from source_positions. In the
  // table for {4, 9, 7}, source 9 gives 1 and source 8 gives nothing.
  auto it = std::ranges::lower_bound(table, source, {}, &std::pair<std::uint64_t, std::uint64_t>::first);
  if (it == table.end() || it->first != source) return std::nullopt;
  return it->second;
}

// The molecule's rings that lie in the copy, renumbered, with the molecule's find type. A ring never
// leaves its component, so the copy is judged on the rings it has in the whole molecule, as a
// molecule of one fragment is: its stereo does not depend on what stands beside it.
Result<core::SourceRingInfo, SmilesWriteError> component_rings(const core::SourceRingInfo& whole,
                                                               const WriterComponent& c) {
  std::vector<std::uint64_t> ring_ids;
  const core::MemberRows members = whole.atom_members();
  for (AtomId a : c.atom_sources) {
    // An atom beyond the ring table's rows is taken to be in no ring.
    if (index(a) >= members.row_count()) continue;
    for (std::uint64_t r : members.row(index(a))) ring_ids.push_back(r);
  }
  // A six-membered ring is met once for each of its atoms, so repeats are removed. Ascending ids
  // keep the molecule's ring order.
  std::ranges::sort(ring_ids);
  ring_ids.erase(std::unique(ring_ids.begin(), ring_ids.end()), ring_ids.end());
  const auto atoms = source_positions(std::span<const AtomId>(c.atom_sources));
  const auto bonds = source_positions(std::span<const BondId>(c.bond_sources));
  core::IndexRows atom_rings, bond_rings;
  std::vector<std::uint64_t> row;
  const auto renumbered = [&](auto members_of_ring, const auto& table, core::IndexRows& out) {
    row.clear();
    for (std::uint64_t old : members_of_ring) {
      // The first member without a place in the copy ends the ring and nothing is stored for it.
      // The shared row buffer is emptied at the start of each call.
      const auto k = new_position(table, old);
      if (!k) return false;
      row.push_back(*k);
    }
    out.push_row(std::span<const std::uint64_t>(row));
    return true;
  };
  // The atom and bond rows of a ring are pushed in step, so row k of both tables describes the
  // same ring. If either fails, the whole result is given up, so no half-stored ring is used.
  for (std::uint64_t r : ring_ids) {
    if (!renumbered(whole.atom_rings().row(r), atoms, atom_rings) ||
        !renumbered(whole.bond_rings().row(r), bonds, bond_rings)) {
      return fail(SmilesWriteError::WriterStereo{"a ring of the molecule leaves its component"});
    }
  }
  auto state =
      core::SourceRingInfo::from_rings(c.topology.atom_count(), c.topology.bond_count(), atom_rings, bond_rings);
  if (!state) return fail(SmilesWriteError::WriterStereo{state.error().message()});
  state->set_find_type(whole.find_type());
  return *std::move(state);
}

}  // namespace

// For each component that has marks, makes a copy, assigns valences, finds rings, perceives stereo
// and writes the outcome back. The first failure ends the run, and components finished before it
// stay written.
Result<void, SmilesWriteError> perceive_component_stereo(Topology& working, std::uint8_t mode,
                                                         const core::SourceRingInfo* rings, bool clean_stereo,
                                                         const WriterComponents& components) {
  const std::size_t count = components.size();
  // The mask, the tables and the group index are shared by the components. Whoever marks an entry
  // clears it again, so the next component starts from a clean state without a full wipe.
  std::vector<std::uint8_t> mask;
  ComponentCopyTables tables;
  StereoGroupsByAtom groups_by_atom;
  for (std::size_t k = 0; k < count; ++k) {
    const auto atoms = components[k];
    if (!carries_stereo_marks(working, atoms)) continue;
    std::optional<WriterComponent> copy;
    bool extracted = true;
    if (count == 1) {
      // A molecule of one component is perceived only if it has no done mark; modes 0 and 1 leave
      // it as it is.
      if (mode != 2) continue;
      copy.emplace();
      copy->topology = working.clone();
      copy->atom_sources.resize(working.atom_count());
      // The copy is the molecule itself, so the source lists map each row to itself and the
      // write-back needs no special case.
      for (std::uint64_t i = 0; i < working.atom_count(); ++i) copy->atom_sources[i] = AtomId{i};
      copy->bond_sources.resize(working.bond_count());
      for (std::uint64_t i = 0; i < working.bond_count(); ++i) copy->bond_sources[i] = BondId{i};
      extracted = false;
    } else {
      const bool subset = prefers_subset_extraction(working, atoms, count);
      // With several components, mode 0 skips those that would be copied by deletion, while those
      // copied by subset are perceived in any mode.
      if (!subset && mode == 0) continue;
      Result<WriterComponent, SmilesWriteError> made = [&]() -> Result<WriterComponent, SmilesWriteError> {
        if (!subset) return extract_component_by_deletion(working, atoms, tables, &groups_by_atom);
        // Sized once, when the first subset copy needs it. The marks are removed after the
        // extraction even if it failed, because the failure is held in part and looked at later.
        if (mask.empty()) mask.assign(working.atom_count(), 0);
        for (AtomId a : atoms) mask[index(a)] = 1;
        auto part = extract_component_subset(working, atoms, mask);
        for (AtomId a : atoms) mask[index(a)] = 0;
        return part;
      }();
      if (!made) return fail(std::move(made).error());
      copy = *std::move(made);
    }
    auto valence = core::assign_valences(core::ValenceGraph(copy->topology), false);
    if (!valence) return fail(SmilesWriteError::WriterValence{valence.error().message()});
    std::optional<core::SourceRingInfo> own_rings;
    // There are three cases. An extracted copy takes over the molecule's rings if their kind is
    // known, and otherwise computes its own. The whole molecule computes rings only if none were
    // passed, and otherwise uses the caller's rings directly.
    if (extracted && rings != nullptr && rings->initialized() && rings->find_type() != core::RingFindType::Unknown) {
      QM_TRY(core::SourceRingInfo r, component_rings(*rings, *copy));
      own_rings = std::move(r);
    } else if (extracted || rings == nullptr) {
      // The smallest rings, as the molecule's own would be: the depth-first cycles miss a
      // three-membered ring fused to a larger one, and with it an aziridine nitrogen's configuration.
      auto r = core::compute_ring_info(core::RingGraphView::of(copy->topology), false);
      if (!r) return fail(SmilesWriteError::WriterStereo{r.error().message()});
      own_rings = *std::move(r);
    }
    // The caller's pointer is followed only if own_rings is empty, which the branches above allow
    // just for the whole molecule with rings passed in.
    const core::SourceRingInfo& ring_info = own_rings ? *own_rings : *rings;
    // The topology is moved in and comes back as the result, so the valences and rings must be
    // ready before this call, and the copy has no usable topology until the assignment below.
    auto perceived = clean_stereo ? core::assign_stereochemistry_forced(std::move(copy->topology), *valence, ring_info)
                                  : core::assign_stereochemistry_plain(std::move(copy->topology), *valence, ring_info);
    if (!perceived) return fail(SmilesWriteError::WriterStereo{perceived.error().message()});
    copy->topology = *std::move(perceived);
    QM_TRY_VOID(write_back(working, *copy));
  }
  return {};
}

// Parses each atom's ring stereo value against the full atom count and keeps only the verdict.
// Stores that are empty or in the shared ranked form are passed over.
Result<void, SmilesWriteError> check_ring_stereo_values(const Topology& topology) {
  for (const model::Atom& a : topology.atoms()) {
    if (a.properties.props.empty() || a.properties.props.holds_shared_rank_form()) continue;
    if (const model::PropertyValue* v = a.properties.props.get(k_ring_stereo_key)) {
      QM_TRY(std::vector<RingStereoEntry> ignored, parse_ring_stereo_atoms(*v, topology.atom_count()));
      static_cast<void>(ignored);
    }
  }
  return {};
}

Result<void, SmilesWriteError> prepare_component_stereo(Topology& working, std::uint8_t mode,
                                                        const core::SourceRingInfo* rings, bool isomeric,
                                                        bool clean_stereo, const WriterComponents& components) {
  // Runs before the isomeric test, so a malformed value is reported even if no stereo will be
  // written. It also means that perception starts from values already checked against the whole
  // molecule.
  QM_TRY_VOID(check_ring_stereo_values(working));
  if (!isomeric) return {};
  return perceive_component_stereo(working, mode, rings, clean_stereo, components);
}

}  // namespace quillmere::smiles
