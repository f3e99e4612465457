// Enhanced stereo groups: sets of stereo atoms and bonds whose configurations are known together.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/model/index_remap.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::model {

/// How the configurations of a group's members are known.
enum class StereoGroupKind : std::uint8_t {
  Absolute = 0,  // known absolutely
  Or = 1,        // one of the two enantiomeric sets, unknown which
  And = 2,       // both enantiomeric sets, as a mixture
};

[[nodiscard]] constexpr std::string_view name(StereoGroupKind k) noexcept {
  switch (k) {
    case StereoGroupKind::Absolute:
      return "Absolute";
    case StereoGroupKind::Or:
      return "Or";
    case StereoGroupKind::And:
      return "And";
  }
  return "Absolute";
}

/// One stereo group. Duplicates, empty groups and several groups of one kind are all allowed.
struct StereoGroup {
  std::optional<std::uint32_t> id{};
  std::uint32_t write_id = 0;  // the number written out; 0 in a merged group
  StereoGroupKind kind = StereoGroupKind::Absolute;
  std::vector<AtomId> atoms{};
  std::vector<BondId> bonds{};

  /// Copies a list of groups; every field is copied, in order.
  [[nodiscard]] static std::vector<StereoGroup> clone_all(std::span<const StereoGroup> groups) {
    return {groups.begin(), groups.end()};
  }

  friend bool operator==(const StereoGroup&, const StereoGroup&) = default;
};

/// Lists of groups are equal when they have the same groups in the same order.
[[nodiscard]] inline bool stereo_groups_eq(std::span<const StereoGroup> a, std::span<const StereoGroup> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

/// Merges every `Absolute` group into one new group appended after the others (no id, write id 0),
/// when there are at least two. The merged lists hold the last absolute group's members first, each
/// group's own members in their order; repeats are kept. With fewer than two, the list comes back as is.
[[nodiscard]] std::vector<StereoGroup> merge_absolute_stereo_groups(std::vector<StereoGroup> groups);

/// The groups that survive a topology edit, renumbered. `removed_atoms` and `removed_bonds` are the
/// edit's removal marks by row (non-zero: removed; a row beyond the marks counts as kept). One
/// occurrence of each removed row leaves a group; a group left with no members is dropped, and so is
/// a group with any remaining member that the tables do not map. Survivors keep their order.
[[nodiscard]] std::vector<StereoGroup> filter_stereo_groups_after_edit(std::span<const StereoGroup> groups,
                                                                       std::span<const std::uint8_t> removed_atoms,
                                                                       std::span<const std::uint8_t> removed_bonds,
                                                                       RowTableView atom_old_to_new,
                                                                       RowTableView bond_old_to_new);

}  // namespace quillmere::model
