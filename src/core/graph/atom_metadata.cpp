/*
 * Combines each atom's degree and hydrogen settings with its valence entries into one row per
 * atom, in topology order. compute_atom_metadata assigns the valences first, while
 * collect_atom_valence_rows takes existing ones and stops at the first atom without a usable
 * entry.
 */
#include "quillmere/core/graph/atom_metadata.hpp"

#include <utility>

namespace quillmere::core {
namespace {

using errors::ValenceError;

// Entries are read as their low byte, signed, like every other reader of the valence rows.
std::optional<std::int32_t> entry(const std::vector<std::int32_t>& row, std::uint64_t atom) {
  // A row that is too short and a negative byte both count as not assigned: 260 reads as 4, but
  // 255 reads as -1 and gives nullopt.
  if (atom >= row.size()) return std::nullopt;
  const auto value = static_cast<std::int32_t>(static_cast<std::int8_t>(row[atom] & 0xFF));
  if (value < 0) return std::nullopt;
  return value;
}

}  // namespace

Result<std::vector<AtomValenceRow>, ValenceError> collect_atom_valence_rows(const model::Topology& topology,
                                                                            const std::optional<ValenceRows>& valence) {
  const std::uint64_t n = topology.atom_count();
  std::vector<AtomValenceRow> rows;
  if (n == 0) return rows;
  // Atom 0 stands for the whole missing set; an empty topology has already succeeded above, with
  // or without valence rows.
  if (!valence) return fail(ValenceError::ExplicitValenceCacheNotInitialized{.atom = AtomId{0}});
  rows.reserve(n);
  for (const model::Atom& atom : topology.atoms()) {
    const std::uint64_t a = index(atom.id);
    const auto explicit_valence = entry(valence->explicit_valence, a);
    if (!explicit_valence) return fail(ValenceError::ExplicitValenceCacheNotInitialized{.atom = atom.id});
    std::int32_t implicit = 0;
    // With no_implicit set the count stays 0 and the row is not consulted, so a missing entry
    // there is no error.
    if (!atom.properties.no_implicit) {
      const auto h = entry(valence->implicit_hydrogens, a);
      if (!h) return fail(ValenceError::ImplicitValenceCacheNotInitialized{.atom = atom.id});
      implicit = *h;
    }
    // Explicit valence 1 with 3 implicit and 0 explicit hydrogens gives total_hydrogens 3 and
    // total_valence 4; the explicit hydrogen count is not added to the valence here.
    rows.push_back(AtomValenceRow{
        .degree = topology.adjacency().degree(atom.id),
        .explicit_valence = *explicit_valence,
        .implicit_hydrogens = implicit,
        .total_hydrogens = atom.properties.explicit_hydrogens + implicit,
        .total_valence = implicit + *explicit_valence,
    });
  }
  return rows;
}

Result<std::vector<AtomValenceRow>, ValenceError> compute_atom_metadata(const model::Topology& topology) {
  QM_TRY(ValenceRows valence, assign_valences_checked(topology));
  return collect_atom_valence_rows(topology, valence);
}

}  // namespace quillmere::core
