// Whether one atom's charge and bonding are chemically impossible, answered without failing.
#pragma once

#include <cstdint>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::facade {

/// True for an atom whose charge moves its effective element (atomic number minus charge) off the
/// table or into another period, a hydrogen charged beyond ±1, or an atom whose explicit or implicit
/// valence exceeds every allowed valence. Dummy atoms never violate. An atom not below the atom
/// count is `AtomOutOfRange`; an invalid topology is `InvalidTopology`; other valence failures pass
/// through.
[[nodiscard]] Result<bool, errors::ValenceError> has_valence_violation(const model::Topology& topology,
                                                                       std::uint64_t atom);

}  // namespace quillmere::facade
