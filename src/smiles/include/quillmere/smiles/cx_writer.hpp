// Pieces of the CX extension block that follows a written SMILES: number and coordinate text.
#pragma once

#include <span>
#include <string>

#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::smiles {

/// A number as printf's "%g" writes it: six significant digits, correctly rounded (ties to even),
/// trailing zeros dropped, exponent form below 1e-4 and from 1e6 on ("1.23457e+06", "1e-05");
/// "nan", "-nan", "inf", "-inf", "0", "-0". Independent of the locale.
[[nodiscard]] std::string format_cx_number(double value);

/// The body of the coordinate record: "x,y," per atom in `atom_order`, joined by ";". Values below
/// 1e-4 in magnitude are written "0". Fails with `CxCoordinateAtomOutOfRange` for an atom without a
/// point; an empty order gives the empty text.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_atom_values(
    const model::Conformer2D& conformer, std::span<const types::AtomId> atom_order);

/// As above for a 3D conformer: when its `is_3d` flag is set, each atom's z follows the second comma
/// unless it is written "0"; otherwise z is left out as for a 2D conformer.
[[nodiscard]] Result<std::string, errors::SmilesWriteError> write_cx_atom_values(
    const model::Conformer3D& conformer, std::span<const types::AtomId> atom_order);

}  // namespace quillmere::smiles
