// CIP atom invariants.
#include "quillmere/core/ranking/cip_invariants.hpp"

#include "quillmere/core/graph/periodic_table.hpp"

namespace quillmere::core {

// Packs an atom's element, isotope and map number fields into one integer, so that comparing two
// invariants compares the fields in that order; the function below collects one per atom, in
// topology order.
std::uint64_t cip_atom_invariant(const model::Atom& atom) {
  const model::AtomProperties& p = atom.properties;
  const std::uint64_t z = atom.element.atomic_number() % 128u;
  std::uint64_t isotope_field = 512;
  if (p.isotope) {
    std::int64_t d = static_cast<std::int64_t>(*p.isotope) - static_cast<std::int64_t>(common_isotope(atom.element));
    if (d >= 0) ++d;  // the common isotope itself ranks above "no isotope"
    // With a common isotope of 12, mass 11 gives 511, no isotope 512, mass 12 gives 513 and mass
    // 13 gives 514.
    isotope_field = d + 512 >= 0 ? static_cast<std::uint64_t>(d + 512) % 1024u : 0;
  }
  // The added one keeps map number 0 (field 1) apart from no map number (field 0).
  const std::uint64_t map_field = p.atom_map ? (std::uint64_t{*p.atom_map} + 1) % 1024u : 0;
  return (z << 20) | (isotope_field << 10) | map_field;
}

Result<std::vector<std::uint64_t>, errors::AtomInvariantError> cip_starting_invariants(
    const model::Topology& topology, std::optional<QueryStateView> query_state) {
  // A query state is only checked here; it changes no invariant.
  if (query_state)
    if (auto r = model::check_query_state(query_state->atoms, query_state->bonds, topology); !r)
      return fail(errors::AtomInvariantError::InvalidQueryState{std::move(r).error()});
  std::vector<std::uint64_t> out;
  out.reserve(topology.atom_count());
  for (const model::Atom& atom : topology.atoms()) out.push_back(cip_atom_invariant(atom));
  return out;
}

}  // namespace quillmere::core
