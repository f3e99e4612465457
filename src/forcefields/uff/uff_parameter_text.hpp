// The embedded UFF parameter text, generated from the published table.
#pragma once

#include <string_view>

namespace quillmere::forcefields::detail {

extern const std::string_view k_uff_parameter_text;

}  // namespace quillmere::forcefields::detail
