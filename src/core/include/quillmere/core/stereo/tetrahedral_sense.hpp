// The sense of a tetrahedral tag read against another order of the centre's ligands.
#pragma once

#include <optional>
#include <span>

#include "quillmere/model/topology.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::core {

/// Whether `order` is an odd permutation of the order a tag on the centre reads: its neighbours in
/// adjacency order, then the centre itself standing for its one implicit hydrogen or lone pair.
/// `order` holds the centre only when the centre has three neighbours. Nothing when `order` is not
/// those ligands.
[[nodiscard]] std::optional<bool> odd_against_tag_order(const model::Topology& topology, AtomId centre,
                                                        std::span<const AtomId> order);

/// Whether the centre's tag reads clockwise for `order` (looking from the first ligand, the others
/// turn clockwise), with `order` as above. Nothing when the centre holds neither tetrahedral sense
/// or `order` is not its ligands.
[[nodiscard]] std::optional<bool> clockwise_for(const model::Topology& topology, AtomId centre,
                                                std::span<const AtomId> order);

}  // namespace quillmere::core
