// Builder conformers: ids, point checks and the source order of conformers added one by one.
#include "quillmere/facade/value/builder_conformers.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace quillmere::facade {
namespace {

using errors::CoordinatesError;
using errors::OperationError;
using model::CoordinateDimension;

// The smallest id not in use. With k conformers one of 0..k is always free.
template <class Conformer>
std::uint64_t free_id(std::span<const Conformer> table) {
  // The extra slot guarantees a free one, since k conformers mark at most k of the k + 1 slots.
  // Larger ids are skipped because they cannot be the answer: ids 0, 1 and 5 give four slots, mark
  // two of them and return 2.
  std::vector<bool> used(table.size() + 1, false);
  for (const Conformer& c : table)
    if (c.id < used.size()) used[c.id] = true;
  for (std::uint64_t id = 0; id < used.size(); ++id)
    if (!used[id]) return id;
  std::fputs("a finite conformer table always has a free id\n", stderr);
  std::abort();
}

// The zero only fills the array; check_points stops after two axes for 2D points.
std::array<double, 3> components(const model::Point2D& p) { return {p.x, p.y, 0.0}; }
std::array<double, 3> components(const model::Point3D& p) { return {p.x, p.y, p.z}; }

// Reports the first problem found: the row count, then atoms in ascending order, each from x
// onwards. It changes nothing, so callers can run it before touching the block.
template <class Point>
Result<void, OperationError> check_points(const std::vector<Point>& points, const char* dimension, std::uint64_t id,
                                          std::uint64_t atom_count) {
  if (points.size() != atom_count)
    return fail(OperationError::InvalidCoordinates{CoordinatesError::RowCount{
        .dimension = dimension, .conformer = id, .rows = points.size(), .atom_count = atom_count}});
  constexpr std::size_t k_axes = std::is_same_v<Point, model::Point2D> ? 2 : 3;
  constexpr std::array<std::string_view, 3> k_axis_names = {"x", "y", "z"};
  for (std::uint64_t atom = 0; atom < points.size(); ++atom) {
    const std::array<double, 3> v = components(points[atom]);
    for (std::size_t axis = 0; axis < k_axes; ++axis) {
      // Only a value that fails the range test is classified further, as non-finite or as finite
      // but too large.
      if (model::coordinate_in_range(v[axis])) continue;
      if (!std::isfinite(v[axis]))
        return fail(OperationError::InvalidCoordinates{CoordinatesError::NonFiniteCoordinate{
            .dimension = dimension, .conformer = id, .atom = atom, .axis = k_axis_names[axis]}});
      return fail(OperationError::InvalidCoordinates{CoordinatesError::CoordinateOutOfRange{
          .dimension = dimension, .conformer = id, .atom = atom, .axis = k_axis_names[axis]}});
    }
  }
  return {};
}

}  // namespace

// Ids are chosen per dimension, so the first 2D and the first 3D conformer both get 0. On failure
// the block is left as it was.
Result<std::uint64_t, OperationError> add_conformer_to_builder(model::CoordinateBlock& block, std::uint64_t atom_count,
                                                               ConformerInput input) {
  if (auto* points = std::get_if<std::vector<model::Point2D>>(&input)) {
    const std::uint64_t id = free_id<model::Conformer2D>(block.conformers_2d);
    QM_TRY_VOID(check_points(*points, "2D", id, atom_count));
    // Runs before the conformer is stored, so an order built here from the block's conformers does
    // not count the new one twice.
    block.push_source_order(CoordinateDimension::TwoD);
    block.conformers_2d.push_back(model::Conformer2D{.id = id, .coords = std::move(*points), .props = {}});
    return id;
  }
  auto& points = std::get<std::vector<model::Point3D>>(input);
  const std::uint64_t id = free_id<model::Conformer3D>(block.conformers_3d);
  QM_TRY_VOID(check_points(points, "3D", id, atom_count));
  block.push_source_order(CoordinateDimension::ThreeD);
  block.conformers_3d.push_back(model::Conformer3D{.id = id, .coords = std::move(points), .is_3d = true, .props = {}});
  return id;
}

// Replaces every 2D conformer with one and leaves the 3D conformers in place.
Result<void, OperationError> set_only_2d_conformer(model::CoordinateBlock& block, std::uint64_t atom_count,
                                                   std::vector<model::Point2D> points) {
  // Must come before clear_2d, or rejected points would cost the block its existing 2D conformers.
  QM_TRY_VOID(check_points(points, "2D", 0, atom_count));
  block.clear_2d();
  // With no 2D conformer left the order is known, so this makes an absent one from the 3D conformers.
  block.push_source_order(CoordinateDimension::TwoD);
  // Id 0 is what free_id gives for an empty table.
  block.conformers_2d.push_back(model::Conformer2D{.id = 0, .coords = std::move(points), .props = {}});
  return {};
}

}  // namespace quillmere::facade
