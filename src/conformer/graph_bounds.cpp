// The bounds builder's top level and the bounds of a whole molecule.
#include "quillmere/conformer/graph_bounds.hpp"

#include <limits>

#include "bounds_state.hpp"
#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/aromaticity/hybridization.hpp"
#include "quillmere/core/rings/distance_matrix.hpp"
#include "quillmere/core/rings/ring_finder.hpp"

namespace quillmere::conformer {

// Writes the bounds in stages, from 1-2 pairs outwards, with `state` carrying results between
// them. Callers reset the matrix first; an error in a later stage leaves the earlier bounds
// written.
Result<void, TopologyBoundsError> build_topology_bounds(const BoundsInput& input, BoundsMatrix& matrix,
                                                        const BoundsOptions& options) {
  const std::uint64_t n = input.topology.atom_count();
  const std::uint64_t nb = input.topology.bond_count();
  constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
  // Dividing instead of multiplying tests n * n without wrapping, and n = 0 is let through before
  // the division.
  if (n != 0 && n > k_max / n) return fail(TopologyBoundsError::Input{"atom pair count overflow"});
  // The largest value is refused first, since nb + 1 would wrap to 0 and become the divisor.
  if (nb == k_max || (nb != 0 && nb > k_max / (nb + 1)))
    return fail(TopologyBoundsError::Input{"bond pair count overflow"});
  detail::BoundsBuildState state(n, nb);
  auto distances = core::compute_distance_matrix(input.topology, core::DistanceMatrixOptions{});
  if (!distances) return fail(TopologyBoundsError::Matrix{std::move(distances).error()});
  state.distances = std::move(distances->values);
  if (matrix.dimension() != n) return fail(TopologyBoundsError::Input{"Wrong size metric matrix"});
  QM_TRY_VOID(detail::set_12_bounds(input, matrix, state));
  QM_TRY_VOID(detail::set_13_bounds(input, matrix, state));
  // The product cannot wrap here, because the guard at the top has already refused such an n.
  if (state.distances.size() != n * n)
    return fail(TopologyBoundsError::Input{"Wrong size topological distance matrix"});
  if (nb > k_max_bounds_bonds)
    return fail(TopologyBoundsError::Input{"Too many bonds in the molecule, cannot compute 1-4 bounds"});
  QM_TRY_VOID(detail::set_14_bounds(input, matrix, state, options.use_macrocycle14config, options.force_trans_amides));
  // The one stage a caller can switch off; embedding does so for its retry after an inversion.
  if (options.set_15_bounds) QM_TRY_VOID(detail::set_15_bounds(input, matrix, state));
  return detail::set_vdw_lower_bounds(input, matrix, state);
}

// Perceives valences, rings, conjugation and hybridization itself, then builds and smooths once.
// Unlike `prepare_embedding_bounds` it has no retry: a failed smoothing is still a success whose
// `smoothed` is false.
Result<DgBounds, DgBoundsMatrixError> dg_bounds(const model::Topology& topology) {
  using E = DgBoundsMatrixError;
  auto valence = core::assign_valences_checked(topology);
  if (!valence) return fail(E::ValenceEffectiveAtomicNumber{std::move(valence).error()});
  auto rings = core::compute_ring_info(core::RingGraphView::of(topology), false);
  if (!rings) return fail(E::Rings{std::move(rings).error()});
  // Conjugation needs the valences and hybridization needs both, which fixes the order of these
  // steps.
  auto conjugated = core::assign_conjugation(topology, *valence);
  if (!conjugated) return fail(E::Conjugation{std::move(conjugated).error()});
  auto hybridization = core::assign_hybridization(topology, *valence, *conjugated);
  if (!hybridization) return fail(E::Hybridization{std::move(hybridization).error()});

  auto matrix = BoundsMatrix::create(topology.atom_count());
  if (!matrix) return fail(E::Bounds{TopologyBoundsError::Bounds{std::move(matrix).error()}});
  // A new matrix is all zeros, and an upper bound of 0.0 would count as a real one; the reset sets
  // it to 1000.0, which means unset.
  reset_bounds_matrix(*matrix);
  if (topology.atom_count() == 0) return fail(E::Bounds{TopologyBoundsError::Input{"molecule has no atoms"}});
  if (topology.bond_count() > k_max_bounds_bonds)
    return fail(E::Bounds{TopologyBoundsError::Input{"Too many bonds in the molecule, cannot compute 1-4 bounds"}});
  const BoundsInput input{topology, *rings, *valence, *hybridization, *conjugated};
  // 1-5 bounds on, the macrocycle 1-4 rules off, trans amides forced.
  auto built = build_topology_bounds(input, *matrix, BoundsOptions{true, false, true});
  if (!built) return fail(E::Bounds{std::move(built).error()});
  // Zero tolerance: the first inverted pair ends the smoothing, and the updates made so far stay
  // in the returned matrix.
  const bool smoothed = triangle_smooth(*matrix, 0.0);
  return DgBounds{*std::move(matrix), smoothed};
}

// The `smoothed` flag is dropped here, so a caller who must know whether smoothing succeeded needs
// `dg_bounds`.
Result<std::vector<std::vector<double>>, DgBoundsMatrixError> dg_bounds_matrix(const model::Topology& topology) {
  QM_TRY(DgBounds bounds, dg_bounds(topology));
  return bounds_matrix_rows(bounds.matrix);
}

}  // namespace quillmere::conformer
