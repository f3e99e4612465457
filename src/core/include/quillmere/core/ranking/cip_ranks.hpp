// CIP-style atom ranking for stereo perception: starting invariants refined pass by pass with the
// ranks of each atom's neighbours (weighted by bond order) and its hydrogen count.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/ranking/cip_invariants.hpp"
#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// The checks the ranking relies on, stopping at the first failure: a valid topology, both valence
/// rows of atom-count length, no negative implicit count (low 8 bits, signed) on an atom that takes
/// implicit hydrogens, atom map numbers below 2^31 and at most 15 neighbours per atom.
[[nodiscard]] Result<void, errors::AtomInvariantError> validate_cip_rank_inputs(const model::Topology& topology,
                                                                                const ValenceRows& valence);

/// Refines one invariant per atom into dense ranks (0 the lowest; tied atoms share a rank). With
/// `seed_with_invariants` false the entries restart from [atomic number, first rank]. Query rows,
/// when given (one per atom), suppress the hydrogen count of atoms whose predicate is explicit.
/// The caller has run `validate_cip_rank_inputs`; reported here are the invariant count, an
/// invariant outside the signed 32-bit range and a bond order the ranking has no weight for.
[[nodiscard]] Result<std::vector<std::uint32_t>, errors::AtomInvariantError> iterate_cip_ranks(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens,
    std::span<const std::uint64_t> invariants, bool seed_with_invariants,
    std::optional<std::span<const model::QueryAtom>> query_atoms);

/// The standard ranking: input checks, the query-state check when one is given, the element,
/// isotope and map-number invariants, then the refinement.
[[nodiscard]] Result<std::vector<std::uint32_t>, errors::AtomInvariantError> cip_rank_atoms(
    const model::Topology& topology, const ValenceRows& valence, std::optional<QueryStateView> query_state);

}  // namespace quillmere::core
