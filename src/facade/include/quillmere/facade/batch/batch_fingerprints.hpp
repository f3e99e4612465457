// Fingerprints of every record of a batch, as one ordered list: topological torsion, Morgan,
// layered, pattern and atom pair in four forms, and the forms that also return the bookkeeping of
// each run. These lists have no error mode: one failed record fails the call, with every failed
// record listed; a record that had failed before gives an absent entry.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "quillmere/facade/batch/batch.hpp"
#include "quillmere/fingerprints/additional_output.hpp"
#include "quillmere/fingerprints/atom_pair.hpp"
#include "quillmere/fingerprints/generator_state.hpp"
#include "quillmere/fingerprints/morgan_params.hpp"
#include "quillmere/fingerprints/path_fingerprints.hpp"
#include "quillmere/fingerprints/substructure_fingerprints.hpp"
#include "quillmere/fingerprints/topological_torsion.hpp"
#include "quillmere/fingerprints/values.hpp"

namespace quillmere::facade {

template <class T>
using FingerprintList = std::vector<std::optional<T>>;

/// One record's folded fingerprint with the bookkeeping of its run when it was collected, and the
/// kind's word ("Morgan", "AtomPair") that names it when it was not.
struct BatchFingerprintOutput {
  fingerprints::Fingerprint fingerprint;
  std::optional<fingerprints::FingerprintAdditionalOutput> additional_output;
  std::string_view kind_name;
};

/// The generator arguments of a `MorganFingerprintParams`: its atom-invariant choice made concrete
/// (connectivity with the generator's ring-membership switch, or the built-in feature patterns)
/// and its selections as call parameters.
struct MorganGeneratorArguments {
  fingerprints::MorganAtomInvariantsChoice atom_invariants;
  fingerprints::MorganCallParams call;
};
[[nodiscard]] MorganGeneratorArguments morgan_generator_arguments_from_params(
    const fingerprints::MorganFingerprintParams& params);

/// A Morgan generator for one record: `fp_size` 0 is refused ("fingerprint requires n_bits > 0"),
/// then the construction checks of `new_morgan_generator`.
[[nodiscard]] Result<fingerprints::SharedGenerator, errors::MorganGeneratorError> build_morgan_generator(
    const fingerprints::MorganParams& params, const std::optional<fingerprints::MorganAtomInvariantsChoice>& atom,
    const std::optional<fingerprints::MorganBondInvariants>& bond);

/// The atom-pair settings checked once per call, on the calling thread, before any record: `fp_size`
/// 0, then the count bounds and distances, then `bits_per_feature` 0. A refusal is the one record
/// error {0, `operation`, "invalid configuration: " and the FingerprintError's text}.
[[nodiscard]] Result<void, BatchValidationError> prepare_atom_pair_batch(
    const fingerprints::AtomPairFingerprintParams& params, std::string_view operation);

// Operation ids "batch.<kind>_fingerprint"; the record messages are the kind's read errors
// ("Morgan generation failed: ...", "AtomPair preparation failed: ...") or, for layered and pattern,
// their errors' own texts.
[[nodiscard]] Result<FingerprintList<fingerprints::Fingerprint>, BatchValidationError>
batch_topological_torsion_fingerprints(const MoleculeBatch& batch,
                                       const fingerprints::TopologicalTorsionFingerprintParams& options,
                                       const BatchQueryParams& params, RunControl* control = nullptr);
/// A generator is built for every record and released with it; nothing is shared between records.
[[nodiscard]] Result<FingerprintList<fingerprints::Fingerprint>, BatchValidationError> batch_morgan_fingerprints(
    const MoleculeBatch& batch, const fingerprints::MorganParams& options,
    const std::optional<fingerprints::MorganAtomInvariantsChoice>& atom_invariants,
    const std::optional<fingerprints::MorganBondInvariants>& bond_invariants,
    const fingerprints::MorganCallParams& call, const BatchQueryParams& params, RunControl* control = nullptr);
[[nodiscard]] Result<FingerprintList<fingerprints::Fingerprint>, BatchValidationError>
batch_morgan_fingerprints_from_params(const MoleculeBatch& batch, const fingerprints::MorganFingerprintParams& options,
                                      const BatchQueryParams& params, RunControl* control = nullptr);
/// Layered and pattern read the molecule's cached rings when it holds them and never find rings.
[[nodiscard]] Result<FingerprintList<fingerprints::Fingerprint>, BatchValidationError> batch_layered_fingerprints(
    const MoleculeBatch& batch, const fingerprints::LayeredFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control = nullptr);
[[nodiscard]] Result<FingerprintList<fingerprints::Fingerprint>, BatchValidationError> batch_pattern_fingerprints(
    const MoleculeBatch& batch, const fingerprints::PatternFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control = nullptr);
/// The atom-pair forms check their settings first (`prepare_atom_pair_batch`), then the worker count.
[[nodiscard]] Result<FingerprintList<fingerprints::Fingerprint>, BatchValidationError> batch_atom_pair_fingerprints(
    const MoleculeBatch& batch, const fingerprints::AtomPairFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control = nullptr);
[[nodiscard]] Result<FingerprintList<fingerprints::SparseCountFingerprint32>, BatchValidationError>
batch_atom_pair_count_fingerprints(const MoleculeBatch& batch, const fingerprints::AtomPairFingerprintParams& options,
                                   const BatchQueryParams& params, RunControl* control = nullptr);
[[nodiscard]] Result<FingerprintList<fingerprints::SparseBitFingerprint>, BatchValidationError>
batch_atom_pair_sparse_bit_fingerprints(const MoleculeBatch& batch,
                                        const fingerprints::AtomPairFingerprintParams& options,
                                        const BatchQueryParams& params, RunControl* control = nullptr);
[[nodiscard]] Result<FingerprintList<fingerprints::SparseCountFingerprint>, BatchValidationError>
batch_atom_pair_sparse_count_fingerprints(const MoleculeBatch& batch,
                                          const fingerprints::AtomPairFingerprintParams& options,
                                          const BatchQueryParams& params, RunControl* control = nullptr);

// With output: "batch.<kind>_fingerprint_with_output". `collect` allocates, for every record, the
// bit-info map, the atoms per bit, the atom counts and the atom-to-bits rows (never the bit paths).
[[nodiscard]] Result<FingerprintList<fingerprints::LayeredFingerprintOutput>, BatchValidationError>
batch_layered_fingerprints_with_output(const MoleculeBatch& batch,
                                       const fingerprints::LayeredFingerprintParams& options,
                                       const BatchQueryParams& params, RunControl* control = nullptr);
[[nodiscard]] Result<FingerprintList<BatchFingerprintOutput>, BatchValidationError>
batch_morgan_fingerprints_with_output(const MoleculeBatch& batch, const fingerprints::MorganParams& options,
                                      const std::optional<fingerprints::MorganAtomInvariantsChoice>& atom_invariants,
                                      const std::optional<fingerprints::MorganBondInvariants>& bond_invariants,
                                      const fingerprints::MorganCallParams& call, bool collect,
                                      const BatchQueryParams& params, RunControl* control = nullptr);
[[nodiscard]] Result<FingerprintList<BatchFingerprintOutput>, BatchValidationError>
batch_morgan_fingerprints_with_output_from_params(const MoleculeBatch& batch,
                                                  const fingerprints::MorganFingerprintParams& options, bool collect,
                                                  const BatchQueryParams& params, RunControl* control = nullptr);
[[nodiscard]] Result<FingerprintList<BatchFingerprintOutput>, BatchValidationError>
batch_atom_pair_fingerprints_with_output(const MoleculeBatch& batch,
                                         const fingerprints::AtomPairFingerprintParams& options, bool collect,
                                         const BatchQueryParams& params, RunControl* control = nullptr);

}  // namespace quillmere::facade
