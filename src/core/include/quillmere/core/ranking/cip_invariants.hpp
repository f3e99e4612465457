// CIP atom invariants: the starting number per atom (element, isotope, atom map) that CIP-style
// ranking refines into ranks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// The query rows a molecule may carry beside its topology.
struct QueryStateView {
  std::span<const model::QueryAtom> atoms;
  std::span<const model::QueryBond> bonds;
};

/// The starting invariant of one atom: bits 20-26 the atomic number, bits 10-19 the isotope field
/// (512 without an isotope; else 512 plus the mass number's distance from the element's most common
/// isotope, counted from 1 at the common isotope, and 0 far below it), bits 0-9 the atom map number
/// plus one (0 without a map number). So an atom without isotope sits between the lighter isotopes
/// and its common isotope.
[[nodiscard]] std::uint64_t cip_atom_invariant(const model::Atom& atom);

/// One starting invariant per atom in atom order. A given query state must mirror the topology row
/// for row; otherwise `InvalidQueryState` carries the `EntityIdentityError` and nothing is built.
/// The ranking's own input check runs before this and the refinement after it.
[[nodiscard]] Result<std::vector<std::uint64_t>, errors::AtomInvariantError> cip_starting_invariants(
    const model::Topology& topology, std::optional<QueryStateView> query_state);

}  // namespace quillmere::core
