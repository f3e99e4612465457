// What a 2D drawing fails to say: the stereo a reader cannot take back from it, and atoms drawn
// on one spot.
#pragma once

#include <compare>
#include <cstdint>
#include <span>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict {

/// Two atoms nearer than this (a third of a bond) crowd each other.
inline constexpr double k_crowded_distance = 0.5;
/// Two atoms nearer than this (a tenth of a bond) are drawn on one spot.
inline constexpr double k_one_spot_distance = 0.15;

/// The faults of one drawing, compared stereo first, then double bonds with an end drawn on one
/// side, then atoms on one spot, then crowding.
struct DrawingFaults {
  std::uint64_t stereo = 0;     // configured double bonds drawn the other way or open, centres no marks serve
  std::uint64_t one_sided = 0;  // other configured double bonds with an end's other two neighbours on one side
  std::uint64_t one_spot = 0;   // atom pairs nearer than `k_one_spot_distance`
  std::uint64_t crowded = 0;    // atom pairs nearer than `k_crowded_distance`, those on one spot included
  /// Nothing a reader would miss or could take the other way, and no atom hidden under another.
  [[nodiscard]] bool serves() const noexcept { return stereo == 0 && one_sided == 0 && one_spot == 0; }
  friend auto operator<=>(const DrawingFaults&, const DrawingFaults&) = default;
};

/// The faults of `points` as a drawing of `topology`: each configured double bond (outside rings
/// of fewer than 8 atoms) that a reader takes the other way or not at all, else that has an end
/// whose other two neighbours lie on one side of it (which readers comparing the other neighbour
/// take the other way), each CW/CCW centre whose marks, as the writers choose them, no reader or
/// not every reader decodes alike, and the pairs of atoms on one spot and crowding each other.
/// `rings` is the topology's ring state.
[[nodiscard]] DrawingFaults drawing_faults(const model::Topology& topology, const core::SourceRingInfo& rings,
                                           std::span<const model::Point2D> points);

}  // namespace quillmere::depict
