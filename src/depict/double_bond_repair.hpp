// The last step of the layout: stereo double bonds the drawing shows with the wrong configuration
// are set right by reflecting part of the drawing.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/coordinates.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict {

/// Every double bond with a configuration (cis or trans of its two stereo atoms) that `points`
/// draws the other way: a chain bond's far side is reflected across the bond; a ring bond's
/// neighbours on one end are turned across it with the stretch of ring after them, reflected across
/// the line between the two ring atoms that stay (a crankshaft), so bond lengths hold. A move is
/// kept only when the drawing shows the configurations better than before (stereo atoms on the
/// right sides first, then every other neighbour across from them), moves no atom of `fixed`, and
/// puts no atom on another. An end still drawn with its two other neighbours on one side then
/// has one atom moved (that end, or one of those neighbours) so that they lie on either side; a
/// bond no such move fixes is left as drawn.
void keep_double_bond_configurations(const model::Topology& topology, const core::SourceRingInfo& rings,
                                     const std::set<std::uint64_t>& fixed, std::vector<model::Point2D>& points);

}  // namespace quillmere::depict
