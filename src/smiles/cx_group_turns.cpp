// Which OR and AND groups a CX text may give turned: the bridgeheads of a small cage have one
// configuration between them, so turning some of its tagged bridgeheads and not the others gives a
// form no geometry holds, and its reader drops them all.
#include <numeric>

#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/stereo/bridgehead_coupling.hpp"
#include "writer_stages.hpp"

namespace quillmere::smiles {
namespace {

using model::StereoGroupKind;
using types::ChiralTag;

// True for the two tetrahedral tags alone; an untagged atom or one with another geometry gives
// false.
bool tetrahedral(const model::Topology& t, AtomId a) {
  const ChiralTag tag = t.atom(a).properties.chiral_tag;
  return tag == ChiralTag::TetrahedralCw || tag == ChiralTag::TetrahedralCcw;
}

// Root of `x` in the union-find forest. Each step hangs `x` from its grandparent, which shortens
// later searches, so the call changes `parent` although the sets stay the same.
std::uint32_t find(std::vector<std::uint32_t>& parent, std::uint32_t x) {
  while (parent[x] != x) x = parent[x] = parent[parent[x]];
  return x;
}

}  // namespace

// Joins groups whose bridgeheads are coupled into units that must turn together, using union-find
// over the groups and one extra fixed node. If groups 0 and 2 are coupled and 1 is free, `unit` is
// 0, 1, 0, `unit_count` is 2 and `alone` is 0, 1, 0. Leaving early keeps `known` as constructed,
// and `atoms_kept` returns nothing unless it is set.
Result<StereoGroupTurns, errors::SmilesWriteError> stereo_group_turns(const model::Topology& topology) {
  StereoGroupTurns out;
  const auto groups = topology.stereo_groups();
  const auto g = static_cast<std::uint32_t>(groups.size());
  const std::uint64_t n = topology.atom_count();
  // One node per group and one for every centre outside the OR and AND groups, which never turns.
  const std::uint32_t fixed = g;
  std::vector<std::uint32_t> owner(n, fixed);
  bool cage_candidate = false;
  for (std::uint32_t k = 0; k < g; ++k) {
    if (groups[k].kind == StereoGroupKind::Absolute) continue;
    for (AtomId a : groups[k].atoms) {
      if (index(a) >= n) continue;
      if (owner[index(a)] != fixed) return out;  // an atom of two groups: no unit holds it alone
      owner[index(a)] = k;
      // Valences and rings are worked out only if some grouped tetrahedral centre has at least
      // three neighbours; otherwise every OR or AND group stays a unit of its own.
      cage_candidate = cage_candidate || (tetrahedral(topology, a) && topology.neighbors(a).size() >= 3);
    }
  }
  std::vector<std::uint32_t> parent(g + 1);
  std::iota(parent.begin(), parent.end(), 0u);
  if (cage_candidate) {
    auto rows = core::assign_valences(core::ValenceGraph(topology), /*strict=*/false);
    if (!rows) return fail(errors::SmilesWriteError::WriterValence{rows.error().message()});
    auto rings = core::compute_ring_info_for_topology(topology, false);
    if (!rings)
      return fail(errors::SmilesWriteError::WriterRings{errors::Box<errors::RingError>(std::move(rings).error())});
    core::KnownCouplings known;
    for (const core::BridgeheadCoupling& c : known.of(topology, rows->implicit_hydrogens, *rings)) {
      // A coupling binds only when both bridgeheads carry a tag, since an untagged one has no
      // configuration to keep in step.
      if (!tetrahedral(topology, c.first) || !tetrahedral(topology, c.second)) continue;
      const std::uint32_t x = find(parent, owner[index(c.first)]), y = find(parent, owner[index(c.second)]);
      if (x == y) continue;
      // The fixed node stays the root of its set, so a set holding it is known by its root.
      if (x == fixed) {
        parent[y] = x;
      } else {
        // `y` may be the fixed node here, and hanging `x` below it keeps that node a root in this
        // case as well.
        parent[x] = y;
      }
    }
  }
  out.unit.assign(g, StereoGroupTurns::k_fixed);
  out.alone.assign(g, 0);
  std::vector<std::uint32_t> unit_of_root(g + 1, StereoGroupTurns::k_fixed);
  std::vector<std::uint32_t> size(g + 1, 0);
  for (std::uint32_t k = 0; k < g; ++k) {
    if (groups[k].kind == StereoGroupKind::Absolute) continue;
    const std::uint32_t r = find(parent, k);
    // A group coupled to a centre that never turns cannot turn either, so it keeps `k_fixed`.
    if (r == find(parent, fixed)) continue;
    // Units are numbered in the order in which their first group appears.
    if (unit_of_root[r] == StereoGroupTurns::k_fixed) unit_of_root[r] = out.unit_count++;
    out.unit[k] = unit_of_root[r];
    ++size[r];
  }
  // A separate pass, because a unit's size is final only once every group has been counted.
  for (std::uint32_t k = 0; k < g; ++k)
    if (out.unit[k] != StereoGroupTurns::k_fixed) out.alone[k] = size[find(parent, k)] == 1 ? 1 : 0;
  out.known = true;
  return out;
}

// Flags the atoms of OR and AND groups that are fixed or share a unit with another group. The
// result is empty, not all zero, when nothing is known or no such group exists. `topology` must
// have the groups the turns were worked out from, because `alone` is read by group index.
std::vector<std::uint8_t> StereoGroupTurns::atoms_kept(const model::Topology& topology) const {
  std::vector<std::uint8_t> kept;
  if (!known) return kept;
  const auto groups = topology.stereo_groups();
  for (std::size_t k = 0; k < groups.size(); ++k) {
    if (groups[k].kind == StereoGroupKind::Absolute || alone[k] != 0) continue;
    if (kept.empty()) kept.assign(topology.atom_count(), 0);
    for (AtomId a : groups[k].atoms)
      if (index(a) < kept.size()) kept[index(a)] = 1;
  }
  return kept;
}

// Bit `u` of `units` asks for unit `u` to be turned: 5 turns units 0 and 2. Tags and axes are
// inverted first, and the ring relations follow in one call for all turned atoms.
Result<void, errors::SmilesWriteError> turn_stereo_units(model::Topology& topology, const StereoGroupTurns& turns,
                                                         std::uint64_t units) {
  // Copied because the loop edits the topology, and a span into it might not survive the edits.
  const std::vector<model::StereoGroup> groups(topology.stereo_groups().begin(), topology.stereo_groups().end());
  const std::uint64_t n = topology.atom_count();
  std::vector<std::uint8_t> turned(n, 0);
  for (std::size_t k = 0; k < groups.size() && k < turns.unit.size(); ++k) {
    const std::uint32_t u = turns.unit[k];
    // A 64-bit mask has no bit for unit 64 or above, and shifting by that much is undefined, so
    // such units stay as they are.
    if (u == StereoGroupTurns::k_fixed || u >= 64 || ((units >> u) & 1u) == 0) continue;
    for (AtomId a : groups[k].atoms) {
      // An atom met twice would be inverted back to where it began.
      if (index(a) >= n || turned[index(a)] != 0) continue;
      QM_TRY_VOID(invert_chirality(topology, a));
      turned[index(a)] = 1;
    }
    for (BondId b : groups[k].bonds) {
      auto axis = topology.edit_bond(b, [](model::Bond& bond) {
        if (bond.stereo == model::BondStereo::AtropCw) {
          bond.stereo = model::BondStereo::AtropCcw;
        } else if (bond.stereo == model::BondStereo::AtropCcw) {
          bond.stereo = model::BondStereo::AtropCw;
        }
      });
      if (!axis) return fail(errors::SmilesWriteError::Model{axis.error().message()});
    }
  }
  std::vector<AtomId> turned_atoms;
  for (std::uint64_t a = 0; a < n; ++a)
    if (turned[a] != 0) turned_atoms.push_back(AtomId{a});
  return turn_ring_stereo_relations(topology, turned_atoms);
}

}  // namespace quillmere::smiles
