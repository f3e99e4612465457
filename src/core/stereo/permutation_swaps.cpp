/*
 * Finds how many pairwise exchanges turn the probe order into the reference order. The three
 * public overloads, for plain integers, atom ids and bond ids, pass their spans to one template,
 * which works on its own copy and leaves the caller's data unchanged.
 */
#include "quillmere/core/stereo/permutation_swaps.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace quillmere::core {
namespace {

template <class T>
Result<std::uint32_t, errors::TetrahedralStereoError> count_swaps(std::span<const T> reference,
                                                                  std::span<const T> probe) {
  // Comparing lengths first lets the loop index both sequences by the same k.
  if (reference.size() != probe.size())
    return fail(
        errors::TetrahedralStereoError::PermutationLength{.reference = reference.size(), .probe = probe.size()});
  std::vector<T> copy(probe.begin(), probe.end());
  std::uint32_t swaps = 0;
  for (std::size_t k = 0; k < reference.size(); ++k) {
    if (copy[k] == reference[k]) continue;
    // Positions before k are settled, so the search starts at k. For reference 1,2,3 and probe
    // 3,1,2, the copy becomes 1,3,2 and then 1,2,3, which is two swaps.
    const auto found = std::find(copy.begin() + static_cast<std::ptrdiff_t>(k), copy.end(), reference[k]);
    if (found == copy.end()) return fail(errors::TetrahedralStereoError::MissingProbeValue{.reference_position = k});
    std::swap(copy[k], *found);
    ++swaps;
  }
  return swaps;
}

}  // namespace

Result<std::uint32_t, errors::TetrahedralStereoError> count_permutation_swaps(std::span<const std::uint64_t> reference,
                                                                              std::span<const std::uint64_t> probe) {
  return count_swaps(reference, probe);
}

Result<std::uint32_t, errors::TetrahedralStereoError> count_permutation_swaps(std::span<const AtomId> reference,
                                                                              std::span<const AtomId> probe) {
  return count_swaps(reference, probe);
}

Result<std::uint32_t, errors::TetrahedralStereoError> count_permutation_swaps(std::span<const BondId> reference,
                                                                              std::span<const BondId> probe) {
  return count_swaps(reference, probe);
}

}  // namespace quillmere::core
