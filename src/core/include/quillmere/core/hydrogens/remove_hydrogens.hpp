// Hydrogen removal: explicit hydrogen atoms leave the graph and become counts on their neighbours,
// with stereo, groups, query rows, conformers and computed properties kept consistent.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/hydrogens/add_hydrogens.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/sanitize/sanitize.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/index_remap.hpp"
#include "quillmere/model/property_store.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// Each flag allows removing one kind of hydrogen (or, for the last ones, changes what removal does).
struct RemoveHsParams {
  bool remove_degree_zero = false;
  bool remove_higher_degrees = false;
  bool remove_only_h_neighbors = false;
  bool remove_isotopes = false;
  bool remove_and_track_isotopes = false;  // removed isotopes are recorded on the neighbour
  bool remove_dummy_neighbors = false;
  bool remove_defining_bond_stereo = false;
  bool remove_with_wedged_bond = true;
  bool remove_with_query = false;
  bool remove_mapped = true;
  bool remove_in_sgroups = true;
  bool show_warnings = true;
  bool remove_nonimplicit = true;  // false: only hydrogens that addition made from implicit counts
  bool update_explicit_count = false;
  bool remove_hydrides = false;
  bool remove_nontetrahedral_neighbors = false;
  bool sanitize = true;

  friend bool operator==(const RemoveHsParams&, const RemoveHsParams&) = default;
};

enum class HydrogenRemovalWarningKind : std::uint8_t {
  NoNeighbors = 1,             // no second value
  DummyNeighbor = 2,           // the neighbour atom
  NonTetrahedralNeighbor = 3,  // the neighbour atom
  WedgedBond = 4,              // the bond
};

/// A hydrogen that stayed for a reason the caller may want to show.
struct HydrogenRemovalWarning {
  HydrogenRemovalWarningKind kind{};
  AtomId hydrogen{};
  std::optional<std::uint64_t> other{};
  friend bool operator==(const HydrogenRemovalWarning&, const HydrogenRemovalWarning&) = default;
};

/// What one topology-level pass returns.
struct HydrogenRemovalPass {
  model::Topology topology;
  model::IndexRemap remap;  // removed rows unmapped, kept rows in their old order
  std::optional<model::QueryGraph::Rows> query;
  ValenceRows valence;                      // of the new topology
  std::optional<SourceRingInfo> ring_info;  // when the pass sanitized
  std::vector<HydrogenRemovalWarning> warnings;
};

struct RemoveHydrogensOutput {
  model::Topology topology;
  model::CoordinateBlock coordinates;
  model::PropertyStore properties;
  model::IndexRemap remap;
  std::optional<model::QueryGraph::Rows> query;
  ValenceRows valence;
  std::optional<SourceRingInfo> ring_info;
  std::vector<HydrogenRemovalWarning> warnings;
};

/// The flag per atom: set for the hydrogens `params` allow removing, with the warnings of the kept
/// ones.
struct RemovalSelection {
  std::vector<std::uint8_t> remove;
  std::vector<HydrogenRemovalWarning> warnings;
};
[[nodiscard]] RemovalSelection select_hydrogens_to_remove(const model::Topology& topology, const RemoveHsParams& params,
                                                          const std::optional<model::QueryGraph::Rows>& query);

/// One pass over the topology: selects, removes and repairs; then sanitizes (with
/// `remove_nonimplicit` and `sanitize`) or tidies chiral hydrogen counts. `properties` is the
/// molecule's store: its computed properties are cleared, and "numArom" is stored after sanitizing.
[[nodiscard]] Result<HydrogenRemovalPass, HydrogenError> remove_hydrogens(model::Topology topology,
                                                                          model::PropertyStore& properties,
                                                                          const RemoveHsParams& params,
                                                                          std::optional<model::QueryGraph::Rows> query);

/// The full removal: an isotope-tracking first pass when asked, the main pass, conformer rows of the
/// removed atoms dropped. Per-row SD property lists are the caller's: they follow `remap`.
[[nodiscard]] Result<RemoveHydrogensOutput, HydrogenError> remove_hydrogens_with_coordinates(
    model::Topology topology, model::CoordinateBlock coordinates, model::PropertyStore properties,
    const RemoveHsParams& params, std::optional<HydrogenQueryState> query);

/// `remove_hydrogens_with_coordinates` without query rows, for a caller that drops the map (a
/// read): where nothing is removed the output's map is left empty instead of holding the identity,
/// which most read molecules would build only to free it.
[[nodiscard]] Result<RemoveHydrogensOutput, HydrogenError> remove_hydrogens_unmapped(model::Topology topology,
                                                                                     model::CoordinateBlock coordinates,
                                                                                     model::PropertyStore properties,
                                                                                     const RemoveHsParams& params);

/// Whether any atom of `topology` is a hydrogen (atomic number 1, any isotope).
[[nodiscard]] bool has_hydrogen_atom(const model::Topology& topology) noexcept;

/// What `remove_hydrogens_unmapped` hands back besides the rows it was given, for a graph it
/// removes nothing from.
struct HydrogenFreeOutput {
  ValenceRows valence;
  std::optional<SourceRingInfo> ring_info;
};

/// `remove_hydrogens_unmapped` of a topology without hydrogen atoms, on the caller's rows in place:
/// the same checks, clearing, sanitize and failures, with nothing removed, so the map, query and
/// warnings it would return are empty. Most reads hold no hydrogen atom, and passing the rows
/// through the general pass by value was a good part of the reading steps' cost. On failure the
/// rows are left part-way and are not to be used. `searched` is handed to the sanitize (see
/// `sanitize_topology`). With `cleaned` (rows `sanitize_cleanup_only` left, see `CleanedRows`) the
/// rows' clearing and the lenient rows' failure check are passed over, and it is handed to the
/// sanitize; the properties store is cleared as without it.
[[nodiscard]] Result<HydrogenFreeOutput, HydrogenError> remove_hydrogens_from_hydrogen_free(
    model::Topology& topology, const model::CoordinateBlock& coordinates, model::PropertyStore& properties,
    const RemoveHsParams& params, std::optional<SearchedRings> searched = std::nullopt,
    std::optional<CleanedRows> cleaned = std::nullopt);

/// `first` then `second` as one old-to-new remap; both and the result are checked against their counts.
[[nodiscard]] Result<model::IndexRemap, errors::RowMappingError> compose_index_remaps(const model::IndexRemap& first,
                                                                                      const model::IndexRemap& second);

}  // namespace quillmere::core
