// Radical electron assignment: unpaired electrons of atoms whose hydrogen count is fixed.
#pragma once

#include <cstdint>
#include <vector>

#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::core {

/// An isolated atom of an any-valence element whose positive charge exceeds its outer electrons.
struct UnusualCharge {
  AtomId atom{};
  std::uint8_t atomic_number = 0;
  std::int8_t formal_charge = 0;

  friend bool operator==(const UnusualCharge&, const UnusualCharge&) = default;
};

struct RadicalAssignment {
  /// One count per atom, by atom id: the atom's current count unless it was assigned.
  std::vector<std::uint8_t> radical_electrons;
  /// In atom order.
  std::vector<UnusualCharge> unusual_charges;

  friend bool operator==(const RadicalAssignment&, const RadicalAssignment&) = default;
};

/// Assigns radicals to the atoms flagged `no_implicit` (other atoms and dummy atoms keep theirs):
/// the valence electrons left unpaired after the atom's bonds, explicit hydrogens and charge,
/// bounded by the electrons the element has to give. The topology is not changed. Reports an
/// invalid topology, missing periodic-table data, valence errors of an atom's bonds (`BadBondType`
/// and the adjacency checks) and a count that does not fit one byte.
[[nodiscard]] Result<RadicalAssignment, errors::RadicalError> assign_radicals(const model::Topology& topology);

}  // namespace quillmere::core
