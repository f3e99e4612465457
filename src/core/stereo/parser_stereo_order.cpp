// Re-expressing a non-tetrahedral permutation number between two orders of one atom's neighbours.
#include "quillmere/core/stereo/parser_stereo_order.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "quillmere/core/stereo/stereo_classes.hpp"

namespace quillmere::core {

using types::ChiralTag;

void ParserStereoOrder::insert_implicit_neighbors(std::vector<StereoNeighbor>& neighbors, ChiralTag tag,
                                                  bool starts_fragment) {
  const std::size_t size = stereo_class_size(tag);
  if (neighbors.size() >= size) return;
  const std::size_t at = !neighbors.empty() && !starts_fragment ? 1 : 0;
  neighbors.insert(neighbors.begin() + static_cast<std::ptrdiff_t>(at), size - neighbors.size(), StereoNeighbor{});
}

Result<std::uint32_t, errors::StereoProbeError> order_parser_stereo_neighbors(std::uint32_t permutation, ChiralTag tag,
                                                                              std::uint64_t bond_count,
                                                                              std::span<const BondId> target,
                                                                              std::span<const StereoNeighbor> source,
                                                                              StereoOrderDirection direction) {
  using errors::StereoProbeError;
  if (permutation == 0) return 0u;
  const std::size_t size = stereo_class_size(tag);
  if (size == 0 || source.size() > size) return 0u;
  std::uint32_t (*swap)(std::uint32_t, std::uint32_t, std::uint32_t) noexcept =
      tag == ChiralTag::SquarePlanar          ? swap_sp_positions
      : tag == ChiralTag::TrigonalBipyramidal ? swap_tb_positions
                                              : swap_oh_positions;

  for (BondId b : target)
    if (index(b) >= bond_count)
      return fail(StereoProbeError::BondIndexOutOfRange{.bond_index = index(b), .bond_count = bond_count});
  for (const StereoNeighbor& n : source)
    if (n && index(*n) >= bond_count)
      return fail(StereoProbeError::BondIndexOutOfRange{.bond_index = index(*n), .bond_count = bond_count});
  if (source.size() < target.size())
    return fail(StereoProbeError::ProbeLengthMismatch{.incident_count = target.size(), .probe_count = source.size()});

  // Both orders as stored positions, placeholders as -1. The stored order is padded with -1 to the
  // source length, so placeholders pair with the positions after the last stored bond.
  constexpr int k_placeholder = -1;
  std::array<int, 6> stored{}, probe{};
  for (std::size_t k = 0; k < source.size(); ++k) {
    stored[k] = k < target.size() ? static_cast<int>(k) : k_placeholder;
    if (!source[k]) {
      probe[k] = k_placeholder;
      continue;
    }
    const auto t = std::find(target.begin(), target.end(), *source[k]);
    // The walk below would carry such an entry to the end unnoticed when the source order is the
    // working one, and report it at a walk position when it is the reference; name it here.
    if (t == target.end()) return fail(StereoProbeError::ProbeMemberMissing{.probe_index = k});
    probe[k] = static_cast<int>(t - target.begin());
  }

  // Walk the working order into the reference order, one exchange at a time, carrying the
  // permutation along: after every exchange it describes the arrangement over the working order.
  const bool from_source = direction == StereoOrderDirection::SourceToTarget;
  std::array<int, 6>& working = from_source ? probe : stored;
  const std::array<int, 6>& reference = from_source ? stored : probe;
  const std::size_t n = source.size();
  for (std::size_t g = 0; g + 1 < n; ++g) {
    if (working[g] == reference[g]) continue;
    std::size_t m = g + 1;
    while (m < n && working[m] != reference[g]) ++m;
    if (m == n) return fail(StereoProbeError::ProbeMemberMissing{.probe_index = g});
    permutation = swap(permutation, static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(m));
    std::swap(working[g], working[m]);
  }
  return permutation;
}

}  // namespace quillmere::core
