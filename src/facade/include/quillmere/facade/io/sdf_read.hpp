// Molecules read from Mol blocks and SD records: the io library's records finished into molecules,
// with reader failures given as SD record errors.
#pragma once

#include <cstdint>
#include <string_view>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/io/sdf_read_params.hpp"
#include "quillmere/io/sdf_record.hpp"

namespace quillmere::facade {

/// A reader failure as a record error: a post-processing failure is `Post`, a refused query record
/// `QueryRecord`, anything else `Read` with the whole reader error.
[[nodiscard]] errors::SdfError sdf_error_from_read(errors::SdfReadError error);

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

/// `bytes` as text, or `OutputUtf8` with `format` when they are not UTF-8.
[[nodiscard]] Result<std::string, errors::MolecularIoError> checked_utf8_output(std::string bytes,
                                                                              std::string_view format);

}  // namespace quillmere::facade
