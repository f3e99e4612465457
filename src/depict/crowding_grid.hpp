// A spatial index of placed atoms that settles the mirror choice of `reflect_if_less_crowded`
// from the atoms near the moved ones and a bound on all the others, so that laying out a long
// ring system does not sum over every placed atom for every ring it adds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quillmere/depict/embedded_fragment.hpp"

namespace quillmere::depict::detail {

class CrowdingGrid {
 public:
  /// Takes one placed atom's point. A point that is not finite, or beyond 2^30, makes the grid
  /// unusable: every question then goes to the full sum.
  void add(Vec2 p) {
    pending_.push_back(p);
    ++count_;
  }
  /// The same, with the atom's index: the grid then also keeps the points in atom order, for the
  /// full sum when it cannot settle a choice.
  void add(std::uint64_t atom, Vec2 p) {
    add(p);
    by_atom_.emplace_back(atom, p);
  }
  [[nodiscard]] std::uint64_t size() const { return count_; }
  /// Leaves every later question to the full sum, for when a taken point has moved.
  void invalidate() { usable_ = false; }

  /// Whether `reflect_if_less_crowded` mirrors, for moved atoms given as (point, mirrored point)
  /// against exactly the atoms taken, when the atoms near the moved ones and a bound on the rest
  /// (with the rounding of both ways of summing) settle it, or, where the rounding of the full sums
  /// alone may carry them across the threshold, when the exact difference of the two sums is known
  /// to lie on one side of it; nullopt when only the full sum over every pair can tell, and for few
  /// atoms, whose full sum costs less than their index.
  [[nodiscard]] std::optional<bool> settles_reflection(std::span<const std::pair<Vec2, Vec2>> moved);
  /// The atoms taken strictly closer than `radius` to `point`, tested as `count_atoms_within` tests
  /// them but only in the cells the disc reaches; nullopt when the full count must tell (few atoms,
  /// an unusable grid, a point beyond 2^30 or a radius over 64).
  [[nodiscard]] std::optional<std::uint64_t> count_within(Vec2 point, double radius);
  /// Every point taken, as (atom, point) in ascending atom order, when each came with its atom
  /// and none has moved; empty otherwise.
  [[nodiscard]] std::span<const std::pair<std::uint64_t, Vec2>> in_atom_order();

 private:
  void index(Vec2 p);
  void index_pending();

  // Cells of level l are 2^(l+1) wide; a cell's index is its level-0 index shifted right by l.
  static constexpr int k_levels = 31;
  bool usable_ = true;
  std::uint64_t count_ = 0;
  std::vector<Vec2> pending_;                                                  // taken but not yet in the cells
  double extent_ = 0.0;                                                        // the largest |coordinate| indexed
  std::unordered_map<std::uint64_t, std::vector<Vec2>> points_;                // level 0
  std::vector<std::unordered_map<std::uint64_t, std::uint64_t>> counts_ = {};  // levels 1 and up
  std::vector<std::pair<std::uint64_t, Vec2>> by_atom_;                        // ascending up to `sorted_`
  std::size_t sorted_ = 0;
};

/// `reflect_if_less_crowded` by its full sum, with self's points given as (atom, point) in
/// ascending atom order: every moved atom of `other` against every placed point.
void reflect_by_full_sum(std::span<const std::pair<std::uint64_t, Vec2>> placed, const EmbeddedFragment& self,
                         EmbeddedFragment& other, Vec2 pa, Vec2 pb);

/// `reflect_if_less_crowded` against a fragment whose every atom is in the grid: the grid settles
/// the choice when it can, the full sum otherwise (and whenever the grid's count is not the
/// fragment's).
[[nodiscard]] Result<void, Coordinate2DLayoutError> reflect_if_less_crowded_by_grid(CrowdingGrid& grid,
                                                                                    const EmbeddedFragment& self,
                                                                                    EmbeddedFragment& other,
                                                                                    std::uint64_t a, std::uint64_t b);

}  // namespace quillmere::depict::detail
