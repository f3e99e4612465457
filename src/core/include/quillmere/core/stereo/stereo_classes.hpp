// Non-tetrahedral stereo classes: square-planar (SP), trigonal-bipyramidal (TB) and octahedral (OH)
// permutation numbers, the exchange of two neighbour positions, the trans partner of a neighbour and
// the ideal angle between two neighbours.
#pragma once

#include <cstdint>
#include <optional>

#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::core {

/// Largest permutation number of each class: SP 3, TB 20, OH 30.
inline constexpr std::uint32_t k_sp_classes = 3;
inline constexpr std::uint32_t k_tb_classes = 20;
inline constexpr std::uint32_t k_oh_classes = 30;

/// Neighbour positions of the class a chiral tag names: 4 (square planar), 5 (trigonal
/// bipyramidal), 6 (octahedral); 0 for every other tag.
[[nodiscard]] constexpr std::uint32_t stereo_class_size(types::ChiralTag tag) noexcept {
  switch (tag) {
    case types::ChiralTag::SquarePlanar:
      return 4;
    case types::ChiralTag::TrigonalBipyramidal:
      return 5;
    case types::ChiralTag::Octahedral:
      return 6;
    default:
      return 0;
  }
}

/// Largest permutation number of the class a chiral tag names; 0 for every other tag.
[[nodiscard]] constexpr std::uint32_t stereo_class_count(types::ChiralTag tag) noexcept {
  switch (tag) {
    case types::ChiralTag::SquarePlanar:
      return k_sp_classes;
    case types::ChiralTag::TrigonalBipyramidal:
      return k_tb_classes;
    case types::ChiralTag::Octahedral:
      return k_oh_classes;
    default:
      return 0;
  }
}

/// The permutation that describes the same arrangement after the neighbours at positions `i` and
/// `j` exchange places. Equal positions keep the permutation; a permutation of 0 or above the class
/// maximum, or a position outside the class, gives 0.
[[nodiscard]] std::uint32_t swap_sp_positions(std::uint32_t permutation, std::uint32_t i, std::uint32_t j) noexcept;
[[nodiscard]] std::uint32_t swap_tb_positions(std::uint32_t permutation, std::uint32_t i, std::uint32_t j) noexcept;
[[nodiscard]] std::uint32_t swap_oh_positions(std::uint32_t permutation, std::uint32_t i, std::uint32_t j) noexcept;

/// The position opposite `position` in class `permutation` of the tag's class: the other corner of
/// a square-planar diagonal, the other axial position of a bipyramid (none for an equatorial one),
/// the position across an octahedron. None for another tag, a permutation of 0 or out of range, or a
/// position outside the class.
[[nodiscard]] std::optional<std::uint32_t> trans_position(types::ChiralTag tag, std::uint32_t permutation,
                                                          std::uint32_t position) noexcept;

/// The neighbour of an SP, TB or OH atom that stands trans to `neighbor` over the atom's adjacency
/// order, or none: when the atom has another tag, no permutation (or 0), no neighbours or more than
/// the class holds, when `neighbor` is not one of its neighbours, or when the trans position is
/// beyond the neighbour count (an implicit neighbour) or axial-less (an equatorial TB position).
/// `atom` must be an atom of the topology.
[[nodiscard]] std::optional<AtomId> trans_neighbor(const model::Topology& topology, AtomId atom,
                                                   AtomId neighbor) noexcept;

/// The ideal angle in degrees between neighbours `b` and `c` of `atom`: 180 for a trans pair; else
/// 90 for SP and OH; for TB 90 when either stands at an axial position of the atom's class and 120
/// otherwise; 0 for an atom without one of the three tags.
[[nodiscard]] double ideal_neighbor_angle(const model::Topology& topology, AtomId atom, AtomId b, AtomId c) noexcept;

}  // namespace quillmere::core
