// Stereo finishing of a freshly read molecule: double-bond stereo detection when the reader asked
// for it, valence rows and ring information made sure of, forced legacy perception, and the
// valences of atoms whose bracket hydrogen became implicit repaired.
#pragma once

#include <cstdint>
#include <optional>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::smiles {

/// Makes the stereo of a read molecule final. Neither `sanitized` nor `hydrogens_removed`: only
/// wedge flags are cleared from single bonds. Otherwise "_needsDetectBondStereo" (when present)
/// runs double-bond detection, from the conformer with `conformer_id` (2D first, then 3D) when one
/// is given; `valence` and `rings` are computed into the caller's slots when absent; the forced
/// legacy perception runs; and "_StereochemDone" is stored as a computed Int 1. On failure the
/// molecule is dropped; the slots keep what was stored into them.
[[nodiscard]] Result<ParsedMolecule, errors::SmilesStereoError> finalize_stereo(
    ParsedMolecule molecule, bool sanitized, bool hydrogens_removed, std::optional<core::ValenceRows>& valence,
    std::optional<core::SourceRingInfo>& rings, std::optional<std::uint64_t> conformer_id);

/// Asks the next stereo finishing for double-bond detection: "_needsDetectBondStereo" = Int 1.
[[nodiscard]] Result<void, errors::MoleculePropertyError> mark_needs_bond_stereo(model::PropertyStore& props);

}  // namespace quillmere::smiles
