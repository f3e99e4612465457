// The records held by the perception parameter classes that have no library record of their own:
// the operation takes their fields one by one.
#pragma once

#include <cstdint>

#include "quillmere/facade/molecule/sanitize_op.hpp"

namespace quillmere::py {

/// The sanitize stages to run, as the bits of a `SanitizeOperations` value.
struct SanitizeParamsRecord {
  std::uint32_t operations = core::SanitizeOperations::k_all;
};

/// The valence model has one member, so only the strictness is kept.
struct ValenceParamsRecord {
  bool strict = true;
};

/// A negative conformer id selects the molecule's first conformer.
struct StructureTagParamsRecord {
  std::int32_t conformer_id = -1;
  bool replace_existing_tags = true;
};

}  // namespace quillmere::py
