// Structure to molecule rows: one atom per kept structure atom with its PDB residue data, bonds from
// the CONECT records and from interatomic distances, the double bonds of standard residues, a 3D
// conformer of the positions, then sanitization, valences and chirality from the coordinates.
#pragma once

#include <cstdint>
#include <span>

#include "quillmere/bio/structure.hpp"
#include "quillmere/core/reading/read_record.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::bio {

using errors::BioMoleculeConversionError;
using errors::PdbChemistryError;

/// `flavor` bit: keep every atom (other alternate locations, unplaced and dummy atoms too).
inline constexpr std::uint32_t k_flavor_keep_all_atoms = 1;
/// `flavor` bit: give standard residues their double bonds even without distance bonding.
inline constexpr std::uint32_t k_flavor_residue_double_bonds = 8;

/// Switches of the conversion; the defaults are those of `BioStructure.to_molecule()`.
struct BioMoleculeParams {
  std::uint32_t flavor = 0;  // the bits above; other bits have no effect
  bool sanitize = true;
  bool remove_hs = true;  // with `sanitize`: remove hydrogens instead of sanitizing alone
  bool proximity_bonding = true;
  friend bool operator==(const BioMoleculeParams&, const BioMoleculeParams&) = default;
};

/// Converts the structure, which is left unchanged. Atoms of different models are never bonded to
/// each other, so each model of an ensemble becomes its own set of fragments. Every failure names
/// the step that failed; nothing partial is returned. The record holds the molecule's topology, its
/// 3D conformer and properties, and, when `sanitize` is on, the valence rows and rings found on the
/// way as its derived part, ready for the facade's molecule.
[[nodiscard]] Result<core::ReadRecord, BioMoleculeConversionError> bio_structure_to_molecule(
    const BioStructure& structure, const BioMoleculeParams& params);

/// Whether a bond between atoms `a` and `b` of different residues is one the conversion leaves at
/// order zero (or, for distance bonding, does not make): either atom is not one of B, C, N, O, Si,
/// P, S, Ge, As, Se, Sb, Te, or either residue is a water. False when an atom is out of range or
/// lacks residue data, and for atoms of one residue.
[[nodiscard]] bool cross_residue_bond_excluded(std::span<const model::Atom> atoms, std::uint64_t a,
                                               std::uint64_t b) noexcept;

/// Clears the chiral tag (and the "_CIPCode" property) of every atom with residue data that is not a
/// hetero atom, except the alpha carbons of the chiral standard amino acids and the beta carbons of
/// Ile and Thr. Names are compared without their padding blanks, so PDB and mmCIF input agree.
[[nodiscard]] Result<void, PdbChemistryError> clear_nonstandard_residue_chirality(model::Topology& topology);

}  // namespace quillmere::bio
