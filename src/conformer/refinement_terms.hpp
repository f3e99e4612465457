// The crystal torsion term of the refinement field: a six-term cosine series per torsion.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "quillmere/forcefields/kernel.hpp"

namespace quillmere::conformer::detail {

struct CrystalTorsion {
  std::array<double, 6> force_constants{};
  std::array<std::int32_t, 6> signs{};
  /// a1-a2 is the central bond.
  std::array<std::uint32_t, 4> atoms{};
};

/// Sum over torsions and k of V_k (1 + s_k cos k phi) over a three-dimensional field; a torsion
/// with three collinear atoms counts with cos phi = 0 and ends a gradient pass.
[[nodiscard]] std::unique_ptr<forcefields::ForceFieldContribution> crystal_torsion_term(
    std::vector<CrystalTorsion> torsions);

}  // namespace quillmere::conformer::detail
