// Reading PDB text into a structure: the reader's parameters and its entry point.
#pragma once

#include <cstdint>
#include <string_view>

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::bio {

/// Settings of the PDB reader; a default record reads as the parameterless readers do.
struct BioPdbReadParams {
  /// Bytes kept of each line: 1 to 120 as given, any other value means 120.
  std::int32_t max_line_length = 0;
  /// Record the number of the first line holding a byte of 0x80 or above.
  bool check_non_ascii = false;
  /// TER lines are not taken as TER records.
  bool ignore_ter = false;
  /// A TER record closes the chain, so the next atom starts a new one even under the same name.
  bool split_chain_on_ter = false;
  /// REMARK lines are kept but not parsed.
  bool skip_remarks = false;
  friend bool operator==(const BioPdbReadParams&, const BioPdbReadParams&) = default;
};

/// The structure's name from a source name: the last path component without ".gz" and ".pdb".
[[nodiscard]] std::string pdb_source_name(std::string_view source);

/// Reads PDB text (any bytes; it need not be UTF-8) into a structure. `source` is the path of the
/// file, or "<string>" for text given directly. Every failure is one `PdbReaderError` with the line
/// number (for a record), the stage and the cause.
[[nodiscard]] Result<BioStructure, errors::PdbReaderError> read_pdb(std::string_view text, std::string_view source,
                                                                    const BioPdbReadParams& params);

}  // namespace quillmere::bio
