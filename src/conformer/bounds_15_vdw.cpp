// The 1-5 bounds (each recorded 1-4 path extended by one bond at either end) and the van der Waals
// lower bounds of every pair still without a real lower bound.
#include <algorithm>
#include <cmath>

#include "bounds_state.hpp"
#include "quillmere/core/graph/periodic_table.hpp"

namespace quillmere::conformer::detail {

namespace {

// The code extends recorded three-bond paths by one more bond and bounds the distance between the
// new end atoms, then gives the pairs that still lack a lower bound one based on atomic radii. For
// each recorded path both ends are tried; the torsion about its middle bond comes from the
// recorded kind and the next torsion from the cis and trans sets. Distances are built in two
// steps, first across the initial torsion and then by the law of cosines over the added bond. The
// radius stage must come last, because a lower bound it had filled in would make the 1-5 stage
// pass over that pair.
struct Chain15 {
  double d1, d2, d3, d4, t12, t23, t34;
};

// The first-to-fourth distance and the cosine of the angle at the fourth atom between the first
// and the third, for a cis (or trans) first torsion.
struct Partial15 {
  double u;
  double x;
};

// The first four atoms lie in a plane, so u follows from the same construction as the 1-4
// distance. The numerator is the projection of the line from the fourth atom to the first onto the
// bond from the fourth to the third. With lengths of 1.5 and angles of 120 degrees, cis gives u =
// 3.0 and x = 0.5, an angle of 60 degrees.
Partial15 first_torsion(const Chain15& c, bool trans) {
  const double a = c.d2 - c.d3 * std::cos(c.t23) - c.d1 * std::cos(c.t12);
  const double b =
      trans ? c.d3 * std::sin(c.t23) + c.d1 * std::sin(c.t12) : c.d3 * std::sin(c.t23) - c.d1 * std::sin(c.t12);
  const double u = std::sqrt(a * a + b * b);
  const double num = trans ? c.d3 - c.d2 * std::cos(c.t23) + c.d1 * std::cos(c.t12 - c.t23)
                           : c.d3 - c.d2 * std::cos(c.t23) + c.d1 * std::cos(c.t12 + c.t23);
  // Rounding can push the ratio just past 1 for nearly straight chains, and acos would then return
  // NaN.
  return {u, std::clamp(num / u, -1.0, 1.0)};
}

// A cis second torsion folds the last bond towards the first atom, so the angles subtract; a trans
// one adds them. With lengths of 1.5 and angles of 120 degrees, cis-cis uses 120 - 60 = 60 degrees
// and gives about 2.60, while trans-trans gives about 5.20.
double dist_15(const Chain15& c, bool first_trans, bool second_trans) {
  const Partial15 p = first_torsion(c, first_trans);
  const double angle = second_trans ? c.t34 + std::acos(p.x) : c.t34 - std::acos(p.x);
  return std::sqrt(c.d4 * c.d4 + p.u * p.u - 2.0 * p.u * c.d4 * std::cos(angle));
}

// An element without a tabulated radius is reported as an error, not given a default.
Result<double, TopologyBoundsError> radius_of(const model::Topology& t, std::uint64_t a) {
  const std::uint8_t z = t.atoms()[a].element.atomic_number();
  auto radius = core::van_der_waals_radius(z);
  if (!radius) return fail(TopologyBoundsError::AtomicNumber{z});
  return *radius;
}

Result<void, TopologyBoundsError> check_sizes(const BoundsInput& input, const BoundsMatrix& matrix,
                                              const BoundsBuildState& state) {
  const std::uint64_t n = input.topology.atom_count();
  // The division test comes before n * n is formed, since a wrapped product could match the wrong
  // table size.
  if (n != 0 && n > std::numeric_limits<std::uint64_t>::max() / n)
    return fail(TopologyBoundsError::Input{"atom pair count overflow"});
  if (matrix.dimension() != n || state.distances.size() != n * n)
    return fail(TopologyBoundsError::Input{"Wrong size metric or distance matrix"});
  return {};
}

// Extends the path beyond b3 only; the caller reverses the bonds to cover the other end. The kind
// applies in both directions because a torsion is the same read from either side.
Result<void, TopologyBoundsError> set_15_bounds_from_end(const BoundsInput& input, BoundsMatrix& matrix,
                                                         BoundsBuildState& state, std::uint64_t b1, std::uint64_t b2,
                                                         std::uint64_t b3, Path14Kind kind,
                                                         std::vector<std::uint64_t>& candidates) {
  QM_TRY_VOID(check_sizes(input, matrix, state));
  const model::Topology& t = input.topology;
  QM_TRY(std::uint64_t a2, shared_atom_of_bond_pair(state, b1, b2));
  QM_TRY(std::uint64_t a3, shared_atom_of_bond_pair(state, b2, b3));
  const std::uint64_t a1 = other_end(t.bonds()[b1], a2);
  const std::uint64_t a4 = other_end(t.bonds()[b3], a3);
  const std::uint64_t n = state.n;
  // Every bond with an angle to b3 at a4 is a bond of a4: take them in bond id order.
  candidates.clear();
  for (const auto& entry : t.adjacency().neighbors(a4)) candidates.push_back(types::index(entry.bond));
  std::sort(candidates.begin(), candidates.end());
  for (const std::uint64_t i : candidates) {
    if (i == b3 || state.bond_centres[BoundsBuildState::bond_pair(b3, i)] != static_cast<std::int32_t>(a4)) continue;
    const std::uint64_t a5 = other_end(t.bonds()[i], a4);
    const std::uint64_t pair = state.pair(a1, a5);
    if (state.pair12[pair] != 0 || state.pair13[pair] != 0 || state.pair14[pair] != 0) return {};
    if (a5 == a1 || state.distance(a1, a5) < 3.9) continue;
    // A pair with a real lower bound is left alone unless an earlier 1-5 path set it. Two 1-5
    // paths between the same atoms may therefore widen each other's window, but bounds from other
    // stages stay as they are.
    if (!(matrix.lower(a1, a5) < k_unset_lower_bound) && state.set15_atoms[a1 * n + a5] == 0 &&
        state.set15_atoms[a5 * n + a1] == 0)
      continue;
    const double d4 = state.bond_lengths[i];
    const double t34 = state.bond_angles[BoundsBuildState::bond_pair(b3, i)];
    const std::uint64_t key = state.path_key(b2, b3, i);
    const bool cis = state.cis_paths.contains(key);
    // Paths in fused rings can be marked both ways, and cis then takes precedence.
    const bool trans = !cis && state.trans_paths.contains(key);
    const Chain15 chain{state.bond_lengths[b1],
                        state.bond_lengths[b2],
                        state.bond_lengths[b3],
                        d4,
                        state.bond_angles[BoundsBuildState::bond_pair(b1, b2)],
                        state.bond_angles[BoundsBuildState::bond_pair(b2, b3)],
                        t34};
    double lower = 0.0;
    double upper = 0.0;
    if (kind == Path14Kind::Cis || kind == Path14Kind::Trans) {
      const bool first_trans = kind == Path14Kind::Trans;
      if (cis || trans) {
        const double d = dist_15(chain, first_trans, trans);
        lower = d - 0.08;
        upper = d + 0.08;
      } else {
        // With the second torsion unknown, the window runs from its cis distance to its trans
        // distance, with 0.08 of slack at each end.
        lower = dist_15(chain, first_trans, false) - 0.08;
        upper = dist_15(chain, first_trans, true) + 0.08;
      }
    } else {
      // dist_15 needs the known torsion first, so the chain is turned round: d1 swaps with d4, d2
      // with d3 and t12 with t34, while t23 stays in the middle.
      const Chain15 reversed{chain.d4, chain.d3, chain.d2, chain.d1, chain.t34, chain.t23, chain.t12};
      if (cis || trans) {
        lower = dist_15(reversed, trans, false) - 0.08;
        upper = dist_15(reversed, trans, true) + 0.08;
      } else {
        // With both torsions open the geometry gives no useful window, so only a softened contact
        // distance is set and the upper bound stays open. Two radii of 1.7 would give 2.38.
        QM_TRY(double r1, radius_of(t, a1));
        QM_TRY(double r5, radius_of(t, a5));
        lower = 0.7 * (r1 + r5);
        upper = k_no_upper_bound;
      }
    }
    if (upper < 0.0) upper = k_no_upper_bound;
    QM_TRY_VOID(merge_pair_bounds(matrix, a1, a5, lower, upper));
    state.set15_atoms[a1 * n + a5] = 1;
    state.set15_atoms[a5 * n + a1] = 1;
  }
  return {};
}

}  // namespace

Result<void, TopologyBoundsError> set_15_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                BoundsBuildState& state) {
  std::vector<std::uint64_t> candidates;
  // Paths are appended to while nothing here records new ones, so the list is read as it stands.
  for (std::size_t p = 0; p < state.paths14.size(); ++p) {
    const Path14 path = state.paths14[p];
    QM_TRY_VOID(
        set_15_bounds_from_end(input, matrix, state, path.bond1, path.bond2, path.bond3, path.kind, candidates));
    QM_TRY_VOID(
        set_15_bounds_from_end(input, matrix, state, path.bond3, path.bond2, path.bond1, path.kind, candidates));
  }
  return {};
}

// Fills missing lower bounds and leaves upper bounds untouched. Radii are looked up before the
// pair is tested, so with two or more atoms an element without a radius fails even if its pairs
// are already bounded.
Result<void, TopologyBoundsError> set_vdw_lower_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                       const BoundsBuildState& state) {
  QM_TRY_VOID(check_sizes(input, matrix, state));
  const model::Topology& t = input.topology;
  const std::uint64_t n = state.n;
  std::vector<std::uint8_t> acceptor(n, 0);
  std::vector<std::uint8_t> donor_hydrogen(n, 0);
  for (std::uint64_t a = 0; a < n; ++a) {
    const std::uint8_t z = t.atoms()[a].element.atomic_number();
    acceptor[a] = z == 7 || z == 8;
    if (z == 1) {
      for (const auto& entry : t.adjacency().neighbors(a)) {
        const std::uint8_t zn = t.atoms()[types::index(entry.neighbor)].element.atomic_number();
        // Only hydrogens present as atoms can be marked; those kept as counts on a heavy atom have
        // no row in the matrix.
        if (zn == 7 || zn == 8) donor_hydrogen[a] = 1;
      }
    }
  }
  for (std::uint64_t i = 1; i < n; ++i) {
    QM_TRY(double ri, radius_of(t, i));
    for (std::uint64_t j = 0; j < i; ++j) {
      QM_TRY(double rj, radius_of(t, j));
      if (!(matrix.lower(i, j) < k_unset_lower_bound)) continue;
      double value = 0.0;
      // A hydrogen on N or O facing another N or O may come closer than the radii allow, so a
      // fixed 1.8 replaces their sum.
      if ((donor_hydrogen[i] != 0 && acceptor[j] != 0) || (acceptor[i] != 0 && donor_hydrogen[j] != 0)) {
        value = 1.8;
      } else {
        const double s = ri + rj;
        const double d = state.distance(i, j);
        // Pairs near each other along the chain get a reduced contact distance. For a radius sum
        // of 3.4, a stored distance of 4 gives 2.38, 5 gives 2.89 and other values give the full
        // 3.4.
        value = d == 4.0 ? 0.7 * s : d == 5.0 ? 0.85 * s : s;
      }
      auto stored = matrix.set_lower(i, j, value);
      if (!stored) return fail(TopologyBoundsError::Bounds{std::move(stored).error()});
    }
  }
  return {};
}

}  // namespace quillmere::conformer::detail
