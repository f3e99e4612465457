// Non-tetrahedral stereo classes: square-planar (SP), trigonal-bipyramidal (TB) and octahedral (OH)
// permutation numbers, the exchange of two neighbour positions, and re-expressing a permutation
// over another order of the same neighbours.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/types/atom_bond_enums.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::smiles {

/// Largest permutation number of each class: SP 3, TB 20, OH 30.
inline constexpr std::uint32_t k_sp_classes = 3;
inline constexpr std::uint32_t k_tb_classes = 20;
inline constexpr std::uint32_t k_oh_classes = 30;

/// Neighbour positions of the class a chiral tag names: 4 (square planar), 5 (trigonal
/// bipyramidal), 6 (octahedral); 0 for every other tag.
[[nodiscard]] constexpr std::uint32_t stereo_class_size(types::ChiralTag tag) noexcept {
  switch (tag) {
    case types::ChiralTag::SquarePlanar: return 4;
    case types::ChiralTag::TrigonalBipyramidal: return 5;
    case types::ChiralTag::Octahedral: return 6;
    default: return 0;
  }
}

/// The permutation that describes the same arrangement after the neighbours at positions `i` and
/// `j` exchange places. Equal positions keep the permutation; a permutation of 0 or above the class
/// maximum, or a position outside the class, gives 0.
[[nodiscard]] std::uint32_t swap_sp_positions(std::uint32_t permutation, std::uint32_t i, std::uint32_t j) noexcept;
[[nodiscard]] std::uint32_t swap_tb_positions(std::uint32_t permutation, std::uint32_t i, std::uint32_t j) noexcept;
[[nodiscard]] std::uint32_t swap_oh_positions(std::uint32_t permutation, std::uint32_t i, std::uint32_t j) noexcept;

/// One entry of an ordered neighbour list: a bond, or a placeholder (no bond) standing for an
/// implicit hydrogen or a lone pair.
using StereoNeighbor = std::optional<BondId>;

struct ParserStereoOrder {
  /// For the SP, TB and OH tags, pads a list shorter than the class size with placeholders, all at
  /// one place: right after the first entry (the neighbour the atom was bonded from) when the list is
  /// not empty and the atom does not start a fragment, else at the front. Other tags: unchanged.
  static void insert_implicit_neighbors(std::vector<StereoNeighbor>& neighbors, types::ChiralTag tag,
                                        bool starts_fragment);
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

}  // namespace quillmere::smiles
