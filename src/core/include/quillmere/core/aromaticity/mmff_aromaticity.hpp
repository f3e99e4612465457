// The MMFF94 aromaticity model: the force field's ring rule, ring by ring, repeated until the answer
// settles; aromatic rings get Aromatic bonds and their heteroatoms keep their hydrogens explicitly.
#pragma once

#include <cstdint>
#include <optional>

#include "quillmere/core/aromaticity/aromatic_donors.hpp"
#include "quillmere/core/aromaticity/aromaticity.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// A ring is aromatic when its pi electrons (ring double bonds, exocyclic double bonds to atoms
/// already aromatic, one lone pair of a heteroatom in an odd ring) number 4n + 2 with n >= 1 and
/// every ring carbon and nitrogen is Sp2. A ring waits while an exocyclic multiple bond leads into a
/// ring not yet evaluated. With `kekulize_first`, aromatic input is kekulized (default parameters)
/// first. The count is one more than the number of rings whose atoms all end aromatic.
[[nodiscard]] Result<AromaticityResult, errors::AromaticityError> perceive_mmff94_aromaticity(
    const model::Topology& topology, const SourceRingInfo& rings, std::optional<QueryState> query = std::nullopt,
    bool kekulize_first = true);

/// The implicit hydrogens the atom needs at the given explicit valence (lenient rules).
[[nodiscard]] Result<std::int32_t, errors::ValenceError> implicit_hydrogens_for_valence(const model::Topology& topology,
                                                                                        AtomId atom,
                                                                                        std::int32_t explicit_valence);

}  // namespace quillmere::core
