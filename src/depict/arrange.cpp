// The last layout steps over all fragments: optional turning along x, side-by-side placement, and
// moving the layout onto a one-atom coordinate map.
#include <algorithm>

#include "geometry.hpp"
#include "quillmere/depict/layout_2d.hpp"

namespace quillmere::depict {
namespace {

// Starts inside out, so the first atom sets all four limits.
struct Box {
  Vec2 lo{1e8, 1e8};
  Vec2 hi{-1e8, -1e8};
};

Box bounds(const EmbeddedFragment& f) {
  Box b;
  for (const auto& [atom, rec] : f.atoms) {
    b.lo.x = std::min(b.lo.x, rec.position.x);
    b.lo.y = std::min(b.lo.y, rec.position.y);
    b.hi.x = std::max(b.hi.x, rec.position.x);
    b.hi.y = std::max(b.hi.y, rec.position.y);
  }
  return b;
}

void translate(EmbeddedFragment& f, Vec2 shift) {
  for (auto& [atom, rec] : f.atoms) rec.position = rec.position + shift;
}

// Moves the centroid to the origin, then turns the fragment so its widest spread lies along x.
// (2xy, e) is the main axis of the scatter sums: for atoms at (0,-1) and (0,1), yy is 2, s is 2
// and e is 4, so c is 0 and t is 1, a quarter turn.
void orient(EmbeddedFragment& f) {
  Vec2 g{};
  for (const auto& [atom, rec] : f.atoms) g = g + rec.position;
  g = g / static_cast<double>(f.atoms.size());
  double xx = 0.0;
  double xy = 0.0;
  double yy = 0.0;
  for (auto& [atom, rec] : f.atoms) {
    rec.position = rec.position - g;
    xx += rec.position.x * rec.position.x;
    xy += rec.position.x * rec.position.y;
    yy += rec.position.y * rec.position.y;
  }
  const double s = std::sqrt(4.0 * xy * xy + (xx - yy) * (xx - yy));
  const double e = yy - xx + s;
  const double l = std::sqrt(e * e + (2.0 * xy) * (2.0 * xy));
  // Near zero the spread is already along x or equal in all directions, and dividing by l would be
  // meaningless. The centring above still stands.
  if (l <= 0.0001) return;
  const double c = 2.0 * xy / l;
  const double t = e / l;
  f.transform({c, t, 0.0, -t, c, 0.0});
}

}  // namespace

void arrange_fragments(std::vector<EmbeddedFragment>& fragments, bool canonical_orientation,
                       std::uint64_t map_entries) {
  if (fragments.empty()) return;
  if (map_entries == 0 && canonical_orientation)
    for (EmbeddedFragment& f : fragments)
      if (f.atoms.size() >= 2) orient(f);
  // The first fragment stays where it is and the others are placed against it.
  Box running = bounds(fragments[0]);
  for (std::size_t i = 1; i < fragments.size(); ++i) {
    const Box own = bounds(fragments[i]);
    const double w = running.hi.x - running.lo.x;
    const double h = running.hi.y - running.lo.y;
    // Grows the shorter side, with a gap of 1. A box 2 wide and 3 high that takes a fragment 1.5
    // wide becomes 4.5 wide.
    if (h >= w) {
      translate(fragments[i], Vec2{running.hi.x - own.lo.x + 1.0, 0.0});
      running.hi.x += (own.hi.x - own.lo.x) + 1.0;
    } else {
      translate(fragments[i], Vec2{0.0, running.hi.y - own.lo.y + 1.0});
      running.hi.y += (own.hi.y - own.lo.y) + 1.0;
    }
  }
}

Result<void, Coordinate2DLayoutError> apply_coordinate_map(std::uint64_t atom_count,
                                                           std::vector<EmbeddedFragment>& fragments,
                                                           const std::map<std::uint64_t, Vec2>& map) {
  // All indices are checked before anything moves, so an error leaves the layout as it was.
  for (const auto& [atom, point] : map)
    if (atom >= atom_count) return fail(Coordinate2DLayoutError::AtomIndexOutOfRange{atom, atom_count});
  // Other sizes change nothing here.
  if (map.size() != 1) return {};
  const auto& [atom, point] = *map.begin();
  Vec2 current{};
  for (const EmbeddedFragment& f : fragments)
    if (auto it = f.atoms.find(atom); it != f.atoms.end()) current = it->second.position;
  // One shift for all fragments keeps their spacing.
  const Vec2 shift = point - current;
  for (EmbeddedFragment& f : fragments) translate(f, shift);
  return {};
}

}  // namespace quillmere::depict
