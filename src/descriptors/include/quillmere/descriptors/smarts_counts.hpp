// Hydrogen-bond donor and acceptor, heteroatom, amide-bond and rotatable-bond counts: the two
// Lipinski counts walk the atoms, the others count matches of fixed SMARTS patterns.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/descriptors/pattern_cache.hpp"
#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

/// Which bonds count as rotatable. `Default` and `Strict` are the same definition; `StrictLinkages`
/// also leaves out biaryl, triple-bond-neighbour and amide linkages.
enum class RotatableBondsOptions : std::uint8_t { Default = 0, NonStrict = 1, Strict = 2, StrictLinkages = 3 };

/// Nitrogen and oxygen atoms, whatever their charge or hydrogens. An invalid topology is
/// `Unsupported` naming "lipinski_hba".
[[nodiscard]] Result<std::uint32_t, DescriptorError> lipinski_hba(const model::Topology& topology);

/// Hydrogens on nitrogen and oxygen atoms: explicit counts, implicit entries of `rows` and hydrogen
/// atoms bonded to them, so the result does not depend on how the hydrogens are written.
[[nodiscard]] Result<std::uint32_t, DescriptorError> lipinski_hbd(const model::Topology& topology,
                                                                  ValenceRowsView rows);

/// Atoms that are neither carbon nor hydrogen; needs only the topology.
[[nodiscard]] Result<std::uint32_t, DescriptorError> num_heteroatoms(const model::Topology& topology);

/// Atoms matching the acceptor pattern; reads the valence rows and the rings.
[[nodiscard]] Result<std::uint32_t, DescriptorError> num_hba(const model::Topology& topology, ValenceRowsView rows,
                                                             const core::SourceRingInfo& rings);

/// Atoms matching the donor pattern; reads the valence rows.
[[nodiscard]] Result<std::uint32_t, DescriptorError> num_hbd(const model::Topology& topology, ValenceRowsView rows);

/// Carbon-oxygen-nitrogen amide triples (a urea carbon gives two).
[[nodiscard]] Result<std::uint32_t, DescriptorError> num_amide_bonds(const model::Topology& topology,
                                                                     ValenceRowsView rows,
                                                                     const core::SourceRingInfo& rings);

/// Rotatable bonds under `mode`.
[[nodiscard]] Result<std::uint32_t, DescriptorError> num_rotatable_bonds(const model::Topology& topology,
                                                                         ValenceRowsView rows,
                                                                         const core::SourceRingInfo& rings,
                                                                         RotatableBondsOptions mode);

/// The matches of the amide-linkage pattern "[C&!R](=O)NC" in the matcher's order.
[[nodiscard]] Result<std::vector<search::MatchResult>, DescriptorError> find_amide_linkage_matches(
    const DescriptorMatchTarget& target, std::string_view function);

}  // namespace quillmere::descriptors
