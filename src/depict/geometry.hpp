// Plane vector arithmetic of the layout, written out so every sum keeps its order.
#pragma once

#include <algorithm>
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

/// `reflect_point` across one line for many points: the line's angle and its cosines and sines are
/// found once, each point then costs its rotations' products alone, with the same bits.
class MirrorLine {
 public:
  MirrorLine(Vec2 a, Vec2 b) : m_((a + b) * 0.5) {
    const Vec2 u = a - m_;
    const double uu = u.x * u.x + u.y * u.y;
    flat_ = uu == 0.0;
    if (flat_) return;
    const double c = std::clamp(u.x / std::sqrt(uu), -1.0, 1.0);
    double phi = std::acos(c);
    if (u.y < 0.0) phi = -phi;
    to_axis_ = {std::cos(-phi), std::sin(-phi)};
    back_ = {std::cos(phi), std::sin(phi)};
  }
  Vec2 operator()(Vec2 p) const {
    if (flat_) return {p.x, -p.y};
    const Vec2 q = turned(p - m_, to_axis_);
    return m_ + turned(Vec2{q.x, -q.y}, back_);
  }

 private:
  // `rotate` by the angle whose cosine and sine `cs` holds.
  static Vec2 turned(Vec2 v, Vec2 cs) { return {v.x * cs.x - v.y * cs.y, v.x * cs.y + v.y * cs.x}; }
  Vec2 m_;
  Vec2 to_axis_{};
  Vec2 back_{};
  bool flat_ = false;
};

}  // namespace quillmere::depict
