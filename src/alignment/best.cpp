// Selection of the best candidate map, the coordinate RMSD minimum and the pairwise conformer driver.
#include "quillmere/alignment/best.hpp"

#include <cmath>
#include <limits>

#include "quillmere/alignment/workers.hpp"

namespace quillmere::alignment {
namespace {

constexpr std::string_view k_no_finite_deviation = "no candidate atom map gives a finite deviation";

// Guards the unchecked indexing and the division by map size that follow in the callers. An index
// equal to the atom count is already out of range. Repeated atoms are accepted.
Result<void, AlignmentError> check_map(const AtomMap& map, std::size_t probe_count, std::size_t reference_count) {
  if (map.empty()) return fail(AlignmentError::EmptyAtomMap{});
  for (const AtomPair& pair : map) {
    if (pair.probe >= probe_count) {
      return fail(AlignmentError::ProbeAtomOutOfRange{.index = pair.probe, .atom_count = probe_count});
    }
    if (pair.reference >= reference_count) {
      return fail(AlignmentError::ReferenceAtomOutOfRange{.index = pair.reference, .atom_count = reference_count});
    }
  }
  return {};
}

}  // namespace

// Validates all the input, aligns every map through the workers, then reduces their outputs on the
// calling thread to the smallest mean square deviation. Any failed alignment fails the whole call,
// even if another map gave a good result.
Result<AlignmentResult, AlignmentError> best_alignment_over_atom_maps(std::span<const model::Point3D> probe,
                                                                      std::span<const model::Point3D> reference,
                                                                      std::span<const AtomMap> maps,
                                                                      std::optional<std::span<const double>> weights,
                                                                      bool reflect, std::uint32_t max_iterations,
                                                                      std::int32_t num_threads) {
  if (maps.empty()) return fail(AlignmentError::NoSubstructureMatch{});
  // All maps are checked before any work starts, so one bad map at the end rejects the call
  // without computing alignments. One weight list serves all maps, which therefore must all have
  // its length.
  for (const AtomMap& map : maps) {
    QM_TRY_VOID(check_map(map, probe.size(), reference.size()));
    if (weights) {
      if (weights->size() != map.size()) {
        return fail(AlignmentError::WeightCountMismatch{.map_len = map.size(), .weight_len = weights->size()});
      }
      for (std::size_t i = 0; i < weights->size(); ++i) {
        // The negated comparison also rejects NaN, which a plain test for values at or below zero
        // would let through.
        if (!((*weights)[i] > 0.0)) return fail(AlignmentError::NonPositiveWeight{.index = i});
      }
    }
  }
  // The callback only reads the shared inputs and returns its result, so workers need no locking
  // among themselves.
  QM_TRY(auto outputs, run_strided_workers<MappedAlignment>(maps.size(), num_threads, [&](std::size_t i) {
           return align_mapped_points(probe, reference, maps[i], weights, reflect, max_iterations);
         }));

  // Starting at the largest finite double means that an infinite deviation cannot win either, so
  // best stays empty unless some map gives a usable value.
  double best_msd = std::numeric_limits<double>::max();
  std::optional<std::size_t> best_index;
  std::optional<MappedAlignment> best;
  for (auto& output : outputs) {
    if (!output) return fail(AlignmentError::WorkerTerminated{});
    // Results are grouped by worker, so each carries the index of its map, which is needed to
    // return the right map below.
    for (auto& [index, result] : *output) {
      if (!result) return fail(std::move(result).error());
      // Strictly smaller: ties keep the first examined, and NaN never wins.
      if (result->mean_square_deviation < best_msd) {
        best_msd = result->mean_square_deviation;
        best_index = index;
        best = *result;
      }
    }
  }
  // Only non-comparable deviations: a placeholder RMSD would read as a real (huge) result.
  if (!best) return fail(AlignmentError::NumericalPrecondition{.message = std::string(k_no_finite_deviation)});
  return AlignmentResult{.atom_map = maps[*best_index], .rmsd = best->rmsd, .transform = best->transform};
}

// Compares the coordinates where they stand, with no superposition. The smallest mean square is
// tracked and the root is taken once at the end, which is enough because the root preserves order.
Result<double, AlignmentError> coordinate_rmsd_over_atom_maps(std::span<const model::Point3D> probe,
                                                              std::span<const model::Point3D> reference,
                                                              std::span<const AtomMap> maps,
                                                              std::optional<std::span<const double>> weights) {
  if (maps.empty()) return fail(AlignmentError::NoSubstructureMatch{});
  double best = std::numeric_limits<double>::max();
  bool found = false;
  for (const AtomMap& map : maps) {
    QM_TRY_VOID(check_map(map, probe.size(), reference.size()));
    if (weights && weights->size() != map.size()) {
      return fail(AlignmentError::WeightCountMismatch{.map_len = map.size(), .weight_len = weights->size()});
    }
    if (weights) {
      for (std::size_t i = 0; i < weights->size(); ++i) {
        // Zero is allowed here, unlike in best_alignment_over_atom_maps, and simply removes a
        // pair's distance from the sum. NaN still fails.
        if (!((*weights)[i] >= 0.0)) return fail(AlignmentError::NonPositiveWeight{.index = i});
      }
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < map.size(); ++i) {
      const model::Point3D& p = probe[map[i].probe];
      const model::Point3D& r = reference[map[i].reference];
      const double dx = p.x - r.x, dy = p.y - r.y, dz = p.z - r.z;
      const double d2 = (dx * dx + dy * dy) + dz * dz;
      sum += weights ? (*weights)[i] * d2 : d2;
    }
    // The divisor is the number of pairs, not the sum of the weights, so scaling the weights
    // scales the result. Squared distances 1 and 3 with weights 2 and 2 give 8 / 2 = 4, an RMSD of
    // 2.
    const double msd = sum / static_cast<double>(map.size());
    if (msd < best) {
      best = msd;
      found = true;
    }
  }
  if (!found) return fail(AlignmentError::NumericalPrecondition{.message = std::string(k_no_finite_deviation)});
  return std::sqrt(best);
}

// Lists the conformer pairs, aligns them in parallel, and returns the RMSDs in list order whatever
// the thread count.
Result<std::vector<ConformerRmsd>, AlignmentError> pairwise_conformer_rmsds(
    std::span<const model::Conformer3D> conformers, std::span<const AtomMap> maps,
    std::optional<std::span<const double>> weights, std::int32_t num_threads) {
  struct Pair {
    std::size_t probe, reference;
  };
  std::vector<Pair> pairs;
  if (conformers.size() >= 2) pairs.reserve(conformers.size() * (conformers.size() - 1) / 2);
  for (std::size_t i = 1; i < conformers.size(); ++i) {
    // The probe is always the later conformer. Three conformers give (1,0), (2,0), (2,1), the
    // order of the returned vector; fewer than two give no pairs.
    for (std::size_t j = 0; j < i; ++j) pairs.push_back({i, j});
  }
  QM_TRY(auto outputs,
         run_strided_workers<ConformerRmsd>(
             pairs.size(), num_threads, [&](std::size_t k) -> Result<ConformerRmsd, AlignmentError> {
               const model::Conformer3D& probe = conformers[pairs[k].probe];
               const model::Conformer3D& reference = conformers[pairs[k].reference];
               // The inner call uses one thread because the pairs are already spread over the
               // workers; more would multiply the thread count.
               QM_TRY(AlignmentResult best, best_alignment_over_atom_maps(probe.coords, reference.coords, maps, weights,
                                                                          false, k_default_max_iterations, 1));
               return ConformerRmsd{
                   .probe_conformer_id = probe.id, .reference_conformer_id = reference.id, .rmsd = best.rmsd};
             }));

  // Results go back to their pair's slot, so the first error in pair order wins for any thread count.
  std::vector<std::optional<Result<ConformerRmsd, AlignmentError>>> slots(pairs.size());
  for (auto& output : outputs) {
    if (!output) return fail(AlignmentError::WorkerTerminated{});
    // Each index belongs to one pair, so this undoes the grouping by worker before any error is
    // examined.
    for (auto& [index, result] : *output) slots[index] = std::move(result);
  }
  std::vector<ConformerRmsd> out;
  out.reserve(pairs.size());
  for (auto& slot : slots) {
    // With one thread the run stops at the first failure; later slots stay empty and are never read.
    if (!slot) return fail(AlignmentError::WorkerTerminated{});
    // Errors are read in slot order, so a failure at pair 2 is reported ahead of one at pair 5
    // even if the latter finished first.
    if (!*slot) return fail(std::move(*slot).error());
    out.push_back(**slot);
  }
  return out;
}

}  // namespace quillmere::alignment
