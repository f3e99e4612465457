// The first post-processing stage: attachment marks ("molAttachPoint") made into explicit atoms.
#pragma once

#include "quillmere/errors/io.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/io/mol_post.hpp"

namespace quillmere::io::detail {

/// Expands every atom whose "molAttachPoint" is 1 or 2 (one new atom) or -1 (two) into atoms that
/// carry "_fromAttchpt"; a record with anything to expand leaves as a query graph. Other values stay
/// on their atoms and are reported on standard error, one line each. A value that is not an integer
/// is `AttachmentValue` (`UnsignedPropertyOverflow` for a UInt above the signed range).
[[nodiscard]] Result<MolPostRecord, SGroupPropertyError> expand_molfile_attachment_points(MolPostRecord record);

}  // namespace quillmere::io::detail
