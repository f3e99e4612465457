// Vector helpers the drawing files share (one definition, since the files compile in unity batches).
#pragma once

#include <cmath>

#include "quillmere/depict/svg_drawing.hpp"

namespace quillmere::depict::draw_geometry {

inline double dot(DrawPoint a, DrawPoint b) { return a.x * b.x + a.y * b.y; }
inline double norm(DrawPoint v) { return std::sqrt(v.x * v.x + v.y * v.y); }
inline double norm_sq(DrawPoint v) { return v.x * v.x + v.y * v.y; }
/// The unit vector, or zero when the vector is shorter than 1e-16 (or not a number).
inline DrawPoint unit(DrawPoint v) {
  const double l = norm(v);
  if (!(l >= 1e-16)) return {};
  return v / l;
}
/// (-v.y, v.x) / |v|, or zero below 1e-8.
inline DrawPoint perp(DrawPoint v) {
  const double l = norm(v);
  if (!(l >= 1e-8)) return {};
  return DrawPoint{-v.y, v.x} / l;
}
inline bool same_colour(const DrawColour& a, const DrawColour& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
inline std::vector<DrawPoint> circle_points(DrawPoint c, double r, int n) {
  std::vector<DrawPoint> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * 3.141592653589793 * k / n;
    out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return out;
}

}  // namespace quillmere::depict::draw_geometry
