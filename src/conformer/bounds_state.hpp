// The working record one bounds build shares between its stages, and the small graph lookups
// they use.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "quillmere/conformer/graph_bounds.hpp"

namespace quillmere::conformer::detail {

enum class Path14Kind : std::uint8_t { Cis = 0, Trans = 1, Other = 2 };

struct Path14 {
  std::uint64_t bond1 = 0;
  std::uint64_t bond2 = 0;
  std::uint64_t bond3 = 0;
  // A path that no stage has classified reads as neither cis nor trans.
  Path14Kind kind = Path14Kind::Other;
};

// The stages take this record by reference, and the later ones build on what the earlier ones left
// in it, so the 1-2, 1-3, 1-4 and 1-5 steps depend on running in that order.
struct BoundsBuildState {
  // Atom tables are full n x n squares; bond-pair tables hold one triangle with its diagonal, so 4
  // bonds need 10 entries. Angles and centres start at -1, which is neither an angle nor an atom
  // index, so an unwritten entry stays recognisable. `distances` is not sized here and must be
  // filled before `distance` is called.
  BoundsBuildState(std::uint64_t atoms, std::uint64_t bonds)
      : n(atoms),
        nb(bonds),
        set15_atoms(atoms * atoms, 0),
        bond_lengths(bonds, 0.0),
        bond_angles(bonds * (bonds + 1) / 2, -1.0),
        bond_centres(bonds * (bonds + 1) / 2, -1),
        pair12(atoms * atoms, 0),
        pair13(atoms * atoms, 0),
        pair14(atoms * atoms, 0) {}

  std::uint64_t n;
  std::uint64_t nb;
  std::vector<Path14> paths14;
  std::vector<std::uint8_t> set15_atoms;
  std::vector<double> bond_lengths;
  std::vector<double> bond_angles;
  std::vector<std::int32_t> bond_centres;
  std::vector<std::uint8_t> pair12;
  std::vector<std::uint8_t> pair13;
  std::vector<std::uint8_t> pair14;
  std::unordered_set<std::uint64_t> cis_paths;
  std::unordered_set<std::uint64_t> trans_paths;
  /// The topological distances of the build, n x n.
  std::vector<double> distances;

  // Both orders of a pair give the same slot: with n = 5, (3, 1) and (1, 3) both give 1 * 5 + 3 =
  // 8. Entries below the diagonal of a table indexed this way stay unused.
  [[nodiscard]] std::uint64_t pair(std::uint64_t a, std::uint64_t b) const noexcept {
    return a < b ? a * n + b : b * n + a;
  }
  // Packs an unordered bond pair into the triangle: bonds 3 and 1 give 1 + 3 * 4 / 2 = 7. A bond
  // paired with itself has a slot too.
  [[nodiscard]] static std::uint64_t bond_pair(std::uint64_t p, std::uint64_t q) noexcept {
    const std::uint64_t lo = p < q ? p : q;
    const std::uint64_t hi = p < q ? q : p;
    return lo + hi * (hi + 1) / 2;
  }
  // Reads the three bonds as digits in base nb, so the key depends on direction: with 10 bonds,
  // (2, 5, 7) gives 257 and (7, 5, 2) gives 752. Each bond must be below nb for keys to stay
  // distinct.
  [[nodiscard]] std::uint64_t path_key(std::uint64_t p, std::uint64_t q, std::uint64_t r) const noexcept {
    return (p * nb + q) * nb + r;
  }
  [[nodiscard]] double distance(std::uint64_t a, std::uint64_t b) const noexcept { return distances[a * n + b]; }
};

// The row count is tested first, so an index past the ring table counts as not in a ring instead
// of reading outside it.
inline bool bond_in_any_ring(const core::SourceRingInfo& rings, std::uint64_t bond) noexcept {
  return bond < rings.bond_members().row_count() && !rings.bond_members()[bond].empty();
}

inline bool atom_in_any_ring(const core::SourceRingInfo& rings, std::uint64_t atom) noexcept {
  return atom < rings.atom_members().row_count() && !rings.atom_members()[atom].empty();
}

// `atom` must be one of the bond's ends; for an unrelated atom this returns the begin atom without
// complaint.
inline std::uint64_t other_end(const model::Bond& bond, std::uint64_t atom) noexcept {
  return types::index(bond.begin) == atom ? types::index(bond.end) : types::index(bond.begin);
}

/// Degrees as the rules write them, in radians.
inline double radians(double degrees) noexcept { return degrees * 3.141592653589793 / 180.0; }

Result<void, TopologyBoundsError> set_12_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                BoundsBuildState& state);
Result<void, TopologyBoundsError> set_13_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                BoundsBuildState& state);
Result<void, TopologyBoundsError> set_14_bounds(const BoundsInput& input, BoundsMatrix& matrix, BoundsBuildState& state,
                                                bool use_macrocycle14config, bool force_trans_amides);
Result<void, TopologyBoundsError> set_15_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                BoundsBuildState& state);
// The state is const here: this stage can read what the others recorded but changes only the
// matrix.
Result<void, TopologyBoundsError> set_vdw_lower_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                       const BoundsBuildState& state);

/// The atom two bonds share, as the 1-3 stage recorded it (`Detail` when missing or out of range).
Result<std::uint64_t, TopologyBoundsError> shared_atom_of_bond_pair(const BoundsBuildState& state, std::uint64_t p,
                                                                    std::uint64_t q);

}  // namespace quillmere::conformer::detail
