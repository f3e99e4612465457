// The fingerprint generator configuration, the per-call arguments and the prepared molecule that
// every generator-based fingerprint (Morgan, atom pair, topological torsion) runs on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillmere/core/molecule_ref.hpp"
#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/fingerprints/values.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::model {
struct CoordinateBlock;
}  // namespace quillmere::model

namespace quillmere::fingerprints {

using errors::FingerprintError;
using errors::MorganGeneratorError;

/// The most ids one environment records. Each is stored and sorted, so the work of a run grows
/// with this number times the environments.
inline constexpr std::uint32_t k_max_bits_per_feature = 1024;

/// The arguments every generator shares.
struct FingerprintArguments {
  std::vector<std::uint32_t> count_bounds{1, 2, 4, 8};  // count-simulation thresholds, in order
  std::uint32_t fp_size = 2048;
  std::uint32_t num_bits_per_feature = 1;  // ids recorded per environment; 0 behaves like 1
  bool count_simulation = false;           // dense and sparse bit results only
  bool include_chirality = false;

  friend bool operator==(const FingerprintArguments&, const FingerprintArguments&) = default;
};

struct MorganArguments {
  std::uint32_t radius = 3;
  bool only_nonzero_invariants = false;
  bool include_redundant_environments = false;

  friend bool operator==(const MorganArguments&, const MorganArguments&) = default;
};

struct TopologicalTorsionArguments {
  std::uint32_t torsion_atom_count = 4;
  bool only_shortest_paths = false;

  friend bool operator==(const TopologicalTorsionArguments&, const TopologicalTorsionArguments&) = default;
};

/// Bond invariants of the Morgan environments: the bond order code, with the double-bond stereo
/// code mixed in when `use_chirality` is on; 1 for every bond without `use_bond_types`.
struct MorganBondInvariants {
  bool use_bond_types = true;
  bool use_chirality = false;

  friend bool operator==(const MorganBondInvariants&, const MorganBondInvariants&) = default;
};

/// Element, degree, hydrogens, charge and mass difference, and ring membership when asked for.
struct ConnectivityAtomInvariants {
  bool include_ring_membership = true;
  friend bool operator==(const ConnectivityAtomInvariants&, const ConnectivityAtomInvariants&) = default;
};
/// Which feature patterns an atom belongs to, one bit per pattern: the six built-in ones when
/// `patterns` is absent, else the given list (an empty list differs from the built-in one).
struct FeatureAtomInvariants {
  std::optional<std::vector<model::QueryGraph>> patterns;
  friend bool operator==(const FeatureAtomInvariants&, const FeatureAtomInvariants&) = default;
};
/// The atom-pair atom codes.
struct AtomPairAtomInvariants {
  bool include_chirality = false;
  bool topological_torsion_correction = false;
  friend bool operator==(const AtomPairAtomInvariants&, const AtomPairAtomInvariants&) = default;
};
/// No generator (monostate): the caller supplies custom invariants, or the run fails.
using AtomInvariantsChoice =
    std::variant<std::monostate, ConnectivityAtomInvariants, FeatureAtomInvariants, AtomPairAtomInvariants>;

/// One generator's configuration. A run reads it and never changes it.
struct FingerprintGenerator {
  FingerprintArguments arguments;
  std::variant<MorganArguments, TopologicalTorsionArguments> kind;
  std::optional<MorganBondInvariants> bond_invariants;
  AtomInvariantsChoice atom_invariants;
  // The MorganParams values the generator was built from, as its settings report them back.
  bool reported_use_bond_types = true;
  bool reported_include_ring_membership = true;

  friend bool operator==(const FingerprintGenerator&, const FingerprintGenerator&) = default;
};

/// Per-call selections, borrowed for the call; an absent list differs from an empty one.
struct FingerprintCallArguments {
  std::optional<std::span<const std::uint32_t>> from_atoms;
  std::optional<std::span<const std::uint32_t>> ignore_atoms;
  std::optional<std::span<const std::uint32_t>> custom_atom_invariants;  // one per atom
  std::optional<std::span<const std::uint32_t>> custom_bond_invariants;  // one per bond
  std::int32_t conf_id = -1;
};

/// The molecule's own copy with stereo assigned, for chirality-aware runs of a molecule whose
/// stereo was never perceived.
struct StereoAssignedMolecule {
  model::Topology topology;
  model::PropertyStore properties;
};

/// With `include_chirality` on and no "_StereochemDone" in the molecule's properties: a copy whose
/// stereo the legacy perception assigned (its "_CIPCode" labels feed the chirality term) and whose
/// properties record "_StereochemDone" as computed. Otherwise nothing: the molecule is used as it is.
/// Failures are `LegacyStereo` and `MoleculeProperty`.
[[nodiscard]] Result<std::optional<StereoAssignedMolecule>, MorganGeneratorError> prepare_fingerprint_molecule(
    const core::MoleculeRef& molecule, bool include_chirality);

}  // namespace quillmere::fingerprints
