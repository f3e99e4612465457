// The valence facts of atoms as the atom views show them, named in the facade for the binding: the
// per-atom rows, from given valence rows or assigned afresh, and the valence assignment itself. Only
// names; each is the core library's own.
#pragma once

#include "quillmere/core/graph/atom_metadata.hpp"
#include "quillmere/core/graph/valence.hpp"

namespace quillmere::facade {

using core::AtomValenceRow;

using core::assign_valences_with_mode;
using core::collect_atom_valence_rows;
using core::compute_atom_metadata;

}  // namespace quillmere::facade
