// Wedge bond choice for tetrahedral centres.
#include "quillmere/core/stereo/wedge_choice.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <string_view>

#include "quillmere/core/graph/introsort.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/atropisomer_wedging.hpp"
#include "quillmere/core/sanitize/structure_tags.hpp"
#include "quillmere/core/stereo/bond_stereo_detection.hpp"
#include "quillmere/core/stereo/bridgehead_coupling.hpp"
#include "quillmere/core/stereo/legacy_stereo.hpp"
#include "quillmere/core/stereo/potential_stereo_search.hpp"
#include "quillmere/core/stereo/wedge_chirality.hpp"
#include "quillmere/core/stereo/wedge_state.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::core {
namespace {

using errors::StereoRankError;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;

constexpr std::int32_t k_not_center = 100;
constexpr std::int32_t k_already_marked = 101;

bool is_cw_or_ccw(ChiralTag t) noexcept { return t == ChiralTag::TetrahedralCw || t == ChiralTag::TetrahedralCcw; }

bool fits_i32(std::int64_t v) noexcept {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

std::int64_t member_count(const MemberRows& rows, std::uint64_t i) noexcept {
  return i < rows.row_count() ? static_cast<std::int64_t>(rows.row(i).size()) : 0;
}

Result<std::int32_t, StereoRankError> score_of(const model::Topology& t, const SourceRingInfo& rings, BondId bond,
                                               AtomId other, std::span<const std::int32_t> n_chiral_nbrs) {
  const model::Atom& o = t.atom(other);
  std::int64_t score = 0;
  if (o.element.atomic_number() == 1) {
    score = -1000000;
  } else {
    score = std::int64_t{o.element.atomic_number()} + 100 * static_cast<std::int64_t>(t.adjacency().degree(other));
    if (o.properties.chiral_tag != ChiralTag::Unspecified) score += 1000;
  }
  const std::int32_t other_count = n_chiral_nbrs[index(other)];
  if (other_count < k_not_center) {
    const std::int64_t penalty = 100000 * std::int64_t{other_count};
    if (!fits_i32(penalty)) return fail(StereoRankError::SourceSignedScoreOverflow{other, "100000 * nChiralNbrs"});
    score -= penalty;
    if (!fits_i32(score))
      return fail(StereoRankError::SourceSignedScoreOverflow{other, "nbrScore -= chiral neighbor penalty"});
  }
  score += 10000 * member_count(rings.atom_members(), index(other));
  score += 20000 * member_count(rings.bond_members(), index(bond));
  for (const model::AdjacencyEntry& e : t.adjacency().neighbors(other)) {
    const model::Bond& b = t.bond(e.bond);
    if (b.order != BondOrder::Double) continue;
    score += 11000;
    if (b.stereo == BondStereo::Any) {
      score += 23000;
    } else if (b.stereo != BondStereo::None) {
      score += 12000;
    }
  }
  if (!fits_i32(score))
    return fail(StereoRankError::SourceSignedScoreOverflow{other, "nbrScore += ring and double bond terms"});
  if (o.properties.props.get(model::keys::k_from_attachment_point) != nullptr) {
    score += 500000;
    if (!fits_i32(score))
      return fail(StereoRankError::SourceSignedScoreOverflow{other, "nbrScore += attachment point penalty"});
  }
  return static_cast<std::int32_t>(score);
}

bool is_smallest_rings(const SourceRingInfo& r) noexcept {
  return r.initialized() && (r.find_type() == RingFindType::Sssr || r.find_type() == RingFindType::SymmetricSssr);
}

// Steps shared by molecules and query graphs up to the atropisomer wedges: a given ring state must
// fit the topology, and is searched again only when a centre needs rings.
Result<WedgeTable, StereoRankError> centre_wedges_with_rings(const model::Topology& topology, SourceRingInfo& rings,
                                                             StereoCoordinateKind kind,
                                                             const StereoConformerView* conformer,
                                                             std::vector<AtomId>* unclear = nullptr) {
  if (is_smallest_rings(rings)) {
    if (rings.atom_members().row_count() != topology.atom_count()) {
      return fail(StereoRankError::Atropisomer{
          errors::AtropisomerError::RingAtomRowCount{rings.atom_members().row_count(), topology.atom_count()}});
    }
    if (rings.bond_members().row_count() != topology.bond_count()) {
      return fail(StereoRankError::Atropisomer{
          errors::AtropisomerError::RingBondRowCount{rings.bond_members().row_count(), topology.bond_count()}});
    }
  }
  const auto is_centre = [&](const model::Atom& a) { return is_cw_or_ccw(a.properties.chiral_tag); };
  if (std::none_of(topology.atoms().begin(), topology.atoms().end(), is_centre)) return WedgeTable{};
  if (!is_smallest_rings(rings)) QM_TRY_VOID(wrap_as<StereoRankError::RingFinding>(find_sssr_rings(topology, rings)));
  return choose_center_wedges(topology, rings, kind, conformer, unclear);
}

}  // namespace

std::vector<std::int32_t> chiral_neighbor_counts(const model::Topology& topology) {
  std::vector<std::int32_t> counts(topology.atom_count(), k_not_center);
  const auto tag_of = [&](AtomId a) { return topology.atom(a).properties.chiral_tag; };
  for (const model::Bond& b : topology.bonds()) {
    if (b.direction != BondDirection::BeginWedge && b.direction != BondDirection::BeginDash &&
        b.direction != BondDirection::Unknown) {
      continue;
    }
    if (is_cw_or_ccw(tag_of(b.begin))) {
      counts[index(b.begin)] = k_already_marked;
    } else if (is_cw_or_ccw(tag_of(b.end))) {
      counts[index(b.end)] = k_already_marked;
    }
  }
  for (std::uint64_t a = 0; a < counts.size(); ++a) {
    if (counts[a] > k_not_center || !is_cw_or_ccw(tag_of(AtomId{a}))) continue;
    std::int32_t value = 0;
    for (const model::AdjacencyEntry& e : topology.adjacency().neighbors(AtomId{a})) {
      if (topology.atom(e.neighbor).element.atomic_number() == 1) {
        value -= 10;
      } else if (is_cw_or_ccw(tag_of(e.neighbor))) {
        value -= 1;
      }
    }
    counts[a] = value;
  }
  return counts;
}

namespace {

// The centre's single bonds not yet taken, best first: lowest score, ties to the lower bond id.
Result<std::vector<BondId>, StereoRankError> wedge_candidates(const model::Topology& topology,
                                                              const SourceRingInfo& rings, AtomId center,
                                                              std::span<const std::int32_t> n_chiral_nbrs,
                                                              const WedgeTable& wedges) {
  if (index(center) >= topology.atom_count()) {
    return fail(StereoRankError::SourceStateIndex{"center", index(center), topology.atom_count()});
  }
  if (n_chiral_nbrs.size() != topology.atom_count()) {
    return fail(StereoRankError::SourceStateIndex{"nChiralNbrs", topology.atom_count() - 1, n_chiral_nbrs.size()});
  }
  std::vector<std::pair<std::int32_t, BondId>> scored;
  for (const model::AdjacencyEntry& e : topology.adjacency().neighbors(center)) {
    const model::Bond& b = topology.bond(e.bond);
    if (b.order != BondOrder::Single || wedges.contains(e.bond)) continue;
    if (index(e.bond) > std::numeric_limits<std::uint32_t>::max()) {
      return fail(StereoRankError::SourceIndexWidth{"bond", index(e.bond)});
    }
    QM_TRY(const std::int32_t score, score_of(topology, rings, e.bond, e.neighbor, n_chiral_nbrs));
    scored.emplace_back(score, e.bond);
  }
  std::ranges::sort(scored);
  std::vector<BondId> out;
  for (const auto& [score, bond] : scored) out.push_back(bond);
  return out;
}

// What a drawing says of the centres: the conformer's points as the reader of a written block
// sees them (a 2D drawing at z = 0).
struct DrawingCheck {
  StereoCoordinateKind kind = StereoCoordinateKind::None;
  const StereoConformerView* conformer = nullptr;
  std::vector<model::Point3D> points{};

  static DrawingCheck of(const model::Topology& topology, StereoCoordinateKind kind,
                         const StereoConformerView* conformer) {
    DrawingCheck check;
    if (conformer == nullptr || kind == StereoCoordinateKind::None) return check;
    if (kind == StereoCoordinateKind::TwoD) {
      if (conformer->points_2d.size() != topology.atom_count()) return check;
      for (const model::Point2D& p : conformer->points_2d) check.points.push_back({p.x, p.y, 0.0});
    } else {
      if (conformer->points_3d.size() != topology.atom_count()) return check;
      check.points.assign(conformer->points_3d.begin(), conformer->points_3d.end());
    }
    check.kind = kind;
    check.conformer = conformer;
    return check;
  }
  [[nodiscard]] bool usable() const noexcept { return conformer != nullptr; }
  // A drawing, read from x and y alone, rather than a frame whose depth a reader takes.
  [[nodiscard]] bool flat() const noexcept {
    return kind == StereoCoordinateKind::TwoD || (conformer != nullptr && !conformer->is_3d);
  }
};

// A triple product this far from zero is one no reader of the drawing mistakes: about the sine of
// six degrees between unit vectors.
constexpr double k_clear_volume = 0.1;
// Below this a triple product may be a flat one as written (four decimals) or computed.
constexpr double k_flat_volume = 1e-3;

// Whether every reader of the drawing gets the same configuration from the centre's marks, whatever
// height it lifts a wedged neighbour by and whichever three neighbours it takes (that hold a mark):
// the triple products of the neighbours' directions, lifted +1 for a wedge and -1 for a hash. A
// three-neighbour centre has one, which must be clearly non-zero: not with its two plain bonds on
// one line. A four-neighbour centre must have one clearly non-zero and none of the other
// handedness: three plain bonds in a half plane read one way by some triples and the other way by
// others, however little past the line; a cross with one wedge, where one triple is flat, reads
// alike by all the others.
bool marks_read_clearly(const model::Topology& topology, std::span<const model::Point3D> points, AtomId center,
                        std::span<const WedgeMark> marks) {
  const auto row = topology.neighbors(center);
  if (row.size() != 3 && row.size() != 4) return false;
  const model::Point3D& c = points[index(center)];
  struct Lifted {
    double x, y, z;
  };
  std::vector<Lifted> u;
  for (const model::AdjacencyEntry& e : row) {
    const model::Point3D& p = points[index(e.neighbor)];
    const double dx = p.x - c.x, dy = p.y - c.y;
    const double len = std::hypot(dx, dy);
    if (len < 1e-8) return false;
    double z = 0.0;
    for (const WedgeMark& m : marks) {
      if (m.bond != e.bond) continue;
      z = m.direction == BondDirection::BeginWedge ? 1.0 : m.direction == BondDirection::BeginDash ? -1.0 : 0.0;
    }
    u.push_back({dx / len, dy / len, z});
  }
  const auto det = [](const Lifted& a, const Lifted& b, const Lifted& d) {
    return a.x * (b.y * d.z - b.z * d.y) - a.y * (b.x * d.z - b.z * d.x) + a.z * (b.x * d.y - b.y * d.x);
  };
  if (u.size() == 3) return std::fabs(det(u[0], u[1], u[2])) >= k_clear_volume;
  // Leaving out neighbour l, the other three in order give the handedness times (-1)^l.
  std::vector<double> volumes;
  for (std::size_t l = 0; l < 4; ++l) {
    std::vector<Lifted> t;
    bool lifted = false;
    for (std::size_t k = 0; k < 4; ++k) {
      if (k == l) continue;
      t.push_back(u[k]);
      lifted = lifted || u[k].z != 0.0;
    }
    if (!lifted) continue;
    volumes.push_back((l % 2 == 0 ? 1.0 : -1.0) * det(t[0], t[1], t[2]));
  }
  const auto clearly = [](double v) { return std::fabs(v) >= k_clear_volume; };
  const auto largest = std::ranges::max_element(volumes, {}, [](double v) { return std::fabs(v); });
  if (largest == volumes.end() || !clearly(*largest)) return false;
  // A flat triple reads no way at all; any other must read as the largest.
  return std::ranges::none_of(volumes,
                              [&](double v) { return std::fabs(v) > k_flat_volume && (v > 0) != (*largest > 0); });
}

// The centre's tag as a reading in bond order gives it: the stored tag, turned when the adjacency
// row lists the bonds in an odd permutation of their ids.
ChiralTag tag_in_bond_order(const model::Topology& topology, AtomId center) {
  std::vector<BondId> row;
  for (const model::AdjacencyEntry& e : topology.neighbors(center)) row.push_back(e.bond);
  std::size_t inversions = 0;
  for (std::size_t i = 0; i < row.size(); ++i)
    for (std::size_t j = i + 1; j < row.size(); ++j) inversions += row[i] > row[j] ? 1 : 0;
  const ChiralTag tag = topology.atom(center).properties.chiral_tag;
  if (inversions % 2 == 0) return tag;
  return tag == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
}

bool reads_back(const model::Topology& topology, const DrawingCheck& check, AtomId center,
                std::span<const WedgeMark> marks) {
  auto tag = chiral_tag_from_planned_wedges(topology, check.points, center, marks);
  return tag && *tag && **tag == tag_in_bond_order(topology, center);
}

// Reads back, and in a drawing reads the same for any reader.
bool reads_back_clearly(const model::Topology& topology, const DrawingCheck& check, AtomId center,
                        std::span<const WedgeMark> marks) {
  return check.flat() && reads_back(topology, check, center, marks) &&
         marks_read_clearly(topology, check.points, center, marks);
}

BondDirection opposite(BondDirection d) noexcept {
  return d == BondDirection::BeginWedge ? BondDirection::BeginDash : BondDirection::BeginWedge;
}

// The wedges of one centre, chosen so that its drawing defines it as read back, by any reader where
// the drawing allows: first the best candidate with one wedge that reads back clearly (its sense
// from the drawing's angles, else the other), then the first such pair; failing those, the best
// candidate whose wedge reads back as this toolkit reads it, then the first such pair. A drawing
// that defines the centre by no single wedge (two neighbours drawn on one ray, say) may still do so
// by two. Where nothing reads back, or nothing can be checked, the best candidate as the drawing
// gives it. Returns whether the marks read back clearly (true for a centre with no bond to mark,
// which no drawing can help).
Result<bool, StereoRankError> wedge_center(const model::Topology& topology, const DrawingCheck& check, AtomId center,
                                           std::span<const BondId> candidates, WedgeTable& wedges) {
  if (candidates.empty()) return true;
  if (check.usable()) {
    // The sense the drawing's angles give each candidate; where they give none (its neighbour on
    // another bond's ray), a wedge to try, which the entry then fixes.
    std::vector<BondDirection> senses;
    std::vector<std::uint8_t> drawn;
    for (BondId b : candidates) {
      QM_TRY(const BondDirection d, determine_bond_wedge_state(topology, b, center, check.kind, check.conformer));
      const bool marked = d == BondDirection::BeginWedge || d == BondDirection::BeginDash;
      senses.push_back(marked ? d : BondDirection::BeginWedge);
      drawn.push_back(marked ? 1 : 0);
    }
    const auto entry = [&](std::size_t i, BondDirection d) {
      return drawn[i] != 0 && d == senses[i] ? CenterWedge{center} : CenterWedge{center, d};
    };
    for (const bool clearly : {true, false}) {
      const auto passes = [&](std::span<const WedgeMark> marks) {
        return clearly ? reads_back_clearly(topology, check, center, marks)
                       : reads_back(topology, check, center, marks);
      };
      for (const bool turned : {false, true}) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
          const WedgeMark mark{candidates[i], turned ? opposite(senses[i]) : senses[i]};
          if (!passes(std::span(&mark, 1))) continue;
          wedges.emplace(candidates[i], entry(i, mark.direction));
          return clearly;
        }
      }
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
          for (BondDirection first : {senses[i], opposite(senses[i])}) {
            for (BondDirection second : {opposite(first), first}) {
              const WedgeMark pair[] = {{candidates[i], first}, {candidates[j], second}};
              if (!passes(pair)) continue;
              wedges.emplace(candidates[i], CenterWedge{center, first});
              wedges.emplace(candidates[j], CenterWedge{center, second});
              return clearly;
            }
          }
        }
      }
    }
  }
  wedges.emplace(candidates.front(), CenterWedge{center});
  return false;
}

// The wedges and hashes drawn from CW/CCW centres that this drawing does not read back as their
// tags: marks the molecule kept from a drawing it had before (a CXSMILES with its points, say) and
// that a new layout no longer bears out.
std::vector<BondId> stale_marks(const model::Topology& topology, const DrawingCheck& check) {
  std::vector<BondId> stale;
  if (!check.usable() || !check.flat()) return stale;
  std::vector<std::uint8_t> judged(topology.atom_count(), 0);
  for (const model::Bond& b : topology.bonds()) {
    if (b.direction != BondDirection::BeginWedge && b.direction != BondDirection::BeginDash) continue;
    const AtomId centre = b.begin;
    if (!is_cw_or_ccw(topology.atom(centre).properties.chiral_tag) || judged[index(centre)] != 0) continue;
    judged[index(centre)] = 1;
    if (reads_back(topology, check, centre, {})) continue;
    for (const model::AdjacencyEntry& e : topology.neighbors(centre)) {
      const model::Bond& own = topology.bond(e.bond);
      if (own.begin == centre &&
          (own.direction == BondDirection::BeginWedge || own.direction == BondDirection::BeginDash))
        stale.push_back(e.bond);
    }
  }
  return stale;
}

Result<WedgeTable, StereoRankError> choose_fresh_wedges(const model::Topology& topology, const SourceRingInfo& rings,
                                                        const DrawingCheck& check, std::vector<AtomId>* unclear) {
  const std::vector<std::int32_t> counts = chiral_neighbor_counts(topology);
  std::vector<std::uint64_t> order(topology.atom_count());
  for (std::uint64_t a = 0; a < order.size(); ++a) order[a] = a;
  reproducible_sort_by_key(order, [&](std::uint64_t a) { return counts[a]; });
  WedgeTable wedges;
  for (std::uint64_t a : order) {
    if (counts[a] > k_not_center) continue;
    if (!is_cw_or_ccw(topology.atom(AtomId{a}).properties.chiral_tag)) break;
    QM_TRY(const std::vector<BondId> candidates, wedge_candidates(topology, rings, AtomId{a}, counts, wedges));
    QM_TRY(const bool clear, wedge_center(topology, check, AtomId{a}, candidates, wedges));
    if (!clear && unclear != nullptr) unclear->push_back(AtomId{a});
  }
  return wedges;
}

// A wedge or hash on a bond that no writer marks, as a file may draw one on a sulfoxide's S=O and
// the reader keeps it: it says nothing of the drawing written, so its centre is marked afresh.
bool unwritten_mark(const model::Bond& b) noexcept {
  return (b.direction == BondDirection::BeginWedge || b.direction == BondDirection::BeginDash) &&
         b.order != BondOrder::Single && b.order != BondOrder::Aromatic;
}

// Stale marks are left out of the choice, so their centres are marked afresh, and a stale bond the
// choice does not take again is written without its mark.
Result<WedgeTable, StereoRankError> choose_wedges(const model::Topology& topology, const SourceRingInfo& rings,
                                                  const DrawingCheck& check, std::vector<AtomId>* unclear) {
  if (std::ranges::any_of(topology.bonds(), unwritten_mark)) {
    model::Topology unmarked = topology.clone();
    for (const model::Bond& b : topology.bonds())
      if (unwritten_mark(b)) unmarked.mutable_bond_field(b.id, &model::Bond::direction) = BondDirection::None;
    return choose_wedges(unmarked, rings, check, unclear);
  }
  const std::vector<BondId> stale = stale_marks(topology, check);
  if (stale.empty()) return choose_fresh_wedges(topology, rings, check, unclear);
  model::Topology unmarked = topology.clone();
  for (BondId b : stale) unmarked.mutable_bond_field(b, &model::Bond::direction) = BondDirection::None;
  QM_TRY(WedgeTable wedges, choose_fresh_wedges(unmarked, rings, check, unclear));
  for (BondId b : stale) wedges.emplace(b, CenterWedge{topology.bond(b).begin, BondDirection::None});
  return wedges;
}

}  // namespace

Result<std::optional<BondId>, StereoRankError> pick_bond_to_wedge(const model::Topology& topology,
                                                                  const SourceRingInfo& rings, AtomId center,
                                                                  std::span<const std::int32_t> n_chiral_nbrs,
                                                                  const WedgeTable& wedges) {
  QM_TRY(const std::vector<BondId> candidates, wedge_candidates(topology, rings, center, n_chiral_nbrs, wedges));
  if (candidates.empty()) return std::optional<BondId>{};
  return std::optional<BondId>{candidates.front()};
}

Result<WedgeTable, StereoRankError> choose_center_wedges(const model::Topology& topology, const SourceRingInfo& rings,
                                                         StereoCoordinateKind kind,
                                                         const StereoConformerView* conformer,
                                                         std::vector<AtomId>* unclear) {
  return choose_wedges(topology, rings, DrawingCheck::of(topology, kind, conformer), unclear);
}

}  // namespace quillmere::core

namespace quillmere::core {

Result<WedgeChoice, StereoRankError> wedge_mol_bonds(const model::Topology& topology, const SourceRingInfo* rings,
                                                     StereoCoordinateKind kind, const StereoConformerView* conformer) {
  WedgeChoice choice;
  choice.rings = rings != nullptr ? *rings : SourceRingInfo{};
  QM_TRY(choice.wedges, centre_wedges_with_rings(topology, *choice.rings, kind, conformer));
  std::set<BondId> taken;
  for (const auto& [bond, entry] : choice.wedges) taken.insert(bond);
  QM_TRY(AtropisomerWedges atropisomers, wrap_as<StereoRankError::Atropisomer>(choose_atropisomer_wedges(
                                             topology, &*choice.rings, nullptr, kind, conformer, taken)));
  // The new wedges and the existing marks turned to read back as the twist: a mark read from another
  // drawing, or from a text without one, keeps its bond but not its sense, and written as it was it
  // would give the opposite twist. Candidates only turned to begin at their axis atom carry no mark.
  for (const BondEdit& edit : atropisomers.edits) {
    const bool marked = edit.direction == BondDirection::BeginWedge || edit.direction == BondDirection::BeginDash;
    if (marked || std::binary_search(atropisomers.wedged_bonds.begin(), atropisomers.wedged_bonds.end(), edit.bond)) {
      choice.wedges.emplace(edit.bond, edit);
    }
  }
  choice.skipped = std::move(atropisomers.skipped);
  return choice;
}

Result<std::vector<AtomId>, StereoRankError> centers_drawn_unclearly(const model::Topology& topology,
                                                                     const SourceRingInfo* rings,
                                                                     std::span<const model::Point2D> drawing) {
  std::vector<AtomId> unclear;
  const auto is_centre = [&](const model::Atom& a) { return is_cw_or_ccw(a.properties.chiral_tag); };
  if (std::none_of(topology.atoms().begin(), topology.atoms().end(), is_centre)) return unclear;
  const StereoConformerView view{.points_2d = drawing};
  // A layout asks this of every drawing it makes: its ring state is used as it is when it will do.
  if (rings != nullptr && is_smallest_rings(*rings) && rings->atom_members().row_count() == topology.atom_count() &&
      rings->bond_members().row_count() == topology.bond_count()) {
    QM_TRY_VOID(choose_center_wedges(topology, *rings, StereoCoordinateKind::TwoD, &view, &unclear));
    return unclear;
  }
  SourceRingInfo own = rings != nullptr ? *rings : SourceRingInfo{};
  QM_TRY_VOID(centre_wedges_with_rings(topology, own, StereoCoordinateKind::TwoD, &view, &unclear));
  return unclear;
}

namespace {

bool begins_wavy_bond(const model::Topology& topology, AtomId atom) {
  return std::ranges::any_of(topology.neighbors(atom), [&](const model::AdjacencyEntry& e) {
    const model::Bond& b = topology.bond(e.bond);
    return b.begin == atom && b.direction == BondDirection::Unknown;
  });
}

// `rings` when it is a symmetrised smallest-rings state of the topology, else a search's.
Result<std::optional<SourceRingInfo>, StereoRankError> own_symmetric_rings(const model::Topology& topology,
                                                                           const SourceRingInfo* rings) {
  if (rings != nullptr && rings->initialized() && rings->find_type() == RingFindType::SymmetricSssr &&
      rings->atom_members().row_count() == topology.atom_count() &&
      rings->bond_members().row_count() == topology.bond_count()) {
    return std::optional<SourceRingInfo>{};
  }
  auto found = compute_ring_info(RingGraphView::of(topology), false);
  if (!found) return fail(StereoRankError::RingFinding{std::move(found).error()});
  return std::optional<SourceRingInfo>{*std::move(found)};
}

}  // namespace

namespace {

// What a reader makes of the frame: the atoms it tags from it, and those the molecule leaves open
// that it configures in the end.
struct FrameReading {
  std::vector<AtomId> read;        // ascending
  std::vector<AtomId> configured;  // ascending
};

// The reader's own steps on a copy: tags from the frame, with the atoms of `unread` left untagged
// as their wavy bonds leave them and those of `read_otherwise` (atoms the frame tags) given the tags
// listed there, a cage completed from the members read, then the perception that drops those that
// are no stereo. Nothing read from a frame no tags can be taken from (a neighbour on its centre,
// say): a reader refuses it rather than reading a configuration from it.
Result<FrameReading, StereoRankError> read_frame(const model::Topology& topology, const ValenceRows& valence,
                                                 const SourceRingInfo& rings, const model::Conformer3D& frame,
                                                 std::span<const AtomId> unread,
                                                 std::span<const std::pair<AtomId, ChiralTag>> read_otherwise,
                                                 KnownCouplings& cages) {
  // A reader sees only the wavy bonds that are written, not the flags of earlier ones.
  std::optional<model::Topology> unflagged;
  for (const model::Bond& b : topology.bonds()) {
    if (!b.unknown_stereo) continue;
    if (!unflagged) unflagged = topology.clone();
    unflagged->mutable_bond_field(b.id, &model::Bond::unknown_stereo) = false;
  }
  auto tagged =
      assign_chiral_tags_from_structure(unflagged ? *unflagged : topology, std::span(&frame, 1), valence, -1, false);
  FrameReading out;
  if (!tagged) return out;
  for (const auto& [a, tag] : read_otherwise) {
    ChiralTag& read = tagged->topology.mutable_atom_field(a, &model::AtomProperties::chiral_tag);
    if (read != ChiralTag::Unspecified) read = tag;
  }
  for (AtomId a : unread)
    tagged->topology.mutable_atom_field(a, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
  for (const model::Atom& a : tagged->topology.atoms())
    if (a.properties.chiral_tag != ChiralTag::Unspecified) out.read.push_back(a.id);
  // The double bonds as the frame gives them, as a reader finds them: a centre may differ only by
  // their geometry.
  auto detected = detect_bond_stereochemistry(std::move(tagged->topology), rings, &frame);
  if (!detected) {
    return fail(StereoRankError::Perception{errors::Box<errors::StereoPerceptionError>(
        errors::StereoPerceptionError::DoubleBond{std::move(detected).error()})});
  }
  for (const auto& [a, tag] :
       cage_members_left_open(detected->topology, valence.implicit_hydrogens, rings, false, &cages))
    detected->topology.mutable_atom_field(a, &model::AtomProperties::chiral_tag) = tag;
  auto perceived = assign_stereochemistry_forced(std::move(detected->topology), valence, rings, std::nullopt, &cages);
  if (!perceived) {
    return fail(StereoRankError::Perception{errors::Box<errors::StereoPerceptionError>(std::move(perceived).error())});
  }
  // Any class a reader keeps, tetrahedral or not (a phosphorane's bipyramid, say), is one it took
  // from the frame.
  for (const model::Atom& a : topology.atoms()) {
    if (a.properties.chiral_tag == ChiralTag::Unspecified &&
        perceived->atom(a.id).properties.chiral_tag != ChiralTag::Unspecified)
      out.configured.push_back(a.id);
  }
  return out;
}

// A centre whose tag from the frame follows the order of its neighbours, with the tags other orders
// give it.
struct OrderedReading {
  AtomId centre;
  std::vector<ChiralTag> other_tags;
};

// The frame as readers read it in any atom order: the reading in the molecule's own, and, for each
// centre of `by_order` that it reads and that is not `unread` (ascending), the readings with the
// tags other orders give that centre, joined.
Result<FrameReading, StereoRankError> read_frame_in_any_order(const model::Topology& topology,
                                                              const ValenceRows& valence, const SourceRingInfo& rings,
                                                              const model::Conformer3D& frame,
                                                              std::span<const AtomId> unread,
                                                              std::span<const OrderedReading> by_order,
                                                              KnownCouplings& cages) {
  QM_TRY(FrameReading reading, read_frame(topology, valence, rings, frame, unread, {}, cages));
  const auto join = [](std::vector<AtomId>& into, const std::vector<AtomId>& more) {
    std::vector<AtomId> both;
    std::ranges::set_union(into, more, std::back_inserter(both));
    into = std::move(both);
  };
  for (const OrderedReading& r : by_order) {
    if (std::ranges::binary_search(unread, r.centre) || !std::ranges::binary_search(reading.read, r.centre)) continue;
    for (ChiralTag tag : r.other_tags) {
      const std::pair<AtomId, ChiralTag> otherwise{r.centre, tag};
      QM_TRY(const FrameReading other,
             read_frame(topology, valence, rings, frame, unread, std::span(&otherwise, 1), cages));
      join(reading.read, other.read);
      join(reading.configured, other.configured);
    }
  }
  return reading;
}

}  // namespace

Result<OpenStereo, StereoRankError> find_open_stereo(const model::Topology& topology, const ValenceRows& valence,
                                                     const SourceRingInfo* rings, const model::Conformer3D* frame) {
  QM_TRY(const std::optional<SourceRingInfo> own, own_symmetric_rings(topology, rings));
  const SourceRingInfo& ring_state = own ? *own : *rings;
  const PotentialStereoParams params{.clean = false, .flag_possible = true, .allow_nontetrahedral = false};
  auto found = find_potential_stereo(topology, valence, ring_state, params);
  if (!found) return fail(StereoRankError::PotentialStereo{std::move(found).error()});
  OpenStereo open;
  open.double_bonds.assign(topology.bond_count(), 0);
  for (const PotentialStereoInfo& s : found->stereo) {
    if (s.specified == PotentialStereoSpecified::Unspecified && s.stereo_type == PotentialStereoType::BondDouble &&
        s.centered_on.index < topology.bond_count()) {
      open.double_bonds[s.centered_on.index] = 1;
    }
  }
  if (frame == nullptr || !frame->is_3d) return open;
  // The centres are those the readers' own perception would take from the frame: it keeps some the
  // search does not list (a nitrogen bridge, say), and a frame that leaves a centre flat configures
  // nothing there.
  // Two neighbours at one point span no volume, however far away the centre is: a reader takes no
  // configuration there.
  const auto spans_volume = [&](AtomId a) {
    if (frame->coords.size() != topology.atom_count()) return false;
    const auto row = topology.neighbors(a);
    for (const model::AdjacencyEntry& e : row)
      if (frame->coords[index(e.neighbor)] == frame->coords[index(a)]) return false;
    for (std::size_t i = 0; i < row.size(); ++i)
      for (std::size_t j = i + 1; j < row.size(); ++j)
        if (frame->coords[index(row[i].neighbor)] == frame->coords[index(row[j].neighbor)]) return false;
    return true;
  };
  std::vector<AtomId> candidates;
  for (const model::Atom& a : topology.atoms()) {
    if (a.properties.chiral_tag == ChiralTag::Unspecified && topology.adjacency().degree(a.id) >= 3 &&
        !begins_wavy_bond(topology, a.id) && spans_volume(a.id))
      candidates.push_back(a.id);
  }
  // A centre the frame leaves outside its neighbours' tetrahedron (an embedding of a cage in a
  // configuration no geometry holds can) takes its tag from the three neighbours a reader numbers
  // first, and a CX text numbers the atoms anew: the frame is judged as each order reads it.
  std::vector<OrderedReading> by_order;
  for (AtomId a : candidates)
    if (std::vector<ChiralTag> other = tetrahedral_tags_in_other_orders(topology, frame->coords, a); !other.empty())
      by_order.push_back({a, std::move(other)});
  // A cage's bridgeheads have one configuration between them, and a reader completes a cage from
  // the members it reads: with the centres found left unread by their wavy bonds, an open bridgehead
  // read beside them may still configure them all, and is left unread too. And a centre whose
  // neighbours only the configurations of others tell apart (two branches alike but for a centre
  // each) may be one the perception drops while the frame configures both branches alike, and keeps
  // once one of them is left unread. So each round judges the frame again with the centres found so
  // far unread, while there is a cage or an open atom read and dropped: without either, a reading
  // with fewer tags configures nothing more. Every reading asks for the molecule's cages, which
  // its tags do not change.
  KnownCouplings molecule_cages;
  while (!candidates.empty()) {
    QM_TRY(const FrameReading reading,
           read_frame_in_any_order(topology, valence, ring_state, *frame, open.centres, by_order, molecule_cages));
    std::vector<AtomId> more;
    std::vector<AtomId> relit;
    for (AtomId a : reading.configured) (std::ranges::binary_search(candidates, a) ? more : relit).push_back(a);
    // The open atoms read from the frame.
    std::vector<AtomId> read_open;
    std::ranges::set_intersection(reading.read, candidates, std::back_inserter(read_open));
    if (!relit.empty()) {
      // Those that stand in one cage with a centre configured unread.
      std::vector<std::uint8_t> flags(topology.atom_count(), 0);
      for (AtomId a : relit) flags[index(a)] = 1;
      for (AtomId a : read_open) flags[index(a)] = 1;
      const std::vector<BridgeheadCoupling> couplings =
          small_bicycle_couplings(topology, valence.implicit_hydrogens, ring_state, flags);
      BridgeheadCages cages(topology.atom_count(), couplings);
      std::vector<std::uint64_t> relit_cages;
      for (AtomId r : relit)
        if (const auto cage = cages.cage_of(index(r))) relit_cages.push_back(*cage);
      for (AtomId a : read_open) {
        const auto cage = cages.cage_of(index(a));
        if (cage && std::ranges::find(relit_cages, *cage) != relit_cages.end() && !std::ranges::binary_search(more, a))
          more.push_back(a);
      }
      std::ranges::sort(more);
    }
    if (more.empty()) break;
    const bool again =
        read_open.size() != more.size() || !molecule_cages.of(topology, valence.implicit_hydrogens, ring_state).empty();
    open.centres.insert(open.centres.end(), more.begin(), more.end());
    std::ranges::sort(open.centres);
    std::erase_if(candidates, [&](AtomId a) { return std::ranges::binary_search(more, a); });
    if (!again) break;
  }
  std::ranges::sort(open.centres);
  return open;
}

Result<void, StereoRankError> mark_open_centres(const model::Topology& topology, const SourceRingInfo& rings,
                                                std::span<const AtomId> centres, WedgeTable& wedges) {
  if (centres.empty()) return {};
  const std::vector<std::int32_t> counts = chiral_neighbor_counts(topology);
  // 0: no double bond at the far atom, 1: only open ones, 2: a configured one.
  const auto double_bond_end = [&](AtomId far) {
    int worst = 0;
    for (const model::AdjacencyEntry& e : topology.neighbors(far)) {
      const model::Bond& b = topology.bond(e.bond);
      if (b.order != BondOrder::Double) continue;
      worst = std::max(worst, b.stereo > BondStereo::Any ? 2 : 1);
    }
    return worst;
  };
  for (AtomId centre : centres) {
    if (begins_wavy_bond(topology, centre)) continue;
    QM_TRY(const std::vector<BondId> candidates, wedge_candidates(topology, rings, centre, counts, wedges));
    std::optional<BondId> best;
    int best_end = 2;
    for (BondId b : candidates) {
      const int end = double_bond_end(topology.bond(b).other_atom(centre));
      if (end < best_end) {
        best = b;
        best_end = end;
        if (end == 0) break;
      }
    }
    if (best) wedges.emplace(*best, CenterWedge{centre, BondDirection::Unknown});
  }
  return {};
}

Result<WedgeChoice, StereoRankError> wedge_query_bonds(model::QueryGraph& graph, SourceRingInfo& rings,
                                                       StereoCoordinateKind kind,
                                                       const StereoConformerView* conformer) {
  auto topology = query_graph_topology(graph);
  if (!topology) return fail(StereoRankError::Topology{std::move(topology).error()});
  WedgeChoice choice;
  QM_TRY(choice.wedges, centre_wedges_with_rings(*topology, rings, kind, conformer));
  QM_TRY_VOID(wrap_as<StereoRankError::Atropisomer>(
      choose_query_atropisomer_wedges(graph, rings, kind, conformer, choice.skipped, choice.wedges)));
  return choice;
}

}  // namespace quillmere::core
