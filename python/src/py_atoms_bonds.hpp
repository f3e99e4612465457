// The value behind a Python `Atom`: a copy of one atom row with its degree and valence facts as
// they were when the snapshot was taken.
#pragma once

#include <cstdint>
#include <expected>

#include "quillmere/core/graph/atom_metadata.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/model/atom.hpp"
#include "quillmere/model/topology.hpp"
#include "py_frame.hpp"

namespace quillmere::py {

struct AtomSnapshot {
  model::Atom atom;
  // A failed valence assignment is kept per snapshot and raised only by the valence getters, so
  // that the atom's stored fields stay readable.
  std::expected<core::AtomValenceRow, errors::ValenceError> metadata;
  std::uint64_t degree = 0;
};

/// New `Atom` snapshots of every atom row in order, with one valence assignment for all of them
/// (a failure goes into each snapshot), and new `Bond` copies of every bond row.
PyResult<PyRef> topology_atoms(const model::Topology& topology);
PyResult<PyRef> topology_bonds(const model::Topology& topology);

}  // namespace quillmere::py
