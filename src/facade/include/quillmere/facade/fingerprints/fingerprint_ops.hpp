// Generator-based fingerprints of a Molecule from a parameter record: the molecule's prepared
// valence and ring information, then one run for the record.
#pragma once

#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/value/molecule.hpp"
#include "quillmere/fingerprints/additional_output.hpp"
#include "quillmere/fingerprints/atom_pair.hpp"
#include "quillmere/fingerprints/morgan_params.hpp"
#include "quillmere/fingerprints/path_fingerprints.hpp"
#include "quillmere/fingerprints/substructure_fingerprints.hpp"
#include "quillmere/fingerprints/topological_torsion.hpp"
#include "quillmere/fingerprints/values.hpp"

namespace quillmere::facade {

/// The four Morgan results of `molecule` for `params`, filling `output` when given. The molecule
/// must hold prepared valence rows (`Preparation` `MissingPreparedValence`); its cached ring
/// information is used when valid, else rings are found for the call (`Preparation`
/// `RingPreparation`). Every other failure is `Generator`. The molecule is only read.
[[nodiscard]] Result<fingerprints::Fingerprint, errors::MorganReadError> morgan_fingerprint_from_params(
    const Molecule& molecule, const fingerprints::MorganFingerprintParams& params,
    fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseCountFingerprint32, errors::MorganReadError>
morgan_count_fingerprint_from_params(const Molecule& molecule, const fingerprints::MorganFingerprintParams& params,
                                     fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseBitFingerprint, errors::MorganReadError> morgan_sparse_fingerprint_from_params(
    const Molecule& molecule, const fingerprints::MorganFingerprintParams& params,
    fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseCountFingerprint, errors::MorganReadError>
morgan_sparse_count_fingerprint_from_params(const Molecule& molecule,
                                            const fingerprints::MorganFingerprintParams& params,
                                            fingerprints::FingerprintAdditionalOutput* output);

/// The atom-pair and torsion results, prepared as the Morgan ones: `Preparation` for a molecule
/// without prepared valence or whose rings cannot be found, `Generator` for every run failure.
[[nodiscard]] Result<fingerprints::Fingerprint, errors::AtomPairReadError> atom_pair_fingerprint(
    const Molecule& molecule, const fingerprints::AtomPairFingerprintParams& params,
    fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseCountFingerprint32, errors::AtomPairReadError> atom_pair_count_fingerprint(
    const Molecule& molecule, const fingerprints::AtomPairFingerprintParams& params,
    fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseBitFingerprint, errors::AtomPairReadError> atom_pair_sparse_fingerprint(
    const Molecule& molecule, const fingerprints::AtomPairFingerprintParams& params,
    fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseCountFingerprint, errors::AtomPairReadError>
atom_pair_sparse_count_fingerprint(const Molecule& molecule, const fingerprints::AtomPairFingerprintParams& params,
                                   fingerprints::FingerprintAdditionalOutput* output);

[[nodiscard]] Result<fingerprints::Fingerprint, errors::TopologicalTorsionReadError> topological_torsion_fingerprint(
    const Molecule& molecule, const fingerprints::TopologicalTorsionFingerprintParams& params,
    fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseCountFingerprint32, errors::TopologicalTorsionReadError>
topological_torsion_count_fingerprint(const Molecule& molecule,
                                      const fingerprints::TopologicalTorsionFingerprintParams& params,
                                      fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseBitFingerprint, errors::TopologicalTorsionReadError>
topological_torsion_sparse_fingerprint(const Molecule& molecule,
                                       const fingerprints::TopologicalTorsionFingerprintParams& params,
                                       fingerprints::FingerprintAdditionalOutput* output);
[[nodiscard]] Result<fingerprints::SparseCountFingerprint, errors::TopologicalTorsionReadError>
topological_torsion_sparse_count_fingerprint(const Molecule& molecule,
                                             const fingerprints::TopologicalTorsionFingerprintParams& params,
                                             fingerprints::FingerprintAdditionalOutput* output);

[[nodiscard]] Result<fingerprints::Fingerprint, errors::TopologicalTorsionReadError>
legacy_topological_torsion_fingerprint(const Molecule& molecule,
                                       const fingerprints::LegacyTopologicalTorsionParams& params);
[[nodiscard]] Result<fingerprints::SparseCountFingerprint, errors::TopologicalTorsionReadError>
legacy_topological_torsion_count_fingerprint(const Molecule& molecule,
                                             const fingerprints::LegacyTopologicalTorsionParams& params);
[[nodiscard]] Result<fingerprints::SparseCountFingerprint, errors::TopologicalTorsionReadError>
legacy_topological_torsion_sparse_count_fingerprint(const Molecule& molecule,
                                                    const fingerprints::LegacyTopologicalTorsionParams& params);
/// The raw torsion codes of `torsion_atom_count`-atom paths, ascending with repeats.
[[nodiscard]] Result<std::vector<std::uint64_t>, errors::TopologicalTorsionReadError> topological_torsion_ids(
    const Molecule& molecule, std::uint32_t torsion_atom_count);

/// The path fingerprint of the molecule's topology as it stands (no cached state is read).
[[nodiscard]] Result<fingerprints::TopologicalFingerprintOutput, errors::TopologicalFingerprintError>
topological_fingerprint(const Molecule& molecule, const fingerprints::TopologicalFingerprintParams& params,
                        const fingerprints::TopologicalFingerprintOutputRequest& request);
/// The layered fingerprint, with the molecule's cached ring information when it holds valid rings.
[[nodiscard]] Result<fingerprints::LayeredFingerprintOutput, errors::LayeredFingerprintError> layered_fingerprint(
    const Molecule& molecule, const fingerprints::LayeredFingerprintParams& params);
/// The MACCS keys (public 166-bit form, or the raw 167-bit one) and the pattern fingerprint, with the
/// molecule's cached ring information and valence rows when it holds them valid.
[[nodiscard]] Result<fingerprints::Fingerprint, errors::MaccsFingerprintError> maccs_fingerprint(
    const Molecule& molecule, const fingerprints::MaccsFingerprintParams& params);
[[nodiscard]] Result<fingerprints::Fingerprint, errors::MaccsFingerprintError> maccs_raw_fingerprint(
    const Molecule& molecule);
[[nodiscard]] Result<fingerprints::Fingerprint, errors::PatternFingerprintError> pattern_fingerprint(
    const Molecule& molecule, const fingerprints::PatternFingerprintParams& params);
/// The molecular hash over CIP-style ranks from the prepared valence rows (`EmptyMolecule` first,
/// then `MissingPreparedValence`, `CipRanks`), or over the caller's ranks.
[[nodiscard]] Result<std::uint64_t, errors::MoleculeHashError> molecular_hash(const Molecule& molecule);
[[nodiscard]] Result<std::uint64_t, errors::MoleculeHashError> molecular_hash_with_ranks(
    const Molecule& molecule, std::span<const std::uint32_t> ranks);

}  // namespace quillmere::facade
