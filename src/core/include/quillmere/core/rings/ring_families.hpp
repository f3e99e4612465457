// Ring families of a molecule: its bonds as a decomposition graph, the unique ring families and the
// relevant-cycle count in atom and bond terms.
#pragma once

#include <cstdint>

#include "quillmere/core/graph/index_rows.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// Which bonds join the ring-family graph besides the covalent ones; `Zero` bonds never do.
struct RingSearchParams {
  bool include_dative_bonds = false;
  bool include_hydrogen_bonds = false;
};

/// One atom row and one bond row per unique ring family, in decomposition order, and the count.
struct RingFamilyAssignment {
  IndexRows atom_families;
  IndexRows bond_families;
  std::uint64_t relevant_cycle_count = 0;
  friend bool operator==(const RingFamilyAssignment&, const RingFamilyAssignment&) = default;
};

/// Decomposes the molecule's bond graph into unique ring families. Reports an invalid topology,
/// a decomposition failure (`RingDecomposer`), and a count that is not a whole number from 0 to
/// 4294967295 (`RelevantCycleCountOutOfRange`). A molecule without atoms has no families.
[[nodiscard]] Result<RingFamilyAssignment, errors::RingError> compute_ring_families(const model::Topology& topology,
                                                                                    const RingSearchParams& params);

}  // namespace quillmere::core
