// The C++ record behind the Python class MmffPropertiesParams, and the variant-name check every MMFF
// parameter class makes.
#pragma once

#include <string>
#include <string_view>

#include "runtime/py_frame.hpp"

namespace quillmere::py {

/// The variant name as given: "MMFF94s" selects MMFF94s, any other text MMFF94.
struct MmffPropertiesParamsRecord {
  std::string mmff_variant = "MMFF94";
};

/// Refuses with a `ValueError` a variant name other than "MMFF94s" that spells mmff94s in its
/// letters and digits, case aside ("mmff94s", "MMFF 94s"): the library would silently run MMFF94
/// for it. Every other text is taken.
[[nodiscard]] PyResult<void> check_mmff_variant_name(std::string_view mmff_variant);

}  // namespace quillmere::py
