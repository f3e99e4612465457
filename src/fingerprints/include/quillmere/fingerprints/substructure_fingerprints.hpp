// The fingerprints built on substructure matching: the Morgan feature invariants, the MACCS keys
// and the pattern fingerprint of molecules and query graphs. Their built-in SMARTS tables are
// compiled once per process; a compile failure is kept and returned as a copy on every later call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/fingerprints/values.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/search/substruct_match.hpp"

namespace quillmere::fingerprints {

using errors::MaccsFingerprintError;
using errors::MorganGeneratorError;
using errors::PatternFingerprintError;

/// The six built-in feature patterns (donor, acceptor, aromatic, halogen, basic, acidic), compiled
/// on first use.
[[nodiscard]] Result<std::span<const model::QueryGraph>, MorganGeneratorError> default_feature_patterns();

/// One mask per atom: bit i is set on every atom of every match of pattern i (the built-in list when
/// `patterns` is null). More than 32 patterns fail on the 33rd; a match failure ends the run.
[[nodiscard]] Result<std::vector<std::uint32_t>, MorganGeneratorError> morgan_feature_invariants(
    const search::MatchTarget& target, const search::PreparedTarget& prepared,
    const std::vector<model::QueryGraph>* patterns);

/// The feature invariants of a molecule with its valence rows and ring information, after the
/// target checks (`QueryMatchContext`: topology, then the explicit-valence and implicit-hydrogen
/// rows, then the ring extents).
[[nodiscard]] Result<std::vector<std::uint32_t>, MorganGeneratorError> morgan_feature_invariants_for_molecule(
    const model::Topology& topology, std::span<const std::int32_t> explicit_valence,
    std::span<const std::int32_t> implicit_hydrogens, const core::SourceRingInfo& rings,
    const std::vector<model::QueryGraph>* patterns);

/// The size of the MACCS keys asked for; only 166 is offered.
struct MaccsFingerprintParams {
  std::uint64_t n_bits = 166;
  friend bool operator==(const MaccsFingerprintParams&, const MaccsFingerprintParams&) = default;
};

/// The size of a pattern fingerprint and whether tautomer bits are added.
struct PatternFingerprintParams {
  std::uint64_t n_bits = 2048;
  bool tautomeric = false;
  friend bool operator==(const PatternFingerprintParams&, const PatternFingerprintParams&) = default;
};

inline constexpr std::uint32_t k_maccs_public_bits = 166;
inline constexpr std::uint32_t k_maccs_raw_bits = 167;

/// The raw MACCS vector: bit k is key k (1 to 166), bit 0 never set. Rings and valences are found
/// for the call when not given.
[[nodiscard]] Result<Fingerprint, MaccsFingerprintError> maccs_raw_fingerprint(
    const model::Topology& topology, const core::SourceRingInfo* rings, std::optional<core::ValenceRowsView> valence);

/// The public MACCS vector: bit j is key j + 1. Only `n_bits` 166 is offered (`UnsupportedOption`);
/// a molecule without atoms gives 166 clear bits without further work.
[[nodiscard]] Result<Fingerprint, MaccsFingerprintError> maccs_fingerprint(const model::Topology& topology,
                                                                           const core::SourceRingInfo* rings,
                                                                           std::optional<core::ValenceRowsView> valence,
                                                                           std::uint64_t n_bits);

/// What a pattern fingerprint is computed for: a molecule's topology or a query graph.
using PatternSource = std::variant<const model::Topology*, const model::QueryGraph*>;

/// The pattern fingerprint: thirteen generic patterns matched without uniquifying, each match
/// hashed from the pattern, the matched elements and bond orders into `n_bits` bits; `tautomeric`
/// adds a bit per match that ignores single, double and aromatic differences. `rings` is used when
/// initialised with a known find type, else rings are found for the call.
[[nodiscard]] Result<Fingerprint, PatternFingerprintError> pattern_fingerprint(PatternSource source,
                                                                               const core::SourceRingInfo* rings,
                                                                               std::uint64_t n_bits, bool tautomeric);

}  // namespace quillmere::fingerprints
