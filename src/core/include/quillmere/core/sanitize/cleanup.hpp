// Normalisations applied before perception: neutral hypervalent N, P and halogen groups rewritten
// as charge-separated forms, hypervalent non-metal to metal bonds made dative, and chiral tags
// that the atom's geometry cannot carry removed.
#pragma once

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// Non-metals: dummy, H, He, B-Ne, Si-Ar, As-Kr, Te-Xe, At, Rn. Everything else is a metal here.
/// Inline: the clean-up asks it of every atom.
[[nodiscard]] constexpr bool is_nonmetal(std::uint8_t z) noexcept {
  return z <= 2 || (z >= 5 && z <= 10) || (z >= 14 && z <= 18) || (z >= 33 && z <= 36) || (z >= 52 && z <= 54) ||
         z == 85 || z == 86;
}

/// A non-metal whose explicit valence exceeds its largest allowed valence, or equals it on an
/// aromatic atom with four connections and hydrogens.
[[nodiscard]] Result<bool, errors::ValenceError> is_hypervalent_nonmetal(const model::Topology& topology, AtomId atom);

/// A cleaned copy: with `cleanup` the nitro/azide/phosphorus/halogen-oxide rewrite, with
/// `organometallics` the dative conversion (ranked, so the choice of metal is reproducible).
[[nodiscard]] Result<model::Topology, errors::RankingError> cleanup_topology(const model::Topology& topology,
                                                                             bool cleanup, bool organometallics);

/// A copy without the chiral tags that the hybridisation (tetrahedral) or neighbour count (square
/// planar, bipyramidal, octahedral) rules out, and with out-of-range permutation numbers reset.
[[nodiscard]] Result<model::Topology, errors::StereoError> cleanup_chirality(const model::Topology& topology,
                                                                             const ValenceRows& rows);

}  // namespace quillmere::core
