// Wedge bond choice for tetrahedral centres.
#include "quillmere/core/stereo/wedge_choice.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <string_view>

#include "quillmere/core/graph/introsort.hpp"
#include "quillmere/core/stereo/atropisomer_wedging.hpp"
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
                                                             const StereoConformerView* conformer) {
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
  return choose_center_wedges(topology, rings, kind, conformer);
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
};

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

BondDirection opposite(BondDirection d) noexcept {
  return d == BondDirection::BeginWedge ? BondDirection::BeginDash : BondDirection::BeginWedge;
}

// The wedges of one centre, chosen so that its drawing defines it as read back: the best candidate
// whose own sense from the drawing reads back as the centre's tag; else the best one that does so
// with the other sense; else the first pair that does. A drawing that defines the centre by no
// single wedge (two neighbours drawn on one ray, say) may still do so by two. Where nothing reads
// back, or nothing can be checked, the best candidate as the drawing gives it.
Result<void, StereoRankError> wedge_center(const model::Topology& topology, const DrawingCheck& check, AtomId center,
                                           std::span<const BondId> candidates, WedgeTable& wedges) {
  if (candidates.empty()) return {};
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
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const WedgeMark mark{candidates[i], senses[i]};
      if (reads_back(topology, check, center, std::span(&mark, 1))) {
        wedges.emplace(candidates[i], drawn[i] != 0 ? CenterWedge{center} : CenterWedge{center, senses[i]});
        return {};
      }
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const WedgeMark mark{candidates[i], opposite(senses[i])};
      if (reads_back(topology, check, center, std::span(&mark, 1))) {
        wedges.emplace(candidates[i], CenterWedge{center, mark.direction});
        return {};
      }
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      for (std::size_t j = i + 1; j < candidates.size(); ++j) {
        for (BondDirection first : {senses[i], opposite(senses[i])}) {
          for (BondDirection second : {opposite(first), first}) {
            const WedgeMark pair[] = {{candidates[i], first}, {candidates[j], second}};
            if (!reads_back(topology, check, center, pair)) continue;
            wedges.emplace(candidates[i], CenterWedge{center, first});
            wedges.emplace(candidates[j], CenterWedge{center, second});
            return {};
          }
        }
      }
    }
  }
  wedges.emplace(candidates.front(), CenterWedge{center});
  return {};
}

Result<WedgeTable, StereoRankError> choose_wedges(const model::Topology& topology, const SourceRingInfo& rings,
                                                  const DrawingCheck& check) {
  const std::vector<std::int32_t> counts = chiral_neighbor_counts(topology);
  std::vector<std::uint64_t> order(topology.atom_count());
  for (std::uint64_t a = 0; a < order.size(); ++a) order[a] = a;
  reproducible_sort_by_key(order, [&](std::uint64_t a) { return counts[a]; });
  WedgeTable wedges;
  for (std::uint64_t a : order) {
    if (counts[a] > k_not_center) continue;
    if (!is_cw_or_ccw(topology.atom(AtomId{a}).properties.chiral_tag)) break;
    QM_TRY(const std::vector<BondId> candidates, wedge_candidates(topology, rings, AtomId{a}, counts, wedges));
    QM_TRY_VOID(wedge_center(topology, check, AtomId{a}, candidates, wedges));
  }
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
                                                         const StereoConformerView* conformer) {
  return choose_wedges(topology, rings, DrawingCheck::of(topology, kind, conformer));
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
