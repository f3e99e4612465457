// Topological-torsion fingerprints: path environments and their codes, the generator results, the
// legacy entry-block and count forms, and the raw torsion ids.
#include "quillmere/fingerprints/topological_torsion.hpp"

#include <algorithm>
#include <array>

#include "quillmere/core/rings/paths.hpp"
#include "quillmere/fingerprints/atom_code.hpp"
#include "quillmere/fingerprints/hash.hpp"
#include "shaping.hpp"

namespace quillmere::fingerprints {
namespace {

using detail::CountMap;

// A named function, because the shaper takes its address to turn plain fingerprint errors into
// generator errors.
FingerprintGeneratorError torsion_wrap(FingerprintError e) {
  return FingerprintGeneratorError::Fingerprint{std::move(e)};
}
// Returning the unexpected form lets the same call serve functions with different value types,
// since it converts to any Result with this error type.
std::unexpected<FingerprintGeneratorError> torsion_error(FingerprintError e) {
  return fail(torsion_wrap(std::move(e)));
}

auto torsion_shaper() { return detail::shaper<FingerprintGeneratorError>(&torsion_wrap); }

// The span points into the caller's vector, which must outlive every use of it. An absent list and
// an empty one stay distinct: without from_atoms no path is filtered, while an empty from_atoms
// rejects every path.
std::optional<std::span<const std::uint32_t>> torsion_borrowed(const std::optional<std::vector<std::uint32_t>>& list) {
  if (!list) return std::nullopt;
  return std::span<const std::uint32_t>(*list);
}

// Whether the codes read backwards: at the first pair, from the ends inward, that differs, the
// path turns when the code at the end side is the smaller.
bool reads_backwards(std::span<const std::uint32_t> codes) noexcept {
  // The codes must not be empty, or size() - 1 wraps to a huge index; the callers see to that. For
  // {5, 7, 6, 5} the ends tie, then 6 at the end side is smaller than 7, so the path is read
  // backwards.
  for (std::size_t i = 0, j = codes.size() - 1; i < j; ++i, --j) {
    if (codes[i] != codes[j]) return codes[j] < codes[i];
  }
  // A palindrome reads the same either way, so forward serves as well.
  return false;
}

// How the ids of one run are made.
struct TorsionForm {
  std::uint32_t torsion_atom_count = 4;
  bool only_shortest_paths = false;
  bool include_chirality = false;
  std::uint32_t bits_per_feature = 1;
  bool hashed = false;              // hashed and folded ids, else packed codes
  bool reduce_custom_only = false;  // legacy packed codes keep computed invariants whole
  bool legacy_size = false;         // the unfolded space is 2^width - 1
  bool use_legacy_stereo_perception = true;
};

// One accepted path with its id. The atoms are kept beside the id because the output record needs
// them once the id has been turned into a bit.
struct TorsionEnvironment {
  std::vector<std::uint32_t> path;
  std::uint64_t raw = 0;
  [[nodiscard]] std::uint64_t raw_id() const noexcept { return raw; }
};

// The unfolded space of `count` codes: 2^width, checked before the shift.
Result<std::uint64_t, FingerprintGeneratorError> torsion_space(std::uint32_t count, bool chirality, bool legacy) {
  // Widening before the product keeps any 32-bit atom count from wrapping. Four atoms need 36
  // bits, or 44 with chirality.
  const std::uint64_t width = std::uint64_t{count} * (chirality ? 11u : 9u);
  if (width > 0xffffffffu)
    return torsion_error(FingerprintError::InvalidArguments{"topological torsion result-size width overflow"});
  // A shift by 64 or more is undefined in C++. So at 9 bits a code seven atoms (63) pass and eight
  // (72) fail; at 11 bits five (55) pass and six (66) fail.
  if (width >= 64)
    return torsion_error(
        FingerprintError::InvalidArguments{"topological torsion result-size shift must be less than 64 bits"});
  const std::uint64_t size = std::uint64_t{1} << width;
  // Four atoms without chirality give 68719476736, or 68719476735 in the legacy form.
  return legacy ? size - 1 : size;
}

// One byte per atom, so the path loop tests membership without searching the list. The indices are
// written unchecked: the caller must first have made sure that each is below n. Duplicates just
// set the same mark again.
std::vector<std::uint8_t> torsion_marks(std::optional<std::span<const std::uint32_t>> list, std::uint64_t n) {
  std::vector<std::uint8_t> marks(n, 0);
  if (list)
    for (std::uint32_t a : *list) marks[a] = 1;
  return marks;
}

// A walk that closes onto its first atom is one ring, and the enumeration reports it once, from
// whichever atom the numbering put first; its code would then depend on the numbering. The ring is
// read instead from the start and direction whose canonically read codes are smallest.
Result<void, FingerprintGeneratorError> canonical_ring_path(const std::vector<std::uint64_t>& walk,
                                                            std::span<const std::uint32_t> invariants,
                                                            std::uint32_t modulus, std::vector<std::uint64_t>& out) {
  // The last entry repeats the first, so the ring has one atom fewer than the walk has entries.
  // The caller sends only walks of more than two entries, which keeps m at 2 or more.
  const std::size_t m = walk.size() - 1;
  // Checked once up front, because the loops below index the invariants directly.
  for (std::size_t k = 0; k < m; ++k)
    if (walk[k] >= invariants.size())
      return torsion_error(FingerprintError::InvalidArguments{"bad atom invariants size"});
  std::vector<std::uint32_t> best;
  std::vector<std::uint32_t> codes;
  std::vector<std::uint64_t> atoms;
  // Two directions times m starts: a ring of three atoms gives six candidate readings.
  for (int direction : {1, -1}) {
    for (std::size_t start = 0; start < m; ++start) {
      atoms.clear();
      for (std::size_t k = 0; k <= m; ++k) {
        // The backward walk counts down from m, so that it too begins and ends on start. With m =
        // 3 and start 0 it visits 0, 2, 1, 0.
        const std::size_t step = direction > 0 ? k : m - k;
        atoms.push_back(walk[(start + step) % m]);
      }
      codes.clear();
      // A modulus of 0 stands for codes taken whole. It has to match what the path loop does
      // afterwards, or the reading chosen here would not be the smallest of the codes that become
      // the id.
      for (std::uint64_t a : atoms) codes.push_back(modulus != 0 ? invariants[a] % modulus : invariants[a]);
      // Both ends gain 1, as they do for an open path, though here they are the same atom met
      // twice.
      codes.front() += 1;
      codes.back() += 1;
      if (reads_backwards(codes)) std::reverse(codes.begin(), codes.end());
      // Equal codes keep the earlier candidate. Only the atoms are handed back, in walking order
      // even when the codes were reversed for the comparison: the caller builds the codes again
      // and the id function settles the direction itself.
      if (best.empty() || codes < best) {
        best = codes;
        out = atoms;
      }
    }
  }
  return {};
}

// The counts of one run; `fold` 0 leaves hashed ids unfolded.
Result<CountMap, FingerprintGeneratorError> torsion_counts(const core::MoleculeRef& input, const TorsionForm& form,
                                                           const FingerprintCallArguments& call,
                                                           std::optional<AtomPairAtomInvariants> call_invariants,
                                                           std::uint64_t fold, FingerprintAdditionalOutput* output,
                                                           bool reset) {
  // Preparation may supply a graph of its own. If it does, its topology and properties replace the
  // input's for the rest of the run; otherwise the input is used as it came.
  auto assigned = prepare_fingerprint_molecule(input, form.include_chirality);
  if (!assigned) return fail(FingerprintGeneratorError::Preparation{std::move(assigned).error()});
  const core::MoleculeRef molecule =
      *assigned ? input.with_graph((*assigned)->topology, (*assigned)->properties) : input;
  const model::Topology& topology = molecule.topology;
  const std::uint64_t n = topology.atom_count();
  // Skipped when the caller wants to keep what an earlier run recorded in the same output.
  if (output != nullptr && reset) output->reset(n);

  // Holds the codes that invariants views when they are worked out here, so it must live until the
  // path loop is done. Custom invariants are only borrowed from the call.
  std::vector<std::uint32_t> computed;
  std::span<const std::uint32_t> invariants;
  const bool custom = call.custom_atom_invariants.has_value();
  if (custom) {
    invariants = *call.custom_atom_invariants;
  } else {
    // Without a choice from the caller, chirality follows the form and the torsion correction is
    // on. A given choice replaces both, so its chirality flag may differ from the one that sets
    // the code width. Custom invariants bypass this altogether.
    const AtomPairAtomInvariants choice =
        call_invariants.value_or(AtomPairAtomInvariants{form.include_chirality, true});
    auto codes = atom_pair_atom_invariants(molecule, choice.include_chirality, choice.topological_torsion_correction,
                                           form.use_legacy_stereo_perception);
    if (!codes) return fail(FingerprintGeneratorError::AtomInvariants{std::move(codes).error()});
    computed = *std::move(codes);
    invariants = computed;
  }

  // This must come before the marks are filled, since those writes are not checked. A single index
  // outside the molecule fails the whole run.
  for (const auto& list : {call.from_atoms, call.ignore_atoms}) {
    if (!list) continue;
    for (std::uint32_t a : *list)
      if (a >= n)
        return torsion_error(
            FingerprintError::InvalidArguments{"atom selection contains an atom index outside the molecule"});
  }
  const std::vector<std::uint8_t> from = torsion_marks(call.from_atoms, n);
  const std::vector<std::uint8_t> ignored = torsion_marks(call.ignore_atoms, n);

  core::PathEnumerationOptions options;
  // The returned ids index the atom marks and the invariants below, so the paths have to be made
  // of atoms.
  options.atom_paths = true;
  options.use_hs = true;
  options.only_shortest_paths = form.only_shortest_paths;
  auto paths = core::enumerate_paths_of_length(topology, form.torsion_atom_count, options);
  if (!paths) return fail(FingerprintGeneratorError::Path{std::move(paths).error()});

  // The chirality codes are 11 bits wide, so they reduce by 2047 and keep their label bits.
  const std::uint32_t modulus = form.include_chirality ? 2047u : 511u;
  // Reduction leaves at most 510, or 2046 with chirality. Even after the 1 added at the ends a
  // code still fits its 9 or 11 bits, so packed neighbours do not overlap. Only the legacy packed
  // form with computed invariants skips it.
  const bool reduce = !form.reduce_custom_only || custom;
  std::vector<TorsionEnvironment> environments;
  std::vector<std::uint32_t> codes;
  std::vector<std::uint64_t> ring_path;
  for (const core::PathEntry& entry : *paths) {
    if (entry.ids.empty())
      return torsion_error(FingerprintError::InvalidArguments{"enumerated topological torsion path is empty"});
    const std::vector<std::uint64_t>* chosen = &entry.ids;
    // Replacing a closed walk comes before the atom filters, so those look at the chosen start and
    // not at the one the enumeration reported. The buffer is overwritten for each ring, which is
    // why only a pointer to it is taken.
    if (entry.ids.size() > 2 && entry.ids.front() == entry.ids.back()) {
      QM_TRY_VOID(canonical_ring_path(entry.ids, invariants, reduce ? modulus : 0, ring_path));
      chosen = &ring_path;
    }
    const auto& path = *chosen;
    // One end in the list is enough, but an inner atom does not count: path 1, 2, 3, 4 is dropped
    // when only atom 2 is listed.
    if (call.from_atoms && !from[path.front()] && !from[path.back()]) continue;
    // Here the whole path matters: one ignored atom anywhere drops it.
    if (call.ignore_atoms && std::any_of(path.begin(), path.end(), [&](std::uint64_t a) { return ignored[a] != 0; }))
      continue;
    codes.clear();
    bool repeats = false;
    for (std::size_t k = 0; k < path.size(); ++k) {
      const auto here = path.begin() + static_cast<std::ptrdiff_t>(k);
      // The search starts at the second atom, so coming back to the first is allowed and closed
      // rings survive. In 0, 1, 2, 0 the last 0 is not found among 1, 2; in 0, 1, 2, 1 the second
      // 1 is, and the path is dropped. At k = 0 the range would run backwards, hence the guard.
      if (k > 0 && std::find(path.begin() + 1, here, path[k]) != here) {
        repeats = true;
        break;
      }
      // Custom invariants may be shorter than the molecule. The error arises only when a path that
      // passed the filters reaches an atom without a value.
      if (path[k] >= invariants.size())
        return torsion_error(FingerprintError::InvalidArguments{"bad atom invariants size"});
      codes.push_back(reduce ? invariants[path[k]] % modulus : invariants[path[k]]);
    }
    if (repeats) continue;
    // The ends are raised by 1 to set them apart from inner positions; a path of one atom is
    // raised once, not twice.
    codes.front() += 1;
    if (codes.size() > 1) codes.back() += 1;
    TorsionEnvironment env;
    env.path.assign(path.begin(), path.end());
    if (form.hashed) {
      // The hash is a 32-bit value widened to 64 bits; unlike packing it cannot fail, whatever the
      // number of atoms.
      env.raw = hashed_topological_torsion_code(codes);
    } else {
      auto packed = topological_torsion_code(codes, form.include_chirality);
      if (!packed) return torsion_error(std::move(packed).error());
      env.raw = *packed;
    }
    environments.push_back(std::move(env));
  }

  // For hashed ids the space is the fold itself, and 0 then stands for no bound. Packed ids take
  // the size that their code width allows instead.
  std::uint64_t size = fold;
  if (!form.hashed) {
    QM_TRY(size, torsion_space(form.torsion_atom_count, form.include_chirality, form.legacy_size));
  }
  // Called back with a path and a bit. Each part of the output is optional on its own, and atoms
  // beyond the end of a per-atom table are passed over, which matters when the output was not
  // reset for this molecule.
  const auto record = [&](const TorsionEnvironment& e, std::uint64_t bit) {
    if (output == nullptr) return;
    for (std::uint32_t a : e.path) {
      if (output->atom_to_bits && a < output->atom_to_bits->size()) (*output->atom_to_bits)[a].push_back(bit);
      if (output->atom_counts && a < output->atom_counts->size()) ++(*output->atom_counts)[a];
    }
    std::vector<std::int32_t> atoms(e.path.begin(), e.path.end());
    // This copy has to come before the next line moves the vector away.
    if (output->bit_paths) (*output->bit_paths)[bit].push_back(atoms);
    if (output->atoms_per_bit) (*output->atoms_per_bit)[bit].push_back(std::move(atoms));
  };
  auto counts =
      detail::accumulate_environment_ids(std::span<const TorsionEnvironment>(environments), form.bits_per_feature, fold,
                                         size != 0 ? size : detail::k_unbounded_length, record);
  if (!counts) return torsion_error(std::move(counts).error());
  return *std::move(counts);
}

// The inputs of one generator-form run, from a parameter record or from a generator's settings.
struct TorsionRun {
  // Held by reference, so the arguments must outlive the run; a copy of this struct still points
  // at the same record.
  const FingerprintArguments& arguments;
  TopologicalTorsionArguments torsion;
  std::optional<AtomPairAtomInvariants> atom_invariants;
  FingerprintCallArguments call;
  bool use_legacy_stereo_perception = true;
};

// The legacy switches keep their false defaults: computed codes are reduced here too, and the
// packed space is the full 2^width.
TorsionForm generator_form(const TorsionRun& run, bool hashed) {
  TorsionForm form;
  form.torsion_atom_count = run.torsion.torsion_atom_count;
  form.only_shortest_paths = run.torsion.only_shortest_paths;
  form.include_chirality = run.arguments.include_chirality;
  form.bits_per_feature = run.arguments.num_bits_per_feature;
  form.hashed = hashed;
  form.use_legacy_stereo_perception = run.use_legacy_stereo_perception;
  return form;
}

// The values are matched to the fields by position, so their order must follow
// FingerprintCallArguments. The lists are borrowed from params.
FingerprintCallArguments torsion_call(const TopologicalTorsionFingerprintParams& params) {
  return {torsion_borrowed(params.from_atoms), torsion_borrowed(params.ignore_atoms),
          torsion_borrowed(params.custom_atom_invariants), torsion_borrowed(params.custom_bond_invariants),
          params.conformer_id};
}

// The argument checks of every parameter-record form, then its common arguments.
Result<FingerprintArguments, FingerprintGeneratorError> torsion_arguments(const TopologicalTorsionParams& g) {
  // Empty bounds matter only when count simulation is on; without it they pass.
  if (g.count_bounds.empty() && g.count_simulation)
    return torsion_error(FingerprintError::PreconditionViolation{"bad count bounds provided"});
  if (g.bits_per_feature == 0)
    return torsion_error(FingerprintError::PreconditionViolation{"numBitsPerFeature must be >0"});
  return FingerprintArguments{g.count_bounds, g.fp_size, g.bits_per_feature, g.count_simulation, g.include_chirality};
}

// The closure keeps references to molecule and run, so it must be used while both are alive; its
// callers use it within one statement. The form is built anew on each call, and the second number
// is not used here.
auto torsion_counter(const core::MoleculeRef& molecule, const TorsionRun& run, bool hashed) {
  return [&molecule, &run, hashed](std::uint64_t fold, std::uint64_t, FingerprintAdditionalOutput* output, bool reset) {
    return torsion_counts(molecule, generator_form(run, hashed), run.call, run.atom_invariants, fold, output, reset);
  };
}

Result<Fingerprint, FingerprintGeneratorError> dense_run(const core::MoleculeRef& molecule, const TorsionRun& run,
                                                         FingerprintAdditionalOutput* output) {
  // Hashed ids are asked for, and the shaper decides the fold and the resets through the closure's
  // parameters.
  return torsion_shaper().dense(run.arguments, molecule.topology.atom_count(), torsion_counter(molecule, run, true),
                                output);
}

Result<SparseCountFingerprint32, FingerprintGeneratorError> count_run(const core::MoleculeRef& molecule,
                                                                      const TorsionRun& run,
                                                                      FingerprintAdditionalOutput* output) {
  return torsion_shaper().counts32(run.arguments.fp_size, torsion_counter(molecule, run, true), output);
}

Result<SparseBitFingerprint, FingerprintGeneratorError> sparse_run(const core::MoleculeRef& molecule,
                                                                   const TorsionRun& run,
                                                                   FingerprintAdditionalOutput* output) {
  // The same width rule as torsion_space, worked out here because the result is capped rather than
  // used as it is.
  const std::uint64_t width =
      std::uint64_t{run.torsion.torsion_atom_count} * (run.arguments.include_chirality ? 11u : 9u);
  if (width > 0xffffffffu)
    return torsion_error(FingerprintError::InvalidArguments{"topological torsion result-size width overflow"});
  if (width >= 64)
    return torsion_error(
        FingerprintError::InvalidArguments{"topological torsion result-size shift must be less than 64 bits"});
  // Four atoms would give 2^36, which is cut to 4294967295; three give 2^27 = 134217728 and stay
  // below the cap.
  const std::uint64_t size = std::min<std::uint64_t>(std::uint64_t{1} << width, 4294967295u);
  return torsion_shaper().sparse(run.arguments, molecule.topology.atom_count(), torsion_counter(molecule, run, true),
                                 size, size, output);
}

// Unfolded counts use no common argument but the chirality switch.
Result<SparseCountFingerprint, FingerprintGeneratorError> sparse_count_run(const core::MoleculeRef& molecule,
                                                                           const TorsionRun& run,
                                                                           FingerprintAdditionalOutput* output) {
  // Packed codes with no folding, and the output is reset first. The counter also checks the
  // width, so a torsion too long for it has already failed before the size is worked out again as
  // the length of the result.
  QM_TRY(CountMap counts, torsion_counter(molecule, run, false)(0, 0, output, true));
  QM_TRY(std::uint64_t size, torsion_space(run.torsion.torsion_atom_count, run.arguments.include_chirality, false));
  return detail::sparse_counts_of(counts, size);
}

// A parameter record checks its settings first; then it runs as a generator would.
template <class Run>
auto params_run(const core::MoleculeRef& molecule, const TopologicalTorsionFingerprintParams& params,
                FingerprintAdditionalOutput* output, Run run)
    -> decltype(run(molecule, std::declval<TorsionRun&>(), output)) {
  // The checks run before any chemistry, so a bad setting is reported first. The arguments live in
  // this frame and the run refers to them, which holds because the run finishes before the
  // function returns.
  QM_TRY(FingerprintArguments arguments, torsion_arguments(params.generator));
  const TorsionRun r{arguments,
                     {params.generator.torsion_atom_count, params.generator.only_shortest_paths},
                     params.atom_invariants_generator,
                     torsion_call(params),
                     params.use_legacy_stereo_perception};
  return run(molecule, r, output);
}

// A generator's settings are stored unchecked; the run computes with whatever they hold.
template <class Run>
auto generator_run(const FingerprintGenerator& generator, const core::MoleculeRef& molecule,
                   const FingerprintCallArguments& call, bool use_legacy_stereo_perception,
                   FingerprintAdditionalOutput* output, Run run)
    -> decltype(run(molecule, std::declval<TorsionRun&>(), output)) {
  // A generator of another kind gives an error, since the variant is asked by pointer and does not
  // throw.
  const auto* torsion = std::get_if<TopologicalTorsionArguments>(&generator.kind);
  if (torsion == nullptr)
    return torsion_error(FingerprintError::InvalidArguments{"generator is not a topological-torsion generator"});
  std::optional<AtomPairAtomInvariants> invariants;
  // Any other kind of invariant setting leaves this empty, and torsion_counts then uses its
  // default choice.
  if (const auto* p = std::get_if<AtomPairAtomInvariants>(&generator.atom_invariants)) invariants = *p;
  const TorsionRun r{generator.arguments, *torsion, invariants, call, use_legacy_stereo_perception};
  return run(molecule, r, output);
}

// The rest keeps the defaults: one bit per feature, paths not limited to the shortest, legacy
// stereo perception on. Computed invariants stay whole only for packed ids, while the hashed form
// reduces them like a generator.
TorsionForm legacy_form(const LegacyTopologicalTorsionParams& params, bool hashed) {
  TorsionForm form;
  form.torsion_atom_count = params.torsion_atom_count;
  form.include_chirality = params.include_chirality;
  form.hashed = hashed;
  form.reduce_custom_only = !hashed;
  form.legacy_size = true;
  return form;
}

// Bond invariants and the conformer id stay at their defaults, as the legacy forms have no setting
// for them here.
FingerprintCallArguments legacy_call(const LegacyTopologicalTorsionParams& params) {
  FingerprintCallArguments call;
  call.from_atoms = torsion_borrowed(params.from_atoms);
  call.ignore_atoms = torsion_borrowed(params.ignore_atoms);
  call.custom_atom_invariants = torsion_borrowed(params.custom_atom_invariants);
  return call;
}

Result<void, FingerprintGeneratorError> check_legacy_invariants(const core::MoleculeRef& molecule,
                                                                const LegacyTopologicalTorsionParams& params) {
  // Only a list that is too short fails: a nine-atom molecule refuses eight values and accepts
  // ten.
  if (params.custom_atom_invariants && params.custom_atom_invariants->size() < molecule.topology.atom_count())
    return torsion_error(FingerprintError::PreconditionViolation{"bad atomInvariants size"});
  return {};
}

Result<CountMap, FingerprintGeneratorError> legacy_hashed_counts(const core::MoleculeRef& molecule,
                                                                 const LegacyTopologicalTorsionParams& params,
                                                                 std::uint32_t n_bits) {
  QM_TRY_VOID(check_legacy_invariants(molecule, params));
  // Zero has to be refused here because torsion_counts would read a fold of 0 as leaving the ids
  // unfolded.
  if (n_bits == 0)
    return torsion_error(
        FingerprintError::InvalidArguments{"legacy hashed topological torsion nBits must be greater than zero"});
  return torsion_counts(molecule, legacy_form(params, true), legacy_call(params), std::nullopt, n_bits, nullptr, true);
}

Result<SparseCountFingerprint, FingerprintGeneratorError> legacy_sparse_counts(
    const core::MoleculeRef& molecule, const LegacyTopologicalTorsionParams& params) {
  QM_TRY_VOID(check_legacy_invariants(molecule, params));
  QM_TRY(CountMap counts,
         torsion_counts(molecule, legacy_form(params, false), legacy_call(params), std::nullopt, 0, nullptr, true));
  // Uses the same legacy size, 2^width - 1, as the form above, so the length of the result agrees
  // with the bound applied while counting.
  QM_TRY(std::uint64_t size, torsion_space(params.torsion_atom_count, params.include_chirality, true));
  return detail::sparse_counts_of(counts, size);
}

}  // namespace

// Borrows the lists of this object, so the returned arguments are valid only while it lives and
// its lists are unchanged. The order of the values follows the fields.
FingerprintCallArguments TopologicalTorsionCallParams::call_arguments() const noexcept {
  return {torsion_borrowed(from_atoms), torsion_borrowed(ignore_atoms), torsion_borrowed(custom_atom_invariants),
          torsion_borrowed(custom_bond_invariants), conformer_id};
}

Result<std::uint64_t, FingerprintError> topological_torsion_code(std::span<const std::uint32_t> codes,
                                                                 bool include_chirality) {
  const std::uint32_t w = include_chirality ? 11u : 9u;
  if (codes.empty())
    return fail(FingerprintError::InvalidArguments{"topological torsion code requires at least one atom code"});
  // The highest code is shifted by (size - 1) * w, which must stay below 64. Eight codes of 9 bits
  // reach 63 and pass, nine would reach 72; with 11 bits the limit is six, reaching 55.
  if (codes.size() > 63 / w + 1)
    return fail(
        FingerprintError::InvalidArguments{"topological torsion code executes a shift outside source uint64 width"});
  // Choosing the direction first gives a path and its reverse the same id: {1, 2} and {2, 1} both
  // pack to 1 + (2 << 9) = 1025.
  const bool backwards = reads_backwards(codes);
  std::uint64_t packed = 0;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const std::uint32_t c = backwards ? codes[codes.size() - 1 - k] : codes[k];
    // Added and not combined with OR, so a code wider than w bits carries into the next position.
    // That affects the ids when codes come in unreduced.
    packed += std::uint64_t{c} << (k * w);
  }
  return packed;
}

std::uint32_t hashed_topological_torsion_code(std::span<const std::uint32_t> codes) noexcept {
  // Has to come before the direction test, which needs at least one code.
  if (codes.empty()) return 0;
  const bool backwards = reads_backwards(codes);
  std::uint32_t h = 0;
  // The hash depends on order, so the codes are fed in the canonical direction, starting from 0.
  for (std::size_t k = 0; k < codes.size(); ++k)
    h = hash_combine32(h, backwards ? codes[codes.size() - 1 - k] : codes[k]);
  return h;
}

// The four parameter-record forms differ only in the run function they pass on; the setting checks
// are common to them.
Result<Fingerprint, FingerprintGeneratorError> topological_torsion_fingerprint(
    const core::MoleculeRef& molecule, const TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output) {
  return params_run(molecule, params, output, &dense_run);
}
Result<SparseCountFingerprint32, FingerprintGeneratorError> topological_torsion_count_fingerprint(
    const core::MoleculeRef& molecule, const TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output) {
  return params_run(molecule, params, output, &count_run);
}
Result<SparseBitFingerprint, FingerprintGeneratorError> topological_torsion_sparse_fingerprint(
    const core::MoleculeRef& molecule, const TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output) {
  return params_run(molecule, params, output, &sparse_run);
}
Result<SparseCountFingerprint, FingerprintGeneratorError> topological_torsion_sparse_count_fingerprint(
    const core::MoleculeRef& molecule, const TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output) {
  return params_run(molecule, params, output, &sparse_count_run);
}

// The generator forms share the same four runs but not the checks, so a bits-per-feature of 0 goes
// through to the counting as stored.
Result<Fingerprint, FingerprintGeneratorError> topological_torsion_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    bool use_legacy_stereo_perception, FingerprintAdditionalOutput* output) {
  return generator_run(generator, molecule, call, use_legacy_stereo_perception, output, &dense_run);
}
Result<SparseCountFingerprint32, FingerprintGeneratorError> topological_torsion_count_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    bool use_legacy_stereo_perception, FingerprintAdditionalOutput* output) {
  return generator_run(generator, molecule, call, use_legacy_stereo_perception, output, &count_run);
}
Result<SparseBitFingerprint, FingerprintGeneratorError> topological_torsion_sparse_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    bool use_legacy_stereo_perception, FingerprintAdditionalOutput* output) {
  return generator_run(generator, molecule, call, use_legacy_stereo_perception, output, &sparse_run);
}
Result<SparseCountFingerprint, FingerprintGeneratorError> topological_torsion_sparse_count_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    bool use_legacy_stereo_perception, FingerprintAdditionalOutput* output) {
  return generator_run(generator, molecule, call, use_legacy_stereo_perception, output, &sparse_count_run);
}

Result<Fingerprint, FingerprintGeneratorError> legacy_topological_torsion_fingerprint(
    const core::MoleculeRef& molecule, const LegacyTopologicalTorsionParams& params) {
  QM_TRY_VOID(check_legacy_invariants(molecule, params));
  const std::uint32_t per_entry = params.bits_per_entry;
  if (per_entry == 0)
    return torsion_error(
        FingerprintError::InvalidArguments{"legacy topological torsion nBitsPerEntry must be greater than zero"});
  // Guarantees a quotient of at least 1 below, so the fold cannot become 0.
  if (per_entry > params.fp_size)
    return torsion_error(FingerprintError::InvalidArguments{
        "legacy topological torsion bit vector requires at least one complete entry block"});
  if (params.fp_size > k_max_dense_fingerprint_bits)
    return torsion_error(FingerprintError::InvalidArguments{k_dense_fingerprint_too_large});
  // Each entry owns a block of per_entry bits, so ids are folded to the number of whole blocks:
  // 2048 bits with 4 per entry make 512.
  QM_TRY(CountMap counts, legacy_hashed_counts(molecule, params, params.fp_size / per_entry));
  constexpr std::array<std::int32_t, 4> k_thresholds{1, 2, 4, 8};
  std::vector<std::uint32_t> bits;
  for (const auto& [entry, count] : counts.entries) {
    for (std::uint32_t j = 0; j < per_entry; ++j) {
      // With four bits per entry the count is graded by the thresholds, so 5 sets the bits for 1,
      // 2 and 4. With any other size each bit stands for one more occurrence: 2 sets the first two
      // of three, and larger counts fill the block.
      const bool on = per_entry == 4 ? count >= k_thresholds[j] : static_cast<std::int64_t>(j) < count;
      if (!on) continue;
      // Entry 10 with four bits per entry owns bits 40 to 43. The last of 512 blocks ends at 511 *
      // 4 + 3 = 2047, just inside the vector.
      const std::uint64_t bit = entry * per_entry + j;
      if (bit >= params.fp_size) return torsion_error(FingerprintError::SparseIndexOutOfRange{bit, params.fp_size});
      bits.push_back(static_cast<std::uint32_t>(bit));
    }
  }
  Fingerprint fp(params.fp_size);
  for (std::uint32_t bit : bits) fp.set(bit);
  return fp;
}

Result<SparseCountFingerprint, FingerprintGeneratorError> legacy_topological_torsion_count_fingerprint(
    const core::MoleculeRef& molecule, const LegacyTopologicalTorsionParams& params) {
  // The whole size serves as the fold, with no entry blocks; a size of 0 fails inside the call.
  QM_TRY(CountMap counts, legacy_hashed_counts(molecule, params, params.fp_size));
  return detail::sparse_counts_of(counts, params.fp_size);
}

Result<SparseCountFingerprint, FingerprintGeneratorError> legacy_topological_torsion_sparse_count_fingerprint(
    const core::MoleculeRef& molecule, const LegacyTopologicalTorsionParams& params) {
  return legacy_sparse_counts(molecule, params);
}

Result<std::vector<std::uint64_t>, FingerprintGeneratorError> topological_torsion_ids(
    const core::MoleculeRef& molecule, std::uint32_t torsion_atom_count) {
  // Apart from the atom count the default legacy settings apply, and the ids are the packed ones,
  // not hashed.
  LegacyTopologicalTorsionParams params;
  params.torsion_atom_count = torsion_atom_count;
  QM_TRY(SparseCountFingerprint counts, legacy_sparse_counts(molecule, params));
  std::vector<std::uint64_t> ids;
  // An id is repeated once per occurrence, so a count of 3 yields it three times. Clamping at 0
  // keeps a negative count from turning into a huge size in the cast.
  for (const auto& [id, count] : counts.counts())
    ids.insert(ids.end(), static_cast<std::size_t>(std::max(count, 0)), id);
  return ids;
}

}  // namespace quillmere::fingerprints
