// Potential stereo records: the working state of one search and the comparison codes of atoms and
// bonds.
#include <string>

#include "quillmere/core/stereo/potential_stereo.hpp"

namespace quillmere::core {

// Sets up the zeroed per-atom and per-bond arrays of one search, and builds the base codes that
// refinement extends with stereo suffixes, ranks as text and returns to when a possible candidate
// ties.
PotentialStereoState PotentialStereoState::over(const model::Topology& topology) {
  PotentialStereoState s;
  s.working = copy_topology(topology);
  const auto atoms = static_cast<std::size_t>(topology.atom_count());
  const auto bonds = static_cast<std::size_t>(topology.bond_count());
  // Codes start empty; ranked like this, atoms would differ by connectivity alone.
  s.atom_codes.resize(atoms);
  s.bond_codes.resize(bonds);
  s.known_atoms.assign(atoms, 0);
  s.possible_atoms.assign(atoms, 0);
  s.fixed_atoms.assign(atoms, 0);
  s.known_bonds.assign(bonds, 0);
  s.possible_bonds.assign(bonds, 0);
  s.fixed_bonds.assign(bonds, 0);
  s.ring_stereo_atom_counts.assign(atoms, 0);
  s.ring_stereo_bond_counts.assign(bonds, 0);
  return s;
}

// Isotope 13, symbol C and charge -1 give "13C-1"; an unset isotope reads as 0, the same as an
// explicit 0.
std::string base_atom_code(const model::Atom& atom) {
  std::string code = std::to_string(atom.properties.isotope.value_or(0));
  code += atom.element.symbol();
  code += std::to_string(static_cast<int>(atom.properties.formal_charge));
  return code;
}

char base_bond_code(const model::Bond& bond) noexcept {
  // The flag wins over the order, so a flagged bond stored as single or double still gets ':'.
  if (bond.is_aromatic) return ':';
  switch (bond.order) {
    case types::BondOrder::Single:
      return '-';
    case types::BondOrder::Double:
      return '=';
    case types::BondOrder::Triple:
      return '#';
    case types::BondOrder::Aromatic:
      return ':';
    default:
      return '?';
  }
}

}  // namespace quillmere::core
