// MMFF interaction types: bond, angle, stretch-bend and torsion types, the small-ring tests behind
// them, and the bisection of the sorted key columns.
#include "quillmere/forcefields/mmff/params.hpp"

#include <algorithm>

namespace quillmere::forcefields {
namespace {

using types::BondOrder;

constexpr std::uint8_t mmff_interaction_code(int code) noexcept { return static_cast<std::uint8_t>(code); }

// Walks both lists once, stepping past the smaller head each time, so both must be in ascending
// order. With {2, 5, 9} and {4, 5}, 2 is dropped, then 4, and the two 5s match. An empty list
// shares nothing.
bool mmff_sets_intersect(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) noexcept {
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] == b[j]) return true;
    if (a[i] < b[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return false;
}

// Handing out a pointer works because mmff_property_table returns a reference to its stored
// outcome, not a copy. A failed read is passed on inside Params, so callers deal with one error
// type.
Result<const MmffPropertyTable*, MmffMolPropertiesError> builtin_property_table() {
  const auto& table = mmff_property_table();
  if (!table) return fail(MmffMolPropertiesError::Params{table.error()});
  return &*table;
}

}  // namespace

// Bisects a window of the column, which must be ascending there. The returned indices count from
// the start of the column, not of the window, so a caller can narrow one key column after another.
// For {1, 3, 3, 7} with window 1 to 9 and key 3, the end is cut to 4 and the result is {1, 3}; the
// absent key 5 gives the empty range {3, 3}.
MmffRowRange sorted_column_equal_range(std::span<const std::uint8_t> column, std::size_t start, std::size_t end,
                                       std::uint8_t key) noexcept {
  // The end is clamped before the start, so a start beyond either bound leaves an empty window and
  // never an iterator past the column.
  end = std::min(end, column.size());
  start = std::min(start, end);
  const auto first = column.begin() + static_cast<std::ptrdiff_t>(start);
  const auto last = column.begin() + static_cast<std::ptrdiff_t>(end);
  const auto [lo, hi] = std::equal_range(first, last, key);
  return {static_cast<std::size_t>(lo - column.begin()), static_cast<std::size_t>(hi - column.begin())};
}

// Goes from atom index to numeric type to table row. The two failures stay distinct: an index
// without an assigned type, and a type without a row in the table.
Result<MmffAtomPropertyRow, MmffMolPropertiesError> mmff_atom_property_row(const MmffProperties& properties,
                                                                           const MmffPropertyTable& table,
                                                                           std::uint64_t atom) {
  if (atom >= properties.atoms.size()) {
    return fail(MmffMolPropertiesError::AtomIndexOutOfRange{atom, properties.atoms.size()});
  }
  const std::uint8_t type = properties.atoms[atom].atom_type;
  const MmffAtomPropertyRow* row = table.find(type);
  if (row == nullptr) return fail(MmffMolPropertiesError::AtomTypePropertiesMissing{type});
  return *row;
}

Result<MmffAtomPropertyRow, MmffMolPropertiesError> mmff_atom_property_row(const MmffProperties& properties,
                                                                           std::uint64_t atom) {
  QM_TRY(const MmffPropertyTable* table, builtin_property_table());
  return mmff_atom_property_row(properties, *table, atom);
}

// Gives 1 for a single bond between two conjugating ends and 0 otherwise. Both property rows are
// fetched before the bond order is looked at, so a type missing from the table is an error even
// for a double bond.
Result<std::uint8_t, MmffMolPropertiesError> mmff_bond_type(const MmffProperties& properties,
                                                            const MmffPropertyTable& table, BondId bond) {
  QM_ASSERT(index(bond) < properties.topology.bond_count());
  if (index(bond) >= properties.topology.bond_count()) return mmff_interaction_code(0);
  const model::Bond& b = properties.topology.bond(bond);
  QM_TRY(MmffAtomPropertyRow begin, mmff_atom_property_row(properties, table, index(b.begin)));
  QM_TRY(MmffAtomPropertyRow end, mmff_atom_property_row(properties, table, index(b.end)));
  const bool single = b.order == BondOrder::Single;
  // Both ends must carry the same flag. An end with only sbmb set next to an end with only arom
  // set does not count, and the bond stays type 0.
  const bool conjugating = (begin.sbmb != 0 && end.sbmb != 0) || (begin.arom != 0 && end.arom != 0);
  return mmff_interaction_code(single && conjugating ? 1 : 0);
}

Result<std::uint8_t, MmffMolPropertiesError> mmff_bond_type(const MmffProperties& properties, BondId bond) {
  QM_TRY(const MmffPropertyTable* table, builtin_property_table());
  return mmff_bond_type(properties, *table, bond);
}

// Scans the neighbours of a, so b needs no range check: an index that is no neighbour simply never
// matches. Callers also use the empty result as a plain test for "not bonded".
std::optional<BondId> mmff_bond_between(const MmffProperties& properties, std::uint64_t a, std::uint64_t b) noexcept {
  const model::Topology& t = properties.topology;
  if (a >= t.atom_count()) return std::nullopt;
  for (const model::AdjacencyEntry& e : t.neighbors(AtomId{a})) {
    if (index(e.neighbor) == b && index(e.bond) < t.bond_count()) return e.bond;
  }
  return std::nullopt;
}

// The result is sorted and free of duplicates because mmff_sets_intersect depends on ascending
// order. An atom out of range gives an empty set, which intersects nothing.
std::vector<std::uint64_t> neighbour_set_excluding(const MmffProperties& properties, std::uint64_t atom,
                                                   std::uint64_t excluded) {
  std::vector<std::uint64_t> out;
  if (atom >= properties.topology.atom_count()) return out;
  for (const model::AdjacencyEntry& e : properties.topology.neighbors(AtomId{atom})) {
    if (index(e.neighbor) != excluded) out.push_back(index(e.neighbor));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Finds only rings of three or four atoms that hold the whole angle, and gives 0 for the rest. The
// centre j is left out of both sets, since it neighbours i and k and would make every angle look
// four-membered. In a square 0-1-2-3, angle 0-1-2 leaves {3} and {3}, hence 4. The three-ring test
// comes first and wins when both hold.
std::uint32_t mmff_angle_ring_size(const MmffProperties& properties, std::uint64_t i, std::uint64_t j,
                                   std::uint64_t k) {
  if (!mmff_bond_between(properties, i, j) || !mmff_bond_between(properties, j, k)) return 0;
  if (mmff_bond_between(properties, k, i)) return 3;
  if (mmff_sets_intersect(neighbour_set_excluding(properties, i, j), neighbour_set_excluding(properties, k, j))) {
    return 4;
  }
  return 0;
}

// The sum of the bond types is 0, 1 or 2, and each ring size moves it to its own codes: 0, 1, 2
// without a ring, 3, 5, 6 in a three-ring and 4, 7, 8 in a four-ring. The zero sum needs its own
// case because its code does not follow the offset.
std::uint8_t mmff_angle_type(std::uint8_t bond_type_ij, std::uint8_t bond_type_jk, std::uint32_t ring_size) noexcept {
  const auto sum = static_cast<std::uint8_t>(bond_type_ij + bond_type_jk);
  if (ring_size == 3) return sum == 0 ? mmff_interaction_code(3) : static_cast<std::uint8_t>(sum + 4);
  if (ring_size == 4) return sum == 0 ? mmff_interaction_code(4) : static_cast<std::uint8_t>(sum + 6);
  return sum;
}

// A missing bond counts as type 0 and also makes the ring size 0, so the result is then just the
// type of the bond that exists.
Result<std::uint8_t, MmffMolPropertiesError> mmff_angle_type(const MmffProperties& properties,
                                                             const MmffPropertyTable& table, std::uint64_t i,
                                                             std::uint64_t j, std::uint64_t k) {
  const auto ij = mmff_bond_between(properties, i, j);
  const auto jk = mmff_bond_between(properties, j, k);
  std::uint8_t bt_ij = 0, bt_jk = 0;
  if (ij) {
    QM_TRY(bt_ij, mmff_bond_type(properties, table, *ij));
  }
  if (jk) {
    QM_TRY(bt_jk, mmff_bond_type(properties, table, *jk));
  }
  return mmff_angle_type(bt_ij, bt_jk, mmff_angle_ring_size(properties, i, j, k));
}

// Angle types 1, 5 and 7 mean that exactly one of the two bonds has type 1, and p tells which. For
// angle type 1, bond types (1, 0) give 1 and (0, 1) give 2, so the bonds must be passed in the
// same order as the angle's atoms.
std::uint8_t mmff_stretch_bend_type(std::uint8_t angle_type, std::uint8_t first_bond_type,
                                    std::uint8_t second_bond_type) noexcept {
  const bool p = first_bond_type == 1 || second_bond_type == 0;
  switch (angle_type) {
    case 1:
      return p ? 1 : 2;
    case 2:
      return 3;
    case 3:
      return 5;
    case 4:
      return 4;
    case 5:
      return p ? 6 : 7;
    case 6:
      return 8;
    case 7:
      return p ? 9 : 10;
    case 8:
      return 11;
    default:
      return 0;
  }
}

// Assumes that i-j, j-k and k-l are bonded, which mmff_torsion_type checks beforehand. A bond l-i
// closes a four-ring; a shared further neighbour closes a five-ring, as atom 4 does for torsion
// 0-1-2-3 in a ring of five.
std::uint32_t mmff_torsion_ring_size(const MmffProperties& properties, std::uint64_t i, std::uint64_t j,
                                     std::uint64_t k, std::uint64_t l) {
  if (mmff_bond_between(properties, l, i)) return 4;
  if (mmff_sets_intersect(neighbour_set_excluding(properties, i, j), neighbour_set_excluding(properties, l, k))) {
    return 5;
  }
  return 0;
}

Result<std::pair<std::uint8_t, std::uint8_t>, MmffMolPropertiesError> mmff_torsion_type(
    const MmffProperties& properties, const MmffPropertyTable& table, std::uint64_t i, std::uint64_t j, std::uint64_t k,
    std::uint64_t l) {
  using TypePair = std::pair<std::uint8_t, std::uint8_t>;
  const auto jk = mmff_bond_between(properties, j, k);
  const auto ij = mmff_bond_between(properties, i, j);
  const auto kl = mmff_bond_between(properties, k, l);
  // The pair holds the torsion type and a second type. The second is nonzero only when a ring type
  // displaced a nonzero ordinary type.
  if (!jk || !ij || !kl) return TypePair{0, 0};
  QM_TRY(std::uint8_t bt_ij, mmff_bond_type(properties, table, *ij));
  QM_TRY(std::uint8_t bt_jk, mmff_bond_type(properties, table, *jk));
  QM_TRY(std::uint8_t bt_kl, mmff_bond_type(properties, table, *kl));
  std::uint8_t tt = bt_jk;
  // A central single bond of type 0 becomes type 2 when an outer bond has type 1. The order is
  // tested as well, because a double bond also has bond type 0 and must stay 0.
  if (tt == 0 && properties.topology.bond(*jk).order == BondOrder::Single && (bt_ij == 1 || bt_kl == 1)) tt = 2;
  switch (mmff_torsion_ring_size(properties, i, j, k, l)) {
    case 4:
      // A diagonal bond means that three of the four atoms form a three-ring, so the four-ring
      // type is not used.
      if (mmff_bond_between(properties, i, k) || mmff_bond_between(properties, j, l)) return TypePair{tt, 0};
      return TypePair{4, tt};
    case 5:
      // The five-ring type needs at least one of the four torsion atoms to have type 1. The fifth
      // ring atom is not looked at.
      for (const std::uint64_t atom : {i, j, k, l}) {
        if (atom >= properties.atoms.size()) {
          return fail(MmffMolPropertiesError::AtomIndexOutOfRange{atom, properties.atoms.size()});
        }
        if (properties.atoms[atom].atom_type == 1) return TypePair{5, tt};
      }
      return TypePair{tt, 0};
    default:
      return TypePair{tt, 0};
  }
}

Result<std::pair<std::uint8_t, std::uint8_t>, MmffMolPropertiesError> mmff_torsion_type(
    const MmffProperties& properties, std::uint64_t i, std::uint64_t j, std::uint64_t k, std::uint64_t l) {
  QM_TRY(const MmffPropertyTable* table, builtin_property_table());
  return mmff_torsion_type(properties, *table, i, j, k, l);
}

}  // namespace quillmere::forcefields
