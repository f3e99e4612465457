// Chiral tags from 3D structure: tetrahedral tags from signed volumes and, when enabled, square-
// planar, trigonal-bipyramidal and octahedral classes from the arrangement of all neighbours.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

/// The environment switch of non-tetrahedral stereo: on unless it holds exactly "0".
inline constexpr const char* k_nontetrahedral_stereo_switch = "ZUD_ENABLE_NONTETRAHEDRAL_STEREO";

/// Reads the switch now; nothing is cached.
[[nodiscard]] bool nontetrahedral_stereo_enabled();

struct StructureTagResult {
  std::optional<std::uint64_t> conformer_id;  // the conformer used; none when there was none
  model::Topology topology;                   // the input itself when no 3D pass ran
  bool ran_3d = false;
};

/// Sets chiral tags from the 3D coordinates of conformer `conformer_id` (the first one when
/// negative). Atoms keep their tags unless `replace_existing_tags`; a tag set on an atom that had
/// neither a tag nor a wedge or dash starting at it is marked "_NonExplicit3DChirality". A conformer
/// whose 3D flag is clear is used without changing anything. Errors: `InvalidTopology`,
/// `DuplicateConformerId`, `ConformerNotFound`, `ConformerAtomCountMismatch`, `InvalidValence`,
/// `InvalidValenceValue`, `ZeroLengthVector`, `StereoOrder`, `AtomProperty`.
[[nodiscard]] Result<StructureTagResult, errors::StereoError> assign_chiral_tags_from_structure(
    const model::Topology& topology, std::span<const model::Conformer3D> conformers, const ValenceRows& rows,
    std::int32_t conformer_id, bool replace_existing_tags);

/// The tetrahedral tags, other than the one its stored neighbour order gives, that `atom` (four
/// neighbours, each a counted one) takes from `positions` when its neighbours come in another
/// order, each given against the stored order. A centre its neighbours stand around reads alike in
/// every order: the list is empty. One they leave outside their tetrahedron (an inverted centre of
/// a strained frame) reads as its first three neighbours say, so a reader that numbers the atoms
/// otherwise may read another tag, or none. Empty for any other atom, and for a neighbour at the
/// atom's point or two at one point. `positions` holds one point per atom.
[[nodiscard]] std::vector<types::ChiralTag> tetrahedral_tags_in_other_orders(const model::Topology& topology,
                                                                             std::span<const model::Point3D> positions,
                                                                             AtomId atom);

/// A point for `atom` (as for `tetrahedral_tags_in_other_orders`) from which every three of its
/// neighbours, read first, span a volume of at least `clearance` with the hand its stored order reads
/// from `positions`, so that readers in any order, whatever flat band they allow, read that tag: its
/// own point moved towards its neighbours' centroid, inside their tetrahedron, as little as that takes.
/// None when its own point does so already, when its stored order reads no tag, and when its
/// neighbours' tetrahedron has the other hand or too little volume (no point then does).
[[nodiscard]] std::optional<model::Point3D> point_read_alike_in_every_order(const model::Topology& topology,
                                                                            std::span<const model::Point3D> positions,
                                                                            AtomId atom, double clearance);

/// The square-planar, trigonal-bipyramidal or octahedral class and permutation number of an atom of
/// atomic number 15 or more with 3 to 6 neighbours, from the opposite pairs among its neighbour
/// directions; none when the arrangement fits no class or a wavy bond starts at the atom.
/// `positions` holds one point per atom. A neighbour at the atom's own position is `ZeroLengthVector`.
[[nodiscard]] Result<std::optional<std::pair<types::ChiralTag, std::uint32_t>>, errors::StereoError>
classify_nontetrahedral_center(const model::Topology& topology, std::span<const model::Point3D> positions, AtomId atom);

}  // namespace quillmere::core
