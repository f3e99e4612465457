// Topological-torsion fingerprints: linear atom paths of a fixed length, each coded from its atom
// codes read in a canonical direction, packed into 64 bits or hashed and folded; the generator
// forms, the legacy forms and the raw torsion ids.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/fingerprints/additional_output.hpp"
#include "quillmere/fingerprints/generator.hpp"
#include "quillmere/fingerprints/values.hpp"

namespace quillmere::fingerprints {

using errors::FingerprintGeneratorError;
using errors::TopologicalTorsionPathScoreError;

/// The torsion generator settings; nothing is checked until a run.
struct TopologicalTorsionParams {
  std::uint32_t torsion_atom_count = 4;
  bool only_shortest_paths = false;
  bool include_chirality = false;
  bool count_simulation = true;
  std::uint32_t fp_size = 2048;
  std::uint32_t bits_per_feature = 1;
  std::vector<std::uint32_t> count_bounds{1, 2, 4, 8};

  friend bool operator==(const TopologicalTorsionParams&, const TopologicalTorsionParams&) = default;
};

/// One torsion call: the settings and the selections; absent lists differ from empty ones.
struct TopologicalTorsionFingerprintParams {
  TopologicalTorsionParams generator;
  std::optional<std::vector<std::uint32_t>> from_atoms;
  std::optional<std::vector<std::uint32_t>> ignore_atoms;
  std::optional<std::vector<std::uint32_t>> custom_atom_invariants;
  std::optional<std::vector<std::uint32_t>> custom_bond_invariants;  // accepted, not used by torsions
  std::int32_t conformer_id = -1;                                    // accepted, not used by torsions
  std::optional<AtomPairAtomInvariants> atom_invariants_generator;
  bool use_legacy_stereo_perception = true;

  friend bool operator==(const TopologicalTorsionFingerprintParams&,
                         const TopologicalTorsionFingerprintParams&) = default;
};

/// The selections of one call with a generator; absent lists differ from empty ones.
struct TopologicalTorsionCallParams {
  std::optional<std::vector<std::uint32_t>> from_atoms;
  std::optional<std::vector<std::uint32_t>> ignore_atoms;
  std::optional<std::vector<std::uint32_t>> custom_atom_invariants;
  std::optional<std::vector<std::uint32_t>> custom_bond_invariants;  // accepted, not used by torsions
  std::int32_t conformer_id = -1;                                    // accepted, not used by torsions
  bool use_legacy_stereo_perception = true;

  /// The call selections, borrowing this record's lists.
  [[nodiscard]] FingerprintCallArguments call_arguments() const noexcept;

  friend bool operator==(const TopologicalTorsionCallParams&, const TopologicalTorsionCallParams&) = default;
};

/// The settings and selections of the legacy forms.
struct LegacyTopologicalTorsionParams {
  std::uint32_t torsion_atom_count = 4;
  bool include_chirality = false;
  std::uint32_t fp_size = 2048;
  std::uint32_t bits_per_entry = 4;
  std::optional<std::vector<std::uint32_t>> from_atoms;
  std::optional<std::vector<std::uint32_t>> ignore_atoms;
  std::optional<std::vector<std::uint32_t>> custom_atom_invariants;

  friend bool operator==(const LegacyTopologicalTorsionParams&, const LegacyTopologicalTorsionParams&) = default;
};

/// The codes in canonical order packed 9 bits apiece (11 with chirality), the first code lowest.
/// Fails with `InvalidArguments` for no codes and for more codes than 64 bits can start.
[[nodiscard]] Result<std::uint64_t, FingerprintError> topological_torsion_code(std::span<const std::uint32_t> codes,
                                                                               bool include_chirality);
/// The codes in canonical order folded into one 32-bit hash.
[[nodiscard]] std::uint32_t hashed_topological_torsion_code(std::span<const std::uint32_t> codes) noexcept;

/// The four generator results. `molecule` holds prepared valence rows and ring information;
/// `output`, when given, is reset and filled. Every failure is a `FingerprintGeneratorError`.
[[nodiscard]] Result<Fingerprint, FingerprintGeneratorError> topological_torsion_fingerprint(
    const core::MoleculeRef& molecule, const TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseCountFingerprint32, FingerprintGeneratorError> topological_torsion_count_fingerprint(
    const core::MoleculeRef& molecule, const TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseBitFingerprint, FingerprintGeneratorError> topological_torsion_sparse_fingerprint(
    const core::MoleculeRef& molecule, const TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseCountFingerprint, FingerprintGeneratorError> topological_torsion_sparse_count_fingerprint(
    const core::MoleculeRef& molecule, const TopologicalTorsionFingerprintParams& params,
    FingerprintAdditionalOutput* output);

/// The four results of a torsion generator's settings (`kind` holds its torsion arguments,
/// `atom_invariants` the atom-pair choice or none), which are used as they stand: nothing refused
/// at construction is checked again, so the run reports what the settings lead to.
[[nodiscard]] Result<Fingerprint, FingerprintGeneratorError> topological_torsion_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    bool use_legacy_stereo_perception, FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseCountFingerprint32, FingerprintGeneratorError>
topological_torsion_count_fingerprint_with_generator(const FingerprintGenerator& generator,
                                                     const core::MoleculeRef& molecule,
                                                     const FingerprintCallArguments& call,
                                                     bool use_legacy_stereo_perception,
                                                     FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseBitFingerprint, FingerprintGeneratorError>
topological_torsion_sparse_fingerprint_with_generator(const FingerprintGenerator& generator,
                                                      const core::MoleculeRef& molecule,
                                                      const FingerprintCallArguments& call,
                                                      bool use_legacy_stereo_perception,
                                                      FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseCountFingerprint, FingerprintGeneratorError>
topological_torsion_sparse_count_fingerprint_with_generator(const FingerprintGenerator& generator,
                                                            const core::MoleculeRef& molecule,
                                                            const FingerprintCallArguments& call,
                                                            bool use_legacy_stereo_perception,
                                                            FingerprintAdditionalOutput* output);

/// The legacy forms: bits laid out in entry blocks of `bits_per_entry`, counts hashed into
/// `fp_size`, and the unhashed torsion codes with their counts.
[[nodiscard]] Result<Fingerprint, FingerprintGeneratorError> legacy_topological_torsion_fingerprint(
    const core::MoleculeRef& molecule, const LegacyTopologicalTorsionParams& params);
[[nodiscard]] Result<SparseCountFingerprint, FingerprintGeneratorError> legacy_topological_torsion_count_fingerprint(
    const core::MoleculeRef& molecule, const LegacyTopologicalTorsionParams& params);
[[nodiscard]] Result<SparseCountFingerprint, FingerprintGeneratorError>
legacy_topological_torsion_sparse_count_fingerprint(const core::MoleculeRef& molecule,
                                                    const LegacyTopologicalTorsionParams& params);

/// The unhashed torsion codes of paths of `torsion_atom_count` atoms, without chirality,
/// ascending, each repeated as often as it occurs.
[[nodiscard]] Result<std::vector<std::uint64_t>, FingerprintGeneratorError> topological_torsion_ids(
    const core::MoleculeRef& molecule, std::uint32_t torsion_atom_count);

/// The packed code of the first `size` atoms of `path`: the end atoms count one branch less, the
/// inner ones two. With `atom_codes` (one per atom) those codes, lowered by that subtraction, are
/// packed; without, each code is computed from the molecule (with its explicit valence when the view
/// holds prepared valence rows). Checks in order: `ZeroSize`, `ShortPath`,
/// `ShortAtomCodes`, then per position `AtomIndexOutOfRange` and `AtomCodeUnderflow` (given codes)
/// or `InvalidTopology` once and `AtomCode` (computed codes), and `PackedCode` last.
[[nodiscard]] Result<std::uint64_t, TopologicalTorsionPathScoreError> topological_torsion_path_score(
    const core::MoleculeRef& molecule, std::span<const std::uint64_t> path, std::uint64_t size,
    std::optional<std::span<const std::uint32_t>> atom_codes);

}  // namespace quillmere::fingerprints
