// The molecule as the generator-based fingerprints read it, from its derived cache.
#pragma once

#include <optional>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/facade/molecule.hpp"
#include "quillmere/fingerprints/generator.hpp"

namespace quillmere::facade::detail {

/// The molecule's prepared valence rows (`MissingPreparedValence` without them) and its cached
/// ring information when valid, else rings found into `computed_rings` (`RingPreparation`). The
/// view borrows the molecule and `computed_rings`.
[[nodiscard]] Result<fingerprints::FingerprintMolecule, errors::FingerprintPreparationError> fingerprint_view(
    const Molecule& molecule, std::optional<core::SourceRingInfo>& computed_rings);

}  // namespace quillmere::facade::detail
