// Bridgeheads a small bicycle couples: two smallest rings sharing one path make a bicycle whose
// bridgeheads are the path's ends; each reads its outer ligand against its three bridges.
#include "quillmere/core/stereo/bridgehead_coupling.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "quillmere/core/stereo/ring_stereo.hpp"
#include "quillmere/core/stereo/tetrahedral_sense.hpp"
#include "quillmere/core/stereo/double_bond_stereo.hpp"

namespace quillmere::core {
namespace {

// The most atoms a bicycle that couples its bridgeheads has, and the most its two longer bridges'
// ring has, bridged or fused.
constexpr std::uint64_t k_bridged_limit = 10;
constexpr std::uint64_t k_bridged_ring_limit = 8;
constexpr std::uint64_t k_fused_ring_limit = 6;
constexpr std::uint8_t k_nitrogen = 7;

// The atom's counted hydrogens, nothing when its implicit count is unknown.
std::optional<std::int64_t> hydrogens_of(const model::Topology& topology, std::span<const std::int32_t> implicit,
                                         AtomId atom) {
  const model::Atom& row = topology.atom(atom);
  std::int64_t h = row.properties.explicit_hydrogens;
  if (!row.properties.no_implicit) {
    if (index(atom) >= implicit.size() || implicit[index(atom)] < 0) return std::nullopt;
    h += implicit[index(atom)];
  }
  return h;
}

// The ligands of `atom` besides those listed in `held`: its other neighbours, in adjacency order,
// then the atom itself standing for one implicit hydrogen or lone pair when the neighbours number
// three. Nothing unless all of `held` are neighbours and the ligands number four (or three, with the
// lone pair).
std::optional<std::vector<AtomId>> ligands_beside(const model::Topology& topology,
                                                  std::span<const std::int32_t> implicit, AtomId atom,
                                                  std::span<const AtomId> held) {
  const std::optional<std::int64_t> counted = hydrogens_of(topology, implicit, atom);
  if (!counted) return std::nullopt;
  const std::int64_t h = *counted;
  std::vector<AtomId> out;
  std::size_t found = 0;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (std::ranges::find(held, AtomId{e.neighbor}) != held.end()) {
      ++found;
    } else {
      out.push_back(e.neighbor);
    }
  }
  if (found != held.size()) return std::nullopt;
  const std::size_t neighbours = found + out.size();
  if (neighbours == 4 && h == 0) return out;
  if (neighbours == 3 && h <= 1) {
    out.push_back(atom);
    return out;
  }
  return std::nullopt;
}

// A bridgehead's ligands in the order its coupling reads them: the outer ligand (the centre itself
// for an implicit hydrogen or a lone pair), then its neighbours on the three bridges. Nothing when
// it has other ligands than these.
std::optional<std::array<AtomId, 4>> bridgehead_order(const model::Topology& topology,
                                                      std::span<const std::int32_t> implicit, AtomId head,
                                                      const std::array<AtomId, 3>& bridges) {
  const auto outer = ligands_beside(topology, implicit, head, bridges);
  if (!outer || outer->size() != 1) return std::nullopt;
  return std::array<AtomId, 4>{outer->front(), bridges[0], bridges[1], bridges[2]};
}

// Bridges between two centres: simple paths along ring bonds. The longest a small bicycle can use
// has eight bonds: a fused pair of a propellane (the bridgeheads bonded) leaves its other bridges at
// most seven atoms. A propellane's bridgeheads have four ring bonds each (the bond between them, two
// bridges and the third ring), so from a centre with fewer the walk stops at seven, more than any
// other small bicycle needs (five atoms beside two bridges of one close a ring of eight).
constexpr std::uint32_t k_bridge_bonds = 8;

// The bridges from one centre to the flagged atoms after it, each the atoms after the centre up to
// and including the far bridgehead, in a pool with their starts.
struct Bridges {
  std::vector<AtomId> atoms;
  std::vector<std::uint32_t> start;  // one more than there are bridges
  std::vector<std::uint64_t> end_atom;

  [[nodiscard]] std::span<const AtomId> bridge(std::size_t i) const {
    return std::span(atoms).subspan(start[i], start[i + 1] - start[i]);
  }
  // Atoms strictly between the two bridgeheads.
  [[nodiscard]] std::span<const AtomId> inside(std::size_t i) const {
    const std::span<const AtomId> b = bridge(i);
    return b.first(b.size() - 1);
  }
};

bool is_ring_bond(const MemberRows& bond_rings, BondId b) {
  return index(b) < bond_rings.row_count() && !bond_rings.row(index(b)).empty();
}

// A step of the walk along ring bonds: an atom, its neighbours and the next of them to try.
struct WalkStep {
  AtomId atom;
  std::span<const model::AdjacencyEntry> row;
  std::size_t next = 0;
};

// Every simple path from `centre` along ring bonds of up to `max_bonds` bonds that ends at a
// flagged atom numbered above it, into `out`; paths run on through flagged atoms. The rows are the
// caller's, so that one search over many centres allocates them once.
void bridges_from(const model::Topology& topology, const MemberRows& bond_rings, AtomId centre,
                  std::span<const std::uint8_t> flagged, std::vector<std::uint8_t>& on_path, std::uint32_t max_bonds,
                  Bridges& out, std::vector<AtomId>& path, std::vector<WalkStep>& stack) {
  out.atoms.clear();
  out.start.assign(1, 0);
  out.end_atom.clear();
  path.clear();
  stack.assign(1, {centre, topology.neighbors(centre), 0});
  on_path[index(centre)] = 1;
  while (!stack.empty()) {
    WalkStep& top = stack.back();
    const std::span<const model::AdjacencyEntry> row = top.row;
    if (top.next == row.size() || stack.size() > max_bonds) {
      on_path[index(top.atom)] = 0;
      stack.pop_back();
      if (!path.empty()) path.pop_back();
      continue;
    }
    const model::AdjacencyEntry e = row[top.next++];
    const AtomId next = e.neighbor;
    if (on_path[index(next)] != 0 || !is_ring_bond(bond_rings, e.bond)) continue;
    path.push_back(next);
    if (index(next) > index(centre) && flagged[index(next)] != 0) {
      out.atoms.insert(out.atoms.end(), path.begin(), path.end());
      out.start.push_back(static_cast<std::uint32_t>(out.atoms.size()));
      out.end_atom.push_back(index(next));
    }
    on_path[index(next)] = 1;
    stack.push_back({next, topology.neighbors(next), 0});
  }
}

bool share_inside(std::span<const AtomId> x, std::span<const AtomId> y) {
  return std::ranges::any_of(x, [&](AtomId a) { return std::ranges::find(y, a) != y.end(); });
}

// A small bicycle: its bridgeheads, the atoms of its three bridges between them (a bond is a bridge
// without atoms) and each bridgehead's ligands in the order its coupling reads them.
struct Bicycle {
  AtomId near{}, far{};
  std::array<std::span<const AtomId>, 3> inside{};
  std::array<AtomId, 4> near_order{}, far_order{};
  std::uint64_t atoms = 0;
};

// Where the couplings go: each pair once per sense (bicycles that agree say the same, and two that
// disagree leave the cage as no geometry builds it).
class Couplings {
 public:
  explicit Couplings(std::vector<BridgeheadCoupling>& out) : out_(out) {}

  // Two centres read in the orders given: `same_sense` when the geometry has the two orders turn
  // the same way.
  void add(const model::Topology& topology, AtomId a, std::span<const AtomId> order_a, AtomId b,
           std::span<const AtomId> order_b, bool same_sense) {
    const std::optional<bool> odd_a = odd_against_tag_order(topology, a, order_a);
    const std::optional<bool> odd_b = odd_against_tag_order(topology, b, order_b);
    if (!odd_a || !odd_b || a == b) return;
    const bool same_tag = (*odd_a == *odd_b) == same_sense;
    const auto key = std::tuple(std::min(index(a), index(b)), std::max(index(a), index(b)), same_tag);
    if (!seen_.insert(key).second) return;
    out_.push_back({a, b, same_tag});
  }

 private:
  std::vector<BridgeheadCoupling>& out_;
  std::set<std::tuple<std::uint64_t, std::uint64_t, bool>> seen_;
};

// Atoms off a bicycle that an atom's ligand reaches along ring bonds without touching the bicycle,
// with the fewest atoms on the way (the ligand's own included), up to `limit` of them; then the
// bicycle atoms reached in one step more. The bicycle atoms are flagged in `on_bicycle`.
std::vector<std::pair<AtomId, std::uint64_t>> reached_on_bicycle(const model::Topology& topology,
                                                                 const MemberRows& bond_rings, AtomId from,
                                                                 AtomId ligand,
                                                                 std::span<const std::uint8_t> on_bicycle,
                                                                 std::uint64_t limit) {
  std::vector<std::pair<AtomId, std::uint64_t>> out;
  if (on_bicycle[index(ligand)] != 0) return out;
  std::vector<std::pair<AtomId, std::uint64_t>> queue{{ligand, 1}};
  std::vector<AtomId> seen{from, ligand};
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const auto [atom, atoms] = queue[head];
    for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
      const AtomId next = e.neighbor;
      if (!is_ring_bond(bond_rings, e.bond) || std::ranges::find(seen, next) != seen.end()) continue;
      seen.push_back(next);
      if (on_bicycle[index(next)] != 0) {
        out.emplace_back(next, atoms);
      } else if (atoms < limit) {
        queue.emplace_back(next, atoms + 1);
      }
    }
  }
  return out;
}

// Centres on a bridge of a small bicycle whose ligand off it reaches an atom inside another bridge:
// the ligand makes, with the two halves of each bridge, a bicycle of its own, and where that one is
// small too it cannot go round the bridge, so lies on the side of the bridge it reaches. Looking
// from the near bridgehead's outer ligand, that bridgehead's bridges turn one way; an atom on the
// first bridge, read from its other ligand off the bicycle, then its neighbours towards the near
// and the far bridgehead, then the ligand reaching the second bridge, turns the same way. So the
// atom is coupled to the near bridgehead (a quinuclidine with a ring fused across two of its
// bridges, whose two bridge atoms are coupled to each other as bridgeheads of a second bicycle).
void couple_bridge_atoms(const model::Topology& topology, std::span<const std::int32_t> implicit,
                         const MemberRows& bond_rings, std::span<const std::uint8_t> centres, const Bicycle& cycle,
                         std::vector<std::uint8_t>& on_bicycle, Couplings& couplings) {
  const auto centre = [&](AtomId a) { return index(a) < centres.size() && centres[index(a)] != 0; };
  // Which bridge an atom of the bicycle lies inside (0 to 2, or 3 for a bridgehead) and where on it.
  const auto bridge_of = [&](AtomId a) {
    for (std::size_t b = 0; b < 3; ++b)
      if (const auto at = std::ranges::find(cycle.inside[b], a); at != cycle.inside[b].end())
        return std::pair(b, static_cast<std::size_t>(at - cycle.inside[b].begin()));
    return std::pair(std::size_t{3}, std::size_t{0});
  };
  on_bicycle[index(cycle.near)] = on_bicycle[index(cycle.far)] = 1;
  for (const auto& bridge : cycle.inside)
    for (AtomId a : bridge) on_bicycle[index(a)] = 1;
  for (std::size_t x = 0; x < 3; ++x) {
    const std::span<const AtomId> along = cycle.inside[x];
    for (std::size_t t = 0; t < along.size(); ++t) {
      const AtomId c = along[t];
      if (!centre(c)) continue;
      const std::array<AtomId, 2> held{t == 0 ? cycle.near : along[t - 1],
                                       t + 1 == along.size() ? cycle.far : along[t + 1]};
      const auto off = ligands_beside(topology, implicit, c, held);
      if (!off || off->size() != 2) continue;
      for (std::size_t side = 0; side < 2; ++side) {
        const AtomId ligand = (*off)[side], other = (*off)[1 - side];
        if (ligand == c) continue;
        const std::array<AtomId, 4> order_c{other, held[0], held[1], ligand};
        // The fewest atoms a ligand's way to another bridge may take for the bicycle it makes to be
        // small: the bicycle without the third bridge, and those atoms.
        std::uint64_t shortest = k_bridged_limit;
        for (std::size_t y = 0; y < 3; ++y)
          if (y != x) shortest = std::min(shortest, cycle.atoms - cycle.inside[3 - x - y].size());
        const std::uint64_t limit = shortest < k_bridged_limit ? k_bridged_limit - shortest : 0;
        std::optional<std::size_t> towards;
        bool both = false;
        for (const auto& [hit, atoms] : reached_on_bicycle(topology, bond_rings, c, ligand, on_bicycle, limit)) {
          const auto [y, u] = bridge_of(hit);
          if (y == 3 || y == x) continue;
          // The ligand's bicycle: its way to the hit, and the two halves of the bridges through the
          // near and the far bridgehead.
          const std::uint64_t by_near = t + 1 + u, by_far = along.size() + cycle.inside[y].size() - t - u - 1;
          if (!bicycle_couples_bridgeheads({atoms, by_near, by_far})) continue;
          if (towards && *towards != y) both = true;
          towards = y;
        }
        if (!towards || both) continue;
        const std::size_t y = *towards, z = 3 - x - y;
        const std::array<AtomId, 4> order_near{cycle.near_order[0], cycle.near_order[1 + x], cycle.near_order[1 + y],
                                               cycle.near_order[1 + z]};
        couplings.add(topology, cycle.near, order_near, c, order_c, true);
      }
    }
  }
  on_bicycle[index(cycle.near)] = on_bicycle[index(cycle.far)] = 0;
  for (const auto& bridge : cycle.inside)
    for (AtomId a : bridge) on_bicycle[index(a)] = 0;
}

}  // namespace

bool bicycle_couples_bridgeheads(std::array<std::uint64_t, 3> bridges) noexcept {
  std::ranges::sort(bridges);
  const std::uint64_t ring = bridges[1] + bridges[2] + 2;
  if (bridges[0] == 0) return ring <= k_fused_ring_limit;
  return ring <= k_bridged_ring_limit && ring + bridges[0] <= k_bridged_limit;
}

// Looking from outside along the line through the two bridgeheads, the three bridges turn one way
// from the near bridgehead and the other way from the far one: with both outer ligands outside, the
// two read their bridges (in one order) with opposite senses. One turned in would read them alike.
// A bicycle is any three bridges between two centres that share no atom: its rings need not be
// among the smallest rings (the third ring of a bicycle two larger rings cut across).
std::vector<BridgeheadCoupling> small_bicycle_couplings(const model::Topology& topology,
                                                        std::span<const std::int32_t> implicit_hydrogens,
                                                        const SourceRingInfo& rings,
                                                        std::span<const std::uint8_t> centres) {
  std::vector<BridgeheadCoupling> out;
  Couplings couplings(out);
  const MemberRows atom_rings = rings.atom_members();
  const MemberRows bond_rings = rings.bond_members();
  const std::uint64_t n = topology.atom_count();
  // A bridgehead has three ring bonds at least, so lies in two rings at least.
  std::vector<std::uint8_t> heads(n, 0);
  bool any = false;
  for (std::uint64_t a = 0; a < n && a < centres.size() && a < atom_rings.row_count(); ++a) {
    heads[a] = static_cast<std::uint8_t>(centres[a] != 0 && atom_rings.row(a).size() >= 2);
    any = any || heads[a] != 0;
  }
  if (!any) return out;
  std::vector<std::uint8_t> on_path(n, 0), on_bicycle(n, 0);
  std::vector<std::size_t> to_end, order;
  Bridges bridges;
  std::vector<AtomId> path;
  std::vector<WalkStep> stack;
  for (std::uint64_t a = 0; a < n; ++a) {
    if (heads[a] == 0) continue;
    const AtomId centre{a};
    std::uint32_t ring_bonds = 0;
    for (const model::AdjacencyEntry& e : topology.neighbors(centre))
      if (is_ring_bond(bond_rings, e.bond)) ++ring_bonds;
    bridges_from(topology, bond_rings, centre, heads, on_path, ring_bonds >= 4 ? k_bridge_bonds : k_bridge_bonds - 1,
                 bridges, path, stack);
    const std::size_t count = bridges.end_atom.size();
    order.resize(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    // By far bridgehead, shortest bridges first, so that the search over three stops at the first
    // too large; bridges alike in both stay in the order the walk found them.
    std::ranges::sort(order, [&](std::size_t x, std::size_t y) {
      if (bridges.end_atom[x] != bridges.end_atom[y]) return bridges.end_atom[x] < bridges.end_atom[y];
      const std::size_t sx = bridges.bridge(x).size(), sy = bridges.bridge(y).size();
      return sx != sy ? sx < sy : x < y;
    });
    for (std::size_t lo = 0; lo < count;) {
      std::size_t hi = lo;
      while (hi < count && bridges.end_atom[order[hi]] == bridges.end_atom[order[lo]]) ++hi;
      const AtomId far{bridges.end_atom[order[lo]]};
      to_end.assign(order.begin() + static_cast<std::ptrdiff_t>(lo), order.begin() + static_cast<std::ptrdiff_t>(hi));
      lo = hi;
      if (to_end.size() < 3) continue;
      const auto inside = [&](std::size_t i) { return bridges.inside(to_end[i]); };
      const auto near_end = [&](std::size_t i) { return bridges.bridge(to_end[i]).front(); };
      const auto far_end = [&](std::size_t i) {
        const std::span<const AtomId> b = bridges.bridge(to_end[i]);
        return b.size() == 1 ? centre : b[b.size() - 2];
      };
      const std::size_t m = to_end.size();
      for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = i + 1; j < m; ++j) {
          if (inside(i).size() + inside(j).size() + 2 > k_bridged_limit) break;
          if (share_inside(inside(i), inside(j))) continue;
          for (std::size_t k = j + 1; k < m; ++k) {
            const std::uint64_t atoms = 2 + inside(i).size() + inside(j).size() + inside(k).size();
            if (atoms > k_bridged_limit) break;
            if (share_inside(inside(i), inside(k)) || share_inside(inside(j), inside(k))) continue;
            // Only a bond (the first bridge, the shortest) can be a bridge without atoms.
            const bool fused = inside(i).empty();
            const auto order_a =
                bridgehead_order(topology, implicit_hydrogens, centre, {near_end(i), near_end(j), near_end(k)});
            const auto order_b =
                bridgehead_order(topology, implicit_hydrogens, far, {far_end(i), far_end(j), far_end(k)});
            if (!order_a || !order_b) continue;
            // A fused pair too large to couple alone still does as two rings of a propellane: the
            // outer ligands of its bridgeheads close a third ring around the shared bond, and
            // turning one bridgehead would cross two bridges.
            const auto propellane = [&] {
              const AtomId outer_a = (*order_a)[0], outer_b = (*order_b)[0];
              if (outer_a == centre || outer_b == far) return false;
              const std::size_t smaller = std::min(inside(j).size(), inside(k).size());
              for (std::size_t r = 0; r < m; ++r) {
                if (r == i || r == j || r == k || near_end(r) != outer_a || far_end(r) != outer_b) continue;
                if (share_inside(inside(r), inside(j)) || share_inside(inside(r), inside(k))) continue;
                if (2 + inside(r).size() + smaller <= k_bridged_limit) return true;
              }
              return false;
            };
            const bool small = bicycle_couples_bridgeheads({inside(i).size(), inside(j).size(), inside(k).size()});
            // Two nitrogen bridgeheads have no turned form to hold: one turned into the cage inverts
            // back out. So their bicycle couples them wherever it holds them pyramidal at all, the
            // question that makes a conjugated one a centre.
            const auto held_nitrogen = [&](AtomId head, AtomId outer) {
              return outer == head && topology.atom(head).element.atomic_number() == k_nitrogen &&
                     hydrogens_of(topology, implicit_hydrogens, head) == 0 &&
                     is_small_bicycle_bridgehead(topology, head, rings);
            };
            const bool nitrogens = !small && held_nitrogen(centre, (*order_a)[0]) && held_nitrogen(far, (*order_b)[0]);
            if (!small && !nitrogens && !(fused && propellane())) continue;
            couplings.add(topology, centre, *order_a, far, *order_b, false);
            if (small && !fused) {
              const Bicycle cycle{.near = centre,
                                  .far = far,
                                  .inside = {inside(i), inside(j), inside(k)},
                                  .near_order = *order_a,
                                  .far_order = *order_b,
                                  .atoms = atoms};
              couple_bridge_atoms(topology, implicit_hydrogens, bond_rings, centres, cycle, on_bicycle, couplings);
            }
          }
        }
      }
    }
  }
  return out;
}

BridgeheadCages::BridgeheadCages(std::uint64_t atom_count, std::span<const BridgeheadCoupling> couplings)
    : root_(atom_count), inverted_(atom_count, 0), broken_(atom_count, 0) {
  for (std::uint64_t a = 0; a < atom_count; ++a) root_[a] = a;
  for (const BridgeheadCoupling& c : couplings) {
    if (index(c.first) >= atom_count || index(c.second) >= atom_count) continue;
    const auto [ra, ia] = find(index(c.first));
    const auto [rb, ib] = find(index(c.second));
    const bool opposite = !c.same_tag;
    if (ra == rb) {
      if ((ia != ib) != opposite) broken_[ra] = 1;
      continue;
    }
    // Joining rb under ra: rb's tag relative to ra's follows from the coupled pair's.
    root_[rb] = ra;
    inverted_[rb] = static_cast<std::uint8_t>((ia != ib) != opposite);
    broken_[ra] = static_cast<std::uint8_t>(broken_[ra] | broken_[rb]);
  }
}

std::optional<std::uint64_t> BridgeheadCages::cage_of(std::uint64_t atom) {
  if (atom >= root_.size()) return std::nullopt;
  const std::uint64_t r = find(atom).first;
  if (members_.empty()) {
    members_.assign(root_.size(), 0);
    for (std::uint64_t a = 0; a < root_.size(); ++a)
      if (root_[a] != a) members_[find(a).first] = 1;
  }
  if (broken_[r] != 0 || members_[r] == 0) return std::nullopt;
  return r;
}

std::pair<std::uint64_t, bool> BridgeheadCages::find(std::uint64_t atom) {
  bool flipped = false;
  while (root_[atom] != atom) {
    flipped = flipped != (inverted_[atom] != 0);
    atom = root_[atom];
  }
  return {atom, flipped};
}

std::span<const BridgeheadCoupling> KnownCouplings::of(const model::Topology& topology,
                                                       std::span<const std::int32_t> implicit_hydrogens,
                                                       const SourceRingInfo& rings) {
  const auto find = [&] {
    const MemberRows members = rings.atom_members();
    const std::uint64_t n = topology.atom_count();
    std::vector<std::uint8_t> heads(n, 0);
    for (std::uint64_t a = 0; a < n && a < members.row_count(); ++a)
      heads[a] = static_cast<std::uint8_t>(members.row(a).size() >= 2);
    return small_bicycle_couplings(topology, implicit_hydrogens, rings, heads);
  };
  if (!known_) {
    found_ = find();
    rings_ = &rings;
    hydrogens_ = implicit_hydrogens.data();
    hydrogen_count_ = implicit_hydrogens.size();
    known_ = true;
  }
  if (&rings == rings_ && implicit_hydrogens.data() == hydrogens_ && implicit_hydrogens.size() == hydrogen_count_)
    return found_;
  other_ = find();
  return other_;
}

namespace {

// A cage with a tag on one member at least: its members, each with the tag the cage's configuration
// that tagged member stands for gives it, whether a member is tagged against that configuration and
// whether every member is tagged.
struct MarkedCage {
  std::vector<std::uint64_t> members;
  std::vector<types::ChiralTag> allowed;
  bool impossible = false;
  bool complete = true;
};

bool is_tetrahedral(const model::Topology& topology, std::uint64_t a) {
  const types::ChiralTag t = topology.atom(AtomId{a}).properties.chiral_tag;
  return t == types::ChiralTag::TetrahedralCw || t == types::ChiralTag::TetrahedralCcw;
}

// The cages of bridgeheads (atoms in two rings at least) that carry a tag on a member; with
// `open_only`, none unless an atom that could be a member is left untagged. A member has three ring
// bonds: three bridges, or two and a ring to another bridge.
std::vector<MarkedCage> marked_cages(const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens,
                                     const SourceRingInfo& rings, bool open_only, KnownCouplings* known) {
  using types::ChiralTag;
  const std::uint64_t n = topology.atom_count();
  const MemberRows members = rings.atom_members();
  const MemberRows bond_rings = rings.bond_members();
  const std::uint64_t rows = std::min(n, members.row_count());
  // Most graphs have no tagged atom in two rings: they leave before the row of heads is made.
  bool tagged_head = false;
  for (std::uint64_t a = 0; a < rows && !tagged_head; ++a)
    tagged_head = is_tetrahedral(topology, a) && members.row(a).size() >= 2;
  if (!tagged_head) return {};
  std::vector<std::uint8_t> heads(n, 0);
  bool open_head = false;
  for (std::uint64_t a = 0; a < rows; ++a) {
    if (members.row(a).size() < 2) continue;
    heads[a] = 1;
    if (open_only && !open_head && !is_tetrahedral(topology, a) && !topology.atom(AtomId{a}).properties.is_aromatic) {
      std::size_t ring_bonds = 0;
      for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a}))
        if (is_ring_bond(bond_rings, e.bond)) ++ring_bonds;
      open_head = ring_bonds >= 3;
    }
  }
  if (open_only && !open_head) return {};
  std::vector<BridgeheadCoupling> own;
  if (known == nullptr) own = small_bicycle_couplings(topology, implicit_hydrogens, rings, heads);
  const std::span<const BridgeheadCoupling> couplings =
      known != nullptr ? known->of(topology, implicit_hydrogens, rings) : std::span<const BridgeheadCoupling>(own);
  if (couplings.empty()) return {};
  BridgeheadCages cages(n, couplings);
  std::vector<std::vector<std::uint64_t>> by_cage(n);
  for (std::uint64_t a = 0; a < n; ++a)
    if (heads[a] != 0)
      if (const std::optional<std::uint64_t> c = cages.cage_of(a)) by_cage[*c].push_back(a);
  const auto inverse = [](ChiralTag t) {
    return t == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
  };
  std::vector<MarkedCage> out;
  for (std::vector<std::uint64_t>& cage : by_cage) {
    const auto first_tagged = std::ranges::find_if(cage, [&](std::uint64_t a) { return is_tetrahedral(topology, a); });
    if (first_tagged == cage.end()) continue;
    // The tag of the cage's first atom that the first tagged member stands for.
    const ChiralTag seen = topology.atom(AtomId{*first_tagged}).properties.chiral_tag;
    const ChiralTag root_tag = cages.inverted_from_cage(*first_tagged) ? inverse(seen) : seen;
    MarkedCage marked;
    for (std::uint64_t a : cage) {
      const ChiralTag allowed = cages.inverted_from_cage(a) ? inverse(root_tag) : root_tag;
      marked.allowed.push_back(allowed);
      if (!is_tetrahedral(topology, a)) {
        marked.complete = false;
      } else if (topology.atom(AtomId{a}).properties.chiral_tag != allowed) {
        marked.impossible = true;
      }
    }
    marked.members = std::move(cage);
    out.push_back(std::move(marked));
  }
  return out;
}

// An unreadable value marks nothing.
bool unknown_value(const model::PropertyStore& props) {
  const auto read = read_unknown_stereo_property(props, std::nullopt, std::nullopt);
  return read && *read;
}

// Whether the record says the atom's configuration is unknown.
bool marked_unknown(const model::Topology& topology, AtomId atom) {
  const model::AtomProperties& p = topology.atom(atom).properties;
  if (p.unknown_stereo || unknown_value(p.props)) return true;
  return std::ranges::any_of(topology.neighbors(atom), [&](const model::AdjacencyEntry& e) {
    const model::Bond& b = topology.bond(e.bond);
    return b.order == types::BondOrder::Single && b.begin == atom &&
           (b.direction == types::BondDirection::Unknown || b.unknown_stereo || unknown_value(b.properties()));
  });
}

// Whether a cage member's ligands differ by constitution alone (`classes`), its hydrogens one
// ligand at most: such a bridgehead is a centre in its own right, labelled by its own branches,
// whatever the cage's symmetry does to the molecule.
bool centre_by_constitution(const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens,
                            std::span<const std::uint32_t> classes, std::uint64_t a) {
  const model::AtomProperties& p = topology.atom(AtomId{a}).properties;
  const std::int64_t implicit = a < implicit_hydrogens.size() ? std::max(implicit_hydrogens[a], 0) : 0;
  if (p.explicit_hydrogens + implicit > 1) return false;
  std::vector<std::uint32_t> seen;
  for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{a})) {
    const std::uint32_t c = classes[index(AtomId{e.neighbor})];
    if (std::ranges::find(seen, c) != seen.end()) return false;
    seen.push_back(c);
  }
  return true;
}

}  // namespace

std::vector<AtomId> idle_cage_marks(const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens,
                                    const SourceRingInfo& rings, KnownCouplings* known) {
  std::vector<AtomId> idle;
  std::optional<std::vector<std::uint64_t>> colours;
  std::optional<std::optional<std::vector<std::uint32_t>>> classes;
  for (const MarkedCage& cage : marked_cages(topology, implicit_hydrogens, rings, false, known)) {
    bool says_nothing = cage.impossible;
    if (!cage.impossible) {
      std::optional<model::Topology> completed;
      if (!cage.complete) {
        completed = topology.clone();
        for (std::size_t i = 0; i < cage.members.size(); ++i)
          if (!is_tetrahedral(topology, cage.members[i]))
            completed->mutable_atom_field(AtomId{cage.members[i]}, &model::AtomProperties::chiral_tag) =
                cage.allowed[i];
      }
      const model::Topology& judged = completed ? *completed : topology;
      if (!colours) colours = constitution_colours(topology, implicit_hydrogens, std::nullopt);
      // A cage the molecule's symmetry turns whole says nothing through its marks unless a tagged
      // member tells its own branches apart (norbornene's bridgeheads, 1S,4R): such marks are the
      // one configuration's labels, and the canonical order writes its mirror spelling alike.
      says_nothing = inverting_keeps_molecule_coloured(judged, *colours, cage.members);
      if (says_nothing) {
        if (!classes) classes = constitution_classes(topology, implicit_hydrogens);
        says_nothing = !*classes || std::ranges::none_of(cage.members, [&](std::uint64_t a) {
          return is_tetrahedral(topology, a) && centre_by_constitution(topology, implicit_hydrogens, **classes, a);
        });
      }
    }
    if (!says_nothing) continue;
    for (std::uint64_t a : cage.members)
      if (is_tetrahedral(topology, a)) idle.push_back(AtomId{a});
  }
  std::ranges::sort(idle);
  return idle;
}

std::vector<std::pair<AtomId, types::ChiralTag>> cage_members_left_open(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens, const SourceRingInfo& rings,
    bool unknown_marks_hold, KnownCouplings* known) {
  std::vector<std::pair<AtomId, types::ChiralTag>> out;
  // Every read molecule comes here: most have no cage, and leave before anything is allocated.
  const std::vector<MarkedCage> cages = marked_cages(topology, implicit_hydrogens, rings, true, known);
  if (cages.empty()) return out;
  // A member in an AND or OR group is known only relative to the group's others: an untagged member
  // set beside it would be read as absolute, so such a cage is left as written.
  std::vector<std::uint8_t> relative(topology.atom_count(), 0);
  for (const model::StereoGroup& group : topology.stereo_groups())
    if (group.kind != model::StereoGroupKind::Absolute)
      for (AtomId a : group.atoms)
        if (index(a) < relative.size()) relative[index(a)] = 1;
  for (const MarkedCage& cage : cages) {
    if (cage.impossible || cage.complete ||
        std::ranges::any_of(cage.members, [&](std::uint64_t a) { return relative[a] != 0; }))
      continue;
    // A member marked unknown leaves the cage's one configuration unknown: its tagged members lose
    // their tags too, as the record can hold no configuration of the cage that one member lacks.
    if (unknown_marks_hold &&
        std::ranges::any_of(cage.members, [&](std::uint64_t a) { return marked_unknown(topology, AtomId{a}); })) {
      for (std::uint64_t a : cage.members)
        if (is_tetrahedral(topology, a)) out.emplace_back(AtomId{a}, types::ChiralTag::Unspecified);
      continue;
    }
    for (std::size_t i = 0; i < cage.members.size(); ++i)
      if (!is_tetrahedral(topology, cage.members[i])) out.emplace_back(AtomId{cage.members[i]}, cage.allowed[i]);
  }
  return out;
}

}  // namespace quillmere::core
