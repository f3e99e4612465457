// Canonical ranking on ring counts: how many depth-first rings of the bare graph hold each atom,
// found without storing the rings, and the ranks made from those counts (all the ranking reads of
// the rings), for callers such as the SMILES writer that would otherwise store rings to rank once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/core/ranking/canonical_rank.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// How many of the cycles `compute_ring_info_for_graph` finds for the topology hold each atom, one
/// count per atom in `counts`, from the same walk without storing the cycles. Fails where storing
/// them would: `Value` "ring table exceeds 32-bit indices".
[[nodiscard]] Result<void, RingError> count_graph_rings(const model::Topology& topology,
                                                        std::vector<std::uint32_t>& counts);

/// `rank_graph_atoms` from those counts (one per atom) and the caller's lenient implicit-hydrogen
/// row for this very topology: the same ranks.
[[nodiscard]] Result<AtomRanks, CanonicalRankError> rank_graph_atoms(const model::Topology& topology,
                                                                     std::span<const std::uint32_t> ring_counts,
                                                                     std::span<const std::int32_t> implicit_hydrogens,
                                                                     const RankOptions& options,
                                                                     std::span<const std::uint32_t> written_keys = {},
                                                                     std::span<const RankBondMark> bond_marks = {});

/// Whether `count_graph_rings` cannot fail for the topology: a walk closes at most one ring per bond,
/// none longer than the atom count, so below that bound its table keeps to 32-bit indices. Where it
/// cannot fail, the counting may wait until something reads the counts.
[[nodiscard]] bool graph_ring_counts_cannot_fail(const model::Topology& topology) noexcept;

/// `rank_graph_atoms` from the topology's ring bond flags instead of its ring counts: one flag per
/// bond, 1 for a bond on a cycle of the graph with every bond taking part, as the SMILES writer's
/// bridge walk gives them where no bond is left out. Whether an atom is on a ring is all most
/// rankings read of the rings (an atom is held by a depth-first ring exactly when one of its bonds
/// is on a cycle); the counts are found only for a tie among ring atoms that needs them. For a
/// topology where counting cannot fail; the same ranks. They are written into `storage`, so that a
/// caller that ranks molecule after molecule can hand back the last row and keep its capacity.
[[nodiscard]] Result<AtomRanks, CanonicalRankError> rank_graph_atoms_on_ring_bonds(
    const model::Topology& topology, std::span<const std::uint8_t> ring_bonds,
    std::span<const std::int32_t> implicit_hydrogens, const RankOptions& options,
    std::span<const std::uint32_t> written_keys = {}, std::span<const RankBondMark> bond_marks = {},
    AtomRanks storage = {});

}  // namespace quillmere::core
