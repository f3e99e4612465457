// The C++ record behind the Python class MmffPropertiesParams.
#pragma once

#include <string>

namespace quillmere::py {

/// The variant name as given ("MMFF94" or "MMFF94s"; the constructor refuses others).
struct MmffPropertiesParamsRecord {
  std::string mmff_variant = "MMFF94";
};

}  // namespace quillmere::py
