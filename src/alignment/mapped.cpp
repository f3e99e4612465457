// Atom-map checks, gathering of mapped points, RMSD, conformer selection and conformer moves.
#include "quillmere/alignment/mapped.hpp"

#include <cmath>
#include <string>

namespace quillmere::alignment {
namespace {

// The sum the closed form stands for, by moving the probe points; used only where the closed form
// has come out clearly negative.
double moved_residual(const Transform& t, std::span<const model::Point3D> reference,
                      std::span<const model::Point3D> probe, std::optional<std::span<const double>> weights) {
  // Walks two lists that are already in pair order, so `reference` must hold at least as many
  // points as `probe`. With the weights the caller has checked to be above 0.0, no term can be
  // negative, so the sum cannot come out below zero. An offset of (1, 2, 2) with weight 0.5 adds
  // 0.5 * 9 = 4.5.
  double sum = 0.0;
  for (std::size_t i = 0; i < probe.size(); ++i) {
    const model::Point3D p = apply_transform(t, probe[i]);
    const double dx = p.x - reference[i].x, dy = p.y - reference[i].y, dz = p.z - reference[i].z;
    sum += (weights ? (*weights)[i] : 1.0) * ((dx * dx + dy * dy) + dz * dz);
  }
  return sum;
}

}  // namespace

Result<MappedAlignment, AlignmentError> align_mapped_points(std::span<const model::Point3D> probe,
                                                            std::span<const model::Point3D> reference,
                                                            std::span<const AtomPair> map,
                                                            std::optional<std::span<const double>> weights,
                                                            bool reflect, std::uint32_t max_iterations) {
  if (map.empty()) return fail(AlignmentError::EmptyAtomMap{});
  // The gathering loop below indexes both spans unchecked and relies on this pass. The probe side
  // is tested first: the pair (9, 9) on two sets of 5 points is reported as probe atom 9.
  for (const AtomPair& pair : map) {
    if (pair.probe >= probe.size()) {
      return fail(AlignmentError::ProbeAtomOutOfRange{.index = pair.probe, .atom_count = probe.size()});
    }
    if (pair.reference >= reference.size()) {
      return fail(AlignmentError::ReferenceAtomOutOfRange{.index = pair.reference, .atom_count = reference.size()});
    }
  }
  if (weights) {
    if (weights->size() != map.size()) {
      return fail(AlignmentError::WeightCountMismatch{.map_len = map.size(), .weight_len = weights->size()});
    }
    for (std::size_t i = 0; i < weights->size(); ++i) {
      // The negated comparison also refuses NaN, which a test for `<= 0.0` would let through. The
      // reported index is the position in the map, not an atom index.
      if (!((*weights)[i] > 0.0)) return fail(AlignmentError::NonPositiveWeight{.index = i});
    }
  }
  std::vector<model::Point3D> ref_points, probe_points;
  ref_points.reserve(map.size());
  probe_points.reserve(map.size());
  for (const AtomPair& pair : map) {
    ref_points.push_back(reference[pair.reference]);
    probe_points.push_back(probe[pair.probe]);
  }
  // The reference goes first here, the reverse of this function's own parameter order. Both
  // arguments have the same type, so a swap would compile and give the motion in the wrong
  // direction.
  auto fit = superpose_points(ref_points, probe_points, weights, reflect, max_iterations);
  if (!fit) return fail(AlignmentError::NumericalPrecondition{.message = std::string(fit.error())});
  double residual = fit->residual;
  // A clearly negative sum, which rounding could leave, would be a NaN RMSD reported as success:
  // the sum is then taken point by point.
  if (residual < 0.0) residual = moved_residual(fit->transform, ref_points, probe_points, weights);
  MappedAlignment out;
  // The divisor is the pair count even when weights are given: a residual of 8 over 2 pairs gives
  // a mean of 4 and an RMSD of 2, whatever the weights add up to.
  out.mean_square_deviation = residual / static_cast<double>(map.size());
  out.rmsd = std::sqrt(out.mean_square_deviation);
  out.transform = fit->transform;
  return out;
}

Result<std::size_t, AlignmentError> select_conformer(std::span<const model::Conformer3D> conformers, std::int32_t id) {
  if (conformers.empty()) return fail(AlignmentError::NoConformers{});
  // This must come before the cast below, which would turn -1 into a huge unsigned id. Index 0 is
  // valid because the empty list has already been refused.
  if (id < 0) return std::size_t{0};
  // Yields the position, not the id: with stored ids 7 and 3, asking for 3 gives 1. If an id
  // occurs twice, the first one wins.
  for (std::size_t i = 0; i < conformers.size(); ++i) {
    if (conformers[i].id == static_cast<std::uint64_t>(id)) return i;
  }
  return fail(AlignmentError::ConformerNotFound{.id = id});
}

Result<std::size_t, AlignmentError> select_conformer_checked(std::span<const model::Conformer3D> conformers,
                                                             std::int32_t id, std::uint64_t atom_count) {
  QM_TRY(const std::size_t index, select_conformer(conformers, id));
  const model::Conformer3D& conf = conformers[index];
  if (conf.coords.size() != atom_count) {
    // Reports the conformer's stored id, since the requested one may be negative and name no
    // conformer.
    return fail(AlignmentError::InvalidCoordinates{errors::CoordinatesError::RowCount{
        .dimension = "3D", .conformer = conf.id, .rows = conf.coords.size(), .atom_count = atom_count}});
  }
  return index;
}

Result<void, AlignmentError> apply_transform_to_conformer(std::span<model::Conformer3D> conformers, std::int32_t id,
                                                          const Transform& transform) {
  // Selection can fail only before the first row is moved, so an error leaves the coordinates
  // untouched.
  QM_TRY(const std::size_t index, select_conformer(conformers, id));
  for (model::Point3D& p : conformers[index].coords) p = apply_transform(transform, p);
  return {};
}

}  // namespace quillmere::alignment
