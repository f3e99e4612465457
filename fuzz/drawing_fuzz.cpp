// Fuzz target for the drawing road: a SMILES text read into a Molecule is drawn as SVG and as PNG.
// The PNG path reads the SVG document back with our own reader; every document the writer makes
// must read, and the two pictures must fail or succeed together.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmere/facade/depiction/drawing_ops.hpp"
#include "quillmere/facade/io/smiles_read.hpp"

namespace {

using namespace quillmere;

[[noreturn]] void fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "drawing fuzz fault: %.*s\n  %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto mol = facade::molecule_from_smiles(text, smiles::SmilesParseParams{});
  if (!mol || mol->topology().atom_count() > 300) return 0;  // keep one run short
  auto svg = facade::molecule_to_svg(*mol, 120, 90);
  auto png = facade::molecule_to_png(*mol, 120, 90);
  if (png) {
    // Label bytes that are not UTF-8 (a CX data field may hold any bytes) still draw as a picture,
    // while the SVG text, which must be UTF-8, is refused with SvgTextProjection.
    if (!svg && svg.error().kind() != "SvgTextProjection") fault("a PNG was drawn but no SVG", svg.error().message());
    return 0;
  }
  const std::string_view kind = png.error().kind();
  if (kind == "SvgParse" || kind == "PngEncode" || kind == "PixmapAllocation")
    fault("the PNG of a drawable molecule failed", png.error().message());
  if (svg) fault("an SVG was drawn but no PNG", png.error().message());
  return 0;
}
