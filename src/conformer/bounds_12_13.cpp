// The 1-2 bounds (UFF rest lengths, or van der Waals radii for bonds without one) and the 1-3
// bounds from ring angles first, then from each atom's hybridisation or ligand geometry.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "bounds_state.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/stereo/stereo_classes.hpp"
#include "quillmere/forcefields/uff/builder.hpp"

namespace quillmere::conformer::detail {

namespace {

using types::BondOrder;
using types::ChiralTag;
using types::Hybridization;

// Fills in the two innermost layers of the distance bounds and records the geometry they were
// derived from. `set_12_bounds` has to run first: it stores a length for each bond and flags
// bonded pairs, and `set_13_bounds` needs both to turn angles into distances without touching
// bonded pairs. The 1-3 step walks rings from small to large, then visits the atoms that still
// have neighbour pairs without an angle. Along the way it saves the angle and centre atom of each
// bond pair in the shared state, where `shared_atom_of_bond_pair` looks the centre up.
const model::AtomProperties& atom_props(const model::Topology& t, std::uint64_t a) { return t.atoms()[a].properties; }

std::uint8_t atomic_number_of(const model::Topology& t, std::uint64_t a) {
  return t.atoms()[a].element.atomic_number();
}

/// The bond of `from`'s adjacency row whose neighbour is `to`.
std::optional<std::uint64_t> bond_between(const model::Topology& t, std::uint64_t from, std::uint64_t to) {
  for (const auto& entry : t.adjacency().neighbors(from))
    if (types::index(entry.neighbor) == to) return types::index(entry.bond);
  return std::nullopt;
}

Result<double, TopologyBoundsError> vdw_radius_of(const model::Topology& t, std::uint64_t a) {
  const std::uint8_t z = atomic_number_of(t, a);
  auto radius = core::van_der_waals_radius(z);
  if (!radius) return fail(TopologyBoundsError::AtomicNumber{z});
  return *radius;
}

// Wraps a matrix error in this module's error type so that `QM_TRY_VOID` can pass it on.
Result<void, TopologyBoundsError> store(Result<void, BoundsMatrixError> r) {
  if (!r) return fail(TopologyBoundsError::Bounds{std::move(r).error()});
  return {};
}

// Heavier sp2 ring atoms (S, P, ...) take wider 1-3 bounds: their ring angles vary more.
bool widens_13_tolerance(const BoundsInput& input, std::uint64_t a) {
  // The hybridization read here is the one stored on the atom, not the table in `input`, so the
  // atom properties must already be filled in.
  return atomic_number_of(input.topology, a) > 13 &&
         atom_props(input.topology, a).hybridization == Hybridization::Sp2 && atom_in_any_ring(input.rings, a);
}

// Gets the a1-a3 distance from the two stored bond lengths and the angle at a2, in radians, by the
// law of cosines. Two bonds of 1.5 at 109.5 degrees give 2.45, hence bounds of 2.41 to 2.49 at the
// default tolerance.
Result<void, TopologyBoundsError> set_angle_13_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                      const BoundsBuildState& state, std::uint64_t a1, std::uint64_t a2,
                                                      std::uint64_t a3, double angle) {
  auto b1 = bond_between(input.topology, a1, a2);
  if (!b1) return fail(TopologyBoundsError::Input{"missing first 1-3 path bond"});
  auto b2 = bond_between(input.topology, a2, a3);
  if (!b2) return fail(TopologyBoundsError::Input{"missing second 1-3 path bond"});
  const double l1 = state.bond_lengths[*b1];
  const double l2 = state.bond_lengths[*b2];
  const double d = std::sqrt(l1 * l1 + l2 * l2 - 2.0 * l1 * l2 * std::cos(angle));
  // The tolerance doubles for each of the three atoms that qualifies: 0.04 with none, 0.08 with
  // one, 0.16 with two and 0.32 with all three.
  double tolerance = widens_13_tolerance(input, a1) ? 0.08 : 0.04;
  if (widens_13_tolerance(input, a2)) tolerance *= 2.0;
  if (widens_13_tolerance(input, a3)) tolerance *= 2.0;
  return merge_pair_bounds(matrix, a1, a3, d - tolerance, d + tolerance);
}

// Returns radians. Rings of three or four atoms, and sp2 atoms in rings below nine, get the
// interior angle of a regular polygon: 60 degrees for size 3, 108 for an sp2 atom in a
// five-membered ring. Other atoms go by hybridization, so an sp2 atom in a ring of nine or more
// falls through to 120.
double ring_angle(Hybridization hybridization, std::uint64_t size) {
  if (size == 3 || size == 4 || (size < 9 && hybridization == Hybridization::Sp2))
    return std::numbers::pi * (1.0 - 2.0 / static_cast<double>(size));
  switch (hybridization) {
    case Hybridization::Sp3d2:
      return radians(90.0);
    case Hybridization::Sp3d:
      return radians(105.0);
    case Hybridization::Sp3:
      return radians(size == 5 ? 104.0 : 109.5);
    default:
      return radians(120.0);
  }
}

// Returns degrees, unlike `ring_angle`, so the caller must convert.
double free_atom_angle(Hybridization hybridization) {
  switch (hybridization) {
    case Hybridization::Sp:
      return 180.0;
    case Hybridization::Sp2:
      return 120.0;
    case Hybridization::Sp3:
      return 109.5;
    case Hybridization::Sp2d:
      return 120.0;
    case Hybridization::Sp3d:
      return 105.0;
    case Hybridization::Sp3d2:
      return 135.0;
    default:
      return 120.0;
  }
}

// A bond of an atom past argon to an sp2 atom: where such a bond lies in a five-membered ring, the
// ring is held flat at 108 degree angles that its length does not fit, conjugated or not (the
// iodane IBX met no bounds and never embedded). Bridged rings without an sp2 atom keep tight bonds.
bool long_bond_to_flat_atom(const model::Topology& t, std::uint64_t b, std::uint64_t e) {
  // Tested in both directions because either end of the bond may be the heavy one.
  const auto long_to_flat = [&](std::uint64_t heavy, std::uint64_t other) {
    return atomic_number_of(t, heavy) > 18 && atom_props(t, other).hybridization == Hybridization::Sp2;
  };
  return long_to_flat(b, e) || long_to_flat(e, b);
}

// A heavier atom bridging two five-membered rings (the sulfur of a 7-thianorbornene) spans the
// bridgeheads, whose distance its rings' other bonds set, with longer bonds than a carbon bridge, so
// at a smaller angle: the angle at which bonds l1 and l2 span what two bonds of the rings' mean
// length `outer` span at the ring angle. The cyclopentane angle held the bridgeheads 0.35 too far
// apart, and a cage whose bridgeheads were tagged never embedded.
bool bridges_two_five_rings(const std::vector<std::vector<std::uint64_t>>& rings, std::uint64_t a1, std::uint64_t a2,
                            std::uint64_t a3) {
  // The ring being walked is itself counted, so a count of two means that another five-membered
  // ring contains the same three atoms.
  int count = 0;
  for (const auto& ring : rings) {
    if (ring.size() != 5) continue;
    const auto has = [&](std::uint64_t a) { return std::find(ring.begin(), ring.end(), a) != ring.end(); };
    if (has(a1) && has(a2) && has(a3)) ++count;
  }
  return count >= 2;
}

// `span` is a squared distance. With outer bonds of 1.54 at 104 degrees it is about 5.89, and two
// bridge bonds of 1.82 then meet at about 84 degrees. The clamp keeps `acos` from returning NaN
// when the bonds are too short or too unequal to form such a triangle.
double bridge_angle(double l1, double l2, double outer, double ring_angle) {
  const double span = 2.0 * outer * outer * (1.0 - std::cos(ring_angle));
  const double c = (l1 * l1 + l2 * l2 - span) / (2.0 * l1 * l2);
  return std::acos(std::clamp(c, -1.0, 1.0));
}

// Compares the underlying value, so the result depends on the order of the `ChiralTag`
// enumerators.
bool non_tetrahedral(ChiralTag tag) { return static_cast<std::uint8_t>(tag) > 5; }

}  // namespace

// Sets bounds on each bonded pair, and also fills `bond_lengths` and `pair12`, which the 1-3 step
// depends on. Without initialized ring information no bond is widened.
Result<void, TopologyBoundsError> set_12_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                BoundsBuildState& state) {
  const model::Topology& t = input.topology;
  auto rest = forcefields::uff_rest_bond_lengths(t, input.valence, input.hybridization, input.conjugated);
  if (!rest) return fail(TopologyBoundsError::Uff{errors::UffBoundsError{std::move(rest).error()}});
  std::vector<std::uint8_t> squished(state.n, 0);
  if (input.rings.initialized()) {
    for (const model::Bond& bond : t.bonds()) {
      const std::uint64_t k = types::index(bond.id);
      const std::uint64_t b = types::index(bond.begin);
      const std::uint64_t e = types::index(bond.end);
      // At least one end must lie beyond neon for the ring to count as strained by a long bond.
      if (atomic_number_of(t, b) <= 10 && atomic_number_of(t, e) <= 10) continue;
      if (!input.rings.is_bond_in_ring_of_size(k, 5)) continue;
      if ((k >= input.conjugated.size() || input.conjugated[k] == 0) && !long_bond_to_flat_atom(t, b, e)) continue;
      // Atoms are marked rather than the bond, so the other bonds at both ends are loosened too.
      // This is why marking needs its own pass before any bounds are written.
      squished[b] = 1;
      squished[e] = 1;
    }
  }
  for (const model::Bond& bond : t.bonds()) {
    const std::uint64_t k = types::index(bond.id);
    const std::uint64_t b = types::index(bond.begin);
    const std::uint64_t e = types::index(bond.end);
    if (k < rest->size() && (*rest)[k]) {
      const double r = *(*rest)[k];
      // A rest length of 1.75 gives 1.74 to 1.76 normally, and 1.54 to 1.96 when either end is
      // marked.
      const double s = (squished[b] != 0 || squished[e] != 0) ? 0.2 : 0.0;
      state.bond_lengths[k] = r;
      QM_TRY_VOID(store(matrix.set_upper(b, e, r + s + 0.01)));
      QM_TRY_VOID(store(matrix.set_lower(b, e, r - s - 0.01)));
    } else {
      // With no rest length, the mean of the two radii stands in and the bounds are wide: radii of
      // 2.0 and 1.6 give a length of 1.8 and bounds of 0.9 to 2.7.
      QM_TRY(double rb, vdw_radius_of(t, b));
      QM_TRY(double re, vdw_radius_of(t, e));
      const double r = (rb + re) * 0.5;
      state.bond_lengths[k] = r;
      QM_TRY_VOID(store(matrix.set_upper(b, e, 1.5 * r)));
      QM_TRY_VOID(store(matrix.set_lower(b, e, 0.5 * r)));
    }
    state.pair12[state.pair(b, e)] = 1;
  }
  return {};
}

// Gives each pair of bonds meeting at an atom an angle, and the pair's outer atoms a distance
// range. Ring angles come first because the second pass uses what they leave over at each atom.
Result<void, TopologyBoundsError> set_13_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                BoundsBuildState& state) {
  const model::Topology& t = input.topology;
  const std::uint64_t n = state.n;
  const std::uint64_t nb = state.nb;
  std::vector<std::vector<std::uint64_t>> rings;
  const core::CompactIndexRows& atom_rings = input.rings.atom_rings();
  rings.reserve(atom_rings.row_count());
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r)
    rings.emplace_back(atom_rings[r].begin(), atom_rings[r].end());
  // A bond pair shared by several rings keeps the angle from the first ring that reaches it, so
  // sorting lets the smallest ring decide. The stable sort keeps the order of equal-sized rings
  // unchanged.
  std::stable_sort(rings.begin(), rings.end(), [](const auto& x, const auto& y) { return x.size() < y.size(); });
  // Guards the nb * nb size of the table below against wrapping around, which would allocate too
  // little.
  if (nb != 0 && nb > std::numeric_limits<std::uint64_t>::max() / nb)
    return fail(TopologyBoundsError::Input{"bond path count overflow"});
  std::vector<std::uint8_t> done_pairs(nb * nb, 0);
  std::vector<std::uint32_t> visited(n, 0);
  std::vector<double> angle_taken(n, 0.0);

  // Besides the angle and centre, this keeps a per-atom count and sum of assigned angles; the
  // second pass uses them to find unfinished atoms and to share out the remaining angle.
  auto record = [&](std::uint64_t p, std::uint64_t q, std::uint64_t centre, double angle) {
    const std::uint64_t bp = BoundsBuildState::bond_pair(p, q);
    state.bond_angles[bp] = angle;
    state.bond_centres[bp] = static_cast<std::int32_t>(centre);
    visited[centre] += 1;
    angle_taken[centre] += angle;
  };

  for (const auto& ring : rings) {
    const std::uint64_t s = ring.size();
    for (std::uint64_t i = 0; i < s; ++i) {
      const std::uint64_t a1 = ring[i == 0 ? s - 1 : i - 1];
      const std::uint64_t a2 = ring[i];
      const std::uint64_t a3 = ring[i + 1 == s ? 0 : i + 1];
      auto b1 = bond_between(t, a1, a2);
      auto b2 = b1 ? bond_between(t, a2, a3) : std::nullopt;
      if (!b1 || !b2) return fail(TopologyBoundsError::Input{"no bond found"});
      if (done_pairs[*b1 * nb + *b2] != 0 || done_pairs[*b2 * nb + *b1] != 0) continue;
      double angle = ring_angle(atom_props(t, a2).hybridization, s);
      if (s == 5 && atomic_number_of(t, a2) > 10) {
        // The ring reads before, a1, a2, a3, after. Adding `s` before subtracting 2 avoids
        // unsigned wraparound: for i = 0 in a five-membered ring the index is 3.
        const std::uint64_t before = ring[(i + s - 2) % s];
        const std::uint64_t after = ring[(i + 2) % s];
        auto outer1 = bond_between(t, before, a1);
        auto outer2 = bond_between(t, a3, after);
        if (outer1 && outer2 && bridges_two_five_rings(rings, a1, a2, a3))
          angle =
              std::min(angle, bridge_angle(state.bond_lengths[*b1], state.bond_lengths[*b2],
                                           0.5 * (state.bond_lengths[*outer1] + state.bond_lengths[*outer2]), angle));
      }
      // In a three-membered ring a1 and a3 are bonded, so their tighter 1-2 bounds stay, but the
      // angle is still recorded below.
      if (state.pair12[state.pair(a1, a3)] == 0) {
        QM_TRY_VOID(set_angle_13_bounds(input, matrix, state, a1, a2, a3, angle));
        state.pair13[state.pair(a1, a3)] = 1;
      }
      record(*b1, *b2, a2, angle);
      done_pairs[*b1 * nb + *b2] = 1;
      done_pairs[*b2 * nb + *b1] = 1;
    }
  }

  for (std::uint64_t a2 = 0; a2 < n; ++a2) {
    const auto neighbors = t.adjacency().neighbors(a2);
    const std::uint64_t degree = neighbors.size();
    const std::uint64_t pair_count = degree == 0 ? 0 : degree * (degree - 1) / 2;
    // The ring pass already covered each neighbour pair, as for a ring atom with two neighbours.
    if (visited[a2] == pair_count) continue;
    const model::AtomProperties& props = atom_props(t, a2);
    // Read once before the loops, because `record` raises `visited`; testing the live count would
    // switch an open-chain atom to the ring branch after its first pair.
    const bool had_ring_angles = visited[a2] > 0;
    for (std::uint64_t j = 1; j < degree; ++j) {
      for (std::uint64_t i = 0; i < j; ++i) {
        const std::uint64_t aj = types::index(neighbors[j].neighbor);
        const std::uint64_t bj = types::index(neighbors[j].bond);
        const std::uint64_t ai = types::index(neighbors[i].neighbor);
        const std::uint64_t bi = types::index(neighbors[i].bond);
        double angle = 0.0;
        if (had_ring_angles) {
          // An angle of zero or more marks a pair as already set, so unset entries must hold a
          // negative value.
          if (state.bond_angles[BoundsBuildState::bond_pair(bj, bi)] >= 0.0) continue;
          if (props.hybridization == Hybridization::Sp3) {
            angle = radians(input.rings.is_atom_in_ring_of_size(a2, 3)   ? 116.0
                            : input.rings.is_atom_in_ring_of_size(a2, 4) ? 112.0
                                                                         : 109.5);
          } else if (props.hybridization == Hybridization::Sp2) {
            // Splits what is left of 360 degrees evenly among the open pairs. With three
            // neighbours and a ring angle of 108, the first open pair gets (360 - 108) / 2 = 126;
            // once that is recorded, the last gets (360 - 234) / 1 = 126 as well.
            angle = (2.0 * std::numbers::pi - angle_taken[a2]) / static_cast<double>(pair_count - visited[a2]);
          } else if (non_tetrahedral(props.chiral_tag)) {
            angle = radians(core::ideal_neighbor_angle(t, AtomId{a2}, AtomId{aj}, AtomId{ai}));
          } else {
            angle = radians(degree == 5 ? 105.0 : degree == 6 ? 135.0 : 120.0);
          }
          if (state.pair12[state.pair(aj, ai)] == 0) {
            QM_TRY_VOID(set_angle_13_bounds(input, matrix, state, aj, a2, ai, angle));
            state.pair13[state.pair(aj, ai)] = 1;
          }
        } else {
          angle = non_tetrahedral(props.chiral_tag)
                      ? radians(core::ideal_neighbor_angle(t, AtomId{a2}, AtomId{aj}, AtomId{ai}))
                      : radians(free_atom_angle(props.hybridization));
          if (state.pair12[state.pair(aj, ai)] == 0) {
            // With five or more neighbours, one angle per hybridization cannot describe both
            // adjacent and opposite ligands, so a precise distance is set only when the chiral tag
            // carries a permutation.
            if (degree < 5 || (non_tetrahedral(props.chiral_tag) && props.chiral_permutation().has_value())) {
              QM_TRY_VOID(set_angle_13_bounds(input, matrix, state, aj, a2, ai, angle));
            } else {
              // The fallback range is loose: two bonds of 2.0 allow 1.0 to 4.8.
              QM_TRY_VOID(
                  merge_pair_bounds(matrix, aj, ai, 1.0, 1.2 * (state.bond_lengths[bj] + state.bond_lengths[bi])));
            }
            state.pair13[state.pair(aj, ai)] = 1;
          }
        }
        // Runs even where the distance was left alone or set loosely, so each neighbour pair ends
        // up with an angle and a centre.
        record(bj, bi, a2, angle);
      }
    }
  }
  return {};
}

// Looks up the atom where bonds p and q meet, which is known only after `set_13_bounds` has
// recorded the pair. Bonds with no common atom end in an error, not a made-up index.
Result<std::uint64_t, TopologyBoundsError> shared_atom_of_bond_pair(const BoundsBuildState& state, std::uint64_t p,
                                                                    std::uint64_t q) {
  const std::int32_t centre = state.bond_centres[BoundsBuildState::bond_pair(p, q)];
  // A negative centre means that no angle was recorded for this pair. It must be ruled out before
  // the unsigned cast below, which would turn it into a huge index.
  if (centre < 0)
    return fail(TopologyBoundsError::Detail{"missing shared atom for bond pair (" + std::to_string(p) + ", " +
                                            std::to_string(q) + ")"});
  if (static_cast<std::uint64_t>(centre) >= state.n)
    return fail(TopologyBoundsError::Detail{"shared atom index " + std::to_string(centre) + " for bond pair (" +
                                            std::to_string(p) + ", " + std::to_string(q) + ") is out of range"});
  return static_cast<std::uint64_t>(centre);
}

}  // namespace quillmere::conformer::detail
