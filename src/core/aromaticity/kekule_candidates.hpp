// Where double bonds may go: candidate rings grouped into fused systems, and per system which atoms
// want one double bond, which dummy atoms are uncertain, and which bonds may carry it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/core/graph/index_rows.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core::detail {

/// Whether the atom counts as aromatic here: its flag, or a bond at it flagged aromatic or of order
/// `Aromatic`.
[[nodiscard]] bool aromatic_like(const model::Topology& t, AtomId a) noexcept;

/// The fused candidate systems, one row of atoms each in first-appearance order, in the order of
/// their first rings. A ring is a candidate when all its atoms and bonds are selected and one atom is
/// not a dummy; its atoms start at the first wedge-start atom. Consecutive ring atoms without a bond
/// are `RingFinding` (`ExpectedBondNotFound`).
[[nodiscard]] Result<IndexRows, KekulizeError> candidate_systems(const model::Topology& t,
                                                                 std::span<const std::uint8_t> atom_selection,
                                                                 std::span<const std::uint8_t> bond_selection,
                                                                 std::span<const std::uint8_t> wedge_start,
                                                                 const SourceRingInfo& rings);

/// One flag per ring of the state: every aromatic-like atom of the ring lies in two or more rings.
[[nodiscard]] std::vector<std::uint8_t> fully_fused_rings(const model::Topology& t, const SourceRingInfo& rings);

/// The analysis of one system. Flags are per atom of the topology; `questions` and `done` in system order.
struct SystemAnalysis {
  std::vector<std::uint32_t> questions;
  std::vector<std::uint32_t> done;
};

/// Analyses the system's atoms, setting their candidate flags (which must be clear on entry), and
/// sets every candidate bond to `Single` in `working`. A bond flagged in `settled` got its order
/// from an earlier system's search: it counts as that whole order and keeps it. An atom flagged in
/// `shared` lies in a later system too. `visited` is one mark per atom, clear on entry and on return.
[[nodiscard]] Result<SystemAnalysis, KekulizeError> analyse_system(
    model::Topology& working, std::span<const std::uint64_t> system, const ValenceRows& valence,
    const SourceRingInfo& rings, std::span<const std::uint8_t> fully_fused, std::span<const std::uint8_t> settled,
    std::span<const std::uint8_t> shared, std::span<std::uint8_t> candidates, std::span<std::uint8_t> visited);

}  // namespace quillmere::core::detail
