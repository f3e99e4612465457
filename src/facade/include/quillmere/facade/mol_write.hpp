// Mol blocks and SD records of a molecule. The writer itself is the io library's; these entries
// hand it the molecule's blocks and the 2D layout, which the io library cannot reach.
#pragma once

#include <string>

#include "quillmere/errors/result.hpp"
#include "quillmere/facade/molecule.hpp"
#include "quillmere/io/mol_write.hpp"

namespace quillmere::facade {

/// The molecule's blocks as the writer reads them; the ring state only when the cache marks it valid.
[[nodiscard]] io::MolWriteView mol_write_view(const Molecule& molecule) noexcept;

/// A 2D layout with the default layout parameters: what the writers compute for a molecule that
/// has no coordinates.
[[nodiscard]] Result<model::Conformer2D, errors::Coordinate2DError> layout_for_writing(
    const model::Topology& topology, const model::PropertyStore& props);

[[nodiscard]] Result<std::string, errors::MolWriteError> molecule_to_mol_block(const Molecule& molecule,
                                                                               const io::MolBlockWriteParams& params);
[[nodiscard]] Result<std::string, errors::MolWriteError> molecule_to_sdf(const Molecule& molecule,
                                                                         const io::MolBlockWriteParams& params);
[[nodiscard]] Result<std::string, errors::MolWriteError> molecule_to_sdf_2d(const Molecule& molecule,
                                                                            const io::MolBlockWriteParams& params);

}  // namespace quillmere::facade
