// Atropisomer wedging: for each axis, re-direct the wedges already at it or choose one bond next to it
// and the direction that reads back as the axis's twist.
#include "quillmere/core/stereo/atropisomer_wedging.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/platform/platform.hpp"

namespace quillmere::core {
namespace {

using errors::CoordinatesError;
using errors::ValenceError;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;

// An end must rise above its begin atom by more than this to be drawn as a wedge.
constexpr double k_height_tolerance = 1e-7;
// Smallest rings of this size or more count as no ring when two candidates tie on ring count.
constexpr std::uint64_t k_large_ring = 9;

// The messages end in a colon because warn_atropisomer appends the indices of the two axis atoms.
constexpr std::string_view k_no_frame = "Cound not get a frame of reference for an atropisomer bond - atoms are:";
constexpr std::string_view k_unexpected = "Wedge or hash bond found on atropisomer where not expected - atoms are:";
constexpr std::string_view k_no_candidate =
    "Failed to find a good bond to set as UP or DOWN for an atropisomer - atoms are:";

bool is_wedge_or_dash(BondDirection d) noexcept {
  return d == BondDirection::BeginWedge || d == BondDirection::BeginDash;
}
bool is_single_or_aromatic(BondOrder o) noexcept { return o == BondOrder::Single || o == BondOrder::Aromatic; }
// The ring scores in wedge_axis are compared on the basis of smallest rings, so ring info from any
// other kind of search is not accepted as it is.
bool is_smallest_rings(const SourceRingInfo& r) noexcept {
  return r.initialized() && (r.find_type() == RingFindType::Sssr || r.find_type() == RingFindType::SymmetricSssr);
}

// The topology's bonds as the call has edited them so far; later axes see earlier wedges.
class EditedBonds {
 public:
  // Keeps a reference to the topology, which must outlive this object and is itself left
  // unchanged.
  explicit EditedBonds(const model::Topology& t) : t_(t) {}

  // An edited bond is read from its edit, any other from the topology, so callers need not know
  // which bonds have been touched.
  [[nodiscard]] BondDirection direction(BondId b) const {
    return edited(b) ? edits_.at(b).direction : t_.bond(b).direction;
  }
  [[nodiscard]] AtomId begin(BondId b) const { return edited(b) ? edits_.at(b).begin : AtomId{t_.bond(b).begin}; }
  [[nodiscard]] AtomId end(BondId b) const { return edited(b) ? edits_.at(b).end : AtomId{t_.bond(b).end}; }

  // A bond keeps the axis of its first edit.
  void set_direction(BondId b, BondDirection d, BondId axis) { entry(b, axis).direction = d; }
  // Swaps the ends so that the bond begins at the given atom, which must be one of the two. An
  // entry is made even when no swap is needed, so the bond then appears among the edits.
  void start_at(BondId b, AtomId atom, BondId axis) {
    BondEdit& e = entry(b, axis);
    if (e.begin != atom) std::swap(e.begin, e.end);
  }
  // Unlike the two methods above, this hands the bond to the given axis even if another axis
  // edited it first, because the chosen mark now belongs to this one.
  void mark(BondId b, AtomId atom, BondDirection d, BondId axis) {
    start_at(b, atom, axis);
    BondEdit& e = edits_.at(b);
    e.direction = d;
    e.atropisomer_bond = axis;
  }
  [[nodiscard]] const std::map<BondId, BondEdit>& edits() const noexcept { return edits_; }

 private:
  [[nodiscard]] bool edited(BondId b) const { return edits_.contains(b); }
  // The first edit starts as a copy of the topology's bond, so changing one field leaves the
  // others at their current values.
  BondEdit& entry(BondId b, BondId axis) {
    auto it = edits_.find(b);
    if (it == edits_.end()) {
      const model::Bond& bond = t_.bond(b);
      it = edits_.emplace(b, BondEdit{bond.direction, b, bond.begin, bond.end, axis}).first;
    }
    return it->second;
  }

  const model::Topology& t_;
  std::map<BondId, BondEdit> edits_;
};

// Tells where a mark's direction comes from: the twist alone, the twist and the drawing, or the
// heights of the atoms.
enum class Path : std::uint8_t { NoCoordinates, Flat, ThreeD };

// State shared by the axes of one walk. The bonds field and used carry over from one axis to the
// next, so the order of the axes can affect which bond a later one gets. The topology, rings and
// excluded set are borrowed and must outlive the walk.
struct Walk {
  const model::Topology& t;
  const SourceRingInfo& rings;
  StereoCoordinateKind kind;
  const StereoConformerView* conformer;
  const std::set<BondId>& excluded;
  EditedBonds bonds;
  std::set<BondId> used{};
  std::vector<AtropisomerSkip> skipped{};
};

std::uint64_t rings_of_bond(const SourceRingInfo& rings, BondId b) noexcept {
  return index(b) < rings.bond_members().row_count() ? rings.bond_members().row(index(b)).size() : 0;
}

// Total degree: neighbours, explicit and cached implicit hydrogens.
Result<std::uint64_t, AtropisomerError> total_degree(const model::Topology& t, std::span<const std::int8_t> implicit,
                                                     AtomId atom) {
  if (index(atom) >= t.atom_count()) {
    return fail(AtropisomerError::Valence{ValenceError::AtomOutOfRange{atom, t.atom_count()}});
  }
  const model::Atom& a = t.atom(atom);
  std::uint64_t hydrogens = 0;
  if (!a.properties.no_implicit) {
    if (index(a.id) >= implicit.size() || implicit[index(a.id)] < 0) {
      return fail(AtropisomerError::Valence{ValenceError::ImplicitValenceCacheNotInitialized{a.id}});
    }
    hydrogens = static_cast<std::uint64_t>(implicit[index(a.id)]);
  }
  return a.properties.explicit_hydrogens + hydrogens + t.neighbors(atom).size();
}

// A bond that could carry the mark. A lower score is better; it is the number of rings the bond
// lies in, adjusted for drawings. On equal scores a greater ring_size is better, and that field is
// set only when there are coordinates.
struct Candidate {
  BondId bond{};
  std::size_t side = 0;
  BondOrder order = BondOrder::Single;
  BondDirection direction = BondDirection::BeginWedge;
  std::uint64_t score = 0;
  std::uint64_t ring_size = 0;
};

// The tie rules: a single bond over an aromatic one, then a wedge over a hash, then the first met.
bool wins_tie(const Candidate& c, const Candidate& best) noexcept {
  // On equal order and equal direction this returns false, so the earlier candidate stays.
  if (c.order != best.order) return c.order == BondOrder::Single;
  return c.direction == BondDirection::BeginWedge && best.direction == BondDirection::BeginDash;
}

// One axis; returns a skip reason or nothing when the axis got its wedges.
Result<std::optional<AtropisomerSkipReason>, AtropisomerError> wedge_axis(Walk& w, BondId axis, BondStereo stereo) {
  // An earlier axis may have turned this bond round, so its ends are read as edited, while
  // atropisomer_sides knows only the topology. The sides are swapped below when the two disagree,
  // so that side 0 fits the frame, which runs from axis_begin.
  const AtomId axis_begin = w.bonds.begin(axis);
  const AtomId axis_end = w.bonds.end(axis);
  QM_TRY(std::optional<AtropisomerSides> found, atropisomer_sides(w.t, axis));
  if (!found) return AtropisomerSkipReason::NoNeighborBonds;
  // Side 0 is the axis's begin atom as edited.
  if (found->first.atom != axis_begin) std::swap(found->first, found->second);
  const AtropisomerSide* sides[2] = {&found->first, &found->second};
  for (const AtropisomerSide* side : sides) {
    for (BondId b : side->bonds) {
      if (w.bonds.direction(b) == BondDirection::Unknown) return AtropisomerSkipReason::WavyNeighborBond;
    }
  }

  const bool has_points = w.kind != StereoCoordinateKind::None;
  // ThreeD points on a conformer not flagged is_3d take the Flat path, the same choice bond_frame
  // and detect_atropisomer_bond make. If these disagreed, a mark could read back as the other
  // twist.
  const Path path = !has_points                                                    ? Path::NoCoordinates
                    : w.kind == StereoCoordinateKind::ThreeD && w.conformer->is_3d ? Path::ThreeD
                                                                                   : Path::Flat;
  double other_y[2] = {0.0, 0.0};  // per side, the y component of the other side's vector
  // Only a drawing needs the frame. Each side needs just the other side's y, because the reader
  // gives a lifted side a height that depends on its mark and not on its own y.
  if (path == Path::Flat) {
    QM_TRY(const std::optional<BondFrame> frame, bond_frame(axis_begin, axis_end, w.kind, *w.conformer));
    if (!frame) {
      warn_atropisomer(k_no_frame, axis_begin, axis_end);
      return AtropisomerSkipReason::ZeroLengthAxis;
    }
    double y[2] = {0.0, 0.0};
    for (std::size_t s = 0; s < 2; ++s) {
      QM_TRY(const OrSkip<model::Point3D> v,
             atropisomer_side_vector(w.t, *sides[s], *frame, w.kind, *w.conformer, true));
      if (const auto* skip = std::get_if<AtropisomerSkipReason>(&v)) return *skip;
      y[s] = std::get<model::Point3D>(v).y;
    }
    other_y[0] = y[1];
    other_y[1] = y[0];
  }
  // walk_axes passes only atropisomer stereo values, so whatever is not AtropCw is taken as the
  // counterclockwise twist.
  const bool cw = stereo == BondStereo::AtropCw;
  // The direction that makes a mark on side s, position p read back as `stereo`.
  const auto direction_for = [&](std::size_t s, std::size_t p, BondId b) {
    // The conformer already shows the twist, so the mark only has to follow the heights and the
    // wanted stereo is not used. The heights are taken from begin to end as edited, so the bond
    // must be turned to its axis atom before this is called.
    if (path == Path::ThreeD) return wedge_from_height(w.bonds.begin(b), w.bonds.end(b), *w.conformer);
    // Each of these flips the mark: the second neighbour of a side, the end side, the twist, and in a
    // drawing the other side's substituent lying below the axis.
    const bool flips = ((p == 1) != (s == 1)) != cw;
    // For a counterclockwise twist, side 0 and position 0, nothing flips. With the other side's y
    // at 1 the result is a wedge, which perception reads as d = 0.707 and hence AtropCcw; with y
    // at -1 it is a hash, which gives 0.707 again. Without coordinates the wedge makes the begin
    // side Up, which also reads as AtropCcw.
    const bool hash = path == Path::NoCoordinates ? flips : ((other_y[s] < 0) != flips);
    return hash ? BondDirection::BeginDash : BondDirection::BeginWedge;
  };

  // Marks already at the axis atoms are turned to read back right, and no other bond is chosen.
  bool existing = false;
  for (std::size_t s = 0; s < 2; ++s) {
    for (std::size_t p = 0; p < sides[s]->bonds.size(); ++p) {
      const BondId b = sides[s]->bonds[p];
      // A mark that begins at the far atom describes that atom and not this axis, so it is left as
      // it is.
      if (!is_wedge_or_dash(w.bonds.direction(b)) || w.bonds.begin(b) != sides[s]->atom) continue;
      if (path == Path::ThreeD && !is_single_or_aromatic(w.t.bond(b).order)) continue;
      // Two marks on one side come out opposite to each other, as position 1 flips, so
      // atropisomer_wedge_sense finds them in agreement. Marks on both ends likewise come out with
      // opposite senses.
      w.bonds.set_direction(b, direction_for(s, p, b), axis);
      existing = true;
    }
  }
  // The axis counts as done and gets no skip reason. Bonds redirected this way show up in the
  // edits but not in used, which lists only newly chosen bonds.
  if (existing) return std::nullopt;

  std::optional<Candidate> best;
  for (std::size_t s = 0; s < 2; ++s) {
    const AtomId atom = sides[s]->atom;
    for (std::size_t p = 0; p < sides[s]->bonds.size(); ++p) {
      const BondId b = sides[s]->bonds[p];
      const BondOrder order = w.t.bond(b).order;
      // A bond lying next to two axes can carry only one new mark, so one chosen for an earlier
      // axis is not offered again. Excluded bonds are those the caller has reserved.
      if (!is_single_or_aromatic(order) || w.excluded.contains(b) || w.used.contains(b)) continue;
      if (!w.rings.initialized()) return fail(AtropisomerError::SourcePrecondition{"RingInfo not initialized"});
      // The rule in direction_for knows only a first and a second neighbour; a third position has
      // no defined sense.
      if (p > 1) return fail(AtropisomerError::SourcePrecondition{"whichBond must be 0 or 1"});
      // Turned before direction_for runs, because the height comparison depends on which end the
      // bond begins at. The turn stays among the edits even if another bond is chosen in the end.
      if (path == Path::ThreeD) w.bonds.start_at(b, atom, axis);
      const BondDirection current = w.bonds.direction(b);
      if (current != BondDirection::None) {
        // A direction already on the bond bars it from being chosen. In a drawing, one that begins
        // at the far atom merely moves the search to the next bond. On the 3D path any remaining
        // direction ends the search for this axis.
        const bool unexpected = path == Path::ThreeD ||
                                (path == Path::NoCoordinates ? w.bonds.begin(b) == atom
                                                             : is_wedge_or_dash(current) && w.bonds.begin(b) == atom);
        if (!unexpected) continue;
        warn_atropisomer(k_unexpected, axis_begin, axis_end);
        return AtropisomerSkipReason::UnexpectedWedge;
      }
      Candidate c{b, s, order, direction_for(s, p, b), rings_of_bond(w.rings, b), 0};
      if (path == Path::NoCoordinates) {
        // Without a drawing, a bond in no ring scores 0 and is the best place for the mark. With
        // coordinates the same bond is rescored to 10 below and comes after bonds in one or two
        // rings.
        if (!best || c.score < best->score || (c.score == best->score && wins_tie(c, *best))) best = c;
        continue;
      }
      if (c.score == 0) c.score = 10;  // a bond in no ring is the poorest place for a mark in a drawing
      const std::uint64_t size = w.rings.min_bond_ring_size(index(b));
      // With equal scores a bond in a six-membered ring beats one in a five-membered ring, but one
      // whose smallest ring has 12 atoms is recorded as 0 and loses to both.
      c.ring_size = size >= k_large_ring ? 0 : size;
      if (!best || c.score < best->score || (c.score == best->score && c.ring_size > best->ring_size)) {
        best = c;
      } else if (c.score == best->score && wins_tie(c, *best)) {
        // If an aromatic bond in a six-membered ring is replaced by a single bond in a
        // five-membered one, 6 stays recorded. A later bond must then exceed 6 to win on size.
        c.ring_size = best->ring_size;  // a tie win keeps the recorded ring size
        best = c;
      }
    }
  }
  if (!best) {
    warn_atropisomer(k_no_candidate, axis_begin, axis_end);
    return AtropisomerSkipReason::NoWedgeCandidate;
  }
  // The mark must begin at the axis atom: atropisomer_candidate_bonds flags the other bonds of a
  // wedge's begin atom, so a mark begun at the far atom would not lead back to this axis.
  w.bonds.mark(best->bond, sides[best->side]->atom, best->direction, axis);
  w.used.insert(best->bond);
  return std::nullopt;
}

// Each atom's cached implicit hydrogen count. A molecule whose atoms carry none (one rebuilt from an
// archive, which keeps no such cache) has its valences computed here, so that it can be written as
// the molecule it was.
Result<std::vector<std::int8_t>, AtropisomerError> implicit_counts(const model::Topology& t) {
  // Returns the cached counts when they are complete. Otherwise the valences of the whole molecule
  // are computed, but only negative entries are replaced, so a count already cached is never
  // overruled.
  std::vector<std::int8_t> implicit;
  implicit.reserve(t.atom_count());
  bool missing = false;
  for (const model::Atom& a : t.atoms()) {
    implicit.push_back(a.properties.source_valence_facts.implicit_valence);
    // A missing count on a no_implicit atom does not trigger the computation, as total_degree does
    // not read it.
    missing = missing || (implicit.back() < 0 && !a.properties.no_implicit);
  }
  if (!missing) return implicit;
  QM_TRY(const ValenceRows rows, wrap_as<AtropisomerError::Valence>(assign_valences_for_topology(t)));
  for (std::size_t i = 0; i < implicit.size() && i < rows.implicit_hydrogens.size(); ++i) {
    if (implicit[i] < 0) implicit[i] = static_cast<std::int8_t>(rows.implicit_hydrogens[i]);
  }
  return implicit;
}

// The walk over the axes; on failure `w` holds what was done before it.
Result<void, AtropisomerError> walk_axes(Walk& w) {
  std::vector<std::int8_t> implicit;
  for (const model::Bond& b : w.t.bonds()) {
    if (b.order != BondOrder::Single || !types::is_atropisomer(b.stereo)) continue;
    // The counts are fetched only when the first axis turns up, so molecules without one pay
    // nothing. An empty list means not fetched yet; a topology with a bond has atoms, so the list
    // is not empty afterwards.
    if (implicit.empty()) {
      QM_TRY(implicit, implicit_counts(w.t));
    }
    const AtomId begin = w.bonds.begin(b.id);
    const AtomId end = w.bonds.end(b.id);
    QM_TRY(const std::uint64_t begin_degree, total_degree(w.t, implicit, begin));
    // Tested before the end atom's degree is asked for, so a missing count there is no failure
    // when the begin atom already rules the axis out.
    if (begin_degree < 2) continue;
    QM_TRY(const std::uint64_t end_degree, total_degree(w.t, implicit, end));
    // Both ends must have a total degree of 2 or 3, the same limits perception uses. An axis
    // outside them is passed over without a skip row.
    if (end_degree < 2 || begin_degree > 3 || end_degree > 3) continue;
    QM_TRY(const std::optional<AtropisomerSkipReason> skip, wedge_axis(w, b.id, b.stereo));
    if (skip) w.skipped.push_back({b.id, *skip});
  }
  return {};
}

// Moves the skip list out, so the walk is spent afterwards. The edits include turned bonds and
// redirected marks as well as the newly chosen ones in wedged_bonds.
AtropisomerWedges result_of(Walk& w) {
  AtropisomerWedges out;
  out.wedged_bonds.assign(w.used.begin(), w.used.end());
  out.edits.reserve(w.bonds.edits().size());
  for (const auto& [bond, edit] : w.bonds.edits()) out.edits.push_back(edit);
  out.skipped = std::move(w.skipped);
  return out;
}

Result<AtropisomerWedges, AtropisomerError> choose_on_valid_topology(
    const model::Topology& topology, SourceRingInfo* mutable_rings, const SourceRingInfo* read_only_rings,
    StereoCoordinateKind kind, const StereoConformerView* conformer, const std::set<BondId>& excluded) {
  // Points are read by index: a short conformer must not be read past its end.
  QM_TRY_VOID(check_point_count(topology, kind, conformer));
  // Ring info is taken in a fixed order: the read-only one if it holds smallest rings, then the
  // mutable one if it does, then the mutable one after a new search. Without a mutable one there
  // is nowhere to put a search result, so the call fails.
  const SourceRingInfo* rings = read_only_rings;
  if (rings == nullptr || !is_smallest_rings(*rings)) {
    if (mutable_rings != nullptr && is_smallest_rings(*mutable_rings)) {
      rings = mutable_rings;
    } else if (mutable_rings != nullptr) {
      QM_TRY_VOID(wrap_as<AtropisomerError::RingFinding>(find_sssr_rings(topology, *mutable_rings)));
      rings = mutable_rings;
    } else {
      return fail(AtropisomerError::RingInfoNotSssr{});
    }
  }
  Walk w{topology, *rings, kind, conformer, excluded, EditedBonds(topology)};
  // A failure here discards the edits made so far, unlike choose_query_atropisomer_wedges, which
  // writes them to the graph.
  QM_TRY_VOID(walk_axes(w));
  return result_of(w);
}

}  // namespace

// Builds a plain topology so that a query graph can go through the same walk. An atom whose
// identity is not a single element gets a default Element. Atoms and bonds are passed in the
// graph's own order, which lets bond ids index graph.bonds again when the edits are written back.
Result<model::Topology, errors::TopologyError> query_graph_topology(const model::QueryGraph& graph) {
  std::vector<model::Atom> atoms;
  atoms.reserve(graph.atoms.size());
  for (const model::QueryAtom& a : graph.atoms) {
    const std::optional<model::Element> element = a.identity.as_element();
    atoms.push_back(model::Atom{a.id, element.value_or(model::Element{}), a.properties});
  }
  std::vector<model::Bond> bonds;
  bonds.reserve(graph.bonds.size());
  for (const model::QueryBond& b : graph.bonds) bonds.push_back(b.bond);
  return model::Topology::from_parts(std::move(atoms), std::move(bonds), {}, {});
}

// Equal heights give a hash, as does an end lying lower. With begin at 0.2 and end at 0.9 the
// result is a wedge. An atom without a 3D point is taken to lie at height 0.
BondDirection wedge_from_height(AtomId begin, AtomId end, const StereoConformerView& conformer) {
  const auto z = [&](AtomId a) {
    return index(a) < conformer.points_3d.size() ? conformer.points_3d[static_cast<std::size_t>(index(a))].z : 0.0;
  };
  return z(end) - z(begin) > k_height_tolerance ? BondDirection::BeginWedge : BondDirection::BeginDash;
}

void warn_atropisomer(std::string_view message, AtomId begin, AtomId end) {
  std::string line(message);
  line += ' ';
  line += std::to_string(index(begin));
  line += ' ';
  line += std::to_string(index(end));
  platform::warn(line);
}

// The old content is cleared before the search starts, so it is gone even when the search fails.
Result<void, errors::RingError> find_sssr_rings(const model::Topology& topology, SourceRingInfo& rings) {
  rings.reset();
  QM_TRY(rings, find_ring_info(RingGraphView::of(topology)));
  return {};
}

// Either ring argument may be null, but with both null the call fails. The mutable one may be
// overwritten by a new ring search.
Result<AtropisomerWedges, AtropisomerError> choose_atropisomer_wedges(
    const model::Topology& topology, SourceRingInfo* mutable_rings, const SourceRingInfo* read_only_rings,
    StereoCoordinateKind kind, const StereoConformerView* conformer, const std::set<BondId>& excluded) {
  // Bonds are read by id below: a broken topology must not be read past its rows.
  return choose_on_valid_topology(topology, mutable_rings, read_only_rings, kind, conformer, excluded);
}

// For callers holding ring info that must not change: it is passed on as read-only with no mutable
// fallback, so a ring search is never run. The row counts and ring members are checked against the
// topology first, because the walk looks rings up by bond id.
Result<AtropisomerWedges, AtropisomerError> wedge_atropisomer_bonds(const model::Topology& topology,
                                                                    const SourceRingInfo& rings,
                                                                    StereoCoordinateKind kind,
                                                                    const StereoConformerView* conformer,
                                                                    const std::set<BondId>& excluded) {
  if (!rings.initialized() || static_cast<std::uint8_t>(rings.find_type()) <= 1) {
    return fail(AtropisomerError::RingInfoNotSssr{});
  }
  if (rings.atom_members().row_count() != topology.atom_count()) {
    return fail(AtropisomerError::RingAtomRowCount{rings.atom_members().row_count(), topology.atom_count()});
  }
  if (rings.bond_members().row_count() != topology.bond_count()) {
    return fail(AtropisomerError::RingBondRowCount{rings.bond_members().row_count(), topology.bond_count()});
  }
  // The entries are raw numbers, so each must be in range before it can stand for an atom or, in
  // the next loop, a bond of this topology.
  for (std::uint64_t a : rings.atom_rings().entries()) {
    if (a >= topology.atom_count()) return fail(AtropisomerError::RingAtomOutOfRange{AtomId{a}, topology.atom_count()});
  }
  for (std::uint64_t b : rings.bond_rings().entries()) {
    if (b >= topology.bond_count()) return fail(AtropisomerError::RingBondOutOfRange{BondId{b}, topology.bond_count()});
  }
  QM_TRY_VOID(check_point_count(topology, kind, conformer));
  for (BondId b : excluded) {
    if (index(b) >= topology.bond_count()) {
      return fail(AtropisomerError::AssignmentBondOutOfRange{b, topology.bond_count()});
    }
  }
  return choose_on_valid_topology(topology, nullptr, &rings, kind, conformer, excluded);
}

Result<void, AtropisomerError> choose_query_atropisomer_wedges(model::QueryGraph& graph, SourceRingInfo& rings,
                                                               StereoCoordinateKind kind,
                                                               const StereoConformerView* conformer,
                                                               std::vector<AtropisomerSkip>& skipped,
                                                               WedgeTable& wedges) {
  auto built = query_graph_topology(graph);
  if (!built) return fail(AtropisomerError::InvalidTopology{std::move(built).error()});
  const model::Topology& topology = *built;
  QM_TRY_VOID(check_point_count(topology, kind, conformer));
  if (!is_smallest_rings(rings)) {
    QM_TRY_VOID(wrap_as<AtropisomerError::RingFinding>(find_sssr_rings(topology, rings)));
  }
  std::set<BondId> excluded;
  // Bonds already in the table are kept out of the choice, so an earlier entry is not replaced by
  // a mark for an atropisomer.
  for (const auto& [bond, entry] : wedges) excluded.insert(bond);
  Walk w{topology, rings, kind, conformer, excluded, EditedBonds(topology)};
  // The graph is written whether or not the walk finished: what was done before a failure stays.
  const Result<void, AtropisomerError> walked = walk_axes(w);
  // Direction and ends are written together, as a wedge has its meaning only from the atom it
  // begins at. This covers every edit, not just the newly chosen bonds.
  for (const auto& [bond, edit] : w.bonds.edits()) {
    model::Bond& b = graph.bonds[static_cast<std::size_t>(index(bond))].bond;
    b.direction = edit.direction;
    b.begin = edit.begin;
    b.end = edit.end;
  }
  // Each used bond was marked first, which created its edit, so the lookup finds it.
  for (BondId b : w.used) wedges.insert_or_assign(b, w.bonds.edits().at(b));
  skipped.insert(skipped.end(), w.skipped.begin(), w.skipped.end());
  return walked;
}

}  // namespace quillmere::core
