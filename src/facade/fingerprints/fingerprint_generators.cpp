// Single and bulk fingerprints with a shared generator: preparation, the generator's lock, and
// the per-molecule run of the requested form.
#include "quillmere/facade/fingerprints/fingerprint_generators.hpp"

#include "fingerprints/fingerprint_view.hpp"
#include "quillmere/core/graph/worker_threads.hpp"
#include "quillmere/fingerprints/fingerprint_bulk.hpp"
#include "quillmere/fingerprints/morgan.hpp"
#include "quillmere/fingerprints/topological_torsion.hpp"

namespace quillmere::facade {
namespace {

namespace fp = fingerprints;
using errors::FingerprintGeneratorError;
using errors::FingerprintWorkerError;
using errors::MorganGeneratorError;
using errors::MorganReadError;
using errors::TopologicalTorsionReadError;
using fp::BulkWorkerFailure;

// The form is chosen at compile time. The branches return different types, and if constexpr drops
// those that do not match F, so only the one that fits FormValue<F> is instantiated. With plain if
// statements the others would have to convert as well.
template <FingerprintForm F>
Result<FormValue<F>, MorganGeneratorError> morgan_form(const fp::FingerprintGenerator& g, const core::MoleculeRef& m,
                                                       const fp::FingerprintCallArguments& call,
                                                       fp::FingerprintAdditionalOutput* output) {
  if constexpr (F == FingerprintForm::Dense) return fp::morgan_dense_fingerprint(g, m, call, output);
  if constexpr (F == FingerprintForm::Count) return fp::morgan_count_fingerprint_with_generator(g, m, call, output);
  if constexpr (F == FingerprintForm::Sparse) return fp::morgan_sparse_fingerprint_with_generator(g, m, call, output);
  if constexpr (F == FingerprintForm::SparseCount)
    return fp::morgan_sparse_count_fingerprint_with_generator(g, m, call, output);
}

// Same selection as morgan_form, with the legacy stereo flag handed on as an extra argument. A new
// form needs a branch in both functions.
template <FingerprintForm F>
Result<FormValue<F>, FingerprintGeneratorError> torsion_form(const fp::FingerprintGenerator& g,
                                                             const core::MoleculeRef& m,
                                                             const fp::FingerprintCallArguments& call, bool legacy,
                                                             fp::FingerprintAdditionalOutput* output) {
  if constexpr (F == FingerprintForm::Dense)
    return fp::topological_torsion_fingerprint_with_generator(g, m, call, legacy, output);
  if constexpr (F == FingerprintForm::Count)
    return fp::topological_torsion_count_fingerprint_with_generator(g, m, call, legacy, output);
  if constexpr (F == FingerprintForm::Sparse)
    return fp::topological_torsion_sparse_fingerprint_with_generator(g, m, call, legacy, output);
  if constexpr (F == FingerprintForm::SparseCount)
    return fp::topological_torsion_sparse_count_fingerprint_with_generator(g, m, call, legacy, output);
}

// What differs between the two generator families: the family error, the run error's lock and
// worker variants, and the per-molecule run.
struct MorganFamily {
  using Error = MorganReadError;
  using RunError = MorganGeneratorError;
  static RunError poisoned() { return MorganGeneratorError::StatePoisoned{}; }
  // Morgan errors keep worker failures one level down, inside FingerprintWorkerError, while the
  // torsion errors have a variant of their own for each. This is why the shared templates ask the
  // family to build them.
  static RunError thread_count(errors::ThreadCountError e) {
    return MorganGeneratorError::Worker{FingerprintWorkerError::ThreadCount{std::move(e)}};
  }
  // Takes the failure by value so that the system error can be moved out; only a failed thread
  // start carries it on.
  static RunError worker(BulkWorkerFailure f) {
    switch (f.kind) {
      case BulkWorkerFailure::Kind::ThreadSpawn:
        return MorganGeneratorError::Worker{FingerprintWorkerError::ThreadSpawn{std::move(f.os_error)}};
      case BulkWorkerFailure::Kind::Panic:
        return MorganGeneratorError::Worker{FingerprintWorkerError::Panic{}};
      // Leaves the switch for the return below it, so the function returns a value on each path,
      // and a kind without a case of its own is reported as a protocol error.
      case BulkWorkerFailure::Kind::Protocol:
        break;
    }
    return MorganGeneratorError::Worker{FingerprintWorkerError::Protocol{}};
  }
};

// Must offer the same member names as MorganFamily, because single_call and bulk_call use either
// one through them. The legacy stereo flag is not part of the family; it travels in the run
// lambda.
struct TorsionFamily {
  using Error = TopologicalTorsionReadError;
  using RunError = FingerprintGeneratorError;
  static RunError poisoned() { return FingerprintGeneratorError::StatePoisoned{}; }
  static RunError thread_count(errors::ThreadCountError e) {
    return FingerprintGeneratorError::ThreadCount{std::move(e)};
  }
  static RunError worker(BulkWorkerFailure f) {
    switch (f.kind) {
      case BulkWorkerFailure::Kind::ThreadSpawn:
        return FingerprintGeneratorError::ThreadSpawn{std::move(f.os_error)};
      case BulkWorkerFailure::Kind::Panic:
        return FingerprintGeneratorError::WorkerPanic{};
      case BulkWorkerFailure::Kind::Protocol:
        break;
    }
    return FingerprintGeneratorError::WorkerProtocol{};
  }
};

// Prepares the molecule before asking for the generator, so the lock is not held during a ring
// search and a preparation error is reported ahead of a poisoned generator.
template <class Family, class T, class Run>
Result<T, typename Family::Error> single_call(const Molecule& molecule, fp::SharedGeneratorState& generator, Run run) {
  using Error = typename Family::Error;
  // Holds rings found for this call. The view may point into it, so it has to stay in place until
  // the run has finished.
  std::optional<core::SourceRingInfo> computed_rings;
  auto view = detail::fingerprint_view(molecule, computed_rings);
  if (!view) return fail(Error{typename Error::Preparation{std::move(view).error()}});
  // The callback hands its result out through this variable. The optional tells whether the run
  // took place at all, and the Result inside tells whether it succeeded.
  std::optional<Result<T, typename Family::RunError>> value;
  // A false return is reported as a poisoned generator. Past this point the callback has run, so
  // `value` is filled and may be dereferenced.
  if (!fp::with_read_locked_generator(generator,
                                      [&](const fp::FingerprintGenerator& g) { value.emplace(run(g, *view)); }))
    return fail(Error{typename Error::Generator{Family::poisoned()}});
  if (!*value) return fail(Error{typename Error::Generator{std::move(*value).error()}});
  // The first star opens the optional and the second the Result; moving first lets the fingerprint
  // be moved out and not copied.
  return **std::move(value);
}

// Works in two phases: all molecules are prepared on the calling thread, then the batch runs under
// one read lock. If one molecule cannot be prepared, the whole call fails and no fingerprints are
// returned.
template <class Family, class T, class Run>
Result<std::vector<std::optional<T>>, typename Family::Error> bulk_call(std::span<const Molecule* const> molecules,
                                                                        fp::SharedGeneratorState& generator,
                                                                        std::int32_t num_threads, Run run) {
  using Error = typename Family::Error;
  using RunError = typename Family::RunError;
  // Every molecule is prepared once, here, so the workers never touch a molecule's cache. The
  // rings found for a molecule stay in `computed` (sized in advance: the views point into it).
  std::vector<std::optional<core::SourceRingInfo>> computed(molecules.size());
  // Keeps one entry per input position. A null molecule leaves its entry empty, so the positions
  // still match the input.
  std::vector<std::optional<core::MoleculeRef>> entries(molecules.size());
  constexpr std::size_t k_ahead = 8;
  for (std::size_t k = 0; k < molecules.size(); ++k) {
    // Prefetches the molecule eight places ahead while the current one is prepared. With 10
    // molecules, round 0 prefetches number 8 and round 1 number 9, and later rounds have none
    // left. The bound is tested before the element is read.
    if (k + k_ahead < molecules.size() && molecules[k + k_ahead] != nullptr)
      detail::prefetch_fingerprint_view(*molecules[k + k_ahead]);
    // The null test comes after the prefetch on purpose of order: a gap at k must not cost the
    // molecule at k + 8 its prefetch.
    if (molecules[k] == nullptr) continue;
    auto view = detail::fingerprint_view(*molecules[k], computed[k]);
    if (!view) return fail(Error{typename Error::Preparation{std::move(view).error()}});
    entries[k].emplace(*view);
  }
  // Filled on both paths of the callback, with a thread count error or with the result of the
  // batch, so it can be dereferenced once the lock is known to have been taken.
  std::optional<Result<std::vector<std::optional<T>>, RunError>> outcome;
  const bool locked = fp::with_read_locked_generator(generator, [&](const fp::FingerprintGenerator& g) {
    // The thread count is resolved only under the lock, so a poisoned generator is reported before
    // an unusable thread count.
    auto workers = core::resolve_thread_count(num_threads);
    if (!workers) {
      outcome.emplace(fail(Family::thread_count(std::move(workers).error())));
      return;
    }
    // The batch finishes inside the callback, so the references to the generator, the entries and
    // `run` stay valid for the workers. They share one generator, so `run` must not keep state
    // that changes between molecules.
    outcome.emplace(fp::run_fingerprint_bulk<T, RunError>(
        entries, *workers, [&](const core::MoleculeRef& m) { return run(g, m); },
        [](BulkWorkerFailure f) { return Family::worker(std::move(f)); }));
  });
  // This test has to come first: without the lock the callback did not run and `outcome` is still
  // empty.
  if (!locked) return fail(Error{typename Error::Generator{Family::poisoned()}});
  if (!*outcome) return fail(Error{typename Error::Generator{std::move(*outcome).error()}});
  return **std::move(outcome);
}

}  // namespace

// The lambda captures the arguments by reference, which holds because single_call uses it before
// it returns.
template <FingerprintForm F>
Result<FormValue<F>, MorganReadError> morgan_fingerprint_with_generator(const Molecule& molecule,
                                                                        fp::SharedGeneratorState& generator,
                                                                        const fp::FingerprintCallArguments& call,
                                                                        fp::FingerprintAdditionalOutput* output) {
  return single_call<MorganFamily, FormValue<F>>(
      molecule, generator, [&](const auto& g, const auto& m) { return morgan_form<F>(g, m, call, output); });
}

template <FingerprintForm F>
Result<FormValue<F>, TopologicalTorsionReadError> topological_torsion_fingerprint_with_generator(
    const Molecule& molecule, fp::SharedGeneratorState& generator, const fp::FingerprintCallArguments& call,
    bool use_legacy_stereo_perception, fp::FingerprintAdditionalOutput* output) {
  return single_call<TorsionFamily, FormValue<F>>(molecule, generator, [&](const auto& g, const auto& m) {
    return torsion_form<F>(g, m, call, use_legacy_stereo_perception, output);
  });
}

// Bulk runs use default call arguments and collect no additional output; a caller who needs either
// has to use the single form.
template <FingerprintForm F>
Result<std::vector<std::optional<FormValue<F>>>, MorganReadError> morgan_fingerprints_bulk(
    std::span<const Molecule* const> molecules, fp::SharedGeneratorState& generator, std::int32_t num_threads) {
  return bulk_call<MorganFamily, FormValue<F>>(molecules, generator, num_threads, [](const auto& g, const auto& m) {
    return morgan_form<F>(g, m, fp::FingerprintCallArguments{}, nullptr);
  });
}

template <FingerprintForm F>
Result<std::vector<std::optional<FormValue<F>>>, TopologicalTorsionReadError> topological_torsion_fingerprints_bulk(
    std::span<const Molecule* const> molecules, fp::SharedGeneratorState& generator, std::int32_t num_threads) {
  return bulk_call<TorsionFamily, FormValue<F>>(molecules, generator, num_threads, [](const auto& g, const auto& m) {
    // The legacy stereo flag is fixed to true here. A single call has to pass true as well to run
    // with the same setting as the bulk form.
    return torsion_form<F>(g, m, fp::FingerprintCallArguments{}, true, nullptr);
  });
}

// The templates are defined in a source file, so other translation units can link only against the
// instantiations made here. The signatures must match the definitions above exactly.
#define QM_FINGERPRINT_FORM(F)                                                                                  \
  template Result<FormValue<F>, MorganReadError> morgan_fingerprint_with_generator<F>(                          \
      const Molecule&, fp::SharedGeneratorState&, const fp::FingerprintCallArguments&,                          \
      fp::FingerprintAdditionalOutput*);                                                                        \
  template Result<FormValue<F>, TopologicalTorsionReadError> topological_torsion_fingerprint_with_generator<F>( \
      const Molecule&, fp::SharedGeneratorState&, const fp::FingerprintCallArguments&, bool,                    \
      fp::FingerprintAdditionalOutput*);                                                                        \
  template Result<std::vector<std::optional<FormValue<F>>>, MorganReadError> morgan_fingerprints_bulk<F>(       \
      std::span<const Molecule* const>, fp::SharedGeneratorState&, std::int32_t);                               \
  template Result<std::vector<std::optional<FormValue<F>>>, TopologicalTorsionReadError>                        \
  topological_torsion_fingerprints_bulk<F>(std::span<const Molecule* const>, fp::SharedGeneratorState&, std::int32_t);
// One line per form. A form added to the enumeration needs a line here and a branch in morgan_form
// and torsion_form.
QM_FINGERPRINT_FORM(FingerprintForm::Dense)
QM_FINGERPRINT_FORM(FingerprintForm::Count)
QM_FINGERPRINT_FORM(FingerprintForm::Sparse)
QM_FINGERPRINT_FORM(FingerprintForm::SparseCount)
#undef QM_FINGERPRINT_FORM

}  // namespace quillmere::facade
