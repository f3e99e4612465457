// The molecule as the generator-based fingerprints read it, from its derived cache.
#pragma once

#include <optional>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/fingerprints/generator.hpp"

namespace quillmere::facade::detail {

/// The molecule's prepared valence rows (`MissingPreparedValence` without them) and its cached
/// ring information when valid, else rings found into `computed_rings` (`RingPreparation`). The
/// view borrows the molecule and `computed_rings`.
[[nodiscard]] Result<core::MoleculeRef, errors::FingerprintPreparationError> fingerprint_view(
    const Molecule& molecule, std::optional<core::SourceRingInfo>& computed_rings);

/// Starts loading the parts of the derived cache that `fingerprint_view` reads first, so that a
/// loop over many molecules does not wait for each one's cache in turn.
inline void prefetch_fingerprint_view(const Molecule& molecule) noexcept {
  const DerivedCache& cache = molecule.derived_cache();
  __builtin_prefetch(&cache.validity_bit);
  __builtin_prefetch(&cache.valence);
  __builtin_prefetch(&cache.rings);
}

}  // namespace quillmere::facade::detail
