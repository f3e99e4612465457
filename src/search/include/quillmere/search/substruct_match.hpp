// Substructure search: the match target, the parameters, compiled queries, match results and the
// drivers every caller uses to find the occurrences of a query graph in a molecule.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/search/prepared_target.hpp"

namespace quillmere::search {

/// The marker of an unmapped atom or a missing bond in mappings and rows.
inline constexpr std::uint64_t k_no_index = std::numeric_limits<std::uint64_t>::max();

/// A borrowed view of the molecule searched; the drivers never copy or change it.
struct MatchTarget {
  const model::Topology* topology = nullptr;
  std::span<const model::StereoGroup> stereo_groups{};
  const core::SourceRingInfo* ring_info = nullptr;  // cached ring information, if any
  std::optional<ValenceRowsView> valence_rows{};    // cached valence rows, if any
  /// One entry per atom replacing its atomic number in identity tests; empty when absent.
  std::span<const std::optional<std::uint8_t>> atomic_number_override{};
  /// Present (one row per atom or bond) when the target is itself a query graph.
  std::span<const model::QueryAtom> query_atoms{};
  std::span<const model::QueryBond> query_bonds{};

  /// The plain view of a topology and what it has cached.
  [[nodiscard]] static MatchTarget of(const model::Topology& topology, const core::SourceRingInfo* ring_info = nullptr,
                                      std::optional<ValenceRowsView> valence_rows = std::nullopt) noexcept {
    return {&topology, topology.stereo_groups(), ring_info, valence_rows, {}, {}, {}};
  }
};

using ExtraAtomCheck = std::function<bool(const model::QueryGraph& query, std::uint64_t query_atom,
                                          const MatchTarget& target, std::uint64_t target_atom)>;
using ExtraBondCheck = std::function<bool(const model::QueryBond& query_bond, const model::Bond& target_bond)>;
using ExtraFinalCheck = std::function<bool(const MatchTarget& target, std::span<const std::uint64_t> target_atoms)>;

/// The options of a search. Callbacks are shared: copies of the record share them.
struct SubstructMatchParams {
  std::vector<std::string> atom_properties{};
  std::vector<std::string> bond_properties{};
  std::uint64_t max_matches = 1000;  // 0: no limit
  std::uint64_t max_recursive_matches = 1000;
  std::shared_ptr<const ExtraAtomCheck> extra_atom_check{};
  std::shared_ptr<const ExtraBondCheck> extra_bond_check{};
  std::shared_ptr<const ExtraFinalCheck> extra_final_check{};
  std::int32_t num_threads = 1;  // carried only; searches run on the calling thread
  bool uniquify = true;
  bool use_chirality = false;
  bool use_enhanced_stereo = false;
  bool specified_stereo_query_matches_unspecified = false;
  bool use_query_query_matches = false;
  bool recursion_possible = true;
  bool aromatic_matches_conjugated = false;
  bool aromatic_matches_single_or_double = false;
  bool extra_atom_check_overrides_default_check = false;
  bool extra_bond_check_overrides_default_check = false;
  bool use_generic_matchers = false;

  /// The fields in debug order, each callback shown as whether it is set.
  [[nodiscard]] errors::SubstructMatchParams debug_record() const;
  [[nodiscard]] std::string debug() const { return debug_record().debug(); }
};

namespace detail {
struct QueryFacts;
}

/// A validated query graph with the tables the search walks.
struct CompiledQuery {
  model::QueryGraph query;
  std::vector<std::uint64_t> atom_order;                       // rarest degree first, isolated atoms last
  std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;  // (begin, end) per bond
  std::vector<model::QueryNeighborList> neighbors;             // (neighbour, bond) per atom, bond order
  std::uint64_t num_atoms = 0;
  std::uint64_t num_bonds = 0;
  /// What each search would otherwise work out from the query again; set by `compile_query`,
  /// absent in a record built by hand (the search then works it out per call).
  std::shared_ptr<const detail::QueryFacts> facts{};
};

/// One occurrence: the target atom of each query atom and the target bond of each query bond
/// (`k_no_index` for none).
struct MatchResult {
  std::vector<std::uint64_t> atom_mapping;
  std::vector<std::uint64_t> bond_mapping;
  friend bool operator==(const MatchResult&, const MatchResult&) = default;
};

/// One row of target atoms per match, indexed by query atom.
using MatchRows = std::vector<std::vector<std::uint64_t>>;

/// Validates the graph and builds its tables; an invalid graph is `InvalidGraph` with the
/// validation message.
[[nodiscard]] Result<CompiledQuery, errors::InvalidGraph> compile_query(model::QueryGraph query);

/// Every match of `query` in the target, with a target the caller prepared. Unsupported predicates
/// are reported before anything else; a query with no atoms or more atoms than the target gives
/// an empty list.
[[nodiscard]] Result<std::vector<MatchResult>, errors::SubstructMatchError> find_substruct_matches(
    const MatchTarget& target, const model::QueryGraph& query, const SubstructMatchParams& params,
    const PreparedTarget& prepared);

/// As `find_substruct_matches`, over a view that borrows what the target has cached.
[[nodiscard]] Result<std::vector<MatchResult>, errors::SubstructMatchError> find_substruct_matches_default(
    const MatchTarget& target, const model::QueryGraph& query, const SubstructMatchParams& params);

/// As `find_substruct_matches`, for a compiled query; without `prepared` the cached view is used.
[[nodiscard]] Result<std::vector<MatchResult>, errors::SubstructMatchError> find_substruct_matches_compiled(
    const MatchTarget& target, const CompiledQuery& query, const SubstructMatchParams& params,
    const PreparedTarget* prepared = nullptr);

/// The same search with the matches as rows of target atoms.
[[nodiscard]] Result<MatchRows, errors::SubstructMatchError> find_substruct_matches_generic(
    const MatchTarget& target, const CompiledQuery& query, const SubstructMatchParams& params,
    const PreparedTarget& prepared);

/// For a query that is one ring of n >= 3 atoms with one atom test and one bond test, searched
/// with uniqueness and no other per-pair test: the number of matches the search finds (distinct atom
/// sets of simple n-cycles the tests allow, at most `params.max_matches` unless that is 0), counted
/// by a walk of the cycles instead of every labelled map. Nothing when the query or the options are
/// of another kind or a test fails to evaluate; the search then gives the answer.
[[nodiscard]] std::optional<std::uint64_t> count_uniform_ring_matches(const MatchTarget& target,
                                                                      const model::QueryGraph& query,
                                                                      const SubstructMatchParams& params,
                                                                      const PreparedTarget& prepared);

/// Fails with `Unsupported` when the tree (or an explicit row of a recursive query in it) holds an
/// `UnsupportedFeature` leaf.
[[nodiscard]] Result<void, errors::SubstructMatchError> check_atom_predicate_supported(
    const model::AtomPredicateTree& tree);
[[nodiscard]] Result<void, errors::SubstructMatchError> check_bond_predicate_supported(
    const model::BondPredicateTree& tree);

/// The built-in query of rotatable bonds, "[!$(*#*)&!D1]~[!$(*#*)&!D1]", read and compiled once per
/// process; every call sees the same query, or a copy of the first error.
[[nodiscard]] Result<const CompiledQuery*, errors::PatternCompileError> rotatable_bond_query();

}  // namespace quillmere::search
