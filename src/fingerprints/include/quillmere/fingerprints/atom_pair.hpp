// Atom-pair fingerprints: every pair of atoms with the distance between them, packed into a 23-bit
// code (27 with chirality) or hashed into a folded space, in the four result kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/fingerprints/additional_output.hpp"
#include "quillmere/fingerprints/generator.hpp"
#include "quillmere/fingerprints/values.hpp"

namespace quillmere::fingerprints {

using errors::FingerprintComputeError;

/// The atom-pair generator settings; nothing is checked until a run.
struct AtomPairParams {
  std::uint32_t min_distance = 1;
  std::uint32_t max_distance = 30;
  bool include_chirality = false;
  bool use_2d = true;  // topological distances; false: floored distances of a conformer
  bool count_simulation = true;
  std::uint32_t fp_size = 2048;
  std::uint32_t bits_per_feature = 1;
  std::vector<std::uint32_t> count_bounds{1, 2, 4, 8};

  friend bool operator==(const AtomPairParams&, const AtomPairParams&) = default;
};

/// One atom-pair (or torsion) call: the settings and the selections; absent lists differ from empty.
struct AtomPairFingerprintParams {
  AtomPairParams generator;
  std::optional<std::vector<std::uint32_t>> from_atoms;
  std::optional<std::vector<std::uint32_t>> ignore_atoms;
  std::optional<std::vector<std::uint32_t>> custom_atom_invariants;
  std::optional<std::vector<std::uint32_t>> custom_bond_invariants;  // accepted, not used by pairs
  std::int32_t conformer_id = -1;
  std::optional<AtomPairAtomInvariants> atom_invariants_generator;
  bool use_legacy_stereo_perception = true;

  [[nodiscard]] FingerprintCallArguments call_arguments() const noexcept;

  friend bool operator==(const AtomPairFingerprintParams&, const AtomPairFingerprintParams&) = default;
};

/// The common arguments of `params`; refuses `bits_per_feature` 0 ("numBitsPerFeature must be >0"),
/// count simulation without bounds ("bad count bounds provided") and `max_distance` below
/// `min_distance` ("bad distances provided"), as `PreconditionViolation`.
[[nodiscard]] Result<FingerprintArguments, FingerprintError> atom_pair_arguments_from_params(
    const AtomPairParams& params, std::uint32_t bits_per_feature);

/// The four atom-pair results. `molecule` holds prepared valence rows and ring information (and
/// coordinates for 3D distances); `output`, when given, is reset and filled. Every failure is a
/// `FingerprintComputeError`; `output` may then hold partial entries.
[[nodiscard]] Result<Fingerprint, FingerprintComputeError> atom_pair_fingerprint(
    const core::MoleculeRef& molecule, const AtomPairFingerprintParams& params, FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseCountFingerprint32, FingerprintComputeError> atom_pair_count_fingerprint(
    const core::MoleculeRef& molecule, const AtomPairFingerprintParams& params, FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseBitFingerprint, FingerprintComputeError> atom_pair_sparse_fingerprint(
    const core::MoleculeRef& molecule, const AtomPairFingerprintParams& params, FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseCountFingerprint, FingerprintComputeError> atom_pair_sparse_count_fingerprint(
    const core::MoleculeRef& molecule, const AtomPairFingerprintParams& params, FingerprintAdditionalOutput* output);

}  // namespace quillmere::fingerprints
