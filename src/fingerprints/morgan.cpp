// The four Morgan results: the common run (preparation, invariants, environments, counting) and
// the shaping of the counts into dense bits, dense counts, sparse bits and sparse counts.
#include <algorithm>

#include "accumulate.hpp"
#include "quillmere/fingerprints/morgan.hpp"

namespace quillmere::fingerprints {
namespace {

using detail::CountMap;
using detail::k_unbounded_length;

constexpr std::uint64_t k_sparse_size = 4294967295u;

std::unexpected<MorganGeneratorError> fingerprint_error(FingerprintError e) {
  return fail(MorganGeneratorError(MorganGeneratorError::Fingerprint{std::move(e)}));
}

// The atoms within `radius` bonds of `centre`, the centre first, then ascending. A search bounded
// by the radius gives what a whole distance matrix would, without its n * n cells.
class ShellFinder {
 public:
  std::vector<std::int32_t> atoms_within(const model::Topology& topology, std::uint32_t centre, std::uint32_t radius) {
    std::vector<std::int32_t> out{static_cast<std::int32_t>(centre)};
    if (radius == 0) return out;
    if (distance_.size() != topology.atom_count()) distance_.assign(topology.atom_count(), k_unseen);
    frontier_.assign(1, centre);
    distance_[centre] = 0;
    reached_.assign(1, centre);
    for (std::size_t head = 0; head < frontier_.size(); ++head) {
      const std::uint32_t a = frontier_[head];
      if (distance_[a] == radius) continue;
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
        const auto b = static_cast<std::uint32_t>(index(e.neighbor));
        if (distance_[b] != k_unseen) continue;
        distance_[b] = distance_[a] + 1;
        frontier_.push_back(b);
        reached_.push_back(b);
      }
    }
    std::sort(reached_.begin() + 1, reached_.end());
    for (std::size_t k = 1; k < reached_.size(); ++k) out.push_back(static_cast<std::int32_t>(reached_[k]));
    for (std::uint32_t a : reached_) distance_[a] = k_unseen;
    return out;
  }

 private:
  static constexpr std::uint32_t k_unseen = ~std::uint32_t{0};
  std::vector<std::uint32_t> distance_;
  std::vector<std::uint32_t> frontier_;
  std::vector<std::uint32_t> reached_;
};

// The counts of one run with the given folding, recording into `record_into` (already reset).
Result<CountMap, MorganGeneratorError> count_environments(const FingerprintGenerator& generator,
                                                          const FingerprintMolecule& input,
                                                          const FingerprintCallArguments& call, std::uint64_t fold_size,
                                                          std::uint64_t length, FingerprintAdditionalOutput* output,
                                                          bool reset_output) {
  const auto* morgan = std::get_if<MorganArguments>(&generator.kind);
  if (morgan == nullptr) return fingerprint_error(FingerprintError::Unsupported{});
  const bool chirality = generator.arguments.include_chirality;

  QM_TRY(std::optional<StereoAssignedMolecule> assigned, prepare_fingerprint_molecule(input, chirality));
  FingerprintMolecule molecule = input;
  if (assigned) {
    molecule.topology = &assigned->topology;
    molecule.properties = &assigned->properties;
  }
  const model::Topology& topology = *molecule.topology;
  if (output != nullptr && reset_output) output->reset(topology.atom_count());

  std::vector<std::uint32_t> computed_atoms;
  std::span<const std::uint32_t> atom_invariants;
  if (call.custom_atom_invariants) {
    atom_invariants = *call.custom_atom_invariants;
  } else {
    QM_TRY(computed_atoms, compute_atom_invariants(generator, molecule));
    atom_invariants = computed_atoms;
  }
  std::vector<std::uint32_t> computed_bonds;
  std::optional<std::span<const std::uint32_t>> bond_invariants;
  if (call.custom_bond_invariants) {
    bond_invariants = *call.custom_bond_invariants;
  } else if (generator.bond_invariants) {
    if (topology.bond_count() > 0) computed_bonds = compute_morgan_bond_invariants(topology.bonds(), *generator.bond_invariants);
    bond_invariants = std::span<const std::uint32_t>(computed_bonds);
  }

  QM_TRY(std::vector<MorganEnvironment> environments,
         morgan_environments(molecule, *morgan, chirality, call, atom_invariants, bond_invariants));
  ShellFinder shells;
  const auto record = [&](const MorganEnvironment& e, std::uint64_t bit) -> Result<void, MorganGeneratorError> {
    if (output == nullptr) return {};
    if (output->bit_info_map) (*output->bit_info_map)[bit].emplace_back(e.atom, e.radius);
    if (output->atom_counts && e.atom < output->atom_counts->size()) ++(*output->atom_counts)[e.atom];
    if (output->atom_to_bits && e.atom < output->atom_to_bits->size()) (*output->atom_to_bits)[e.atom].push_back(bit);
    if (output->atoms_per_bit) (*output->atoms_per_bit)[bit].push_back(shells.atoms_within(topology, e.atom, e.radius));
    return {};
  };
  return detail::accumulate_environment_ids(std::span<const MorganEnvironment>(environments),
                                            generator.arguments.num_bits_per_feature, fold_size, length, record);
}

// The expansion of count simulation: bit id * bounds + i for every bound the count reaches (the
// bounds compare as signed numbers, so one of 2^31 or more is always reached). Each produced bit
// is handed to `set`, with the unexpanded id.
template <class Set>
Result<void, MorganGeneratorError> expand_counts(const CountMap& counts, const FingerprintArguments& arguments,
                                                 std::uint64_t limit, Set&& set) {
  const auto& bounds = arguments.count_bounds;
  for (const auto& [id, count] : counts.entries) {
    if (!arguments.count_simulation) {
      const auto bit = static_cast<std::uint32_t>(id);
      if (bit >= limit) return fingerprint_error(FingerprintError::SparseIndexOutOfRange{bit, limit});
      QM_TRY_VOID(set(id, bit));
      continue;
    }
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      if (count < static_cast<std::int32_t>(bounds[i])) continue;
      const auto bit = static_cast<std::uint32_t>(id * bounds.size() + i);
      if (bit >= limit) return fingerprint_error(FingerprintError::SparseIndexOutOfRange{bit, limit});
      QM_TRY_VOID(set(id, bit));
    }
  }
  return {};
}

// Counts and expands for the bit results. With count simulation and an output, the run records
// into a mirror of the caller's output under the unexpanded ids, and every produced bit then takes
// over the entries of its id.
template <class SetBit>
Result<void, MorganGeneratorError> bit_run(const FingerprintGenerator& generator, const FingerprintMolecule& molecule,
                                           const FingerprintCallArguments& call, std::uint64_t effective,
                                           std::uint64_t length, std::uint64_t limit,
                                           FingerprintAdditionalOutput* output, SetBit&& set_bit) {
  const FingerprintArguments& arguments = generator.arguments;
  if (output == nullptr || !arguments.count_simulation) {
    QM_TRY(CountMap counts, count_environments(generator, molecule, call, effective, length, output, true));
    return expand_counts(counts, arguments, limit, [&](std::uint64_t, std::uint32_t bit) -> Result<void, MorganGeneratorError> {
      set_bit(bit);
      return {};
    });
  }
  output->reset(molecule.topology->atom_count());
  FingerprintAdditionalOutput unexpanded = output->mirror();
  unexpanded.reset(molecule.topology->atom_count());
  QM_TRY(CountMap counts, count_environments(generator, molecule, call, effective, length, &unexpanded, false));
  const auto rows = atom_rows_by_id(unexpanded);
  const std::vector<std::uint32_t> no_rows;
  QM_TRY_VOID(expand_counts(counts, arguments, limit, [&](std::uint64_t id, std::uint32_t bit) -> Result<void, MorganGeneratorError> {
    set_bit(bit);
    const auto it = rows.find(id);
    const auto& with_id = it == rows.end() ? no_rows : it->second;
    auto moved = transfer_additional_output(unexpanded, *output, id, bit, with_id);
    if (!moved) return fingerprint_error(std::move(moved).error());
    return {};
  }));
  output->atom_counts = std::move(unexpanded.atom_counts);
  return {};
}

}  // namespace

Result<Fingerprint, MorganGeneratorError> morgan_dense_fingerprint(const FingerprintGenerator& generator,
                                                                  const FingerprintMolecule& molecule,
                                                                  const FingerprintCallArguments& call,
                                                                  FingerprintAdditionalOutput* output) {
  const FingerprintArguments& arguments = generator.arguments;
  std::uint64_t effective = arguments.fp_size;
  if (arguments.count_simulation) {
    if (arguments.count_bounds.empty()) return fingerprint_error(FingerprintError::InvalidArguments{"Count bounds are empty"});
    if (arguments.count_bounds.size() >= arguments.fp_size)
      return fingerprint_error(FingerprintError::InvalidArguments{"Count bounds size is >= fingerprint size"});
    effective = arguments.fp_size / static_cast<std::uint32_t>(arguments.count_bounds.size());
  }
  const std::uint64_t length = effective != 0 ? effective : k_unbounded_length;
  Fingerprint fp(arguments.fp_size);
  QM_TRY_VOID(bit_run(generator, molecule, call, effective, length, arguments.fp_size, output,
                      [&](std::uint32_t bit) { fp.set(bit); }));
  return fp;
}

Result<SparseBitFingerprint, MorganGeneratorError> morgan_sparse_fingerprint_with_generator(
    const FingerprintGenerator& generator, const FingerprintMolecule& molecule, const FingerprintCallArguments& call,
    FingerprintAdditionalOutput* output) {
  const FingerprintArguments& arguments = generator.arguments;
  std::uint64_t effective = k_sparse_size;
  if (arguments.count_simulation) {
    if (arguments.count_bounds.empty())
      return fingerprint_error(FingerprintError::UndefinedArithmetic{"sparse fingerprint size divided by no count bounds"});
    effective = k_sparse_size / arguments.count_bounds.size();
  }
  // Ids come ascending and each expands into ascending bits, so the list stays sorted.
  std::vector<std::uint32_t> bits;
  QM_TRY_VOID(bit_run(generator, molecule, call, effective, effective, k_unbounded_length, output,
                      [&](std::uint32_t bit) {
                        if (bits.empty() || bits.back() < bit) bits.push_back(bit);
                      }));
  return SparseBitFingerprint(std::move(bits), static_cast<std::uint32_t>(k_sparse_size));
}

Result<SparseCountFingerprint32, MorganGeneratorError> morgan_count_fingerprint_with_generator(
    const FingerprintGenerator& generator, const FingerprintMolecule& molecule, const FingerprintCallArguments& call,
    FingerprintAdditionalOutput* output) {
  const std::uint32_t fp_size = generator.arguments.fp_size;
  const std::uint64_t length = fp_size != 0 ? fp_size : k_unbounded_length;
  QM_TRY(CountMap counts, count_environments(generator, molecule, call, fp_size, length, output, true));
  SparseCountFingerprint32 shaped(fp_size);
  SparseCountFingerprint32::Map map;
  for (const auto& [id, count] : counts.entries) {
    if (id > SparseCountFingerprint32::k_unbounded || !shaped.valid_index(static_cast<std::uint32_t>(id)))
      return fingerprint_error(FingerprintError::SparseIndexOutOfRange{id, fp_size});
    map.emplace_hint(map.end(), static_cast<std::uint32_t>(id), count);
  }
  return SparseCountFingerprint32(fp_size, std::move(map));
}

Result<SparseCountFingerprint, MorganGeneratorError> morgan_sparse_count_fingerprint_with_generator(
    const FingerprintGenerator& generator, const FingerprintMolecule& molecule, const FingerprintCallArguments& call,
    FingerprintAdditionalOutput* output) {
  QM_TRY(CountMap counts, count_environments(generator, molecule, call, 0, k_unbounded_length, output, true));
  SparseCountFingerprint::Map map;
  for (const auto& [id, count] : counts.entries) map.emplace_hint(map.end(), id, count);
  return SparseCountFingerprint(SparseCountFingerprint::k_unbounded, std::move(map));
}

}  // namespace quillmere::fingerprints
