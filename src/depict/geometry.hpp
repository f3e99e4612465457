// Plane vector arithmetic of the layout, written out so every sum keeps its order.
#pragma once

#include <cmath>
#include <numbers>

#include "quillmere/depict/embedded_fragment.hpp"

namespace quillmere::depict {

inline constexpr double k_pi = std::numbers::pi;

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
inline Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
inline Vec2 operator/(Vec2 a, double s) { return {a.x / s, a.y / s}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double length(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline double squared(Vec2 a) { return a.x * a.x + a.y * a.y; }

/// Counter-clockwise rotation of a vector by `theta`.
inline Vec2 rotate(Vec2 v, double theta) {
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}
inline Vec2 rotate_about(Vec2 p, Vec2 centre, double theta) { return centre + rotate(p - centre, theta); }

}  // namespace quillmere::depict
