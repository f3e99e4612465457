// Enhanced stereo groups and single-bond directions: pruning members without stereo, collecting
// CXSMILES group references, clearing wedges after perception, and per-group atom lists for writers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_value.hpp"
#include "quillmere/model/stereo_group.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

using errors::StereoGroupOpError;

/// Drops the atoms without a chiral tag and the bonds without atropisomer stereo from every group.
/// A group that lost a member loses its `write_id`; one left without atoms is removed. The groups
/// kept are checked against the rows as every stored list is.
[[nodiscard]] Result<void, errors::TopologyError> cleanup_stereo_groups(model::Topology& topology);

/// Groups collected from CXSMILES references, with one key (kind + 10 x number) per group and the
/// group of each key, so that each reference finds its group in constant time.
struct CxStereoGroups {
  std::vector<model::StereoGroup> groups;
  std::vector<std::uint64_t> keys;
  std::unordered_map<std::uint64_t, std::size_t> group_of_key;

  friend bool operator==(const CxStereoGroups&, const CxStereoGroups&) = default;
};

/// Adds one reference's atoms to `state`: to the group with the same key (appended, the group's
/// bonds cleared) or as a new group. Returns false, changing nothing, when there are no atoms.
/// `tracker` is the graph property "_sgTracker" when the molecule has one: such a molecule is
/// refused, as is a state whose groups and keys differ in number. On failure `state` is unchanged.
[[nodiscard]] Result<bool, StereoGroupOpError> add_cx_stereo_group_atoms(CxStereoGroups& state,
                                                                         const model::PropertyValue* tracker,
                                                                         model::StereoGroupKind kind,
                                                                         std::uint32_t number,
                                                                         std::span<const AtomId> atoms);

/// A copy with every single bond's direction cleared (with `only_wedge_flags`, the double-bond
/// directions 3 and 4 stay); a wavy bond is marked "_UnknownStereo" = 1 first.
[[nodiscard]] Result<model::Topology, StereoGroupOpError> clear_single_bond_directions(const model::Topology& topology,
                                                                                       bool only_wedge_flags);
/// The same on a topology the caller gives up, changed in place instead of copied (a read's rows
/// carry a property block per bond, so the copy costs more than the clearing).
[[nodiscard]] Result<model::Topology, StereoGroupOpError> clear_single_bond_directions(model::Topology&& topology,
                                                                                       bool only_wedge_flags);

/// One atom list per group: its atoms, then for each bond those of its two atoms that carry a wedge
/// or dash on another bond, or another bond that `bond_marks` (indexed by bond, -1 = unmarked)
/// marks. No atom is listed twice by the bond pass.
[[nodiscard]] Result<std::vector<std::vector<AtomId>>, StereoGroupOpError> copy_stereo_groups_for_atoms(
    const model::Topology& topology, std::span<const model::StereoGroup> groups,
    std::optional<std::span<const std::int32_t>> bond_marks = std::nullopt);

/// The atoms and bonds that control an atropisomer bond: both sides of it, or none when an end has
/// no other bond. Fails with `InvalidTopology`, `BondOutOfRange`, and `BadIndex` when an adjacency
/// row names a bond that does not touch its atom.
[[nodiscard]] Result<std::optional<AtropisomerSides>, StereoGroupOpError> bond_atropisomer_atoms_and_bonds(
    const model::Topology& topology, BondId bond);

}  // namespace quillmere::core
