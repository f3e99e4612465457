// Double-bond stereo detection: candidate double bonds, their order, and the directions written on
// their neighbouring single bonds from a conformer or from the bonds' labels.
#include "quillmere/core/stereo/bond_stereo_detection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/double_bond_stereo.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "stereo/vector3.hpp"

namespace quillmere::core {
namespace {

using errors::DoubleBondStereoError;
using model::Point3D;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;

// Compared with the smallest ring through the bond: a double bond shared by a ring of six and one
// of ten is left out, while one whose smallest ring has exactly eight atoms stays in.
constexpr std::uint64_t k_min_stereo_ring_size = 8;

// Aromatic bonds count too, so a double bond attached to an aromatic ring can have its direction
// written on a ring bond.
bool is_single_like(BondOrder o) noexcept { return o == BondOrder::Single || o == BondOrder::Aromatic; }

// Directions a single bond may be given (or already carries from this call or the input).
bool is_direction_choice(BondDirection d) noexcept {
  // A bond with any other value, such as Unknown, keeps it: it is neither registered for a double
  // bond nor chosen to carry a slash.
  return d == BondDirection::None || d == BondDirection::EndDownRight || d == BondDirection::EndUpRight;
}

// Without a conformer only these four labels tell the two sides apart; a double bond with another
// value leaves its neighbours unwritten.
bool is_labelled(BondStereo s) noexcept {
  return s == BondStereo::Z || s == BondStereo::E || s == BondStereo::Cis || s == BondStereo::Trans;
}

// Expects one of the two slashes: any other value would come out as EndDownRight, which is why
// set_direction_relative checks its reference first.
BondDirection opposite_slash(BondDirection d) noexcept {
  return d == BondDirection::EndDownRight ? BondDirection::EndUpRight : BondDirection::EndDownRight;
}

Point3D minus(const Point3D& a, const Point3D& b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
using geometry::cross;
using geometry::dot;

// The ring table may have fewer rows than the topology has bonds (no rows at all, or hydrogens
// added at the end); a bond past the last row counts as being in no ring.
bool bond_has_ring(const SourceRingInfo& rings, std::uint64_t bond) noexcept {
  return bond < rings.bond_members().row_count() && !rings.bond_members().row(bond).empty();
}

// A double bond the detection looks at closely: not already `Any` or crossed, with another
// neighbour at each end, and in no ring of fewer than 8 atoms.
bool looked_at_closely(const model::Topology& topology, const SourceRingInfo& rings, const model::Bond& d) noexcept {
  if (d.order != BondOrder::Double || d.stereo == BondStereo::Any || d.direction == BondDirection::EitherDouble) {
    return false;
  }
  if (topology.neighbors(d.begin).size() <= 1 || topology.neighbors(d.end).size() <= 1) return false;
  // The ring test comes first so that the smallest size is asked only of a bond that has a ring.
  return !(bond_has_ring(rings, index(d.id)) && rings.min_bond_ring_size(index(d.id)) < k_min_stereo_ring_size);
}

// One pair per single bond and double bond it touches, kept in the order found; the counting sort
// in detect_bond_stereochemistry relies on that order.
struct FollowRegistration {
  BondId single;
  BondId double_bond;
};
struct StereoCandidate {
  // Sum of the indices of the single bonds registered for the double bond, times ten when it is in
  // no ring. Larger keys are processed first.
  std::uint32_t key;
  BondId bond;
};

// Per-call state, kept by the thread between calls (each call refills what it reads).
// `follow_offsets`/`follow_list` hold, per single bond, the double bonds it was registered for
// (discovery order, no repeats) as one flat table.
struct Work {
  // How many ends of closely examined double bonds each single-like bond touches: the middle bond
  // of a butadiene-like chain gets 2 when both double bonds qualify. Bonds whose direction cannot
  // be changed are counted too.
  std::vector<std::uint32_t> single_bond_counts;
  // One flag per bond with two meanings: on a double bond, that it is still to be processed; on a
  // single bond, that this call has yet to write its direction. Flags are only cleared once
  // processing starts, which is what ends the traversal in a ring of conjugated bonds.
  std::vector<std::uint8_t> needs_direction;
  // Has one entry more than there are bonds, so that the row of the last bond also has an end.
  std::vector<std::uint64_t> follow_offsets;
  std::vector<BondId> follow_list;
  std::vector<std::uint64_t> follow_fill;
  std::vector<FollowRegistration> registrations;
  std::vector<StereoCandidate> candidates;
  std::vector<BondId> pending;
  bool stereo_any_marked = false;

  // Valid only once detect_bond_stereochemistry has built the table. The span points into
  // `follow_list`, so the list must not be resized while it is in use.
  [[nodiscard]] std::span<const BondId> followers(BondId single) const noexcept {
    const std::uint64_t i = index(single);
    return {follow_list.data() + follow_offsets[i],
            static_cast<std::size_t>(follow_offsets[i + 1] - follow_offsets[i])};
  }
  [[nodiscard]] bool needs(BondId b) const noexcept { return needs_direction[index(b)] != 0; }
};

// An end's answer: `bond` is to carry or supply the direction, and `other` is a second
// substituent, if there is one. When `wavy` is set the caller marks the double bond `Any` and
// reads neither.
struct Choice {
  std::optional<BondId> bond;
  std::optional<BondId> other;
  bool wavy = false;
};

// The first usable bond is taken, then gives way to a later one that is already settled or touches
// more double bonds. With counts 1 and then 2, the second becomes `bond` and the first `other`.
// Preferring a settled bond lets its slash serve as the reference, so the new directions agree
// with those written for an earlier double bond.
Result<Choice, DoubleBondStereoError> choose_direction_neighbor(const model::Topology& topology, const Work& work,
                                                                AtomId atom, BondId double_bond) {
  Choice c;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (e.bond == double_bond) continue;
    const model::Bond& b = topology.bond(e.bond);
    if (!is_single_like(b.order)) continue;
    if (is_direction_choice(b.direction)) {
      if (!c.bond) {
        c.bond = e.bond;
      } else if (!work.needs(e.bond) ||
                 work.single_bond_counts[index(e.bond)] > work.single_bond_counts[index(*c.bond)]) {
        c.other = c.bond;
        c.bond = e.bond;
      } else {
        c.other = e.bond;
      }
    }
    bool wavy = b.direction == BondDirection::Unknown;
    if (!wavy) {
      QM_TRY(wavy, read_unknown_stereo_property(b.properties(), std::nullopt, b.id));
    }
    if (wavy) {
      c.wavy = true;
      // One wavy bond decides the end whatever the remaining neighbours are, so the search can
      // stop.
      break;
    }
  }
  return c;
}

Result<void, DoubleBondStereoError> set_direction_relative(model::Topology& topology, BondId target, AtomId atom,
                                                           BondDirection reference, bool flip) {
  // Without a slash there is nothing to be relative to, so the call fails before anything is
  // written.
  if (reference != BondDirection::EndDownRight && reference != BondDirection::EndUpRight) {
    return fail(DoubleBondStereoError{DoubleBondStereoError::InvalidDirection{reference}});
  }
  // A slash is read from a bond's begin to its end, so the same side of the double bond needs the
  // opposite slash on a bond that ends at `atom`. This reversal and `flip` cancel when both hold:
  // from EndDownRight, flip alone gives EndUpRight, flip and reversed together give EndDownRight
  // again.
  const bool reversed = topology.bond(target).begin != atom;
  topology.mutable_bond_field(target, &model::Bond::direction) =
      flip != reversed ? opposite_slash(reference) : reference;
  return {};
}

Result<void, DoubleBondStereoError> mark_any(model::Topology& topology, BondId d, Work& work) {
  QM_TRY(const bool changed, mark_double_bond_stereo_any(topology, d));
  // Accumulated with "or", so a later double bond that needed no change does not erase an earlier
  // mark.
  work.stereo_any_marked = work.stereo_any_marked || changed;
  return {};
}

// Replaces a substituent lying on the double bond's axis by the atom's other substituent. Returns
// false when the double bond had to become `Any` instead.
Result<bool, DoubleBondStereoError> settle_linear_end(model::Topology& topology, Work& work, BondId d, AtomId end,
                                                      const Point3D& at, const Point3D& across,
                                                      std::optional<BondId>& chosen, std::optional<BondId>& other,
                                                      Point3D& position, const model::Conformer3D& conformer) {
  const Point3D axis = minus(across, at);
  // Both vectors start at `end`, so the arrangement is linear when the substituent points directly
  // away from the far atom. It then lies on neither side and gives no usable torsion.
  if (!is_linear_arrangement(minus(position, at), axis)) return true;
  if (!other) {
    QM_TRY_VOID(mark_any(topology, d, work));
    return false;
  }
  position = conformer.coords[index(topology.bond(*other).other_atom(end))];
  if (is_linear_arrangement(minus(position, at), axis)) {
    QM_TRY_VOID(mark_any(topology, d, work));
    return false;
  }
  // `position` now belongs to the other bond, so the choice must follow it: otherwise the torsion
  // would be measured on one bond and its direction written on the other. The linear bond becomes
  // `other` and later gets the direction opposite to the chosen one.
  std::swap(chosen, other);
  return true;
}

// Processes one double bond and appends the double bonds it leads to onto `pending` (to be taken
// from the back, so they run in list order).
Result<void, DoubleBondStereoError> update_one(model::Topology& topology, BondId d, const model::Conformer3D* conformer,
                                               Work& work, std::vector<BondId>& pending) {
  if (index(d) >= topology.bond_count())
    return fail(DoubleBondStereoError{DoubleBondStereoError::BondOutOfRange{d, topology.bond_count()}});
  if (topology.bond(d).order != BondOrder::Double)
    return fail(DoubleBondStereoError{DoubleBondStereoError::NotDoubleBond{d, topology.bond(d).order}});
  // A double bond can be queued more than once, through several single bonds or again as a
  // candidate; only its first turn does anything.
  if (!work.needs(d)) return {};
  // Cleared before the early returns below, so a bond that ends up `Any` or without a usable
  // neighbour is not revisited, and before followers are collected, so the bond does not queue
  // itself.
  work.needs_direction[index(d)] = 0;

  const AtomId atom1 = topology.bond(d).begin;
  const AtomId atom2 = topology.bond(d).end;
  QM_TRY(Choice c1, choose_direction_neighbor(topology, work, atom1, d));
  if (c1.wavy) return mark_any(topology, d, work);
  if (!c1.bond) return {};
  QM_TRY(Choice c2, choose_direction_neighbor(topology, work, atom2, d));
  if (c2.wavy) return mark_any(topology, d, work);
  if (!c2.bond) return {};

  bool same_torsion = false;
  if (conformer != nullptr) {
    const auto& xyz = conformer->coords;
    const Point3D b = xyz[index(atom1)];
    const Point3D e = xyz[index(atom2)];
    Point3D p1 = xyz[index(topology.bond(*c1.bond).other_atom(atom1))];
    Point3D p4 = xyz[index(topology.bond(*c2.bond).other_atom(atom2))];
    // May replace `c1.bond`, `c1.other` and `p1` together, so it has to run before the torsion is
    // measured and before the chosen bonds are copied.
    QM_TRY(const bool keep1, settle_linear_end(topology, work, d, atom1, b, e, c1.bond, c1.other, p1, *conformer));
    if (!keep1) return {};
    QM_TRY(const bool keep2, settle_linear_end(topology, work, d, atom2, e, b, c2.bond, c2.other, p4, *conformer));
    if (!keep2) return {};
    // True when the chosen substituents lie on opposite sides of the double bond: 180 degrees
    // gives true, 0 gives false. A NaN angle compares false and is treated as the same side.
    same_torsion = dihedral_angle(p1, b, e, p4) >= std::numbers::pi / 2;
  } else {
    const model::Bond& bond = topology.bond(d);
    if (!is_labelled(bond.stereo)) return {};
    if (bond.stereo_atoms().size() != 2)
      return fail(DoubleBondStereoError{DoubleBondStereoError::StereoReferenceRequired{d, bond.stereo}});
    // Whether the chosen substituent is not a reference atom of the label. Both references are
    // tested, so their order does not matter.
    const auto outside = [&](BondId single, AtomId end) {
      const AtomId other = topology.bond(single).other_atom(end);
      return other != bond.stereo_atoms()[0] && other != bond.stereo_atoms()[1];
    };
    const bool trans_label = bond.stereo == BondStereo::E || bond.stereo == BondStereo::Trans;
    // The label speaks of its reference atoms, and each end whose chosen substituent is not one of
    // them swaps sides. Z with one such end becomes opposite sides (true); E with two such ends
    // stays opposite (true).
    same_torsion = (trans_label != outside(*c1.bond, atom1)) != outside(*c2.bond, atom2);
  }

  const BondId bond1 = *c1.bond;
  const BondId bond2 = *c2.bond;
  // Collected before any flag is cleared; pushed in reverse so the back of `pending` is the first.
  const std::size_t first_new = pending.size();
  for (BondId single : {bond1, bond2}) {
    // Only a single bond about to be settled here leads onward; one settled earlier is passed
    // over.
    if (!work.needs(single)) continue;
    for (BondId next : work.followers(single)) {
      if (work.needs(next)) pending.push_back(next);
    }
  }
  // Only the newly added tail is turned round. Followers 4 and 9 end up as 9, 4, so 4 is taken
  // first, and whatever 4 leads to runs before 9 and before older entries.
  std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_new), pending.end());

  const std::span<const model::Bond> bonds = topology.bonds();
  const bool begins1 = bonds[index(bond1)].begin == atom1;
  const bool begins2 = bonds[index(bond2)].begin == atom2;
  // Copied now because the flags are cleared below, after the directions have been written.
  const bool needs1 = work.needs(bond1);
  const bool needs2 = work.needs(bond2);
  if (needs1 && needs2) {
    // Neither bond is settled, so the first is set to point down as seen from atom1 and the second
    // follows from the torsion. If both begin at the double bond, the same side gives EndDownRight
    // twice, and opposite sides give EndDownRight and EndUpRight.
    topology.mutable_bond_field(bond1, &model::Bond::direction) =
        begins1 ? BondDirection::EndDownRight : BondDirection::EndUpRight;
    topology.mutable_bond_field(bond2, &model::Bond::direction) =
        begins2 != same_torsion ? BondDirection::EndDownRight : BondDirection::EndUpRight;
  } else if (needs1) {
    // The flip accounts for which way bond2 runs and for the torsion; set_direction_relative adds
    // which way bond1 runs. With both bonds beginning at the double bond, EndUpRight on bond2
    // gives EndUpRight on bond1 for the same side and EndDownRight for opposite sides.
    QM_TRY_VOID(
        set_direction_relative(topology, bond1, atom1, bonds[index(bond2)].direction, (!begins2) != same_torsion));
  } else if (needs2) {
    QM_TRY_VOID(
        set_direction_relative(topology, bond2, atom2, bonds[index(bond1)].direction, (!begins1) != same_torsion));
  }
  work.needs_direction[index(bond1)] = 0;
  work.needs_direction[index(bond2)] = 0;

  // Gives an end's second substituent the side opposite to the chosen one, so it must run after
  // the chosen bond's direction is written. If both begin at `atom` and the chosen one is
  // EndDownRight, the other becomes EndUpRight; if the chosen one ends at `atom`, the other keeps
  // EndDownRight. A second substituent settled earlier is left alone.
  const auto set_other = [&](const std::optional<BondId>& other, BondId chosen,
                             AtomId atom) -> Result<void, DoubleBondStereoError> {
    if (!other || !work.needs(*other)) return {};
    const bool chosen_begins = bonds[index(chosen)].begin == atom;
    QM_TRY_VOID(set_direction_relative(topology, *other, atom, bonds[index(chosen)].direction, chosen_begins));
    work.needs_direction[index(*other)] = 0;
    return {};
  };
  QM_TRY_VOID(set_other(c1.other, bond1, atom1));
  QM_TRY_VOID(set_other(c2.other, bond2, atom2));
  return {};
}

// A double bond and, depth first, every double bond it leads to; a work list stands in for the
// recursion so that long conjugated chains cannot exhaust the stack.
Result<void, DoubleBondStereoError> update_double_bond_neighbors(model::Topology& topology, BondId d,
                                                                 const model::Conformer3D* conformer, Work& work,
                                                                 std::vector<BondId>& pending) {
  // The list is reused between candidates and calls, and a failed call can leave entries behind.
  pending.clear();
  pending.push_back(d);
  while (!pending.empty()) {
    // Copied out before the pop, since update_one may grow the vector and move its storage.
    const BondId next = pending.back();
    pending.pop_back();
    QM_TRY_VOID(update_one(topology, next, conformer, work, pending));
  }
  return {};
}

// Accepts three shapes: a symmetric SSSR result with no rows, one row per atom and bond, or rows
// that stop before hydrogens added at the end. Otherwise the atom count is reported first, and the
// bond count only when the atoms agree.
Result<void, DoubleBondStereoError> check_ring_rows(const model::Topology& topology, const SourceRingInfo& rings) {
  if (!rings.initialized()) return fail(DoubleBondStereoError{DoubleBondStereoError::RingInfoNotInitialized{}});
  const std::uint64_t atom_rows = rings.atom_members().row_count();
  const std::uint64_t bond_rows = rings.bond_members().row_count();
  if (rings.find_type() == RingFindType::SymmetricSssr && atom_rows == 0 && bond_rows == 0) return {};
  if (atom_rows == topology.atom_count() && bond_rows == topology.bond_count()) return {};
  if (ring_info_fits_hydrogen_extension(topology, rings)) return {};
  if (atom_rows != topology.atom_count())
    return fail(DoubleBondStereoError{DoubleBondStereoError::RingRowCount{"atom", atom_rows, topology.atom_count()}});
  return fail(DoubleBondStereoError{DoubleBondStereoError::RingRowCount{"bond", bond_rows, topology.bond_count()}});
}

template <class Rows>
bool rows_within(const Rows& rows, std::uint64_t limit) noexcept {
  return std::ranges::all_of(rows.entries(), [limit](std::uint64_t v) { return v < limit; });
}

}  // namespace

bool is_linear_arrangement(const Point3D& a, const Point3D& b) noexcept {
  const double aa = dot(a, a);
  const double bb = dot(b, b);
  // Tests the product of the squared lengths, so coincident or nearly coincident atoms count as
  // linear: lengths 1.5 and 0.0005 give about 5.6e-7. They have no dependable direction to
  // measure.
  if (aa * bb < 1e-6) return true;
  // The cosine limit corresponds to about 178 degrees between the vectors. Only opposed vectors
  // pass; two pointing the same way do not.
  return dot(a, b) < -0.999388 * std::sqrt(aa) * std::sqrt(bb);
}

// Unsigned angle from 0 to pi between the planes on either side of the p2-p3 axis. Both normals
// are crossed with the same axis in the same order, so p1 and p4 on the same side give parallel
// normals and 0, and on opposite sides pi.
double dihedral_angle(const Point3D& p1, const Point3D& p2, const Point3D& p3, const Point3D& p4) noexcept {
  const Point3D axis = minus(p3, p2);
  const Point3D n1 = cross(minus(p1, p2), axis);
  const Point3D n2 = cross(minus(p4, p3), axis);
  const double cosine = dot(n1, n2) / (std::sqrt(dot(n1, n1)) * std::sqrt(dot(n2, n2)));
  // Rounding can carry the cosine just past either limit, where acos would return NaN.
  if (cosine <= -1.0) return std::numbers::pi;
  if (cosine >= 1.0) return 0.0;
  return std::acos(cosine);  // NaN stays NaN
}

// Checks that the ring rows describe the topology's first `a` atoms and `b` bonds, and that
// everything after them is hydrogen, each held by one single bond to an earlier atom. Such
// hydrogens close no ring, so the ring data still holds for the larger graph.
bool ring_info_fits_hydrogen_extension(const model::Topology& topology, const SourceRingInfo& rings) {
  if (!rings.initialized()) return false;
  const std::uint64_t a = rings.atom_members().row_count();
  const std::uint64_t b = rings.bond_members().row_count();
  const std::uint64_t n = topology.atom_count();
  const std::uint64_t m = topology.bond_count();
  // The size tests come first so that the unsigned subtractions cannot wrap. Rows for 6 atoms and
  // 6 bonds fit a topology of 12 and 12, but not one of 12 and 13, where the extra bond could
  // close a ring.
  if (a >= n || b >= m || n - a != m - b) return false;
  const auto bonds = topology.bonds();
  for (std::uint64_t i = 0; i < b; ++i) {
    if (index(bonds[i].begin) >= a || index(bonds[i].end) >= a) return false;
  }
  for (std::uint64_t i = a; i < n; ++i) {
    const AtomId h{i};
    if (topology.atom(h).element.atomic_number() != 1) return false;
    const auto row = topology.neighbors(h);
    if (row.size() != 1 || index(row[0].neighbor) >= a || index(row[0].bond) < b || index(row[0].bond) >= m) {
      return false;
    }
    const model::Bond& hb = topology.bond(row[0].bond);
    if (hb.order != BondOrder::Single) return false;
    if (!((hb.begin == h && hb.end == row[0].neighbor) || (hb.end == h && hb.begin == row[0].neighbor))) return false;
  }
  for (std::uint64_t i = b; i < m; ++i) {
    if (bonds[i].order != BondOrder::Single) return false;
    // Exactly one end must be an earlier atom: a bond with both ends there could close a ring, and
    // one with neither would join two added hydrogens.
    if ((index(bonds[i].begin) < a) == (index(bonds[i].end) < a)) return false;
  }
  const CompactIndexRows& atom_rings = rings.atom_rings();
  const CompactIndexRows& bond_rings = rings.bond_rings();
  if (atom_rings.row_count() != bond_rings.row_count()) return false;
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    if (atom_rings.row(r).size() != bond_rings.row(r).size()) return false;
  }
  // Ring rows hold atom or bond indices, while member rows hold ring numbers, hence the different
  // limits.
  return rows_within(atom_rings, a) && rows_within(bond_rings, b) &&
         rows_within(rings.atom_members(), atom_rings.row_count()) &&
         rows_within(rings.bond_members(), atom_rings.row_count()) && rows_within(rings.atom_ring_families(), a) &&
         rows_within(rings.bond_ring_families(), b);
}

// Takes the lowest-numbered other neighbour at the lower-numbered end and the highest-numbered at
// the higher end, then stores them in begin, end order. For a bond from 5 to 2, where atom 2 also
// has 0 and 1 and atom 5 also has 7 and 9, the references are 9, 0. Returns false, with nothing
// written, when an end has no other neighbour.
Result<bool, DoubleBondStereoError> mark_double_bond_stereo_any(model::Topology& topology, BondId double_bond) {
  if (index(double_bond) >= topology.bond_count()) {
    return fail(DoubleBondStereoError{DoubleBondStereoError::BondOutOfRange{double_bond, topology.bond_count()}});
  }
  const model::Bond& d = topology.bond(double_bond);
  const bool begin_is_lo = index(d.begin) < index(d.end);
  const AtomId lo = begin_is_lo ? d.begin : d.end;
  const AtomId hi = begin_is_lo ? d.end : d.begin;
  if (topology.neighbors(lo).size() <= 1 || topology.neighbors(hi).size() <= 1) return false;
  std::optional<AtomId> lo_ref;
  for (const model::AdjacencyEntry& e : topology.neighbors(lo)) {
    if (e.neighbor != hi && (!lo_ref || index(e.neighbor) < index(*lo_ref))) lo_ref = e.neighbor;
  }
  std::optional<AtomId> hi_ref;
  for (const model::AdjacencyEntry& e : topology.neighbors(hi)) {
    if (e.neighbor != lo && (!hi_ref || index(e.neighbor) > index(*hi_ref))) hi_ref = e.neighbor;
  }
  // Reached only when the end has several adjacency entries and all of them name the far atom.
  if (!lo_ref) {
    return fail(DoubleBondStereoError{DoubleBondStereoError::StereoReferenceNotNeighbor{
        double_bond, begin_is_lo ? k_begin_endpoint : k_end_endpoint, lo}});
  }
  if (!hi_ref) {
    return fail(DoubleBondStereoError{DoubleBondStereoError::StereoReferenceNotNeighbor{
        double_bond, begin_is_lo ? k_end_endpoint : k_begin_endpoint, hi}});
  }
  const std::array<AtomId, 2> refs = begin_is_lo ? std::array{*lo_ref, *hi_ref} : std::array{*hi_ref, *lo_ref};
  if (auto set = topology.set_bond_stereo(double_bond, BondStereo::Any, refs); !set)
    return fail(DoubleBondStereoError{DoubleBondStereoError::InvalidTopology{std::move(set).error()}});
  return true;
}

// True means only that detection has a bond to examine; it may still be dropped for a wavy
// neighbour or end without any direction written.
bool has_bond_stereo_candidate(const model::Topology& topology, const SourceRingInfo& ring_info) noexcept {
  // Most bonds are not double: the order alone answers for them here, without the call.
  for (const model::Bond& d : topology.bonds()) {
    if (d.order == BondOrder::Double && looked_at_closely(topology, ring_info, d)) return true;
  }
  return false;
}

// Checks the inputs, collects the candidate double bonds, builds the table from single bonds to
// double bonds, then processes the candidates from the largest key down. The topology is taken by
// value and handed back in the result, so a failure part way leaves no half-written topology with
// the caller.
Result<DetectedBondStereo, DoubleBondStereoError> detect_bond_stereochemistry(model::Topology topology,
                                                                              const SourceRingInfo& ring_info,
                                                                              const model::Conformer3D* conformer) {
  QM_TRY_VOID(check_ring_rows(topology, ring_info));
  const std::uint64_t atom_count = topology.atom_count();
  const std::uint64_t bond_count = topology.bond_count();
  // Coordinates are looked up by atom index, so there must be exactly one row per atom.
  if (conformer != nullptr && conformer->coords.size() != atom_count) {
    return fail(DoubleBondStereoError{DoubleBondStereoError::InvalidConformer{
        errors::CoordinatesError::RowCount{"3D", conformer->id, conformer->coords.size(), atom_count}}});
  }

  BondStereoDetection detection;
  if (ring_info.find_type() != RingFindType::SymmetricSssr) {
    auto fresh = compute_ring_info(RingGraphView::of(topology), false);
    if (!fresh) return fail(DoubleBondStereoError{DoubleBondStereoError::Rings{std::move(fresh).error()}});
    detection.ring_info = *std::move(fresh);
  }
  // May refer into `detection`, so `detection` must not be moved away while the rings are still
  // being read.
  const SourceRingInfo& rings = detection.ring_info ? *detection.ring_info : ring_info;

  const platform::ThreadScratch<Work> lease(bond_count > platform::k_kept_atoms);
  Work& work = *lease;
  work.stereo_any_marked = false;
  std::vector<FollowRegistration>& registrations = work.registrations;
  std::vector<StereoCandidate>& candidates = work.candidates;
  registrations.clear();
  candidates.clear();
  // The bonds' rows are filled when the first double bond is looked at closely: most molecules
  // have none that qualifies, and then nothing below reads them.
  bool rows_filled = false;

  const auto bonds = topology.bonds();
  for (const model::Bond& d : bonds) {
    if (!looked_at_closely(topology, rings, d)) continue;
    if (!rows_filled) {
      work.single_bond_counts.assign(bond_count, 0);
      work.needs_direction.assign(bond_count, 0);
      rows_filled = true;
    }
    bool dropped = false;
    std::uint32_t key = 0;
    for (AtomId end : {d.begin, d.end}) {
      for (const model::AdjacencyEntry& e : topology.neighbors(end)) {
        const model::Bond& s = bonds[index(e.bond)];
        if (!is_single_like(s.order)) continue;
        ++work.single_bond_counts[index(s.id)];
        // Only a wavy bond that begins at this end and whose property also reads as unknown drops
        // the double bond. Where the property does not say so, the double bond stays a candidate,
        // and choose_direction_neighbor can still report the wavy direction and have it marked
        // `Any`.
        if (s.begin == end && s.direction == BondDirection::Unknown) {
          QM_TRY(const bool unknown, read_unknown_stereo_property(s.properties(), std::nullopt, s.id));
          if (unknown) {
            dropped = true;
            break;
          }
        }
        // Set only once a single-like neighbour is seen; a double bond with none, such as one with
        // only double bonds beside it, is passed over by update_one.
        work.needs_direction[index(d.id)] = 1;
        if (is_direction_choice(s.direction)) {
          // A slash already present in the input is flagged as well, so it is rewritten rather
          // than used as a reference.
          work.needs_direction[index(s.id)] = 1;
          key += static_cast<std::uint32_t>(index(s.id));
          registrations.push_back({s.id, d.id});
        }
      }
      if (dropped) break;
    }
    if (dropped) continue;
    // Singles 3 and 5 give key 8 in a ring and 80 outside one, which moves bonds outside rings
    // towards the front of the processing order.
    if (!bond_has_ring(rings, index(d.id))) key *= 10;
    candidates.push_back({key, d.id});
  }
  if (candidates.empty()) return DetectedBondStereo{std::move(topology), std::move(detection)};

  // Per single bond, its double bonds in discovery order: a stable counting sort of the registrations.
  work.follow_offsets.assign(bond_count + 1, 0);
  // Counts go one place further on, so the running sum turns them into row starts. With five bonds
  // and registrations for singles 2, 2 and 4, the offsets become 0, 0, 0, 2, 2, 3: bond 2 owns
  // entries 0 and 1, bond 4 owns entry 2.
  for (const FollowRegistration& r : registrations) ++work.follow_offsets[index(r.single) + 1];
  for (std::uint64_t i = 0; i < bond_count; ++i) work.follow_offsets[i + 1] += work.follow_offsets[i];
  work.follow_list.resize(registrations.size());
  std::vector<std::uint64_t>& fill = work.follow_fill;
  // The next free slot of each row is a separate copy because followers() still needs the offsets
  // unchanged.
  fill.assign(work.follow_offsets.begin(), work.follow_offsets.end() - 1);
  for (const FollowRegistration& r : registrations) work.follow_list[fill[index(r.single)]++] = r.double_bond;

  std::ranges::sort(candidates, [](const StereoCandidate& x, const StereoCandidate& y) {
    // Ties fall back on the bond index, which makes the order definite; as the list is walked from
    // its end, the higher index goes first.
    return x.key != y.key ? x.key < y.key : index(x.bond) < index(y.bond);
  });
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    QM_TRY_VOID(update_double_bond_neighbors(topology, it->bond, conformer, work, work.pending));
  }

  detection.stereo_any_marked = work.stereo_any_marked;
  return DetectedBondStereo{std::move(topology), std::move(detection)};
}

}  // namespace quillmere::core
