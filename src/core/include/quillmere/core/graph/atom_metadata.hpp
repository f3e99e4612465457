// Derived valence facts of every atom, as the atom views show them beside the stored fields.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

struct AtomValenceRow {
  std::uint64_t degree = 0;  // adjacency entries
  std::int32_t explicit_valence = 0;
  std::int32_t implicit_hydrogens = 0;  // 0 for an atom that takes no implicit hydrogens
  std::int32_t total_hydrogens = 0;     // explicit + implicit
  std::int32_t total_valence = 0;       // explicit valence + implicit hydrogens

  friend bool operator==(const AtomValenceRow&, const AtomValenceRow&) = default;
};

/// One row per atom in atom order from the given valence rows (low 8 bits of an entry, signed; a
/// negative entry is not computed). Reports an invalid topology, missing rows (none given while
/// there are atoms, or an explicit entry that is absent or negative: `ExplicitValenceCacheNotInitialized`)
/// and an absent or negative implicit entry of an atom that takes implicit hydrogens
/// (`ImplicitValenceCacheNotInitialized`), each for the first failing atom.
[[nodiscard]] Result<std::vector<AtomValenceRow>, errors::ValenceError> collect_atom_valence_rows(
    const model::Topology& topology, const std::optional<ValenceRows>& valence);

/// The rows of a molecule's current topology with its valences assigned afresh (strict mode);
/// cached valence rows are never consulted, so stale ones cannot leak into the result.
[[nodiscard]] Result<std::vector<AtomValenceRow>, errors::ValenceError> compute_atom_metadata(
    const model::Topology& topology);

}  // namespace quillmere::core
