// The relevant cycles of a molecule's ring systems that run through candidate atoms only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "quillmere/core/graph/index_rows.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core::detail {

/// The cycles that lie in some minimum cycle basis of a ring system (the union of all such bases)
/// and whose atoms all have `candidate` set, of a size some ring of `atom_rings` in the same system
/// has. The systems are those of the bonds of `bond_rings`; `candidate` has one flag per atom. The
/// set depends on the molecule alone, not on which of equal rings the ring finder kept. Empty when
/// every such cycle is a ring of `atom_rings`, which the caller keeps already. Nothing when a system
/// holding three or more candidate atoms is too large, or the paths and cycles to list pass a bound
/// of a few per ring bond, or the ring bonds make no simple graph: the caller keeps its own rings
/// then.
[[nodiscard]] std::optional<IndexRows> relevant_candidate_cycles(const model::Topology& topology,
                                                                 const CompactIndexRows& atom_rings,
                                                                 const CompactIndexRows& bond_rings,
                                                                 std::span<const std::uint8_t> candidate);

/// The same cycles listed from the cycle families of every system, with neither test below first.
[[nodiscard]] std::optional<IndexRows> listed_relevant_candidate_cycles(const model::Topology& topology,
                                                                        const CompactIndexRows& atom_rings,
                                                                        const CompactIndexRows& bond_rings,
                                                                        std::span<const std::uint8_t> candidate);

/// Whether the listing would hold rings of `atom_rings` only, and stay within its bound: every simple
/// cycle through candidate atoms alone, of a size a ring of its system has, is such a ring. Run
/// through the whole cycle space of each connected set of ring bonds, so only for sets of up to ten
/// independent cycles and 64 bonds (peri-fused cores, porphyrins). False says nothing: the listing
/// is needed then.
[[nodiscard]] bool kept_rings_hold_relevant_cycles(const model::Topology& topology, const CompactIndexRows& atom_rings,
                                                   const CompactIndexRows& bond_rings,
                                                   std::span<const std::uint8_t> candidate);

}  // namespace quillmere::core::detail
