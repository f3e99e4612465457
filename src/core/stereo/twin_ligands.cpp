// Ligands of a possible centre that are one ligand written two ways.
#include "quillmere/core/stereo/twin_ligands.hpp"

namespace quillmere::core {

// Tries each double-bonded terminal neighbour against each single-bonded one. A pair matches when
// element, isotope and hydrogen count agree and the single-bonded atom's charge is exactly one
// lower, as with -1 on the single bond and 0 on the double.
bool has_charge_separated_twin_ligands(const model::Topology& topology,
                                       std::span<const std::int32_t> implicit_hydrogens, AtomId atom) {
  struct Terminal {
    const model::Atom* atom;
    std::int32_t hydrogens;
  };
  // A neighbour with further bonds yields a null atom, which the loops skip. Implicit hydrogens
  // count as zero when the atom forbids them or the span is too short to hold its index.
  const auto terminal = [&](const model::AdjacencyEntry& e) -> Terminal {
    if (topology.neighbors(e.neighbor).size() != 1) return {nullptr, 0};
    const model::Atom& a = topology.atom(e.neighbor);
    const std::uint64_t i = index(e.neighbor);
    const std::int32_t implicit =
        a.properties.no_implicit || i >= implicit_hydrogens.size() ? 0 : implicit_hydrogens[i];
    return {&a, std::int32_t{a.properties.explicit_hydrogens} + implicit};
  };
  const auto row = topology.neighbors(atom);
  for (const model::AdjacencyEntry& doubled : row) {
    if (topology.bond(doubled.bond).order != types::BondOrder::Double) continue;
    const Terminal d = terminal(doubled);
    if (d.atom == nullptr) continue;
    for (const model::AdjacencyEntry& single : row) {
      if (topology.bond(single.bond).order != types::BondOrder::Single) continue;
      const Terminal s = terminal(single);
      if (s.atom == nullptr) continue;
      if (s.atom->element.atomic_number() == d.atom->element.atomic_number() &&
          s.atom->properties.isotope == d.atom->properties.isotope && s.hydrogens == d.hydrogens &&
          s.atom->properties.formal_charge + 1 == d.atom->properties.formal_charge) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace quillmere::core
