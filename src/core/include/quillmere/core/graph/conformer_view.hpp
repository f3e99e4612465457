// Conformer views: borrowed pictures of a coordinate block, with 3D conformers dropped or a caller's
// positions standing among the stored ones. Views copy no coordinate rows and must not outlive them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::core {

using errors::CoordinateViewError;

struct Conformer2dView {
  std::span<const model::Point2D> coords;
  const model::TextMap* props = nullptr;
  std::uint64_t id = 0;
};

/// Rows supplied by a caller, each a list of values (three for a valid point).
using SuppliedRows = std::span<const std::span<const double>>;

struct Conformer3dView {
  std::variant<std::span<const model::Point3D>, SuppliedRows> source;  // stored rows or supplied ones
  const model::TextMap* props = nullptr;
  std::uint64_t id = 0;
  bool is_3d = false;
};

struct CoordinateView {
  std::vector<Conformer2dView> conformers_2d;
  std::vector<Conformer3dView> conformers_3d;
  std::optional<std::vector<types::CoordinateDimension>> source_conformer_order;
  std::optional<types::CoordinateDimension> source_coordinate_dim;
};

/// Every conformer of the block in block order, with stored sources.
[[nodiscard]] CoordinateView coordinate_view(const model::CoordinateBlock& block);

/// The same view without 3D conformers; a source order keeps its 2D markers in order.
[[nodiscard]] CoordinateView coordinate_view_without_3d(const CoordinateView& view);

/// The caller's positions to place among stored 3D conformers.
struct SuppliedConformer {
  SuppliedRows rows;
  const model::TextMap* props = nullptr;
  std::uint64_t id = 0;
  bool is_3d = false;
};

/// A view whose 3D list is `leading`, then the supplied conformer, then `trailing`; the 2D list and
/// the source order (copied) are the ones given. Every supplied row must hold three values: the first
/// that does not is `KernelCoordinateRowWidth` with the conformer id, the row index and its width.
[[nodiscard]] Result<CoordinateView, CoordinateViewError> build_force_field_point_table(
    std::span<const Conformer2dView> conformers_2d, std::span<const Conformer3dView> leading,
    const SuppliedConformer& supplied, std::span<const Conformer3dView> trailing,
    std::span<const types::CoordinateDimension> source_order,
    std::optional<types::CoordinateDimension> source_coordinate_dim);

}  // namespace quillmere::core
