// Legacy stereo perception: R/S codes of tagged centres and Z/E of directed double bonds from
// CIP-style ranks, the structural test for possible centres, and the clean-up of stereo marks that
// cannot be real.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/ranking/cip_invariants.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/adjacency.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

class KnownCouplings;

using errors::StereoPerceptionError;

/// Whether the atom could be a tetrahedral stereo centre from its bonds, hydrogens and element
/// alone (neighbour ranks are not compared). Reports `StereoOrder` for a bond of its row that does
/// not touch it, and `Valence` for an unreadable implicit count or, for three-connected sulfur and
/// selenium, explicit valence.
[[nodiscard]] Result<bool, StereoPerceptionError> legacy_chirality_possible(const model::Topology& topology,
                                                                            const ValenceRows& valence,
                                                                            const SourceRingInfo& rings, AtomId atom);

/// The degree of every atom in [first, end); 0 for an atom beyond the adjacency.
[[nodiscard]] std::vector<std::uint64_t> collect_atom_degrees(const model::Adjacency& adjacency, std::uint64_t first,
                                                              std::uint64_t end);

/// Clears wedges between two untagged atoms (unless the begin atom carries an atropisomer bond) and
/// slash/backslash marks next to unlabelled double bonds that no labelled double bond beyond needs.
void clear_meaningless_bond_directions(model::Topology& topology);

/// Runs the ring stereo relation search with these ranks, applies its property updates to the
/// atoms and returns its keep flags (one per atom). Reports `PotentialStereo` and `AtomProperty`.
[[nodiscard]] Result<std::vector<std::uint8_t>, StereoPerceptionError> apply_potential_stereo_updates(
    model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, const SourceRingInfo& rings,
    std::span<const std::uint32_t> ranks);

/// The end of an assignment with cleaning: ring stereo properties refreshed, tags without a code
/// that no ring stereo relation keeps removed (a lone bracket hydrogen of such a neutral,
/// non-aromatic atom becomes implicit), `Any` dropped from terminal double bonds, meaningless
/// directions cleared, atropisomer stereo groups rebuilt and the groups pruned. Ring information is
/// computed into `ring_cache` unless `rings_in_use` is the symmetrised kind. `ranks` may be empty.
[[nodiscard]] Result<void, StereoPerceptionError> legacy_stereo_cleanup(model::Topology& topology,
                                                                        const ValenceRows& valence,
                                                                        const SourceRingInfo& rings_in_use,
                                                                        std::optional<SourceRingInfo>& ring_cache,
                                                                        std::span<const std::uint32_t> ranks);

/// `cip_rank_atoms`, then every atom's rank stored as the computed `UInt` property "_CIPRank".
[[nodiscard]] Result<std::vector<std::uint32_t>, StereoPerceptionError> assign_cip_ranks_legacy(
    model::Topology& topology, const ValenceRows& valence, std::optional<QueryStateView> query_state);

/// Labels tetrahedral centres "R"/"S" ("_CIPCode") and directed double bonds Z/E/Any in place,
/// re-ranking with the labels found so far while that decides more. `clean` first removes computed
/// stereo properties and impossible double-bond marks and ends with the clean-up; `flag_possible`
/// lets possible centres and unmarked candidate double bonds start the assignment and marks possible
/// centres with "_ChiralityPossible". Ring information is computed into `ring_cache` when
/// `ring_info` is not usable. `cages`, when given, holds the bridgehead couplings of this graph for
/// the clean-up's cages. On an error the topology may hold part of the changes.
[[nodiscard]] Result<void, StereoPerceptionError> assign_stereochemistry_legacy(
    model::Topology& topology, const ValenceRows& valence, const SourceRingInfo& ring_info,
    std::optional<QueryStateView> query_state, bool clean, bool flag_possible,
    std::optional<SourceRingInfo>& ring_cache, KnownCouplings* cages = nullptr);

/// The assignment on a topology taken by value, with a ring cache of its own; the changed topology,
/// or the error (the topology is then dropped).
[[nodiscard]] Result<model::Topology, StereoPerceptionError> assign_stereochemistry_with_flags(
    model::Topology topology, const ValenceRows& valence, const SourceRingInfo& ring_info, bool clean,
    bool flag_possible);

/// Cleaning and flagging, with the caller's query state (and bridgehead couplings, when known).
[[nodiscard]] Result<model::Topology, StereoPerceptionError> assign_stereochemistry_clean_flagged(
    model::Topology topology, const ValenceRows& valence, const SourceRingInfo& ring_info,
    std::optional<QueryStateView> query_state, KnownCouplings* cages = nullptr);

/// Neither cleaning nor flagging.
[[nodiscard]] Result<model::Topology, StereoPerceptionError> assign_stereochemistry_plain(
    model::Topology topology, const ValenceRows& valence, const SourceRingInfo& ring_info);

/// The readers' and sanitizers' name for the assignment with both flags set: tags that cannot be
/// stereo are removed on the way.
[[nodiscard]] inline Result<model::Topology, StereoPerceptionError> assign_stereochemistry_forced(
    model::Topology topology, const ValenceRows& valence, const SourceRingInfo& ring_info,
    std::optional<QueryStateView> query_state = std::nullopt, KnownCouplings* cages = nullptr) {
  return assign_stereochemistry_clean_flagged(std::move(topology), valence, ring_info, query_state, cages);
}

}  // namespace quillmere::core
