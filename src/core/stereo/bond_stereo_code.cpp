// Bond stereo marks for writers.
#include "quillmere/core/stereo/bond_stereo_code.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <string_view>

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
  bool from_center_entry = false;
  bool center_is_end = false;
  if (wedges != nullptr) {
    if (const auto it = wedges->find(bond.id); it != wedges->end()) {
      if (const CenterWedge* c = std::get_if<CenterWedge>(&it->second)) {
        QM_TRY(dir, center_wedge_direction(ctx.topology, bond.id, *c, ctx.kind, ctx.conformer));
        from_center_entry = true;
        center_is_end = c->center != bond.begin;
      } else {
        dir = std::get<BondEdit>(it->second).direction;
      }
    }
  }
  BondStereoCode out{.direction = dir, .code = 0, .reversed = false};
  switch (dir) {
    case BondDirection::BeginWedge: out.code = 1; break;
    case BondDirection::BeginDash: out.code = 6; break;
    case BondDirection::Unknown: out.code = 4; break;
    case BondDirection::EitherDouble: out.code = 3; break;
    case BondDirection::None:
    case BondDirection::EndDownRight:
    case BondDirection::EndUpRight: break;
  }
  if (dir == BondDirection::BeginWedge || dir == BondDirection::BeginDash || dir == BondDirection::Unknown) {
    out.reversed = from_center_entry && center_is_end;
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

Result<BondStereoCode, StereoRankError> double_bond_code(const BondStereoContext& ctx, const model::Bond& bond,
                                                         bool cip_ranks) {
  const model::Topology& t = ctx.topology;
  const BondStereoCode none{};
  const BondStereoCode either{.direction = BondDirection::EitherDouble, .code = 3, .reversed = false};
  if (bond.stereo == BondStereo::Any) {
    return starts_wavy_bond(t, bond.begin) || starts_wavy_bond(t, bond.end) ? none : either;
  }
  if (bond.stereo != BondStereo::None) return none;

  auto potential = is_potential_stereo_double_bond(t, ctx.valence.implicit_hydrogens, ctx.rings, bond.id, nullptr);
  if (!potential) return fail(StereoRankError::PotentialStereo{std::move(potential).error()});
  if (!*potential) return none;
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
    const std::int64_t implicit = a.no_implicit ? 0 : std::max<std::int32_t>(0, ctx.valence.implicit_hydrogens[index(end)]);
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
      if (other.direction == BondDirection::EndDownRight || other.direction == BondDirection::EndUpRight ||
          (other.direction == BondDirection::Unknown && other.begin == side)) {
        return false;
      }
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
    case BondOrder::Aromatic: return single_bond_code(context, b, wedges);
    case BondOrder::Double: return double_bond_code(context, b, cip_ranks);
    default: return BondStereoCode{};
  }
}

}  // namespace quillmere::core
