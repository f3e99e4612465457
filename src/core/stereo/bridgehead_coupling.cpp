// Bridgeheads a small bicycle couples: two smallest rings sharing one path make a bicycle whose
// bridgeheads are the path's ends; each reads its outer ligand against its three bridges.
#include "quillmere/core/stereo/bridgehead_coupling.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include "quillmere/core/stereo/ring_stereo.hpp"
#include "quillmere/core/stereo/tetrahedral_sense.hpp"

namespace quillmere::core {
namespace {

constexpr std::uint64_t k_bridged_limit = 10;
constexpr std::uint64_t k_fused_limit = 6;

// A bridgehead's ligands in the order its coupling reads them: the outer ligand (the centre itself
// for an implicit hydrogen or a lone pair), then its neighbours on the first ring's own bridge, on
// the second ring's and on the shared path. Nothing when it has other ligands than these.
std::optional<std::array<AtomId, 4>> bridgehead_order(const model::Topology& topology,
                                                      std::span<const std::int32_t> implicit, AtomId head,
                                                      AtomId own_first, AtomId own_second, AtomId shared) {
  const model::Atom& atom = topology.atom(head);
  std::int64_t h = atom.properties.explicit_hydrogens;
  if (!atom.properties.no_implicit) {
    if (index(head) >= implicit.size() || implicit[index(head)] < 0) return std::nullopt;
    h += implicit[index(head)];
  }
  std::optional<AtomId> outer;
  std::uint32_t bridges = 0;
  for (const model::AdjacencyEntry& e : topology.neighbors(head)) {
    if (e.neighbor == own_first || e.neighbor == own_second || e.neighbor == shared) {
      ++bridges;
    } else if (outer) {
      return std::nullopt;
    } else {
      outer = e.neighbor;
    }
  }
  if (bridges != 3) return std::nullopt;
  if (outer) {
    if (h != 0) return std::nullopt;
  } else if (h > 1) {
    return std::nullopt;
  }
  return std::array<AtomId, 4>{outer.value_or(head), own_first, own_second, shared};
}

}  // namespace

bool bicycle_couples_bridgeheads(std::uint64_t atoms, bool bridged) noexcept {
  return atoms <= (bridged ? k_bridged_limit : k_fused_limit);
}

// Looking from outside along the line through the two bridgeheads, the three bridges turn one way
// from the near bridgehead and the other way from the far one: with both outer ligands outside, the
// two read their bridges (in one order) with opposite senses. One turned in would read them alike.
std::vector<BridgeheadCoupling> small_bicycle_couplings(const model::Topology& topology,
                                                        std::span<const std::int32_t> implicit_hydrogens,
                                                        const SourceRingInfo& rings,
                                                        std::span<const std::uint8_t> centres) {
  std::vector<BridgeheadCoupling> out;
  const CompactIndexRows& atom_rings = rings.atom_rings();
  const MemberRows members = rings.atom_members();
  const auto centre = [&](std::uint64_t a) { return a < centres.size() && centres[a] != 0; };
  // Ring pairs through a flagged atom in two rings: only they can couple one.
  std::set<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (std::uint64_t a = 0; a < topology.atom_count() && a < members.row_count(); ++a) {
    if (!centre(a)) continue;
    const auto row = members.row(a);
    for (std::size_t i = 0; i < row.size(); ++i) {
      for (std::size_t j = i + 1; j < row.size(); ++j)
        if (row[i] != row[j]) pairs.emplace(std::min(row[i], row[j]), std::max(row[i], row[j]));
    }
  }
  std::vector<std::uint32_t> second_at(topology.atom_count(), 0);  // 1 + position in the second ring
  for (const auto& [r1, r2] : pairs) {
    const auto first = atom_rings.row(r1);
    const auto second = atom_rings.row(r2);
    const std::size_t n1 = first.size(), n2 = second.size();
    for (std::size_t p = 0; p < n2; ++p) second_at[second[p]] = static_cast<std::uint32_t>(p + 1);
    const auto shared = [&](std::size_t p) { return second_at[first[p % n1]] != 0; };
    // The shared atoms must be one run of the first ring, of two atoms at least and not all of it.
    std::size_t count = 0, starts = 0, start = 0;
    for (std::size_t p = 0; p < n1; ++p) {
      if (!shared(p)) continue;
      ++count;
      if (!shared(p + n1 - 1)) {
        ++starts;
        start = p;
      }
    }
    const bool bicycle = starts == 1 && count >= 2 && count < n1 && count < n2;
    const std::uint64_t atoms = n1 + n2 - count;
    const bool small = bicycle_couples_bridgeheads(atoms, count >= 3);
    // A fused pair too large to couple alone still does as two rings of a propellane: the outer
    // ligands of its bridgeheads close a third ring around the shared bond, and turning one
    // bridgehead would cross two bridges.
    if (bicycle && (small || (count == 2 && bicycle_couples_bridgeheads(atoms, true)))) {
      const std::size_t end = (start + count - 1) % n1;
      const AtomId a{first[start]}, b{first[end]};
      if (centre(index(a)) && centre(index(b))) {
        const AtomId a_shared{first[(start + 1) % n1]}, a_own{first[(start + n1 - 1) % n1]};
        const AtomId b_shared{first[(end + n1 - 1) % n1]}, b_own{first[(end + 1) % n1]};
        // On the second ring, the neighbour that is not on the shared path.
        const auto other_own = [&](AtomId head, AtomId on_path) {
          const std::size_t p = second_at[index(head)] - 1;
          const AtomId before{second[(p + n2 - 1) % n2]};
          return before == on_path ? AtomId{second[(p + 1) % n2]} : before;
        };
        const auto order_a = bridgehead_order(topology, implicit_hydrogens, a, a_own, other_own(a, a_shared), a_shared);
        const auto order_b = bridgehead_order(topology, implicit_hydrogens, b, b_own, other_own(b, b_shared), b_shared);
        const auto propellane = [&] {
          const AtomId outer_a = (*order_a)[0], outer_b = (*order_b)[0];
          if (outer_a == a || outer_b == b) return false;
          for (std::uint64_t r : members.row(index(a))) {
            if (r == r1 || r == r2) continue;
            const auto ring = atom_rings.row(r);
            if (!bicycle_couples_bridgeheads(ring.size() + std::min(n1, n2) - 2, true)) continue;
            const auto has = [&](AtomId x) { return std::ranges::find(ring, index(x)) != ring.end(); };
            if (has(b) && has(outer_a) && has(outer_b)) return true;
          }
          return false;
        };
        if (order_a && order_b && (small || propellane())) {
          const std::optional<bool> odd_a = odd_against_tag_order(topology, a, *order_a);
          const std::optional<bool> odd_b = odd_against_tag_order(topology, b, *order_b);
          if (odd_a && odd_b) out.push_back({a, b, *odd_a != *odd_b});
        }
      }
    }
    for (std::size_t p = 0; p < n2; ++p) second_at[second[p]] = 0;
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

std::vector<AtomId> idle_cage_marks(const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens,
                                    const SourceRingInfo& rings) {
  using types::ChiralTag;
  const std::uint64_t n = topology.atom_count();
  const MemberRows members = rings.atom_members();
  const auto tetrahedral = [&](std::uint64_t a) {
    const ChiralTag t = topology.atom(AtomId{a}).properties.chiral_tag;
    return t == ChiralTag::TetrahedralCw || t == ChiralTag::TetrahedralCcw;
  };
  // Bridgeheads lie in two rings at least; without a tag on one there is nothing to drop.
  std::vector<std::uint8_t> heads(n, 0);
  bool tagged_head = false;
  for (std::uint64_t a = 0; a < n && a < members.row_count(); ++a) {
    if (members.row(a).size() < 2) continue;
    heads[a] = 1;
    tagged_head = tagged_head || tetrahedral(a);
  }
  if (!tagged_head) return {};
  const std::vector<BridgeheadCoupling> couplings = small_bicycle_couplings(topology, implicit_hydrogens, rings, heads);
  if (couplings.empty()) return {};
  BridgeheadCages cages(n, couplings);
  std::vector<std::vector<std::uint64_t>> by_cage(n);
  for (std::uint64_t a = 0; a < n; ++a)
    if (heads[a] != 0)
      if (const std::optional<std::uint64_t> c = cages.cage_of(a)) by_cage[*c].push_back(a);
  const auto inverse = [](ChiralTag t) {
    return t == ChiralTag::TetrahedralCw ? ChiralTag::TetrahedralCcw : ChiralTag::TetrahedralCw;
  };
  std::vector<AtomId> idle;
  std::optional<std::vector<std::uint64_t>> colours;
  for (const std::vector<std::uint64_t>& cage : by_cage) {
    const auto first_tagged = std::ranges::find_if(cage, tetrahedral);
    if (first_tagged == cage.end()) continue;
    // The tag of the cage's first atom that the first tagged member stands for.
    const ChiralTag seen = topology.atom(AtomId{*first_tagged}).properties.chiral_tag;
    const ChiralTag root_tag = cages.inverted_from_cage(*first_tagged) ? inverse(seen) : seen;
    const auto allowed = [&](std::uint64_t a) { return cages.inverted_from_cage(a) ? inverse(root_tag) : root_tag; };
    bool impossible = false;
    bool complete = true;
    for (std::uint64_t a : cage) {
      if (!tetrahedral(a)) {
        complete = false;
      } else if (topology.atom(AtomId{a}).properties.chiral_tag != allowed(a)) {
        impossible = true;
      }
    }
    bool says_nothing = impossible;
    if (!impossible) {
      std::optional<model::Topology> completed;
      if (!complete) {
        completed = topology.clone();
        for (std::uint64_t a : cage)
          if (!tetrahedral(a))
            completed->mutable_atom_field(AtomId{a}, &model::AtomProperties::chiral_tag) = allowed(a);
      }
      const model::Topology& judged = completed ? *completed : topology;
      if (!colours) colours = constitution_colours(topology, implicit_hydrogens, std::nullopt);
      says_nothing = inverting_keeps_molecule_coloured(judged, *colours, cage);
    }
    if (!says_nothing) continue;
    for (std::uint64_t a : cage)
      if (tetrahedral(a)) idle.push_back(AtomId{a});
  }
  std::ranges::sort(idle);
  return idle;
}

}  // namespace quillmere::core
