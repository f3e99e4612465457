// Labute's approximate surface area, atom by atom from bonded-sphere overlaps (no coordinates), and
// the SlogP and SMR VSA descriptors that bin those areas by each atom's Crippen contribution.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/descriptors/crippen.hpp"
#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

/// One `include_hydrogens` value's cache slot; the kernel fills its three values together.
struct LabuteSlot {
  std::optional<double>& hydrogen_term;
  std::optional<double>& total;
  std::optional<std::vector<double>>& contributions;
};

struct LabuteAsa {
  std::vector<double> atom_contributions;  // one per atom, in atom order
  double asa = 0.0;
  double hydrogen_contribution = 0.0;
};

/// The contributions of `slot` unless `force` or it holds no list (a list without its hydrogen term
/// is `MissingLabuteHydrogens`, without its total `MissingLabuteAsa`); otherwise computed and
/// stored in `slot`. With `include_hydrogens` every atom carries one hydrogen sphere, whatever its
/// hydrogen count.
[[nodiscard]] Result<LabuteAsa, DescriptorError> labute_contributions(const model::Topology& topology,
                                                                      bool include_hydrogens, bool force,
                                                                      LabuteSlot slot);

/// The total of `slot` unless `force` or it holds none; otherwise computed as above.
[[nodiscard]] Result<double, DescriptorError> labute_asa(const model::Topology& topology, bool include_hydrogens,
                                                         bool force, LabuteSlot slot);

enum class VsaProperty : std::uint8_t { SlogP, Smr };

/// The fixed bin edges of the numbered methods: 11 for SlogP VSA, 9 for SMR VSA.
[[nodiscard]] std::span<const double> default_vsa_edges(VsaProperty property) noexcept;

/// k edges make k + 1 bins; an atom's area goes to the bin of the number of edges at or below its
/// property value (edges are taken as given, expected ascending). No edges: one bin with every area.
[[nodiscard]] Result<std::vector<double>, DescriptorError> bin_vsa_contributions(std::span<const double> surface,
                                                                                 std::span<const double> property,
                                                                                 std::span<const double> edges);

/// The bins of the hydrogen-including Labute areas (`labute_with_hydrogens`) by the atoms' Crippen
/// logP or MR contributions (`crippen`); both slots are read or filled as their descriptors do.
[[nodiscard]] Result<std::vector<double>, DescriptorError> vsa_values(
    VsaProperty property, const model::Topology& topology, ValenceRowsView rows, const core::SourceRingInfo& rings,
    std::optional<std::span<const double>> edges, bool force, LabuteSlot labute_with_hydrogens,
    CrippenContributionSlot crippen);

}  // namespace quillmere::descriptors
