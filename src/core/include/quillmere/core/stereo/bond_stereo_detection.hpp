// Double-bond stereo detection: the configuration of each stereo double bond, from a 3D conformer or
// from its label and stereo atoms, written as slash/backslash directions on its single bonds.
#pragma once

#include <optional>
#include <utility>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::core {

/// What detection reports besides the changed topology.
struct BondStereoDetection {
  /// The symmetrised ring state computed because the one supplied was of another kind; empty when
  /// the supplied one was used.
  std::optional<SourceRingInfo> ring_info{};
  /// Set when a double bond next to a wavy bond (or with a collinear substituent) became `Any`.
  bool stereo_any_marked = false;
};

/// The topology handed back by detection, with its report.
struct DetectedBondStereo {
  model::Topology topology;
  BondStereoDetection detection;
};

/// Writes `EndDownRight`/`EndUpRight` on the single (or aromatic) bonds around every stereo double
/// bond that is not in a ring of fewer than 8 atoms: from `conformer` when one is given, else from
/// each bond's `Z`/`E`/`Cis`/`Trans` label and stereo atoms. A double bond beside a wavy bond becomes
/// `Any` with default stereo atoms. `ring_info` must be initialised and fit the topology (or the
/// topology with hydrogens appended); unless it is the symmetrised kind a fresh one is computed and
/// returned. Conjugated chains are processed through an explicit work list, so chains of any length
/// are safe. On failure the topology handed in is dropped. Reports `InvalidTopology`,
/// `RingInfoNotInitialized`, `RingRowCount`, `InvalidConformer`, `Rings`, the "_UnknownStereo" read
/// errors, `StereoReferenceRequired`, `InvalidDirection` and `StereoReferenceNotNeighbor`.
[[nodiscard]] Result<DetectedBondStereo, errors::DoubleBondStereoError> detect_bond_stereochemistry(
    model::Topology topology, const SourceRingInfo& ring_info, const model::Conformer3D* conformer = nullptr);

/// Whether `detect_bond_stereochemistry` looks closely at any double bond of `topology` (one not
/// already `Any` or crossed, with another neighbour at each end, in no ring of fewer than 8 atoms),
/// reading `ring_info`, symmetrised, as it does. Without one the detection, given inputs that fit,
/// hands the topology back unchanged and reads no conformer.
[[nodiscard]] bool has_bond_stereo_candidate(const model::Topology& topology, const SourceRingInfo& ring_info) noexcept;

/// Whether `a` and `b` point nearly opposite ways (about 178 degrees or more apart), or either is
/// (nearly) zero.
[[nodiscard]] bool is_linear_arrangement(const model::Point3D& a, const model::Point3D& b) noexcept;

/// The dihedral angle P1-P2-P3-P4 in radians, in [0, pi]; NaN when a normal is zero.
[[nodiscard]] double dihedral_angle(const model::Point3D& p1, const model::Point3D& p2, const model::Point3D& p3,
                                    const model::Point3D& p4) noexcept;

/// Whether `topology` is the ring state's molecule with hydrogen atoms appended: the ring state's
/// rows cover a prefix of the atoms and bonds, every later atom is a hydrogen bonded by one later
/// single bond to one earlier atom, and the rings mention only the prefix.
[[nodiscard]] bool ring_info_fits_hydrogen_extension(const model::Topology& topology, const SourceRingInfo& rings);

/// Makes `double_bond` `Any` with the smallest-id neighbour of its lower-id end and the largest-id
/// neighbour of its higher-id end as stereo atoms (begin side first); false, and nothing changed,
/// when an end has no other neighbour.
[[nodiscard]] Result<bool, errors::DoubleBondStereoError> mark_double_bond_stereo_any(model::Topology& topology,
                                                                                      BondId double_bond);

}  // namespace quillmere::core
