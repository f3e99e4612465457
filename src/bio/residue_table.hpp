// The compiled-in residue table, generated from data/residues.toml.
#pragma once

#include <array>

#include "quillmere/bio/residue.hpp"

namespace quillmere::bio::detail {
extern const std::array<ResidueInfo, k_residue_count> k_residue_table;
}  // namespace quillmere::bio::detail
