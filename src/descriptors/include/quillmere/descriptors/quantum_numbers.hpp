// The 42 molecular quantum numbers: element, bond, polarity, topology and ring counts from one pass
// over the atoms and one over the bonds, plus the rotatable-bond count and the ring sizes.
#pragma once

#include <array>
#include <cstdint>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/descriptors/valence_rows.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::descriptors {

using MolecularQuantumNumbers = std::array<std::uint32_t, 42>;

/// The counters in slot order. The rows must hold one entry per atom (`InvalidValenceRows`), the
/// target must prepare (`Search` `Context`), and every atom without `no_implicit` needs a computed
/// implicit entry (`Valence`); all name "mqns". Nothing is cached.
[[nodiscard]] Result<MolecularQuantumNumbers, DescriptorError> molecular_quantum_numbers(
    const model::Topology& topology, ValenceRowsView rows, const core::SourceRingInfo& rings);

}  // namespace quillmere::descriptors
