// Per-row SD property lists carried across a topology edit.
#pragma once

#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/model/index_remap.hpp"

namespace quillmere::facade {

/// Rebuilds every SD property list of the block for the edited rows: the new list has one entry per
/// new row (atom lists follow `atom_new_to_old`, bond lists `bond_new_to_old`), holding the old row's
/// value when the row is mapped and the old list has a value there, else nothing. Names and targets
/// are kept.
void remap_rows_after_edit(PropertiesBlock& block, model::RowTableView atom_new_to_old,
                           model::RowTableView bond_new_to_old);

}  // namespace quillmere::facade
