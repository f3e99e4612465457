// Topological polar surface area: fixed contributions of N and O (optionally P and S) atoms by their
// bonding environment, and the cached total.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

/// One option value's cache slot: the total and the contribution list, each filled or empty.
struct TpsaSlot {
  std::optional<double>& total;
  std::optional<std::vector<double>>& contributions;
};

/// Fills `contributions` (one zero entry per atom on entry) with each evaluated atom's contribution
/// and returns their sum in atom order. Reads the implicit hydrogens of evaluated atoms (`Valence`
/// when one is missing) and the ring sizes of `rings`.
[[nodiscard]] Result<double, DescriptorError> tpsa_atom_contribs(const model::Topology& topology,
                                                                 std::span<const std::int32_t> implicit_hydrogens,
                                                                 const core::SourceRingInfo& rings,
                                                                 bool include_sulfur_phosphorus,
                                                                 std::span<double> contributions,
                                                                 std::string_view function);

/// The total of `slot` unless `force` or it is empty; otherwise computed and stored in `slot` with
/// its contributions. A slot holding contributions without a total is `MissingComputedScalar`;
/// valence rows of the wrong length are `InvalidValenceRows`. A failure leaves `slot` unchanged.
[[nodiscard]] Result<double, DescriptorError> tpsa_contributions(const model::Topology& topology,
                                                                 ValenceRowsView valence,
                                                                 const core::SourceRingInfo& rings,
                                                                 bool include_sulfur_phosphorus, bool force,
                                                                 TpsaSlot slot, std::string_view function);

}  // namespace quillmere::descriptors
