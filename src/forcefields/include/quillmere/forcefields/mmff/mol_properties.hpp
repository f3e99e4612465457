// MMFF molecule properties: the prepared working copy of a molecule (Kekule form, MMFF94 aromaticity,
// rings, valences) with one MMFF atom type and two charges per atom, and the entry that makes it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/mmff/variant.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::forcefields {

using errors::MmffMolPropertiesError;

/// One atom's MMFF row. Formal charges are fractional where a charge is shared over a group.
struct MmffAtomProperties {
  std::uint8_t atom_type = 0;  // MMFF94 type 1..99; 0: no rule covers the atom
  double formal_charge = 0.0;
  double partial_charge = 0.0;
  friend bool operator==(const MmffAtomProperties&, const MmffAtomProperties&) = default;
};

/// A molecule prepared for MMFF: the copy every MMFF rule reads, its ring state and valence rows.
struct MmffPreparation {
  model::Topology topology;
  /// The ring state computed or lengthened here; absent when the caller's cached state was used
  /// as it is (then `cached_rings` points to it).
  std::optional<core::SourceRingInfo> ring_info;
  const core::SourceRingInfo* cached_rings = nullptr;
  core::ValenceRows valence;

  [[nodiscard]] const core::SourceRingInfo& rings() const noexcept { return ring_info ? *ring_info : *cached_rings; }
};

/// The MMFF preparation of one molecule, the record the force-field builder consumes.
struct MmffProperties {
  std::optional<core::SourceRingInfo> ring_info;  // absent when the cached ring state was used unchanged
  model::Topology topology;                       // the prepared copy
  std::vector<MmffAtomProperties> atoms;          // one row per atom, by atom index
  double dielectric_constant = 1.0;
  bool is_valid = false;  // every atom received a nonzero type
  MmffVariant variant = MmffVariant::Mmff94;
  bool bond_term = true;
  bool angle_term = true;
  bool stretch_bend_term = true;
  bool oop_term = true;
  bool torsion_term = true;
  bool vdw_term = true;
  bool ele_term = true;
  std::uint8_t dielectric_model = 1;  // 1 constant, 2 distance-dependent
};

/// Steps 1 to 3 of every MMFF use on a deep copy of `topology`: the Kekule form (unless
/// `mmff_sanitized`, or nothing is aromatic), the ring state (the cached one when given: as it is,
/// or lengthened with empty rows when the copy has more atoms or bonds; else computed), MMFF94
/// aromaticity, then strict valences. Reports `Kekulize`, `RingFinding`, `Aromaticity`, `Valence`.
/// `cached_rings` must outlive the result when it is used as it is.
[[nodiscard]] Result<MmffPreparation, MmffMolPropertiesError> prepare_mmff_molecule(
    const model::Topology& topology, bool mmff_sanitized, const core::SourceRingInfo* cached_rings);

/// Types the heavy atoms in atom order, then the hydrogens from the types given so far. Reads no
/// parameter table. Reports `AtomIndexOutOfRange` when the valence rows do not cover an atom.
[[nodiscard]] Result<std::vector<MmffAtomProperties>, MmffMolPropertiesError> type_mmff_atoms(
    const MmffPreparation& prepared);

/// The MMFF properties of a molecule: preparation, typing, and, when every atom is typed, formal
/// and partial charges. `variant_name` "MMFF94s" (exactly) selects MMFF94s, any other text MMFF94.
/// A molecule with an untyped atom is a valid answer with `is_valid` false and every charge 0.0;
/// the parameter tables are then not touched. The caller's topology is never changed.
[[nodiscard]] Result<MmffProperties, MmffMolPropertiesError> compute_mmff_mol_properties(
    const model::Topology& topology, bool mmff_sanitized, std::string_view variant_name,
    const core::SourceRingInfo* cached_ring_info);

}  // namespace quillmere::forcefields
