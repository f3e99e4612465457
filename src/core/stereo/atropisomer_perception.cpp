// Atropisomer perception: candidate axes next to wedges, the sides of an axis, wedge senses, side
// vectors in the axis frame and the twist they give.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "quillmere/core/aromaticity/hybridization.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/ring_stereo.hpp"
#include "stereo/vector3.hpp"

namespace quillmere::core {
namespace {

using errors::CoordinatesError;
using errors::StereoError;
using errors::ValenceError;
using model::Point3D;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::Hybridization;

// Anything smaller than this counts as zero: it decides coincident axis atoms, a neighbour lying
// on the axis line, two neighbours on the same side and a flat twist.
constexpr double k_length_tolerance = 1e-7;
// Used only in bond_frame, on vectors built from an axis already scaled to length one. It can
// therefore be far tighter than the length tolerance and catches only a cross product or
// projection that has vanished.
constexpr double k_frame_tolerance = 1e-16;
// Lifting a side by a wedge tilts it 45 degrees out of the drawing plane.
constexpr double k_wedge_lift = 0.707;

AtropisomerError bad_index() { return AtropisomerError::SourcePrecondition{"bad index"}; }

Point3D operator-(const Point3D& a, const Point3D& b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3D scaled(const Point3D& a, double f) noexcept { return {a.x * f, a.y * f, a.z * f}; }
using geometry::dot;
double length(const Point3D& a) noexcept { return std::sqrt(dot(a, a)); }
using geometry::cross;

// The point of an atom in the conformer of the given kind; 2D points lie at z = 0.
std::optional<Point3D> point_of(const StereoConformerView& c, StereoCoordinateKind kind, AtomId atom) noexcept {
  // The kind alone picks the array, so a ThreeD request reads points_3d even when the conformer is
  // not flagged is_3d. A row past the end gives nullopt, which the callers turn into a bad index
  // error.
  const auto i = static_cast<std::size_t>(index(atom));
  if (kind == StereoCoordinateKind::ThreeD) {
    if (i >= c.points_3d.size()) return std::nullopt;
    return c.points_3d[i];
  }
  if (i >= c.points_2d.size()) return std::nullopt;
  return Point3D{c.points_2d[i].x, c.points_2d[i].y, 0.0};
}

// A wedge or hash mark of a bond, or neither.
BondDirection wedge_mark(const model::Topology& t, BondId b) noexcept {
  // An id outside the topology reads as unmarked instead of failing, so atropisomer_wedge_sense
  // needs no error path of its own.
  if (index(b) >= t.bond_count()) return BondDirection::None;
  const BondDirection d = t.bond(b).direction;
  return d == BondDirection::BeginWedge || d == BondDirection::BeginDash ? d : BondDirection::None;
}

// Collects the bonds of one axis end apart from the axis itself, or nullopt when there are none.
// The position of a bond in the list carries meaning: wedge senses and the side vector are both
// told for position 0, and a mark at position 1 counts the other way round.
Result<std::optional<AtropisomerSide>, AtropisomerError> side_of(const model::Topology& t, BondId axis, AtomId atom) {
  AtropisomerSide side{atom, {}};
  for (const model::AdjacencyEntry& e : t.neighbors(atom)) {
    if (e.bond != axis) side.bonds.push_back(e.bond);
  }
  if (side.bonds.empty()) return std::nullopt;
  if (side.bonds.size() == 2) {
    // Two bonds are ordered by the index of the neighbour they lead to, not by adjacency order.
    // With neighbours 7 and 4 the list is swapped, so the bond to 4 is first. Without a fixed
    // order the same drawing could read as either twist.
    std::uint64_t others[2] = {};
    for (std::size_t k = 0; k < 2; ++k) {
      if (index(side.bonds[k]) >= t.bond_count()) return fail(bad_index());
      const model::Bond& b = t.bond(side.bonds[k]);
      if (b.begin != atom && b.end != atom) return fail(bad_index());
      others[k] = index(b.other_atom(atom));
    }
    if (others[1] < others[0]) std::swap(side.bonds[0], side.bonds[1]);
  }
  // One bond, or more than two, stay in adjacency order. Larger counts are not refused here;
  // atropisomer_side_vector does that when it is asked to use wedges.
  return side;
}

// The working copy of one atom's cached valence facts.
struct Facts {
  std::int8_t explicit_valence;
  std::int8_t implicit_hydrogens;
};

// A negative value means the fact has not been computed. A negative hydrogen count is acceptable
// on an atom with no_implicit, because total_degree then takes the count as zero without reading
// the cache.
bool facts_missing(const model::Atom& atom, const Facts& f) noexcept {
  return f.explicit_valence < 0 || (f.implicit_hydrogens < 0 && !atom.properties.no_implicit);
}

// A single or aromatic bond drawn as a wedge or a hash, whose begin atom's other bonds are candidates.
bool marks_candidates(const model::Bond& b) noexcept {
  return (b.order == BondOrder::Single || b.order == BondOrder::Aromatic) &&
         (b.direction == BondDirection::BeginWedge || b.direction == BondDirection::BeginDash);
}

// Rotation about an axis is hindered when each end has a substituent beside it: a neighbour other
// than the far end with two heavy neighbours of its own besides that end, as a substituted or fused
// ortho position of a biaryl has. Without one on each side the halves turn past each other
// (biphenyl, 2-methylbiphenyl, the carbonyl side of an amide) and the bond holds no twist, whatever
// marks a drawing puts next to it.
bool hindered_axis(const model::Topology& t, const model::Bond& axis) {
  // Both ends must pass, and one hindering neighbour per end is enough.
  for (const AtomId end : {axis.begin, axis.end}) {
    bool substituted = false;
    for (const model::AdjacencyEntry& e : t.neighbors(end)) {
      if (e.bond == axis.id) continue;
      std::uint32_t heavy = 0;
      for (const model::AdjacencyEntry& f : t.neighbors(e.neighbor)) {
        // The end atom itself is left out of the count. An ortho carbon bearing a methyl sees the
        // methyl and the next ring carbon, giving 2, and hinders; an unsubstituted ortho CH sees
        // one ring carbon, giving 1, and does not. Hydrogens present as atoms are not counted, so
        // writing them out does not change the answer.
        if (f.neighbor != end && t.atom(f.neighbor).element.atomic_number() != 1) ++heavy;
      }
      substituted = substituted || heavy >= 2;
    }
    if (!substituted) return false;
  }
  return true;
}

// The axes a 3D conformer shows without marks: single bonds in no ring joining two atoms whose two
// other bonds lie in rings, as aryl-aryl bonds and their like do (`hindered_axis` then sorts them).
// A bond in a chain (an amide's, an ether's) turns too freely for its twist in one conformer to be a
// configuration, so a drawing's mark must name it. Each end's two sides must differ: at an end
// whose sides are alike (a 2,6-dimethylphenyl, a succinimide's nitrogen) turning the other end over
// gives the same molecule, so the conformer's twist is no configuration either.
Result<void, AtropisomerError> flag_ring_to_ring_axes(const model::Topology& t, std::vector<std::uint8_t>& flags) {
  // Most molecules have no hindered single bond between two atoms of three heavy neighbours; they
  // need no ring search.
  const auto three_heavy = [&](AtomId a) {
    // The atom needs exactly three neighbours and no hydrogen among them: the far end of the axis
    // and one neighbour on each of two sides.
    const auto row = t.neighbors(a);
    return row.size() == 3 && std::ranges::none_of(row, [&](const model::AdjacencyEntry& e) {
             return t.atom(e.neighbor).element.atomic_number() == 1;
           });
  };
  std::vector<BondId> hindered;
  for (const model::Bond& b : t.bonds()) {
    // The cheap local tests run first and hindered_axis last, because this loop passes over every
    // bond of every 3D molecule that comes in.
    if (b.order == BondOrder::Single && three_heavy(b.begin) && three_heavy(b.end) && hindered_axis(t, b))
      hindered.push_back(b.id);
  }
  if (hindered.empty()) return {};
  QM_TRY(const SourceRingInfo rings,
         wrap_as<AtropisomerError::RingFinding>(compute_ring_info_for_graph(RingGraphView::of(t))));
  const auto in_ring = [&](BondId b) {
    // A bond beyond the ring rows counts as lying in no ring, which keeps the row lookup in range.
    return index(b) < rings.bond_members().row_count() && !rings.bond_members().row(index(b)).empty();
  };
  std::optional<std::vector<std::uint64_t>> colours;
  for (const BondId id : hindered) {
    // A bond inside a ring is no axis here, even when it is single and hindered, because the ring
    // itself limits how it turns.
    if (in_ring(id)) continue;
    const model::Bond& b = t.bond(id);
    const auto ring_sides = [&](AtomId atom) {
      // Each bond of the end other than the axis must be a ring bond. One open-chain substituent,
      // such as a carbonyl oxygen, is enough to rule the axis out.
      for (const model::AdjacencyEntry& e : t.neighbors(atom))
        if (e.bond != id && !in_ring(e.bond)) return false;
      return true;
    };
    if (!ring_sides(b.begin) || !ring_sides(b.end)) continue;
    // The colours cover the whole molecule, so they are computed once, when the first axis gets
    // this far, and are shared by the later ones.
    if (!colours) colours = constitution_colours(t, {}, std::nullopt, ColourBonds::ByValence);
    const auto sides_differ = [&](AtomId atom) {
      std::vector<std::uint64_t> side;
      for (const model::AdjacencyEntry& e : t.neighbors(atom))
        if (e.bond != id) side.push_back((*colours)[index(e.neighbor)]);
      // Equal colours mean the two neighbours are constitutionally alike. In a 2,6-dimethylphenyl
      // both ortho carbons get the same colour, so the end fails and the axis is not flagged.
      return side.size() == 2 && side[0] != side[1];
    };
    // Flags are only ever set here, so an axis already named by a wedge stays a candidate even if
    // it fails the tests above.
    if (sides_differ(b.begin) && sides_differ(b.end)) flags[static_cast<std::size_t>(index(id))] = 1;
  }
  return {};
}

}  // namespace

// Gives one flag per bond, indexed by bond id. A wedge on bond 5 that begins at an atom whose
// other bonds are 1 and 3 flags 1 and 3, but not 5 itself unless another mark flags it. Order,
// hybridization and hindrance are not looked at here; detect_atropisomer_chirality filters on them
// later.
std::vector<std::uint8_t> atropisomer_candidate_bonds(const model::Topology& topology) {
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(topology.bond_count()), 0);
  for (const model::Bond& b : topology.bonds()) {
    if (!marks_candidates(b)) continue;
    for (const model::AdjacencyEntry& e : topology.neighbors(b.begin)) {
      if (e.bond != b.id && index(e.bond) < flags.size()) flags[static_cast<std::size_t>(index(e.bond))] = 1;
    }
  }
  return flags;
}

Result<ValenceRows, ValenceError> assign_valences_for_topology(const model::Topology& topology) {
  return assign_valences_with_mode(topology, false);
}

// The first side belongs to the begin atom stored in the topology and the second to its end atom.
// An end with no other bond gives nullopt, which callers report as NoNeighborBonds; that is a skip
// and not an error.
Result<std::optional<AtropisomerSides>, AtropisomerError> atropisomer_sides(const model::Topology& topology,
                                                                            BondId bond) {
  if (index(bond) >= topology.bond_count()) return fail(bad_index());
  const model::Bond& b = topology.bond(bond);
  QM_TRY(std::optional<AtropisomerSide> begin, side_of(topology, bond, b.begin));
  if (!begin) return std::nullopt;
  QM_TRY(std::optional<AtropisomerSide> end, side_of(topology, bond, b.end));
  if (!end) return std::nullopt;
  return AtropisomerSides{*std::move(begin), *std::move(end)};
}

// Reduces up to two marks on one side to a single sense for the first neighbour. The neighbours
// sit on opposite sides of the axis, so when one is up the other is down. A wedge on the first and
// a hash on the second thus agree, and both say Up.
OrSkip<WedgeSense> atropisomer_wedge_sense(const model::Topology& topology, const AtropisomerSide& side) {
  const BondDirection d0 = side.bonds.empty() ? BondDirection::None : wedge_mark(topology, side.bonds[0]);
  const BondDirection d1 = side.bonds.size() < 2 ? BondDirection::None : wedge_mark(topology, side.bonds[1]);
  // Two wedges or two hashes would lift both neighbours the same way, which contradicts itself.
  // This must be tested before the returns below, as two wedges would otherwise pass as Up on the
  // strength of the first one.
  if (d0 != BondDirection::None && d1 == d0) return AtropisomerSkipReason::AmbiguousWedges;
  // A hash on the second neighbour lifts the first one as a wedge on it would.
  if (d0 == BondDirection::BeginWedge || d1 == BondDirection::BeginDash) return WedgeSense::Up;
  if (d0 == BondDirection::BeginDash || d1 == BondDirection::BeginWedge) return WedgeSense::Down;
  return WedgeSense::None;
}

// Gives the direction of the side's first neighbour as seen along the axis, so x is zero and y and
// z are components along the frame's axes. With use_wedges the vector has length one, which the
// wedge lift in detect_atropisomer_bond relies on; without it the projected length is kept.
Result<OrSkip<Point3D>, AtropisomerError> atropisomer_side_vector(const model::Topology& topology,
                                                                  const AtropisomerSide& side, const BondFrame& frame,
                                                                  StereoCoordinateKind kind,
                                                                  const StereoConformerView& conformer,
                                                                  bool use_wedges) {
  // Position in the side gives a mark its meaning, and that meaning is defined for one or two
  // bonds only. Without wedges a longer list is accepted, but just its first two bonds are read.
  if (use_wedges && (side.bonds.empty() || side.bonds.size() > 2)) {
    return fail(AtropisomerError::CarrierCount{side.atom, side.bonds.size()});
  }
  if (side.bonds.empty()) return AtropisomerSkipReason::ZeroLengthSideVector;
  // The neighbour across one side bond, projected onto the frame.
  const auto projected = [&](BondId id) -> Result<std::pair<double, double>, AtropisomerError> {
    // Both the bond id and its link to the side's atom are checked, because the side is passed in
    // by the caller and may not come from atropisomer_sides of this topology.
    if (index(id) >= topology.bond_count()) return fail(bad_index());
    const model::Bond& b = topology.bond(id);
    if (b.begin != side.atom && b.end != side.atom) return fail(bad_index());
    const auto from = point_of(conformer, kind, side.atom);
    const auto to = point_of(conformer, kind, b.other_atom(side.atom));
    if (!from || !to) return fail(bad_index());
    const Point3D v = *to - *from;
    return std::pair{dot(v, frame.y_axis), dot(v, frame.z_axis)};
  };
  QM_TRY(auto t, projected(side.bonds[0]));
  if (side.bonds.size() >= 2) {
    QM_TRY(const auto t2, projected(side.bonds[1]));
    if (std::hypot(t.first, t.second) < k_length_tolerance) {
      // This happens when the first neighbour lies on the axis line. A second neighbour at (0.8,
      // 0) gives (-0.8, 0), so the vector still describes the first position and the senses keep
      // their meaning.
      t = {-t2.first, -t2.second};  // the second neighbour, mirrored, stands for the first
    } else if (t.first * t2.first + t.second * t2.second > k_length_tolerance) {
      return AtropisomerSkipReason::SameSideNeighbors;
    }
  }
  // Measured again, since the vector may have been replaced by the mirrored one. If both
  // neighbours lie on the axis line the length is still near zero, and the division below must not
  // be reached.
  const double len = std::hypot(t.first, t.second);
  if (len < k_length_tolerance) return AtropisomerSkipReason::ZeroLengthSideVector;
  if (use_wedges) t = {t.first / len, t.second / len};
  return Point3D{0.0, t.first, t.second};
}

// Demands exactly one point per atom for the kind asked for. A null conformer counts as zero rows,
// so for a topology with atoms, success with a kind other than None also proves that the conformer
// may be dereferenced. Kind None passes without looking at the conformer.
Result<void, AtropisomerError> check_point_count(const model::Topology& t, StereoCoordinateKind kind,
                                                 const StereoConformerView* c) {
  if (kind == StereoCoordinateKind::None) return {};
  const bool three_d = kind == StereoCoordinateKind::ThreeD;
  const std::uint64_t rows = c == nullptr ? 0 : (three_d ? c->points_3d.size() : c->points_2d.size());
  if (rows == t.atom_count()) return {};
  return fail(AtropisomerError::InvalidCoordinates{
      CoordinatesError::RowCount{three_d ? "3D" : "2D", c == nullptr ? 0 : c->id, rows, t.atom_count()}});
}

// Builds the two axes perpendicular to the bond, with x running from begin to end. Swapping the
// two atoms reverses y in a drawing, so both side vectors must be taken in the same frame. Atoms
// that coincide give nullopt, which callers report as a skip.
Result<std::optional<BondFrame>, AtropisomerError> bond_frame(AtomId begin, AtomId end, StereoCoordinateKind kind,
                                                              const StereoConformerView& conformer) {
  const auto begin_point = point_of(conformer, kind, begin);
  const auto end_point = point_of(conformer, kind, end);
  if (!begin_point || !end_point) return fail(bad_index());
  const Point3D axis = *end_point - *begin_point;
  const double axis_length = length(axis);
  if (axis_length < k_length_tolerance) return std::nullopt;
  const Point3D x = scaled(axis, 1.0 / axis_length);
  const AtropisomerError degenerate = AtropisomerError::Normalization{StereoError::ZeroLengthVector{begin, end}};
  // Both the kind and the conformer's flag are needed. ThreeD points on a conformer not flagged
  // is_3d are treated as a drawing, whose viewing direction is z.
  if (kind == StereoCoordinateKind::ThreeD && conformer.is_3d) {
    // Any reference not parallel to the axis will do; z is parallel only for an axis along z.
    const Point3D reference = std::abs(x.x) > k_length_tolerance || std::abs(x.y) > k_length_tolerance
                                  ? Point3D{0.0, 0.0, 1.0}
                                  : Point3D{1.0, 0.0, 0.0};
    // For an axis along (1, 0, 0) the reference is z, so y comes out as (0, 1, 0) and z as (0, 0,
    // 1). That is the frame the drawing branch gives too, so a twist has the same sign in both.
    const Point3D y = cross(reference, x);
    const Point3D z = cross(x, y);
    if (length(y) < k_frame_tolerance || length(z) < k_frame_tolerance) return fail(degenerate);
    return BondFrame{scaled(y, 1.0 / length(y)), scaled(z, 1.0 / length(z))};
  }
  // Only the part of the axis within the drawing plane counts. With 2D points it has length one
  // after the scaling; it can vanish for ThreeD points read as a drawing when the axis runs along
  // z.
  const double m = std::hypot(x.x, x.y);
  if (m < k_frame_tolerance) return fail(degenerate);
  return BondFrame{Point3D{-x.y / m, x.x / m, 0.0}, Point3D{0.0, 0.0, 1.0}};
}

// Reads the twist of one axis in one of three ways: from the marks alone without coordinates, from
// the marks lifted out of the plane in a drawing, or from the geometry alone in a 3D conformer. A
// skip reason means the input shows no usable twist, while an error means the input itself is
// broken.
Result<OrSkip<BondStereo>, AtropisomerError> detect_atropisomer_bond(const model::Topology& topology, BondId bond,
                                                                     StereoCoordinateKind kind,
                                                                     const StereoConformerView* conformer) {
  QM_TRY(const std::optional<AtropisomerSides> sides, atropisomer_sides(topology, bond));
  if (!sides) return AtropisomerSkipReason::NoNeighborBonds;
  for (const AtropisomerSide* side : {&sides->first, &sides->second}) {
    for (BondId b : side->bonds) {
      // A wavy bond on either side declares the configuration unknown, so it overrides other marks
      // and even 3D coordinates.
      if (index(b) < topology.bond_count() && topology.bond(b).direction == BondDirection::Unknown) {
        return AtropisomerSkipReason::WavyNeighborBond;
      }
    }
  }

  if (kind == StereoCoordinateKind::None) {
    const OrSkip<WedgeSense> s0 = atropisomer_wedge_sense(topology, sides->first);
    if (std::holds_alternative<AtropisomerSkipReason>(s0)) return std::get<AtropisomerSkipReason>(s0);
    const OrSkip<WedgeSense> s1 = atropisomer_wedge_sense(topology, sides->second);
    if (std::holds_alternative<AtropisomerSkipReason>(s1)) return std::get<AtropisomerSkipReason>(s1);
    const WedgeSense begin = std::get<WedgeSense>(s0);
    const WedgeSense end = std::get<WedgeSense>(s1);
    // Equal senses cover both sides unmarked as well as both up or both down; none of these tells
    // one twist from the other.
    if (begin == end) return AtropisomerSkipReason::AmbiguousWedges;
    // Since the senses differ, one test settles it. Begin Up with End None gives AtropCcw, and
    // begin None with end Up gives AtropCw; a mark changes its meaning when it moves to the other
    // end.
    return begin == WedgeSense::Up || end == WedgeSense::Down ? BondStereo::AtropCcw : BondStereo::AtropCw;
  }

  // Must come before the conformer is dereferenced below, because the caller may pass null.
  QM_TRY_VOID(check_point_count(topology, kind, conformer));
  const model::Bond& axis_bond = topology.bond(bond);
  QM_TRY(const std::optional<BondFrame> found, bond_frame(axis_bond.begin, axis_bond.end, kind, *conformer));
  if (!found) return AtropisomerSkipReason::ZeroLengthAxis;
  const BondFrame& frame = *found;
  const bool frame_3d = kind == StereoCoordinateKind::ThreeD && conformer->is_3d;
  WedgeSense senses[2] = {WedgeSense::None, WedgeSense::None};
  Point3D vectors[2];
  const AtropisomerSide* side_rows[2] = {&sides->first, &sides->second};
  for (std::size_t k = 0; k < 2; ++k) {
    // A 3D conformer carries real depth, so its marks are not consulted and the senses stay None,
    // which also skips the lift further down.
    if (!frame_3d) {
      const OrSkip<WedgeSense> s = atropisomer_wedge_sense(topology, *side_rows[k]);
      if (std::holds_alternative<AtropisomerSkipReason>(s)) return std::get<AtropisomerSkipReason>(s);
      senses[k] = std::get<WedgeSense>(s);
    }
    QM_TRY(const OrSkip<Point3D> v,
           atropisomer_side_vector(topology, *side_rows[k], frame, kind, *conformer, !frame_3d));
    if (std::holds_alternative<AtropisomerSkipReason>(v)) return std::get<AtropisomerSkipReason>(v);
    vectors[k] = std::get<Point3D>(v);
  }
  for (std::size_t k = 0; k < 2; ++k) {
    if (senses[k] == WedgeSense::None) continue;
    // A unit vector (1, 0) on an Up side becomes (0.707, 0.707). The height takes its sign from
    // the sense alone, not from the side of the axis the neighbour is on. An unmarked side stays
    // in the plane.
    const double y = k_wedge_lift * vectors[k].y;
    vectors[k].y = y;
    vectors[k].z = senses[k] == WedgeSense::Up ? std::abs(y) : -std::abs(y);
  }
  // The sign tells which way the second side is turned from the first about the axis. With the
  // first side lifted to (0.707, 0.707) and the second at (1, 0), d is 0.707 and the twist is
  // AtropCcw; with the second at (-1, 0), d is -0.707 and it is AtropCw. Near zero the sides are
  // parallel or opposite and no twist can be told.
  const double d = vectors[1].y * vectors[0].z - vectors[1].z * vectors[0].y;
  if (d > k_length_tolerance) return BondStereo::AtropCcw;
  if (d < -k_length_tolerance) return BondStereo::AtropCw;
  return AtropisomerSkipReason::FlatDihedral;
}

// Works on a const topology and returns everything it finds, including valence, conjugation and
// hybridization values it had to compute; apply_atropisomer_perception writes them back.
// Candidates pass through two loops: the first finds out whether one is worth the costly
// whole-molecule work, the second judges each of them.
Result<AtropisomerPerception, AtropisomerError> detect_atropisomer_chirality(const model::Topology& topology,
                                                                             StereoCoordinateKind kind,
                                                                             const StereoConformerView* conformer) {
  QM_TRY_VOID(check_point_count(topology, kind, conformer));
  // Without a wedge or a hash no bond of a drawing is a candidate, as in most drawings; a 3D
  // conformer shows the twist of an axis by itself.
  const bool solid = kind == StereoCoordinateKind::ThreeD && conformer != nullptr && conformer->is_3d;
  if (!solid && std::ranges::none_of(topology.bonds(), marks_candidates)) return AtropisomerPerception{};

  std::vector<std::uint8_t> flags = atropisomer_candidate_bonds(topology);
  if (solid) QM_TRY_VOID(flag_ring_to_ring_axes(topology, flags));
  std::vector<BondId> candidates;
  for (std::size_t b = 0; b < flags.size(); ++b) {
    if (flags[b] != 0) candidates.push_back(BondId{b});
  }
  // The list is built from the flags; these checks keep the two in step should the building change.
  std::size_t next = 0;  // the listed bond expected for the next flagged row
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const BondId b = candidates[k];
    if (index(b) >= flags.size()) return fail(AtropisomerError::CandidateTraversalOutOfRange{b, flags.size()});
    // Strictly rising ids rule out duplicates as well as disorder, and the range test before this
    // makes the flag lookup after it valid.
    if (k > 0 && index(candidates[k - 1]) >= index(b)) return fail(AtropisomerError::CandidateTraversalDuplicate{b});
    if (flags[static_cast<std::size_t>(index(b))] == 0) return fail(AtropisomerError::CandidateTraversalUnexpected{b});
  }
  for (std::size_t b = 0; b < flags.size(); ++b) {
    if (flags[b] == 0) continue;
    if (next >= candidates.size() || index(candidates[next]) != b) {
      return fail(AtropisomerError::CandidateTraversalMissing{BondId{b}});
    }
    ++next;
  }

  AtropisomerPerception out;
  if (candidates.empty()) return out;

  const auto atoms = topology.atoms();
  std::vector<Facts> facts;
  facts.reserve(atoms.size());
  // The facts are copied so that values computed for one candidate serve the later ones, although
  // the topology itself may not be changed here.
  for (const model::Atom& a : atoms) {
    facts.push_back(
        {a.properties.source_valence_facts.explicit_valence, a.properties.source_valence_facts.implicit_valence});
  }
  const ValenceGraph graph(topology);
  // Neighbours plus explicit and implicit hydrogens. An aromatic carbon joined to three atoms
  // gives 3, a CH3 group's carbon gives 4.
  const auto total_degree = [&](AtomId a) -> Result<std::uint64_t, AtropisomerError> {
    const model::Atom& atom = topology.atom(a);
    const Facts& f = facts[static_cast<std::size_t>(index(a))];
    std::uint64_t implicit = 0;
    if (!atom.properties.no_implicit) {
      if (f.implicit_hydrogens < 0)
        return fail(AtropisomerError::Valence{ValenceError::ImplicitValenceCacheNotInitialized{a}});
      implicit = static_cast<std::uint64_t>(f.implicit_hydrogens);
    }
    return atom.properties.explicit_hydrogens + implicit + topology.neighbors(a).size();
  };

  bool qualified = false;
  for (const BondId id : candidates) {
    const model::Bond& b = topology.bond(id);
    for (const AtomId a : {b.begin, b.end}) {
      Facts& f = facts[static_cast<std::size_t>(index(a))];
      // Only the ends of candidates are filled in here. Each computed value goes into
      // valence_updates, and these are returned even if no axis qualifies.
      if (!facts_missing(topology.atom(a), f)) continue;
      AtomValence slot;
      QM_TRY(const AtomValence v, wrap_as<AtropisomerError::Valence>(compute_atom_valence(graph, a, slot, false)));
      f = {v.explicit_valence, v.implicit_hydrogens};
      out.valence_updates.push_back({a, v.explicit_valence, v.implicit_hydrogens});
    }
    if (b.order != BondOrder::Single || b.stereo == BondStereo::Any) continue;
    QM_TRY(const std::uint64_t begin_degree, total_degree(b.begin));
    QM_TRY(const std::uint64_t end_degree, total_degree(b.end));
    const auto fits = [](std::uint64_t d) { return d == 2 || d == 3; };
    if (fits(begin_degree) && fits(end_degree)) {
      qualified = true;
      // One qualifying axis is enough to need the rest. Candidates after it may still lack their
      // facts, and the scan below picks that up because it looks at every atom.
      break;
    }
  }
  if (!qualified) return out;

  bool recompute = false;
  for (std::size_t i = 0; i < atoms.size() && !recompute; ++i) {
    recompute = facts_missing(atoms[i], facts[i]) ||
                (!atoms[i].element.is_dummy() && atoms[i].properties.hybridization == Hybridization::Unspecified);
  }
  if (recompute) {
    QM_TRY(const ValenceRows rows, wrap_as<AtropisomerError::Valence>(assign_valences_for_topology(topology)));
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      // These rows follow any recorded for single atoms above. The updates are applied in order,
      // so the whole-molecule values are the ones that remain.
      out.valence_updates.push_back({AtomId{i}, static_cast<std::int8_t>(rows.explicit_valence[i]),
                                     static_cast<std::int8_t>(rows.implicit_hydrogens[i])});
    }
    // Each step feeds the next: valences, then conjugation, then hybridization. The flags are
    // moved into the result only after hybridization has read them.
    QM_TRY(ConjugatedFlags conjugated, wrap_as<AtropisomerError::Conjugation>(assign_conjugation(topology, rows)));
    QM_TRY(auto hybridization,
           wrap_as<AtropisomerError::Hybridization>(assign_hybridization(topology, rows, conjugated)));
    out.conjugation = std::move(conjugated);
    out.hybridization = std::move(hybridization);
  }
  const auto hybridization_of = [&](AtomId a) {
    return out.hybridization ? (*out.hybridization)[static_cast<std::size_t>(index(a))]
                             : topology.atom(a).properties.hybridization;
  };
  for (const BondId id : candidates) {
    const model::Bond& b = topology.bond(id);
    if (b.order != BondOrder::Single || b.stereo == BondStereo::Any) continue;
    // Sp2 at both ends is required of each candidate here, using the fresh values when there are
    // some. Candidates that fail this or the hindrance test are dropped without a skip row;
    // skipped lists only axes that detect_atropisomer_bond examined.
    if (hybridization_of(b.begin) != Hybridization::Sp2 || hybridization_of(b.end) != Hybridization::Sp2) continue;
    if (!hindered_axis(topology, b)) continue;
    QM_TRY(const OrSkip<BondStereo> r, detect_atropisomer_bond(topology, id, kind, conformer));
    if (const auto* stereo = std::get_if<BondStereo>(&r)) {
      out.assignments.push_back({*stereo, id});
    } else {
      out.skipped.push_back({id, std::get<AtropisomerSkipReason>(r)});
    }
  }
  return out;
}

// Writes a perception into the topology it was made for, since ids are plain row numbers. Rows out
// of range are passed over. Bonds without an assignment keep the stereo they had, and if an edit
// fails, the writes made before it stay.
Result<void, errors::TopologyError> apply_atropisomer_perception(model::Topology& topology,
                                                                 const AtropisomerPerception& perception) {
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t m = topology.bond_count();
  // Several updates may name the same atom, so the order of the list must be kept: the last one
  // wins.
  for (const AtropisomerValenceUpdate& u : perception.valence_updates) {
    if (index(u.atom) < n)
      topology.mutable_atom_field(u.atom, &model::AtomProperties::source_valence_facts) = {u.explicit_valence,
                                                                                           u.implicit_hydrogens};
  }
  if (perception.conjugation) {
    const std::size_t k = std::min<std::size_t>(m, perception.conjugation->size());
    for (std::size_t b = 0; b < k; ++b)
      topology.mutable_bond_field(BondId{b}, &model::Bond::is_conjugated) = (*perception.conjugation)[b] != 0;
  }
  if (perception.hybridization) {
    const std::size_t k = std::min<std::size_t>(n, perception.hybridization->size());
    for (std::size_t a = 0; a < k; ++a)
      topology.mutable_atom_field(AtomId{a}, &model::AtomProperties::hybridization) = (*perception.hybridization)[a];
  }
  for (const AtropisomerAssignment& a : perception.assignments) {
    if (index(a.bond) < m) QM_TRY_VOID(topology.edit_bond(a.bond, [&](model::Bond& bond) { bond.stereo = a.stereo; }));
  }
  return {};
}

}  // namespace quillmere::core
