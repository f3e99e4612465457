// The view of a Molecule that every library entry reads.
#pragma once

#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade {

/// The molecule's blocks as the libraries read them: topology, properties, coordinates, name and SD
/// data, and of the derived cache the valence rows and the ring state while their validity bits
/// vouch for them (absent otherwise, so that a reader finds its own). Valid while the molecule lives.
[[nodiscard]] core::MoleculeRef molecule_ref(const Molecule& molecule) noexcept;
[[nodiscard]] core::MoleculeRef molecule_ref(const Molecule&& molecule) = delete;  // would view a temporary

}  // namespace quillmere::facade
