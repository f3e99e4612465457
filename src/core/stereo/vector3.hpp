// Three-component vectors of doubles, and the same products on model points, for the geometric
// tests of stereo perception.
#pragma once

#include "quillmere/model/coordinates.hpp"

namespace quillmere::core::geometry {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

[[nodiscard]] constexpr Vec3 sub(Vec3 a, Vec3 b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
[[nodiscard]] constexpr double dot(Vec3 a, Vec3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
[[nodiscard]] constexpr Vec3 cross(Vec3 a, Vec3 b) noexcept {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
[[nodiscard]] constexpr double norm2(Vec3 a) noexcept { return dot(a, a); }
/// The scalar triple product a . (b x c): the signed volume the three vectors span.
[[nodiscard]] constexpr double triple(Vec3 a, Vec3 b, Vec3 c) noexcept { return dot(a, cross(b, c)); }

[[nodiscard]] constexpr double dot(const model::Point3D& a, const model::Point3D& b) noexcept {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
[[nodiscard]] constexpr model::Point3D cross(const model::Point3D& a, const model::Point3D& b) noexcept {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace quillmere::core::geometry
