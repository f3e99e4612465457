// The switches of the Mol block and SD record readers.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmere::io {

/// What the coordinates of a read block become.
enum class SdfCoordinateMode : std::uint8_t {
  Preserve = 0,   // as read
  Require2D = 1,  // 3D conformers become 2D ones (their x and y) or are dropped beside 2D ones
  Require3D = 2,  // 2D conformers become 3D ones at z = 0, or are dropped beside 3D ones
};

[[nodiscard]] constexpr std::string_view name(SdfCoordinateMode m) noexcept {
  switch (m) {
    case SdfCoordinateMode::Preserve:
      return "Preserve";
    case SdfCoordinateMode::Require2D:
      return "Require2D";
    case SdfCoordinateMode::Require3D:
      return "Require3D";
  }
  return "Preserve";
}

/// The read options, in their fixed field order.
struct SdfReadParams {
  bool sanitize = true;          // sanitize every molecule read
  bool remove_hydrogens = true;  // remove explicit hydrogens (sanitizing on the way)
  bool strict_parsing = true;    // malformed lines fail the read instead of being skipped
  bool expand_attachment_points = false;
  bool process_property_lists = true;  // "atom.prop.*"-style data items become per-row properties
  SdfCoordinateMode coordinate_mode = SdfCoordinateMode::Preserve;

  friend bool operator==(const SdfReadParams&, const SdfReadParams&) = default;
};

}  // namespace quillmere::io
