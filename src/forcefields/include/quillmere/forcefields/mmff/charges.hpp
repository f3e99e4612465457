// MMFF charges: formal charges from the atom types (with the four rules that share a charge over a
// group), then partial charges from the bond-charge increments and the partial bond-charge increments.
#pragma once

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/mmff/mol_properties.hpp"
#include "quillmere/forcefields/mmff/params_text.hpp"

namespace quillmere::forcefields {

/// The three tables the charges read.
struct MmffChargeTables {
  const MmffPropertyTable& properties;
  const MmffPbciTable& pbci;
  const MmffBondChargeTable& bond_charges;
};

/// Fills `formal_charge`, then `partial_charge`, of every row of a typed property set (`rings` is
/// its ring state). Reports `AtomTypePropertiesMissing`, `AtomTypePbciMissing` and
/// `AtomIndexOutOfRange`; on any error no row changes.
[[nodiscard]] Result<void, MmffMolPropertiesError> assign_mmff_charges(MmffProperties& properties,
                                                                       const core::SourceRingInfo& rings,
                                                                       const MmffChargeTables& tables);

/// The same with the built-in tables, obtained first in the order properties, partial bond-charge
/// increments, bond-charge increments; a table that failed to load is `Params`.
[[nodiscard]] Result<void, MmffMolPropertiesError> assign_mmff_charges(MmffProperties& properties,
                                                                       const core::SourceRingInfo& rings);

}  // namespace quillmere::forcefields
