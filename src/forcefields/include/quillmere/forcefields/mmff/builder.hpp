// The MMFF94 force-field builder: a molecule's MMFF properties and one conformer's coordinates to a
// kernel holding the bond-stretch, angle-bend, stretch-bend, out-of-plane, torsion and non-bonded
// terms, in that order, each only when it received an interaction.
#pragma once

#include <cstdint>
#include <span>

#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/kernel.hpp"
#include "quillmere/forcefields/mmff/lookup.hpp"
#include "quillmere/forcefields/mmff/mol_properties.hpp"

namespace quillmere::forcefields {

using errors::MmffForceFieldError;

struct MmffBuildSettings {
  /// Atom pairs farther apart than this (A) in the given coordinates get no non-bonded entry.
  double non_bonded_threshold = 100.0;
  /// Leave out non-bonded pairs of atoms in different connected fragments.
  bool ignore_interfragment_interactions = true;
};

/// The most atoms an MMFF field holds: the angle, stretch-bend, torsion and pair columns keep atom
/// indices in 16 signed bits.
inline constexpr std::uint64_t k_mmff_max_atoms = 32767;

/// Builds the field over `coordinates` (three values per atom of the properties' topology, which
/// the kernel's points refer to, so the storage must outlive the field). The properties must be
/// valid. Interactions without parameters and without an error are left out. Reports `TooManyAtoms`
/// for a molecule beyond `k_mmff_max_atoms`, `ForceFieldKernel`(`NoPoints`) for no atoms, lookup
/// and table errors as `MolProperties`, `TorsionBondQuery` and `Fragment`.
[[nodiscard]] Result<ForceFieldKernel, MmffForceFieldError> build_mmff_force_field(const MmffTableSet& tables,
                                                                                   const MmffProperties& properties,
                                                                                   std::span<double> coordinates,
                                                                                   const MmffBuildSettings& settings);

}  // namespace quillmere::forcefields
