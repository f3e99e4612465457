// The checks every descriptor shares and an atom's hydrogen count.
#include "quillmere/descriptors/valence_rows.hpp"

namespace quillmere::descriptors {

using errors::ValenceError;

// Computes fresh valence rows. A failure keeps just the message text of the underlying error,
// wrapped as Unsupported with the calling function's name.
Result<core::ValenceRows, DescriptorError> assign_descriptor_valences(const model::Topology& topology,
                                                                      std::string_view function) {
  auto rows = core::assign_valences_with_mode(topology, false);
  if (!rows) return fail(DescriptorError::Unsupported{function, rows.error().message()});
  return *std::move(rows);
}

// Compares lengths only. Negative hydrogen entries pass here and are caught by the code that reads
// them per atom. If both rows have a wrong length, explicit_valence is the one reported.
Result<void, DescriptorError> check_valence_rows(ValenceRowsView rows, std::uint64_t atom_count,
                                                 std::string_view function) {
  if (rows.explicit_valence.size() != atom_count)
    return fail(
        DescriptorError::InvalidValenceRows{function, "explicit_valence", rows.explicit_valence.size(), atom_count});
  if (rows.implicit_hydrogens.size() != atom_count)
    return fail(DescriptorError::InvalidValenceRows{function, "implicit_hydrogens", rows.implicit_hydrogens.size(),
                                                    atom_count});
  return {};
}

// Uses the caller's prepared rows if given, else computes them into storage. In the second case
// the returned view refers to storage, so storage must outlive it and stay unmodified; with
// prepared rows it is not touched.
Result<ValenceRowsView, DescriptorError> descriptor_valence_rows(const model::Topology& topology,
                                                                 std::optional<ValenceRowsView> prepared,
                                                                 core::ValenceRows& storage,
                                                                 std::string_view function) {
  ValenceRowsView rows;
  if (prepared) {
    rows = *prepared;
  } else {
    QM_TRY(storage, assign_descriptor_valences(topology, function));
    rows = ValenceRowsView::of(storage);
  }
  // Prepared and computed rows pass the same length check, so a view that is returned matches the
  // topology's atom count.
  QM_TRY_VOID(check_valence_rows(rows, topology.atom_count(), function));
  return rows;
}

DescriptorError valence_failure(std::string_view function, ValenceError error) {
  return DescriptorError::Valence{function, errors::Box(std::move(error))};
}

// Adds the hydrogens recorded on the atom to the implicit ones: 1 explicit and 2 implicit give 3.
// Neighbours that are themselves hydrogen atoms are not included.
Result<std::uint32_t, DescriptorError> atom_hydrogen_count(const model::Atom& atom, std::uint64_t atom_count,
                                                           std::span<const std::int32_t> implicit_hydrogens,
                                                           std::string_view function) {
  const std::uint64_t id = index(atom.id);
  if (id >= atom_count) return fail(valence_failure(function, ValenceError::AtomOutOfRange{atom.id, atom_count}));
  std::uint32_t count = atom.properties.explicit_hydrogens;
  if (!atom.properties.no_implicit) {
    // The sign test must come before the unsigned cast: -1 would become 4294967295, and added to
    // an explicit count of 1 it would wrap to 0.
    if (id >= implicit_hydrogens.size() || implicit_hydrogens[id] < 0)
      return fail(valence_failure(function, ValenceError::ImplicitValenceCacheNotInitialized{atom.id}));
    count += static_cast<std::uint32_t>(implicit_hydrogens[id]);
  }
  return count;
}

}  // namespace quillmere::descriptors
