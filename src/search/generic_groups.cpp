// Generic groups: the label table, the chain and ring-system walkers and the 34 checks built on them.
#include "quillmere/search/generic_groups.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/rings/ring_graph_view.hpp"

namespace quillmere::search {

namespace {

using types::BondOrder;

// The ring information a check reads: the target's when it is good enough, else its own.
struct GroupRings {
  // Points either at the target's own table or into `owned` of the same object. A filled
  // GroupRings must therefore not be copied or moved, since the copy's pointer would still name
  // the old object's member.
  const core::SourceRingInfo* rings = nullptr;
  std::optional<core::SourceRingInfo> owned{};
};

// Borrows the target's rings when their find-type code is high enough: any nonzero code for chain
// checks, 2 or more for ring systems. With code 1, a chain check borrows and a ring-system check
// computes its own. A failed computation returns false, which the callers report as no match.
bool ring_info_for(const MatchTarget& target, bool ring_system, GroupRings& out) {
  const core::SourceRingInfo* r = target.ring_info;
  const auto code = r ? static_cast<std::uint8_t>(r->find_type()) : 0;
  if (r != nullptr && r->initialized() && (ring_system ? code >= 2 : code != 0)) {
    out.rings = r;
    return true;
  }
  const auto view = core::RingGraphView::of(*target.topology);
  auto computed = ring_system ? core::find_ring_info(view) : core::compute_ring_info_for_graph(view);
  if (!computed) return false;
  out.owned = *std::move(computed);
  out.rings = &*out.owned;
  return true;
}

// Holds references only, so the target and the GroupRings behind `rings` must outlive it.
struct Ctx {
  const MatchTarget& target;
  const core::SourceRingInfo& rings;

  // Unchecked indexing: both walkers compare `start` with the atom count before calling this.
  [[nodiscard]] const model::Atom& atom(std::uint64_t a) const { return target.topology->atoms()[a]; }
  [[nodiscard]] const model::Bond& bond(std::uint64_t b) const { return target.topology->bonds()[b]; }
  [[nodiscard]] std::uint8_t z(std::uint64_t a) const { return atom(a).element.atomic_number(); }
  // An atom past the last membership row counts as lying in no ring, so a short table is not read
  // out of range.
  [[nodiscard]] bool atom_in_ring(std::uint64_t a) const {
    return a < rings.atom_members().row_count() && !rings.atom_members().row(a).empty();
  }
  [[nodiscard]] bool bond_in_ring(std::uint64_t b) const {
    return b < rings.bond_members().row_count() && !rings.bond_members().row(b).empty();
  }
};

using AtomTest = bool (*)(const Ctx&, std::uint64_t);
using BondTest = bool (*)(const Ctx&, std::uint64_t);

bool not_hydrogen(const Ctx& c, std::uint64_t a) { return c.z(a) != 1; }
bool carbon(const Ctx& c, std::uint64_t a) { return c.z(a) == 6; }
bool not_carbon(const Ctx& c, std::uint64_t a) { return c.z(a) != 6; }
// Atomic number 0 passes here as well, because only hydrogen and carbon are excluded.
bool hetero(const Ctx& c, std::uint64_t a) { return c.z(a) != 1 && c.z(a) != 6; }
bool aromatic_atom(const Ctx& c, std::uint64_t a) { return c.atom(a).properties.is_aromatic; }
bool aromatic_carbon(const Ctx& c, std::uint64_t a) { return carbon(c, a) && aromatic_atom(c, a); }
bool aliphatic_carbon(const Ctx& c, std::uint64_t a) { return carbon(c, a) && !aromatic_atom(c, a); }
bool aliphatic_c_or_h(const Ctx& c, std::uint64_t a) { return !aromatic_atom(c, a) && (c.z(a) == 1 || c.z(a) == 6); }
bool atom_in_ring(const Ctx& c, std::uint64_t a) { return c.atom_in_ring(a); }
bool acyclic(const Ctx& c, std::uint64_t a) { return !c.atom_in_ring(a); }
bool acyclic_c_or_h(const Ctx& c, std::uint64_t a) { return (c.z(a) == 1 || c.z(a) == 6) && acyclic(c, a); }

// Both the order and the flag are read: a bond stored as Single but flagged aromatic is refused.
bool single_non_aromatic(const Ctx& c, std::uint64_t b) {
  return c.bond(b).order == BondOrder::Single && !c.bond(b).is_aromatic;
}
bool single_acyclic(const Ctx& c, std::uint64_t b) { return single_non_aromatic(c, b) && !c.bond_in_ring(b); }
// The order is a template argument so that each instance is a plain function that fits a BondTest
// pointer.
template <BondOrder K>
bool single_or_k_acyclic(const Ctx& c, std::uint64_t b) {
  const model::Bond& bond = c.bond(b);
  return (bond.order == BondOrder::Single || bond.order == K) && !bond.is_aromatic && !c.bond_in_ring(b);
}
template <BondOrder K>
bool order_is(const Ctx& c, std::uint64_t b) {
  return c.bond(b).order == K;
}
bool aromatic_bond(const Ctx& c, std::uint64_t b) {
  return c.bond(b).order == BondOrder::Aromatic || c.bond(b).is_aromatic;
}
bool bond_in_ring(const Ctx& c, std::uint64_t b) { return c.bond_in_ring(b); }

// A null test asks for nothing. The `all_` tests must hold for every atom or bond walked, while
// the `some_` tests need one success anywhere in the walk.
struct ChainTests {
  AtomTest all_atoms = nullptr;
  BondTest all_bonds = nullptr;
  AtomTest some_atom = nullptr;
  BondTest some_bond = nullptr;
};

// Breadth-first walk in which `mask` is both the barrier around the match and the visited set; it
// needs one entry per atom. A masked neighbour is skipped before any test, so the bond attaching
// the group to the match is never judged, and a chain that meets the match again simply stops
// there. An early false leaves the mask partly filled.
bool chain_walk(const Ctx& c, std::uint64_t start, std::vector<std::uint8_t>& mask, ChainTests t) {
  if (start >= c.target.topology->atom_count()) return false;
  if (t.all_atoms && !t.all_atoms(c, start)) return false;
  std::deque<std::uint64_t> queue{start};
  bool some_atom = t.some_atom == nullptr;
  bool some_bond = t.some_bond == nullptr;
  while (!queue.empty()) {
    const std::uint64_t a = queue.front();
    queue.pop_front();
    if (!some_atom) some_atom = t.some_atom(c, a);
    // Marked when taken from the queue, not when added, so that ring-closing bonds are tested too.
    // In a triangle 0-1-2 started at 0, atoms 1 and 2 are queued together; when 1 is taken, 2 is
    // still unmarked and bond 1-2 is examined. Marking on queueing would skip that bond. An atom
    // may be queued twice, with the same test results.
    mask[a] = 1;
    for (const auto& e : c.target.topology->neighbors(AtomId{a})) {
      const std::uint64_t n = index(e.neighbor);
      if (mask[n]) continue;
      if (t.all_atoms && !t.all_atoms(c, n)) return false;
      if (t.all_bonds && !t.all_bonds(c, index(e.bond))) return false;
      if (!some_bond) some_bond = t.some_bond(c, index(e.bond));
      queue.push_back(n);
    }
  }
  // A start atom with no unmasked neighbour has no bond to offer, so a required `some_bond` fails
  // for it.
  return some_atom && some_bond;
}

// `all_atoms`, `all_bonds` and `unsaturated` apply to each ring separately; `some_atom` is asked
// once of the whole ring system.
struct RingTests {
  AtomTest all_atoms = nullptr;
  BondTest all_bonds = nullptr;
  bool unsaturated = false;
  AtomTest some_atom = nullptr;
};

// A ring that runs through a masked atom other than `start` fails outright, unlike a chain, which
// stops at the mask. `start` is exempt because it may itself belong to the match.
bool ring_passes(const Ctx& c, std::uint64_t ring, std::uint64_t start, const std::vector<std::uint8_t>& mask,
                 RingTests t) {
  for (std::uint64_t a : c.rings.atom_rings().row(ring)) {
    if (a != start && mask[a]) return false;
    if (t.all_atoms && !t.all_atoms(c, a)) return false;
  }
  // Begins true when unsaturation is not asked for, so the final return then depends on the other
  // tests alone.
  bool unsaturated = !t.unsaturated;
  for (std::uint64_t b : c.rings.bond_rings().row(ring)) {
    if (t.all_bonds && !t.all_bonds(c, b)) return false;
    if (!unsaturated) unsaturated = c.bond(b).order == BondOrder::Double || aromatic_bond(c, b);
  }
  return unsaturated;
}

// Takes the first listed ring that holds `start`, then adds rings fused to it. One failing ring
// rejects the whole system. The mask is only read here.
bool ring_system_walk(const Ctx& c, std::uint64_t start, const std::vector<std::uint8_t>& mask, RingTests t) {
  if (start >= c.target.topology->atom_count()) return false;
  if (t.all_atoms && !t.all_atoms(c, start)) return false;
  if (!c.atom_in_ring(start)) return false;
  const core::CompactIndexRows& rings = c.rings.atom_rings();
  std::optional<std::uint64_t> first;
  for (std::uint64_t r = 0; r < rings.row_count() && !first; ++r)
    if (std::ranges::find(rings.row(r), start) != rings.row(r).end()) first = r;
  if (!first || !ring_passes(c, *first, start, mask, t)) return false;
  std::vector<std::uint8_t> in_system(c.target.topology->atom_count(), 0);
  for (std::uint64_t a : rings.row(*first)) in_system[a] = 1;
  for (std::uint64_t r = 0; r < rings.row_count(); ++r) {
    if (r == *first) continue;
    const auto shared = std::ranges::count_if(rings.row(r), [&](std::uint64_t a) { return in_system[a] != 0; });
    // Fusion needs two shared atoms. Two six-membered rings with a common bond are joined; spiro
    // rings, which share one atom, are not, and the second ring is then left untested.
    if (shared < 2) continue;
    if (!ring_passes(c, r, start, mask, t)) return false;
    // Later rings are compared with the grown set. With rings {0..5}, {4..9} and {8..13} in that
    // order, the third shares nothing with the first but joins through atoms 8 and 9 of the
    // second.
    for (std::uint64_t a : rings.row(r)) in_system[a] = 1;
  }
  if (t.some_atom == nullptr) return true;
  // Looks at every ring of the system, so a heteroatom in a ring fused to the start atom's ring is
  // enough.
  for (std::uint64_t a = 0; a < in_system.size(); ++a)
    if (in_system[a] && t.some_atom(c, a)) return true;
  return false;
}

bool chain_check(const MatchTarget& target, std::uint64_t start, std::vector<std::uint8_t>& mask, ChainTests t) {
  GroupRings rings;
  if (!ring_info_for(target, false, rings)) return false;
  return chain_walk(Ctx{target, *rings.rings}, start, mask, t);
}

// `system_rings` selects the stricter rule of ring_info_for. The local GroupRings stays alive for
// the whole walk, which reads it by reference.
bool ring_check(const MatchTarget& target, std::uint64_t start, const std::vector<std::uint8_t>& mask, RingTests t,
                bool system_rings = true) {
  GroupRings rings;
  if (!ring_info_for(target, system_rings, rings)) return false;
  return ring_system_walk(Ctx{target, *rings.rings}, start, mask, t);
}

// Fields go by position: all atoms, all bonds, some atom, some bond. The third demands a carbon,
// so a lone hydrogen is not an alkyl.
constexpr ChainTests k_alkyl{aliphatic_c_or_h, single_acyclic, carbon, nullptr};

using Mask = std::vector<std::uint8_t>;

// The mask comes by value in these checks because chain_walk writes into it.
bool group(const MatchTarget& t, std::uint64_t s, Mask m) {
  return chain_check(t, s, m, {nullptr, nullptr, not_hydrogen, nullptr});
}
// The ring bond must lie between walked atoms; one leading to a masked atom does not count.
bool group_star(const MatchTarget& t, std::uint64_t s, Mask m) {
  return chain_check(t, s, m, {nullptr, nullptr, not_hydrogen, bond_in_ring});
}
bool alkyl(const MatchTarget& t, std::uint64_t s, Mask m) { return chain_check(t, s, m, k_alkyl); }
// Without the carbon requirement a lone hydrogen passes the walk itself, so its table row needs no
// hydrogen flag.
bool alkyl_h(const MatchTarget& t, std::uint64_t s, Mask m) {
  return chain_check(t, s, m, {aliphatic_c_or_h, single_acyclic, nullptr, nullptr});
}
// The double bond must be inside the substituent: a carbon attached to the match by a double bond,
// with only single bonds beyond, fails.
bool alkenyl(const MatchTarget& t, std::uint64_t s, Mask m) {
  return chain_check(t, s, m,
                     {aliphatic_c_or_h, single_or_k_acyclic<BondOrder::Double>, nullptr, order_is<BondOrder::Double>});
}
bool alkynyl(const MatchTarget& t, std::uint64_t s, Mask m) {
  return chain_check(t, s, m,
                     {aliphatic_c_or_h, single_or_k_acyclic<BondOrder::Triple>, nullptr, order_is<BondOrder::Triple>});
}
// The alkyl walk begins at the atom beyond the oxygen, so the oxygen must already be masked.
// Otherwise the walk would return to it and fail on atomic number 8.
bool alkoxy(const MatchTarget& target, std::uint64_t start, Mask mask) {
  const model::Topology& topo = *target.topology;
  if (start >= topo.atom_count() || topo.atoms()[start].element.atomic_number() != 8) return false;
  const auto row = topo.neighbors(AtomId{start});
  if (row.size() != 2) return false;
  std::uint64_t next = index(row[0].neighbor);
  // A masked first neighbour is the match side, so the second is tried; if both are masked, no
  // substituent remains.
  if (mask[next]) {
    next = index(row[1].neighbor);
    if (mask[next]) return false;
  }
  return chain_check(target, next, mask, k_alkyl);
}
bool acyclic_group(const MatchTarget& t, std::uint64_t s, Mask m) {
  return chain_check(t, s, m, {acyclic, nullptr, not_hydrogen, nullptr});
}
bool acyclic_h(const MatchTarget& t, std::uint64_t s, Mask m) {
  return chain_check(t, s, m, {acyclic, nullptr, nullptr, nullptr});
}
bool carboacyclic(const MatchTarget& t, std::uint64_t s, Mask m) {
  return chain_check(t, s, m, {acyclic_c_or_h, nullptr, carbon, nullptr});
}
bool carboacyclic_h(const MatchTarget& t, std::uint64_t s, Mask m) {
  return chain_check(t, s, m, {acyclic_c_or_h, nullptr, nullptr, nullptr});
}
bool heteroacyclic(const MatchTarget& t, std::uint64_t s, Mask m) {
  return chain_check(t, s, m, {acyclic, nullptr, hetero, nullptr});
}
// Cyclic takes its ring information by the rule of the chain checks.
bool cyclic(const MatchTarget& t, std::uint64_t s, Mask m) {
  return ring_check(t, s, m, {atom_in_ring, nullptr, false, nullptr}, false);
}
bool carbocyclic(const MatchTarget& t, std::uint64_t s, Mask m) {
  return ring_check(t, s, m, {carbon, nullptr, false, nullptr});
}
bool carbocycloalkyl(const MatchTarget& t, std::uint64_t s, Mask m) {
  return ring_check(t, s, m, {aliphatic_carbon, single_non_aromatic, false, nullptr});
}
// Each ring needs a double or aromatic bond of its own, and a shared fusion bond counts for both
// rings. Cyclohexene fused to cyclohexane through a single bond fails on the second ring.
bool carbocycloalkenyl(const MatchTarget& t, std::uint64_t s, Mask m) {
  return ring_check(t, s, m, {carbon, nullptr, true, nullptr});
}
bool carboaryl(const MatchTarget& t, std::uint64_t s, Mask m) {
  return ring_check(t, s, m, {aromatic_carbon, aromatic_bond, false, nullptr});
}
bool heterocyclic(const MatchTarget& t, std::uint64_t s, Mask m) {
  return ring_check(t, s, m, {nullptr, nullptr, false, hetero});
}
bool heteroaryl(const MatchTarget& t, std::uint64_t s, Mask m) {
  return ring_check(t, s, m, {aromatic_atom, aromatic_bond, false, hetero});
}
bool no_carbon_ring(const MatchTarget& t, std::uint64_t s, Mask m) {
  return ring_check(t, s, m, {not_carbon, nullptr, false, nullptr});
}

// Most H rows reuse the plain check and set the flag. AlkylH, AcyclicH and CarboacyclicH leave it
// false, since their own checks accept a hydrogen.
constexpr auto k_groups = std::to_array<GenericGroup>({
    {"Group", "G", false, group},
    {"GroupH", "GH", true, group},
    {"Group*", "G*", false, group_star},
    {"GroupH*", "GH*", true, group_star},
    {"Alkyl", "ALK", false, alkyl},
    {"AlkylH", "ALH", false, alkyl_h},
    {"Alkenyl", "AEL", false, alkenyl},
    {"AlkenylH", "AEH", true, alkenyl},
    {"Alkynyl", "AYL", false, alkynyl},
    {"AlkynylH", "AYH", true, alkynyl},
    {"Alkoxy", "AOX", false, alkoxy},
    {"AlkoxyH", "AOH", true, alkoxy},
    {"Acyclic", "ACY", false, acyclic_group},
    {"AcyclicH", "ACH", false, acyclic_h},
    {"Carboacyclic", "ABC", false, carboacyclic},
    {"CarboacyclicH", "ABH", false, carboacyclic_h},
    {"Heteroacyclic", "AHC", false, heteroacyclic},
    {"HeteroacyclicH", "AHH", true, heteroacyclic},
    {"Cyclic", "CYC", false, cyclic},
    {"CyclicH", "CYH", true, cyclic},
    {"Carbocyclic", "CBC", false, carbocyclic},
    {"CarbocyclicH", "CBH", true, carbocyclic},
    {"Carbocycloalkyl", "CAL", false, carbocycloalkyl},
    {"CarbocycloalkylH", "CAH", true, carbocycloalkyl},
    {"Carbocycloalkenyl", "CEL", false, carbocycloalkenyl},
    {"CarbocycloalkenylH", "CEH", true, carbocycloalkenyl},
    {"Carboaryl", "ARY", false, carboaryl},
    {"CarboarylH", "ARH", true, carboaryl},
    {"Heterocyclic", "CHC", false, heterocyclic},
    {"HeterocyclicH", "CHH", true, heterocyclic},
    {"Heteroaryl", "HAR", false, heteroaryl},
    {"HeteroarylH", "HAH", true, heteroaryl},
    {"NoCarbonRing", "CXX", false, no_carbon_ring},
    {"NoCarbonRingH", "CXH", true, no_carbon_ring},
});
static_assert(k_groups.size() == 34);

}  // namespace

// The hydrogen case comes first because the shared checks would refuse it, for example through
// `not_hydrogen`. It requires exactly one neighbour, and an out-of-range `start` falls through to
// the check, which returns false.
bool GenericGroup::matches(const MatchTarget& target, std::uint64_t start, std::vector<std::uint8_t> mask) const {
  if (accepts_hydrogen) {
    const model::Topology& topo = *target.topology;
    if (start < topo.atom_count() && topo.atoms()[start].element.atomic_number() == 1 &&
        topo.neighbors(AtomId{start}).size() == 1)
      return true;
  }
  return check(target, start, std::move(mask));
}

// The returned pointer refers to the static table, so it stays valid and the caller does not own
// it.
const GenericGroup* find_generic_group(std::string_view label) noexcept {
  for (const GenericGroup& row : k_groups)
    if (row.long_label == label || row.short_label == label) return &row;
  return nullptr;
}

}  // namespace quillmere::search
