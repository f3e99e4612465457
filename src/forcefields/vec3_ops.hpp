// Three-vector arithmetic of the force-field terms, each operation in one fixed evaluation order.
#pragma once

#include <cmath>
#include <span>

#include "quillmere/forcefields/torsion_geometry.hpp"

namespace quillmere::forcefields::vec3 {

// Small by-value operations on Vec3, with load3 and add_to as the way in from and back to flat
// arrays of doubles. A term can load its points, combine them and add its contribution to what the
// array already holds. Offsets count doubles, not points, so the point at index 3 starts at 9, and
// no bounds are checked.
[[nodiscard]] inline Vec3 load3(std::span<const double> flat, std::size_t offset) noexcept {
  return {flat[offset], flat[offset + 1], flat[offset + 2]};
}
[[nodiscard]] inline Vec3 operator+(const Vec3& a, const Vec3& b) noexcept {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
[[nodiscard]] inline Vec3 operator-(const Vec3& a, const Vec3& b) noexcept {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
[[nodiscard]] inline Vec3 operator-(const Vec3& a) noexcept { return {-a[0], -a[1], -a[2]}; }
[[nodiscard]] inline Vec3 operator*(double s, const Vec3& a) noexcept { return {s * a[0], s * a[1], s * a[2]}; }
[[nodiscard]] inline double dot(const Vec3& a, const Vec3& b) noexcept {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// Order matters: x cross y gives +z, and swapping the arguments flips the sign.
[[nodiscard]] inline Vec3 cross(const Vec3& a, const Vec3& b) noexcept {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
[[nodiscard]] inline double norm3(const Vec3& a) noexcept { return std::sqrt(dot(a, a)); }

/// Adds v to the three values of `flat` starting at `offset`.
inline void add_to(std::span<double> flat, std::size_t offset, const Vec3& v) noexcept {
  flat[offset] += v[0];
  flat[offset + 1] += v[1];
  flat[offset + 2] += v[2];
}

}  // namespace quillmere::forcefields::vec3
