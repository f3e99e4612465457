// Conjugation: the bonds that belong to conjugated systems, as flags or written into a topology.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// One flag per bond, in bond order: 1 when the bond is conjugated.
using ConjugatedFlags = std::vector<std::uint8_t>;

/// The conjugated bonds: aromatic bonds, and around every candidate atom with two or three
/// connections (hydrogens included) a multiple bond to a candidate together with each other bond
/// to a candidate of at most three connections. The topology is validated and the valence rows must
/// have one non-negative value per atom ("explicit_valence" checked first).
[[nodiscard]] Result<ConjugatedFlags, errors::ConjugationError> assign_conjugation(const model::Topology& topology,
                                                                                   const ValenceRows& rows);

/// A copy of the topology whose bonds carry `is_conjugated` as `assign_conjugation` gives it; an
/// earlier flag is overwritten, so a bond that is no longer conjugated loses it.
[[nodiscard]] Result<model::Topology, errors::ConjugationError> set_conjugation_in_topology(
    const model::Topology& topology, const ValenceRows& rows);

/// Whether the atom can take part in conjugation: its total valence fits its default valence
/// (uncharged atoms), it is not a heavier pnictogen nor a heavier chalcogen with more than one
/// connection, and it offers pi electrons.
[[nodiscard]] Result<bool, errors::ConjugationError> is_conjugation_candidate(const model::Topology& topology,
                                                                              const ValenceRows& rows, AtomId atom);

/// Adjacency entries plus explicit and implicit hydrogens (none for `no_implicit` atoms). An
/// implicit count missing from the row or outside 0..127 is reported as unavailable rather than
/// read as a wrapped byte.
[[nodiscard]] Result<std::uint32_t, errors::ConjugationError> degree_plus_total_hydrogens(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, AtomId atom);

/// Whether any bond of the atom has `is_conjugated` set.
[[nodiscard]] bool has_conjugated_bond(const model::Topology& topology, AtomId atom) noexcept;

}  // namespace quillmere::core
