// Graph services over a molecule: shortest paths, enumeration of paths and bond subgraphs,
// connected components, neighbour rows and the restriction of stereo groups to a fragment.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/core/graph/index_rows.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/stereo_group.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::model {
struct QueryGraph;  // quillmere/model/query.hpp
}

namespace quillmere::core {

using errors::PathsError;

/// Which kind of graph a path routine reads.
enum class PathGraphKind : std::uint8_t { Topology };

/// The graph a path routine reads: atom count, atomic numbers (hydrogen is 1), bond ends and
/// adjacency rows. Atom and bond ids are their positions.
class PathGraph {
 public:
  explicit PathGraph(const model::Topology& topology) noexcept : topology_(&topology) {}

  [[nodiscard]] PathGraphKind kind() const noexcept { return PathGraphKind::Topology; }
  [[nodiscard]] std::uint64_t atom_count() const noexcept { return topology_->atom_count(); }
  [[nodiscard]] std::uint64_t bond_count() const noexcept { return topology_->bond_count(); }
  [[nodiscard]] bool is_hydrogen(std::uint64_t atom) const noexcept {
    return topology_->atom(AtomId{atom}).element.atomic_number() == 1;
  }
  [[nodiscard]] std::span<const model::Bond> bonds() const noexcept { return topology_->bonds(); }
  [[nodiscard]] std::span<const model::AdjacencyEntry> neighbors(std::uint64_t atom) const noexcept {
    return topology_->neighbors(AtomId{atom});
  }

 private:
  const model::Topology* topology_;
};

/// One path: its bond ids (bond mode) or its atom ids (atom mode), in walking order.
struct PathEntry {
  enum class Kind : std::uint8_t { Bonds, Atoms };
  Kind kind = Kind::Bonds;
  std::vector<std::uint64_t> ids;
  friend bool operator==(const PathEntry&, const PathEntry&) = default;
};

/// Paths by length, ascending; each list in discovery (lexicographic atom sequence) order.
using PathsByLength = std::map<std::uint64_t, std::vector<PathEntry>>;

struct PathEnumerationOptions {
  std::optional<AtomId> root_atom{};  // every path starts here when given
  bool atom_paths = false;            // lengths in atoms and atom lists, else in bonds and bond lists
  bool use_hs = false;                // walk bonds with a hydrogen end
  bool only_shortest_paths = false;   // keep only shortest paths between the two ends (walks H too)
};

/// One shortest path from `begin` to `end`, both included; empty when `end` is unreachable. Ties go
/// to the first discoverer in queue and row order. Reports an invalid topology, an endpoint out of
/// range ("begin" checked first), or equal endpoints.
[[nodiscard]] Result<std::vector<AtomId>, PathsError> find_shortest_path(const model::Topology& topology, AtomId begin,
                                                                         AtomId end);

/// Every path with a length in [min_length, max_length], each walk reported once (its two
/// directions, and a closed walk's rotations, share one bond set). Validates the topology and,
/// with `only_shortest_paths`, filters through the topological distance matrix.
[[nodiscard]] Result<PathsByLength, PathsError> enumerate_paths(const model::Topology& topology,
                                                                std::uint64_t min_length, std::uint64_t max_length,
                                                                const PathEnumerationOptions& options);

/// The enumeration itself on a graph the caller validated. `distances`, when given, is the
/// atom × atom table of bond distances (UINT32_MAX: unreachable) that keeps only shortest paths.
/// Reports `InvalidLengthRange` (before anything else) and `LengthOverflow` when a bond length
/// cannot be counted in atoms.
[[nodiscard]] Result<PathsByLength, PathsError> enumerate_graph_paths(
    const PathGraph& graph, std::uint64_t min_length, std::uint64_t max_length, const PathEnumerationOptions& options,
    std::optional<std::span<const std::uint32_t>> distances);

/// The paths of exactly `n` (bonds or atoms, as the options say); empty when there are none.
[[nodiscard]] Result<std::vector<PathEntry>, PathsError> enumerate_paths_of_length(
    const model::Topology& topology, std::uint64_t n, const PathEnumerationOptions& options);

struct SubgraphEnumerationOptions {
  std::optional<AtomId> root_atom{};  // only subgraphs with a bond at this atom
  bool use_hs = false;
};

/// Receives subgraphs as they are found; the bond list is valid only during the call.
class SubgraphVisitor {
 public:
  virtual void operator()(std::span<const BondId> bonds) = 0;

 protected:
  ~SubgraphVisitor() = default;
};

/// The subgraphs `enumerate_subgraphs` collects, handed to `visit` in the order they are found
/// (sizes mixed) instead. Reports `InvalidLengthRange`.
[[nodiscard]] Result<void, PathsError> visit_subgraphs(const PathGraph& graph, std::uint64_t min_length,
                                                       std::uint64_t max_length,
                                                       const SubgraphEnumerationOptions& options,
                                                       SubgraphVisitor& visit);

/// Connected bond subgraphs by bond count; every count of the range is a key.
using SubgraphsBySize = std::map<std::uint64_t, std::vector<std::vector<BondId>>>;

/// Every connected bond set with a size in range, once, as the bonds in the order they were added.
/// Reports `InvalidLengthRange`.
[[nodiscard]] Result<SubgraphsBySize, PathsError> enumerate_subgraphs(const PathGraph& graph, std::uint64_t min_length,
                                                                      std::uint64_t max_length,
                                                                      const SubgraphEnumerationOptions& options);

/// Component index per atom (numbered by lowest atom) and the ascending atoms of each component.
struct ConnectedComponents {
  std::vector<std::uint64_t> atom_component;
  IndexRows components;
  friend bool operator==(const ConnectedComponents&, const ConnectedComponents&) = default;
};

/// Components over every bond, hydrogens included. Reports an invalid topology.
[[nodiscard]] Result<ConnectedComponents, PathsError> find_connected_components(const model::Topology& topology);

/// The same over a query graph's own neighbour lists, after `validate_query_graph` (a failure is
/// `QueryGraph`).
[[nodiscard]] Result<ConnectedComponents, PathsError> find_query_connected_components(const model::QueryGraph& graph);

/// The atom's adjacency row and the kind of graph it came from; empty for an atom without a row.
struct NeighborRow {
  PathGraphKind kind;
  std::span<const model::AdjacencyEntry> row;
};
[[nodiscard]] NeighborRow graph_neighbor_row(const PathGraph& graph, AtomId atom) noexcept;

/// Walks stereo groups and yields each restricted to a fragment: members mapped through the old→new
/// tables (members without a new id, or outside the tables, are dropped); a group left with neither
/// atoms nor bonds is skipped.
class StereoGroupRestriction {
 public:
  StereoGroupRestriction(std::span<const model::StereoGroup> groups, std::span<const std::optional<AtomId>> atom_map,
                         std::span<const std::optional<BondId>> bond_map) noexcept
      : groups_(groups), atom_map_(atom_map), bond_map_(bond_map) {}

  /// The next restricted group, or nothing when the groups are exhausted.
  [[nodiscard]] std::optional<model::StereoGroup> next();

 private:
  std::span<const model::StereoGroup> groups_;
  std::span<const std::optional<AtomId>> atom_map_;
  std::span<const std::optional<BondId>> bond_map_;
  std::size_t position_ = 0;
};

}  // namespace quillmere::core
