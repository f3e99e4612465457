// Construction, descriptions and snapshots of the shared generator configurations.
#include "quillmere/fingerprints/generator_state.hpp"

#include "quillmere/fingerprints/generator_json.hpp"

namespace quillmere::fingerprints {
namespace {

// The construction checks of both generator kinds, in the order the bounds decide.
std::optional<FingerprintError> construction_refusal(const std::vector<std::uint32_t>& count_bounds,
                                                     bool count_simulation, std::uint32_t bits_per_feature) {
  // An empty bounds list is refused only when count simulation is on; with it off, empty bounds
  // pass. This check runs first, so if the bit count is also zero, the caller sees the bounds
  // message.
  if (count_bounds.empty() && count_simulation)
    return FingerprintError::PreconditionViolation{"bad count bounds provided"};
  if (bits_per_feature == 0) return FingerprintError::PreconditionViolation{"numBitsPerFeature must be >0"};
  return std::nullopt;
}

// Returns a std::string rather than a literal, so the concatenations below that start with a
// literal compile.
std::string digit(bool b) { return b ? "1" : "0"; }

std::string common_part(const FingerprintArguments& a) {
  // With count simulation on, size 2048, one bit per feature and chirality off, this gives "Common
  // arguments : countSimulation=1 fpSize=2048 bitsPerFeature=1 includeChirality=0". The count
  // bounds do not appear, so generators differing only in them share this text.
  return "Common arguments : countSimulation=" + digit(a.count_simulation) + " fpSize=" + std::to_string(a.fp_size) +
         " bitsPerFeature=" + std::to_string(a.num_bits_per_feature) +
         " includeChirality=" + digit(a.include_chirality);
}

std::string atom_part(const AtomInvariantsChoice& choice) {
  // std::visit needs a call operator that accepts every alternative, so a new kind of atom
  // invariants must get an overload here before this compiles.
  struct Visit {
    std::string operator()(std::monostate) const { return "No atom invariants generator"; }
    std::string operator()(const ConnectivityAtomInvariants& c) const {
      return "MorganInvariantGenerator includeRingMembership=" + digit(c.include_ring_membership);
    }
    std::string operator()(const FeatureAtomInvariants&) const { return "MorganFeatureInvariantGenerator"; }
    std::string operator()(const AtomPairAtomInvariants& p) const { return atom_pair_invariants_info(p); }
  };
  return std::visit(Visit{}, choice);
}

std::string bond_part(const std::optional<MorganBondInvariants>& bonds) {
  if (!bonds) return "No bond invariants generator";
  return "MorganInvariantGenerator useBondTypes=" + digit(bonds->use_bond_types) +
         " useChirality=" + digit(bonds->use_chirality);
}

}  // namespace

Result<SharedGenerator, MorganGeneratorError> new_morgan_generator(
    const MorganParams& params, const std::optional<MorganAtomInvariantsChoice>& atom_invariants,
    const std::optional<MorganBondInvariants>& bond_invariants) {
  // Refusal comes before any allocation, so a failed call leaves no state behind.
  if (auto refusal = construction_refusal(params.count_bounds, params.count_simulation, params.bits_per_feature))
    return fail(MorganGeneratorError::Fingerprint{*std::move(refusal)});
  auto state = std::make_shared<SharedGeneratorState>();
  FingerprintGenerator& g = state->generator;
  // Filled by position: the order must match the declaration of FingerprintArguments, not that of
  // the params.
  g.arguments = {params.count_bounds, params.fp_size, params.bits_per_feature, params.count_simulation,
                 params.include_chirality};
  g.kind = MorganArguments{params.radius, params.only_nonzero_invariants, params.include_redundant_environments};
  // Invariants passed by the caller replace the default as a whole; the bond type and chirality
  // flags in params are not merged into them.
  g.bond_invariants = bond_invariants.value_or(MorganBondInvariants{params.use_bond_types, params.include_chirality});
  if (atom_invariants) {
    // The parameter type and the stored variant differ, so the held alternative is unpacked and
    // assigned by its own type.
    std::visit([&](const auto& choice) { g.atom_invariants = choice; }, *atom_invariants);
  } else {
    g.atom_invariants = ConnectivityAtomInvariants{params.include_ring_membership};
  }
  // Kept apart from the invariants in use, because custom ones may disagree. With
  // params.use_bond_types true and custom bonds that set it false, morgan_params_of reports true
  // while bond_part prints useBondTypes=0.
  g.reported_use_bond_types = params.use_bond_types;
  g.reported_include_ring_membership = params.include_ring_membership;
  return state;
}

Result<SharedGenerator, FingerprintGeneratorError> new_topological_torsion_generator(
    const TopologicalTorsionParams& params, const std::optional<AtomPairAtomInvariants>& atom_invariants) {
  if (auto refusal = construction_refusal(params.count_bounds, params.count_simulation, params.bits_per_feature))
    return fail(FingerprintGeneratorError::Fingerprint{*std::move(refusal)});
  auto state = std::make_shared<SharedGeneratorState>();
  FingerprintGenerator& g = state->generator;
  g.arguments = {params.count_bounds, params.fp_size, params.bits_per_feature, params.count_simulation,
                 params.include_chirality};
  g.kind = TopologicalTorsionArguments{params.torsion_atom_count, params.only_shortest_paths};
  g.bond_invariants = std::nullopt;
  // The chirality flag in params reaches the atom invariants only through this default; invariants
  // passed by the caller keep their own setting.
  g.atom_invariants = atom_invariants.value_or(AtomPairAtomInvariants{params.include_chirality, true});
  return state;
}

std::string morgan_generator_info_string(const FingerprintGenerator& generator) {
  return common_part(generator.arguments) + " --- " + morgan_params_info(morgan_params_of(generator)) +
         " --- MorganEnvironmentGenerator --- " + atom_part(generator.atom_invariants) + " --- " +
         bond_part(generator.bond_invariants);
}

// The closing section is fixed text that matches what bond_part gives for absent bonds, as the
// torsion constructor stores none.
std::string topological_torsion_generator_info_string(const FingerprintGenerator& generator) {
  return common_part(generator.arguments) + " --- " + torsion_params_info(topological_torsion_params_of(generator)) +
         " --- TopologicalTorsionEnvGenerator --- " + atom_part(generator.atom_invariants) +
         " --- No bond invariants generator";
}

MorganParams morgan_params_of(const FingerprintGenerator& generator) {
  // get_if yields null for a generator of another kind, so the Morgan fields then fall back to
  // their defaults instead of throwing.
  const auto* m = std::get_if<MorganArguments>(&generator.kind);
  const MorganArguments args = m != nullptr ? *m : MorganArguments{};
  const FingerprintArguments& a = generator.arguments;
  MorganParams p;
  p.radius = args.radius;
  p.include_chirality = a.include_chirality;
  // Read from the reported flags, not from the bond or atom invariants, so the snapshot returns
  // what construction was given.
  p.use_bond_types = generator.reported_use_bond_types;
  p.include_ring_membership = generator.reported_include_ring_membership;
  p.only_nonzero_invariants = args.only_nonzero_invariants;
  p.include_redundant_environments = args.include_redundant_environments;
  p.fp_size = a.fp_size;
  p.count_simulation = a.count_simulation;
  // Copies the list, so later edits to the snapshot do not reach the shared generator.
  p.count_bounds = a.count_bounds;
  p.bits_per_feature = a.num_bits_per_feature;
  return p;
}

TopologicalTorsionParams topological_torsion_params_of(const FingerprintGenerator& generator) {
  // As in morgan_params_of, a kind mismatch gives default torsion fields, while the common
  // arguments still come from the generator.
  const auto* t = std::get_if<TopologicalTorsionArguments>(&generator.kind);
  const TopologicalTorsionArguments args = t != nullptr ? *t : TopologicalTorsionArguments{};
  const FingerprintArguments& a = generator.arguments;
  TopologicalTorsionParams p;
  // The snapshot leaves out custom atom invariants, so building a new generator from it alone uses
  // the default ones.
  p.torsion_atom_count = args.torsion_atom_count;
  p.only_shortest_paths = args.only_shortest_paths;
  p.include_chirality = a.include_chirality;
  p.count_simulation = a.count_simulation;
  p.fp_size = a.fp_size;
  p.bits_per_feature = a.num_bits_per_feature;
  p.count_bounds = a.count_bounds;
  return p;
}

}  // namespace quillmere::fingerprints
