// The C++ record behind the Python class MmffPropertiesParams, and the variant-name check every MMFF
// parameter class makes.
#pragma once

#include <string>
#include <string_view>

#include "runtime/py_frame.hpp"

namespace quillmere::py {

/// The variant name as given ("MMFF94" or "MMFF94s"; the constructor refuses others).
struct MmffPropertiesParamsRecord {
  std::string mmff_variant = "MMFF94";
};

/// Refuses a variant name other than "MMFF94" and "MMFF94s" with a `ValueError`: the library would
/// silently run MMFF94 for it.
[[nodiscard]] PyResult<void> check_mmff_variant_name(std::string_view mmff_variant);

}  // namespace quillmere::py
