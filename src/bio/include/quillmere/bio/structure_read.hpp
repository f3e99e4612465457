// Reading a structure from text or a file in any supported format: PDB, mmCIF, mmJSON or a
// chemical component, chosen by the caller, by the file name or by the content.
#pragma once

#include <string>
#include <string_view>

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::bio {

/// How a structure text is read: its format (decided from the content for `Unknown` and
/// `Detect`) and the name its messages and structure carry.
struct BioReadParams {
  std::string source_name = "<string>";
  BioCoordinateFormat format = BioCoordinateFormat::Unknown;
  friend bool operator==(const BioReadParams&, const BioReadParams&) = default;
};

/// Reads `text` in `format`; `Unknown` and `Detect` decide from the first significant bytes. The
/// text must be UTF-8, as a file must. A chemical-component document is recognised when the format
/// is `Unknown`, `Detect` or `Mmcif`; `ChemComp` is refused for text.
[[nodiscard]] Result<BioStructure, errors::BioReadError> read_bio_structure_text(std::string_view text,
                                                                                 std::string_view source_name,
                                                                                 BioCoordinateFormat format);

/// Reads the file at `path`. `Unknown` takes the format from the file name before the file is
/// opened; `Detect` decides from the content. The whole file is read and must be UTF-8.
[[nodiscard]] Result<BioStructure, errors::BioReadError> read_bio_structure_file(const std::string& path,
                                                                                 BioCoordinateFormat format);

}  // namespace quillmere::bio
