// Parsed chirality: re-expressing the chirality written in a SMILES text relative to each atom's
// stored neighbour order. Private to the SMILES library.
#pragma once

#include <span>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/adjacency.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/bond.hpp"
#include "scan_state.hpp"

namespace quillmere::smiles::detail {

/// Tetrahedral tags are inverted where the written and stored neighbour orders differ by an odd
/// permutation (with the implicit-hydrogen and lone-ring-bond corrections), and SP, TB and OH
/// permutation numbers are carried over to the stored order. Every atom is worked out before any
/// is written, so a failure (`Model`) leaves the rows unchanged.
[[nodiscard]] Result<void, errors::SmilesWriteError> adjust_parsed_chirality(std::span<model::Atom> atoms,
                                                                             std::span<const model::Bond> bonds,
                                                                             const model::Adjacency& adjacency,
                                                                             ScanState& state);

}  // namespace quillmere::smiles::detail
