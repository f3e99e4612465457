// Fragments: a chosen set of atoms copied into a molecule of its own, and a molecule split into one
// sanitized molecule per connected component.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/graph/conformer_view.hpp"
#include "quillmere/core/rings/paths.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

using errors::FragmentCopyError;
using errors::FragmentRebuildError;
using errors::MoleculeCopyError;
using errors::SubsetMappingError;

/// A molecule copied out of a source, with the rows it came from.
struct MoleculeFragment {
  model::Topology topology;
  model::CoordinateBlock coordinates;
  model::PropertyStore properties;
  std::optional<SourceRingInfo> ring_info;  // never set by the copies here
  model::IndexRemap remap;                  // source rows to fragment rows
  std::vector<std::uint64_t> source_atoms;  // fragment atom i is source atom source_atoms[i]
};

/// The fast copy: only the chosen atoms (indices past the atom count are ignored), the bonds among
/// them, the substance groups wholly inside and the stereo groups that touch them, then a full
/// sanitize. The fragment has an empty property store and conformers without properties.
[[nodiscard]] Result<MoleculeFragment, MoleculeCopyError> copy_atom_subset(const model::Topology& topology,
                                                                           const CoordinateView& coordinates,
                                                                           std::span<const std::uint64_t> atoms);

/// One fragment per component, in component order: the whole molecule for one component, else the
/// fast copy or a copy with the other atoms deleted (which keeps properties and leaves sanitizing to
/// the caller), by the component's size, count, stereo and group membership.
[[nodiscard]] Result<std::vector<MoleculeFragment>, FragmentCopyError> copy_fragments(
    const model::Topology& topology, const CoordinateView& coordinates, const model::PropertyStore& properties,
    ConnectedComponents components);

/// Every connected component as a molecule of its own, computed properties cleared and sanitized.
/// Per-row SD property lists are the caller's to carry through each fragment's remap.
[[nodiscard]] Result<std::vector<MoleculeFragment>, FragmentRebuildError> split_fragments(
    const model::Topology& topology, const model::CoordinateBlock& coordinates, const model::PropertyStore& properties);

/// Maps a group's atom list through an old-to-new map, in list order; the first atom without an
/// entry is `MissingAtomMapping`.
[[nodiscard]] Result<std::vector<AtomId>, SubsetMappingError> map_group_atoms(
    SubstanceGroupId group, errors::SubstanceGroupAtomList list, std::span<const AtomId> atoms,
    const std::map<std::uint64_t, std::uint64_t>& old_to_new);

}  // namespace quillmere::core
