// MMFF interaction types: the bond, angle, stretch-bend and torsion types that, with the atom types,
// key every MMFF parameter table, the ring sizes and neighbour sets they look at, and the bisection
// every table search uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/errors/forcefields.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/forcefields/mmff/mol_properties.hpp"
#include "quillmere/forcefields/mmff/params_text.hpp"

namespace quillmere::forcefields {

/// Positions [begin, end) of a table column.
struct MmffRowRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  [[nodiscard]] bool empty() const noexcept { return begin == end; }
  friend bool operator==(const MmffRowRange&, const MmffRowRange&) = default;
};

/// The positions in [start, end) of an ascending byte column that hold `key`, by two bisections.
/// Each key column of a search is searched within the range the previous one left.
[[nodiscard]] MmffRowRange sorted_column_equal_range(std::span<const std::uint8_t> column, std::size_t start,
                                                     std::size_t end, std::uint8_t key) noexcept;

/// The property row of an atom's type in `table`. Reports `AtomIndexOutOfRange` for an atom beyond
/// the rows and `AtomTypePropertiesMissing` for a type without a row.
[[nodiscard]] Result<MmffAtomPropertyRow, MmffMolPropertiesError> mmff_atom_property_row(
    const MmffProperties& properties, const MmffPropertyTable& table, std::uint64_t atom);
/// The same with the built-in property table; a table that failed to load is `Params`.
[[nodiscard]] Result<MmffAtomPropertyRow, MmffMolPropertiesError> mmff_atom_property_row(
    const MmffProperties& properties, std::uint64_t atom);

/// 1 for a single bond whose two atoms' types both allow a single bond between multiple-bonded
/// atoms or are both aromatic, else 0. The property rows are looked up begin atom first.
[[nodiscard]] Result<std::uint8_t, MmffMolPropertiesError> mmff_bond_type(const MmffProperties& properties,
                                                                          const MmffPropertyTable& table, BondId bond);
[[nodiscard]] Result<std::uint8_t, MmffMolPropertiesError> mmff_bond_type(const MmffProperties& properties,
                                                                          BondId bond);

/// The bond joining two atoms, searched in the adjacency of the properties' topology; none for an
/// atom beyond the atoms or a bond index beyond the bond list.
[[nodiscard]] std::optional<BondId> mmff_bond_between(const MmffProperties& properties, std::uint64_t a,
                                                      std::uint64_t b) noexcept;

/// The neighbours of `atom` other than `excluded`, ascending and without duplicates.
[[nodiscard]] std::vector<std::uint64_t> neighbour_set_excluding(const MmffProperties& properties, std::uint64_t atom,
                                                                 std::uint64_t excluded);

/// 3 or 4 when the angle i-j-k lies in a three- or four-membered ring, else 0.
[[nodiscard]] std::uint32_t mmff_angle_ring_size(const MmffProperties& properties, std::uint64_t i, std::uint64_t j,
                                                 std::uint64_t k);

/// The angle type 0..8 from the two bond types and the ring the angle lies in.
[[nodiscard]] std::uint8_t mmff_angle_type(std::uint8_t bond_type_ij, std::uint8_t bond_type_jk,
                                           std::uint32_t ring_size) noexcept;
/// The angle type of i-j-k; the bonds' types need the property rows of their atoms.
[[nodiscard]] Result<std::uint8_t, MmffMolPropertiesError> mmff_angle_type(const MmffProperties& properties,
                                                                           const MmffPropertyTable& table,
                                                                           std::uint64_t i, std::uint64_t j,
                                                                           std::uint64_t k);

/// The stretch-bend type 0..11 from the angle type and the two bond types in canonical order.
[[nodiscard]] std::uint8_t mmff_stretch_bend_type(std::uint8_t angle_type, std::uint8_t first_bond_type,
                                                  std::uint8_t second_bond_type) noexcept;

/// 4 or 5 when the torsion i-j-k-l closes a four- or five-membered ring, else 0.
[[nodiscard]] std::uint32_t mmff_torsion_ring_size(const MmffProperties& properties, std::uint64_t i, std::uint64_t j,
                                                   std::uint64_t k, std::uint64_t l);

/// The torsion type and the second torsion type of i-j-k-l ((0, 0) when its bonds are missing).
[[nodiscard]] Result<std::pair<std::uint8_t, std::uint8_t>, MmffMolPropertiesError> mmff_torsion_type(
    const MmffProperties& properties, const MmffPropertyTable& table, std::uint64_t i, std::uint64_t j, std::uint64_t k,
    std::uint64_t l);
[[nodiscard]] Result<std::pair<std::uint8_t, std::uint8_t>, MmffMolPropertiesError> mmff_torsion_type(
    const MmffProperties& properties, std::uint64_t i, std::uint64_t j, std::uint64_t k, std::uint64_t l);

}  // namespace quillmere::forcefields
