// Fragment records: lookups, rigid moves, chain atom placement, pending-neighbour order, set-up
// from fixed points, and the merging of fragments that share atoms.
#include "quillmere/depict/embedded_fragment.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "crowding_grid.hpp"
#include "geometry.hpp"
#include "graph_facts.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/model/property_numeric.hpp"
#include "quillmere/model/topology.hpp"

namespace quillmere::depict {
namespace {

using Err = Coordinate2DLayoutError;

using detail::degree;
using detail::in_list;
// Rank keys of atom counts up to 2^32 exceed 64 bits.
__extension__ using WideKey = __int128;

// Removes every occurrence of the atom, so duplicates go too; a list that lacks it is left
// unchanged.
void erase_all(std::vector<std::uint64_t>& list, std::uint64_t a) { std::erase(list, a); }

}  // namespace

Vec2 reflect_point(Vec2 p, Vec2 a, Vec2 b) { return MirrorLine(a, b)(p); }

Result<FragmentAtom*, Coordinate2DLayoutError> EmbeddedFragment::find(std::uint64_t atom) {
  auto it = atoms.find(atom);
  if (it == atoms.end()) return fail(Err::AtomNotEmbedded{atom});
  return &it->second;
}

Result<const FragmentAtom*, Coordinate2DLayoutError> EmbeddedFragment::find(std::uint64_t atom) const {
  auto it = atoms.find(atom);
  if (it == atoms.end()) return fail(Err::AtomNotEmbedded{atom});
  return &it->second;
}

// The normal is carried over as the difference of two mapped points, so the shift part of the
// transform cancels out. normal_clockwise is left alone, which holds only for transforms that do
// not mirror, such as the rotation plus shift from alignment_transform. Mirroring belongs in
// reflect_across_line.
void EmbeddedFragment::transform(const AlignmentTransform& m) {
  auto apply = [&m](Vec2 p) { return Vec2{m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]}; };
  for (auto& [index, a] : atoms) {
    const Vec2 p = apply(a.position);
    const Vec2 q = apply(a.position + a.normal);
    a.position = p;
    a.normal = q - p;
  }
}

void EmbeddedFragment::reflect_across_line(Vec2 p, Vec2 q) {
  const MirrorLine line(p, q);
  for (auto& [index, a] : atoms) {
    const Vec2 np = line(a.position);
    a.normal = line(a.position + a.normal) - np;
    a.position = np;
    // A mirror swaps left and right, so the flag must flip with the normal; add_non_ring_atom
    // reads both to decide which way a chain bends.
    a.normal_clockwise = !a.normal_clockwise;
  }
}

// Strict comparison over a full scan: an atom exactly at the radius is not counted, and an atom of
// this fragment sitting at the point itself is. It also serves as the fallback when no crowding
// grid can answer.
std::uint64_t EmbeddedFragment::count_atoms_within(Vec2 point, double radius) const {
  std::uint64_t count = 0;
  for (const auto& [index, a] : atoms)
    if (length(a.position - point) < radius) ++count;
  return count;
}

std::int32_t depiction_atom_rank(const model::Topology& topology, std::uint64_t atom) {
  const std::uint8_t z = topology.atoms()[atom].element.atomic_number();
  // Hydrogen gets a base above that of the heaviest element, since an 8-bit atomic number gives at
  // most 25500. A carbon with three neighbours ranks 603 and a hydrogen with one ranks 100001, so
  // hydrogens sort last.
  const std::int32_t base = z == 1 ? 100000 : 100 * static_cast<std::int32_t>(z);
  return base + static_cast<std::int32_t>(degree(topology, atom));
}

// Sorts ascending by a numeric key, with the atom index breaking ties, so the result does not
// depend on the input order. Duplicates in the list are kept. A bad index or an unreadable rank
// property fails the whole call rather than skipping that atom.
Result<std::vector<std::uint64_t>, Coordinate2DLayoutError> order_atoms_by_rank(const model::Topology& topology,
                                                                                std::span<const std::uint64_t> list) {
  const std::uint64_t n = topology.atom_count();
  if (n > std::numeric_limits<std::uint32_t>::max()) return fail(Err::AtomCountTooLarge{n});
  std::vector<std::pair<WideKey, std::uint64_t>> keyed;
  keyed.reserve(list.size());
  for (std::uint64_t a : list) {
    if (a >= n) return fail(Err::AtomIndexOutOfRange{a, n});
    const model::PropertyStore& props = topology.atoms()[a].properties.props;
    WideKey key = 0;
    if (const model::PropertyValue* v = props.get("_CIPRank")) {
      auto r = model::property_value_to_u32(*v);
      if (!r) return fail(Err::InvalidRankProperty{.atom = a, .key = "_CIPRank", .source = std::move(r).error()});
      // This property wins over the other one and is used as the key directly, without the scaling
      // by n that the other two cases apply.
      key = *r;
    } else if (const model::PropertyValue* c = props.get("_ChiralAtomRank")) {
      auto r = model::property_value_to_u32(*c);
      if (!r)
        return fail(Err::InvalidRankProperty{.atom = a, .key = "_ChiralAtomRank", .source = std::move(r).error()});
      // Scaling by n makes the atom rank decide first and the second term only order equals. A
      // larger property value lowers the key: with n = 10, rank 603 and value 2 the key is 6030 +
      // 8 = 6038, while value 5 gives 6035.
      key = static_cast<WideKey>(n) * depiction_atom_rank(topology, a) + (static_cast<WideKey>(n) - *r);
    } else {
      // Without either property the index orders atoms of equal rank: with n = 10, atom 4 of rank
      // 603 gets 6034.
      key = static_cast<WideKey>(n) * depiction_atom_rank(topology, a) + static_cast<WideKey>(a);
    }
    keyed.emplace_back(key, a);
  }
  std::ranges::sort(keyed);
  std::vector<std::uint64_t> out;
  out.reserve(keyed.size());
  for (const auto& [key, a] : keyed) out.push_back(a);
  return out;
}

// Places one atom next to an embedded anchor. An anchor with a positive arc_angle already has an
// occupied sector and the atom goes beside it; otherwise the anchor's normal gives the direction.
// The checks that can fail inside both branches run before the anchor's record changes, so an
// error there leaves the fragment as it was. The closing call to update_new_neighbours can still
// fail with the atom already inserted.
Result<void, Coordinate2DLayoutError> EmbeddedFragment::add_non_ring_atom(std::uint64_t atom, std::uint64_t anchor,
                                                                          detail::CrowdingGrid* grid) {
  const model::Topology& t = *topology;
  const std::uint64_t n = t.atom_count();
  if (anchor >= n || atom >= n) return fail(Err::AtomIndexOutOfRange{atom >= n ? atom : anchor, n});
  if (contains(atom)) return fail(Err::AtomAlreadyEmbedded{atom});
  QM_TRY(FragmentAtom * anchor_rec, find(anchor));
  FragmentAtom& A = *anchor_rec;
  const Vec2 p0 = A.position;
  FragmentAtom placed;
  placed.arc_start = anchor;

  if (A.arc_angle > 0.0) {
    if (!A.arc_start) return fail(Err::NotEnoughEmbeddedNeighbors{anchor, 0});
    if (!A.arc_end) return fail(Err::NotEnoughEmbeddedNeighbors{anchor, 1});
    QM_TRY(const FragmentAtom* s, std::as_const(*this).find(*A.arc_start));
    QM_TRY(const FragmentAtom* e, std::as_const(*this).find(*A.arc_end));
    const Vec2 p1 = s->position;
    const Vec2 p2 = e->position;
    // r is the part of the full turn not yet occupied. Dividing by one more than the pending count
    // leaves equal gaps on both sides of each new atom. With 120 degrees taken and two atoms
    // pending, r is 240 and the step 80; the next call sees 200 taken, one pending, and again gets
    // 80. This relies on the atom still being in the pending list here.
    const double r = 2.0 * k_pi - A.arc_angle;
    const double k = static_cast<double>(A.pending_neighbours.size());
    const double step = r / (k + 1.0);
    std::int32_t sign = A.rotation_sign;
    // Zero means no direction has been chosen yet. The cross product tells on which side of
    // arc_start the arc_end lies, and the factor k_pi - r reverses the answer once more than half
    // a turn is occupied. For a positive cross product, 120 degrees taken gives sign 1 and 240
    // taken gives -1. A zero product gives -1 and NaN gives 1.
    if (sign == 0) {
      const double turn = (k_pi - r) * cross(p1 - p0, p2 - p0);
      sign = (turn < 0.0 || std::isnan(turn)) ? 1 : -1;
    }
    const double theta = sign * step;
    Vec2 p = rotate_about(p2, p0, theta);
    auto within = [&](Vec2 point, double radius) {
      // The grid is trusted only while it holds as many atoms as the fragment; if the counts
      // differ, or it returns no count, the full scan answers instead.
      if (grid && grid->size() == atoms.size())
        if (const std::optional<std::uint64_t> c = grid->count_within(point, radius)) return *c;
      return count_atoms_within(point, radius);
    };
    if (std::abs(r) - k_pi < 0.001) {
      const Vec2 alt = rotate_about(p2, p0, -theta);
      if (within(p, 0.5) > within(alt, 0.5)) p = alt;
    }
    const Vec2 d = p - p0;
    // Probes one bond length to either side of the new atom and points its normal to the emptier
    // side, so that whatever is attached next grows away from the crowd. A tie takes the clockwise
    // side.
    const std::uint64_t c1 = within(p + Vec2{-d.y, d.x}, 2.5);
    const std::uint64_t c2 = within(p + Vec2{d.y, -d.x}, 2.5);
    const double len = length(d);
    if (len < 1e-16) return fail(Err::CoincidentPoints{});
    if (c1 >= c2) {
      placed.normal = Vec2{d.y, -d.x} / len;
      placed.normal_clockwise = true;
    } else {
      placed.normal = Vec2{-d.y, d.x} / len;
      placed.normal_clockwise = false;
    }
    // The occupied sector now reaches to the new atom, so the next one is rotated onward from it.
    // Storing the sign keeps later atoms going round the same way. arc_start stays put.
    A.arc_angle += step;
    A.rotation_sign = sign;
    A.arc_end = atom;
    placed.position = p;
  } else {
    // With a stereo_side_neighbour set, the normal marks the side meant for that atom, so a
    // different atom is placed on the opposite side.
    const bool flip = A.stereo_side_neighbour && *A.stereo_side_neighbour != atom;
    const Vec2 v = flip ? -A.normal : A.normal;
    if (squared(v) <= 1e-8) return fail(Err::CoincidentPoints{});
    const std::uint64_t deg = degree(t, anchor);
    // alpha is the wanted angle between neighbours: 90 degrees for an sp3 or unspecified anchor
    // with four neighbours, 120 for other sp3, unspecified and sp2 anchors, and an even share of
    // the turn otherwise, such as 180 for two neighbours.
    double alpha = 0.0;
    switch (t.atoms()[anchor].properties.hybridization) {
      case types::Hybridization::Unspecified:
      case types::Hybridization::Sp3:
        alpha = deg == 4 ? k_pi / 2.0 : 2.0 * k_pi / 3.0;
        break;
      case types::Hybridization::Sp2:
        alpha = 2.0 * k_pi / 3.0;
        break;
      default:
        alpha = 2.0 * k_pi / static_cast<double>(deg);
    }
    const bool first = !A.arc_start;
    // The normal stands at a right angle to the existing bond, so a quarter turn is taken off: a
    // 120 degree bond angle lies 30 degrees from the normal. The clockwise flag, together with the
    // flip, picks the direction of those 30 degrees. The bond length of 1.5 relies on the normal
    // having unit length.
    double phi = alpha - k_pi / 2.0;
    if (A.normal_clockwise == flip) phi = -phi;
    const Vec2 p = p0 + rotate(v, phi) * 1.5;
    // Once the anchor has a neighbour and no flip applies, the new atom gets the opposite
    // clockwise flag to its anchor. The side therefore alternates from atom to atom, which draws a
    // chain as a zigzag instead of curling it up.
    const bool s = first != (A.normal_clockwise != flip);
    const Vec2 d = p - p0;
    const double len = length(d);
    if (len < 1e-16) return fail(Err::CoincidentPoints{});
    placed.normal = s ? Vec2{-d.y, d.x} / len : Vec2{d.y, -d.x} / len;
    placed.normal_clockwise = !s;
    // The first neighbour leaves arc_angle unset, so the second also comes through this branch,
    // and the turned normal puts it alpha away. With a normal at 0 degrees, not clockwise, and
    // alpha 120, the first atom lands at -30; the normal moves to 120 and the second lands at 90.
    // Only then is a sector recorded.
    if (first) {
      A.normal = rotate(A.normal, alpha);
      A.arc_start = atom;
    } else {
      A.arc_angle = alpha;
      A.arc_end = atom;
    }
    placed.position = p;
  }
  // Erasing comes after the pending count was used for the step. The grid and the map both gain
  // the atom so their sizes stay equal, and the atom must be in the map before
  // update_new_neighbours looks it up.
  erase_all(A.pending_neighbours, atom);
  if (grid) grid->add(atom, placed.position);
  atoms.emplace(atom, std::move(placed));
  return update_new_neighbours(atom);
}

// Rebuilds the pending list from the topology as the neighbours this fragment does not hold yet,
// so it must run after the map has been filled. It adds the atom to attachment_points when
// something is pending, but does not take it out when the list becomes empty; absorb_if_meeting
// does that for shared atoms.
Result<void, Coordinate2DLayoutError> EmbeddedFragment::update_new_neighbours(std::uint64_t atom) {
  const model::Topology& t = *topology;
  const std::uint64_t n = t.atom_count();
  if (atom >= n) return fail(Err::AtomIndexOutOfRange{atom, n});
  QM_TRY(FragmentAtom * rec, find(atom));
  const auto row = t.neighbors(AtomId{atom});
  std::vector<std::uint64_t> unplaced;
  for (const auto& e : row)
    if (!contains(index(e.neighbor))) unplaced.push_back(index(e.neighbor));
  std::vector<std::uint64_t> next;
  if (!unplaced.empty()) {
    if (row.size() < 4 || unplaced.size() < 3) {
      QM_TRY(next, order_atoms_by_rank(t, unplaced));
    } else {
      std::optional<std::uint64_t> placed;
      for (const auto& e : row)
        if (!in_list(unplaced, index(e.neighbor))) placed = index(e.neighbor);
      std::vector<std::uint64_t> with_placed = unplaced;
      if (placed) with_placed.push_back(*placed);
      if (with_placed.size() < 4) return fail(Err::GeometryNotEnoughNeighbors{atom, 3});
      QM_TRY(std::vector<std::uint64_t> ranked, order_atoms_by_rank(t, with_placed));
      // With four neighbours ranked a, b, c, d the swap gives a, c, b, d. The list then starts
      // just after the placed neighbour and wraps round: if c is placed, the pending order is b,
      // d, a. The size check above keeps these index subtractions from underflowing.
      std::swap(ranked[ranked.size() - 3], ranked[ranked.size() - 2]);
      if (placed) {
        auto at = std::ranges::find(ranked, *placed);
        next.assign(at + 1, ranked.end());
        next.insert(next.end(), ranked.begin(), at);
      } else {
        next = std::move(ranked);
      }
    }
  }
  rec->pending_neighbours = std::move(next);
  if (!rec->pending_neighbours.empty() && !in_list(attachment_points, atom)) attachment_points.push_back(atom);
  return {};
}

// Keeps the order of first appearance: rings 1, 2, 3 and 3, 2, 4 give 1, 2, 3, 4.
std::vector<std::uint64_t> union_ring_atoms(std::span<const std::vector<std::uint64_t>> rings) {
  std::vector<std::uint64_t> out;
  std::set<std::uint64_t> seen;
  for (const auto& ring : rings)
    for (std::uint64_t a : ring)
      if (seen.insert(a).second) out.push_back(a);
  return out;
}

// An atom without an entry in ranks counts as rank 0, equal ranks keep the topology's neighbour
// order, and a centre out of range gives an empty list instead of an error.
std::vector<std::uint64_t> neighbours_sorted_by_rank(const model::Topology& topology, std::uint64_t centre,
                                                     std::span<const std::int32_t> ranks) {
  std::vector<std::uint64_t> out;
  if (centre >= topology.atom_count()) return out;
  for (const auto& e : topology.neighbors(AtomId{centre})) out.push_back(index(e.neighbor));
  std::ranges::stable_sort(out, {}, [&ranks](std::uint64_t a) { return a < ranks.size() ? ranks[a] : 0; });
  return out;
}

// Starts from an empty list so that stale points vanish, then sorts by rank because the update
// adds points in map order.
Result<void, Coordinate2DLayoutError> EmbeddedFragment::setup_new_neighbours() {
  attachment_points.clear();
  for (const auto& [atom, rec] : atoms) QM_TRY_VOID(update_new_neighbours(atom));
  QM_TRY(attachment_points, order_atoms_by_rank(*topology, attachment_points));
  return {};
}

// Derives the occupied sector, or the normal, of each attachment point from its placed neighbours.
// Neighbours that are not pending are taken to be embedded, so the pending lists must be current;
// an outdated list makes the position lookup fail.
Result<void, Coordinate2DLayoutError> EmbeddedFragment::compute_attachment_angles() {
  const model::Topology& t = *topology;
  for (std::uint64_t a : attachment_points) {
    QM_TRY(FragmentAtom * rec, find(a));
    std::vector<std::uint64_t> placed;
    if (a < t.atom_count())
      for (const auto& e : t.neighbors(AtomId{a}))
        if (!in_list(rec->pending_neighbours, index(e.neighbor))) placed.push_back(index(e.neighbor));
    auto position_of = [this](std::uint64_t x) -> Result<Vec2, Err> {
      QM_TRY(const FragmentAtom* r, std::as_const(*this).find(x));
      return r->position;
    };
    auto angle_between = [&](std::uint64_t x, std::uint64_t y) -> Result<double, Err> {
      QM_TRY(Vec2 px, position_of(x));
      QM_TRY(Vec2 py, position_of(y));
      const Vec2 u = px - rec->position;
      const Vec2 w = py - rec->position;
      const double lu = length(u);
      const double lw = length(w);
      if (lu < 1e-16 || lw < 1e-16) return fail(Err::CoincidentPoints{});
      // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
      // return NaN, hence the clamp. The result lies between 0 and 180 degrees.
      return std::acos(std::clamp(dot(u / lu, w / lw), -1.0, 1.0));
    };
    if (placed.empty()) {
      rec->normal = Vec2{1.0, 0.0};
      // A negative angle marks that there is no sector, which sends add_non_ring_atom into its
      // normal-based branch with this arbitrary starting direction.
      rec->arc_angle = -1.0;
    } else if (placed.size() == 1) {
      rec->arc_start = placed[0];
      QM_TRY(Vec2 pn, position_of(placed[0]));
      const Vec2 w = pn - rec->position;
      const double lw = length(w);
      if (lw < 1e-16) return fail(Err::CoincidentPoints{});
      rec->normal = Vec2{-w.y, w.x} / lw;
    } else if (placed.size() == 2) {
      rec->arc_start = placed[0];
      rec->arc_end = placed[1];
      QM_TRY(rec->arc_angle, angle_between(placed[0], placed[1]));
    } else {
      struct Triple {
        double angle;
        std::uint64_t i;
        std::uint64_t j;
      };
      std::vector<Triple> triples;
      for (std::size_t i = 0; i < placed.size(); ++i)
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
          QM_TRY(double g, angle_between(placed[i], placed[j]));
          triples.push_back({g, placed[i], placed[j]});
        }
      std::ranges::stable_sort(triples, {}, &Triple::angle);
      const auto& members = ring_info->atom_members();
      auto in_one_ring = [&members](std::uint64_t x) { return x >= members.row_count() || members.row(x).size() <= 1; };
      // Starts with the widest pair, then prefers the widest one whose atoms each belong to at
      // most one ring. If no pair qualifies, the widest overall stands.
      const Triple* chosen = &triples.back();
      for (auto it = triples.rbegin(); it != triples.rend(); ++it)
        if (in_one_ring(it->i) && in_one_ring(it->j)) {
          chosen = &*it;
          break;
        }
      // Looks for the narrowest pair that shares an atom with the chosen one. The chosen pair
      // matches itself, so the search finds something at the latest there.
      std::optional<std::pair<std::uint64_t, std::uint64_t>> so;  // shared, other
      for (const Triple& tr : triples) {
        for (std::uint64_t x : {chosen->i, chosen->j}) {
          if (tr.i == x)
            so = std::pair{x, tr.j};
          else if (tr.j == x)
            so = std::pair{x, tr.i};
          if (so) break;
        }
        if (so) break;
      }
      if (!so) return fail(Err::InvalidAngle{});
      const double g = chosen->angle;
      QM_TRY(Vec2 po, position_of(so->second));
      QM_TRY(Vec2 ps, position_of(so->first));
      rec->arc_start = so->second;
      rec->arc_end = so->first;
      // The sector covers the turn apart from the chosen angle: pair angles of 108, 120 and 132
      // degrees with 132 chosen give 228. add_non_ring_atom then gets r equal to g, and the sign
      // below follows the same rule it would apply itself.
      rec->arc_angle = 2.0 * k_pi - g;
      rec->rotation_sign = (k_pi - g) * cross(po - rec->position, ps - rec->position) >= 0.0 ? -1 : 1;
    }
  }
  return {};
}

// Every given atom is inserted as fixed before the neighbour lists are built, because those lists
// depend on which atoms the fragment holds. The angles come last since they read the lists. An
// empty map gives an empty fragment.
Result<EmbeddedFragment, Coordinate2DLayoutError> EmbeddedFragment::from_coordinate_map(
    const model::Topology& topology, const core::SourceRingInfo& ring_info,
    const std::map<std::uint64_t, Vec2>& points) {
  EmbeddedFragment f(topology, ring_info);
  for (const auto& [atom, point] : points) {
    if (atom >= topology.atom_count()) return fail(Err::AtomIndexOutOfRange{atom, topology.atom_count()});
    FragmentAtom rec;
    rec.position = point;
    rec.fixed = true;
    f.atoms.emplace(atom, std::move(rec));
  }
  QM_TRY_VOID(f.setup_new_neighbours());
  QM_TRY_VOID(f.compute_attachment_angles());
  return f;
}

// Gives each ring atom the interior angle of a regular polygon, 120 degrees for six atoms and 108
// for five, with its ring neighbours as the sector's ends. An existing record for an atom is
// replaced whole. Pending lists stay empty until update_new_neighbours runs, and a ring atom
// missing from points makes at() throw.
void EmbeddedFragment::insert_ring(std::span<const std::uint64_t> ring, const std::map<std::uint64_t, Vec2>& points) {
  const std::size_t n = ring.size();
  const double angle = k_pi * (1.0 - 2.0 / static_cast<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    FragmentAtom rec;
    rec.position = points.at(ring[i]);
    rec.arc_angle = angle;
    // Adding n before subtracting keeps the unsigned index from wrapping below zero for the first
    // atom.
    rec.arc_start = ring[(i + n - 1) % n];
    rec.arc_end = ring[(i + 1) % n];
    atoms[ring[i]] = std::move(rec);
  }
}

// ---- alignment and merging ----------------------------------------------------------------------

AlignmentTransform alignment_transform(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4) {
  // Builds the rotation and shift that take p3 onto p1 and turn the direction p3 to p4 into p1 to
  // p2. There is no scaling, so p4 meets p2 only if both distances agree. For p1 (0,0), p2 (0,1),
  // p3 (1,0), p4 (2,0) the turn is +90 degrees and the shift (0,-1), which takes p4 to (0,1).
  const Vec2 u = p2 - p1;
  const Vec2 v = p4 - p3;
  const double lu = length(u);
  const double lv = length(v);
  // Without two directions no angle exists, so the identity is returned and not even the shift is
  // applied.
  if (lu * lv <= 0.0) return {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
  double theta = std::acos(std::clamp(dot(u, v) / (lu * lv), -1.0, 1.0));
  // acos gives only the size of the turn; the cross product of the two directions supplies its
  // sign.
  if (u.y * v.x < u.x * v.y) theta = -theta;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const Vec2 t = p1 - Vec2{c * p3.x - s * p3.y, s * p3.x + c * p3.y};
  return {c, -s, t.x, s, c, t.y};
}

Result<AlignmentTransform, Coordinate2DLayoutError> two_atom_alignment(const EmbeddedFragment& self, std::uint64_t a,
                                                                       std::uint64_t b, const EmbeddedFragment& other) {
  QM_TRY(const FragmentAtom* sa, self.find(a));
  QM_TRY(const FragmentAtom* sb, self.find(b));
  QM_TRY(const FragmentAtom* oa, other.find(a));
  QM_TRY(const FragmentAtom* ob, other.find(b));
  return alignment_transform(sa->position, sb->position, oa->position, ob->position);
}

namespace {

Result<Vec2, Coordinate2DLayoutError> arc_midpoint(const EmbeddedFragment& f, std::uint64_t c,
                                                   const FragmentAtom& rec) {
  if (!rec.arc_start) return fail(Err::NotEnoughEmbeddedNeighbors{c, 0});
  if (!rec.arc_end) return fail(Err::NotEnoughEmbeddedNeighbors{c, 1});
  QM_TRY(const FragmentAtom* s, f.find(*rec.arc_start));
  QM_TRY(const FragmentAtom* e, f.find(*rec.arc_end));
  return (s->position + e->position) * 0.5;
}

}  // namespace

// Turns the other fragment about the shared atom so that its occupied side faces this fragment's
// free side. Both fragments need a complete sector at that atom, or arc_midpoint fails.
Result<AlignmentTransform, Coordinate2DLayoutError> one_atom_alignment(const EmbeddedFragment& self, std::uint64_t c,
                                                                       const EmbeddedFragment& other) {
  QM_TRY(const FragmentAtom* B, other.find(c));
  QM_TRY(const FragmentAtom* A, self.find(c));
  QM_TRY(Vec2 mb, arc_midpoint(other, c, *B));
  QM_TRY(Vec2 ma, arc_midpoint(self, c, *A));
  const double r = 2.0 * k_pi - A->arc_angle;
  // With less than half a turn occupied, the midpoint of the two end neighbours lies on the
  // occupied side and is mirrored through the atom to reach the free side. With more than half
  // occupied, the midpoint is already on the free side.
  const Vec2 target = r > k_pi ? A->position * 2.0 - ma : ma;
  return alignment_transform(A->position, target, B->position, mb);
}

void detail::reflect_by_full_sum(std::span<const std::pair<std::uint64_t, Vec2>> placed, const EmbeddedFragment& self,
                                 EmbeddedFragment& other, Vec2 pa, Vec2 pb) {
  // Crowding cost is the inverse distance, capped at 1000 for points within 0.001 of each other,
  // so coinciding atoms neither divide by zero nor go unnoticed. A pair 2 apart costs 0.5.
  auto term = [](Vec2 d) {
    const double dist = std::hypot(d.x, d.y);
    return dist <= 0.001 ? 1000.0 : 1.0 / dist;
  };
  double s = 0.0;
  double s_mirror = 0.0;
  const MirrorLine line(pa, pb);
  for (const auto& [q_atom, q] : other.atoms) {
    // Atoms held by both fragments are left out, as they would meet themselves at near zero
    // distance and swamp the sum.
    if (self.contains(q_atom)) continue;
    const Vec2 qm = line(q.position);
    for (const auto& [r_atom, r] : placed) {
      s += term(r - q.position);
      s_mirror += term(r - qm);
    }
  }
  // The margin keeps rounding noise from flipping a layout whose two sides are equally crowded.
  if (s - s_mirror > 0.0001) other.reflect_across_line(pa, pb);
}

Result<void, Coordinate2DLayoutError> reflect_if_less_crowded(const EmbeddedFragment& self, EmbeddedFragment& other,
                                                              std::uint64_t a, std::uint64_t b) {
  QM_TRY(const FragmentAtom* sa, self.find(a));
  QM_TRY(const FragmentAtom* sb, self.find(b));
  // Self's points in atom order, read once rather than walked in the map for every moved atom.
  std::vector<std::pair<std::uint64_t, Vec2>> placed;
  placed.reserve(self.atoms.size());
  for (const auto& [r_atom, r] : self.atoms) placed.emplace_back(r_atom, r.position);
  detail::reflect_by_full_sum(placed, self, other, sa->position, sb->position);
  return {};
}

namespace {

enum class MergeMode { Plain, StereoSelf, StereoOther };

// Checks that the side neighbour lies on the side its holder's normal points to, and mirrors the
// other fragment if not. That one move serves both cases: it shifts the neighbour when self holds
// the normal, and turns the normal when other does. Both fragments must already be aligned on a
// and b.
Result<void, Coordinate2DLayoutError> reflect_for_cis_trans(const EmbeddedFragment& self, EmbeddedFragment& other,
                                                            bool holder_is_self, std::uint64_t a, std::uint64_t b) {
  const EmbeddedFragment& holder = holder_is_self ? self : other;
  const EmbeddedFragment& rest = holder_is_self ? other : self;
  QM_TRY(const FragmentAtom* ha, holder.find(a));
  if (!ha->stereo_side_neighbour) return fail(Err::NotEnoughEmbeddedNeighbors{a, 0});
  QM_TRY(const FragmentAtom* side, rest.find(*ha->stereo_side_neighbour));
  QM_TRY(const FragmentAtom* sa, self.find(a));
  if (dot(ha->normal, side->position - sa->position) < 0.0) {
    QM_TRY(const FragmentAtom* sb, self.find(b));
    const Vec2 pa = sa->position;
    const Vec2 pb = sb->position;
    other.reflect_across_line(pa, pb);
  }
  return {};
}

// Two shared atoms still allow a mirrored fit; a third settles it. Cross products of opposite sign
// mean the two copies of c lie on different sides of the line through a and b. A copy on the line
// gives zero and causes no mirroring.
Result<void, Coordinate2DLayoutError> reflect_by_third_atom(const EmbeddedFragment& self, EmbeddedFragment& other,
                                                            std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  QM_TRY(const FragmentAtom* sa, self.find(a));
  QM_TRY(const FragmentAtom* sb, self.find(b));
  QM_TRY(const FragmentAtom* sc, self.find(c));
  QM_TRY(const FragmentAtom* oc, other.find(c));
  const Vec2 pa = sa->position;
  const Vec2 pb = sb->position;
  if (cross(pb - pa, oc->position - pa) * cross(pb - pa, sc->position - pa) < 0.0) other.reflect_across_line(pa, pb);
  return {};
}

}  // namespace

// Moves other onto this fragment and copies its atoms in; this fragment's shared atoms keep their
// positions. Both arguments change: other is transformed, and common may gain an atom that was
// placed to help the alignment.
Result<void, Coordinate2DLayoutError> EmbeddedFragment::merge_with_common(EmbeddedFragment& other,
                                                                          std::vector<std::uint64_t>& common,
                                                                          detail::CrowdingGrid* grid) {
  if (topology != other.topology) return fail(Err::MismatchedTopology{});
  if (common.empty()) return fail(Err::NoCommonAtoms{});
  for (std::uint64_t a : common) {
    if (!contains(a)) return fail(Err::AtomNotEmbedded{a});
    if (!other.contains(a)) return fail(Err::AtomNotEmbedded{a});
  }
  MergeMode mode = MergeMode::Plain;
  bool aligned = false;
  if (common.size() == 1) {
    const std::uint64_t c = common[0];
    const FragmentAtom& mine = atoms.at(c);
    const FragmentAtom& theirs = other.atoms.at(c);
    // One shared atom fixes no rotation, so a neighbour known to one fragment is also placed in
    // the other, giving two shared atoms to align on. The side holding the stereo neighbour
    // supplies it, with this fragment taking precedence. The grid is passed only when this
    // fragment grows, since it tracks this one's atoms.
    std::optional<std::uint64_t> to_place;
    bool into_other = true;
    if (mine.stereo_side_neighbour) {
      mode = MergeMode::StereoSelf;
      to_place = mine.arc_start;
    } else if (theirs.stereo_side_neighbour) {
      mode = MergeMode::StereoOther;
      to_place = theirs.arc_start;
      into_other = false;
    } else {
      to_place = mine.arc_start;
    }
    if (to_place) {
      const std::uint64_t x = *to_place;
      if (into_other) {
        QM_TRY_VOID(other.add_non_ring_atom(x, c));
      } else {
        QM_TRY_VOID(add_non_ring_atom(x, c, grid));
      }
      common.push_back(x);
    } else {
      // A fixed atom placed without placed neighbours has no sector to align against; the other
      // fragment's occupied side then faces the atom's free direction, its normal.
      const FragmentAtom& anchor = atoms.at(c);
      AlignmentTransform m{};
      if (!anchor.arc_start && !anchor.arc_end && anchor.fixed) {
        QM_TRY(Vec2 mb, arc_midpoint(other, c, other.atoms.at(c)));
        m = alignment_transform(anchor.position, anchor.position + anchor.normal, other.atoms.at(c).position, mb);
      } else {
        QM_TRY(m, one_atom_alignment(*this, c, other));
      }
      other.transform(m);
      aligned = true;
    }
  }
  if (!aligned) {
    // common holds at least two atoms here, either from the start or through the push above; the
    // one-atom path has set aligned. A stereo mode arises only from a single shared atom, so the
    // third-atom case has three or more entries to index.
    QM_TRY(AlignmentTransform m, two_atom_alignment(*this, common[0], common[1], other));
    other.transform(m);
    if (mode == MergeMode::Plain && common.size() == 2) {
      QM_TRY_VOID(grid ? detail::reflect_if_less_crowded_by_grid(*grid, *this, other, common[0], common[1])
                       : reflect_if_less_crowded(*this, other, common[0], common[1]));
    } else if (mode == MergeMode::Plain) {
      QM_TRY_VOID(reflect_by_third_atom(*this, other, common[0], common[1], common[2]));
    } else {
      QM_TRY_VOID(reflect_for_cis_trans(*this, other, mode == MergeMode::StereoSelf, common[0], common[1]));
    }
  }
  for (auto& [atom, rec] : other.atoms) {
    if (in_list(common, atom)) {
      FragmentAtom& mine = atoms.at(atom);
      if (rec.stereo_side_neighbour) {
        mine.stereo_side_neighbour = rec.stereo_side_neighbour;
        mine.normal = rec.normal;
        mine.normal_clockwise = rec.normal_clockwise;
      }
      // The other fragment's sector replaces this one's when it has one; otherwise the present
      // sector stays.
      if (rec.arc_angle > 0.0) {
        mine.arc_angle = rec.arc_angle;
        mine.arc_start = rec.arc_start;
        mine.arc_end = rec.arc_end;
      }
    } else {
      // An atom both hold outside the common list takes the other's point, which the grid lacks.
      if (grid && contains(atom)) {
        grid->invalidate();
      } else if (grid) {
        grid->add(atom, rec.position);
      }
      atoms[atom] = rec;
      if (!rec.pending_neighbours.empty() && !in_list(attachment_points, atom)) attachment_points.push_back(atom);
    }
  }
  // Runs after the copy loop because neighbours brought in by other are no longer pending.
  // Earlier, the lists would still name atoms that are now embedded.
  for (std::uint64_t a : common) QM_TRY_VOID(update_new_neighbours(a));
  return {};
}

Result<std::vector<std::uint64_t>, Coordinate2DLayoutError> EmbeddedFragment::absorb_if_meeting(
    EmbeddedFragment& other, detail::CrowdingGrid* grid) {
  // The common atoms ascend whichever map is walked; walking the smaller keeps the search linear in
  // the small ring and stereo fragments rather than in the growing master.
  std::vector<std::uint64_t> common;
  const bool walk_self = atoms.size() <= other.atoms.size();
  const auto& walked = walk_self ? atoms : other.atoms;
  const EmbeddedFragment& probed = walk_self ? other : *this;
  for (const auto& [atom, rec] : walked)
    if (probed.contains(atom)) common.push_back(atom);
  // An empty result tells the caller that nothing was shared and neither fragment was touched.
  if (common.empty()) return common;
  QM_TRY_VOID(merge_with_common(other, common, grid));
  // merge_with_common may have filled the last open neighbours of a shared atom, and such atoms
  // must leave attachment_points here because update_new_neighbours does not remove them.
  for (std::uint64_t a : common) {
    QM_TRY(FragmentAtom * rec, find(a));
    if (rec->pending_neighbours.empty()) erase_all(attachment_points, a);
  }
  return common;
}

Result<void, Coordinate2DLayoutError> EmbeddedFragment::merge_fragments_with_common_atoms(
    std::vector<EmbeddedFragment>& pending, detail::CrowdingGrid* grid) {
  for (std::size_t i = 0; i < pending.size();) {
    // Fragments marked done are passed over and stay in the list.
    if (pending[i].done) {
      ++i;
      continue;
    }
    QM_TRY(const std::vector<std::uint64_t> common, absorb_if_meeting(pending[i], grid));
    if (common.empty()) {
      ++i;
      continue;
    }
    // An absorbed fragment grows this one, so the scan starts again from the first.
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    // A fragment passed over earlier may share atoms with the newly added part. The loop still
    // ends, as each restart follows the removal of one entry.
    i = 0;
  }
  return {};
}

}  // namespace quillmere::depict
