// Molecules read from Mol blocks and SD records: the io library's records finished into molecules,
// with reader failures given as SD record errors.
#pragma once

#include <cstdint>
#include <string_view>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/io/sdf_finish.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/io/sdf_read_params.hpp"
#include "quillmere/io/sdf_record.hpp"

namespace quillmere::facade {

/// The molecule of a read record; a query record is refused with `QueryRecord`, a molecule the
/// constructor refuses with `Construction`.
[[nodiscard]] Result<Molecule, errors::SdfError> molecule_from_sdf_record(io::SdfRecord record);

/// The first SD record of `text` (nothing after its end line is read) as a molecule.
[[nodiscard]] Result<Molecule, errors::SdfError> molecule_from_sdf_text(std::string_view text,
                                                                        const io::SdfReadParams& params);

/// `text` read as one Mol block only: data items and an end line are never read.
[[nodiscard]] Result<Molecule, errors::SdfError> molecule_from_mol_block_text(std::string_view text,
                                                                              const io::SdfReadParams& params);

/// The first record of the SD file at `path` ("~" expanded); later records are never read. A file
/// without a record is `NoRecord` ("SDF"); a record that fails, or holds a query graph
/// (`WrongGraphKind`), is `Sdf`.
[[nodiscard]] Result<Molecule, errors::MolecularIoError> read_first_sdf_molecule(std::string_view path,
                                                                                 const io::SdfReadParams& params);

}  // namespace quillmere::facade
