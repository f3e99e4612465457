// Parse clean-up: removing the bookkeeping properties that reading leaves on a molecule, attachment-
// point labels, and the process-wide switch that disallows non-tetrahedral stereo.
#pragma once

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::smiles {

/// The variable whose value "0" (exactly) disallows non-tetrahedral stereo.
inline constexpr const char* k_nontetrahedral_switch = "ZUD_ENABLE_NONTETRAHEDRAL_STEREO";

/// Removes "_RingClosures" and "_SmilesStart" from atoms, "_unspecifiedOrder" and
/// "_cxsmilesBondIdx" from bonds and "_cxsmilesindex" from substance groups; a dummy atom labelled
/// "_AP1" or "_AP2" gets "_fromAttchpt" = 1 or 2. With `check_nontetrahedral`, and when the switch
/// disallows it, every permutation and every chiral tag above CHI_OTHER is cleared, with one warning
/// line on standard error. Stops at the first failing property operation (`ParserCarrier` for
/// atoms, `BondProperty`, `MoleculeProperty` for groups), keeping the changes made before it.
[[nodiscard]] Result<void, errors::SmilesWriteError> clean_up_after_parsing(model::Topology& topology,
                                                                            bool check_nontetrahedral);

}  // namespace quillmere::smiles
