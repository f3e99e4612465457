// Fused ring systems and the 4n+2 test: candidate rings grouped into fused systems, connected
// subsets of up to six rings tested, and the aromatic flags of every passing subset written.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/core/aromaticity/aromatic_donors.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// One row per candidate ring: the rings it is fused to, ascending. Two rings are fused neighbours
/// when both have 1 to 24 bonds and they share exactly one bond (bridged rings share more and are
/// not neighbours).
[[nodiscard]] IndexRows build_fused_ring_neighbor_map(const IndexRows& ring_bonds);
/// The same map written into `map`, whose storage is reused.
void build_fused_ring_neighbor_map(const IndexRows& ring_bonds, IndexRows& map);

/// The rings reachable from `start` through the neighbour map that are not yet done, in depth-first
/// discovery order, `start` first; each is marked done. An index outside the map or the flags is
/// `UnsupportedState`.
[[nodiscard]] Result<std::vector<std::uint64_t>, errors::AromaticityError> collect_fused_ring_system(
    std::uint64_t start, const IndexRows& neighbor_map, std::span<std::uint8_t> done);
/// The same rings written into `system`, whose storage is reused.
[[nodiscard]] Result<void, errors::AromaticityError> collect_fused_ring_system(std::uint64_t start,
                                                                               const IndexRows& neighbor_map,
                                                                               std::span<std::uint8_t> done,
                                                                               std::vector<std::uint64_t>& system);

/// Whether the atoms' electrons can make 4n+2: at least `min_ring_atoms` atoms (and one), at most
/// one `Any` atom, and a whole number in the range of the atoms' electron counts leaving remainder
/// 2 on division by 4 (a range ending at 5 or below must end at exactly 2).
[[nodiscard]] Result<bool, errors::AromaticityError> satisfies_huckel_rule(std::span<const std::uint64_t> atoms,
                                                                           std::span<const ElectronDonorClass> donors,
                                                                           std::uint64_t min_ring_atoms);

/// Scratch rows that one molecule's systems share, so testing a system allocates nothing per
/// subset. Between calls the counts are zero and the positions unset; aromatic marks carry the
/// number of the system that set them.
struct RingSystemWorkspace {
  std::vector<std::uint8_t> atom_counts;
  std::vector<std::uint64_t> bond_counts;
  std::vector<std::uint32_t> aromatic_bond_mark;
  std::vector<std::uint32_t> aromatic_ring_mark;
  std::uint32_t system_mark = 0;
  std::vector<std::uint64_t> touched;
  std::vector<std::uint64_t> union_atoms;
  std::vector<std::uint32_t> position_of;
};

/// Tests the system's subsets of 1, 2, ... up to 6 rings (only 1 and 2 for systems of 301 rings or
/// more), stopping once every bond of the system is aromatic. A subset counts only when its rings
/// are connected in the neighbour map (not tested when the map is empty, as for single rings). The
/// union of a subset leaves out atoms in three or more of its rings; a union that passes the 4n+2
/// test gets its bonds in exactly one of the subset's rings flagged aromatic, Single and Double
/// ones also turned Aromatic with their atoms flagged. Returns how many of the system's rings took
/// part in a passing subset.
[[nodiscard]] Result<std::uint64_t, errors::AromaticityError> apply_huckel_to_ring_system(
    model::Topology& work, const IndexRows& ring_atoms, const IndexRows& ring_bonds,
    std::span<const std::uint64_t> system, std::span<const ElectronDonorClass> donors, const IndexRows& neighbor_map,
    std::uint64_t min_ring_atoms, RingSystemWorkspace& workspace);

/// The same with a workspace of its own.
[[nodiscard]] Result<std::uint64_t, errors::AromaticityError> apply_huckel_to_ring_system(
    model::Topology& work, const IndexRows& ring_atoms, const IndexRows& ring_bonds,
    std::span<const std::uint64_t> system, std::span<const ElectronDonorClass> donors, const IndexRows& neighbor_map,
    std::uint64_t min_ring_atoms);

}  // namespace quillmere::core
