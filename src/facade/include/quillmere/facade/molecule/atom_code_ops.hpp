// The atom-pair atom code of one atom as a molecule operation: the code, and the molecule that may
// carry CIP labels computed for its chirality bits.
#pragma once

#include <cstdint>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/fingerprints/atom_code.hpp"

namespace quillmere::facade {

using errors::OperationError;

struct AtomPairAtomCodeResult {
  Molecule molecule;
  std::uint32_t code = 0;
};

/// The code of `atom` with the receiver's prepared explicit valence when its cache holds one. When
/// no label had to be computed the result molecule shares every block with the receiver; otherwise
/// it carries the labels and "_CIPComputed", committed under the CIP-label proof. Errors:
/// `InvalidTopology`, `AtomCode` (the atom code's error inside) and the runtime's own.
[[nodiscard]] Result<AtomPairAtomCodeResult, OperationError> with_atom_pair_atom_code(
    const Molecule& molecule, std::uint64_t atom, const fingerprints::AtomCodeOptions& options);

}  // namespace quillmere::facade
