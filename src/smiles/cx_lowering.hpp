// CX lowering: the records of a CX block applied to a parsed molecule.
#pragma once

#include <cstdint>
#include <span>

#include "quillmere/cx/records.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/smiles/parse.hpp"

namespace quillmere::smiles::detail {

/// Applies `records` in text order to `molecule`, then rebuilds the adjacency and checks the whole
/// record. `cx_bond_numbers[k]` is bond k's number in text order, by which records name bonds; an
/// atom or bond number beyond the molecule is skipped unless a record says otherwise. Warning lines
/// go to standard error as they arise. On failure the molecule may be partly changed: callers work
/// on a copy.
[[nodiscard]] Result<void, errors::SmilesWriteError> apply_cx_records(ParsedMolecule& molecule,
                                                                      std::span<const cx::CxRecord> records,
                                                                      std::span<const std::uint32_t> cx_bond_numbers);

}  // namespace quillmere::smiles::detail
