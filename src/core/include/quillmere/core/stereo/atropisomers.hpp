// Atropisomers: hindered single-bond axes. Perception of their twist from wedges and coordinates,
// the sides of an axis, the clean-up of axes that cannot be stereo, and the stereo groups that
// represent axis atoms by their axis bonds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "quillmere/core/aromaticity/conjugation.hpp"
#include "quillmere/core/graph/valence.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/core/stereo/stereo_coordinates.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/stereo_group.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

using errors::AtropisomerError;

/// One end of an axis: the end atom and its other bonds (two are ordered by the other atom's id,
/// smaller first; other counts keep adjacency order).
struct AtropisomerSide {
  AtomId atom{};
  std::vector<BondId> bonds{};

  friend bool operator==(const AtropisomerSide&, const AtropisomerSide&) = default;
};

/// The begin side, then the end side.
using AtropisomerSides = std::pair<AtropisomerSide, AtropisomerSide>;

enum class WedgeSense : std::uint8_t { None = 0, Up = 1, Down = 2 };

/// Two unit vectors perpendicular to an axis bond.
struct BondFrame {
  model::Point3D y_axis{};
  model::Point3D z_axis{};
};

/// Why one bond got no value (or, in the wedging, no wedge).
enum class AtropisomerSkipReason : std::uint8_t {
  NoNeighborBonds = 0,
  WavyNeighborBond = 1,
  AmbiguousWedges = 2,
  ZeroLengthAxis = 3,
  ZeroLengthSideVector = 4,
  SameSideNeighbors = 5,
  FlatDihedral = 6,
  NoWedgeCandidate = 7,  // wedging only
  UnexpectedWedge = 8,   // wedging only
};

/// A result, or the reason the bond was passed over.
template <class T>
using OrSkip = std::variant<T, AtropisomerSkipReason>;

struct AtropisomerAssignment {
  types::BondStereo stereo = types::BondStereo::AtropCw;  // AtropCw or AtropCcw
  BondId bond{};
  friend bool operator==(const AtropisomerAssignment&, const AtropisomerAssignment&) = default;
};

struct AtropisomerSkip {
  BondId bond{};
  AtropisomerSkipReason reason = AtropisomerSkipReason::NoNeighborBonds;
  friend bool operator==(const AtropisomerSkip&, const AtropisomerSkip&) = default;
};

/// A valence fact computed during perception, for the caller to store on the atom.
struct AtropisomerValenceUpdate {
  AtomId atom{};
  std::int8_t explicit_valence = -1;
  std::int8_t implicit_hydrogens = -1;
  friend bool operator==(const AtropisomerValenceUpdate&, const AtropisomerValenceUpdate&) = default;
};

/// What perception found; the caller applies it (valence facts in order, the last entry of an atom
/// winning; conjugation and hybridisation when present; each assigned bond's stereo).
struct AtropisomerPerception {
  std::vector<AtropisomerAssignment> assignments{};  // in the order examined
  std::vector<AtropisomerSkip> skipped{};
  std::vector<AtropisomerValenceUpdate> valence_updates{};
  std::optional<ConjugatedFlags> conjugation{};                      // one flag per bond, when recomputed
  std::optional<std::vector<types::Hybridization>> hybridization{};  // one per atom, when recomputed

  friend bool operator==(const AtropisomerPerception&, const AtropisomerPerception&) = default;
};

/// Decides which single bonds are atropisomer axes and which twist each has, from the wedges alone
/// (`None`) or with the conformer's points. A candidate is a bond next to a wedge or hash, or, in a
/// 3D conformer, any single bond in no ring joining two atoms whose other two bonds lie in rings; it
/// is examined only when a substituent beside each end hinders its rotation. Read-only. Reports an
/// invalid topology, a conformer without one point per atom, valence, conjugation, hybridisation and
/// ring search failures, and the one-bond failures of `detect_atropisomer_bond`.
[[nodiscard]] Result<AtropisomerPerception, AtropisomerError> detect_atropisomer_chirality(
    const model::Topology& topology, StereoCoordinateKind kind, const StereoConformerView* conformer);

/// Writes what perception found into `topology`: the valence facts in order (the last entry of an
/// atom winning), the conjugation flags and hybridisations when present (as far as both lists
/// reach), and each assigned bond's stereo. The perception must be of this topology; a stereo value
/// the bond's references cannot hold is refused as the topology's check refuses it.
[[nodiscard]] Result<void, errors::TopologyError> apply_atropisomer_perception(model::Topology& topology,
                                                                               const AtropisomerPerception& perception);

/// The twist of one axis, or why it has none. Fails with `SourcePrecondition` ("bad index"),
/// `CarrierCount` for a side of the wrong size and `Normalization` for a degenerate frame. The
/// conformer is read only when `kind` is not `None` and must then have a point per atom.
[[nodiscard]] Result<OrSkip<types::BondStereo>, AtropisomerError> detect_atropisomer_bond(
    const model::Topology& topology, BondId bond, StereoCoordinateKind kind, const StereoConformerView* conformer);

/// Both sides of a bond, or none when an end has no other bond. `SourcePrecondition` ("bad index")
/// for a bond out of range or a row entry that does not touch its atom.
[[nodiscard]] Result<std::optional<AtropisomerSides>, AtropisomerError> atropisomer_sides(
    const model::Topology& topology, BondId bond);

/// The sense the wedges of one side give it; `AmbiguousWedges` when its two bonds carry the same mark.
[[nodiscard]] OrSkip<WedgeSense> atropisomer_wedge_sense(const model::Topology& topology, const AtropisomerSide& side);

/// The side's substituent direction across the axis, (0, y, z) in the frame. With `use_wedges` the
/// side must have one or two bonds (`CarrierCount`) and the result has unit length.
[[nodiscard]] Result<OrSkip<model::Point3D>, AtropisomerError> atropisomer_side_vector(
    const model::Topology& topology, const AtropisomerSide& side, const BondFrame& frame, StereoCoordinateKind kind,
    const StereoConformerView& conformer, bool use_wedges);

/// The frame perpendicular to the axis from `begin` to `end`: from the 3D points for a 3D conformer,
/// else in the drawing plane with z pointing out of it. None when the atoms are closer than 1e-7;
/// `Normalization` for a degenerate frame, "bad index" for an atom without a point.
[[nodiscard]] Result<std::optional<BondFrame>, AtropisomerError> bond_frame(AtomId begin, AtomId end,
                                                                            StereoCoordinateKind kind,
                                                                            const StereoConformerView& conformer);

/// `InvalidCoordinates` unless the conformer of a 2D or 3D kind has one point per atom; with no
/// coordinates (`None`) there is nothing to check.
[[nodiscard]] Result<void, AtropisomerError> check_point_count(const model::Topology& t, StereoCoordinateKind kind,
                                                               const StereoConformerView* c);

/// One flag per bond: the bonds at the narrow end of a wedged or hashed single or aromatic bond,
/// other than that bond.
[[nodiscard]] std::vector<std::uint8_t> atropisomer_candidate_bonds(const model::Topology& topology);

/// Validates the topology (`InvalidTopology`) and computes its valence rows, lenient.
[[nodiscard]] Result<ValenceRows, errors::ValenceError> assign_valences_for_topology(const model::Topology& topology);

// ---- clean-up, stereo groups and bond rows ------------------------------------------------------

/// A ring-search failure or an atropisomer failure; sanitization reports them as different stages'
/// errors.
using AtropisomerCleanupError = std::variant<errors::RingError, AtropisomerError>;

/// The cleaned copy and the ring state it was checked with (the one given, or one computed).
struct AtropisomerCleanup {
  model::Topology topology;
  std::optional<SourceRingInfo> rings;
};

/// Clears atropisomer stereo from bonds with an end that is not sp2 or whose smallest ring has fewer
/// than 8 bonds, then rebuilds the stereo groups when anything was cleared. The input is not
/// changed. A ring search runs only when an atropisomer bond is met and no SSSR-or-better state was
/// given. Reports `InvalidTopology`, `HybridizationAssignmentLength`, `RingInfoNotSssr`, the ring
/// row checks and the ring search's own error.
[[nodiscard]] Result<AtropisomerCleanup, AtropisomerCleanupError> cleanup_atropisomers(
    const model::Topology& topology, std::span<const types::Hybridization> hybridization,
    std::optional<SourceRingInfo> rings);

/// The stereo groups with every atom next to an atropisomer axis replaced by the axis bonds; a group
/// that gains bonds loses its read id, write id and previous bonds. `InvalidTopology` only.
[[nodiscard]] Result<std::vector<model::StereoGroup>, AtropisomerError> update_atropisomer_stereo_groups(
    const model::Topology& topology);

/// A bond and its two sides, absent when the bond has none.
struct AtropisomerBondRow {
  BondId bond{};
  std::optional<AtropisomerSides> sides{};
  friend bool operator==(const AtropisomerBondRow&, const AtropisomerBondRow&) = default;
};

/// One row per given bond, in the given order. Reports `InvalidTopology`, `AxialBondOutOfRange` and
/// `SourcePrecondition`; nothing is returned on failure.
[[nodiscard]] Result<std::vector<AtropisomerBondRow>, AtropisomerError> collect_atropisomer_bonds(
    const model::Topology& topology, std::span<const BondId> bonds);

/// Validates the topology (the ring error's `InvalidTopology`), then finds its smallest rings.
[[nodiscard]] Result<SourceRingInfo, errors::RingError> find_ring_info_for_topology(const model::Topology& topology);

}  // namespace quillmere::core
