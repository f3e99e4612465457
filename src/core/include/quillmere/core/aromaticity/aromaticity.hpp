// Aromaticity perception: which rings of a molecule are aromatic under a model, returned as a new
// topology with aromatic atoms and bonds flagged and the number of aromatic rings.
#pragma once

#include <cstdint>
#include <optional>

#include "quillmere/core/aromaticity/aromatic_donors.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// `Rdkit`: candidate rings of any size tested as fused systems; `Simple`: 5- and 6-membered rings
/// each alone; `Mdl`: carbon and nitrogen rings of one-electron donors in fused systems of at least
/// six atoms; `Mmff94`: the force field's own rule; `Custom`: refused.
using errors::AromaticityModel;

struct AromaticityParams {
  AromaticityModel model = AromaticityModel::Rdkit;
};

struct AromaticityResult {
  model::Topology topology;
  std::uint64_t aromatic_ring_count = 0;
};

/// Perceives aromaticity under `model` on a copy of the topology; the input is never changed. The
/// ring-candidate models only add flags: atoms and bonds flagged before stay flagged, and flagged
/// Single and Double bonds become Aromatic. A query state must mirror the topology row by row
/// (`InvalidQueryState`); valence rows, when given, must have one non-negative value per atom and
/// are otherwise computed in strict mode (`Mdl` always computes them). The result is checked to
/// keep the atom and bond rows and to count no more rings than the ring state holds.
[[nodiscard]] Result<AromaticityResult, errors::AromaticityError> set_aromaticity(
    const model::Topology& topology, const SourceRingInfo& rings, AromaticityModel model,
    std::optional<QueryState> query = std::nullopt, const ValenceRows* valence_rows = nullptr);

/// The topology is valid and the ring state initialised and shaped for it: member rows per atom and
/// bond, as many bond rings as atom rings, each ring's lists of equal length and in range.
[[nodiscard]] Result<void, errors::AromaticityError> check_aromaticity_inputs(const model::Topology& topology,
                                                                              const SourceRingInfo& rings);

/// The ring-candidate perception of `Rdkit` (0, 0, fused) and `Simple` (5, 6, single rings): rings
/// within the size bounds (0: no bound) whose atoms are all candidates, not all dummies, tested as
/// fused systems or each alone.
[[nodiscard]] Result<AromaticityResult, errors::AromaticityError> perceive_default_aromaticity(
    const model::Topology& topology, const SourceRingInfo& rings, std::uint64_t min_ring_size,
    std::uint64_t max_ring_size, bool use_fused_systems, std::optional<QueryState> query = std::nullopt,
    const ValenceRows* valence_rows = nullptr);

/// One bond list per ring, following its atom order and closing back to the first atom; a pair
/// without a bond is `ExpectedRingBondNotFound`.
[[nodiscard]] Result<IndexRows, errors::AromaticityError> ring_bonds_from_atoms(const model::Topology& topology,
                                                                                const IndexRows& rings);

}  // namespace quillmere::core
