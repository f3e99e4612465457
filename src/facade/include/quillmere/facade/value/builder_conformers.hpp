// Builder conformers: adding a caller's 2D or 3D conformer to a molecule under construction.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::facade {

/// The points of one new conformer, one per atom; the alternative gives the dimension.
using ConformerInput = std::variant<std::vector<model::Point2D>, std::vector<model::Point3D>>;

/// Adds a conformer to the coordinate block of a molecule being built with `atom_count` atoms and
/// returns its id: the smallest id its own dimension's table does not use. The points must number
/// `atom_count` (`InvalidCoordinates` with `RowCount`) and be finite (`InvalidCoordinates` with
/// `NonFiniteCoordinate`, naming the first bad value in atom order, x before y before z). The source
/// order gets the new marker as far as the order is known. On failure the block is unchanged.
[[nodiscard]] Result<std::uint64_t, errors::OperationError> add_conformer_to_builder(model::CoordinateBlock& block,
                                                                                     std::uint64_t atom_count,
                                                                                     ConformerInput input);

/// Makes `points` the block's only 2D conformer, id 0, with an empty property map: every 2D conformer
/// and 2D marker goes, and a 2D marker follows the 3D markers kept (an absent order is made from the
/// 3D conformers first). The points are checked as `add_conformer_to_builder` checks them, the
/// block unchanged on failure.
[[nodiscard]] Result<void, errors::OperationError> set_only_2d_conformer(model::CoordinateBlock& block,
                                                                         std::uint64_t atom_count,
                                                                         std::vector<model::Point2D> points);

}  // namespace quillmere::facade
