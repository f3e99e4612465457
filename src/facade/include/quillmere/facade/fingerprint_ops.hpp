// Morgan fingerprints of a Molecule from a parameter record: the molecule's prepared valence and
// ring information, then one run of the generator for the record.
#pragma once

#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/molecule.hpp"
#include "quillmere/fingerprints/additional_output.hpp"
#include "quillmere/fingerprints/morgan_params.hpp"
#include "quillmere/fingerprints/values.hpp"

namespace quillmere::facade {

/// The four Morgan results of `molecule` for `params`, filling `output` when given. The molecule
/// must hold prepared valence rows (`Preparation` `MissingPreparedValence`); its cached ring
/// information is used when valid, else rings are found for the call (`Preparation`
/// `RingPreparation`). Every other failure is `Generator`. The molecule is only read.
[[nodiscard]] Result<fingerprints::Fingerprint, errors::MorganReadError> morgan_fingerprint_from_params(
    const Molecule& molecule, const fingerprints::MorganFingerprintParams& params,
    fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseCountFingerprint32, errors::MorganReadError> morgan_count_fingerprint_from_params(
    const Molecule& molecule, const fingerprints::MorganFingerprintParams& params,
    fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseBitFingerprint, errors::MorganReadError> morgan_sparse_fingerprint_from_params(
    const Molecule& molecule, const fingerprints::MorganFingerprintParams& params,
    fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseCountFingerprint, errors::MorganReadError>
morgan_sparse_count_fingerprint_from_params(const Molecule& molecule, const fingerprints::MorganFingerprintParams& params,
                                            fingerprints::FingerprintAdditionalOutput* output);

}  // namespace quillmere::facade
