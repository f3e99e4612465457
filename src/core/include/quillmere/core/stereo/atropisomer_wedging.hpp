// Atropisomer wedging: the wedge or hash next to each atropisomer axis that makes a drawing read back
// with the axis's twist, for molecules (as bond edits the caller applies) and query graphs (in place).
#pragma once

#include <set>
#include <string_view>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/bond_stereo_code.hpp"
#include "quillmere/core/stereo/stereo_coordinates.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/query.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

/// What the wedging chose: the bonds that got a new wedge (ascending), every edited bond (ascending:
/// new wedges, existing wedges given a new direction, 3D candidates turned to start at their axis
/// atom), and the axes passed over with the reason, in axis order.
struct AtropisomerWedges {
  std::vector<BondId> wedged_bonds{};
  std::vector<BondEdit> edits{};
  std::vector<AtropisomerSkip> skipped{};
  friend bool operator==(const AtropisomerWedges&, const AtropisomerWedges&) = default;
};

/// Checks its inputs, then wedges every atropisomer axis with `rings` read-only. Reports
/// `InvalidTopology`, `RingInfoNotSssr` (rings not of a smallest-rings kind), the ring row checks,
/// `InvalidCoordinates` and `AssignmentBondOutOfRange` for an excluded bond, then the failures of
/// `choose_atropisomer_wedges`.
[[nodiscard]] Result<AtropisomerWedges, AtropisomerError> wedge_atropisomer_bonds(const model::Topology& topology,
                                                                                  const SourceRingInfo& rings,
                                                                                  StereoCoordinateKind kind,
                                                                                  const StereoConformerView* conformer,
                                                                                  const std::set<BondId>& excluded);

/// Wedges every single bond with atropisomer stereo whose ends have two or three neighbours (implicit
/// hydrogens counted), never on a bond of `excluded` or one already wedged for an earlier axis. One
/// of the ring states is given; a mutable one not of a smallest-rings kind is filled by a ring search
/// (`RingFinding`), a read-only one must be (`RingInfoNotSssr`). Nothing of the topology changes.
/// Fails with `InvalidTopology`, `InvalidCoordinates`, `Valence` for a missing implicit hydrogen count,
/// `Normalization`, `CarrierCount` and `SourcePrecondition`; an axis that cannot be wedged is skipped, with a line on
/// standard error for a zero-length axis, a wedge where none is expected and no usable bond.
[[nodiscard]] Result<AtropisomerWedges, AtropisomerError> choose_atropisomer_wedges(
    const model::Topology& topology, SourceRingInfo* mutable_rings, const SourceRingInfo* read_only_rings,
    StereoCoordinateKind kind, const StereoConformerView* conformer, const std::set<BondId>& excluded);

/// The same choice on a query graph, written into its bonds: new wedges also go into `wedges` (whose
/// bonds are never chosen), skips are appended to `skipped`. `rings` is filled when it is not of a
/// smallest-rings kind. On failure the writes made so far stay and the skips found so far are
/// appended. An atom identity that is no element is read as a dummy atom.
[[nodiscard]] Result<void, AtropisomerError> choose_query_atropisomer_wedges(
    model::QueryGraph& graph, SourceRingInfo& rings, StereoCoordinateKind kind, const StereoConformerView* conformer,
    std::vector<AtropisomerSkip>& skipped, WedgeTable& wedges);

/// A query graph's atom and bond rows as a validated topology (no groups); an atom identity that is no
/// element becomes a dummy atom.
[[nodiscard]] Result<model::Topology, errors::TopologyError> query_graph_topology(const model::QueryGraph& graph);

/// `BeginWedge` when the end atom lies above the begin atom (z difference above 1e-7) in the 3D
/// points, else `BeginDash`; an atom without a point counts as level.
[[nodiscard]] types::BondDirection wedge_from_height(AtomId begin, AtomId end, const StereoConformerView& conformer);

/// One line on standard error: the message, then the axis's begin and end atom indices.
void warn_atropisomer(std::string_view message, AtomId begin, AtomId end);

/// Replaces `rings` by the smallest set of smallest rings of the topology.
[[nodiscard]] Result<void, errors::RingError> find_sssr_rings(const model::Topology& topology, SourceRingInfo& rings);

}  // namespace quillmere::core
