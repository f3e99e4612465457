// Morgan fingerprints of a Molecule: preparation from the derived cache, then the generator run.
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/facade/fingerprint_ops.hpp"
#include "quillmere/fingerprints/morgan.hpp"

namespace quillmere::facade {
namespace {

using errors::FingerprintPreparationError;
using errors::MorganReadError;
using fingerprints::FingerprintAdditionalOutput;
using fingerprints::FingerprintMolecule;
using fingerprints::MorganFingerprintParams;

// The molecule as the generators read it; `computed_rings` holds rings found for this call.
Result<FingerprintMolecule, FingerprintPreparationError> prepared_view(const Molecule& molecule,
                                                                        std::optional<core::SourceRingInfo>& computed_rings) {
  // Both the validity bit and the rows are required: rows may still be stored after their bit was
  // cleared, and must not be used then. Missing valence is an error here, whereas missing rings
  // are computed further down.
  const DerivedCache& cache = molecule.derived_cache();
  if (!cache.validity_bit.contains(k_state_valence) || !cache.valence)
    return fail(FingerprintPreparationError::MissingPreparedValence{});
  FingerprintMolecule view;
  // The view points into the molecule and owns neither topology nor properties, so the molecule
  // must outlive it.
  view.topology = &molecule.topology();
  view.properties = &molecule.properties().props;
  view.explicit_valence = cache.valence->explicit_valence;
  view.implicit_hydrogens = cache.valence->implicit_hydrogens;
  // Cached rings are used only when the bit is set, the data is there and it is initialised.
  // Failing any of the three leads to a fresh search, not to an error.
  if (cache.validity_bit.contains(k_state_rings) && cache.rings && cache.rings->initialized()) {
    view.rings = &*cache.rings;
  } else {
    // The rings found here are not stored in the molecule, so each call on a molecule without
    // valid rings repeats the search.
    auto rings = core::compute_ring_info_for_topology(molecule.topology(), false);
    if (!rings) return fail(FingerprintPreparationError::RingPreparation{std::move(rings).error()});
    // emplace returns a reference to the stored value, so the view points into the caller's
    // optional. Resetting that optional would leave the pointer dangling.
    view.rings = &computed_rings.emplace(*std::move(rings));
  }
  return view;
}

// Preparation, the configuration of `params`, then `run` on both.
template <class T, class Run>
Result<T, MorganReadError> morgan_call(const Molecule& molecule, const MorganFingerprintParams& params, Run run) {
  // Declared here, ahead of the view, so that rings found for this call live until the run is
  // over.
  std::optional<core::SourceRingInfo> computed_rings;
  auto view = prepared_view(molecule, computed_rings);
  if (!view) return fail(MorganReadError::Preparation{std::move(view).error()});
  // Runs after the preparation, so when both the molecule and the parameters are unusable the
  // caller gets the preparation error.
  auto generator = fingerprints::morgan_generator_for_call(params);
  // A configuration error has to be wrapped in MorganGeneratorError first; the run below already
  // returns that type and needs only the outer wrapper.
  if (!generator) return fail(MorganReadError::Generator{errors::MorganGeneratorError::Fingerprint{std::move(generator).error()}});
  auto value = run(*generator, *view);
  if (!value) return fail(MorganReadError::Generator{std::move(value).error()});
  return *std::move(value);
}

}  // namespace

// The four public functions differ only in value type and generator routine. The value type is
// spelled out because it cannot be deduced from the lambda. The call arguments come from the same
// `params` that configured the generator, so the two stay in step.
Result<fingerprints::Fingerprint, MorganReadError> morgan_fingerprint_from_params(const Molecule& molecule,
                                                                                   const MorganFingerprintParams& params,
                                                                                   FingerprintAdditionalOutput* output) {
  return morgan_call<fingerprints::Fingerprint>(molecule, params, [&](const auto& g, const auto& m) {
    return fingerprints::morgan_dense_fingerprint(g, m, params.call_arguments(), output);
  });
}

Result<fingerprints::SparseCountFingerprint32, MorganReadError> morgan_count_fingerprint_from_params(
    const Molecule& molecule, const MorganFingerprintParams& params, FingerprintAdditionalOutput* output) {
  return morgan_call<fingerprints::SparseCountFingerprint32>(molecule, params, [&](const auto& g, const auto& m) {
    return fingerprints::morgan_count_fingerprint_with_generator(g, m, params.call_arguments(), output);
  });
}

Result<fingerprints::SparseBitFingerprint, MorganReadError> morgan_sparse_fingerprint_from_params(
    const Molecule& molecule, const MorganFingerprintParams& params, FingerprintAdditionalOutput* output) {
  return morgan_call<fingerprints::SparseBitFingerprint>(molecule, params, [&](const auto& g, const auto& m) {
    return fingerprints::morgan_sparse_fingerprint_with_generator(g, m, params.call_arguments(), output);
  });
}

// Combines sparse and count, with a value type of its own distinct from the 32-bit one of the
// count form.
Result<fingerprints::SparseCountFingerprint, MorganReadError> morgan_sparse_count_fingerprint_from_params(
    const Molecule& molecule, const MorganFingerprintParams& params, FingerprintAdditionalOutput* output) {
  return morgan_call<fingerprints::SparseCountFingerprint>(molecule, params, [&](const auto& g, const auto& m) {
    return fingerprints::morgan_sparse_count_fingerprint_with_generator(g, m, params.call_arguments(), output);
  });
}

}  // namespace quillmere::facade
