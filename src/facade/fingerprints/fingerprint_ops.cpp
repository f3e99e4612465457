// Generator-based fingerprints of a Molecule (Morgan, atom pair, topological torsion and the legacy
// torsion forms): preparation from the derived cache, then the run.
#include "quillmere/core/ranking/cip_ranks.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"
#include "quillmere/facade/value/molecule_ref.hpp"
#include "fingerprints/fingerprint_view.hpp"
#include "quillmere/fingerprints/morgan.hpp"
#include "quillmere/fingerprints/atom_pair.hpp"
#include "quillmere/fingerprints/topological_torsion.hpp"

namespace quillmere::facade {

// Turns a Molecule into fingerprints and hashes by handing its topology, valence rows and rings to
// the fingerprints library. The Morgan, atom pair and torsion entries pass through morgan_call or
// family_call, which get a view from fingerprint_view, run a lambda on it and wrap the error of
// the step that failed. On that path missing rings are found on the spot, while missing valence is
// an error. The MACCS, pattern, layered and hash entries take the rings as cached, or a null
// pointer, and find none themselves. The topological fingerprint reads the topology alone.
Result<core::MoleculeRef, errors::FingerprintPreparationError> detail::fingerprint_view(
    const Molecule& molecule, std::optional<core::SourceRingInfo>& computed_rings) {
  using errors::FingerprintPreparationError;
  // A local view whose ring pointer may be redirected below. The molecule is const and gets
  // nothing stored back, so a molecule without cached rings has them found again on the next call.
  core::MoleculeRef view = molecule_ref(molecule);
  // Valence is tested before rings, so a molecule that lacks it fails before any ring search is
  // paid for.
  if (!view.valence) return fail(FingerprintPreparationError::MissingPreparedValence{});
  // Both a null pointer and a ring object that was never initialised count as no rings; testing
  // the pointer alone would let the second case through.
  if (view.rings == nullptr || !view.rings->initialized()) {
    auto rings = core::compute_ring_info_for_topology(molecule.topology(), false);
    if (!rings) return fail(FingerprintPreparationError::RingPreparation{std::move(rings).error()});
    // The rings move into the caller's optional because the local result ends with this block and
    // the view would be left pointing at nothing. The optional holds the value inside itself, so
    // the caller must neither move nor reset it while the view is in use.
    view.rings = &computed_rings.emplace(*std::move(rings));
  }
  return view;
}

namespace {

using errors::FingerprintPreparationError;
using errors::MorganReadError;
using fingerprints::FingerprintAdditionalOutput;
using fingerprints::MorganFingerprintParams;

// Preparation, the configuration of `params`, then `run` on both.
template <class T, class Run>
Result<T, MorganReadError> morgan_call(const Molecule& molecule, const MorganFingerprintParams& params, Run run) {
  // Must outlive `view`, whose ring pointer may lead into it; hence it is a local of the whole
  // call and stays alive while `run` works.
  std::optional<core::SourceRingInfo> computed_rings;
  auto view = detail::fingerprint_view(molecule, computed_rings);
  // Preparation comes first, so with both an unprepared molecule and unusable parameters the
  // caller sees the Preparation error.
  if (!view) return fail(MorganReadError::Preparation{std::move(view).error()});
  auto generator = fingerprints::morgan_generator_for_call(params);
  // A failure to build the generator is wrapped twice, first as MorganGeneratorError::Fingerprint
  // and then as MorganReadError::Generator. That puts it under the same outer alternative as a
  // failure of the run, so callers have two outer cases to handle: Preparation and Generator.
  if (!generator)
    return fail(MorganReadError::Generator{errors::MorganGeneratorError::Fingerprint{std::move(generator).error()}});
  auto value = run(*generator, *view);
  // The run already reports an error that fits Generator, so one wrap is enough here.
  if (!value) return fail(MorganReadError::Generator{std::move(value).error()});
  return *std::move(value);
}

// Preparation, then `run` on the prepared molecule; the family error `E` wraps both steps.
template <class E, class Run>
auto family_call(const Molecule& molecule, Run run)
    -> Result<typename decltype(run(std::declval<const core::MoleculeRef&>()))::value_type, E> {
  // The return type is worked out from `run` called on a const MoleculeRef: its value_type is kept
  // and its error type replaced by `E`. A lambda returning a Result of SparseCountFingerprint32
  // with E = AtomPairReadError thus gives Result<SparseCountFingerprint32, AtomPairReadError>. As
  // in morgan_call, the optional has to outlive the view.
  std::optional<core::SourceRingInfo> computed_rings;
  auto view = detail::fingerprint_view(molecule, computed_rings);
  // `E` cannot be deduced from the arguments, so callers name it. It must have nested Preparation
  // and Generator types, each built from the error of its step.
  if (!view) return fail(E{typename E::Preparation{std::move(view).error()}});
  auto value = run(*view);
  if (!value) return fail(E{typename E::Generator{std::move(value).error()}});
  return *std::move(value);
}

}  // namespace

// The result type is spelled out for morgan_call, which cannot deduce it. Capturing by reference
// is enough because the lambda runs before morgan_call returns.
Result<fingerprints::Fingerprint, MorganReadError> morgan_fingerprint_from_params(const Molecule& molecule,
                                                                                  const MorganFingerprintParams& params,
                                                                                  FingerprintAdditionalOutput* output) {
  return morgan_call<fingerprints::Fingerprint>(molecule, params, [&](const auto& g, const auto& m) {
    // `params` is used twice: morgan_call configures the generator from it, and call_arguments()
    // supplies what belongs to this one run. `output` is handed on without being read here.
    return fingerprints::morgan_dense_fingerprint(g, m, params.call_arguments(), output);
  });
}

// Same preparation and generator as the dense form; the library function and the result type are
// what change, here to counts under the 32-bit sparse type.
Result<fingerprints::SparseCountFingerprint32, MorganReadError> morgan_count_fingerprint_from_params(
    const Molecule& molecule, const MorganFingerprintParams& params, FingerprintAdditionalOutput* output) {
  return morgan_call<fingerprints::SparseCountFingerprint32>(molecule, params, [&](const auto& g, const auto& m) {
    return fingerprints::morgan_count_fingerprint_with_generator(g, m, params.call_arguments(), output);
  });
}

// The sparse bit form. Its T must match the value the library function returns, since morgan_call
// moves that value straight into its own result.
Result<fingerprints::SparseBitFingerprint, MorganReadError> morgan_sparse_fingerprint_from_params(
    const Molecule& molecule, const MorganFingerprintParams& params, FingerprintAdditionalOutput* output) {
  return morgan_call<fingerprints::SparseBitFingerprint>(molecule, params, [&](const auto& g, const auto& m) {
    return fingerprints::morgan_sparse_fingerprint_with_generator(g, m, params.call_arguments(), output);
  });
}

// The sparse count form uses SparseCountFingerprint, a different type from the
// SparseCountFingerprint32 of the count form, so the two cannot be swapped by callers.
Result<fingerprints::SparseCountFingerprint, MorganReadError> morgan_sparse_count_fingerprint_from_params(
    const Molecule& molecule, const MorganFingerprintParams& params, FingerprintAdditionalOutput* output) {
  return morgan_call<fingerprints::SparseCountFingerprint>(molecule, params, [&](const auto& g, const auto& m) {
    return fingerprints::morgan_sparse_count_fingerprint_with_generator(g, m, params.call_arguments(), output);
  });
}

using errors::AtomPairReadError;
using errors::TopologicalTorsionReadError;
namespace fp = fingerprints;

// No generator is built here, unlike for Morgan: the parameters go directly to the library call,
// so whatever it rejects comes back under AtomPairReadError::Generator.
Result<fp::Fingerprint, AtomPairReadError> atom_pair_fingerprint(const Molecule& molecule,
                                                                 const fp::AtomPairFingerprintParams& params,
                                                                 FingerprintAdditionalOutput* output) {
  return family_call<AtomPairReadError>(
      molecule, [&](const core::MoleculeRef& m) { return fp::atom_pair_fingerprint(m, params, output); });
}
Result<fp::SparseCountFingerprint32, AtomPairReadError> atom_pair_count_fingerprint(
    const Molecule& molecule, const fp::AtomPairFingerprintParams& params, FingerprintAdditionalOutput* output) {
  return family_call<AtomPairReadError>(
      molecule, [&](const core::MoleculeRef& m) { return fp::atom_pair_count_fingerprint(m, params, output); });
}
Result<fp::SparseBitFingerprint, AtomPairReadError> atom_pair_sparse_fingerprint(
    const Molecule& molecule, const fp::AtomPairFingerprintParams& params, FingerprintAdditionalOutput* output) {
  return family_call<AtomPairReadError>(
      molecule, [&](const core::MoleculeRef& m) { return fp::atom_pair_sparse_fingerprint(m, params, output); });
}
Result<fp::SparseCountFingerprint, AtomPairReadError> atom_pair_sparse_count_fingerprint(
    const Molecule& molecule, const fp::AtomPairFingerprintParams& params, FingerprintAdditionalOutput* output) {
  return family_call<AtomPairReadError>(
      molecule, [&](const core::MoleculeRef& m) { return fp::atom_pair_sparse_count_fingerprint(m, params, output); });
}

// Follows the atom pair path with its own error family, so a missing valence arrives as
// TopologicalTorsionReadError::Preparation.
Result<fp::Fingerprint, TopologicalTorsionReadError> topological_torsion_fingerprint(
    const Molecule& molecule, const fp::TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output) {
  return family_call<TopologicalTorsionReadError>(
      molecule, [&](const core::MoleculeRef& m) { return fp::topological_torsion_fingerprint(m, params, output); });
}
Result<fp::SparseCountFingerprint32, TopologicalTorsionReadError> topological_torsion_count_fingerprint(
    const Molecule& molecule, const fp::TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output) {
  return family_call<TopologicalTorsionReadError>(molecule, [&](const core::MoleculeRef& m) {
    return fp::topological_torsion_count_fingerprint(m, params, output);
  });
}
Result<fp::SparseBitFingerprint, TopologicalTorsionReadError> topological_torsion_sparse_fingerprint(
    const Molecule& molecule, const fp::TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output) {
  return family_call<TopologicalTorsionReadError>(molecule, [&](const core::MoleculeRef& m) {
    return fp::topological_torsion_sparse_fingerprint(m, params, output);
  });
}
Result<fp::SparseCountFingerprint, TopologicalTorsionReadError> topological_torsion_sparse_count_fingerprint(
    const Molecule& molecule, const fp::TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output) {
  return family_call<TopologicalTorsionReadError>(molecule, [&](const core::MoleculeRef& m) {
    return fp::topological_torsion_sparse_count_fingerprint(m, params, output);
  });
}

// The legacy forms take their own parameter type and offer no additional output, but they need the
// same prepared view and report through the same error family.
Result<fp::Fingerprint, TopologicalTorsionReadError> legacy_topological_torsion_fingerprint(
    const Molecule& molecule, const fp::LegacyTopologicalTorsionParams& params) {
  return family_call<TopologicalTorsionReadError>(
      molecule, [&](const core::MoleculeRef& m) { return fp::legacy_topological_torsion_fingerprint(m, params); });
}
// Returns the same type as the sparse count form below, so a mix-up between the two would still
// compile; only the library function called tells them apart.
Result<fp::SparseCountFingerprint, TopologicalTorsionReadError> legacy_topological_torsion_count_fingerprint(
    const Molecule& molecule, const fp::LegacyTopologicalTorsionParams& params) {
  return family_call<TopologicalTorsionReadError>(molecule, [&](const core::MoleculeRef& m) {
    return fp::legacy_topological_torsion_count_fingerprint(m, params);
  });
}
Result<fp::SparseCountFingerprint, TopologicalTorsionReadError> legacy_topological_torsion_sparse_count_fingerprint(
    const Molecule& molecule, const fp::LegacyTopologicalTorsionParams& params) {
  return family_call<TopologicalTorsionReadError>(molecule, [&](const core::MoleculeRef& m) {
    return fp::legacy_topological_torsion_sparse_count_fingerprint(m, params);
  });
}
// Yields a list of 64-bit ids instead of a fingerprint. The atom count is passed on as given, so a
// value the library refuses shows up as a Generator error.
Result<std::vector<std::uint64_t>, TopologicalTorsionReadError> topological_torsion_ids(
    const Molecule& molecule, std::uint32_t torsion_atom_count) {
  return family_call<TopologicalTorsionReadError>(
      molecule, [&](const core::MoleculeRef& m) { return fp::topological_torsion_ids(m, torsion_atom_count); });
}

namespace {

// The cached ring information when the derived state marks it valid and it was computed; else none.
const core::SourceRingInfo* cached_rings(const Molecule& molecule) {
  // The pointer leads into what the molecule holds, not into the temporary view, so it stays
  // usable after this line for as long as the molecule and its cache do.
  const core::SourceRingInfo* rings = molecule_ref(molecule).rings;
  return rings != nullptr && rings->initialized() ? rings : nullptr;
}

// An empty optional is passed on as it is, where fingerprint_view would turn it into
// MissingPreparedValence; the callee decides what to do without valence.
std::optional<core::ValenceRowsView> cached_valence(const Molecule& molecule) { return molecule_ref(molecule).valence; }

}  // namespace

// Works from whatever the cache holds at the moment and prepares nothing. Of `params`, n_bits
// alone is read.
Result<fp::Fingerprint, errors::MaccsFingerprintError> maccs_fingerprint(const Molecule& molecule,
                                                                         const fp::MaccsFingerprintParams& params) {
  return fp::maccs_fingerprint(molecule.topology(), cached_rings(molecule), cached_valence(molecule), params.n_bits);
}

Result<fp::Fingerprint, errors::MaccsFingerprintError> maccs_raw_fingerprint(const Molecule& molecule) {
  return fp::maccs_raw_fingerprint(molecule.topology(), cached_rings(molecule), cached_valence(molecule));
}

// Needs no valence rows: topology and cached rings are the whole molecular input.
Result<fp::Fingerprint, errors::PatternFingerprintError> pattern_fingerprint(
    const Molecule& molecule, const fp::PatternFingerprintParams& params) {
  return fp::pattern_fingerprint(&molecule.topology(), cached_rings(molecule), params.n_bits, params.tautomeric);
}

// Does not touch the derived cache, so it makes no difference whether the molecule has been
// prepared.
Result<fp::TopologicalFingerprintOutput, errors::TopologicalFingerprintError> topological_fingerprint(
    const Molecule& molecule, const fp::TopologicalFingerprintParams& params,
    const fp::TopologicalFingerprintOutputRequest& request) {
  return fp::topological_fingerprint(molecule.topology(), params, request);
}

Result<fp::LayeredFingerprintOutput, errors::LayeredFingerprintError> layered_fingerprint(
    const Molecule& molecule, const fp::LayeredFingerprintParams& params) {
  return fp::layered_fingerprint(molecule.topology(), cached_rings(molecule), params);
}

Result<std::uint64_t, errors::MoleculeHashError> molecular_hash(const Molecule& molecule) {
  using E = errors::MoleculeHashError;
  // Tested before valence, so an empty molecule is reported as EmptyMolecule even when its valence
  // is missing too.
  if (molecule.topology().atom_count() == 0) return fail(E::EmptyMolecule{});
  const std::optional<core::ValenceRowsView> valence = molecule_ref(molecule).valence;
  if (!valence) return fail(E::MissingPreparedValence{});
  // The cache hands out a view, while the ranking is given rows of its own, hence the copy.
  const core::ValenceRows rows = valence->copy();
  auto ranks = core::cip_rank_atoms(molecule.topology(), rows, std::nullopt);
  if (!ranks) return fail(E::CipRanks{std::move(ranks).error()});
  // Valence is required for the ranking, but rings may still be null here. The tie order is chosen
  // explicitly, whereas molecular_hash_with_ranks leaves it to the library default.
  return fp::molecular_hash(molecule.topology(), cached_rings(molecule), *ranks, fp::HashTieOrder::Content);
}

// The caller brings the ranks, so neither valence nor a ranking step is needed. An empty molecule
// or an unfitting number of ranks is not tested here but left to the library.
Result<std::uint64_t, errors::MoleculeHashError> molecular_hash_with_ranks(const Molecule& molecule,
                                                                           std::span<const std::uint32_t> ranks) {
  return fp::molecular_hash(molecule.topology(), cached_rings(molecule), ranks);
}

}  // namespace quillmere::facade
