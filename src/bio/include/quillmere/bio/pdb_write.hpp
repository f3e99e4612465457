// Writing a structure as PDB coordinate records: the writer's switches and its two entries.
#pragma once

#include <string>

#include "quillmere/bio/structure.hpp"
#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/result.hpp"

namespace quillmere::bio {

/// Switches of the PDB writer; a default record writes as the parameterless writers do.
struct BioPdbWriteParams {
  /// Write TER records at all.
  bool ter_records = true;
  /// A TER record takes the next serial and the residue fields of the atom before it.
  bool numbered_ter = true;
  /// A TER closes every chain that wrote an atom, whatever its residues are.
  bool ter_ignores_type = false;
  /// Atoms keep their source serials instead of a running count.
  bool preserve_serial = false;
  /// Close the text with an END record.
  bool end_record = true;
  friend bool operator==(const BioPdbWriteParams&, const BioPdbWriteParams&) = default;
};

/// The structure as PDB text: MODEL, ATOM/HETATM, ANISOU, TER, ENDMDL and END records, every line
/// 80 columns and a line feed. A value that has no PDB form in its columns fails the whole call
/// rather than shifting or cutting the line.
[[nodiscard]] Result<std::string, errors::PdbWriteError> write_pdb_structure(const BioStructure& s,
                                                                             const BioPdbWriteParams& params);

/// Writes the text of `write_pdb_structure` to `path`. The text is built first; the file is then
/// written beside `path` and renamed over it, so a failure leaves an earlier file whole.
[[nodiscard]] Result<void, errors::PdbWriteError> write_pdb_file(const BioStructure& s, const std::string& path,
                                                                 const BioPdbWriteParams& params);

}  // namespace quillmere::bio
