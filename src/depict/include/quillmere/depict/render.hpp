// Pictures of a molecule: the SVG document (after preparing a private copy for drawing) and the PNG
// image rendered from it with the font carried inside the program, and writing either to a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/errors/depict.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::depict {

using errors::DrawingError;
using errors::DrawingWriteError;

/// The SVG document of the molecule at `width` x `height` pixels, reading its topology,
/// coordinates, properties, SD property columns and, when given, its ring state (its valence rows,
/// when given, are only checked against the atoms). The molecule is checked, copied,
/// put in Kekule form, given hydrogens on stereocentres shared by rings, 2D coordinates when it has
/// none, wedges and valences; the caller's state is never changed. `own_namespace` picks the
/// namespace declared in the header's fourth line.
[[nodiscard]] Result<std::string, DrawingError> render_svg(const core::MoleculeRef& view, std::uint32_t width,
                                                           std::uint32_t height, bool own_namespace);

/// The same drawing as an 8-bit RGBA PNG file, rendered with the embedded font only.
[[nodiscard]] Result<std::string, DrawingError> render_png(const core::MoleculeRef& view, std::uint32_t width,
                                                           std::uint32_t height);

/// Stores `content` as the file at `path`: written beside it under a temporary name and renamed over
/// it, so a failed write never leaves a truncated file or destroys the one that was there.
[[nodiscard]] Result<void, DrawingWriteError> write_drawing_file(const std::string& path, std::string_view content);

}  // namespace quillmere::depict
