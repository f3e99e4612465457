// Bond stereo marks for writers.
#include "quillmere/core/stereo/bond_stereo_code.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "quillmere/core/ranking/cip_ranks.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/bond_stereo_detection.hpp"
#include "quillmere/core/stereo/potential_stereo.hpp"
#include "quillmere/core/stereo/wedge_state.hpp"
#include "quillmere/model/property_keys.hpp"

namespace quillmere::core {
namespace {

using errors::StereoRankError;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;

Result<std::int32_t, StereoRankError> valence_entry(std::span<const std::int32_t> row, std::string_view what,
                                                    AtomId atom) {
  const std::uint64_t i = index(atom);
  if (i >= row.size()) return fail(StereoRankError::SourceStateIndex{what, i, row.size()});
  if (row[i] < 0) return fail(StereoRankError::SourcePrecondition{"valence rows are not computed for the atom"});
  return row[i];
}

// The atom's rank under `key`, or nothing when it has none to compare (missing or negative).
Result<std::optional<std::int32_t>, StereoRankError> stereo_rank(const model::Atom& atom, AtomId id,
                                                                 std::string_view key) {
  const model::PropertyValue* v = atom.properties.props.get(key);
  if (v == nullptr) return std::optional<std::int32_t>{};
  std::int32_t rank = 0;
  if (const std::int32_t* i = v->as_int()) {
    rank = *i;
  } else if (const std::uint32_t* u = v->as_uint()) {
    if (*u > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      return fail(StereoRankError::UnsignedRankOverflow{id, key, *u});
    }
    rank = static_cast<std::int32_t>(*u);
  } else if (const model::PropertyText* t = v->as_string()) {
    const std::string_view text = t->view();
    const auto r = std::from_chars(text.data(), text.data() + text.size(), rank);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) {
      return fail(StereoRankError::InvalidStereoRank{id, key, *t});
    }
  } else {
    return fail(StereoRankError::InvalidStereoRankType{id, key, v->kind()});
  }
  if (rank < 0) return std::optional<std::int32_t>{};
  return std::optional<std::int32_t>{rank};
}

Result<BondStereoCode, StereoRankError> single_bond_code(const BondStereoContext& ctx, const model::Bond& bond,
                                                         const WedgeTable* wedges) {
  BondDirection dir = bond.direction;
  // The atom the mark's narrow end must sit at, when it is not the bond's begin atom.
  bool narrow_end_is_end = false;
  if (wedges != nullptr) {
    if (const auto it = wedges->find(bond.id); it != wedges->end()) {
      if (const CenterWedge* c = std::get_if<CenterWedge>(&it->second)) {
        QM_TRY(dir, center_wedge_direction(ctx.topology, bond.id, *c, ctx.kind, ctx.conformer));
        narrow_end_is_end = c->center != bond.begin;
      } else {
        // An axis mark starts at the axis atom, as its edit says: written from the bond's other
        // atom it would mark no axis when read back.
        const BondEdit& edit = std::get<BondEdit>(it->second);
        dir = edit.direction;
        narrow_end_is_end = edit.begin != bond.begin;
      }
    }
  }
  BondStereoCode out{.direction = dir, .code = 0, .reversed = false};
  switch (dir) {
    case BondDirection::BeginWedge:
      out.code = 1;
      break;
    case BondDirection::BeginDash:
      out.code = 6;
      break;
    case BondDirection::Unknown:
      out.code = 4;
      break;
    case BondDirection::EitherDouble:
      out.code = 3;
      break;
    case BondDirection::None:
    case BondDirection::EndDownRight:
    case BondDirection::EndUpRight:
      break;
  }
  if (dir == BondDirection::BeginWedge || dir == BondDirection::BeginDash || dir == BondDirection::Unknown) {
    out.reversed = narrow_end_is_end;
  }
  return out;
}

bool starts_wavy_bond(const model::Topology& t, AtomId atom) {
  for (const model::AdjacencyEntry& e : t.adjacency().neighbors(atom)) {
    const model::Bond& b = t.bond(e.bond);
    if (b.direction == BondDirection::Unknown && b.begin == atom) return true;
  }
  return false;
}

// Whether a reader of the drawing would find a configured double bond the other way round, or no
// way at all; such a bond is written open.
bool drawn_against_its_configuration(const BondStereoContext& ctx, const model::Bond& bond) {
  if (ctx.kind == StereoCoordinateKind::None || ctx.conformer == nullptr || bond.stereo_atoms().size() != 2)
    return false;
  const bool cis = bond.stereo == BondStereo::Z || bond.stereo == BondStereo::Cis;
  const bool trans = bond.stereo == BondStereo::E || bond.stereo == BondStereo::Trans;
  if (!cis && !trans) return false;
  std::span<const model::Point2D> points = ctx.conformer->points_2d;
  std::vector<model::Point2D> flat;
  if (ctx.kind != StereoCoordinateKind::TwoD) {
    // A 3D frame is read in 3D, not from a drawing.
    if (ctx.conformer->is_3d) return false;
    for (const model::Point3D& p : ctx.conformer->points_3d) flat.push_back({p.x, p.y});
    points = flat;
  }
  const std::optional<bool> drawn = drawn_double_bond_cis(ctx.topology, ctx.rings, bond.id, points);
  return !drawn || *drawn != cis;
}

Result<BondStereoCode, StereoRankError> double_bond_code(const BondStereoContext& ctx, const model::Bond& bond,
                                                         bool cip_ranks) {
  const model::Topology& t = ctx.topology;
  const BondStereoCode none{};
  const BondStereoCode either{.direction = BondDirection::EitherDouble, .code = 3, .reversed = false};
  if (bond.stereo == BondStereo::Any) {
    return starts_wavy_bond(t, bond.begin) || starts_wavy_bond(t, bond.end) ? none : either;
  }
  // A configuration the drawing gets wrong is written open rather than read back inverted.
  if (drawn_against_its_configuration(ctx, bond)) return either;
  if (bond.stereo != BondStereo::None) return none;
  if (ctx.open_double_bonds != nullptr && index(bond.id) < ctx.open_double_bonds->size() &&
      (*ctx.open_double_bonds)[index(bond.id)] == k_open_unread)
    return either;

  auto potential = is_potential_stereo_double_bond(t, ctx.valence.implicit_hydrogens, ctx.rings, bond.id, nullptr);
  if (!potential) return fail(StereoRankError::PotentialStereo{std::move(potential).error()});
  if (!*potential) return none;
  if (ctx.open_double_bonds != nullptr &&
      (index(bond.id) >= ctx.open_double_bonds->size() || (*ctx.open_double_bonds)[index(bond.id)] == 0)) {
    return none;
  }
  if (bond.direction == BondDirection::EitherDouble) return either;
  for (AtomId end : {bond.begin, bond.end}) {
    if (t.adjacency().degree(end) < 2) return none;
  }
  for (AtomId end : {bond.begin, bond.end}) {
    QM_TRY(const std::int32_t valence, explicit_valence_of(t, ctx.valence, end));
    QM_TRY(const std::int32_t degree, total_degree_of(t, ctx.valence, end));
    // Exactly one double bond's worth beyond the connections, else the bond is not a plain C=C-like
    // one. The total degree counts implicit hydrogens, so the valence must count them too: the
    // explicit valence alone left every C=C bearing a hydrogen without its crossed mark, and such a
    // bond read back from the drawing came out as E or Z.
    const model::AtomProperties& a = t.atom(end).properties;
    const std::int64_t implicit =
        a.no_implicit ? 0 : std::max<std::int32_t>(0, ctx.valence.implicit_hydrogens[index(end)]);
    if (static_cast<std::int64_t>(valence) + implicit - degree != 1) return none;
  }
  QM_TRY(const bool may, double_bond_may_be_either(t, bond.id, cip_ranks));
  return may ? either : none;
}

}  // namespace

Result<std::int32_t, StereoRankError> explicit_valence_of(const model::Topology& topology, const ValenceRows& valence,
                                                          AtomId atom) {
  (void)topology;
  return valence_entry(valence.explicit_valence, "atom", atom);
}

Result<std::int32_t, StereoRankError> total_degree_of(const model::Topology& topology, const ValenceRows& valence,
                                                      AtomId atom) {
  if (index(atom) >= topology.atom_count()) {
    return fail(StereoRankError::SourceStateIndex{"atom", index(atom), topology.atom_count()});
  }
  const model::AtomProperties& a = topology.atom(atom).properties;
  std::int64_t total = static_cast<std::int64_t>(topology.adjacency().degree(atom)) + a.explicit_hydrogens;
  if (!a.no_implicit) {
    QM_TRY(const std::int32_t implicit, valence_entry(valence.implicit_hydrogens, "atom", atom));
    total += implicit;
  }
  if (total > std::numeric_limits<std::int32_t>::max()) {
    return fail(StereoRankError::SourcePrecondition{"total degree exceeds the 32-bit range"});
  }
  return static_cast<std::int32_t>(total);
}

Result<bool, StereoRankError> double_bond_may_be_either(const model::Topology& topology, BondId bond, bool cip_ranks) {
  if (index(bond) >= topology.bond_count()) return fail(StereoRankError::BondOutOfRange{bond, topology.bond_count()});
  const model::Bond& b = topology.bond(bond);
  if (b.order != BondOrder::Double && b.order != BondOrder::Aromatic) return false;
  const std::string_view key = cip_ranks ? model::keys::k_cip_rank : model::keys::k_chiral_atom_rank;
  for (AtomId side : {b.begin, b.end}) {
    std::set<std::int32_t> seen;
    for (const model::AdjacencyEntry& e : topology.adjacency().neighbors(side)) {
      if (e.bond == bond) continue;
      const model::Bond& other = topology.bond(e.bond);
      if (other.order != BondOrder::Single) continue;
      // A wavy bond already leaves the configuration open. A direction does not configure this bond
      // (its stereo would say so): it belongs to a neighbouring configured bond or is one of too few,
      // and no drawing carries it, so only the crossed mark keeps a reader from taking a
      // configuration from the coordinates.
      if (other.direction == BondDirection::Unknown && other.begin == side) return false;
      if (index(e.neighbor) >= topology.atom_count()) {
        return fail(StereoRankError::SourceStateIndex{"otherAtom", index(e.neighbor), topology.atom_count()});
      }
      QM_TRY(const std::optional<std::int32_t> rank, stereo_rank(topology.atom(e.neighbor), e.neighbor, key));
      if (rank && !seen.insert(*rank).second) return false;
    }
  }
  return true;
}

Result<BondStereoCode, StereoRankError> choose_bond_stereo_code(const BondStereoContext& context, BondId bond,
                                                                const WedgeTable* wedges, bool cip_ranks) {
  const model::Topology& t = context.topology;
  if (index(bond) >= t.bond_count()) return fail(StereoRankError::BondOutOfRange{bond, t.bond_count()});
  const model::Bond& b = t.bond(bond);
  switch (b.order) {
    case BondOrder::Single:
    case BondOrder::Aromatic:
      return single_bond_code(context, b, wedges);
    case BondOrder::Double:
      return double_bond_code(context, b, cip_ranks);
    default:
      return BondStereoCode{};
  }
}

std::vector<std::uint8_t> double_bonds_read_configured(const model::Topology& topology, const ValenceRows& valence,
                                                       const SourceRingInfo& rings) {
  std::vector<std::uint8_t> out;
  if (valence.implicit_hydrogens.size() != topology.atom_count()) return out;
  // The neighbours of `end` besides `partner` that the reader keeps (a plain hydrogen atom it
  // removes), or nothing where the end carries no configuration for it to read.
  const auto kept_neighbours = [&](AtomId end, AtomId partner) -> std::optional<std::vector<AtomId>> {
    std::vector<AtomId> kept;
    bool directed = false;
    for (const model::AdjacencyEntry& e : topology.neighbors(end)) {
      const model::Bond& b = topology.bond(e.bond);
      if (b.direction == BondDirection::Unknown || b.unknown_stereo) return std::nullopt;
      if (e.neighbor == partner) continue;
      const model::Atom& n = topology.atom(e.neighbor);
      if (n.element.atomic_number() == 1 && n.properties.isotope.value_or(0) == 0 &&
          topology.neighbors(e.neighbor).size() == 1)
        continue;
      kept.push_back(e.neighbor);
      directed = directed || b.order == BondOrder::Single || b.order == BondOrder::Aromatic;
    }
    if (!directed || kept.empty() || kept.size() > 2 || topology.atom(end).properties.unknown_stereo)
      return std::nullopt;
    return kept;
  };
  // Those the search passes over for their hydrogens and connections, whatever their rings (without
  // rings the search's own test judges only those).
  std::vector<BondId> found;
  for (const model::Bond& b : topology.bonds()) {
    if (b.order != BondOrder::Double || b.stereo != BondStereo::None || b.direction != BondDirection::None ||
        !kept_neighbours(b.begin, b.end) || !kept_neighbours(b.end, b.begin))
      continue;
    const auto counted = is_potential_stereo_double_bond(topology, valence.implicit_hydrogens, {}, b.id, nullptr);
    if (counted && !*counted) found.push_back(b.id);
  }
  if (found.empty()) return out;
  // Rings only now: nearly every molecule has left by here.
  std::optional<SourceRingInfo> own;
  const SourceRingInfo* ring_state = &rings;
  if (!rings.initialized() || rings.bond_members().row_count() != topology.bond_count()) {
    auto searched = compute_ring_info_for_topology(topology, false);
    if (!searched) return out;
    own = *std::move(searched);
    ring_state = &*own;
  }
  std::erase_if(found, [&](BondId bond) {
    const std::uint64_t ring = ring_state->min_bond_ring_size(index(bond));
    return ring != 0 && ring < 8;
  });
  std::vector<std::uint32_t> ranks;
  const auto told_apart = [&](AtomId end, AtomId partner) {
    const std::vector<AtomId> kept = *kept_neighbours(end, partner);
    return kept.size() == 1 || ranks[index(kept[0])] != ranks[index(kept[1])];
  };
  for (BondId bond : found) {
    const model::Bond& b = topology.bond(bond);
    if (ranks.empty()) {
      auto ranked = cip_rank_atoms(topology, valence, std::nullopt);
      if (!ranked) return {};
      ranks = *std::move(ranked);
    }
    if (!told_apart(b.begin, b.end) || !told_apart(b.end, b.begin)) continue;
    if (out.empty()) out.assign(topology.bond_count(), 0);
    out[index(bond)] = k_open_unread;
  }
  return out;
}

std::optional<bool> drawn_double_bond_cis(const model::Topology& topology, const SourceRingInfo& rings, BondId bond_id,
                                          std::span<const model::Point2D> points) {
  if (index(bond_id) >= topology.bond_count()) return std::nullopt;
  const model::Bond& bond = topology.bond(bond_id);
  if (bond.stereo_atoms().size() != 2 || points.size() != topology.atom_count()) return std::nullopt;
  // How many double bonds a single bond touches: a reader prefers the busier one.
  const auto touched = [&](const model::Bond& single) {
    int n = 0;
    for (AtomId end : {single.begin, single.end}) {
      for (const model::AdjacencyEntry& e : topology.adjacency().neighbors(end)) {
        const model::Bond& d = topology.bond(e.bond);
        const std::uint64_t ring = rings.initialized() ? rings.min_bond_ring_size(index(e.bond)) : 0;
        if (d.order == BondOrder::Double && d.stereo != BondStereo::Any && topology.adjacency().degree(d.begin) > 1 &&
            topology.adjacency().degree(d.end) > 1 && (ring == 0 || ring >= 8)) {
          ++n;
        }
      }
    }
    return n;
  };
  const auto point = [&](AtomId a) { return model::Point3D{points[index(a)].x, points[index(a)].y, 0.0}; };
  const auto minus = [](model::Point3D a, model::Point3D b) { return model::Point3D{a.x - b.x, a.y - b.y, 0.0}; };
  // The neighbour the reader compares at `end`: its chosen bond's far atom, or, where that lies on
  // the double bond's line (about 178 degrees or more), the other neighbour's; nothing where both
  // do, as the reader then finds the configuration open.
  const auto compared = [&](AtomId end, AtomId partner) -> std::optional<AtomId> {
    std::vector<std::pair<BondId, AtomId>> row;
    for (const model::AdjacencyEntry& e : topology.adjacency().neighbors(end)) {
      const model::Bond& b = topology.bond(e.bond);
      if (e.bond == bond_id || (b.order != BondOrder::Single && b.order != BondOrder::Aromatic)) continue;
      row.emplace_back(e.bond, e.neighbor);
    }
    if (row.empty()) return std::nullopt;
    std::ranges::sort(row);
    // Positions in `row`; `other` is row.size() while there is none.
    std::size_t chosen = 0, other = row.size();
    for (std::size_t i = 1; i < row.size(); ++i) {
      if (touched(topology.bond(row[i].first)) > touched(topology.bond(row[chosen].first))) {
        other = chosen;
        chosen = i;
      } else {
        other = i;
      }
    }
    const model::Point3D axis = minus(point(partner), point(end));
    if (!is_linear_arrangement(minus(point(row[chosen].second), point(end)), axis)) return row[chosen].second;
    if (other == row.size() || is_linear_arrangement(minus(point(row[other].second), point(end)), axis))
      return std::nullopt;
    return row[other].second;
  };
  const auto first = compared(bond.begin, bond.end), second = compared(bond.end, bond.begin);
  if (!first || !second) return std::nullopt;
  const model::Point2D& a = points[index(bond.begin)];
  const model::Point2D& b = points[index(bond.end)];
  const auto side = [&](AtomId atom) {
    const model::Point2D& p = points[index(atom)];
    const double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return std::fabs(c) < 1e-3 ? 0 : (c > 0 ? 1 : -1);
  };
  const int s1 = side(*first), s2 = side(*second);
  if (s1 == 0 || s2 == 0) return std::nullopt;
  // The stereo atom of each end, whichever order they are listed in.
  AtomId x = bond.stereo_atoms()[0], y = bond.stereo_atoms()[1];
  const auto begin_row = topology.adjacency().neighbors(bond.begin);
  if (std::ranges::find(begin_row, x, &model::AdjacencyEntry::neighbor) == begin_row.end()) std::swap(x, y);
  // A compared neighbour that is not the stereo atom stands for the other side of its end.
  const bool swapped = (*first != x) != (*second != y);
  return (s1 == s2) != swapped;
}

}  // namespace quillmere::core
