// The force-field vocabulary of the binding: MMFF properties and variants, persistent force fields
// with their minimisation parameters and outcomes, and the UFF conformer results, named in the
// facade. Only names; each is the force-field library's own.
#pragma once

#include "quillmere/forcefields/mmff/mol_properties.hpp"
#include "quillmere/forcefields/mmff/variant.hpp"
#include "quillmere/forcefields/persistent.hpp"
#include "quillmere/forcefields/uff/optimize.hpp"

namespace quillmere::facade {

using forcefields::ForceFieldEnergyGradient;
using forcefields::ForceFieldError;
using forcefields::ForceFieldMinimizeOutcome;
using forcefields::ForceFieldMinimizeParams;
using forcefields::MmffAtomProperties;
using forcefields::MmffProperties;
using forcefields::MmffVariant;
using forcefields::PersistentForceField;
using forcefields::ResultSlot;
using forcefields::UffConformerResult;

using forcefields::is_near_miss_of_mmff94s;

}  // namespace quillmere::facade
