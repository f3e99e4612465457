// Counting descriptors: heavy atoms, atoms with every hydrogen, the fraction of sp3 carbons, the ring
// classes of stored rings, spiro atoms and bridgehead atoms.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "quillmere/core/graph/index_rows.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

/// Atoms with an atomic number above 1, as other descriptors count them: an invalid topology is
/// `InvalidTopology` and a count past 32 bits `CountOverflow` ("heavy_atoms"), both naming `function`.
[[nodiscard]] Result<std::uint32_t, DescriptorError> count_heavy_atoms(const model::Topology& topology,
                                                                       std::string_view function);

/// The same count as the descriptor `num_heavy_atoms`, whose failures are `Unsupported`.
[[nodiscard]] Result<std::uint32_t, DescriptorError> num_heavy_atoms(const model::Topology& topology);

/// Atoms plus the hydrogens every atom carries as counts (explicit and implicit).
[[nodiscard]] Result<std::uint32_t, DescriptorError> total_atom_count(const model::Topology& topology,
                                                                      ValenceRowsView rows);

/// Carbons whose neighbours plus hydrogens make four, over all carbons; 0.0 without carbon.
[[nodiscard]] Result<double, DescriptorError> fraction_csp3(const model::Topology& topology, ValenceRowsView rows);

/// The classes of rings the ring counts tell apart. A ring is aromatic when every bond is flagged
/// aromatic, aliphatic otherwise; saturated when every bond is a non-aromatic single bond; a hetero
/// ring has an atom other than carbon (dummy atoms included), a carbocycle has none.
enum class RingClass : std::uint8_t {
  Hetero,
  Aromatic,
  Saturated,
  Aliphatic,
  AromaticHetero,
  AromaticCarbo,
  AliphaticHetero,
  AliphaticCarbo,
  SaturatedHetero,
  SaturatedCarbo,
};

/// The descriptor name of a ring class's count ("num_aromatic_rings", ...).
[[nodiscard]] std::string_view ring_class_function(RingClass ring_class) noexcept;

/// Rings of `rings` in the class, in ring order. Every index of a ring must lie in the topology's
/// tables (stored rings are checked against it when they are stored).
[[nodiscard]] Result<std::uint32_t, DescriptorError> count_ring_class(const model::Topology& topology,
                                                                      const core::SourceRingInfo& rings,
                                                                      RingClass ring_class);

/// The number of stored rings; `CountOverflow` ("ring_rows") past 32 bits.
[[nodiscard]] Result<std::uint32_t, DescriptorError> num_rings(const core::SourceRingInfo& rings);

/// Atoms that are the only atom two rings share, each counted once.
[[nodiscard]] Result<std::uint32_t, DescriptorError> spiro_atoms_from_rings(const core::CompactIndexRows& atom_rings);

/// Atoms at an end of the bonds two rings share when they share two or more (each counted once).
[[nodiscard]] Result<std::uint32_t, DescriptorError> bridgehead_atoms_from_rings(
    const core::CompactIndexRows& bond_rings, std::span<const model::Bond> bonds, std::uint64_t atom_count);

/// The spiro count over `stored` rings when they are initialised smallest rings (find type Sssr or
/// SymmetricSssr), else over rings found for this call. Fails with `Ring`.
[[nodiscard]] Result<std::uint32_t, DescriptorError> num_spiro_atoms(const model::Topology& topology,
                                                                     const core::SourceRingInfo* stored);

/// The bridgehead count, with the same choice of rings.
[[nodiscard]] Result<std::uint32_t, DescriptorError> num_bridgehead_atoms(const model::Topology& topology,
                                                                          const core::SourceRingInfo* stored);

}  // namespace quillmere::descriptors
