// Stereo and ring-symmetry parts of canonical ranking: chirality codes, stereo-group comparison,
// ring-stereo neighbour codes, rank-adjusted cis/trans codes and the breadth-first symmetry counts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ranking/rank_records.hpp"

namespace quillmere::core::detail {

/// One entry of the chirality pass: a neighbour's class and its handedness code (0, 1 or 2).
struct SwapPair {
  std::uint64_t neighbour_class = 0;
  std::int32_t code = 0;
};

/// 0 when two neighbours share a class or the tag is not tetrahedral; else 1 or 2 from the tag and
/// the parity of the neighbour classes in stored order.
[[nodiscard]] int atom_chirality_code(const RankRecords& records, std::uint32_t atom);

/// Stereo groups first (kind, then the groups' class sets), then tags, then chirality codes.
[[nodiscard]] int compare_atom_chirality(const RankRecords& records, std::uint32_t i, std::uint32_t j);

/// Sum over ring-stereo neighbours of (class × 10000 + 1), saturating per term and wrapping in the sum.
[[nodiscard]] std::int32_t ring_stereo_neighbor_code(const RankRecords& records, std::uint32_t atom) noexcept;

/// Whether the ring-stereo neighbours of two atoms lie in the same classes, as many in each: then
/// their codes are equal whatever the class indices are.
[[nodiscard]] bool same_ring_stereo_neighbor_classes(const RankRecords& records, std::uint32_t i, std::uint32_t j);

/// The holder's stereo code with cis and trans exchanged when the ranks of the controlling atoms
/// say the reference atoms sit on the other side.
[[nodiscard]] std::uint8_t holder_stereo_code(const BondHolder& holder, const RankRecords& records) noexcept;

/// The pair list of the chirality pass for `focus`, sorted, written into `out`.
void chirality_swap_codes(const RankRecords& records, std::uint32_t focus, std::vector<SwapPair>& out);

/// Whether ties among ring atoms are symmetric enough to need the breadth-first pass.
[[nodiscard]] bool ring_symmetry_check(const RankView& view, std::span<const std::uint32_t> order,
                                       std::span<const std::uint32_t> count);

/// Gives every atom flagged in `tied` (one flag per atom) its symmetry key: the order of its
/// breadth-first level and revisit counts among those of its class (see rank_symmetry.cpp).
void fill_level_counts(const RankView& view, RankRecords& records, std::span<const std::uint8_t> tied);

/// Parity (0 even, 1 odd) of the swaps that turn `probe` into `reference`; both hold the same
/// distinct values. `probe` is reordered.
[[nodiscard]] unsigned swap_parity(std::span<const std::uint64_t> reference, std::span<std::uint64_t> probe);

}  // namespace quillmere::core::detail
