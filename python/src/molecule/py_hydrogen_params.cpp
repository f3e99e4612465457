// The hydrogen addition and removal parameter classes: constructors with their defaults and the
// atom selection read back as a new list.
#include "generated/py_catalogue.gen.hpp"

namespace quillmere::py::bodies {

// Copies the four flags over a default-constructed `AddHsParams`. The defaults a Python caller
// sees are not set here: all four flags arrive already decided.
PyResult<core::AddHsParams> AddHsParams_tp_new(bool explicit_only, bool add_coords, bool add_residue_info,
                                               bool skip_queries,
                                               std::optional<std::vector<std::uint64_t>> only_on_atoms) {
  core::AddHsParams params;
  params.explicit_only = explicit_only;
  params.add_coords = add_coords;
  params.add_residue_info = add_residue_info;
  params.skip_queries = skip_queries;
  // Order and repetitions are the caller's; the indices are judged by the addition itself.
  if (only_on_atoms) {
    // `emplace` has to come first, because the optional starts without a vector and `->` on an
    // empty optional is undefined. It also keeps an empty selection apart from an absent one: `[]`
    // leaves an engaged vector of size 0, while `None` skips the block.
    params.only_on_atoms.emplace();
    params.only_on_atoms->reserve(only_on_atoms->size());
    // Each number is wrapped as an `AtomId` with no range test, so `[5, 5, 2]` is stored as
    // exactly those three ids.
    for (std::uint64_t a : *only_on_atoms) params.only_on_atoms->push_back(AtomId{a});
  }
  return params;
}

// Inverse of the selection handling in `AddHsParams_tp_new`. The list is built afresh on every
// read, so appending to it in Python does not change the parameters.
PyResult<PyRef> AddHsParams_get_only_on_atoms(const core::AddHsParams& self) {
  // An unset selection reads back as `None`, not as an empty list, so the distinction made by the
  // constructor survives a round trip.
  if (!self.only_on_atoms) return PyRef::borrow(Py_None);
  std::vector<std::uint64_t> atoms;
  atoms.reserve(self.only_on_atoms->size());
  for (AtomId a : *self.only_on_atoms) atoms.push_back(index(a));
  return to_python(atoms);
}

// Seventeen adjacent `bool` parameters: two swapped in a call or in this signature would still
// compile, so the order must match what the caller passes.
PyResult<core::RemoveHsParams> RemoveHsParams_tp_new(bool remove_degree_zero, bool remove_higher_degrees,
                                                     bool remove_only_h_neighbors, bool remove_isotopes,
                                                     bool remove_and_track_isotopes, bool remove_dummy_neighbors,
                                                     bool remove_defining_bond_stereo, bool remove_with_wedged_bond,
                                                     bool remove_with_query, bool remove_mapped, bool remove_in_sgroups,
                                                     bool show_warnings, bool remove_nonimplicit,
                                                     bool update_explicit_count, bool remove_hydrides,
                                                     bool remove_nontetrahedral_neighbors, bool sanitize) {
  // Designated initializers pair each value with its field by name. C++ requires them in the
  // declaration order of the struct, and a field left out would silently take its default instead
  // of failing to compile.
  return core::RemoveHsParams{
      .remove_degree_zero = remove_degree_zero,
      .remove_higher_degrees = remove_higher_degrees,
      .remove_only_h_neighbors = remove_only_h_neighbors,
      .remove_isotopes = remove_isotopes,
      .remove_and_track_isotopes = remove_and_track_isotopes,
      .remove_dummy_neighbors = remove_dummy_neighbors,
      .remove_defining_bond_stereo = remove_defining_bond_stereo,
      .remove_with_wedged_bond = remove_with_wedged_bond,
      .remove_with_query = remove_with_query,
      .remove_mapped = remove_mapped,
      .remove_in_sgroups = remove_in_sgroups,
      .show_warnings = show_warnings,
      .remove_nonimplicit = remove_nonimplicit,
      .update_explicit_count = update_explicit_count,
      .remove_hydrides = remove_hydrides,
      .remove_nontetrahedral_neighbors = remove_nontetrahedral_neighbors,
      .sanitize = sanitize,
  };
}

}  // namespace quillmere::py::bodies
