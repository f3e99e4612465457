// Checks every molecule reader's harness makes on what it accepted: every coordinate is a finite
// number, and what was built stays within a fixed multiple of the input's size.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "quillmere/model/coordinates.hpp"

namespace fuzz_checks {

template <class Conformers2D, class Conformers3D>
[[nodiscard]] bool coordinates_are_finite(const Conformers2D& two_d, const Conformers3D& three_d) {
  for (const auto& c : two_d)
    for (const auto& p : c.coords)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  for (const auto& c : three_d)
    for (const auto& p : c.coords)
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}

[[nodiscard]] inline bool coordinates_are_finite(const quillmere::model::CoordinateBlock& block) {
  return coordinates_are_finite(block.conformers_2d, block.conformers_3d);
}

// Every atom, every bond and every member a substance group lists is spelled by at least one byte
// of the input (a SMILES chain bond by the atom after it, a ring bond by its closing digit), so the
// input's size bounds each count.
template <class Groups>
[[nodiscard]] bool within_input(std::size_t input_bytes, std::uint64_t atoms, std::uint64_t bonds,
                                const Groups& groups) {
  std::uint64_t members = 0;
  for (const auto& g : groups) members += g.atoms.size() + g.bonds.size() + g.parent_atoms.size();
  return atoms <= input_bytes && bonds <= input_bytes && members <= input_bytes;
}

// A written text grows from its input by a bounded factor: numbers written at a fixed width and
// precision, and one line per atom, bond and group member.
inline constexpr std::size_t k_written_growth = 32;
inline constexpr std::size_t k_written_slack = 4096;

[[nodiscard]] inline bool written_within(std::size_t input_bytes, std::size_t written_bytes) {
  return written_bytes <= k_written_growth * input_bytes + k_written_slack;
}

}  // namespace fuzz_checks
