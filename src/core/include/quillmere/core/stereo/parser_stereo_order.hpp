// Re-expressing a non-tetrahedral permutation number between two orders of one atom's neighbours:
// the order a parser met them in and the stored (adjacency) order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/types/atom_bond_enums.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::core {

/// One entry of an ordered neighbour list: a bond, or a placeholder (no bond) standing for an
/// implicit hydrogen or a lone pair.
using StereoNeighbor = std::optional<BondId>;

struct ParserStereoOrder {
  /// For the SP, TB and OH tags, pads a list shorter than the class size with placeholders, all at
  /// one place: right after the first entry (the neighbour the atom was bonded from) when the list is
  /// not empty and the atom does not start a fragment, else at the front. Other tags: unchanged.
  static void insert_implicit_neighbors(std::vector<StereoNeighbor>& neighbors, types::ChiralTag tag,
                                        bool starts_fragment);

  /// A tetrahedral centre with three bonds has an implicit fourth ligand, a hydrogen or a lone pair
  /// alike. The text puts it right after the neighbour the atom is bonded from, or first when the
  /// atom starts a fragment; the stored order keeps it after the first neighbour. True when the two
  /// places differ, so that the tag turns once more between written and stored order.
  [[nodiscard]] static constexpr bool implicit_ligand_moves(std::size_t bond_count, bool starts_fragment) noexcept {
    return bond_count == 3 && starts_fragment;
  }
};

/// Which of the two orders the given permutation refers to.
enum class StereoOrderDirection : std::uint8_t {
  SourceToTarget = 0,  // given over `source`, wanted over `target` (the SMILES parser)
  TargetToSource = 1,  // given over `target`, wanted over `source` (the SMILES writer)
};

/// Re-expresses a permutation of the SP, TB or OH class of `tag` between two orders of one atom's
/// neighbours: `target` holds its bonds in stored (adjacency) order, `source` the same bonds in
/// another order, possibly with placeholders. Placeholders pair with the positions after the last
/// stored bond. Returns 0 for a permutation of 0, another tag, or a source longer than the class.
/// Fails with `BondIndexOutOfRange` for a bond index not below `bond_count`, `ProbeLengthMismatch`
/// when the source is shorter than the target, and `ProbeMemberMissing` when a position of one order
/// has no partner in the other.
[[nodiscard]] Result<std::uint32_t, errors::StereoProbeError> order_parser_stereo_neighbors(
    std::uint32_t permutation, types::ChiralTag tag, std::uint64_t bond_count, std::span<const BondId> target,
    std::span<const StereoNeighbor> source, StereoOrderDirection direction);

}  // namespace quillmere::core
