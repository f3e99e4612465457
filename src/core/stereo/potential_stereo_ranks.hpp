// Symmetry ranks of the potential stereo refinement, from codes already turned into dense ids.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core::detail {

/// Dense ids of `texts`: equal texts share an id and ids rise with the bytewise order (a text before
/// a longer one it prefixes). `order` receives the positions sorted by text.
void dense_text_ids(std::span<const std::string> texts, std::vector<std::uint32_t>& ids,
                    std::vector<std::uint32_t>& order);

/// The symmetry ranks of `potential_stereo_symmetry_ranks` from code ids (one per atom and per bond)
/// whose order is the order of the codes.
[[nodiscard]] Result<std::vector<std::uint32_t>, errors::PotentialStereoError> symmetry_ranks_from_ids(
    const model::Topology& topology, std::span<const std::uint32_t> atom_code_ids,
    std::span<const std::uint32_t> bond_code_ids);

}  // namespace quillmere::core::detail
