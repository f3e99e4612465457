// The experimental torsion-preference tables: one line a torsion, a SMARTS pattern with four mapped
// atoms and six pairs of sign and force constant, every line ended by CR LF.
#pragma once

#include <string_view>

namespace quillmere::conformer::detail {

/// Empty unless the build was given the version-1 table (QM_TORSION_PREFERENCES_V1).
extern const std::string_view k_torsion_preferences_v1;
extern const std::string_view k_torsion_preferences_v2;
extern const std::string_view k_torsion_preferences_small_rings;
extern const std::string_view k_torsion_preferences_macrocycles;

}  // namespace quillmere::conformer::detail
