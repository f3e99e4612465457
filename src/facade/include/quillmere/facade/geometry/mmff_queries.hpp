// MMFF queries of a Molecule: its MMFF94 or MMFF94s atom types and charges, and whether every atom
// has MMFF94 parameters. Both only read the molecule.
#pragma once

#include <string_view>

#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/forcefields/mmff/mol_properties.hpp"

namespace quillmere::facade {

/// The MMFF properties for `variant_name` ("MMFF94s" exactly selects MMFF94s): the molecule's
/// "_MMFFSanitized" mark skips the Kekule step, and the derived cache's ring state is used when it
/// is valid. A molecule with an untyped atom is an answer with `is_valid` false.
[[nodiscard]] Result<forcefields::MmffProperties, errors::MmffMolPropertiesError> mmff_properties(
    const Molecule& molecule, std::string_view variant_name);

/// True when every atom has an MMFF94 type and the build carries the parameter texts (without
/// them no atom has parameters, so the answer is false). Other failures are returned.
[[nodiscard]] Result<bool, errors::MmffMolPropertiesError> mmff_has_all_molecule_params(const Molecule& molecule);

}  // namespace quillmere::facade
