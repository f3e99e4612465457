// From the plain Morgan parameter records to a generator configuration.
#include "quillmere/fingerprints/morgan_params.hpp"

namespace quillmere::fingerprints {
namespace {

// An absent list stays nullopt while a present but empty one becomes an empty span, so callers can
// still tell the two apart. The span points into the vector's own storage.
std::optional<std::span<const std::uint32_t>> borrowed(const std::optional<std::vector<std::uint32_t>>& list) noexcept {
  if (!list) return std::nullopt;
  return std::span<const std::uint32_t>(*list);
}

}  // namespace

// The four list arguments are views into this record, so it must outlive them and its lists must
// not be reallocated meanwhile.
FingerprintCallArguments MorganFingerprintParams::call_arguments() const noexcept {
  return {borrowed(from_atoms), borrowed(ignore_atoms), borrowed(custom_atom_invariants),
          borrowed(custom_bond_invariants), conformer_id};
}

FingerprintCallArguments MorganCallParams::call_arguments() const noexcept {
  return {borrowed(from_atoms), borrowed(ignore_atoms), borrowed(custom_atom_invariants),
          borrowed(custom_bond_invariants), conformer_id};
}

Result<FingerprintGenerator, FingerprintError> morgan_arguments_from_params(const MorganParams& params) {
  // Empty bounds are an error only with count simulation on. This test runs first, so a record
  // that also has zero bits per feature reports the bounds.
  if (params.count_bounds.empty() && params.count_simulation)
    return fail(FingerprintError::PreconditionViolation{"bad count bounds provided"});
  if (params.bits_per_feature == 0)
    return fail(FingerprintError::PreconditionViolation{"numBitsPerFeature must be >0"});
  FingerprintGenerator g;
  g.arguments = {params.count_bounds, params.fp_size, params.bits_per_feature, params.count_simulation,
                 params.include_chirality};
  g.kind = MorganArguments{params.radius, params.only_nonzero_invariants, params.include_redundant_environments};
  // Chirality goes into the bond invariants as well as the general arguments above, both from one
  // flag.
  g.bond_invariants = MorganBondInvariants{params.use_bond_types, params.include_chirality};
  g.atom_invariants = ConnectivityAtomInvariants{params.include_ring_membership};
  g.reported_use_bond_types = params.use_bond_types;
  // Keeps the requested value even if morgan_generator_for_call then replaces the connectivity
  // invariants that use it.
  g.reported_include_ring_membership = params.include_ring_membership;
  return g;
}

Result<FingerprintGenerator, FingerprintError> morgan_generator_for_call(const MorganFingerprintParams& params) {
  // Edited in place rather than moved out and back: GCC 12 sees the moved-from variant as maybe
  // uninitialised when this file shares a unity batch with some neighbours.
  Result<FingerprintGenerator, FingerprintError> g = morgan_arguments_from_params(params.generator);
  // Testing g first keeps a failed result from being dereferenced; its error is returned
  // unchanged.
  if (g && params.invariants.kind == MorganInvariants::Kind::Features) g->atom_invariants = FeatureAtomInvariants{};
  return g;
}

}  // namespace quillmere::fingerprints
