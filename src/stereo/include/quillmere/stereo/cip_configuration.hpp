// CIP configurations: one stereo element (tetrahedral centre, stereo double bond, atropisomer axis)
// with its digraph, built from stored stereo and labelled from the priority of its ligands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/stereo/cip_rules.hpp"

namespace quillmere::stereo {

enum class CipConfigKind : std::uint8_t { Tetrahedral, Sp2Bond, AtropisomerBond };

/// A descriptor with the neighbour order behind it.
struct CipLabel {
  CipDescriptor descriptor = CipDescriptor::UNKNOWN;
  std::vector<std::uint32_t> order;
};

struct CipConfiguration {
  CipConfigKind kind = CipConfigKind::Tetrahedral;
  std::vector<std::uint32_t> foci;      // the centre, or the bond's begin and end atom
  std::vector<std::uint32_t> carriers;  // the stored arrangement; k_no_index marks an absent carrier
  std::uint32_t bond = k_no_index;
  types::BondStereo stored = types::BondStereo::None;  // Cis/Trans or the atropisomer sense
  CipDigraph digraph;
  std::optional<CipLabel> result{};
};

/// The configurations of the selected atoms (index order), then of the selected bonds.
[[nodiscard]] Result<std::vector<CipConfiguration>, CipLabelerError> build_configurations(
    CipMolecule& molecule, std::span<const std::uint8_t> atom_selected, std::span<const std::uint8_t> bond_selected);

/// Labels the configuration at its own root with `rules`.
[[nodiscard]] Result<CipLabel, CipLabelerError> label_configuration(CipConfiguration& config, const CipRuleSet& rules,
                                                                    CipBudget& budget);

/// Stores a descriptor the kind accepts; the others are refused with the kind's error.
[[nodiscard]] Result<void, CipLabelerError> set_result(CipConfiguration& config, CipLabel label);

class CipWalkShare;

/// Labels every other configuration found in `configs[at]`'s digraph, farthest first, and records
/// the descriptors on the digraph's nodes for rules 3 to 5. `share`, when given, keeps the walks
/// for descriptor pairs made here for the other configurations' digraphs of the same call.
[[nodiscard]] Result<void, CipLabelerError> assign_auxiliary_descriptors(std::vector<CipConfiguration>& configs,
                                                                         std::size_t at, const CipRuleSet& rules,
                                                                         CipBudget& budget,
                                                                         CipWalkShare* share = nullptr);

/// The two labelling passes over the configurations.
[[nodiscard]] Result<void, CipLabelerError> label_configurations(std::vector<CipConfiguration>& configs,
                                                                 std::uint32_t max_recursive_iterations);

}  // namespace quillmere::stereo
