// Path ("topological") and layered fingerprints of a molecule: every linear path or connected
// subgraph of a range of bond counts hashed into a bit vector, and the molecular hash.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/fingerprints.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/fingerprints/values.hpp"
#include "quillmere/model/predicate.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::fingerprints {

using errors::LayeredFingerprintError;
using errors::MoleculeHashError;
using errors::TopologicalFingerprintError;

struct TopologicalFingerprintParams {
  std::uint32_t min_path = 1;
  std::uint32_t max_path = 7;
  std::uint32_t fp_size = 2048;
  std::uint32_t num_bits_per_feature = 2;  // bits per path, the hash bit included
  bool use_hs = true;
  double target_density = 0.0;   // fold until this fraction of bits is set; 0: never
  std::uint32_t min_size = 128;  // folding stops before the size would fall below this
  bool branched_paths = true;
  bool use_bond_order = true;
  std::optional<std::vector<std::uint32_t>> atom_invariants;
  std::optional<std::vector<std::uint32_t>> from_atoms;

  friend bool operator==(const TopologicalFingerprintParams&, const TopologicalFingerprintParams&) = default;
};

struct TopologicalFingerprintOutputRequest {
  bool atom_bits = false;
  bool bit_info = false;
  friend bool operator==(const TopologicalFingerprintOutputRequest&,
                         const TopologicalFingerprintOutputRequest&) = default;
};

/// A path fingerprint with the tables its request asked for. The tables name bits of the returned
/// (possibly folded) fingerprint.
struct TopologicalFingerprintOutput {
  Fingerprint fingerprint;
  std::optional<std::vector<std::vector<std::uint32_t>>> atom_bits;  // per atom, in recording order
  std::optional<std::map<std::uint32_t, std::vector<std::vector<std::uint32_t>>>> bit_info;  // bond paths
  friend bool operator==(const TopologicalFingerprintOutput&, const TopologicalFingerprintOutput&) = default;
};

/// The layer bits of the layered fingerprint: 1 topology, 2 bond orders, 4 atom types, 8 ring
/// membership, 16 ring sizes, 32 aromaticity; the higher bits select nothing.
struct LayeredFingerprintLayers {
  std::uint32_t bits = 0xffffffffu;
  friend bool operator==(const LayeredFingerprintLayers&, const LayeredFingerprintLayers&) = default;
};

struct LayeredFingerprintParams {
  std::uint32_t layers = 0xffffffffu;
  std::uint32_t min_path = 1;
  std::uint32_t max_path = 7;
  std::uint32_t fp_size = 2048;
  std::optional<std::vector<std::uint32_t>> atom_counts;  // starting counters, returned increased
  std::optional<Fingerprint> set_only_bits;               // only its set bits may be set
  bool branched_paths = true;
  std::optional<std::vector<std::uint32_t>> from_atoms;

  friend bool operator==(const LayeredFingerprintParams&, const LayeredFingerprintParams&) = default;
};

struct LayeredFingerprintOutput {
  Fingerprint fingerprint;
  std::optional<std::vector<std::uint32_t>> atom_counts;
  friend bool operator==(const LayeredFingerprintOutput&, const LayeredFingerprintOutput&) = default;
};

/// The paths of `min_path` to `max_path` bonds by bond count: linear bond paths, or connected
/// subgraphs with `branched_paths`; with `from_atoms`, the paths rooted at each listed atom in
/// list order, appended per length. Fails with `InvalidArguments` "invalid path lengths" and with
/// the path service's `Paths`.
[[nodiscard]] Result<std::map<std::uint64_t, std::vector<std::vector<std::uint64_t>>>, LayeredFingerprintError>
enumerate_fingerprint_paths(const model::Topology& topology, std::uint32_t min_path, std::uint32_t max_path,
                            bool use_hs, bool branched_paths, std::optional<std::span<const std::uint32_t>> from_atoms);

/// Whether a bond's stored query is more than a plain bond-order test (a path through it is then
/// left out of the query-sensitive bits).
[[nodiscard]] bool is_complex_bond_query(const model::BondPredicateTree& predicate) noexcept;

/// Whether a query atom tests more than one element (an atom a path then runs through is left out of
/// the element-sensitive bits); a carrier-derived test never does.
[[nodiscard]] bool is_complex_atom_query(const model::QueryAtom& atom) noexcept;

/// The plain graph a query graph's rows describe: each query atom's record (element 0 for a bare
/// atomic number) and each query bond's bond record, without groups.
[[nodiscard]] Result<model::Topology, errors::TopologyError> query_carrier_topology(const model::QueryGraph& query);

/// The atomic number of every atom a query atom matches, for the element-sensitive bits of the
/// screening fingerprints: that of the element test of an explicit test, the test itself or a factor
/// of an And wherever it stands ("[D2&N]" as "[N&D2]"), else the one its identity holds.
[[nodiscard]] std::uint8_t query_atom_screening_element(const model::QueryAtom& atom) noexcept;

/// Halves a fingerprint: bit j sets bit j mod floor(n/2). Fails with `InvalidFoldFactor` when n <= 2.
[[nodiscard]] Result<Fingerprint, FingerprintError> fold_fingerprint_in_half(const Fingerprint& fingerprint);

/// The path fingerprint of a molecule's topology (no valence or rings needed), with the tables the
/// request names. Checks the parameters first (`InvalidArguments` with the parameter's rule), then
/// the topology.
[[nodiscard]] Result<TopologicalFingerprintOutput, TopologicalFingerprintError> topological_fingerprint(
    const model::Topology& topology, const TopologicalFingerprintParams& params,
    const TopologicalFingerprintOutputRequest& request);

/// The path fingerprint of a query graph, over its carrier graph: a query atom hashes the element
/// and aromatic flag of its record, and a path through a complex bond or atom takes no part. The
/// parameter checks come first, then the graph (`Query`, then `Topology` for its carrier).
[[nodiscard]] Result<TopologicalFingerprintOutput, TopologicalFingerprintError> topological_fingerprint(
    const model::QueryGraph& query, const TopologicalFingerprintParams& params,
    const TopologicalFingerprintOutputRequest& request);

/// The layered fingerprint: up to one bit per enabled layer and path. `rings` is used when
/// initialised; otherwise rings are found for the call.
[[nodiscard]] Result<LayeredFingerprintOutput, LayeredFingerprintError> layered_fingerprint(
    const model::Topology& topology, const core::SourceRingInfo* rings, const LayeredFingerprintParams& params);

/// The layered fingerprint of a query graph, for screening: rings are found on its carrier graph, and
/// paths through complex atoms or bonds keep only the layers those do not touch.
[[nodiscard]] Result<LayeredFingerprintOutput, LayeredFingerprintError> layered_query_fingerprint(
    const model::QueryGraph& query, const LayeredFingerprintParams& params);

/// How the molecular hash orders atoms and neighbours of equal rank, and reads a tetrahedral mark.
enum class HashTieOrder : std::uint8_t {
  /// The ranks are the whole order: ties in atom index and stored neighbour order, each chiral tag
  /// hashed by its own code.
  Given,
  /// For ranks that may tie atoms that differ: ties by what the atoms contribute, and a tetrahedral
  /// mark turned to the neighbours' rank order, so that no numbering or spelling shows.
  Content,
};

/// The 64-bit hash of the atoms visited in rank order, each hashed with its neighbours in rank
/// order, ties ordered as `ties` says. Ring membership enters from `rings`, found for the call
/// when absent or not initialised, so the value never depends on what the caller had cached.
/// Fails with `EmptyMolecule`, `InvalidTopology` and `RankCount`.
[[nodiscard]] Result<std::uint64_t, MoleculeHashError> molecular_hash(const model::Topology& topology,
                                                                      const core::SourceRingInfo* rings,
                                                                      std::span<const std::uint32_t> ranks,
                                                                      HashTieOrder ties = HashTieOrder::Given);

}  // namespace quillmere::fingerprints
