// The four Morgan results: the common run (preparation, invariants, environments, counting) and
// the shaping of the counts into dense bits, dense counts, sparse bits and sparse counts.
#include <algorithm>

#include "shaping.hpp"
#include "quillmere/fingerprints/morgan.hpp"

namespace quillmere::fingerprints {
namespace {

using detail::CountMap;
using detail::k_unbounded_length;

// This is 2^32 - 1, one less than the number of 32-bit values. It goes to the shaper for the
// sparse bit result alone; sparse counts run with fold 0 instead.
constexpr std::uint64_t k_sparse_size = 4294967295u;

// Gives the error already wrapped as unexpected, so count_environments can return it directly.
// wrap_fingerprint below builds the same error bare, which is the form the shaper is given.
std::unexpected<MorganGeneratorError> fingerprint_error(FingerprintError e) {
  return fail(MorganGeneratorError(MorganGeneratorError::Fingerprint{std::move(e)}));
}

// The atoms within `radius` bonds of `centre`, the centre first, then ascending. A search bounded
// by the radius gives what a whole distance matrix would, without its n * n cells.
class ShellFinder {
 public:
  // A breadth-first walk from the centre. In a chain 0-1-2-3, centre 2 with radius 1 gives 2, 1,
  // 3. The centre must be a valid atom index, since nothing here checks it.
  std::vector<std::int32_t> atoms_within(const model::Topology& topology, std::uint32_t centre, std::uint32_t radius) {
    std::vector<std::int32_t> out{static_cast<std::int32_t>(centre)};
    if (radius == 0) return out;
    // The array is refilled only when the atom count changes. Later calls rely on every entry
    // being k_unseen again, so a call costs only what it reaches, not the whole molecule.
    if (distance_.size() != topology.atom_count()) distance_.assign(topology.atom_count(), k_unseen);
    frontier_.assign(1, centre);
    distance_[centre] = 0;
    reached_.assign(1, centre);
    // The loop goes by index because the body appends to frontier_, which could invalidate
    // iterators.
    for (std::size_t head = 0; head < frontier_.size(); ++head) {
      const std::uint32_t a = frontier_[head];
      // Atoms at the radius are kept but not expanded, so nothing farther out is ever queued.
      if (distance_[a] == radius) continue;
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
        const auto b = static_cast<std::uint32_t>(index(e.neighbor));
        // The first visit in a breadth-first walk is along a shortest path, so a later arrival,
        // such as one closing a ring, must not overwrite the distance or list the atom twice.
        if (distance_[b] != k_unseen) continue;
        distance_[b] = distance_[a] + 1;
        frontier_.push_back(b);
        reached_.push_back(b);
      }
    }
    std::sort(reached_.begin() + 1, reached_.end());
    for (std::size_t k = 1; k < reached_.size(); ++k) out.push_back(static_cast<std::int32_t>(reached_[k]));
    // Restores the all-unseen state by touching just the visited entries. Without it the next
    // centre would skip these atoms.
    for (std::uint32_t a : reached_) distance_[a] = k_unseen;
    return out;
  }

 private:
  // No real distance can equal this value, as distances stay below the atom count.
  static constexpr std::uint32_t k_unseen = ~std::uint32_t{0};
  std::vector<std::uint32_t> distance_;
  std::vector<std::uint32_t> frontier_;
  std::vector<std::uint32_t> reached_;
};

// The counts of one run with the given folding, recording into `record_into` (already reset).
Result<CountMap, MorganGeneratorError> count_environments(const FingerprintGenerator& generator,
                                                          const core::MoleculeRef& input,
                                                          const FingerprintCallArguments& call, std::uint64_t fold_size,
                                                          std::uint64_t length, FingerprintAdditionalOutput* output,
                                                          bool reset_output) {
  const auto* morgan = std::get_if<MorganArguments>(&generator.kind);
  // A generator of another kind is turned away before the output is reset, so the caller's output
  // stays as it was.
  if (morgan == nullptr) return fingerprint_error(FingerprintError::Unsupported{});
  const bool chirality = generator.arguments.include_chirality;

  // The same chirality flag steers this preparation and the environments, so both agree on whether
  // stereo counts. When no graph comes back, the input is used as it is.
  QM_TRY(std::optional<StereoAssignedMolecule> assigned, prepare_fingerprint_molecule(input, chirality));
  const core::MoleculeRef molecule = assigned ? input.with_graph(assigned->topology, assigned->properties) : input;
  const model::Topology& topology = molecule.topology;
  // The reset takes the atom count of the prepared molecule and must come before the recording,
  // which checks its per-atom lists by size.
  if (output != nullptr && reset_output) output->reset(topology.atom_count());

  // Declared outside the branch because atom_invariants only views it; storage local to the branch
  // would leave the span dangling. Custom invariants are viewed in place, and morgan_environments
  // checks their length.
  std::vector<std::uint32_t> computed_atoms;
  std::span<const std::uint32_t> atom_invariants;
  if (call.custom_atom_invariants) {
    atom_invariants = *call.custom_atom_invariants;
  } else {
    QM_TRY(computed_atoms, compute_atom_invariants(generator, molecule));
    atom_invariants = computed_atoms;
  }
  std::vector<std::uint32_t> computed_bonds;
  // Stays empty when the call has no custom values and the generator no bond choice.
  // morgan_environments then reports a bad size, even for a molecule without bonds.
  std::optional<std::span<const std::uint32_t>> bond_invariants;
  if (call.custom_bond_invariants) {
    bond_invariants = *call.custom_bond_invariants;
  } else if (generator.bond_invariants) {
    if (topology.bond_count() > 0)
      computed_bonds = compute_morgan_bond_invariants(topology.bonds(), *generator.bond_invariants);
    // Set even when there are no bonds: an empty span passes the size check for zero bonds, while
    // an absent one would fail it.
    bond_invariants = std::span<const std::uint32_t>(computed_bonds);
  }

  QM_TRY(std::vector<MorganEnvironment> environments,
         morgan_environments(molecule, *morgan, chirality, call, atom_invariants, bond_invariants));
  ShellFinder shells;
  // Fills just the outputs the caller asked for. An environment of atom 2 with radius 1 on bit 17
  // adds (2, 1) under bit 17, raises the count of atom 2 by one, appends 17 to that atom's bits
  // and lists the atoms within one bond under bit 17.
  const auto record = [&](const MorganEnvironment& e, std::uint64_t bit) {
    if (output == nullptr) return;
    if (output->bit_info_map) (*output->bit_info_map)[bit].emplace_back(e.atom, e.radius);
    if (output->atom_counts && e.atom < output->atom_counts->size()) ++(*output->atom_counts)[e.atom];
    if (output->atom_to_bits && e.atom < output->atom_to_bits->size()) (*output->atom_to_bits)[e.atom].push_back(bit);
    if (output->atoms_per_bit) (*output->atoms_per_bit)[bit].push_back(shells.atoms_within(topology, e.atom, e.radius));
  };
  auto counts = detail::accumulate_environment_ids(std::span<const MorganEnvironment>(environments),
                                                   generator.arguments.num_bits_per_feature, fold_size, length, record);
  if (!counts) return fingerprint_error(std::move(counts).error());
  return *std::move(counts);
}

// A plain function, because the shaper is built from its address.
MorganGeneratorError wrap_fingerprint(FingerprintError e) { return MorganGeneratorError::Fingerprint{std::move(e)}; }

auto morgan_shaper() { return detail::shaper<MorganGeneratorError>(&wrap_fingerprint); }

// The run of one call, as the shaper asks for it.
auto counter(const FingerprintGenerator& generator, const core::MoleculeRef& molecule,
             const FingerprintCallArguments& call) {
  // The lambda holds references to the generator, molecule and call, so it must not outlive them.
  // The public functions below use it up within one expression over their own parameters.
  return [&](std::uint64_t fold, std::uint64_t length, FingerprintAdditionalOutput* output, bool reset) {
    return count_environments(generator, molecule, call, fold, length, output, reset);
  };
}

}  // namespace

Result<Fingerprint, MorganGeneratorError> morgan_dense_fingerprint(const FingerprintGenerator& generator,
                                                                   const core::MoleculeRef& molecule,
                                                                   const FingerprintCallArguments& call,
                                                                   FingerprintAdditionalOutput* output) {
  // The atom count comes from the input, before any stereo preparation. The counter does the
  // actual run whenever the shaper calls it.
  return morgan_shaper().dense(generator.arguments, molecule.topology.atom_count(), counter(generator, molecule, call),
                               output);
}

Result<SparseBitFingerprint, MorganGeneratorError> morgan_sparse_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    FingerprintAdditionalOutput* output) {
  return morgan_shaper().sparse(generator.arguments, molecule.topology.atom_count(), counter(generator, molecule, call),
                                k_sparse_size, k_unbounded_length, output);
}

Result<SparseCountFingerprint32, MorganGeneratorError> morgan_count_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    FingerprintAdditionalOutput* output) {
  // Unlike the dense and sparse bit results, this one gives the shaper no atom count, only the
  // fingerprint size.
  return morgan_shaper().counts32(generator.arguments.fp_size, counter(generator, molecule, call), output);
}

Result<SparseCountFingerprint, MorganGeneratorError> morgan_sparse_count_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    FingerprintAdditionalOutput* output) {
  // No shaper is needed here: one run with fold 0 and no length bound, which resets the output
  // itself, gives the counts to convert.
  QM_TRY(CountMap counts, count_environments(generator, molecule, call, 0, k_unbounded_length, output, true));
  return detail::sparse_counts_of(counts, SparseCountFingerprint::k_unbounded);
}

}  // namespace quillmere::fingerprints
