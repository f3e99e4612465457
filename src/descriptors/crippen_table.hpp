// The embedded Crippen table text; private to this library.
#pragma once

#include <string_view>

namespace quillmere::descriptors::detail {

extern const std::string_view k_crippen_table_text;

}  // namespace quillmere::descriptors::detail
