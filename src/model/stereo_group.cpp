// Stereo groups: merging absolute groups and carrying groups through a topology edit.
#include "quillmere/model/stereo_group.hpp"

#include <algorithm>

#include "row_marks.hpp"

namespace quillmere::model {
namespace {

using detail::marked;

// Drops the first occurrence of every marked row from `ids` and maps the rest through the table.
// `dropped` is scratch with one flag per mark, all clear on entry and on return. False when a kept
// member does not map.
template <class Id>
bool filter_and_map(std::vector<Id>& ids, std::span<const std::uint8_t> marks, std::vector<std::uint8_t>& dropped,
                    RowTableView old_to_new) {
  std::vector<Id> kept;
  kept.reserve(ids.size());
  bool all_mapped = true;
  for (Id id : ids) {
    const std::uint64_t row = index(id);
    if (marked(marks, row) && !dropped[row]) {
      dropped[row] = 1;
      continue;
    }
    const auto to = mapped_row(old_to_new, row);
    if (!to) all_mapped = false;
    kept.push_back(Id{to.value_or(0)});
  }
  for (Id id : ids)
    if (index(id) < dropped.size()) dropped[index(id)] = 0;
  ids = std::move(kept);
  return all_mapped;
}

}  // namespace

std::vector<StereoGroup> merge_absolute_stereo_groups(std::vector<StereoGroup> groups) {
  const auto absolute = std::ranges::count(groups, StereoGroupKind::Absolute, &StereoGroup::kind);
  if (absolute < 2) return groups;

  std::vector<StereoGroup> out;
  out.reserve(groups.size() - static_cast<std::size_t>(absolute) + 1);
  StereoGroup merged{.id = std::nullopt, .write_id = 0, .kind = StereoGroupKind::Absolute, .atoms = {}, .bonds = {}};
  // Each absolute group goes in front of what the earlier ones gave, so walk them from the last.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    if (it->kind != StereoGroupKind::Absolute) continue;
    merged.atoms.insert(merged.atoms.end(), it->atoms.begin(), it->atoms.end());
    merged.bonds.insert(merged.bonds.end(), it->bonds.begin(), it->bonds.end());
  }
  for (StereoGroup& g : groups)
    if (g.kind != StereoGroupKind::Absolute) out.push_back(std::move(g));
  out.push_back(std::move(merged));
  return out;
}

std::vector<StereoGroup> filter_stereo_groups_after_edit(std::span<const StereoGroup> groups,
                                                         std::span<const std::uint8_t> removed_atoms,
                                                         std::span<const std::uint8_t> removed_bonds,
                                                         RowTableView atom_old_to_new, RowTableView bond_old_to_new) {
  std::vector<StereoGroup> out;
  out.reserve(groups.size());
  std::vector<std::uint8_t> atom_dropped(removed_atoms.size(), 0);
  std::vector<std::uint8_t> bond_dropped(removed_bonds.size(), 0);
  for (const StereoGroup& g : groups) {
    StereoGroup copy = g;
    // Both lists are always filtered, so the scratch flags are clear again for the next group.
    const bool atoms_ok = filter_and_map(copy.atoms, removed_atoms, atom_dropped, atom_old_to_new);
    const bool bonds_ok = filter_and_map(copy.bonds, removed_bonds, bond_dropped, bond_old_to_new);
    if (copy.atoms.empty() && copy.bonds.empty()) continue;
    if (!atoms_ok || !bonds_ok) continue;
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace quillmere::model
