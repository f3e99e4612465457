// The double-bond placement search of one fused system: breadth-first matching of candidate atoms
// with remembered alternatives and bounded backtracking.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/core/aromaticity/kekulize.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core::detail {

/// A single bond at a dummy atom that a read's Kekule step makes double, so that the read
/// perceives the aromaticity its text marked. Set and dropped by the read.
inline constexpr std::string_view k_kekule_double = "_kekuleDouble";

/// Per-atom scratch reused by every search of one Kekule call, so a molecule of many small systems
/// does not pay for full-size arrays per system. All flags are clear between searches.
class SearchWorkspace {
 public:
  SearchWorkspace(std::uint64_t atom_count, std::uint64_t bond_count);

  std::vector<std::uint8_t> in_system, done, queued, wedge_end;
  std::vector<std::uint8_t> added;                    // per bond: made double by this search
  std::vector<types::BondDirection> saved_direction;  // per bond: its direction before it was made double
  std::vector<std::uint32_t> option_begin;            // per atom: its stored options, a range of `pool`
  std::vector<std::uint32_t> option_count;
  std::vector<std::uint8_t> has_options;
  std::vector<std::uint32_t> pool;
};

/// Whether a bond at the atom is `Double` or `Triple`: before a search, one the search may not change.
[[nodiscard]] bool holds_multiple_bond(const model::Topology& t, AtomId a) noexcept;

/// The outcome of one search. On failure the double bonds the search made are single again.
struct MatchingResult {
  bool success = false;
  std::vector<std::uint32_t> remaining;  // system atoms still wanting a double bond, in system order
  std::uint32_t backtracks = 0;
};

/// Places the system's double bonds in `topology` (validated by the caller; candidate bonds already
/// `Single`). `candidates` are per atom and updated; `done` holds the atoms already handled;
/// `wedged` lists, in bond order, the bonds that had a wedge or a dash at the start of the call.
[[nodiscard]] Result<MatchingResult, KekulizeError> place_double_bonds(
    model::Topology& topology, std::span<const std::uint64_t> system, std::vector<std::uint8_t>& candidates,
    std::span<const std::uint32_t> done, std::span<const std::uint32_t> ranks, std::uint32_t max_backtracks,
    std::span<const BondId> wedged, SearchWorkspace& ws);

/// The exact fallback when the search above fails: a maximum matching (augmenting paths with
/// blossoms) over the candidate atoms, in rank order, that must cover every candidate atom that is
/// not a dummy. Dummies take a double bond only where the others need one, and which ones follows
/// their ranks, a dummy that already holds a double bond coming last. On success the matched bonds
/// become `Double` and the candidate flags of the system are clear; on failure nothing changes.
/// The greedy search with a backtracking limit misses the Kekule structures of large fused sheets;
/// this finds one whenever one exists, in polynomial time (with more than 64 dummy candidates in
/// the system it may miss one that needs some dummies left without a double bond).
[[nodiscard]] bool place_double_bonds_by_matching(model::Topology& topology, std::span<const std::uint64_t> system,
                                                  std::vector<std::uint8_t>& candidates,
                                                  std::span<const std::uint32_t> ranks);

/// Clears the candidate flags of the system's dummies that the matching above would leave without
/// a double bond, so that the search places the double bonds at the dummies the matching would;
/// nothing changes when no matching covers the system. Dummies that already hold a double bond
/// are left out first, then the highest-ranked.
void withdraw_unneeded_dummies(const model::Topology& topology, std::span<const std::uint64_t> system,
                               std::vector<std::uint8_t>& candidates, std::span<const std::uint32_t> ranks);

}  // namespace quillmere::core::detail
