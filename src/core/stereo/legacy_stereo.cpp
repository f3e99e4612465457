#include "quillmere/core/stereo/legacy_stereo.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quillmere/core/ranking/cip_ranks.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/atropisomers.hpp"
#include "quillmere/core/stereo/bond_stereo_detection.hpp"
#include "quillmere/core/stereo/bridgehead_coupling.hpp"
#include "quillmere/core/stereo/double_bond_stereo.hpp"
#include "quillmere/core/stereo/permutation_swaps.hpp"
#include "quillmere/core/stereo/ring_stereo.hpp"
#include "quillmere/core/stereo/stereo_group_ops.hpp"
#include "quillmere/core/stereo/tetrahedral_sense.hpp"
#include "quillmere/core/stereo/twin_ligands.hpp"
#include "quillmere/model/property_keys.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "graph/row_stores.hpp"
#include "stereo/bond_directions.hpp"

namespace quillmere::core {
namespace {

using errors::AtomPropertyError;
using errors::BondPropertyError;
using errors::DoubleBondStereoError;
using errors::MoleculePropertyError;
using errors::TetrahedralStereoError;
using errors::ValenceError;
using model::PropertyValue;
using types::BondDirection;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;
using types::PropertyText;

constexpr std::string_view k_cip_code = model::keys::k_cip_code;
constexpr std::string_view k_cip_rank = model::keys::k_cip_rank;
constexpr std::string_view k_chirality_possible = model::keys::k_chirality_possible;
constexpr std::string_view k_ring_stereo_candidate = model::keys::k_ring_stereochem_cand;
constexpr std::string_view k_ring_stereo_atoms = model::keys::k_ring_stereo_atoms;

// A double bond in a ring of fewer than 8 bonds cannot carry cis/trans stereo.
constexpr std::uint64_t k_small_ring_limit = 8;

// Valence entries are read as their low byte, signed; negative means not computed.
std::optional<std::int32_t> row_entry(std::span<const std::int32_t> row, std::uint64_t atom) {
  if (atom >= row.size()) return std::nullopt;
  const auto value = static_cast<std::int32_t>(static_cast<std::int8_t>(row[atom] & 0xFF));
  if (value < 0) return std::nullopt;
  return value;
}

Result<std::int32_t, StereoPerceptionError> hydrogen_count(const model::Atom& atom,
                                                           std::span<const std::int32_t> implicit) {
  std::int32_t h = atom.properties.explicit_hydrogens;
  if (atom.properties.no_implicit) return h;
  const auto entry = row_entry(implicit, index(atom.id));
  if (!entry)
    return fail(StereoPerceptionError::Valence{ValenceError::ImplicitValenceCacheNotInitialized{.atom = atom.id}});
  return h + *entry;
}

// Bonds that count towards a centre's neighbours: real orders only, and a dative bond only from
// its acceptor side.
bool counts_as_centre_bond(const model::Bond& bond, AtomId atom) {
  const auto code = static_cast<std::uint8_t>(bond.order);
  if (code < static_cast<std::uint8_t>(BondOrder::Single) || code > static_cast<std::uint8_t>(BondOrder::Other))
    return false;
  return !(bond.order == BondOrder::Dative && bond.begin == atom);
}

Result<void, StereoPerceptionError> check_incident(const model::Bond& bond, AtomId atom) {
  if (bond.begin != atom && bond.end != atom)
    return fail(
        StereoPerceptionError::StereoOrder{TetrahedralStereoError::BondNotIncident{.bond = bond.id, .center = atom}});
  return {};
}

bool is_tetrahedral_tag(ChiralTag t) { return t == ChiralTag::TetrahedralCw || t == ChiralTag::TetrahedralCcw; }
bool is_considered_tag(ChiralTag t) { return t != ChiralTag::Unspecified && t != ChiralTag::Other; }

bool in_small_ring(const SourceRingInfo& rings, BondId bond) {
  const std::uint64_t size = rings.min_bond_ring_size(index(bond));
  return size != 0 && size < k_small_ring_limit;
}

AtomPropertyError atom_error(MoleculePropertyError e) { return model::to_atom_property_error(std::move(e)); }

// Both take an atom's property store alone (validation never reads it), so the topology keeps
// its validation mark.
Result<void, StereoPerceptionError> remove_atom_key(model::PropertyStore& props, std::string_view key) {
  if (auto r = props.remove(key); !r)
    return fail(StereoPerceptionError::AtomProperty{atom_error(std::move(r).error())});
  return {};
}

// The key goes in borrowed: a store holding a rank takes the possible-centre flag without the
// key's copy, which is longer than a short string holds in place.
Result<void, StereoPerceptionError> store_atom(model::PropertyStore& props, std::string_view key, PropertyValue value) {
  if (auto r = props.insert(key, std::move(value)); !r)
    return fail(StereoPerceptionError::AtomProperty{atom_error(std::move(r).error())});
  return {};
}

model::PropertyStore& atom_props(model::Topology& topology, AtomId atom) {
  return topology.mutable_atom_field(atom, &model::AtomProperties::props);
}

bool has_cip_code(const model::Atom& atom) { return atom.properties.props.get(k_cip_code) != nullptr; }

Result<void, StereoPerceptionError> store_ranks(model::Topology& topology, std::span<const std::uint32_t> ranks,
                                                bool mark) {
  // Read once: the stores are out of line, so the loop would read the count again after each.
  const std::uint64_t n = topology.atom_count();
  for (std::uint64_t a = 0; a < n; ++a) {
    model::PropertyStore& props = atom_props(topology, AtomId{a});
    if (mark) {
      if (auto r = props.set_computed_rank(ranks[a]); !r)
        return fail(StereoPerceptionError::AtomProperty{atom_error(std::move(r).error())});
      continue;
    }
    QM_TRY_VOID(store_atom(props, k_cip_rank, PropertyValue::of_uint(ranks[a])));
  }
  return {};
}

// The invariant of the re-ranking: the previous rank, times a multiplier above the largest bonus,
// plus the labels found so far. The bonus is at most 20 + 2 per double bond (15 neighbours at
// most), so 100 keeps every existing rank order and only splits ties. A multiplier that grows with
// the atom count would leave the signed 32-bit range the ranking accepts at about 21,000 atoms.
constexpr std::uint64_t k_rerank_multiplier = 100;

std::vector<std::uint64_t> rerank_invariants(const model::Topology& topology, std::span<const std::uint32_t> ranks) {
  std::vector<std::uint64_t> out(topology.atom_count());
  for (const model::Atom& atom : topology.atoms()) {
    std::uint64_t v = std::uint64_t{ranks[index(atom.id)]} * k_rerank_multiplier;
    if (const PropertyValue* code = atom.properties.props.get(k_cip_code)) {
      if (const PropertyText* text = code->as_string()) {
        if (text->view() == "R") v += 20;
        if (text->view() == "S") v += 10;
      }
    }
    for (const model::AdjacencyEntry& e : topology.neighbors(atom.id)) {
      const model::Bond& bond = topology.bond(e.bond);
      if (bond.order != BondOrder::Double) continue;
      if (bond.stereo == BondStereo::Z) v += 2;
      if (bond.stereo == BondStereo::E) v += 1;
    }
    out[index(atom.id)] = v;
  }
  return out;
}

// What a ring says of its tagged atoms that no code decides. In cis- and trans-4-methylcyclohexyl
// the ring atoms rank alike, their ring neighbours tie and none gets a code; what sets the two groups
// apart is whether the higher substituents of each pair stand on one face of the ring. Walking a
// ring one way, an atom with two ligands off it that rank apart puts the higher one on the face its
// tag turns to: seen from that ligand, the next ring atom, the previous one and the lower ligand turn
// clockwise or not. Two atoms of one ring are cis when they turn alike; reversing the walk turns
// both. Each atom's faces, as (partner's rank, cis) over the rings it shares with such partners,
// sorted, are what the re-ranking folds in: they are the same for atoms any symmetry exchanges,
// mirror images included, so they only split what the configurations tell apart.
using RingFaces = std::vector<std::pair<std::uint32_t, bool>>;

class RingFaceReader {
 public:
  RingFaceReader(const model::Topology& topology, const SourceRingInfo& rings, std::span<const std::int32_t> implicit)
      : topology_(topology), rings_(rings), implicit_(implicit) {}

  // Per atom its faces; empty when no ring holds two atoms to compare.
  [[nodiscard]] std::vector<RingFaces> read(std::span<const std::uint32_t> ranks) {
    std::vector<RingFaces> out;
    const CompactIndexRows& atom_rings = rings_.atom_rings();
    for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
      const auto ring = atom_rings.row(r);
      const std::size_t size = ring.size();
      turns_.clear();
      for (std::size_t p = 0; p < size; ++p) {
        const AtomId a{ring[p]};
        const AtomId next{ring[(p + 1) % size]}, previous{ring[(p + size - 1) % size]};
        if (const std::optional<bool> turn = face(a, next, previous, ranks)) turns_.emplace_back(a, *turn);
      }
      if (turns_.size() < 2) continue;
      if (out.empty()) out.resize(topology_.atom_count());
      for (const auto& [a, a_turn] : turns_) {
        for (const auto& [b, b_turn] : turns_)
          if (a != b) out[index(a)].emplace_back(ranks[index(b)], a_turn == b_turn);
      }
    }
    for (RingFaces& f : out) std::ranges::sort(f);
    return out;
  }

 private:
  // Whether the higher of the atom's two ligands off the ring stands where its tag turns clockwise
  // for (higher, next, previous, lower); nothing for an atom without a tag to read, with a code, or
  // with other than two such ligands of different rank.
  std::optional<bool> face(AtomId a, AtomId next, AtomId previous, std::span<const std::uint32_t> ranks) const {
    const model::Atom& atom = topology_.atom(a);
    if (!is_tetrahedral_tag(atom.properties.chiral_tag) || has_cip_code(atom)) return std::nullopt;
    const auto row = topology_.neighbors(a);
    std::int32_t h = atom.properties.explicit_hydrogens;
    if (!atom.properties.no_implicit) {
      const auto entry = row_entry(implicit_, index(a));
      if (!entry) return std::nullopt;
      h += *entry;
    }
    if (h > 1 || row.size() + static_cast<std::size_t>(h) != 4) return std::nullopt;
    // The ligands off the ring, the implicit hydrogen (the atom itself) ranking lowest.
    AtomId off[2]{a, a};
    std::size_t count = 0;
    bool next_seen = false, previous_seen = false;
    for (const model::AdjacencyEntry& e : row) {
      if (e.neighbor == next && !next_seen) {
        next_seen = true;
      } else if (e.neighbor == previous && !previous_seen) {
        previous_seen = true;
      } else if (count < 2) {
        off[count++] = e.neighbor;
      }
    }
    if (!next_seen || !previous_seen || count + static_cast<std::size_t>(h) != 2) return std::nullopt;
    const auto rank = [&](AtomId x) { return x == a ? std::int64_t{-1} : std::int64_t{ranks[index(x)]}; };
    if (rank(off[0]) == rank(off[1])) return std::nullopt;
    if (rank(off[0]) < rank(off[1])) std::swap(off[0], off[1]);
    const AtomId order[] = {off[0], next, previous, off[1]};
    return clockwise_for(topology_, a, order);
  }

  const model::Topology& topology_;
  const SourceRingInfo& rings_;
  std::span<const std::int32_t> implicit_;
  std::vector<std::pair<AtomId, bool>> turns_;
};

// Whether any tagged atom without a code lies in a ring: only such atoms have faces to read.
bool faces_wanted(const model::Topology& topology, const SourceRingInfo& rings) {
  const MemberRows members = rings.atom_members();
  for (const model::Atom& atom : topology.atoms()) {
    if (!is_tetrahedral_tag(atom.properties.chiral_tag) || has_cip_code(atom)) continue;
    if (index(atom.id) < members.row_count() && !members.row(index(atom.id)).empty()) return true;
  }
  return false;
}

// The next ranks, from the current ones with the labels and ring faces found so far; not stored.
Result<std::vector<std::uint32_t>, StereoPerceptionError> rerank(const model::Topology& topology,
                                                                 const ValenceRows& valence,
                                                                 std::optional<QueryStateView> query_state,
                                                                 std::span<const std::uint32_t> ranks,
                                                                 std::span<const RingFaces> faces) {
  std::vector<std::uint64_t> invariants = rerank_invariants(topology, ranks);
  if (!faces.empty()) {
    // Ties of the invariant split by the faces; the order between different invariants stays.
    std::vector<std::uint32_t> order(invariants.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto key = [&](std::uint32_t i) { return std::tie(invariants[i], faces[i]); };
    std::ranges::sort(order, [&](std::uint32_t x, std::uint32_t y) { return key(x) < key(y); });
    std::vector<std::uint64_t> dense(invariants.size());
    for (std::size_t k = 1; k < order.size(); ++k)
      dense[order[k]] = dense[order[k - 1]] + (key(order[k - 1]) < key(order[k]) ? std::uint64_t{1} : std::uint64_t{0});
    invariants = std::move(dense);
  }
  if (auto r = validate_cip_rank_inputs(topology, valence); !r)
    return fail(StereoPerceptionError::CipRank{std::move(r).error()});
  std::optional<std::span<const model::QueryAtom>> query_atoms;
  if (query_state) {
    if (auto r = model::check_query_state(query_state->atoms, query_state->bonds, topology); !r)
      return fail(StereoPerceptionError::CipRank{errors::AtomInvariantError::InvalidQueryState{std::move(r).error()}});
    query_atoms = query_state->atoms;
  }
  auto next = iterate_cip_ranks(topology, valence.implicit_hydrogens, invariants, true, query_atoms);
  if (!next) return fail(StereoPerceptionError::CipRank{std::move(next).error()});
  return *std::move(next);
}

std::uint64_t distinct_ranks(std::span<const std::uint32_t> ranks) {
  std::uint32_t top = 0;
  for (std::uint32_t r : ranks) top = std::max(top, r);
  return ranks.empty() ? 0 : std::uint64_t{top} + 1;  // ranks are dense from 0
}

// The checks of the bond pass before it reads any direction.
Result<void, DoubleBondStereoError> check_bond_pass_inputs(const model::Topology& topology, const SourceRingInfo& rings,
                                                           std::span<const std::uint32_t> ranks) {
  if (!rings.initialized()) return fail(DoubleBondStereoError::RingInfoNotInitialized{});
  const bool bare_symmetric =
      rings.find_type() == RingFindType::SymmetricSssr && rings.atom_members().empty() && rings.bond_members().empty();
  if (!bare_symmetric && !ring_info_fits_hydrogen_extension(topology, rings)) {
    if (rings.atom_members().row_count() != topology.atom_count())
      return fail(DoubleBondStereoError::RingRowCount{
          .dimension = "atom", .actual = rings.atom_members().row_count(), .expected = topology.atom_count()});
    if (rings.bond_members().row_count() != topology.bond_count())
      return fail(DoubleBondStereoError::RingRowCount{
          .dimension = "bond", .actual = rings.bond_members().row_count(), .expected = topology.bond_count()});
  }
  if (ranks.size() != topology.atom_count())
    return fail(DoubleBondStereoError::RankCount{.actual = ranks.size(), .atom_count = topology.atom_count()});
  return {};
}

// Ring atoms whose two ring neighbours tie. In a 4-methylcyclohexylidene compound neither the ring end
// of the exocyclic double bond nor the tagged ring atom across the ring is stereo alone, but together
// they make the molecule chiral; in 1,4-diethylidenecyclohexane the two ring ends together make a cis
// and a trans form, and in a 4,4'-disubstituted bicyclohexylidene both ends of the double bond tie.
// A tied ring end is read when the atom across an even ring through it is a partner: a tagged ring
// centre whose ring neighbours tie in turn, or the tied ring end of another double bond that is read
// itself. Across an odd ring no single atom faces it, and the centres that break such a tie are
// ordinary ones, which the re-ranking tells apart.
class TiedRingAtoms {
 public:
  TiedRingAtoms(const model::Topology& topology, const SourceRingInfo& rings, std::span<const std::uint32_t> ranks)
      : topology_(topology), rings_(rings), ranks_(ranks) {}

  [[nodiscard]] bool in_ring(BondId b) const {
    return index(b) < rings_.bond_members().row_count() && !rings_.bond_members().row(index(b)).empty();
  }

  // `end` of the exocyclic `double_bond`, whose two other neighbours are ring neighbours of one rank.
  [[nodiscard]] bool tied_end(AtomId end, BondId double_bond) const {
    if (index(double_bond) >= topology_.bond_count() || in_ring(double_bond)) return false;
    return tied_pair(end, double_bond, false);
  }

  // A tagged ring atom without a code, whose two ring neighbours tie and whose other ligands differ.
  [[nodiscard]] bool tied_centre(AtomId atom) const {
    const model::Atom& a = topology_.atom(atom);
    return is_tetrahedral_tag(a.properties.chiral_tag) && !has_cip_code(a) && tied_pair(atom, std::nullopt, true);
  }

  // The atoms facing `end` across the even rings through it and, through a spiro relay facing it,
  // across that relay's other rings (and on through further relays); with `relays`, the relays
  // passed.
  [[nodiscard]] std::vector<AtomId> across(AtomId end, std::vector<AtomId>* relays = nullptr) const {
    std::vector<AtomId> out;
    // Each relay is entered from the rings of one side and is read across the rings of the other.
    std::vector<std::pair<AtomId, std::pair<AtomId, AtomId>>> entered;
    add_facing(end, std::nullopt, out, entered);
    for (std::size_t k = 0; k < entered.size(); ++k) add_facing(entered[k].first, entered[k].second, out, entered);
    if (relays != nullptr)
      for (const auto& e : entered) relays->push_back(e.first);
    return out;
  }

  // The tied ring centres, and the spiro relays on the way to them, across the tied ring ends of a
  // double bond read as cis or trans.
  [[nodiscard]] std::vector<AtomId> centres_held_by(const model::Bond& bond) const {
    std::vector<AtomId> out;
    if (ranks_.empty() || bond.order != BondOrder::Double) return out;
    for (AtomId end : {bond.begin, bond.end}) {
      if (!tied_end(end, bond.id)) continue;
      std::vector<AtomId> relays;
      for (AtomId facing : across(end, &relays))
        if (tied_centre(facing)) out.push_back(facing);
      out.insert(out.end(), relays.begin(), relays.end());
    }
    return out;
  }

 private:
  // The two ring neighbours of `a` in ring `ring`, in ring order.
  static std::pair<AtomId, AtomId> ring_neighbours(CompactRow ring, std::size_t at) {
    const std::size_t size = ring.size();
    return {AtomId{ring[(at + size - 1) % size]}, AtomId{ring[(at + 1) % size]}};
  }

  static bool same_pair(std::pair<AtomId, AtomId> x, std::pair<AtomId, AtomId> y) {
    return (x.first == y.first && x.second == y.second) || (x.first == y.second && x.second == y.first);
  }

  // Adds the atoms facing `atom` across its even rings, other than the rings whose neighbours of
  // `atom` are `from_side`; a facing spiro relay not entered yet is entered from that ring's side.
  void add_facing(AtomId atom, std::optional<std::pair<AtomId, AtomId>> from_side, std::vector<AtomId>& out,
                  std::vector<std::pair<AtomId, std::pair<AtomId, AtomId>>>& entered) const {
    if (index(atom) >= rings_.atom_members().row_count()) return;
    for (std::uint64_t r : rings_.atom_members().row(index(atom))) {
      if (r >= rings_.atom_rings().row_count()) continue;
      const auto ring = rings_.atom_rings().row(r);
      const std::size_t size = ring.size();
      const auto at = std::ranges::find(ring, index(atom));
      if (size < 4 || size % 2 != 0 || at == ring.end()) continue;
      const auto position = static_cast<std::size_t>(at - ring.begin());
      if (from_side && same_pair(ring_neighbours(ring, position), *from_side)) continue;
      const std::size_t facing_at = (position + size / 2) % size;
      const AtomId facing{ring[facing_at]};
      if (index(facing) >= topology_.atom_count() || facing == atom) continue;
      if (std::ranges::find(out, facing) == out.end()) out.push_back(facing);
      const bool known = std::ranges::any_of(entered, [&](const auto& e) { return e.first == facing; });
      if (!known && relay(facing)) entered.emplace_back(facing, ring_neighbours(ring, facing_at));
    }
  }

  // A spiro relay: a tagged spiro atom without a code whose rings pair its four ring neighbours into
  // two sides, the two of each side tied. Alone it is no centre (each ring is mirror-symmetric
  // through it), but it ties the side of a tied ring end or centre facing it in one ring to a
  // partner facing it in the other: a 4-ethylidenecyclohexane spiro-joined to a
  // 4-methylcyclohexane holds its double bond, the spiro atom and the methyl-bearing atom together.
  bool relay(AtomId atom) const {
    const model::Atom& a = topology_.atom(atom);
    if (!is_tetrahedral_tag(a.properties.chiral_tag) || has_cip_code(a)) return false;
    const auto row = topology_.neighbors(atom);
    if (row.size() != 4 || index(atom) >= rings_.atom_members().row_count()) return false;
    for (const model::AdjacencyEntry& e : row)
      if (!in_ring(e.bond)) return false;
    std::vector<std::pair<AtomId, AtomId>> sides;
    for (std::uint64_t r : rings_.atom_members().row(index(atom))) {
      if (r >= rings_.atom_rings().row_count()) continue;
      const auto ring = rings_.atom_rings().row(r);
      const auto at = std::ranges::find(ring, index(atom));
      if (at == ring.end()) continue;
      const auto side = ring_neighbours(ring, static_cast<std::size_t>(at - ring.begin()));
      if (std::ranges::none_of(sides, [&](const auto& s) { return same_pair(s, side); })) sides.push_back(side);
    }
    if (sides.size() != 2) return false;
    const AtomId four[] = {sides[0].first, sides[0].second, sides[1].first, sides[1].second};
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t j = i + 1; j < 4; ++j)
        if (four[i] == four[j]) return false;
    return rank(sides[0].first) == rank(sides[0].second) && rank(sides[1].first) == rank(sides[1].second);
  }

  std::uint32_t rank(AtomId a) const { return index(a) < ranks_.size() ? ranks_[index(a)] : 0; }

  // Two ring neighbours of one rank; for a centre one or two other ligands (and those two differ),
  // for a double-bond end none besides the double bond.
  bool tied_pair(AtomId a, std::optional<BondId> skip, bool centre) const {
    if (ranks_.empty() || index(a) >= topology_.atom_count()) return false;
    std::vector<AtomId> ring_side, other_side;
    for (const model::AdjacencyEntry& e : topology_.neighbors(a)) {
      if (skip && e.bond == *skip) continue;
      (in_ring(e.bond) ? ring_side : other_side).push_back(e.neighbor);
    }
    if (ring_side.size() != 2 || rank(ring_side[0]) != rank(ring_side[1])) return false;
    if (!centre) return other_side.empty();
    return !other_side.empty() && other_side.size() <= 2 &&
           (other_side.size() == 1 || rank(other_side[0]) != rank(other_side[1]));
  }

  const model::Topology& topology_;
  const SourceRingInfo& rings_;
  std::span<const std::uint32_t> ranks_;
};

struct BondRecord {
  AtomId begin_side{};
  AtomId end_side{};
  BondId bond{};
  BondStereo value = BondStereo::None;
};

struct BondPassOutcome {
  bool progress = false;
  std::uint64_t undecided = 0;
};

// One double bond the pass reads: the directions at its ends, and for each end whether they were
// read through a tie of its two ring neighbours.
struct BondReading {
  BondId bond{};
  std::vector<EndpointDirection> begin_list, end_list;
  bool begin_tied = false, end_tied = false, unknown_seen = false, read = false;
};

// Which readings hold: a tied ring end needs a partner across its ring, and a partner that is the
// tied end of another double bond holds only while that bond is read, so bonds whose ends lean on
// each other are read or dropped together. Dropping one may drop another: repeated until none drops.
void settle_tied_readings(std::vector<BondReading>& readings, const TiedRingAtoms& tied,
                          const model::Topology& topology) {
  bool any_tied = false;
  for (BondReading& r : readings) {
    r.read = !r.begin_list.empty() && !r.end_list.empty();
    any_tied = any_tied || (r.read && (r.begin_tied || r.end_tied));
  }
  if (!any_tied) return;
  std::vector<std::uint32_t> reading_of(topology.atom_count(), 0);  // 1 + the reading of a tied end
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const BondReading& r = readings[i];
    if (!r.read) continue;
    const model::Bond& bond = topology.bond(r.bond);
    if (r.begin_tied) reading_of[index(bond.begin)] = static_cast<std::uint32_t>(i + 1);
    if (r.end_tied) reading_of[index(bond.end)] = static_cast<std::uint32_t>(i + 1);
  }
  const auto held = [&](std::size_t i, AtomId end) {
    for (AtomId facing : tied.across(end)) {
      if (tied.tied_centre(facing)) return true;
      const std::uint32_t j = reading_of[index(facing)];
      if (j != 0 && j - 1 != i && readings[j - 1].read) return true;
    }
    return false;
  };
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (std::size_t i = 0; i < readings.size(); ++i) {
      BondReading& r = readings[i];
      if (!r.read) continue;
      const model::Bond& bond = topology.bond(r.bond);
      if ((r.begin_tied && !held(i, bond.begin)) || (r.end_tied && !held(i, bond.end))) {
        r.read = false;
        dropped = true;
      }
    }
  }
}

// Reads Z or E (cis or trans through a tied ring end) from the directions around every unlabelled
// double bond outside small rings.
Result<BondPassOutcome, DoubleBondStereoError> bond_pass(model::Topology& topology, const SourceRingInfo& rings,
                                                         std::span<const std::uint32_t> ranks) {
  QM_TRY_VOID(check_bond_pass_inputs(topology, rings, ranks));
  const std::uint64_t bond_count = topology.bond_count();
  for (std::uint64_t b = 0; b < bond_count; ++b) {
    const model::Bond& bond = topology.bonds()[b];
    if (bond.order == BondOrder::Double && bond.stereo == BondStereo::None && !bond.stereo_atoms().empty())
      topology.clear_bond_stereo(BondId{b});
  }

  const TiedRingAtoms tied(topology, rings, ranks);
  std::vector<BondReading> readings;
  const auto& adjacency = topology.adjacency();
  for (const model::Bond& bond : topology.bonds()) {
    if (bond.order != BondOrder::Double || bond.stereo != BondStereo::None) continue;
    if (in_small_ring(rings, bond.id)) continue;
    const auto begin_degree = adjacency.degree(bond.begin);
    const auto end_degree = adjacency.degree(bond.end);
    if (begin_degree < 2 || begin_degree > 3 || end_degree < 2 || end_degree > 3) continue;

    BondReading r;
    r.bond = bond.id;
    QM_TRY(r.unknown_seen, atom_has_unknown_stereo(topology.atoms(), bond.begin));
    if (!r.unknown_seen) {
      QM_TRY(const bool end_unknown, atom_has_unknown_stereo(topology.atoms(), bond.end));
      r.unknown_seen = end_unknown;
    }
    QM_TRY(r.begin_list, collect_endpoint_directions(topology, bond.begin, bond.id, ranks, r.unknown_seen));
    QM_TRY(r.end_list, collect_endpoint_directions(topology, bond.end, bond.id, ranks, r.unknown_seen));
    // A ring end whose ring neighbours tie is read through either of them when a partner across
    // the ring makes it stereo (settled below); the value then names its atoms, not ranks.
    for (auto [end, list, is_tied] :
         {std::tuple{bond.begin, &r.begin_list, &r.begin_tied}, std::tuple{bond.end, &r.end_list, &r.end_tied}}) {
      if (!list->empty() || !tied.tied_end(end, bond.id)) continue;
      QM_TRY(*list, collect_endpoint_directions(topology, end, bond.id, ranks, r.unknown_seen, true));
      *is_tied = !list->empty();
    }
    readings.push_back(std::move(r));
  }
  settle_tied_readings(readings, tied, topology);

  BondPassOutcome out;
  std::vector<BondRecord> records;
  std::vector<std::uint8_t> clear;  // made at the first contradictory side: most passes find none
  for (const BondReading& r : readings) {
    const model::Bond& bond = topology.bond(r.bond);
    if (!r.read) {
      ++out.undecided;
      continue;
    }
    const auto& begin_list = r.begin_list;
    const auto& end_list = r.end_list;
    // Each side is read through its higher-ranked neighbour; equal ranks reach here only at a tied end.
    const auto pick = [&](const std::vector<EndpointDirection>& list) -> const EndpointDirection& {
      if (list.size() == 1) return list[0];
      return ranks[index(list[0].neighbor)] > ranks[index(list[1].neighbor)] ? list[0] : list[1];
    };
    const auto contradictory = [](const std::vector<EndpointDirection>& list) {
      return list.size() == 2 && list[0].direction == list[1].direction;
    };
    const bool begin_bad = contradictory(begin_list);
    const bool end_bad = contradictory(end_list);
    if (begin_bad || end_bad) {
      if (clear.empty()) clear.assign(topology.bond_count(), 0);
      if (begin_bad)
        for (BondId b : other_bonds_of_atom(topology, bond.begin, bond.id)) clear[index(b)] = 1;
      if (end_bad)
        for (BondId b : other_bonds_of_atom(topology, bond.end, bond.id)) clear[index(b)] = 1;
    } else {
      // At a tied end either neighbour serves; the one on the other end's side is taken, so the
      // value is cis whatever the atom order and bond invariants do not follow the spelling.
      const auto pick_tied = [](const std::vector<EndpointDirection>& list,
                                const EndpointDirection& other) -> const EndpointDirection& {
        return list[1].direction == other.direction ? list[1] : list[0];
      };
      const EndpointDirection& b = !r.begin_tied ? pick(begin_list)
                                   : r.end_tied  ? begin_list[0]
                                                 : pick_tied(begin_list, pick(end_list));
      const EndpointDirection& e = r.end_tied ? pick_tied(end_list, b) : pick(end_list);
      const bool same_side = b.direction == e.direction;
      const bool through_tie = r.begin_tied || r.end_tied;
      const BondStereo value = r.unknown_seen ? BondStereo::Any
                               : through_tie  ? (same_side ? BondStereo::Cis : BondStereo::Trans)
                                              : (same_side ? BondStereo::Z : BondStereo::E);
      records.push_back({b.neighbor, e.neighbor, bond.id, value});
    }
    out.progress = true;
  }
  for (std::uint64_t b = 0; b < clear.size(); ++b)
    if (clear[b]) topology.mutable_bond_field(BondId{b}, &model::Bond::direction) = BondDirection::None;
  for (const BondRecord& r : records) {
    const AtomId pair[] = {r.begin_side, r.end_side};
    if (auto set = topology.set_bond_stereo(r.bond, r.value, pair); !set)
      return fail(DoubleBondStereoError::InvalidTopology{std::move(set).error()});
  }
  return out;
}

// The chirality test on a validated topology, whose adjacency matches its bonds, so that no bond of
// an atom's row can miss the atom. Most atoms are turned away by their degree and hydrogen count
// alone; what needs a row the valences may lack (the hydrogens, a sulfur's valence) or the rings
// (a nitrogen) is left to the checked test, which also reports what it cannot read; a nitrogen,
// sulfur or selenium with three centre bonds and no hydrogen has passed every step of that test but
// its element's own rule, which is all it is asked. No call and no result to carry: the perception
// asks this of nearly every atom.
enum class CentreVerdict : std::uint8_t { No, Yes, Checked, ByElement };

// The last step of the chirality test: an atom with three centre bonds, no hydrogen and no twin
// ligands holds a centre by its element's rule.
Result<bool, StereoPerceptionError> element_holds_centre(const model::Topology& topology, const ValenceRows& valence,
                                                         const SourceRingInfo& rings, AtomId atom_id) {
  const model::Atom& atom = topology.atom(atom_id);
  switch (atom.element.atomic_number()) {
    case 7: {
      // Pyramidal nitrogen inverts quickly unless a small ring or a bridgehead holds it. A small
      // bicycle holds it even with its lone pair conjugated (Troger's base), which a three-membered
      // ring does not. A bridgehead has three ring bonds at least; most nitrogens (amides, amines in
      // a chain or one ring) have fewer, and counting them spares both tests' lists.
      const MemberRows members = rings.bond_members();
      std::uint32_t ring_bonds = 0;
      for (const model::AdjacencyEntry& e : topology.neighbors(atom_id)) {
        const std::uint64_t b = index(e.bond);
        if (b < members.row_count() && !members.row(b).empty()) ++ring_bonds;
      }
      const bool may_bridge = ring_bonds >= 3;
      if (may_bridge && is_small_bicycle_bridgehead(topology, atom_id, rings)) return true;
      if (atom.properties.hybridization != types::Hybridization::Sp3) return false;
      for (const model::AdjacencyEntry& e : topology.neighbors(atom_id))
        if (topology.bond(e.bond).is_conjugated) return false;
      return rings.is_atom_in_ring_of_size(index(atom_id), 3) ||
             (may_bridge && is_bridgehead_atom(topology, atom_id, rings));
    }
    case 15:
    case 33:
      return true;
    case 16:
    case 34: {
      const auto v = row_entry(valence.explicit_valence, index(atom_id));
      if (!v)
        return fail(StereoPerceptionError::Valence{ValenceError::ExplicitValenceCacheNotInitialized{.atom = atom_id}});
      if (*v == 4) return true;
      return *v == 3 && atom.properties.formal_charge == 1;
    }
    default:
      return false;
  }
}

[[gnu::always_inline]] inline CentreVerdict quick_centre_verdict(const model::Topology& topology,
                                                                 std::span<const std::int32_t> implicit, AtomId id) {
  const model::Atom& atom = topology.atom(id);
  const model::AtomProperties& p = atom.properties;
  std::int32_t h = p.explicit_hydrogens;
  if (!p.no_implicit) {
    // `row_entry` read by hand: its optional went through memory here.
    const std::uint64_t i = index(id);
    if (i >= implicit.size()) return CentreVerdict::Checked;
    const auto entry = static_cast<std::int8_t>(implicit[i] & 0xFF);
    if (entry < 0) return CentreVerdict::Checked;
    h += entry;
  }
  const unsigned z = atom.element.atomic_number();
  const bool p_or_as = z == 15 || z == 33;
  const auto neighbors = topology.neighbors(id);
  // The centre bonds are at most the row: two or fewer (or three without a hydrogen, outside the
  // elements the test names) cannot make a centre.
  if (neighbors.size() <= 2 && !p_or_as) return CentreVerdict::No;
  const bool s_se_or_n = z == 16 || z == 34 || z == 7;
  if (neighbors.size() == 3 && h == 0 && !p_or_as && !s_se_or_n) return CentreVerdict::No;
  std::uint32_t bonds = 0;
  for (const model::AdjacencyEntry& e : neighbors)
    if (counts_as_centre_bond(topology.bond(e.bond), id)) ++bonds;
  const std::int64_t total = std::int64_t{bonds} + h;
  if (total != 3 && total != 4) return CentreVerdict::No;
  if (bonds <= 2) return p_or_as && h <= 1 ? CentreVerdict::Yes : CentreVerdict::No;
  if (has_charge_separated_twin_ligands(topology, implicit, id)) return CentreVerdict::No;
  if (bonds == 4) return CentreVerdict::Yes;
  if (h == 1) {
    for (const model::AdjacencyEntry& e : neighbors) {
      const model::Atom& n = topology.atom(e.neighbor);
      if (n.element.atomic_number() == 1 && (!n.properties.isotope || *n.properties.isotope == 0))
        return CentreVerdict::No;
    }
    return CentreVerdict::Yes;
  }
  if (s_se_or_n) return CentreVerdict::ByElement;
  return p_or_as ? CentreVerdict::Yes : CentreVerdict::No;
}

struct AtomPassOutcome {
  bool assigned = false;
  std::uint64_t undecided = 0;
};

// The atom pass's lists of one centre's neighbours.
struct AtomPassTables {
  std::vector<std::pair<std::uint32_t, BondId>> neighbors;
  std::vector<BondId> listed, sorted;
};

Result<AtomPassOutcome, StereoPerceptionError> atom_pass(model::Topology& topology, const ValenceRows& valence,
                                                         const SourceRingInfo& rings,
                                                         std::optional<QueryStateView> query_state, bool flag_possible,
                                                         bool codes_cleared, std::uint64_t no_centre_before,
                                                         bool centre_found, std::vector<std::uint32_t>& ranks) {
  AtomPassOutcome out;
  // Neighbour lists are short; one buffer serves every atom, and the thread keeps them.
  const platform::ThreadScratch<AtomPassTables> tables(false);
  std::vector<std::pair<std::uint32_t, BondId>>& neighbors = tables->neighbors;
  std::vector<BondId>& listed = tables->listed;
  std::vector<BondId>& sorted = tables->sorted;
  const std::uint64_t atom_count = topology.atom_count();
  for (std::uint64_t i = 0; i < atom_count; ++i) {
    const AtomId id{i};
    {
      const model::Atom& atom = topology.atom(id);
      if (!flag_possible && !is_considered_tag(atom.properties.chiral_tag)) continue;
      // A pass writes an atom's code only after testing that atom, so where the codes were cleared
      // before it, none is there to find.
      if (!codes_cleared && has_cip_code(atom)) continue;
    }
    if (ranks.empty()) {
      QM_TRY(auto fresh, assign_cip_ranks_legacy(topology, valence, query_state));
      ranks = std::move(fresh);
    }
    if (i < no_centre_before && !is_considered_tag(topology.atom(id).properties.chiral_tag)) continue;
    // The scan before found atom `no_centre_before` possible; the passes change no bond, hydrogen
    // or hybridisation its test reads.
    if (!centre_found || i != no_centre_before) {
      const CentreVerdict verdict = quick_centre_verdict(topology, valence.implicit_hydrogens, id);
      bool possible = verdict == CentreVerdict::Yes;
      if (verdict == CentreVerdict::Checked) {
        QM_TRY(possible, legacy_chirality_possible(topology, valence, rings, id));
      } else if (verdict == CentreVerdict::ByElement) {
        QM_TRY(possible, element_holds_centre(topology, valence, rings, id));
      }
      if (!possible) continue;
    }

    neighbors.clear();
    bool tied = false;
    for (const model::AdjacencyEntry& e : topology.neighbors(id)) {
      const model::Bond& bond = topology.bond(e.bond);
      QM_TRY_VOID(check_incident(bond, id));
      const std::uint32_t rank = ranks[index(e.neighbor)];
      if (counts_as_centre_bond(bond, id)) {
        for (const auto& [r, b] : neighbors)
          if (r == rank && counts_as_centre_bond(topology.bond(b), id)) tied = true;
      }
      neighbors.emplace_back(rank, e.bond);
      if (tied) break;
    }
    if (tied) {
      ++out.undecided;
      continue;
    }
    const model::Atom& atom = topology.atom(id);
    if (flag_possible)
      QM_TRY_VOID(store_atom(atom_props(topology, id), k_chirality_possible, PropertyValue::of_int(1)));
    const ChiralTag tag = atom.properties.chiral_tag;
    if (!is_tetrahedral_tag(tag)) {
      ++out.undecided;
      continue;
    }
    listed.clear();
    for (const auto& n : neighbors) listed.push_back(n.second);
    std::ranges::sort(neighbors);
    sorted.clear();
    for (const auto& n : neighbors) sorted.push_back(n.second);
    auto swaps = count_permutation_swaps(std::span<const BondId>(listed), sorted);
    if (!swaps) return fail(StereoPerceptionError::StereoOrder{std::move(swaps).error()});
    std::uint32_t parity = *swaps;
    if (neighbors.size() == 3) {
      QM_TRY(const std::int32_t h, hydrogen_count(atom, valence.implicit_hydrogens));
      if (h == 1) ++parity;
    }
    const bool r_code = (tag == ChiralTag::TetrahedralCw) == (parity % 2 == 0);
    QM_TRY_VOID(
        store_atom(atom_props(topology, id), k_cip_code, PropertyValue::of_string(PropertyText(r_code ? "R" : "S"))));
    out.assigned = true;
  }
  return out;
}

}  // namespace

Result<bool, StereoPerceptionError> legacy_chirality_possible(const model::Topology& topology,
                                                              const ValenceRows& valence, const SourceRingInfo& rings,
                                                              AtomId atom_id) {
  const model::Atom& atom = topology.atom(atom_id);
  std::uint32_t bonds = 0;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom_id)) {
    const model::Bond& bond = topology.bond(e.bond);
    QM_TRY_VOID(check_incident(bond, atom_id));
    if (counts_as_centre_bond(bond, atom_id)) ++bonds;
  }
  QM_TRY(const std::int32_t h, hydrogen_count(atom, valence.implicit_hydrogens));
  const std::int64_t total = std::int64_t{bonds} + h;
  if (total != 3 && total != 4) return false;
  const unsigned z = atom.element.atomic_number();
  // Two hydrogens are one ligand twice.
  if (bonds <= 2) return (z == 15 || z == 33) && h <= 1;
  if (has_charge_separated_twin_ligands(topology, valence.implicit_hydrogens, atom_id)) return false;
  if (bonds == 4) return true;
  if (h == 1) {
    // A plain hydrogen neighbour is the same ligand as the implicit one.
    for (const model::AdjacencyEntry& e : topology.neighbors(atom_id)) {
      const model::Atom& n = topology.atom(e.neighbor);
      if (n.element.atomic_number() == 1 && (!n.properties.isotope || *n.properties.isotope == 0)) return false;
    }
    return true;
  }
  return element_holds_centre(topology, valence, rings, atom_id);
}

std::vector<std::uint64_t> collect_atom_degrees(const model::Adjacency& adjacency, std::uint64_t first,
                                                std::uint64_t end) {
  std::vector<std::uint64_t> out;
  out.reserve(end > first ? end - first : 0);
  for (std::uint64_t a = first; a < end; ++a) out.push_back(adjacency.degree(AtomId{a}));
  return out;
}

void clear_meaningless_bond_directions(model::Topology& topology) {
  const auto atoms = topology.atoms();
  const auto bonds = topology.bonds();
  // Only a bond with a direction can lose it; most molecules have none.
  if (std::ranges::none_of(bonds, [](const model::Bond& b) { return b.direction != BondDirection::None; })) return;
  const auto atom_has_bond = [&](AtomId a, auto pred) {
    for (const model::AdjacencyEntry& e : topology.neighbors(a))
      if (pred(bonds[index(e.bond)])) return true;
    return false;
  };
  std::vector<std::uint8_t> clear(bonds.size(), 0);
  for (const model::Bond& bond : bonds) {
    if (bond.direction != BondDirection::BeginWedge && bond.direction != BondDirection::BeginDash) continue;
    if (atoms[index(bond.begin)].properties.chiral_tag != ChiralTag::Unspecified) continue;
    if (atoms[index(bond.end)].properties.chiral_tag != ChiralTag::Unspecified) continue;
    if (atom_has_bond(bond.begin, [](const model::Bond& b) { return is_atropisomer(b.stereo); })) continue;
    clear[index(bond.id)] = 1;
  }
  for (const model::Bond& bond : bonds) {
    if (bond.order != BondOrder::Double) continue;
    if (bond.stereo != BondStereo::None && bond.stereo != BondStereo::Any) continue;
    for (AtomId end : {bond.begin, bond.end}) {
      for (const model::AdjacencyEntry& e : topology.neighbors(end)) {
        const model::Bond& other = bonds[index(e.bond)];
        if (other.id == bond.id || !is_slash(other.direction)) continue;
        if (other.order != BondOrder::Single && other.order != BondOrder::Aromatic) continue;
        // The mark may still serve a labelled double bond on its far side.
        const bool needed = atom_has_bond(e.neighbor, [](const model::Bond& b) {
          return b.order == BondOrder::Double &&
                 static_cast<std::uint8_t>(b.stereo) > static_cast<std::uint8_t>(BondStereo::Any);
        });
        if (!needed) clear[index(other.id)] = 1;
      }
    }
  }
  for (std::uint64_t b = 0; b < clear.size(); ++b)
    if (clear[b]) topology.mutable_bond_field(BondId{b}, &model::Bond::direction) = BondDirection::None;
}

Result<std::vector<std::uint8_t>, StereoPerceptionError> apply_potential_stereo_updates(
    model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, const SourceRingInfo& rings,
    std::span<const std::uint32_t> ranks) {
  auto search = find_ring_stereo_atoms(topology, implicit_hydrogens, rings, ranks);
  if (!search) return fail(StereoPerceptionError::PotentialStereo{std::move(search).error()});
  for (RingStereoUpdate& u : search->updates) {
    model::PropertyStore& props = atom_props(topology, u.atom);
    if (u.computed) {
      if (auto r = props.mark_computed(u.key); !r)
        return fail(StereoPerceptionError::AtomProperty{atom_error(std::move(r).error())});
    }
    QM_TRY_VOID(store_atom(props, u.key, std::move(u.value)));
  }
  return std::move(search->keep_flags);
}

namespace {

// The bracket hydrogen of an atom whose tag went only held the written configuration.
void drop_bracket_hydrogen(model::Topology& topology, AtomId id) {
  const model::AtomProperties& p = topology.atom(id).properties;
  if (p.explicit_hydrogens == 1 && p.formal_charge == 0 && !p.is_aromatic) {
    topology.mutable_atom_field(id, &model::AtomProperties::explicit_hydrogens) = 0;
    topology.mutable_atom_field(id, &model::AtomProperties::no_implicit) = false;
  }
}

// The clean-up, told whether any atom holds a chiral tag (the assignment's atom scan has seen them):
// without one the ring stereo search finds nothing and no tag is left to drop, as for most
// molecules read. Gives the atoms whose tags it dropped, their bracket hydrogens still in place:
// the labels found so far may lean on those tags (a ring face, a cage), so the caller reads the
// molecule again without them before the hydrogens go.
Result<std::vector<AtomId>, StereoPerceptionError> clean_up(model::Topology& topology, const ValenceRows& valence,
                                                            const SourceRingInfo& rings_in_use,
                                                            std::optional<SourceRingInfo>& ring_cache,
                                                            std::span<const std::uint32_t> ranks, bool tagged,
                                                            KnownCouplings* cages) {
  const SourceRingInfo* rings = &rings_in_use;
  if (!rings_in_use.initialized() || rings_in_use.find_type() != RingFindType::SymmetricSssr) {
    auto fresh = compute_ring_info_for_topology(topology, false);
    if (!fresh) return fail(StereoPerceptionError::RingFinding{std::move(fresh).error()});
    ring_cache = *std::move(fresh);
    rings = &*ring_cache;
  }
  // The ring stereo search ranks the neighbours of every tagged ring atom. An assignment that never
  // needed ranks (only CHI_OTHER tags, say) hands none; rank here rather than fail on such input.
  std::vector<std::uint32_t> own_ranks;
  if (ranks.empty() && tagged) {
    auto fresh = cip_rank_atoms(topology, valence, std::nullopt);
    if (!fresh) return fail(StereoPerceptionError::CipRank{std::move(fresh).error()});
    own_ranks = *std::move(fresh);
    ranks = own_ranks;
  }
  std::vector<std::uint8_t> keep;
  if (tagged) {
    QM_TRY(keep, apply_potential_stereo_updates(topology, valence.implicit_hydrogens, *rings, ranks));
    keep.resize(topology.atom_count(), 0);
    const TiedRingAtoms tied(topology, *rings, ranks);
    for (const model::Bond& bond : topology.bonds()) {
      if (bond.order != BondOrder::Double || (bond.stereo != BondStereo::Cis && bond.stereo != BondStereo::Trans))
        continue;
      // A double bond holds only centres that can stand: not a nitrogen that inverts.
      for (AtomId centre : tied.centres_held_by(bond)) {
        QM_TRY(const bool possible, legacy_chirality_possible(topology, valence, *rings, centre));
        if (possible) keep[index(centre)] = 1;
      }
    }
  }

  // Tags are written through their own field, and only where they change.
  std::vector<AtomId> dropped;
  for (std::uint64_t i = 0; tagged && i < topology.atom_count(); ++i) {
    const AtomId id{i};
    const model::Atom& atom = topology.atom(id);
    if (!is_tetrahedral_tag(atom.properties.chiral_tag) || has_cip_code(atom)) continue;
    if (index(atom.id) < keep.size() && keep[index(atom.id)] != 0) continue;
    topology.mutable_atom_field(id, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
    dropped.push_back(id);
  }
  // A cage's bridgeheads have one configuration between them, so marks that no geometry holds, or
  // that turning the whole cage gives back (the cage's own mirror image), say nothing, whatever
  // code the ranks gave them.
  if (tagged) {
    for (AtomId a : idle_cage_marks(topology, valence.implicit_hydrogens, *rings, cages)) {
      topology.mutable_atom_field(a, &model::AtomProperties::chiral_tag) = ChiralTag::Unspecified;
      dropped.push_back(a);
    }
  }

  // One look at the bonds tells which of the three steps below can change anything: most molecules
  // have no double bond of unknown configuration, no direction and no atropisomer axis. The first
  // step only takes directions and stereo away, so what the look saw for the other two still holds.
  bool unknown_double = false, directed = false, axis = false;
  for (const model::Bond& bond : topology.bonds()) {
    unknown_double |= (bond.order == BondOrder::Double) & (bond.stereo == BondStereo::Any);
    directed |= bond.direction != BondDirection::None;
    axis |= is_atropisomer(bond.stereo);
  }

  const model::Adjacency& adjacency = topology.adjacency();
  const std::uint64_t bond_count = topology.bond_count();
  for (std::uint64_t b = 0; unknown_double && b < bond_count; ++b) {
    const model::Bond& row = topology.bond(BondId{b});
    if (row.order != BondOrder::Double || row.stereo != BondStereo::Any) continue;
    if (adjacency.degree(row.begin) != 1 && adjacency.degree(row.end) != 1) continue;
    BondDirection& direction = topology.mutable_bond_field(BondId{b}, &model::Bond::direction);
    if (direction == BondDirection::EitherDouble) direction = BondDirection::None;
    topology.clear_bond_stereo(BondId{b});
  }

  if (directed) clear_meaningless_bond_directions(topology);

  if (axis) {
    auto groups = update_atropisomer_stereo_groups(topology);
    if (!groups) return fail(StereoPerceptionError::Atropisomer{std::move(groups).error()});
    if (auto set = topology.set_stereo_groups(*std::move(groups)); !set)
      return fail(StereoPerceptionError::InvalidTopology{std::move(set).error()});
  }
  if (auto kept = cleanup_stereo_groups(topology); !kept)
    return fail(StereoPerceptionError::InvalidTopology{std::move(kept).error()});
  return dropped;
}

bool any_tagged(const model::Topology& topology) {
  return std::ranges::any_of(topology.atoms(),
                             [](const model::Atom& a) { return a.properties.chiral_tag != ChiralTag::Unspecified; });
}

}  // namespace

Result<void, StereoPerceptionError> legacy_stereo_cleanup(model::Topology& topology, const ValenceRows& valence,
                                                          const SourceRingInfo& rings_in_use,
                                                          std::optional<SourceRingInfo>& ring_cache,
                                                          std::span<const std::uint32_t> ranks) {
  QM_TRY(const std::vector<AtomId> dropped,
         clean_up(topology, valence, rings_in_use, ring_cache, ranks, any_tagged(topology), nullptr));
  // Without a whole assignment to run again, the labels that leaned on the dropped tags stay.
  for (AtomId a : dropped) drop_bracket_hydrogen(topology, a);
  return {};
}

Result<std::vector<std::uint32_t>, StereoPerceptionError> assign_cip_ranks_legacy(
    model::Topology& topology, const ValenceRows& valence, std::optional<QueryStateView> query_state) {
  auto ranks = cip_rank_atoms(topology, valence, query_state);
  if (!ranks) return fail(StereoPerceptionError::CipRank{std::move(ranks).error()});
  QM_TRY_VOID(store_ranks(topology, *ranks, true));
  return *std::move(ranks);
}

Result<void, StereoPerceptionError> assign_stereochemistry_legacy(model::Topology& topology, const ValenceRows& valence,
                                                                  const SourceRingInfo& ring_info,
                                                                  std::optional<QueryStateView> query_state, bool clean,
                                                                  bool flag_possible,
                                                                  std::optional<SourceRingInfo>& ring_cache,
                                                                  KnownCouplings* cages) {
  if (query_state) {
    if (auto r = model::check_query_state(query_state->atoms, query_state->bonds, topology); !r)
      return fail(StereoPerceptionError::CipRank{errors::AtomInvariantError::InvalidQueryState{std::move(r).error()}});
  }

  const SourceRingInfo* rings = &ring_info;
  if (ring_info.initialized() && ring_info.find_type() != RingFindType::Unknown) {
    if (ring_cache) rings = &*ring_cache;
  } else {
    auto fresh = compute_ring_info_for_graph(RingGraphView::of(topology));
    if (!fresh) return fail(StereoPerceptionError::RingFinding{std::move(fresh).error()});
    ring_cache = *std::move(fresh);
    rings = &*ring_cache;
  }

  // The scans read the counts once: the calls in their bodies would make them read them again.
  const std::uint64_t atom_count = topology.atom_count();
  const std::uint64_t bond_count = topology.bond_count();
  if (clean) {
    // The rows stay where they are: only the stores change.
    const std::span<const model::Atom> atoms = topology.atoms();
    for (std::uint64_t a = 0; a < atom_count; ++a) {
      // Most stores are empty here; removing from one changes nothing. Nor does it from a store
      // of other keys without a computed list (a Mol file atom's parity alone, say), which the
      // removals would each search twice.
      static constexpr std::array<std::string_view, 4> k_cleaned{k_cip_code, k_chirality_possible,
                                                                 k_ring_stereo_candidate, k_ring_stereo_atoms};
      const model::PropertyStore& held = atoms[a].properties.props;
      if (held.empty() || detail::clearing_leaves_store(held, k_cleaned)) continue;
      model::PropertyStore& props = atom_props(topology, AtomId{a});
      for (std::string_view key : k_cleaned) QM_TRY_VOID(remove_atom_key(props, key));
    }
  }

  bool has_tagged_atom = false;
  bool has_possible_atom = false;
  // Tags are not changed before the clean-up, which asks for any tag at all.
  bool has_any_tag = false;
  // The atoms before the first possible centre, other than the tagged ones, are no centre: the
  // atom pass need not ask again.
  std::uint64_t no_centre_before = 0;
  for (const model::Atom& atom : topology.atoms()) {
    has_any_tag |= atom.properties.chiral_tag != ChiralTag::Unspecified;
    if (!has_possible_atom) no_centre_before = index(atom.id) + 1;
    if (is_considered_tag(atom.properties.chiral_tag)) {
      has_tagged_atom = true;
    } else if (!has_possible_atom) {
      const CentreVerdict verdict = quick_centre_verdict(topology, valence.implicit_hydrogens, atom.id);
      has_possible_atom = verdict == CentreVerdict::Yes;
      if (verdict == CentreVerdict::Checked) {
        QM_TRY(has_possible_atom, legacy_chirality_possible(topology, valence, *rings, atom.id));
      } else if (verdict == CentreVerdict::ByElement) {
        QM_TRY(has_possible_atom, element_holds_centre(topology, valence, *rings, atom.id));
      }
      if (has_possible_atom) no_centre_before = index(atom.id);
    }
  }

  bool has_directed_double_bond = false;
  bool has_candidate_double_bond = false;
  bool has_unlabelled_double_bond = false;
  const auto has_slash_bond = [&](AtomId a) {
    for (const model::AdjacencyEntry& e : topology.neighbors(a))
      if (is_slash(topology.bond(e.bond).direction)) return true;
    return false;
  };
  for (std::uint64_t b = 0; b < bond_count; ++b) {
    const BondId id{b};
    const model::Bond& bond = topology.bond(id);
    if (clean && !bond.properties().empty() &&
        !detail::clearing_leaves_store(bond.properties(), std::array{k_cip_code})) {
      if (auto r = topology.edit_bond_properties(id, [&](auto& props) { return props.remove(k_cip_code); }); !r)
        return fail(StereoPerceptionError::BondValue{model::to_bond_property_error(std::move(r).error())});
    }
    // Any or None, neither of which names reference atoms.
    const auto set_stereo = [&](BondStereo to) -> Result<void, StereoPerceptionError> {
      if (bond.stereo == to && bond.stereo_atoms().empty()) return {};
      if (auto set = topology.set_bond_stereo(id, to, {}); !set)
        return fail(StereoPerceptionError::InvalidTopology{std::move(set).error()});
      return {};
    };
    // Only double bonds and the aromatic bonds the clean may change (a wavy mark or a stereo value
    // to drop) ask whether a small ring holds them; the answer changes nothing for the others.
    const bool aromatic_to_clean = clean && bond.order == BondOrder::Aromatic &&
                                   (bond.direction == BondDirection::EitherDouble || bond.stereo != BondStereo::None);
    const bool small_ring = (bond.order == BondOrder::Double || aromatic_to_clean) && in_small_ring(*rings, bond.id);
    if (clean && (bond.order == BondOrder::Double || bond.order == BondOrder::Aromatic)) {
      if (small_ring) {
        if (bond.direction == BondDirection::EitherDouble)
          topology.mutable_bond_field(id, &model::Bond::direction) = BondDirection::None;
        if (bond.stereo != BondStereo::None) QM_TRY_VOID(set_stereo(BondStereo::None));
      } else if (bond.order == BondOrder::Double) {
        if (bond.direction == BondDirection::EitherDouble) {
          QM_TRY_VOID(set_stereo(BondStereo::Any));
          topology.mutable_bond_field(id, &model::Bond::direction) = BondDirection::None;
        } else if (bond.stereo != BondStereo::Any) {
          QM_TRY_VOID(set_stereo(BondStereo::None));
        }
      }
    }
    if (bond.order == BondOrder::Double) {
      if (bond.stereo == BondStereo::None) has_unlabelled_double_bond = true;
      if (!has_directed_double_bond) {
        if (has_slash_bond(bond.begin) || has_slash_bond(bond.end)) {
          has_directed_double_bond = true;
        } else if (!small_ring) {
          has_candidate_double_bond = true;
        }
      }
    }
  }

  const bool go =
      has_tagged_atom || (flag_possible ? (has_directed_double_bond || has_possible_atom || has_candidate_double_bond)
                                        : has_directed_double_bond);
  std::vector<std::uint32_t> ranks;
  // Ring faces are read on the symmetrised rings: a set that picks one of two equivalent rings
  // would tell equivalent atoms apart.
  std::optional<SourceRingInfo> face_rings;
  const auto read_faces =
      [&](std::span<const std::uint32_t> current) -> Result<std::vector<RingFaces>, StereoPerceptionError> {
    if (current.empty() || !faces_wanted(topology, *rings)) return std::vector<RingFaces>{};
    const SourceRingInfo* symmetric = rings;
    if (!rings->initialized() || rings->find_type() != RingFindType::SymmetricSssr) {
      if (!face_rings) {
        auto fresh = compute_ring_info_for_topology(topology, false);
        if (!fresh) return fail(StereoPerceptionError::RingFinding{std::move(fresh).error()});
        face_rings = *std::move(fresh);
      }
      symmetric = &*face_rings;
    }
    return RingFaceReader(topology, *symmetric, valence.implicit_hydrogens).read(current);
  };
  if (go) {
    bool atom_pass_wanted = has_possible_atom || has_tagged_atom;
    bool codes_cleared = clean;
    for (;;) {
      AtomPassOutcome atoms;
      if (atom_pass_wanted) {
        QM_TRY(auto outcome, atom_pass(topology, valence, *rings, query_state, flag_possible, codes_cleared,
                                       no_centre_before, has_possible_atom, ranks));
        atoms = outcome;
        codes_cleared = false;
      }
      bool bond_pass_ran = false;
      BondPassOutcome bonds;
      if ((has_directed_double_bond || has_candidate_double_bond) && (!ranks.empty() || has_unlabelled_double_bond)) {
        if (ranks.empty()) {
          QM_TRY(auto fresh, assign_cip_ranks_legacy(topology, valence, query_state));
          ranks = std::move(fresh);
        }
        auto outcome = bond_pass(topology, *rings, ranks);
        if (!outcome) return fail(StereoPerceptionError::DoubleBond{std::move(outcome).error()});
        bonds = *outcome;
        bond_pass_ran = true;
        has_directed_double_bond = bonds.undecided > 0;
      }
      const bool undecided = atoms.undecided > 0 || (bond_pass_ran && bonds.undecided > 0);
      const bool progress = atoms.assigned || (bond_pass_ran && bonds.progress);
      if (!undecided) break;
      // Ranks exist here: a pass that assigned something or left an atom undecided has ranked the
      // atoms.
      QM_TRY(const std::vector<RingFaces> faces, read_faces(ranks));
      if (!progress) {
        // Nothing new to fold in but ring faces, which decide more only when they split a rank.
        if (faces.empty() || ranks.empty()) break;
        QM_TRY(auto next, rerank(topology, valence, query_state, ranks, faces));
        if (distinct_ranks(next) == distinct_ranks(ranks)) break;
        QM_TRY_VOID(store_ranks(topology, next, false));
        ranks = std::move(next);
        atom_pass_wanted = has_possible_atom || atoms.undecided > 0;
        continue;
      }
      if (!bond_pass_ran) has_directed_double_bond = false;
      QM_TRY(auto next, rerank(topology, valence, query_state, ranks, faces));
      QM_TRY_VOID(store_ranks(topology, next, false));
      ranks = std::move(next);
      // A later atom pass runs only where the previous one left atoms undecided.
      atom_pass_wanted = has_possible_atom || atoms.undecided > 0;
    }
  }

  if (!clean) return {};
  QM_TRY(const std::vector<AtomId> dropped, clean_up(topology, valence, *rings, ring_cache, ranks, has_any_tag, cages));
  if (dropped.empty()) return {};
  // The labels found may lean on the dropped tags: a chain centre whose ring neighbours only a
  // dropped bridgehead's ring face told apart, a ring centre held by a cage. Read again as the
  // written molecule will be read, each round with a tag fewer at least, so the rounds end.
  QM_TRY_VOID(assign_stereochemistry_legacy(topology, valence, ring_info, query_state, clean, flag_possible, ring_cache,
                                            cages));
  for (AtomId a : dropped) drop_bracket_hydrogen(topology, a);
  return {};
}

Result<model::Topology, StereoPerceptionError> assign_stereochemistry_with_flags(model::Topology topology,
                                                                                 const ValenceRows& valence,
                                                                                 const SourceRingInfo& ring_info,
                                                                                 bool clean, bool flag_possible) {
  std::optional<SourceRingInfo> cache;
  QM_TRY_VOID(assign_stereochemistry_legacy(topology, valence, ring_info, std::nullopt, clean, flag_possible, cache));
  return topology;
}

Result<model::Topology, StereoPerceptionError> assign_stereochemistry_clean_flagged(
    model::Topology topology, const ValenceRows& valence, const SourceRingInfo& ring_info,
    std::optional<QueryStateView> query_state, KnownCouplings* cages) {
  std::optional<SourceRingInfo> cache;
  QM_TRY_VOID(assign_stereochemistry_legacy(topology, valence, ring_info, query_state, true, true, cache, cages));
  return topology;
}

Result<model::Topology, StereoPerceptionError> assign_stereochemistry_plain(model::Topology topology,
                                                                            const ValenceRows& valence,
                                                                            const SourceRingInfo& ring_info) {
  return assign_stereochemistry_with_flags(std::move(topology), valence, ring_info, false, false);
}

}  // namespace quillmere::core
