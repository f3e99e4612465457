// The explicit valences alone of every atom of a topology, for a reader that records them before
// anything else is known and needs no hydrogen counts.
#pragma once

#include <cstdint>
#include <vector>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// `compute_explicit_valence` of every atom in row order, lenient, into `out` (resized to the atom
/// count; its block is reused): the values and the first failing atom's error are those of asking
/// each atom alone. The bonds are summed in one pass, as `assign_valences_of_valid` sums them.
[[nodiscard]] Result<void, errors::ValenceError> lenient_explicit_valences_of_valid(const model::Topology& topology,
                                                                                    std::vector<std::int32_t>& out);

}  // namespace quillmere::core
