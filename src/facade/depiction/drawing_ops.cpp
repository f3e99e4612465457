// The drawing entry points: the view of a molecule's blocks, the UTF-8 check of the SVG text, and the
// writers, which draw before they open any file.
#include "quillmere/facade/depiction/drawing_ops.hpp"

#include <optional>

#include "quillmere/facade/value/molecule_ref.hpp"

namespace quillmere::facade {
namespace {

// The offset of the first byte that does not start or continue a valid UTF-8 sequence.
std::optional<std::uint64_t> first_invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  // At the top of each round i stands on the first byte of a sequence. An error in a later byte
  // still reports this first byte: for 0x41 0xC3 0x28 the result is 1, not 2.
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The first byte fixes the length. 0xC0 and 0xC1 could only begin overlong forms and bytes
    // above 0xF4 would pass U+10FFFF, so they give 0, as does a stray continuation byte.
    std::size_t n = b < 0x80                   ? 1
                    : (b >= 0xC2 && b <= 0xDF) ? 2
                    : (b >= 0xE0 && b <= 0xEF) ? 3
                    : (b >= 0xF0 && b <= 0xF4) ? 4
                                               : 0;
    // The length test also keeps the loop below from reading past the end when the text stops in
    // the middle of a sequence.
    if (n == 0 || i + n > s.size()) return i;
    // Keeps the payload bits of the first byte; each continuation byte then adds six. For 0xE2
    // 0x82 0xAC the value goes from 0x2 to 0x82 to 0x20AC.
    std::uint32_t cp = n == 1 ? b : (n == 2 ? b & 0x1FU : n == 3 ? b & 0x0FU : b & 0x07U);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0U) != 0x80U) return i;
      cp = (cp << 6) | (c & 0x3FU);
    }
    // Rejects what the first byte alone cannot show: overlong forms, surrogates and values above
    // U+10FFFF. For example, 0xE0 0x80 0x80 is well formed byte by byte but decodes to 0.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return i;
    i += n;
  }
  return std::nullopt;
}

// The view is a temporary that ends with this call, so render has to return owned data and must
// not keep the view.
template <class Render>
Result<std::string, errors::DrawingError> with_view(const Molecule& m, Render render) {
  return render(molecule_ref(m));
}

}  // namespace

// The check runs on the finished text, and the offset in the error counts bytes of the SVG, not of
// any label in the molecule.
Result<std::string, errors::DrawingError> molecule_to_svg(const Molecule& molecule, std::uint32_t width,
                                                          std::uint32_t height) {
  QM_TRY(std::string svg, with_view(molecule, [&](const core::MoleculeRef& view) {
           return depict::render_svg(view, width, height, true);
         }));
  if (auto bad = first_invalid_utf8(svg)) return fail(errors::DrawingError::SvgTextProjection{*bad});
  return svg;
}

// PNG data is binary, so the string is only a byte container here and gets no UTF-8 check.
Result<std::string, errors::DrawingError> molecule_to_png(const Molecule& molecule, std::uint32_t width,
                                                          std::uint32_t height) {
  return with_view(molecule, [&](const core::MoleculeRef& view) { return depict::render_png(view, width, height); });
}

// A failed drawing returns before the path is used, so an existing file there is left as it was.
// Drawing errors are wrapped so that callers can tell them from write errors.
Result<void, errors::DrawingWriteError> write_molecule_svg_file(const Molecule& molecule, const std::string& path,
                                                                std::uint32_t width, std::uint32_t height) {
  auto svg = molecule_to_svg(molecule, width, height);
  if (!svg) return fail(errors::DrawingWriteError::Drawing{std::move(svg).error()});
  return depict::write_drawing_file(path, *svg);
}

Result<void, errors::DrawingWriteError> write_molecule_png_file(const Molecule& molecule, const std::string& path,
                                                                std::uint32_t width, std::uint32_t height) {
  auto png = molecule_to_png(molecule, width, height);
  if (!png) return fail(errors::DrawingWriteError::Drawing{std::move(png).error()});
  return depict::write_drawing_file(path, *png);
}

}  // namespace quillmere::facade
