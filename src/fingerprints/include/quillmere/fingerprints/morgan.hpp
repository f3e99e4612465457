// Morgan fingerprints: atom and bond invariants, circular environments and the four result kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/fingerprints/additional_output.hpp"
#include "quillmere/fingerprints/generator.hpp"
#include "quillmere/fingerprints/values.hpp"

namespace quillmere::fingerprints {

/// One emitted environment: its id, its centre atom and how many times it was grown.
struct MorganEnvironment {
  std::uint32_t id = 0;
  std::uint32_t atom = 0;
  std::uint32_t radius = 0;

  /// The id the counting step folds and counts.
  [[nodiscard]] std::uint64_t raw_id() const noexcept { return id; }

  friend bool operator==(const MorganEnvironment&, const MorganEnvironment&) = default;
};

/// One invariant per atom: element, total degree, total hydrogens, formal charge, mass difference
/// to the standard atomic weight and, with `include_ring_membership`, whether the atom is in a
/// ring. A missing or negative implicit hydrogen row is `Valence`; ring membership without
/// initialised rings is `Fingerprint` (`PreconditionViolation`).
[[nodiscard]] Result<std::vector<std::uint32_t>, MorganGeneratorError> morgan_connectivity_invariants(
    const core::MoleculeRef& molecule, bool include_ring_membership);

/// The invariants of the generator's atom-invariant choice; no choice gives an empty list.
[[nodiscard]] Result<std::vector<std::uint32_t>, MorganGeneratorError> compute_atom_invariants(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule);

/// One invariant per bond, at the bond's index.
[[nodiscard]] std::vector<std::uint32_t> compute_morgan_bond_invariants(std::span<const model::Bond> bonds,
                                                                        const MorganBondInvariants& choice);

/// The environments in emission order: every included atom at radius 0 in atom order, then each
/// layer's surviving environments in the layer's sorted order. Atom invariants and bond
/// invariants must cover every atom and bond (`PreconditionViolation` "bad atom invariants size",
/// "bad bond invariants size"; an absent bond list is that failure too); a `from_atoms` index that
/// is no atom and a non-empty `ignore_atoms`, which Morgan environments cannot honour, are refused
/// with `InvalidArguments` before anything is computed.
[[nodiscard]] Result<std::vector<MorganEnvironment>, MorganGeneratorError> morgan_environments(
    const core::MoleculeRef& molecule, const MorganArguments& arguments, bool include_chirality,
    const FingerprintCallArguments& call, std::span<const std::uint32_t> atom_invariants,
    std::optional<std::span<const std::uint32_t>> bond_invariants);

/// The four Morgan results of one molecule. `molecule` has its prepared valence rows and ring
/// information; `output`, when given, is reset for the molecule and filled for each recorded id.
/// Every failure is a `MorganGeneratorError`; on failure `output` may hold partial entries.
[[nodiscard]] Result<Fingerprint, MorganGeneratorError> morgan_dense_fingerprint(const FingerprintGenerator& generator,
                                                                                 const core::MoleculeRef& molecule,
                                                                                 const FingerprintCallArguments& call,
                                                                                 FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseCountFingerprint32, MorganGeneratorError> morgan_count_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseBitFingerprint, MorganGeneratorError> morgan_sparse_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    FingerprintAdditionalOutput* output);
[[nodiscard]] Result<SparseCountFingerprint, MorganGeneratorError> morgan_sparse_count_fingerprint_with_generator(
    const FingerprintGenerator& generator, const core::MoleculeRef& molecule, const FingerprintCallArguments& call,
    FingerprintAdditionalOutput* output);

}  // namespace quillmere::fingerprints
