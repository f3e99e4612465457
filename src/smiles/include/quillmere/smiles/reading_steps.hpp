// The steps that follow parsing when a reader wants a finished molecule: hydrogen removal (which
// may sanitize) or full sanitization with the aromatic ring count. The facade reader and the
// parser's own post-processing run the same steps and only name their failures differently.
#pragma once

#include <optional>
#include <variant>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/hydrogens/remove_hydrogens.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::smiles {

/// The fixed removal settings of reading: isotopes, mapped stereo neighbours and dummies' hydrogens
/// stay; the explicit counts are made to match what was removed.
[[nodiscard]] core::RemoveHsParams reading_removal_params(bool sanitize);

/// What the steps leave for stereo finishing and the derived cache.
struct ReadingStepsOutput {
  std::optional<core::ValenceRows> valence;
  std::optional<core::SourceRingInfo> rings;
  bool sanitized = false;  // what stereo finishing is told
};

/// The failure of one step: hydrogen removal, sanitization (an aromatic count no Int holds counts
/// as a sanitize failure), or the computed-property update.
using ReadingStepError = std::variant<errors::HydrogenError, errors::SanitizeError, errors::MoleculePropertyError>;

/// With `remove_hydrogens`: removal with `sanitize` passed on. Else with `sanitize`: every sanitize
/// stage, the computed properties cleared and "numArom" stored when aromaticity ran. Neither:
/// nothing. On failure `record` may have been moved from.
[[nodiscard]] Result<ReadingStepsOutput, ReadingStepError> remove_hydrogens_or_sanitize(ParsedMolecule& record,
                                                                                       bool sanitize,
                                                                                       bool remove_hydrogens);

}  // namespace quillmere::smiles
