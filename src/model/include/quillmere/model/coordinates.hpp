// Coordinates: 2D and 3D conformers of a molecule, their source order, and caller coordinate input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/types/coordinate_dimension.hpp"

namespace quillmere::model {

using types::CoordinateDimension;

struct Point2D {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point2D&, const Point2D&) = default;
};

struct Point3D {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  friend bool operator==(const Point3D&, const Point3D&) = default;
};

/// One point per atom row, in atom-row order.
struct Conformer2D {
  std::uint64_t id = 0;
  std::vector<Point2D> coords{};
  TextMap props{};
  friend bool operator==(const Conformer2D&, const Conformer2D&) = default;
};

struct Conformer3D {
  std::uint64_t id = 0;
  std::vector<Point3D> coords{};
  bool is_3d = false;  // the three-dimensional flag as the producer set it
  TextMap props{};
  friend bool operator==(const Conformer3D&, const Conformer3D&) = default;
};

/// The conformers of a molecule or query graph, and the order in which the source delivered them.
///
/// When `source_conformer_order` is present it has one marker per conformer: the k-th `TwoD` marker
/// stands for the k-th 2D conformer, likewise for `ThreeD`. When it is absent and at most one of the
/// two lists is non-empty, the stored order is the source order; when both are non-empty the
/// interleaving is unknown.
struct CoordinateBlock {
  std::vector<Conformer2D> conformers_2d{};
  std::vector<Conformer3D> conformers_3d{};
  std::optional<CoordinateDimension> source_coordinate_dim{};
  std::optional<std::vector<CoordinateDimension>> source_conformer_order{};

  /// Keeps only the listed atom rows in every conformer, in list order. Every index must be below
  /// each conformer's point count (callers guarantee it).
  void select_atoms(std::span<const std::uint64_t> rows);

  /// Every conformer has `atom_count` points (2D conformers are looked at first), and a present
  /// source order has one marker per conformer of each dimension. An absent order is never an error.
  [[nodiscard]] Result<void, errors::CoordinatesError> validate(std::uint64_t atom_count) const;

  /// Drops every 2D conformer and every `TwoD` marker; a present order stays present, even empty.
  void clear_2d() noexcept;

  /// Records the dimension of a conformer about to be appended. An absent order is first made from
  /// the stored conformers when their order is known; when it is not (both lists non-empty), the
  /// order stays absent.
  void push_source_order(CoordinateDimension dim);

  /// Conformers pairwise in stored order (ids, coordinates by IEEE comparison, properties), the source
  /// dimension, and the source orders, where an absent order stands for the one it implies.
  friend bool operator==(const CoordinateBlock& a, const CoordinateBlock& b);
};

[[nodiscard]] inline std::vector<Conformer2D> clone_conformers_2d(std::span<const Conformer2D> c) {
  return {c.begin(), c.end()};
}
[[nodiscard]] inline std::vector<Conformer3D> clone_conformers_3d(std::span<const Conformer3D> c) {
  return {c.begin(), c.end()};
}

/// The largest magnitude a coordinate may have. Every coordinate input refuses a larger one, so that
/// squared distances, sums over every atom, fourth powers and the 64-bit grid cells of the layout
/// stay far inside their ranges.
inline constexpr double k_coordinate_limit = 1e15;

/// Whether `value` lies within the coordinate limit (a NaN does not).
[[nodiscard]] constexpr bool coordinate_in_range(double value) noexcept {
  return value >= -k_coordinate_limit && value <= k_coordinate_limit;
}

/// What 2D coordinate input does with a third column.
enum class CoordinateZPolicy : std::uint8_t {
  Ignore = 0,       // drop it
  RequireZero = 1,  // accept it when |z| <= 1e-12
  Error = 2,        // refuse any three-column row
};

/// "ignore", "require_zero" or "error", in any ASCII letter case; anything else is `UnknownZPolicy`
/// carrying the text as given.
[[nodiscard]] Result<CoordinateZPolicy, errors::CoordinateInputError> coordinate_z_policy_from_name(
    std::string_view name);

/// Reads caller rows as one (x, y, z) point per atom: first the row count, then every row's length,
/// then every value's finiteness and then its range (`coordinate_in_range`), each check over all
/// rows before the next.
[[nodiscard]] Result<std::vector<Point3D>, errors::CoordinateInputError> read_coordinate_input(
    std::vector<std::vector<double>> rows, std::uint64_t atom_count);

/// Reads caller rows of two or three values as one (x, y) point per atom, the third column handled
/// by `z_policy` after the row count, row lengths and finiteness have been checked.
[[nodiscard]] Result<std::vector<Point2D>, errors::CoordinateInputError> read_coordinate_input_2d(
    std::vector<std::vector<double>> rows, std::uint64_t atom_count, CoordinateZPolicy z_policy);

}  // namespace quillmere::model
