// The ring-system template library as text: one template a line, a SMARTS pattern, a blank and
// its 2D coordinates as a CX block, every line ended by CR LF.
#pragma once

#include <string_view>

namespace quillmere::depict::detail {

/// Three templates by default; the full library when the build was given it (QM_RING_TEMPLATES).
extern const std::string_view k_ring_template_text;

}  // namespace quillmere::depict::detail
