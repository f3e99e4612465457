// Generator objects: one configuration shared by a generator and all its settings handles, behind
// a lock that every run, setter and description takes, built with the construction checks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "quillmere/fingerprints/generator.hpp"
#include "quillmere/fingerprints/morgan_params.hpp"
#include "quillmere/fingerprints/topological_torsion.hpp"
#include "quillmere/platform/poison_lock.hpp"

namespace quillmere::fingerprints {

/// The record a generator and its settings handles share. `generator` is read and written only
/// under `lock`; a writer that leaves by an exception poisons the lock for good.
struct SharedGeneratorState {
  platform::PoisonableMutex lock;
  FingerprintGenerator generator;
};
using SharedGenerator = std::shared_ptr<SharedGeneratorState>;

/// Runs `f(generator)` holding the state's lock. False, without running `f`, when the lock is
/// poisoned.
template <class F>
[[nodiscard]] bool with_locked_generator(SharedGeneratorState& state, F&& f) {
  auto guard = state.lock.lock();
  if (!guard) return false;
  f(state.generator);
  return true;
}

/// `with_locked_generator` for a reader (a fingerprint run, a description): one that leaves by an
/// exception, memory exhausted say, has changed nothing, so the generator stays usable.
template <class F>
[[nodiscard]] bool with_read_locked_generator(SharedGeneratorState& state, F&& f) {
  auto guard = state.lock.lock_to_read();
  if (!guard) return false;
  f(std::as_const(state.generator));
  return true;
}

/// The atom-invariant choices a Morgan generator is built with.
using MorganAtomInvariantsChoice =
    std::variant<ConnectivityAtomInvariants, FeatureAtomInvariants, AtomPairAtomInvariants>;

/// A new Morgan generator: the settings of `params`, the given choices or, without them,
/// connectivity invariants with the params' ring membership and bond invariants with their bond
/// types and chirality. Refuses count simulation without bounds ("bad count bounds provided"), then
/// `bits_per_feature` 0 ("numBitsPerFeature must be >0").
[[nodiscard]] Result<SharedGenerator, MorganGeneratorError> new_morgan_generator(
    const MorganParams& params, const std::optional<MorganAtomInvariantsChoice>& atom_invariants,
    const std::optional<MorganBondInvariants>& bond_invariants);

/// A new torsion generator: the settings of `params` and the given atom-pair invariants or, without
/// them, ones with the params' chirality and the torsion correction. The checks of the Morgan one.
[[nodiscard]] Result<SharedGenerator, FingerprintGeneratorError> new_topological_torsion_generator(
    const TopologicalTorsionParams& params, const std::optional<AtomPairAtomInvariants>& atom_invariants);

/// The one-line descriptions, flags as 0 and 1 (the count bounds are not shown).
[[nodiscard]] std::string morgan_generator_info_string(const FingerprintGenerator& generator);
[[nodiscard]] std::string topological_torsion_generator_info_string(const FingerprintGenerator& generator);

/// The settings as parameter records; a Morgan generator reports the bond-type and ring-membership
/// switches it was built from.
[[nodiscard]] MorganParams morgan_params_of(const FingerprintGenerator& generator);
[[nodiscard]] TopologicalTorsionParams topological_torsion_params_of(const FingerprintGenerator& generator);

}  // namespace quillmere::fingerprints
