// The faults of a drawing: stereo a reader cannot take back, and atoms on one spot.
#include "drawing_faults.hpp"

#include <cmath>

#include "close_pairs.hpp"
#include "quillmere/core/stereo/bond_stereo_code.hpp"
#include "quillmere/core/stereo/wedge_choice.hpp"

namespace quillmere::depict {
namespace {

using types::BondOrder;
using types::BondStereo;

// Whether an end of the double bond has its two other neighbours drawn on one side of the bond's
// line: readers that compare other neighbours than the stereo atoms then take the other
// configuration.
bool end_on_one_side(const model::Topology& topology, const model::Bond& bond, std::span<const model::Point2D> points) {
  for (const AtomId end : {bond.begin, bond.end}) {
    const model::Point2D& p = points[index(end)];
    const model::Point2D& q = points[index(bond.other_atom(end))];
    double sides[2] = {0.0, 0.0};
    std::size_t n = 0;
    for (const model::AdjacencyEntry& e : topology.neighbors(end)) {
      if (e.bond == bond.id) continue;
      if (n == 2) return false;
      const model::Point2D& r = points[index(e.neighbor)];
      sides[n++] = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    }
    if (n == 2 && sides[0] * sides[1] > 1e-6) return true;
  }
  return false;
}

void count_double_bonds_drawn_wrong(const model::Topology& topology, const core::SourceRingInfo& rings,
                                    std::span<const model::Point2D> points, DrawingFaults& faults) {
  for (const model::Bond& bond : topology.bonds()) {
    const bool cis = bond.stereo == BondStereo::Z || bond.stereo == BondStereo::Cis;
    const bool trans = bond.stereo == BondStereo::E || bond.stereo == BondStereo::Trans;
    if (bond.order != BondOrder::Double || (!cis && !trans) || bond.stereo_atoms().size() != 2) continue;
    // A reader takes no configuration from a bond in a ring this small; the ring says it.
    const std::uint64_t ring = rings.initialized() ? rings.min_bond_ring_size(index(bond.id)) : 0;
    if (ring != 0 && ring < 8) continue;
    const std::optional<bool> drawn = core::drawn_double_bond_cis(topology, rings, bond.id, points);
    if (!drawn || *drawn != cis) {
      ++faults.stereo;
    } else if (end_on_one_side(topology, bond, points)) {
      ++faults.one_sided;
    }
  }
}

// Pairs of points nearer than `k_crowded_distance` and `k_one_spot_distance`, found from unit cells
// so that a drawing costs about its size rather than its square, however its points line up.
void count_near_pairs(std::span<const model::Point2D> points, DrawingFaults& faults) {
  detail::for_each_close_pair(points, [&](std::size_t i, std::size_t k) {
    const double d = std::hypot(points[i].x - points[k].x, points[i].y - points[k].y);
    if (d < k_crowded_distance) ++faults.crowded;
    if (d < k_one_spot_distance) ++faults.one_spot;
  });
}

}  // namespace

DrawingFaults drawing_faults(const model::Topology& topology, const core::SourceRingInfo& rings,
                             std::span<const model::Point2D> points) {
  DrawingFaults faults;
  if (points.size() != topology.atom_count()) return faults;
  count_double_bonds_drawn_wrong(topology, rings, points, faults);
  // A choice that cannot be made here fails the writer too, whatever the drawing.
  if (auto unclear = core::centers_drawn_unclearly(topology, &rings, points)) faults.stereo += unclear->size();
  count_near_pairs(points, faults);
  return faults;
}

}  // namespace quillmere::depict
