// Stereo coordinates: which coordinates a stereo pass reads, and a borrowed view of the conformer
// it reads them from.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "quillmere/model/coordinates.hpp"

namespace quillmere::core {

/// `ThreeD` reads a 3D conformer (its `is_3d` flag decides between a 3D frame and a flat
/// treatment); `None` uses wedge marks alone.
enum class StereoCoordinateKind : std::uint8_t { TwoD = 0, ThreeD = 1, None = 2 };

[[nodiscard]] constexpr std::string_view name(StereoCoordinateKind k) noexcept {
  switch (k) {
    case StereoCoordinateKind::TwoD:
      return "2D";
    case StereoCoordinateKind::ThreeD:
      return "3D";
    case StereoCoordinateKind::None:
      return "None";
  }
  return "None";
}

/// The rows of one conformer; a pass of kind `TwoD` reads `points_2d`, one of kind `ThreeD`
/// `points_3d`. Borrowed: it must not outlive the conformer.
struct StereoConformerView {
  std::uint64_t id = 0;
  std::span<const model::Point2D> points_2d{};
  std::span<const model::Point3D> points_3d{};
  bool is_3d = false;

  [[nodiscard]] static StereoConformerView of(const model::Conformer2D& c) noexcept {
    return {.id = c.id, .points_2d = c.coords};
  }
  [[nodiscard]] static StereoConformerView of(const model::Conformer3D& c) noexcept {
    return {.id = c.id, .points_3d = c.coords, .is_3d = c.is_3d};
  }
};

}  // namespace quillmere::core
