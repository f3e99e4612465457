// Fingerprints of a Molecule, or of a list of them, with a shared generator: the molecules are
// prepared first, then the generator's lock is held for the whole computation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/fingerprints/additional_output.hpp"
#include "quillmere/fingerprints/generator_state.hpp"
#include "quillmere/fingerprints/values.hpp"

namespace quillmere::facade {

/// The four result kinds of a generator: dense bits, folded counts, sparse bits, unfolded counts.
enum class FingerprintForm : std::uint8_t { Dense, Count, Sparse, SparseCount };

template <FingerprintForm F>
struct FormValueOf;
template <>
struct FormValueOf<FingerprintForm::Dense> {
  using type = fingerprints::Fingerprint;
};
template <>
struct FormValueOf<FingerprintForm::Count> {
  using type = fingerprints::SparseCountFingerprint32;
};
template <>
struct FormValueOf<FingerprintForm::Sparse> {
  using type = fingerprints::SparseBitFingerprint;
};
template <>
struct FormValueOf<FingerprintForm::SparseCount> {
  using type = fingerprints::SparseCountFingerprint;
};
template <FingerprintForm F>
using FormValue = typename FormValueOf<F>::type;

/// One molecule with the generator's current settings: preparation as for the parameter-record
/// forms (`Preparation`), then the run under the generator's lock (`Generator`, with
/// `StatePoisoned` when a former holder failed inside). `output`, when given, is filled.
template <FingerprintForm F>
[[nodiscard]] Result<FormValue<F>, errors::MorganReadError> morgan_fingerprint_with_generator(
    const Molecule& molecule, fingerprints::SharedGeneratorState& generator,
    const fingerprints::FingerprintCallArguments& call, fingerprints::FingerprintAdditionalOutput* output);
template <FingerprintForm F>
[[nodiscard]] Result<FormValue<F>, errors::TopologicalTorsionReadError> topological_torsion_fingerprint_with_generator(
    const Molecule& molecule, fingerprints::SharedGeneratorState& generator,
    const fingerprints::FingerprintCallArguments& call, bool use_legacy_stereo_perception,
    fingerprints::FingerprintAdditionalOutput* output);

/// A list of molecules (a null entry is a gap and gives nothing), without call selections or
/// output. In order: every molecule is prepared (the first failure ends the call), the lock is
/// taken for the rest of the call (`StatePoisoned`), `num_threads` below 1 is refused
/// (`ThreadCount`), then one thread computes in order or exactly `num_threads` workers compute
/// every num_threads-th molecule; the failure reported is that of the lowest failing index.
template <FingerprintForm F>
[[nodiscard]] Result<std::vector<std::optional<FormValue<F>>>, errors::MorganReadError> morgan_fingerprints_bulk(
    std::span<const Molecule* const> molecules, fingerprints::SharedGeneratorState& generator,
    std::int32_t num_threads);
template <FingerprintForm F>
[[nodiscard]] Result<std::vector<std::optional<FormValue<F>>>, errors::TopologicalTorsionReadError>
topological_torsion_fingerprints_bulk(std::span<const Molecule* const> molecules,
                                      fingerprints::SharedGeneratorState& generator, std::int32_t num_threads);

}  // namespace quillmere::facade
