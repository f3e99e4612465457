// Hybridisation: one orbital hybridisation per atom from its connections, lone pairs, stereo tag
// and the conjugation of its bonds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

/// One value per atom, in atom order, reading each bond's own `is_conjugated`. A square-planar,
/// trigonal-bipyramidal or octahedral tag with a fitting number of connections decides alone, as
/// does a tetrahedral tag on four; otherwise the number of hybrid orbitals does (dummy atoms are
/// `Unspecified`), and an sp3 count on an atom of at most three connections with a conjugated bond
/// becomes `Sp2`. The topology is validated and the rows must have one non-negative value per atom.
[[nodiscard]] Result<std::vector<types::Hybridization>, errors::HybridizationError> compute_hybridizations(
    const model::Topology& topology, const ValenceRows& rows);

/// The same with the conjugated flags given apart (one per bond, checked first).
[[nodiscard]] Result<std::vector<types::Hybridization>, errors::HybridizationError> assign_hybridization(
    const model::Topology& topology, const ValenceRows& rows, std::span<const std::uint8_t> conjugated);

/// Connections (hydrogens included, a dative bond counted for its acceptor only, a Zero bond not at
/// all) plus the lone pairs the atom's free electrons make; below the octet, radicals take an
/// orbital each.
[[nodiscard]] Result<std::int32_t, errors::HybridizationError> hybrid_orbital_count(const model::Topology& topology,
                                                                                    const ValenceRows& rows,
                                                                                    AtomId atom);

}  // namespace quillmere::core
