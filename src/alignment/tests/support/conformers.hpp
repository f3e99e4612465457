// Small 3D conformers for the alignment tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "quillmere/model/coordinates.hpp"

namespace quillmere::alignment::test {

using Points = std::vector<model::Point3D>;

inline model::Conformer3D conformer_3d(std::uint64_t id, Points coords) {
  return {.id = id, .coords = std::move(coords), .is_3d = true};
}

}  // namespace quillmere::alignment::test
