// Permutation swap count: how many exchanges turn one neighbour order into another. Only its parity
// matters to callers, which use it to carry a chiral sense from one order to the other.
#pragma once

#include <cstdint>
#include <span>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::core {

/// Walks the reference and swaps each missing value into place in a copy of the probe, counting the
/// swaps. Lists of different lengths fail with `PermutationLength` before anything is compared; a
/// reference value the rest of the probe lacks fails with `MissingProbeValue` at its position.
[[nodiscard]] Result<std::uint32_t, errors::TetrahedralStereoError> count_permutation_swaps(
    std::span<const std::uint64_t> reference, std::span<const std::uint64_t> probe);

[[nodiscard]] Result<std::uint32_t, errors::TetrahedralStereoError> count_permutation_swaps(
    std::span<const AtomId> reference, std::span<const AtomId> probe);

[[nodiscard]] Result<std::uint32_t, errors::TetrahedralStereoError> count_permutation_swaps(
    std::span<const BondId> reference, std::span<const BondId> probe);

}  // namespace quillmere::core
