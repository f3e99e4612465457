// Weighted least-squares superposition of two point sets: the residual and the 4 x 4 motion.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"

namespace quillmere::alignment {

/// Row-major 4 x 4 matrix (R | T; 0 0 0 1) that maps probe coordinates onto reference coordinates.
using Transform = std::array<double, 16>;

/// The largest number of eigen-solver sweeps unless a caller chooses another.
inline constexpr std::uint32_t k_default_max_iterations = 50;

struct Superposition {
  double residual = 0.0;  // weighted sum of squared distances after the fit (never divided by W)
  Transform transform{};
};

/// Finds the rigid motion laying `probe[i]` onto `reference[i]` in the weighted least-squares sense,
/// or with `reflect` the best motion combined with an inversion (determinant -1). Fails, before any
/// arithmetic, with "Mismatch in number of points" when the sets (or the weights) differ in length and
/// with "Negative weight specified for a point" for a weight not above 0.0 (zero and NaN included).
/// A solver that has not converged within `max_iterations` sweeps returns its current estimate; empty
/// sets give a NaN residual and translation.
[[nodiscard]] Result<Superposition, std::string_view> superpose_points(std::span<const model::Point3D> reference,
                                                                       std::span<const model::Point3D> probe,
                                                                       std::optional<std::span<const double>> weights,
                                                                       bool reflect, std::uint32_t max_iterations);

/// Moves one point by the first three rows of a transform.
[[nodiscard]] model::Point3D apply_transform(const Transform& t, const model::Point3D& p) noexcept;

}  // namespace quillmere::alignment
