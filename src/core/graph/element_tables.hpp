// The built-in element and isotope table texts (generated/element_tables.gen.cpp).
#pragma once

#include <string_view>

namespace quillmere::core::detail {

std::string_view element_table_text() noexcept;
std::string_view isotope_table_text() noexcept;

}  // namespace quillmere::core::detail
