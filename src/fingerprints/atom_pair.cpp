// Atom-pair fingerprints: argument checks, pair environments with their ids, and the four results.
#include "quillmere/fingerprints/atom_pair.hpp"

#include <algorithm>
#include <cmath>

#include "quillmere/core/rings/distance_matrix.hpp"
#include "quillmere/fingerprints/atom_code.hpp"
#include "quillmere/fingerprints/hash.hpp"
#include "quillmere/model/coordinates.hpp"
#include "shaping.hpp"

namespace quillmere::fingerprints {
namespace {

using detail::CountMap;

// A packed code holds the distance in its lowest bits, so `pair_counts` refuses a longer distance
// when fold is 0. Hashed ids take the distance as a hash input and have no such limit.
constexpr std::uint32_t k_pair_max_packed_distance = 30;
// Doubles as the "not visited yet" mark of the breadth-first search. With `max_distance` below
// this value, pairs from different fragments fall out in the ordinary distance filter, without a
// separate fragment test.
constexpr std::uint32_t k_pair_unreachable = 100000000;

// The span points into the vector, so the parameter record must outlive it. An engaged but empty
// list stays engaged: an empty `from_atoms` admits no pair, while an absent one restricts nothing.
std::optional<std::span<const std::uint32_t>> pair_borrowed(
    const std::optional<std::vector<std::uint32_t>>& list) noexcept {
  if (!list) return std::nullopt;
  return std::span<const std::uint32_t>(*list);
}

FingerprintComputeError pair_wrap(FingerprintError e) { return FingerprintComputeError::Fingerprint{std::move(e)}; }

// One atom pair that passed the filters. `first` is below `second`, because the pair loop starts j
// at i + 1.
struct PairEnvironment {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint64_t raw = 0;  // the packed code, or the hash before folding
  [[nodiscard]] std::uint64_t raw_id() const noexcept { return raw; }
};

// Bond-count distances between all atoms by one breadth-first search per atom; atoms in different
// fragments are `k_pair_unreachable` apart.
std::vector<std::uint32_t> topological_distances(const model::Topology& topology) {
  const std::uint64_t n = topology.atom_count();
  // Row-major n by n table: the distance from s to t is at s * n + t. Memory grows with the square
  // of the atom count.
  std::vector<std::uint32_t> d(n * n, k_pair_unreachable);
  std::vector<std::uint32_t> queue;
  for (std::uint64_t s = 0; s < n; ++s) {
    std::uint32_t* row = &d[s * n];
    row[s] = 0;
    queue.assign(1, static_cast<std::uint32_t>(s));
    // The loop runs by index because `push_back` inside it may reallocate the queue, which would
    // invalidate iterators. Atoms leave the queue in order of distance, so the first distance
    // written to an atom is its shortest.
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::uint32_t a = queue[head];
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
        const auto b = static_cast<std::uint32_t>(index(e.neighbor));
        if (b >= n || row[b] != k_pair_unreachable) continue;
        row[b] = row[a] + 1;
        queue.push_back(b);
      }
    }
  }
  return d;
}

// One mark per atom for the atoms a selection lists; indices beyond the atoms never match.
std::vector<std::uint8_t> pair_marks(std::optional<std::span<const std::uint32_t>> list, std::uint64_t n) {
  // Without a list the vector is empty rather than all zero, so callers must check for that before
  // they index it.
  std::vector<std::uint8_t> marks(list ? n : 0, 0);
  if (list)
    for (std::uint32_t a : *list)
      if (a < n) marks[a] = 1;
  return marks;
}

// The counts of one atom-pair run: fold 0 gives packed codes, any other fold hashed ids modulo it.
Result<CountMap, FingerprintComputeError> pair_counts(const core::MoleculeRef& input,
                                                      const AtomPairFingerprintParams& params,
                                                      const FingerprintArguments& arguments, std::uint64_t fold,
                                                      FingerprintAdditionalOutput* output, bool reset) {
  const AtomPairParams& g = params.generator;
  const bool chirality = arguments.include_chirality;
  // When preparation yields a new graph, it replaces the input's graph for the rest of the run.
  // Everything below reads `molecule`, not `input`, so invariants and distances describe the same
  // atoms.
  auto assigned = prepare_fingerprint_molecule(input, chirality);
  if (!assigned) return fail(FingerprintComputeError::Preparation{std::move(assigned).error()});
  const core::MoleculeRef molecule =
      *assigned ? input.with_graph((*assigned)->topology, (*assigned)->properties) : input;
  const model::Topology& topology = molecule.topology;
  const std::uint64_t n = topology.atom_count();
  // The reset happens before invariants, distances and pairs are computed, so an error further
  // down leaves the output already reset. Callers that pass `reset` as false add to what is there.
  if (output != nullptr && reset) output->reset(n);

  const FingerprintCallArguments call = params.call_arguments();
  // Declared outside the branch because `invariants` may view it until the end of the pair loop.
  std::vector<std::uint32_t> computed;
  std::span<const std::uint32_t> invariants;
  // Custom invariants win over a configured generator. Without either, the default generator
  // follows the chirality flag of the arguments and applies no torsion correction.
  if (call.custom_atom_invariants) {
    invariants = *call.custom_atom_invariants;
  } else {
    const AtomPairAtomInvariants choice =
        params.atom_invariants_generator.value_or(AtomPairAtomInvariants{chirality, false});
    QM_TRY(computed,
           atom_pair_atom_invariants(molecule, choice.include_chirality, choice.topological_torsion_correction,
                                     params.use_legacy_stereo_perception));
    invariants = computed;
  }

  std::vector<std::uint32_t> distances;
  if (g.use_2d) {
    distances = topological_distances(topology);
  } else {
    core::DistanceMatrix3dParams options;
    // A negative conformer id leaves the option at its default instead of being cast to a huge
    // unsigned number.
    if (params.conformer_id >= 0) options.conformer_id = static_cast<std::uint64_t>(params.conformer_id);
    auto matrix = core::compute_distance_matrix_3d(topology, molecule.coordinates, options);
    if (!matrix)
      return fail(
          FingerprintComputeError::Matrix{errors::Box<errors::ActiveSelectionError>(std::move(matrix).error())});
    distances.resize(matrix->values.size());
    for (std::size_t k = 0; k < distances.size(); ++k) {
      // Distances round down, so 3.9 becomes 3. The test `!(v > 0)` also turns NaN into 0, and
      // values from 4294967295 up are clamped, because casting a double outside the 32-bit range
      // is undefined.
      const double v = std::floor(matrix->values[k]);
      distances[k] = !(v > 0) ? 0u : v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
    }
  }

  // The remainder is at most 510 or 2046, which fits in 9 or 11 bits. The larger code starts at
  // bit 14 or 16, so a packed id stays below 2^23 (14 + 9) or 2^27 (16 + 11).
  const std::uint32_t modulus = chirality ? 2047u : 511u;
  const std::uint32_t code_shift = chirality ? 16u : 14u;
  const std::vector<std::uint8_t> ignored = pair_marks(call.ignore_atoms, n);
  const std::vector<std::uint8_t> from = pair_marks(call.from_atoms, n);
  std::vector<PairEnvironment> environments;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!ignored.empty() && ignored[i]) continue;
    // Starting above i visits each unordered pair once and leaves out an atom paired with itself.
    for (std::uint64_t j = i + 1; j < n; ++j) {
      if (!ignored.empty() && ignored[j]) continue;
      // One listed atom is enough: with `from_atoms` {2}, pair (2, 7) stays and pair (3, 7) goes.
      if (call.from_atoms && !from[i] && !from[j]) continue;
      const std::uint32_t distance = distances[i * n + j];
      // Both bounds are inclusive.
      if (distance < g.min_distance || distance > g.max_distance) continue;
      // Checked per pair and after the filters, so a custom list that is too short fails only when
      // a remaining pair needs a missing entry. The error carries the list length and the atom
      // index.
      if (i >= invariants.size()) return fail(FingerprintComputeError::AtomInvariantLength{invariants.size(), i});
      if (j >= invariants.size()) return fail(FingerprintComputeError::AtomInvariantLength{invariants.size(), j});
      const std::uint32_t a = invariants[i] % modulus;
      const std::uint32_t b = invariants[j] % modulus;
      // Ordering the two codes makes the id independent of how the atoms are numbered: codes 40
      // and 12 give the same id as 12 and 40.
      const std::uint32_t small = std::min(a, b);
      const std::uint32_t large = std::max(a, b);
      PairEnvironment env{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), 0};
      if (fold == 0) {
        if (distance > k_pair_max_packed_distance)
          return fail(pair_wrap(FingerprintError::PreconditionViolation{"dist too long"}));
        // The distance is lowest, the smaller code above it and the larger from `code_shift` up.
        // Without chirality a larger code of 66 contributes 66 * 16384 = 1081344.
        env.raw = distance | std::uint64_t{small} << k_num_path_bits | std::uint64_t{large} << code_shift;
      } else {
        // The ids depend on the order small, distance, large and on the starting value 0; changing
        // either would change every hashed fingerprint.
        env.raw = hash_combine32(hash_combine32(hash_combine32(0, small), distance), large);
      }
      environments.push_back(env);
    }
  }

  // The id space must cover the packed codes: 2^23 = 8388608 without chirality and 2^27 =
  // 134217728 with it. `pair_space` repeats the same exponents for the sparse results, so change
  // both together.
  const std::uint64_t size = fold != 0 ? fold : (std::uint64_t{1} << (chirality ? 27 : 23));
  // Each part of the output is optional and is filled only when engaged. The size checks matter
  // because the per-atom lists may be shorter than the atom count when this run did not reset
  // them.
  const auto record = [&](const PairEnvironment& e, std::uint64_t bit) {
    if (output == nullptr) return;
    if (output->bit_info_map) (*output->bit_info_map)[bit].emplace_back(e.first, e.second);
    if (output->atom_to_bits) {
      if (e.first < output->atom_to_bits->size()) (*output->atom_to_bits)[e.first].push_back(bit);
      if (e.second < output->atom_to_bits->size()) (*output->atom_to_bits)[e.second].push_back(bit);
    }
    if (output->atom_counts) {
      if (e.first < output->atom_counts->size()) ++(*output->atom_counts)[e.first];
      if (e.second < output->atom_counts->size()) ++(*output->atom_counts)[e.second];
    }
    if (output->atoms_per_bit)
      (*output->atoms_per_bit)[bit].push_back(
          {static_cast<std::int32_t>(e.first), static_cast<std::int32_t>(e.second)});
  };
  auto counts = detail::accumulate_environment_ids(std::span<const PairEnvironment>(environments),
                                                   arguments.num_bits_per_feature, fold, size, record);
  if (!counts) return fail(pair_wrap(std::move(counts).error()));
  return *std::move(counts);
}

// The returned callable holds references to all three arguments, so it may be used only while they
// live; the callers below pass it straight into a shaper call. It ignores its second parameter.
auto pair_counter(const core::MoleculeRef& molecule, const AtomPairFingerprintParams& params,
                  const FingerprintArguments& arguments) {
  return [&](std::uint64_t fold, std::uint64_t, FingerprintAdditionalOutput* output, bool reset) {
    return pair_counts(molecule, params, arguments, fold, output, reset);
  };
}

Result<FingerprintArguments, FingerprintComputeError> pair_arguments(const AtomPairParams& params) {
  auto arguments = atom_pair_arguments_from_params(params, params.bits_per_feature);
  if (!arguments) return fail(pair_wrap(std::move(arguments).error()));
  return *std::move(arguments);
}

auto pair_shaper() { return detail::shaper<FingerprintComputeError>(&pair_wrap); }

std::uint64_t pair_space(bool chirality) { return std::uint64_t{1} << (chirality ? 27 : 23); }

}  // namespace

FingerprintCallArguments AtomPairFingerprintParams::call_arguments() const noexcept {
  return {pair_borrowed(from_atoms), pair_borrowed(ignore_atoms), pair_borrowed(custom_atom_invariants),
          pair_borrowed(custom_bond_invariants), conformer_id};
}

Result<FingerprintArguments, FingerprintError> atom_pair_arguments_from_params(const AtomPairParams& params,
                                                                               std::uint32_t bits_per_feature) {
  // Count simulation needs at least one bound, so simulation without bounds ends in the "bad count
  // bounds" error. In the other cases only a zero bit count per feature is refused here.
  if (!params.count_bounds.empty() || !params.count_simulation) {
    if (bits_per_feature == 0) return fail(FingerprintError::PreconditionViolation{"numBitsPerFeature must be >0"});
  } else {
    return fail(FingerprintError::PreconditionViolation{"bad count bounds provided"});
  }
  // Equal distances pass and select exactly one distance.
  if (params.max_distance < params.min_distance)
    return fail(FingerprintError::PreconditionViolation{"bad distances provided"});
  return FingerprintArguments{params.count_bounds, params.fp_size, bits_per_feature, params.count_simulation,
                              params.include_chirality};
}

Result<Fingerprint, FingerprintComputeError> atom_pair_fingerprint(const core::MoleculeRef& molecule,
                                                                   const AtomPairFingerprintParams& params,
                                                                   FingerprintAdditionalOutput* output) {
  QM_TRY(FingerprintArguments arguments, pair_arguments(params.generator));
  return pair_shaper().dense(arguments, molecule.topology.atom_count(), pair_counter(molecule, params, arguments),
                             output);
}

Result<SparseCountFingerprint32, FingerprintComputeError> atom_pair_count_fingerprint(
    const core::MoleculeRef& molecule, const AtomPairFingerprintParams& params, FingerprintAdditionalOutput* output) {
  QM_TRY(FingerprintArguments arguments, pair_arguments(params.generator));
  return pair_shaper().counts32(arguments.fp_size, pair_counter(molecule, params, arguments), output);
}

Result<SparseBitFingerprint, FingerprintComputeError> atom_pair_sparse_fingerprint(
    const core::MoleculeRef& molecule, const AtomPairFingerprintParams& params, FingerprintAdditionalOutput* output) {
  QM_TRY(FingerprintArguments arguments, pair_arguments(params.generator));
  const std::uint64_t size = pair_space(arguments.include_chirality);
  return pair_shaper().sparse(arguments, molecule.topology.atom_count(), pair_counter(molecule, params, arguments),
                              size, size, output);
}

Result<SparseCountFingerprint, FingerprintComputeError> atom_pair_sparse_count_fingerprint(
    const core::MoleculeRef& molecule, const AtomPairFingerprintParams& params, FingerprintAdditionalOutput* output) {
  QM_TRY(FingerprintArguments arguments, pair_arguments(params.generator));
  // Calls `pair_counts` directly with fold 0, so the indices are packed codes, and a pair that
  // passes the filters with a distance above 30 makes the whole call fail.
  QM_TRY(CountMap counts, pair_counts(molecule, params, arguments, 0, output, true));
  return detail::sparse_counts_of(counts, pair_space(arguments.include_chirality));
}

}  // namespace quillmere::fingerprints
