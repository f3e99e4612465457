// The value behind `LigandRef`: one ligand of a tetrahedral centre, an atom or a counted hydrogen.
#pragma once

#include <cstdint>
#include <optional>

namespace quillmere::py {

struct LigandRefRecord {
  std::optional<std::uint64_t> atom;  // none: a hydrogen that is not an atom of the graph
};

}  // namespace quillmere::py
