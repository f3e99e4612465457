// Positions for newly added terminal atoms (explicit hydrogens, attachment-point dummies): one atom in
// one conformer at a time, from its parent's row, the parent's neighbours known so far and the
// parent's hybridisation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

using errors::HydrogenError;
using model::Point3D;

/// Where an added hydrogen came from: the parent's explicit count or its implicit count.
enum class HydrogenAdditionKind : std::uint8_t { Explicit = 0, Implicit = 1 };

/// A new terminal atom already in the topology: the atom, its bond to the parent and the parent.
struct HydrogenAddition {
  AtomId atom{};
  BondId bond{};
  AtomId parent{};
  HydrogenAdditionKind kind = HydrogenAdditionKind::Explicit;
  friend bool operator==(const HydrogenAddition&, const HydrogenAddition&) = default;
};

/// Where an addition is being placed, for the error it may report.
struct PlacementContext {
  std::uint64_t addition_index = 0;
  std::uint64_t conformer_id = 0;
  std::string_view dimension = "3D";  // "2D" or "3D"
  bool is_3d = false;                 // a 2D conformer is never a real 3D one
};

/// The position of `addition.atom`. `rows` holds one point per atom, new atoms included (2D
/// conformers with z = 0; callers keep x and y). Bonds appended after `addition.bond` are not yet
/// seen, so callers placing several additions in order see the earlier ones as neighbours.
[[nodiscard]] Result<Point3D, HydrogenError> place_hydrogen(const model::Topology& topology,
                                                            const HydrogenAddition& addition,
                                                            const PlacementContext& context,
                                                            std::span<const Point3D> rows);

// Vector helpers shared with the other placement callers.

/// The right-handed rotation of `v` by `theta` about `axis`; none for a (near) zero axis.
[[nodiscard]] std::optional<Point3D> rotate_about_axis(Point3D v, Point3D axis, double theta);
/// The angle between two vectors in [0, pi]; none when either is (near) zero or not finite.
[[nodiscard]] std::optional<double> angle_between(Point3D a, Point3D b);
/// A unit vector perpendicular to `v`; none for the zero vector.
[[nodiscard]] std::optional<Point3D> perpendicular_unit(Point3D v);

}  // namespace quillmere::core
