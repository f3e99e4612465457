// XYZ blocks: an atom count, a comment line and one element symbol with x, y, z per atom, read into
// a molecule without bonds and written from one conformer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade {

/// How a molecule is written as XYZ.
struct XyzWriteParams {
  std::optional<std::uint64_t> conformer_id{};  // absent: the first conformer in source order
  std::uint32_t precision = 6;                  // digits after the decimal point

  friend bool operator==(const XyzWriteParams&, const XyzWriteParams&) = default;
};

/// The largest precision written; a field of precision + 5 columns must fit in 16 bits.
inline constexpr std::uint32_t k_max_xyz_precision = 65530;

/// One coordinate field: one whole decimal number, with an optional exponent ("1.5e-3"), else
/// `Coordinate` with the whole field and `line`: any other byte (a NUL included), a second number,
/// the words for infinity and NaN, and a value beyond the double range are refused.
[[nodiscard]] Result<double, errors::XyzReadError> parse_xyz_coordinate(std::string_view text, std::uint64_t line);

/// A molecule of the atoms of one XYZ block with their coordinates as written: no bonds, no
/// charges, no perception. The comment line is kept as "_FileComments"; text after the atoms must
/// be blank. Failures are `XyzRead`, or `Construction` when the molecule is refused.
[[nodiscard]] Result<Molecule, errors::MolecularIoError> parse_xyz_block(std::string_view text);

/// The XYZ text of one conformer of the molecule given by its blocks: the chosen one, else the first
/// in source order. The comment line is "_Name" (else the block's name) up to its first line feed.
/// A molecule without conformers gives the empty text. Precisions above `k_max_xyz_precision` are
/// written at that precision.
[[nodiscard]] Result<std::string, errors::XyzWriteError> molecule_to_xyz(const model::Topology& topology,
                                                                         const model::CoordinateBlock& coordinates,
                                                                         const PropertiesBlock& properties,
                                                                         const XyzWriteParams& params);

/// Writes the molecule's XYZ text as the file at `path` ("~" expanded). The text is made before the
/// file is touched, so a write error leaves the file system as it was. A molecule without
/// conformers is refused with `NoRecord` ("XYZ found no molecule record") instead of writing an
/// empty file.
[[nodiscard]] Result<void, errors::MolecularIoError> write_xyz_file(std::string_view path, const Molecule& molecule,
                                                                    const XyzWriteParams& params);

}  // namespace quillmere::facade
