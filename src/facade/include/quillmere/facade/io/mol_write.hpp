// Mol blocks and SD records of a molecule. The writer itself is the io library's; these entries
// hand it the molecule's blocks and the 2D layout, which the io library cannot reach.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/io/mol_write.hpp"

namespace quillmere::facade {

/// A 2D layout with the default layout parameters: what the writers compute for a molecule that
/// has no coordinates.
[[nodiscard]] Result<model::Conformer2D, errors::Coordinate2DError> layout_for_writing(
    const model::Topology& topology, const model::PropertyStore& props);

/// What a written text leaves out of the molecule is added to `notes` (standard error when null).
using WriteNotes = io::mol_write_detail::WriteNotes;

[[nodiscard]] Result<std::string, errors::MolWriteError> molecule_to_mol_block(const Molecule& molecule,
                                                                               const io::MolBlockWriteParams& params,
                                                                               WriteNotes* notes = nullptr);
[[nodiscard]] Result<std::string, errors::MolWriteError> molecule_to_sdf(const Molecule& molecule,
                                                                         const io::MolBlockWriteParams& params,
                                                                         WriteNotes* notes = nullptr);
[[nodiscard]] Result<std::string, errors::MolWriteError> molecule_to_sdf_2d(const Molecule& molecule,
                                                                            const io::MolBlockWriteParams& params,
                                                                            WriteNotes* notes = nullptr);
/// An SD record with the molecule's 3D coordinates; a 2D selection is refused.
[[nodiscard]] Result<std::string, errors::MolWriteError> molecule_to_sdf_3d(const Molecule& molecule,
                                                                            const io::MolBlockWriteParams& params,
                                                                            WriteNotes* notes = nullptr);

/// Writes the Mol block (or the SD record) as the whole file at `path` ("~" expanded). The text is
/// made before the file is touched, so a refused molecule leaves an existing file as it was.
[[nodiscard]] Result<void, errors::MolecularIoError> write_mol_file(std::string_view path, const Molecule& molecule,
                                                                    const io::MolBlockWriteParams& params,
                                                                    WriteNotes* notes = nullptr);
[[nodiscard]] Result<void, errors::MolecularIoError> write_sdf_file(std::string_view path, const Molecule& molecule,
                                                                    const io::MolBlockWriteParams& params,
                                                                    WriteNotes* notes = nullptr);

/// The SD file name used when none is given.
inline constexpr std::string_view k_default_sdf_file_name = "molecule.sdf";

/// Writes the SD record as the file `file_name` (default "molecule.sdf") in the existing directory
/// `directory` ("~" expanded; the name is joined unchanged) and returns the path written. The
/// directory is checked before the name, and both before anything is written.
[[nodiscard]] Result<std::string, errors::MolecularIoError> write_sdf_file_in_directory(
    std::string_view directory, std::optional<std::string_view> file_name, const Molecule& molecule,
    const io::MolBlockWriteParams& params, WriteNotes* notes = nullptr);

}  // namespace quillmere::facade
