// Kier-Hall chi connectivity indices: per-atom weights from the simple or the valence delta, sums of
// weight products over paths, and the degree-based Chi0 and Chi1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

/// The two weight families: 1/sqrt(delta) with delta = outer electrons - hydrogens, or with the
/// valence delta (delta / (Z - outer electrons - 1) from sodium on; hydrogen and dummy atoms 0).
enum class ChiWeights : std::uint8_t { Simple, Valence };

/// The family's weights, one per atom: the slot's vector unless `force` or the slot is empty, else
/// computed (topology and valence rows checked first) and stored in the slot. The view stays valid
/// while the slot is unchanged. An atom with more hydrogens than outer electrons weighs 0.0, as one
/// with none left does. Fails with `InvalidTopology`, `InvalidValenceRows` and `Valence`; a failure
/// leaves the slot unchanged.
[[nodiscard]] Result<std::span<const double>, DescriptorError> chi_weights(ChiWeights family,
                                                                           const model::Topology& topology,
                                                                           ValenceRowsView valence, bool force,
                                                                           std::optional<std::vector<double>>& slot,
                                                                           std::string_view function);

/// Order 0: the sum of the weights in atom order.
[[nodiscard]] double chi_order_0(std::span<const double> weights) noexcept;

/// Order 1: the sum over every bond, hydrogen bonds included, of the product of its end weights.
[[nodiscard]] Result<double, DescriptorError> chi_order_1(const model::Topology& topology,
                                                          std::span<const double> weights, std::string_view function);

/// Any order: the sum over the paths of `order` bonds between non-hydrogen atoms (a last bond may
/// close a ring) of the product of their atoms' weights, each ring atom counted once. An order past
/// every walk, the largest unsigned 32-bit value included, gives 0.0. Fails with `Path` and
/// `InvalidConnectivityPath`.
[[nodiscard]] Result<double, DescriptorError> chi_order_from_weights(const model::Topology& topology,
                                                                     std::span<const double> weights,
                                                                     std::uint32_t order, std::string_view function);

/// The degree-based Chi0: the sum of 1/sqrt(degree) over atoms with bonds. `InvalidTopology`.
[[nodiscard]] Result<double, DescriptorError> chi_0(const model::Topology& topology);

/// The degree-based Chi1: the sum of 1/sqrt(degree product) over bonds. `InvalidTopology`.
[[nodiscard]] Result<double, DescriptorError> chi_1(const model::Topology& topology);

}  // namespace quillmere::descriptors
