// The value behind a Python `Atom`: a copy of one atom row with its degree and valence facts as
// they were when the snapshot was taken.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/facade/molecule/atom_valences.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "runtime/py_frame.hpp"

namespace quillmere::py {

struct AtomSnapshot {
  model::Atom atom;
  // A failed valence assignment is kept per snapshot and raised only by the valence getters, so
  // that the atom's stored fields stay readable.
  std::expected<facade::AtomValenceRow, errors::ValenceError> metadata;
  std::uint64_t degree = 0;
};

/// New `Atom` snapshots of every atom row in order, with one valence assignment for all of them
/// (a failure goes into each snapshot), and new `Bond` copies of every bond row.
PyResult<PyRef> topology_atoms(const model::Topology& topology);
PyResult<PyRef> topology_bonds(const model::Topology& topology);

/// For a molecule seen without its `Molecule` (a tautomer view): the valence facts come from the
/// given valence rows, or report what is missing when there are none. `view_atom` and `view_bond`
/// give None past the last row.
PyResult<PyRef> view_atom(const model::Topology& topology, const std::optional<core::ValenceRows>& valence,
                          std::uint64_t index);
PyResult<PyRef> view_atoms(const model::Topology& topology, const std::optional<core::ValenceRows>& valence);
PyResult<PyRef> view_atom_metadata(const model::Topology& topology, const std::optional<core::ValenceRows>& valence);
PyResult<PyRef> view_bond(const model::Topology& topology, std::uint64_t index);

}  // namespace quillmere::py
