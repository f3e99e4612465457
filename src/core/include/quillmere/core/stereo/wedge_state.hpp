// Wedge or hash for a chosen wedge bond: the sense a chiral centre's tag gives the bond in a drawing.
#pragma once

#include "quillmere/core/stereo/bond_stereo_code.hpp"
#include "quillmere/core/stereo/stereo_coordinates.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/types/atom_bond_enums.hpp"

namespace quillmere::core {

/// `BeginWedge` or `BeginDash` for the single bond `bond` drawn from its chiral centre `center`
/// (CW or CCW), from the x and y of `conformer` (a 3D conformer's z is ignored). With kind `None`,
/// or when two drawn atoms coincide, the bond's own direction is returned. A centre with three
/// bonds, two of them 178.1 degrees or more apart, has its implicit hydrogen between those two,
/// which flips the sense. Fails with `BondOutOfRange`, `NonSingleBond`, `SourcePrecondition` (a
/// centre off the bond, or no conformer), `UnsupportedCenterTag`, `SourceStateIndex` for a missing
/// conformer row, `CenterNotIncident` for a broken adjacency row, and `StereoOrder`.
[[nodiscard]] Result<types::BondDirection, errors::StereoRankError> determine_bond_wedge_state(
    const model::Topology& topology, BondId bond, AtomId center, StereoCoordinateKind kind,
    const StereoConformerView* conformer);

/// The mark a centre entry gives its bond: the sense the wedge choice fixed, else the drawing's
/// (`determine_bond_wedge_state`, with its failures).
[[nodiscard]] Result<types::BondDirection, errors::StereoRankError> center_wedge_direction(
    const model::Topology& topology, BondId bond, const CenterWedge& entry, StereoCoordinateKind kind,
    const StereoConformerView* conformer);

}  // namespace quillmere::core
