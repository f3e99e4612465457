// Final checks of a complete map: generic groups, the caller's check, uniqueness, tetrahedral
// parity, enhanced stereo groups and double-bond stereo.
#include <algorithm>
#include <unordered_map>
#include <utility>

#include "match_internal.hpp"
#include "quillmere/core/graph/property_string.hpp"
#include "quillmere/core/stereo/permutation_swaps.hpp"
#include "quillmere/search/generic_groups.hpp"

namespace quillmere::search::detail {

namespace {

using model::StereoGroupKind;
using types::BondOrder;
using types::BondStereo;
using types::ChiralTag;

// Stands for a target bond that no query bond maps to. Such bonds still occupy a place in the
// neighbour order, so they must be counted in the permutation.
constexpr std::uint64_t k_placeholder = k_no_index;

bool tetrahedral(ChiralTag t) { return t == ChiralTag::TetrahedralCw || t == ChiralTag::TetrahedralCcw; }

// A query centre its bonds alone place: three of them at least, or two on a phosphorus or arsenic
// atom that also names its one hydrogen (the lone pair is the fourth ligand), as in CC[P@@H]C. The
// hydrogen reads after the bonds in the query, as it does in a target that keeps it implicit; a
// target that holds it as an atom has it among its unmatched bonds, in its own place.
bool placed_by_its_bonds(const model::QueryAtom& qa, std::size_t bonds) {
  if (bonds >= 3) return true;
  const unsigned z = qa.identity.atomic_number();
  return bonds == 2 && (z == 15 || z == 33) && qa.properties.explicit_hydrogens == 1;
}

// Folds Z into Cis and E into Trans so that the two ways of writing the same arrangement compare
// equal in the double-bond check.
BondStereo normalised(BondStereo s) {
  if (s == BondStereo::Z) return BondStereo::Cis;
  if (s == BondStereo::E) return BondStereo::Trans;
  return s;
}

// Number of swaps between two orders of the same items, with a failure of the count wrapped as a
// stereo-order error. Callers use only whether the number is odd or even.
Result<std::uint32_t, SubstructMatchError> swaps(std::span<const std::uint64_t> reference,
                                                 std::span<const std::uint64_t> probe) {
  auto r = core::count_permutation_swaps(reference, probe);
  if (!r) return fail(SubstructMatchError::StereoOrder{std::move(r).error()});
  return *r;
}

Result<void, SubstructMatchError> bond_id_fits(std::uint64_t id) {
  if (id > std::numeric_limits<std::uint32_t>::max())
    return fail(SubstructMatchError::StereoOrder{errors::TetrahedralStereoError::BondIndexSourceWidth{id}});
  return {};
}

// Atom numbers of one match lie close together; each is mixed through the 64-bit finaliser of
// MurmurHash3 so that neighbouring sets spread over the slots.
std::uint64_t set_hash(std::span<const std::uint64_t> atoms) noexcept {
  // The running value enters each step, so the result depends on the order of the atoms. Rows must
  // be sorted before hashing for equal sets to meet.
  std::uint64_t h = atoms.size();
  for (std::uint64_t a : atoms) {
    std::uint64_t k = a + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    h ^= k;
  }
  return h;
}

}  // namespace

// Tells whether a match with the same target atoms, in any order, was accepted before. {3, 7, 5}
// and {7, 5, 3} count as the same. A new set is only prepared: its sorted row, hash and slot are
// left ready, and it counts as held once add_ready is called.
bool AcceptedSets::held(std::span<const std::uint64_t> atoms) {
  // Rows lie end to end in one array and are found by multiplying with the width, so the width may
  // change only while nothing is held.
  if (width_ != atoms.size()) {
    QM_ASSERT(held_ == 0);
    width_ = atoms.size();
  }
  atoms_.resize(held_ * width_);  // drops a row left standing by the last call
  atoms_.insert(atoms_.end(), atoms.begin(), atoms.end());
  // Taken after the insert, which may move the storage. The sort works on the stored copy, leaving
  // the caller's order alone.
  const auto mine = std::span<std::uint64_t>(atoms_).subspan(held_ * width_);
  std::sort(mine.begin(), mine.end());
  ready_hash_ = set_hash(mine);
  // Keeps at least half of the slots free even with the new row counted, so the probe below must
  // reach an empty slot and end. With 64 slots the 32nd set still fits, and the 33rd makes the
  // table grow first.
  if (2 * (held_ + 1) > slots_.size()) grow();
  // Works as a remainder because the slot count is a power of two: it starts at 64 and only
  // doubles.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = ready_hash_ & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.row == 0) {
      ready_slot_ = at;
      return false;
    }
    // Equal hashes do not prove equal sets, so the rows are compared as well. Slots store the row
    // number plus one, with zero meaning empty.
    if (slot.hash == ready_hash_ && std::ranges::equal(row(slot.row - 1), mine)) return true;
  }
}

// Must follow a call of held that returned false, with no other call of held between them, since
// the slot and the last row come from that call. Raising held_ is what makes the prepared row
// permanent.
void AcceptedSets::add_ready() { slots_[ready_slot_] = Slot{ready_hash_, ++held_}; }

// Slot positions depend on the table size, so each used slot is placed again from its stored hash.
// The sets in the table are distinct already and need no comparison here.
void AcceptedSets::grow() {
  std::size_t size = slots_.empty() ? 64 : 2 * slots_.size();
  while (2 * (held_ + 1) > size) size *= 2;
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
  const std::size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (slot.row == 0) continue;
    std::size_t at = slot.hash & mask;
    while (slots_[at].row != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

// Maps a target atom to its stereo group. Atoms of absolute groups are left out, so that they are
// treated like ungrouped atoms, and an atom listed in several groups keeps the last.
std::unordered_map<std::uint64_t, std::size_t> build_stereo_group_index(const MatchTarget& target) {
  std::unordered_map<std::uint64_t, std::size_t> index_of;
  for (std::size_t g = 0; g < target.stereo_groups.size(); ++g) {
    const model::StereoGroup& group = target.stereo_groups[g];
    if (group.kind == StereoGroupKind::Absolute) continue;
    for (AtomId a : group.atoms) index_of[index(a)] = g;
  }
  return index_of;
}

// Returns false for a map that is to be rejected and an error for input that cannot be judged.
// Entry i of the two atom lists belongs together: query atom query_atoms[i] lies on target atom
// target_atoms[i]. A rejection at any stage leaves the accepted sets without this map.
Result<bool, SubstructMatchError> final_match_check(const MatchTarget& target, const model::QueryGraph& query,
                                                    const SubstructMatchParams& params,
                                                    std::span<const std::uint64_t> query_atoms,
                                                    std::span<const std::uint64_t> target_atoms,
                                                    FinalCheckTables& tables) {
  const std::uint64_t nq = query.atoms.size();
  const std::uint64_t nt = target.topology->atom_count();
  if (query_atoms.size() != nq || target_atoms.size() != nq)
    return fail(SubstructMatchError::FinalCheckMappingLength{query_atoms.size(), target_atoms.size(), nq});

  if (params.use_generic_matchers) {
    // Marks the target atoms that the match uses, so that a generic group can tell them from the
    // rest of the molecule.
    std::vector<std::uint8_t> mask(nt, 0);
    for (std::uint64_t t : target_atoms)
      if (t < nt) mask[t] = 1;
    for (std::size_t i = 0; i < query_atoms.size(); ++i) {
      const std::uint64_t q = query_atoms[i];
      // Only query atoms with at most one neighbour are tested as generic groups. A label that
      // names no known group puts no condition on the match.
      if (query.adjacency[q].size() > 1) continue;
      const model::PropertyValue* label = query.atoms[q].properties.props.get("_QueryAtomGenericLabel");
      if (label == nullptr) continue;
      const GenericGroup* group = find_generic_group(core::format_property_value(*label));
      if (group != nullptr && !group->matches(target, target_atoms[i], mask)) return false;
    }
  }

  // Runs ahead of the uniqueness test, so the caller's check also sees maps that are then dropped
  // as repeats.
  if (params.extra_final_check && !(*params.extra_final_check)(target, target_atoms)) return false;

  const bool uniquify = params.uniquify && tables.keep_accepted;
  if (uniquify) {
    for (std::size_t i = 0; i < target_atoms.size(); ++i) {
      const std::uint64_t t = target_atoms[i];
      if (t >= nt) return fail(SubstructMatchError::FinalCheckMappingIndex{"target", i, t, nt});
    }
    if (tables.accepted.held(target_atoms)) return false;
  }
  // The atom set is recorded only here, once the checks that apply have passed. Recording it
  // earlier would let a map that fails on parity block another map over the same atoms that would
  // pass.
  const auto accept = [&]() -> Result<bool, SubstructMatchError> {
    if (uniquify) tables.accepted.add_ready();
    return true;
  };
  // Ends the enhanced-stereo and double-bond checks too, not just the tetrahedral one.
  if (!params.use_chirality) return accept();

  // Position of each query atom in the match, for the neighbour walks below.
  std::unordered_map<std::uint64_t, std::uint64_t> image;
  image.reserve(query_atoms.size());
  for (std::size_t i = 0; i < query_atoms.size(); ++i) image.emplace(query_atoms[i], target_atoms[i]);

  // For matched centres in a target stereo group, whether the parity agrees with the query as
  // drawn. Such a group may match inverted as a whole, so one disagreeing atom settles nothing
  // yet.
  std::unordered_map<std::uint64_t, bool> as_drawn;
  const model::Topology& topo = *target.topology;
  for (std::size_t i = 0; i < query_atoms.size(); ++i) {
    const std::uint64_t q = query_atoms[i];
    const std::uint64_t t = target_atoms[i];
    const model::QueryAtom& qa = query.atoms[q];
    const auto& q_adj = query.adjacency[q];
    if (!placed_by_its_bonds(qa, q_adj.size()) || !tetrahedral(qa.properties.chiral_tag)) continue;
    const model::Atom& ta = topo.atoms()[t];
    if (!tetrahedral(ta.properties.chiral_tag)) {
      if (params.specified_stereo_query_matches_unspecified) continue;
      return false;
    }
    const auto t_adj = topo.neighbors(AtomId{t});
    if (t_adj.size() < q_adj.size()) return false;
    std::vector<std::uint64_t> query_list;
    std::vector<std::uint64_t> target_list;
    // Walks the neighbours in match order and adds to both lists together, so that the same
    // position in each stands for the same mapped neighbour. This shared order is what makes the
    // two swap counts below comparable.
    for (std::size_t j = 0; j < query_atoms.size() && query_list.size() < q_adj.size(); ++j) {
      const std::uint64_t n = query_atoms[j];
      for (const auto& [nb, qb] : q_adj) {
        if (nb != n) continue;
        const std::uint64_t tn = target_atoms[j];
        for (const auto& e : t_adj)
          if (index(e.neighbor) == tn) {
            QM_TRY_VOID(bond_id_fits(qb));
            QM_TRY_VOID(bond_id_fits(index(e.bond)));
            query_list.push_back(qb);
            target_list.push_back(index(e.bond));
            break;
          }
        break;
      }
    }
    if (query_list.size() < q_adj.size()) return fail(SubstructMatchError::FinalCheckInvariant{"missing matches", q});
    if (query_list.size() != target_list.size())
      return fail(SubstructMatchError::FinalCheckInvariant{"bad matches", q});
    std::vector<std::uint64_t> q_bonds;
    for (const auto& [nb, qb] : q_adj) q_bonds.push_back(qb);
    QM_TRY(std::uint32_t q_swaps, swaps(query_list, q_bonds));
    while (target_list.size() < t_adj.size()) target_list.push_back(k_placeholder);
    // The target's bonds in their own order, with unmatched ones replaced by the placeholder that
    // also pads target_list, so both hold the same items. Target bonds 10, 11, 12, 13 matched as
    // 12, 10, 11 compare 10, 11, 12, X with 12, 10, 11, X: two swaps, an even permutation.
    std::vector<std::uint64_t> reference;
    for (const auto& e : t_adj) {
      const std::uint64_t b = index(e.bond);
      reference.push_back(std::ranges::find(target_list, b) != target_list.end() ? b : k_placeholder);
    }
    QM_TRY(std::uint32_t t_swaps, swaps(reference, target_list));
    const bool same_parity = (q_swaps % 2) == (t_swaps % 2);
    const bool same_tag = qa.properties.chiral_tag == ta.properties.chiral_tag;
    // An odd difference in neighbour order reverses the meaning of the tag, so differing parity
    // and differing tags cancel out. With 1 and 2 swaps, a clockwise query centre agrees with a
    // counter-clockwise target centre.
    const bool agrees = same_parity == same_tag;
    if (tables.stereo_group_index.contains(t))
      as_drawn[t] = agrees;
    else if (!agrees)
      return false;
  }

  if (params.use_enhanced_stereo) {
    // Query group of each target atom that a grouped query atom maps to. The pass over the target
    // groups below needs it complete.
    std::unordered_map<std::uint64_t, std::size_t> link;
    for (std::size_t g = 0; g < query.stereo_groups.size(); ++g) {
      const model::StereoGroup& group = query.stereo_groups[g];
      if (group.kind == StereoGroupKind::Absolute) continue;
      for (AtomId a : group.atoms) {
        const auto it = image.find(index(a));
        if (it == image.end()) continue;
        const auto where = tables.stereo_group_index.find(it->second);
        // A grouped query atom needs a grouped target atom. An And group in the query accepts only
        // an And group, while an Or group accepts either kind.
        if (where == tables.stereo_group_index.end()) return false;
        if (group.kind == StereoGroupKind::And && target.stereo_groups[where->second].kind != StereoGroupKind::And)
          return false;
        link[it->second] = g;
      }
    }
    for (const model::StereoGroup& group : target.stereo_groups) {
      if (group.kind == StereoGroupKind::Absolute) continue;
      // The matched centres of one target group must all agree or all disagree with the drawing,
      // and must all lead to the same query group or to none. Two centres that both disagree pass
      // as the inverted form, but one of each is rejected. Group atoms without a recorded parity
      // are passed over.
      bool first = true;
      bool value = false;
      std::optional<std::size_t> linked;
      for (AtomId a : group.atoms) {
        const auto d = as_drawn.find(index(a));
        if (d == as_drawn.end()) continue;
        const auto l = link.find(index(a));
        const std::optional<std::size_t> this_link =
            l == link.end() ? std::nullopt : std::optional<std::size_t>(l->second);
        if (first) {
          first = false;
          value = d->second;
          linked = this_link;
        } else if (d->second != value || this_link != linked) {
          return false;
        }
      }
    }
  }

  for (const model::QueryBond& qbond : query.bonds) {
    const model::Bond& qb = qbond.bond;
    if (qb.order != BondOrder::Double || qb.stereo == BondStereo::None || qb.stereo == BondStereo::Any ||
        qb.stereo_atoms().size() != 2)
      continue;
    // An unmapped atom yields k_no_index, which the range tests on b and e turn into an error.
    const auto map = [&](AtomId a) { return image.contains(index(a)) ? image.at(index(a)) : k_no_index; };
    const std::uint64_t b = map(qb.begin);
    const std::uint64_t e = map(qb.end);
    if (b >= nt) return fail(SubstructMatchError::FinalCheckBondEndpoint{"target", "begin", b, nt});
    if (e >= nt) return fail(SubstructMatchError::FinalCheckBondEndpoint{"target", "end", e, nt});
    const model::Bond* tb = nullptr;
    for (const auto& entry : topo.neighbors(AtomId{b}))
      if (index(entry.neighbor) == e) {
        tb = &topo.bonds()[index(entry.bond)];
        break;
      }
    if (tb == nullptr) return fail(SubstructMatchError::FinalCheckMissingBond{index(qb.id), b, e});
    if (tb->order != BondOrder::Double) continue;
    if ((tb->stereo == BondStereo::None || tb->stereo == BondStereo::Any) &&
        !params.specified_stereo_query_matches_unspecified)
      return false;
    if (tb->stereo_atoms().size() != 2) continue;
    const std::uint64_t s1 = map(qb.stereo_atoms()[0]);
    const std::uint64_t s2 = map(qb.stereo_atoms()[1]);
    bool first_same = false;
    bool second_same = false;
    // The target may store the bond in the opposite direction. Its stereo atoms are then compared
    // crosswise, so that each is held against the query's reference atom on the same end.
    if (index(tb->begin) == b) {
      first_same = index(tb->stereo_atoms()[0]) == s1;
      second_same = index(tb->stereo_atoms()[1]) == s2;
    } else {
      first_same = index(tb->stereo_atoms()[1]) == s1;
      second_same = index(tb->stereo_atoms()[0]) == s2;
    }
    const bool same_stereo = normalised(tb->stereo) == normalised(qb.stereo);
    // Changing the reference atom on one end turns cis into trans, so the bond fits when an odd
    // number of the three flags is true. Same atoms and same stereo pass, as does one different
    // atom with opposite stereo. One different atom with the same stereo gives an even count and
    // is rejected.
    if (!(first_same ^ second_same ^ same_stereo)) return false;
  }
  return accept();
}

}  // namespace quillmere::search::detail
