// The built-in element and isotope table texts (generated/element_tables.gen.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmere::core::detail {

std::string_view element_table_text() noexcept;
std::string_view isotope_table_text() noexcept;
/// The number of isotope lines the built-in text holds; the parser checks it read all of them.
std::size_t isotope_row_count() noexcept;

}  // namespace quillmere::core::detail
