// CX extension blocks on query graphs: the replay of a block's checkpoint log onto a parsed SMARTS,
// and the whole-record application of a reaction-wide block to one template.
#pragma once

#include <cstdint>
#include <span>

#include "quillmere/cx/records.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/model/query.hpp"

namespace quillmere::search {

/// Replays the reader's checkpoint log against `graph`, applying each item or record when the log
/// says the reader committed it, so that a block the reader stopped inside contributes exactly what
/// was read before the bad field. Before each checkpoint `cursor` takes its text position; after a
/// closed block it takes the block's end, and the atom-label pass runs; an unclosed block writes
/// the reader's warning, if any, to standard error once. On failure the changes made so far stay.
[[nodiscard]] Result<void, errors::SmartsParseError> apply_cx_extensions_to_query(model::QueryGraph& graph,
                                                                                  const cx::CxExtensions& block,
                                                                                  std::uint64_t& cursor);

/// Applies reaction-wide records to one template whose atoms and bonds start at `atom_offset` and
/// `bond_offset` in the reaction's numbering: items of other templates are dropped and the rest
/// renumbered, then every record is applied whole, then the label pass and a validation run. The
/// records are not changed, so one block serves every template. A graph that does not validate
/// before (or after) fails with `InvalidGraph`; on a later failure the changes made so far stay.
[[nodiscard]] Result<void, errors::CxLoweringError> apply_cx_records_to_template(model::QueryGraph& graph,
                                                                                 std::span<const cx::CxRecord> records,
                                                                                 std::uint64_t atom_offset,
                                                                                 std::uint64_t bond_offset);

/// Applies template-local records, each as a whole, then the label pass and a validation; the graph
/// is validated first as well.
[[nodiscard]] Result<void, errors::CxLoweringError> apply_cx_records_whole(model::QueryGraph& graph,
                                                                           std::span<const cx::CxRecord> records);

}  // namespace quillmere::search
