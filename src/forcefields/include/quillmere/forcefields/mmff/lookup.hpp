// MMFF parameter lookup: the exact-key and equivalence-level searches of the parameter tables, the
// default stretch-bend constants, and the empirical rules that stand in for missing bond, angle and
// torsion rows.
#pragma once

#include <cstdint>
#include <optional>

#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/mmff/mol_properties.hpp"
#include "quillmere/forcefields/mmff/params_text.hpp"

namespace quillmere::forcefields {

using errors::MmffParamLookupError;

/// The tables one force field reads, each as its load outcome; the torsion and out-of-plane tables
/// are those of one variant. The built-in set points into the process-wide cells; tests point it
/// at tables of their own.
struct MmffTableSet {
  const MmffTableOutcome<MmffPropertyTable>* properties = nullptr;
  const MmffTableOutcome<MmffDefinitionTable>* definitions = nullptr;
  const MmffTableOutcome<MmffBondTable>* bonds = nullptr;
  const MmffTableOutcome<MmffAngleTable>* angles = nullptr;
  const MmffTableOutcome<MmffStretchBendTable>* stretch_bends = nullptr;
  const MmffTableOutcome<MmffDefaultStretchBendTable>* default_stretch_bends = nullptr;
  const MmffTableOutcome<MmffOutOfPlaneTable>* out_of_plane = nullptr;
  const MmffTableOutcome<MmffTorsionTable>* torsions = nullptr;
  const MmffTableOutcome<MmffVdwTable>* vdw = nullptr;
  const MmffTableOutcome<MmffBondDefaultTable>* bond_defaults = nullptr;
  const MmffTableOutcome<MmffHerschbachLaurieTable>* herschbach_laurie = nullptr;
  const MmffTableOutcome<MmffCovRadPauEleTable>* covalent_radii = nullptr;
};

/// The built-in tables of `variant`; every text is read on first use and kept for the process.
[[nodiscard]] MmffTableSet mmff_builtin_table_set(MmffVariant variant);

// ---------------------------------------------------------------------------------------------
// Empirical rules

/// The Herschbach-Laurie row of an element: 1 for He, 2 to 5 for the periods 2 to 5, 0 otherwise
/// (hydrogen included), times 10 for the transition metals.
[[nodiscard]] std::uint32_t mmff_herschbach_laurie_row(std::uint32_t atomic_number) noexcept;
/// The periodic-table row the default stretch-bend constants are keyed by: 1 for Li to Ne, 2 to 4
/// for the next periods, 0 for H, He and everything beyond Xe.
[[nodiscard]] std::uint32_t mmff_periodic_table_row(std::uint32_t atomic_number) noexcept;

/// Reference length by the modified Schomaker-Stevenson rule, force constant by the sixth-power
/// scaling of the element pair's default row or, without one, by Badger's rule.
[[nodiscard]] Result<MmffBondParams, MmffMolPropertiesError> mmff_empirical_bond_params(
    const MmffTableSet& tables, const MmffProperties& properties, std::uint64_t i, std::uint64_t j);

/// The empirical bending constant of i-j-k (j central) and, unless `table_row` gives it, the
/// default reference angle from j's property row. An element without constants gives ka 0.
[[nodiscard]] MmffAngleParams mmff_empirical_angle_params(const MmffProperties& properties,
                                                          const MmffAngleParams* table_row,
                                                          const MmffAtomPropertyRow& centre, double r0_ij, double r0_jk,
                                                          std::uint64_t i, std::uint64_t j, std::uint64_t k);

/// The empirical torsion constants (V1 always 0) about the bonded pair j-k.
[[nodiscard]] Result<MmffTorsionParams, MmffMolPropertiesError> mmff_empirical_torsion_params(
    const MmffTableSet& tables, const MmffProperties& properties, std::uint64_t j, std::uint64_t k);

// ---------------------------------------------------------------------------------------------
// Table lookups. No parameters (an empty optional) is not an error.

struct MmffBondLookup {
  std::uint8_t bond_type = 0;
  MmffBondParams params;
};
struct MmffAngleLookup {
  std::uint8_t angle_type = 0;
  MmffAngleParams params;
};
/// A stretch-bend row; with `swap` set its first constant belongs to k-j-i.
struct MmffStretchBendLookup {
  bool swap = false;
  std::optional<MmffStretchBendParams> params;
};

/// The bond i-j: the exact table row of its types and bond type, else the empirical rule.
[[nodiscard]] Result<std::optional<MmffBondLookup>, MmffMolPropertiesError> mmff_bond_params(
    const MmffTableSet& tables, const MmffProperties& properties, std::uint64_t i, std::uint64_t j);

/// The angle i-j-k (j central): the table row at the first equivalence level that has one; a row
/// with ka 0 (or none) takes ka, and without a row theta0, from the empirical rule.
[[nodiscard]] Result<std::optional<MmffAngleLookup>, MmffMolPropertiesError> mmff_angle_params(
    const MmffTableSet& tables, const MmffProperties& properties, std::uint64_t i, std::uint64_t j, std::uint64_t k);

/// The stretch-bend row of exact types.
[[nodiscard]] MmffStretchBendLookup mmff_stretch_bend_params(const MmffStretchBendTable& table,
                                                             std::uint8_t stretch_bend_type, std::uint8_t bond_type_ij,
                                                             std::uint8_t bond_type_jk, std::uint8_t type_i,
                                                             std::uint8_t type_j, std::uint8_t type_k) noexcept;
/// The default stretch-bend constants of three periodic-table rows.
[[nodiscard]] MmffStretchBendLookup mmff_default_stretch_bend_params(const MmffDefaultStretchBendTable& table,
                                                                     std::uint32_t row_i, std::uint32_t row_j,
                                                                     std::uint32_t row_k);

/// The out-of-plane constant of centre type `tj` with outer types t1, t2, t3, over the four
/// equivalence levels.
[[nodiscard]] Result<std::optional<double>, errors::MissingDefinition> mmff_oop_params(
    const MmffOutOfPlaneTable& table, const MmffDefinitionTable& definitions, std::uint8_t t1, std::uint8_t tj,
    std::uint8_t t2, std::uint8_t t3);

/// The torsion row of i-j-k-l: a pass of four equivalence stages with the torsion type, then, when
/// that finds nothing (or, for type 5, only the all-wildcard stage), a pass with the second type.
[[nodiscard]] Result<std::optional<MmffTorsionParams>, MmffParamLookupError> mmff_torsion_params(
    const MmffTorsionTable& table, const MmffDefinitionTable& definitions, std::uint8_t torsion_type,
    std::uint8_t second_torsion_type, std::uint8_t ti, std::uint8_t tj, std::uint8_t tk, std::uint8_t tl);

}  // namespace quillmere::forcefields
