// Pictures of a molecule: its SVG text and PNG image, and both written to files. None changes the
// molecule, and all may run on several threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "quillmere/depict/render.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::facade {

/// The SVG document (own namespace) as UTF-8 text; label bytes that are not UTF-8 give
/// `SvgTextProjection`.
[[nodiscard]] Result<std::string, errors::DrawingError> molecule_to_svg(const Molecule& molecule, std::uint32_t width,
                                                                        std::uint32_t height);
/// The PNG file bytes of the same drawing.
[[nodiscard]] Result<std::string, errors::DrawingError> molecule_to_png(const Molecule& molecule, std::uint32_t width,
                                                                        std::uint32_t height);
/// The drawing is made first; a failed drawing touches no file.
[[nodiscard]] Result<void, errors::DrawingWriteError> write_molecule_svg_file(const Molecule& molecule,
                                                                              const std::string& path,
                                                                              std::uint32_t width,
                                                                              std::uint32_t height);
[[nodiscard]] Result<void, errors::DrawingWriteError> write_molecule_png_file(const Molecule& molecule,
                                                                              const std::string& path,
                                                                              std::uint32_t width,
                                                                              std::uint32_t height);

}  // namespace quillmere::facade
