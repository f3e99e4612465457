// The batch fingerprint lists: each kind's single-molecule entry on every molecule record through
// the shared list body, with the Morgan generator built per record and the atom-pair settings
// checked once before the run.
#include "quillmere/facade/batch/batch_fingerprints.hpp"

#include <utility>

#include "batch/batch_list.hpp"
#include "quillmere/facade/fingerprints/fingerprint_generators.hpp"
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"

namespace quillmere::facade {

namespace fp = fingerprints;
using errors::FingerprintError;
using errors::MorganGeneratorError;
using errors::MorganReadError;

namespace {

// Shown on the progress bar by both Morgan lists, the plain one and the one with output. The
// operation names passed beside it do differ, so an error record still tells which list was
// called.
constexpr std::string_view k_morgan_message = "Computing Morgan fingerprints";
constexpr std::string_view k_atom_pair_message = "Computing AtomPair fingerprints";

// The working output of one record when collection is asked for: every table but the bit paths.
std::optional<fp::FingerprintAdditionalOutput> collecting_output(bool collect) {
  // No output at all is different from empty tables: pointer_to turns the nullopt into a null
  // pointer, and the same nullopt ends up in the record's result.
  if (!collect) return std::nullopt;
  fp::FingerprintAdditionalOutput out;
  // Each emplace switches one table on by making its optional hold an empty value. The tables left
  // unset stay absent in the result.
  out.bit_info_map.emplace();
  out.atoms_per_bit.emplace();
  out.atom_counts.emplace();
  out.atom_to_bits.emplace();
  return out;
}

// The pointer reaches into the caller's optional, so that optional must not be moved or reset
// until the fingerprint call has returned.
fp::FingerprintAdditionalOutput* pointer_to(std::optional<fp::FingerprintAdditionalOutput>& output) {
  return output ? &*output : nullptr;
}

// One record's Morgan fingerprint with a generator of its own, filling `output` when given.
Result<fp::Fingerprint, MorganReadError> morgan_record(const Molecule& molecule, const fp::MorganParams& options,
                                                       const std::optional<fp::MorganAtomInvariantsChoice>& atom,
                                                       const std::optional<fp::MorganBondInvariants>& bond,
                                                       const fp::MorganCallParams& call,
                                                       fp::FingerprintAdditionalOutput* output) {
  // Building here, inside the record's own call, means no two records share a generator or wait on
  // its lock. It also means that refused settings show up as an error on every molecule record,
  // not as one refusal before the run; a batch without molecule records never meets them.
  auto generator = build_morgan_generator(options, atom, bond);
  if (!generator) return fail(MorganReadError::Generator{std::move(generator).error()});
  // The first star opens the Result, the second the shared generator. Both are good here because
  // the failed build returned above.
  return morgan_fingerprint_with_generator<FingerprintForm::Dense>(molecule, **generator, call.call_arguments(),
                                                                   output);
}

// The atom-pair lists: the settings checked once, then `run(molecule)` on every molecule record.
template <class T, class Run>
Result<FingerprintList<T>, BatchValidationError> atom_pair_list(const MoleculeBatch& batch,
                                                                const fp::AtomPairFingerprintParams& options,
                                                                const BatchQueryParams& params,
                                                                std::string_view operation, RunControl* control,
                                                                Run run) {
  // This has to come before the run: a bad setting then gives a single error and no molecule is
  // touched. An empty batch with fp_size 0 is therefore refused too, though no record would have
  // run into it.
  QM_TRY_VOID(prepare_atom_pair_batch(options, operation));
  return detail::value_list<T>(batch, params, operation, k_atom_pair_message, control, std::move(run));
}

}  // namespace

MorganGeneratorArguments morgan_generator_arguments_from_params(const fp::MorganFingerprintParams& params) {
  // Connectivity invariants are the starting choice, and they alone carry include_ring_membership.
  // When the kind is Features the choice is replaced below and that flag has no further effect.
  MorganGeneratorArguments out{
      .atom_invariants = fp::ConnectivityAtomInvariants{params.generator.include_ring_membership},
      .call = fp::MorganCallParams{.from_atoms = params.from_atoms,
                                   .ignore_atoms = params.ignore_atoms,
                                   .custom_atom_invariants = params.custom_atom_invariants,
                                   .custom_bond_invariants = params.custom_bond_invariants,
                                   .conformer_id = params.conformer_id}};
  if (params.invariants.kind == fp::MorganInvariants::Kind::Features) out.atom_invariants = fp::FeatureAtomInvariants{};
  return out;
}

// The generator is built with one bit per feature, so that only the count-bounds check applies, and
// the caller's value is stored afterwards unchecked: a stored 0 records one id per environment, as 1.
Result<fp::SharedGenerator, MorganGeneratorError> build_morgan_generator(
    const fp::MorganParams& params, const std::optional<fp::MorganAtomInvariantsChoice>& atom,
    const std::optional<fp::MorganBondInvariants>& bond) {
  // Tested ahead of the constructor call, so a zero size always comes back as EmptyFingerprint,
  // whatever else is wrong with the settings.
  if (params.fp_size == 0) return fail(MorganGeneratorError::Fingerprint{FingerprintError::EmptyFingerprint{}});
  // The change is made on a copy, since the caller's settings are const and shared by all records
  // of a run. With bits_per_feature 4, the constructor sees 1 and the finished generator holds 4.
  fp::MorganParams one_bit = params;
  one_bit.bits_per_feature = 1;
  QM_TRY(fp::SharedGenerator generator, fp::new_morgan_generator(one_bit, atom, bond));
  // Nobody else holds the new generator yet, so its lock cannot be poisoned.
  (void)fp::with_locked_generator(
      *generator, [&](fp::FingerprintGenerator& g) { g.arguments.num_bits_per_feature = params.bits_per_feature; });
  return generator;
}

// Tests the settings alone, without a batch or a molecule. The checks run in order and the first
// failure is returned: with fp_size and bits_per_feature both 0, the caller hears of the empty
// fingerprint only.
Result<void, BatchValidationError> prepare_atom_pair_batch(const fp::AtomPairFingerprintParams& params,
                                                           std::string_view operation) {
  // Dresses a settings error as a batch error with one record error in it. The index 0 is only a
  // place to put it and does not mean that the first molecule failed; the "invalid configuration:
  // " prefix is what tells the two apart.
  auto refused = [&](FingerprintError error) -> Result<void, BatchValidationError> {
    BatchRecordError record = batch::record_error(0, operation, std::move(error));
    record.message_ = "invalid configuration: " + record.message_;
    return fail(batch::validation_error({std::move(record)}));
  };
  if (params.generator.fp_size == 0) return refused(FingerprintError::EmptyFingerprint{});
  // Only the success of the conversion matters here. The converted arguments are dropped, and each
  // record's call is given the original params again.
  if (auto arguments = fp::atom_pair_arguments_from_params(params.generator, 1); !arguments)
    return refused(std::move(arguments).error());
  // Unlike the Morgan builder, which stores a 0 as it is, the atom-pair lists refuse it before the
  // run.
  if (params.generator.bits_per_feature == 0)
    return refused(FingerprintError::InvalidArguments{"num_bits_per_feature must be greater than zero"});
  return {};
}

Result<FingerprintList<fp::Fingerprint>, BatchValidationError> batch_topological_torsion_fingerprints(
    const MoleculeBatch& batch, const fp::TopologicalTorsionFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control) {
  // The list is as long as the batch, and entry i belongs to record i: molecule, old failure,
  // molecule gives value, empty, value. Settings are not checked ahead here, so what the
  // single-molecule call refuses is reported per record.
  return detail::value_list<fp::Fingerprint>(
      batch, params, "batch.topological_torsion_fingerprint", "Computing Topological Torsion fingerprints", control,
      [&](const Molecule& m) { return topological_torsion_fingerprint(m, options, nullptr); });
}

Result<FingerprintList<fp::Fingerprint>, BatchValidationError> batch_morgan_fingerprints(
    const MoleculeBatch& batch, const fp::MorganParams& options,
    const std::optional<fp::MorganAtomInvariantsChoice>& atom_invariants,
    const std::optional<fp::MorganBondInvariants>& bond_invariants, const fp::MorganCallParams& call,
    const BatchQueryParams& params, RunControl* control) {
  // The lambda holds references to the caller's settings. That is enough because value_list
  // returns only after it has gathered every entry.
  return detail::value_list<fp::Fingerprint>(
      batch, params, "batch.morgan_fingerprint", k_morgan_message, control,
      [&](const Molecule& m) { return morgan_record(m, options, atom_invariants, bond_invariants, call, nullptr); });
}

Result<FingerprintList<fp::Fingerprint>, BatchValidationError> batch_morgan_fingerprints_from_params(
    const MoleculeBatch& batch, const fp::MorganFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control) {
  // Converted once for the whole run. The local must outlive the run, as the records read its
  // invariants and call settings by reference.
  const MorganGeneratorArguments arguments = morgan_generator_arguments_from_params(options);
  // No bond invariants are chosen for the generator on this path; custom bond values from the
  // params travel in arguments.call instead.
  return batch_morgan_fingerprints(batch, options.generator, arguments.atom_invariants, std::nullopt, arguments.call,
                                   params, control);
}

Result<FingerprintList<fp::Fingerprint>, BatchValidationError> batch_layered_fingerprints(
    const MoleculeBatch& batch, const fp::LayeredFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control) {
  // The return type is written out because the lambda has two kinds of return, the error passed on
  // by QM_TRY and the bare fingerprint.
  return detail::value_list<fp::Fingerprint>(
      batch, params, "batch.layered_fingerprint", "Computing Layered fingerprints", control,
      [&](const Molecule& m) -> Result<fp::Fingerprint, errors::LayeredFingerprintError> {
        QM_TRY(fp::LayeredFingerprintOutput out, layered_fingerprint(m, options));
        // Only the fingerprint is moved out. The rest of the layered output is released with each
        // record, so the list never holds it for the whole batch.
        return std::move(out.fingerprint);
      });
}

Result<FingerprintList<fp::Fingerprint>, BatchValidationError> batch_pattern_fingerprints(
    const MoleculeBatch& batch, const fp::PatternFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control) {
  return detail::value_list<fp::Fingerprint>(batch, params, "batch.pattern_fingerprint",
                                             "Computing Pattern fingerprints", control,
                                             [&](const Molecule& m) { return pattern_fingerprint(m, options); });
}

Result<FingerprintList<fp::Fingerprint>, BatchValidationError> batch_atom_pair_fingerprints(
    const MoleculeBatch& batch, const fp::AtomPairFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control) {
  // The null pointer asks for no additional output. The settings are checked under the same
  // operation name the records use, so both sorts of failure name this list.
  return atom_pair_list<fp::Fingerprint>(batch, options, params, "batch.atom_pair_fingerprint", control,
                                         [&](const Molecule& m) { return atom_pair_fingerprint(m, options, nullptr); });
}

Result<FingerprintList<fp::SparseCountFingerprint32>, BatchValidationError> batch_atom_pair_count_fingerprints(
    const MoleculeBatch& batch, const fp::AtomPairFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control) {
  // The template argument must fit what the single-molecule call returns, since value_list builds
  // its optional entry straight from that value. The same holds for the two sparse lists below.
  return atom_pair_list<fp::SparseCountFingerprint32>(
      batch, options, params, "batch.atom_pair_count_fingerprint", control,
      [&](const Molecule& m) { return atom_pair_count_fingerprint(m, options, nullptr); });
}

Result<FingerprintList<fp::SparseBitFingerprint>, BatchValidationError> batch_atom_pair_sparse_bit_fingerprints(
    const MoleculeBatch& batch, const fp::AtomPairFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control) {
  return atom_pair_list<fp::SparseBitFingerprint>(
      batch, options, params, "batch.atom_pair_sparse_bit_fingerprint", control,
      [&](const Molecule& m) { return atom_pair_sparse_fingerprint(m, options, nullptr); });
}

Result<FingerprintList<fp::SparseCountFingerprint>, BatchValidationError> batch_atom_pair_sparse_count_fingerprints(
    const MoleculeBatch& batch, const fp::AtomPairFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control) {
  return atom_pair_list<fp::SparseCountFingerprint>(
      batch, options, params, "batch.atom_pair_sparse_count_fingerprint", control,
      [&](const Molecule& m) { return atom_pair_sparse_count_fingerprint(m, options, nullptr); });
}

Result<FingerprintList<fp::LayeredFingerprintOutput>, BatchValidationError> batch_layered_fingerprints_with_output(
    const MoleculeBatch& batch, const fp::LayeredFingerprintParams& options, const BatchQueryParams& params,
    RunControl* control) {
  // Here the single-molecule result is kept whole, so its Result can be passed on as it is,
  // without the unwrapping that the plain layered list needs.
  return detail::value_list<fp::LayeredFingerprintOutput>(
      batch, params, "batch.layered_fingerprint_with_output", "Computing Layered fingerprints", control,
      [&](const Molecule& m) { return layered_fingerprint(m, options); });
}

Result<FingerprintList<BatchFingerprintOutput>, BatchValidationError> batch_morgan_fingerprints_with_output(
    const MoleculeBatch& batch, const fp::MorganParams& options,
    const std::optional<fp::MorganAtomInvariantsChoice>& atom_invariants,
    const std::optional<fp::MorganBondInvariants>& bond_invariants, const fp::MorganCallParams& call, bool collect,
    const BatchQueryParams& params, RunControl* control) {
  return detail::value_list<BatchFingerprintOutput>(
      batch, params, "batch.morgan_fingerprint_with_output", k_morgan_message, control,
      [&](const Molecule& m) -> Result<BatchFingerprintOutput, MorganReadError> {
        // A local of the record's call, so records worked on at the same time never write to the
        // same tables.
        auto output = collecting_output(collect);
        // The tables are filled during this call. If it fails, QM_TRY returns the error and the
        // partly filled output is dropped with the local.
        QM_TRY(fp::Fingerprint fingerprint,
               morgan_record(m, options, atom_invariants, bond_invariants, call, pointer_to(output)));
        // Moving the output is right only now that nothing holds the pointer into it any more.
        // With collect false an empty optional is moved, and the fingerprint comes without tables.
        return BatchFingerprintOutput{std::move(fingerprint), std::move(output), "Morgan"};
      });
}

Result<FingerprintList<BatchFingerprintOutput>, BatchValidationError> batch_morgan_fingerprints_with_output_from_params(
    const MoleculeBatch& batch, const fp::MorganFingerprintParams& options, bool collect,
    const BatchQueryParams& params, RunControl* control) {
  // The same conversion as in the plain list from params, so for equal options both lists build
  // their generators from the same settings.
  const MorganGeneratorArguments arguments = morgan_generator_arguments_from_params(options);
  return batch_morgan_fingerprints_with_output(batch, options.generator, arguments.atom_invariants, std::nullopt,
                                               arguments.call, collect, params, control);
}

Result<FingerprintList<BatchFingerprintOutput>, BatchValidationError> batch_atom_pair_fingerprints_with_output(
    const MoleculeBatch& batch, const fp::AtomPairFingerprintParams& options, bool collect,
    const BatchQueryParams& params, RunControl* control) {
  // Goes through the same settings check as the plain atom-pair lists, so asking for output does
  // not change which settings are refused.
  return atom_pair_list<BatchFingerprintOutput>(
      batch, options, params, "batch.atom_pair_fingerprint_with_output", control,
      [&](const Molecule& m) -> Result<BatchFingerprintOutput, errors::AtomPairReadError> {
        auto output = collecting_output(collect);
        // With collect false the pointer is null, which makes this the same call as in the plain
        // list.
        QM_TRY(fp::Fingerprint fingerprint, atom_pair_fingerprint(m, options, pointer_to(output)));
        return BatchFingerprintOutput{std::move(fingerprint), std::move(output), "AtomPair"};
      });
}

}  // namespace quillmere::facade
