// Conformer appends and row filtering: bulk 3D conformer storage and cutting every conformer down to
// the atom rows that survive an edit, both keeping the source conformer order consistent.
#pragma once

#include <cstdint>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/index_remap.hpp"

namespace quillmere::model {

/// Appends the conformers unchanged (ids, points, flags and properties as given), recording one
/// `ThreeD` marker each as `CoordinateBlock::push_source_order` does. With `replace_existing` every
/// 3D conformer and every `ThreeD` marker goes first; a present order stays present. Ids and point
/// counts are not checked: whoever publishes the block validates it.
void append_3d_conformers(CoordinateBlock& block, bool replace_existing, std::vector<Conformer3D> conformers);

/// Keeps, in every conformer, the points whose entry in `keep` (an atom old-to-new table) is present,
/// in their old order. Each conformer must have at most `keep.size()` points and keep exactly
/// `expected_rows` of them (`RowCount` otherwise), and the source order must name every conformer
/// exactly once (`MissingSourceConformerOrder` otherwise; an absent order is implied unless both
/// dimensions are present). Conformers are filtered in marker order: a failure at a conformer leaves
/// those before it filtered and it and the rest untouched; a conformer the order does not name is
/// found only after the others were filtered. Ids, flags, properties and the order are never changed.
[[nodiscard]] Result<void, errors::CoordinatesError> keep_atom_rows(CoordinateBlock& block, RowTableView keep,
                                                                    std::uint64_t expected_rows);

}  // namespace quillmere::model
