// The plain parameter records of one Morgan fingerprint call and the generator configuration
// built from them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/fingerprints/generator.hpp"

namespace quillmere::fingerprints {

/// The generator settings; no value is checked until a configuration is built.
struct MorganParams {
  std::uint32_t radius = 3;
  bool include_chirality = false;
  bool use_bond_types = true;
  bool include_ring_membership = true;
  bool only_nonzero_invariants = false;
  bool include_redundant_environments = false;
  std::uint32_t fp_size = 2048;
  bool count_simulation = false;
  std::vector<std::uint32_t> count_bounds{1, 2, 4, 8};
  std::uint32_t bits_per_feature = 1;

  friend bool operator==(const MorganParams&, const MorganParams&) = default;
};

/// The atom-invariant choice of a call: connectivity, or the built-in feature patterns.
struct MorganInvariants {
  enum class Kind : std::uint8_t { Connectivity, Features };
  Kind kind = Kind::Connectivity;

  friend bool operator==(const MorganInvariants&, const MorganInvariants&) = default;
};

/// Everything one Morgan call needs; absent lists differ from empty ones.
struct MorganFingerprintParams {
  MorganParams generator;
  std::optional<std::vector<std::uint32_t>> from_atoms;
  std::optional<std::vector<std::uint32_t>> ignore_atoms;
  std::optional<std::vector<std::uint32_t>> custom_atom_invariants;
  std::optional<std::vector<std::uint32_t>> custom_bond_invariants;
  std::int32_t conformer_id = -1;
  MorganInvariants invariants;

  /// The call selections, borrowing this record's lists.
  [[nodiscard]] FingerprintCallArguments call_arguments() const noexcept;

  friend bool operator==(const MorganFingerprintParams&, const MorganFingerprintParams&) = default;
};

/// The selections of one call with a generator; absent lists differ from empty ones.
struct MorganCallParams {
  std::optional<std::vector<std::uint32_t>> from_atoms;
  std::optional<std::vector<std::uint32_t>> ignore_atoms;
  std::optional<std::vector<std::uint32_t>> custom_atom_invariants;
  std::optional<std::vector<std::uint32_t>> custom_bond_invariants;
  std::int32_t conformer_id = -1;

  /// The call selections, borrowing this record's lists.
  [[nodiscard]] FingerprintCallArguments call_arguments() const noexcept;

  friend bool operator==(const MorganCallParams&, const MorganCallParams&) = default;
};

/// The Morgan configuration of `params`: its eight arguments, bond invariants from `use_bond_types`
/// and `include_chirality`, connectivity invariants with `include_ring_membership`. Refuses
/// `bits_per_feature` 0 ("numBitsPerFeature must be >0") and count simulation without bounds ("bad
/// count bounds provided"), in the order the bounds decide, as `PreconditionViolation`.
[[nodiscard]] Result<FingerprintGenerator, FingerprintError> morgan_arguments_from_params(const MorganParams& params);

/// The configuration of one call: `morgan_arguments_from_params` with the call's invariant choice.
[[nodiscard]] Result<FingerprintGenerator, FingerprintError> morgan_generator_for_call(
    const MorganFingerprintParams& params);

}  // namespace quillmere::fingerprints
