// The V3000 Mol block reader: header, the connection table between BEGIN CTAB and END CTAB, and
// the "M  END" line.
#pragma once

#include <string_view>

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "mol/mol_fields.hpp"
#include "quillmere/io/mol_block.hpp"

namespace quillmere::io::detail {

/// Reads a block whose counts line says "V3000": COUNTS, the ATOM and BOND blocks, LINKNODE lines,
/// SGROUP, COLLECTION and OBJ3D blocks (others are skipped), END CTAB and "M  END", then settles the
/// conformer, the header properties and the form as the V2000 reader does. `split` is the split of
/// the block's text that `parse_mol_block` began; the rest of it is split here.
[[nodiscard]] Result<MolBlockContents, SdfReadError> parse_v3000_mol_block(MolBlockLineSplit& split,
                                                                           bool strict_parsing, bool& wedge_bonds_seen,
                                                                           MolBlockLineCursor& cursor);

}  // namespace quillmere::io::detail
