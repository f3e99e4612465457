// Topology edits: the editor's marks and appends, immediate bond removal, the one-pass edit and the
// Mol-file endpoint list rewriting.
#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/topology_edit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>

#include "row_marks.hpp"

namespace quillmere::model {
namespace {

using errors::BondPropertyError;
using errors::EndpointParseKind;
using errors::MoleculePropertyError;
using errors::TopologyError;

// Puts two rows in one order, so a bond 5-2 and a bond 2-5 both become (2, 5) and a single lookup
// matches either direction.
std::pair<std::uint64_t, std::uint64_t> ordered_pair(std::uint64_t x, std::uint64_t y) noexcept {
  return x < y ? std::pair(x, y) : std::pair(y, x);
}

using detail::marked;

// Marks hold one byte per row, 0 meaning kept. New bytes start at 0 and the vector never shrinks
// here, so marks already set survive. Code that indexes marks directly calls this first, because
// rows appended since may have no byte yet.
void grow_marks(std::vector<std::uint8_t>& marks, std::uint64_t count) {
  if (marks.size() < count) marks.resize(count, 0);
}

// The checks shared by both ways of appending a bond; nothing is changed.
Result<void, TopologyEditError> check_new_bond(const BondAppendTarget& t, AtomId begin, AtomId end) {
  const std::uint64_t n = t.atoms->size();
  if (index(begin) >= n) return fail(TopologyEditError::AtomOutOfRange{.atom = begin, .atom_count = n});
  if (index(end) >= n) return fail(TopologyEditError::AtomOutOfRange{.atom = end, .atom_count = n});
  // Tested after both range checks, so the error can name a real atom. The bond in the error
  // carries the id it would have received, which is the current bond count.
  if (begin == end)
    return fail(
        TopologyEditError::InvalidResult{TopologyError::SelfLoopBond{.bond = BondId{t.bonds->size()}, .atom = begin}});
  // There must be one pending list per atom before anything is appended, since
  // `PendingNeighbors::push` asserts that the atom's row has a list.
  if (t.pending->list_count() != n) return fail(TopologyEditError::InvalidSource{TopologyError::AdjacencyMismatch{}});
  // The adjacency covers the bonds up to its last build and the pending lists every bond since, so
  // both are looked at.
  if (t.adjacency)
    for (const AdjacencyEntry& e : t.adjacency->neighbors(begin))
      if (e.neighbor == end) return fail(TopologyEditError::DuplicateBond{.begin = begin, .end = end});
  // Removal marks are not consulted in either lookup: a pair whose bond is only marked for removal
  // still counts as joined and is refused until the edit is applied. The immediate removal erases
  // the row and so frees the pair at once.
  if (t.pending->find(begin, end)) return fail(TopologyEditError::DuplicateBond{.begin = begin, .end = end});
  return {};
}

// Enters the bond at both of its ends, so a search from either atom finds it. A bond 2-5 with id 7
// gives atom 2 the entry (5, 7) and atom 5 the entry (2, 7).
void record_pending(PendingNeighbors& pending, AtomId begin, AtomId end, BondId id) {
  pending.push(begin, AdjacencyEntry{end, id});
  pending.push(end, AdjacencyEntry{begin, id});
}

// Finds the first number-like prefix of `s` (after whitespace): sign, digits, fraction, exponent.
struct DecimalPrefix {
  std::string_view mantissa;  // sign included
  // Stays empty when no digit follows the `e`, in which case the mantissa alone is the number.
  std::string_view exponent_digits;
  bool exponent_negative = false;
  std::size_t length = 0;  // 0: none
};

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Scans by hand and converts nothing, keeping the parts separate so that `below_one` can judge a
// number that no double can hold.
DecimalPrefix decimal_prefix(std::string_view s) {
  DecimalPrefix p;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" are numbers while "." and
  // "-" are not.
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return p;
  p.mantissa = s.substr(0, i);
  p.length = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // The exponent is scanned with its own index and accepted only once a digit is seen. For
    // "12e+" the result therefore stays at length 2, the "12", and the rest is left outside the
    // prefix.
    std::size_t j = i + 1;
    bool negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) negative = s[j++] == '-';
    const std::size_t first = j;
    while (j < s.size() && is_digit(s[j])) ++j;
    if (j > first) {
      p.exponent_digits = s.substr(first, j - first);
      p.exponent_negative = negative;
      p.length = j;
    }
  }
  return p;
}

// Whether a number whose reading overflowed the double range is tiny rather than huge: the decimal
// position of its first significant digit, plus its exponent, is below zero.
bool below_one(const DecimalPrefix& p) {
  // The order comes from the first nonzero digit alone. "250" gives 3, "0.5" gives 0 and "0.05"
  // gives -1.
  std::int64_t order = 0;  // magnitude is in [10^(order-1), 10^order)
  std::string_view m = p.mantissa;
  if (!m.empty() && (m[0] == '+' || m[0] == '-')) m.remove_prefix(1);
  const std::size_t point = m.find('.');
  const std::size_t int_digits = point == std::string_view::npos ? m.size() : point;
  bool found = false;
  for (std::size_t i = 0; i < m.size() && !found; ++i) {
    if (m[i] == '.' || m[i] == '0') continue;
    // Before the point the order is the number of integer digits from this one on. After it, the
    // order is minus the count of zeros between the point and the digit: in "0.05" the 5 is at
    // index 3 and the point at 1, so -(3 - 1 - 1) = -1.
    order = i < int_digits ? static_cast<std::int64_t>(int_digits - i) : -static_cast<std::int64_t>(i - int_digits - 1);
    found = true;
  }
  std::int64_t exponent = 0;
  // Capped at every digit, so an exponent of arbitrary length cannot overflow the 64-bit value;
  // the cap is still far beyond the range of a double.
  for (char c : p.exponent_digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
  if (p.exponent_negative) exponent = -exponent;
  // "1e-400" has order 1, and 1 - 1 - 400 is negative, so it is tiny. "1e400" gives 400 and is
  // huge.
  return order - 1 + exponent < 0;
}

}  // namespace

// ---- pending neighbour lists --------------------------------------------------------------------

void PendingNeighbors::push(AtomId atom, AdjacencyEntry entry) {
  const std::uint64_t a = index(atom);
  QM_ASSERT(a < head_.size());
  // All lists share one node vector and are linked by index rather than by pointer, so the links
  // stay valid when the vector reallocates. Pushes for atoms 0, 1, 0 make nodes 0, 1, 2, with node
  // 0 linking to node 2.
  nodes_.push_back(Node{entry, k_none});
  const std::uint64_t at = nodes_.size() - 1;
  if (tail_[a] == k_none) {
    head_[a] = at;
  } else {
    nodes_[tail_[a]].next = at;
  }
  // Appending at the tail keeps each list in the order of its pushes, which is bond order when
  // bonds are recorded as they are appended. `first_bond_between` depends on that to return the
  // lowest row.
  tail_[a] = at;
}

// Walks the atom's list from its head, so the cost grows with the pending bonds of that atom and
// not with all of them. An atom without a list gives no match instead of an error.
std::optional<BondId> PendingNeighbors::find(AtomId atom, AtomId neighbor) const noexcept {
  const std::uint64_t a = index(atom);
  if (a >= head_.size()) return std::nullopt;
  for (std::uint64_t i = head_[a]; i != k_none; i = nodes_[i].next)
    if (nodes_[i].entry.neighbor == neighbor) return nodes_[i].entry.bond;
  return std::nullopt;
}

std::vector<AdjacencyEntry> PendingNeighbors::entries(AtomId atom) const {
  std::vector<AdjacencyEntry> out;
  const std::uint64_t a = index(atom);
  if (a >= head_.size()) return out;
  for (std::uint64_t i = head_[a]; i != k_none; i = nodes_[i].next) out.push_back(nodes_[i].entry);
  return out;
}

// Empties the lists but keeps one per atom, so the list count still equals the atom count that
// `check_new_bond` compares it with.
void PendingNeighbors::clear() noexcept {
  std::ranges::fill(head_, k_none);
  std::ranges::fill(tail_, k_none);
  nodes_.clear();
}

// ---- appending bonds ----------------------------------------------------------------------------

Result<std::uint64_t, TopologyEditError> add_bond(BondAppendTarget t, AtomId begin, AtomId end, BondOrder order) {
  // Every check comes before the first change, so a refused bond leaves the rows, lists and marks
  // as they were.
  QM_TRY_VOID(check_new_bond(t, begin, end));
  const std::uint64_t m = t.bonds->size();
  Bond b;
  b.id = BondId{m};
  b.begin = begin;
  b.end = end;
  b.order = order;
  b.is_aromatic = order == BondOrder::Aromatic;
  t.bonds->push_back(std::move(b));
  Atom& ab = (*t.atoms)[index(begin)];
  Atom& ae = (*t.atoms)[index(end)];
  // An aromatic bond makes both of its atoms aromatic. Other orders leave the flags alone and do
  // not reset them to false.
  if (order == BondOrder::Aromatic) {
    ab.properties.is_aromatic = true;
    ae.properties.is_aromatic = true;
  }
  record_pending(*t.pending, begin, end, BondId{m});
  // A new bond invalidates whatever valences the source stated for its atoms.
  ab.properties.source_valence_facts = SourceAtomValenceFacts{};
  ae.properties.source_valence_facts = SourceAtomValenceFacts{};
  // The mark vectors are optional and are used only when both are given. A bond appended at an
  // atom already marked for removal is marked as well, so it goes together with that atom.
  if (t.removed_atoms && t.removed_bonds &&
      (marked(*t.removed_atoms, index(begin)) || marked(*t.removed_atoms, index(end)))) {
    grow_marks(*t.removed_bonds, m + 1);
    (*t.removed_bonds)[m] = 1;
  }
  // This is the new bond count, not the id: the bond just added is row m.
  return m + 1;
}

// Appends a finished row and overwrites only its id. Unlike `add_bond`, it leaves the aromatic
// flags and source valence facts of the end atoms untouched, and does not mark the bond when an
// end is marked; `apply_topology_edit` does that for every bond at a removed atom.
Result<std::uint64_t, TopologyEditError> insert_bond(BondAppendTarget t, Bond bond) {
  QM_TRY_VOID(check_new_bond(t, bond.begin, bond.end));
  const std::uint64_t m = t.bonds->size();
  bond.id = BondId{m};
  // The ends are copied out first because the row is moved from on the next step and is still
  // needed for the pending lists.
  const AtomId begin = bond.begin;
  const AtomId end = bond.end;
  t.bonds->push_back(std::move(bond));
  record_pending(*t.pending, begin, end, BondId{m});
  return m + 1;
}

// ---- the editor ---------------------------------------------------------------------------------

TopologyEditor::TopologyEditor(Topology topology)
    : parts_(std::move(topology).into_parts()),
      pending_(parts_.atoms.size()),
      removed_atoms_(parts_.atoms.size(), 0),
      removed_bonds_(parts_.bonds.size(), 0),
      initial_atom_count_(parts_.atoms.size()),
      initial_bond_count_(parts_.bonds.size()) {}

std::optional<BondId> TopologyEditor::first_bond_between(AtomId a, AtomId b) const noexcept {
  // Adjacency rows are in bond order and pending bonds were all appended after its build, so the
  // first match found here is the lowest bond row joining the two atoms.
  for (const AdjacencyEntry& e : parts_.adjacency.neighbors(a))
    if (e.neighbor == b) return e.bond;
  return pending_.find(a, b);
}

// Checks both rows before the lookup. A missing bond is a successful empty result, and a bond that
// is only marked for removal is still found.
Result<std::optional<BondId>, TopologyEditError> TopologyEditor::bond_between(std::uint64_t a, std::uint64_t b) const {
  const std::uint64_t n = parts_.atoms.size();
  if (a >= n) return fail(TopologyEditError::AtomOutOfRange{.atom = AtomId{a}, .atom_count = n});
  if (b >= n) return fail(TopologyEditError::AtomOutOfRange{.atom = AtomId{b}, .atom_count = n});
  return first_bond_between(AtomId{a}, AtomId{b});
}

// Only marks the atom and its bonds. The rows stay in place until `apply_topology_edit`, so row
// numbers held by the caller remain valid between calls, and removing the same atom twice changes
// nothing further.
Result<void, TopologyEditError> TopologyEditor::remove_atom(std::uint64_t atom) {
  const std::uint64_t n = parts_.atoms.size();
  if (atom >= n) return fail(TopologyEditError::AtomOutOfRange{.atom = AtomId{atom}, .atom_count = n});
  // Without this, bonds appended since the last build would be absent from the adjacency row read
  // below and would not be marked.
  flush_pending_neighbors();
  // With the adjacency current, the atom's row lists exactly its bonds in bond order.
  const AtomId id = parts_.atoms[atom].id;
  grow_marks(removed_bonds_, parts_.bonds.size());
  for (const AdjacencyEntry& e : parts_.adjacency.neighbors(id)) removed_bonds_[index(e.bond)] = 1;
  grow_marks(removed_atoms_, n);
  removed_atoms_[atom] = 1;
  return {};
}

// Marks the bond without moving any row. A pair with no bond between its atoms is a success that
// changes nothing.
Result<void, TopologyEditError> TopologyEditor::remove_bond_between(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t n = parts_.atoms.size();
  if (a >= n) return fail(TopologyEditError::AtomOutOfRange{.atom = AtomId{a}, .atom_count = n});
  if (b >= n) return fail(TopologyEditError::AtomOutOfRange{.atom = AtomId{b}, .atom_count = n});
  const std::optional<BondId> bond = first_bond_between(AtomId{a}, AtomId{b});
  if (!bond) return {};
  grow_marks(removed_bonds_, parts_.bonds.size());
  removed_bonds_[index(*bond)] = 1;
  return {};
}

// Moves the pending bonds into the adjacency by rebuilding it from all bond rows. The build takes
// those rows as valid, which `check_new_bond` secures for appended ones by refusing bad ends,
// self-loops and repeated pairs. The lists are emptied afterwards, so no bond is held in both
// places.
void TopologyEditor::flush_pending_neighbors() {
  if (pending_.empty()) return;
  parts_.adjacency = Adjacency::from_valid_topology(parts_.atoms.size(), parts_.bonds);
  pending_.clear();
}

Result<std::uint64_t, TopologyEditError> TopologyEditor::add_bond(std::uint64_t begin, std::uint64_t end,
                                                                  BondOrder order) {
  Topology::Parts& p = parts_;
  QM_TRY(std::uint64_t count, model::add_bond(BondAppendTarget{&p.atoms, &p.bonds, &pending_, &p.adjacency,
                                                               &removed_atoms_, &removed_bonds_},
                                              AtomId{begin}, AtomId{end}, order));
  // The shared function extends the marks only when an end is marked for removal, so they are
  // brought up to the returned bond count here for the ordinary case.
  grow_marks(removed_bonds_, count);
  return count;
}

Result<std::uint64_t, TopologyEditError> TopologyEditor::insert_bond(Bond bond) {
  Topology::Parts& p = parts_;
  QM_TRY(std::uint64_t count, model::insert_bond(BondAppendTarget{&p.atoms, &p.bonds, &pending_, &p.adjacency,
                                                                  &removed_atoms_, &removed_bonds_},
                                                 std::move(bond)));
  grow_marks(removed_bonds_, count);
  return count;
}

// The atom row, its pending list and its mark are added together. If the list were left out, the
// next append of a bond would fail on the list count in `check_new_bond`.
AtomId TopologyEditor::add_atom(AtomSpec spec) {
  const AtomId id{parts_.atoms.size()};
  parts_.atoms.push_back(Atom::from_spec(id, std::move(spec)));
  pending_.add_list();
  grow_marks(removed_atoms_, parts_.atoms.size());
  return id;
}

// ---- immediate bond removal ---------------------------------------------------------------------

Result<void, TopologyEditError> TopologyEditor::remove_bond_between(std::uint64_t a, std::uint64_t b,
                                                                    ImmediateBondRemoval& ctx) {
  const std::uint64_t n = parts_.atoms.size();
  if (a >= n) return fail(TopologyEditError::AtomOutOfRange{.atom = AtomId{a}, .atom_count = n});
  if (b >= n) return fail(TopologyEditError::AtomOutOfRange{.atom = AtomId{b}, .atom_count = n});
  const std::optional<BondId> found = first_bond_between(AtomId{a}, AtomId{b});
  if (!found) return {};
  const BondId k = *found;

  // Which substance groups go is decided first: reading the group numbers can fail, and a failed
  // call must leave the editor and the caller's lists as they were.
  const std::span<const SubstanceGroup> groups = parts_.substance_groups;
  // One flag per group row as numbered before the removal. It first records the groups that name
  // the bond in `bonds` or `cstates`, and later also the groups that descend from them.
  std::vector<std::uint8_t> goes(groups.size(), 0);
  bool any_hit = false;
  bool any_parent = false;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const SubstanceGroup& grp = groups[g];
    const bool hit = std::ranges::find(grp.bonds, k) != grp.bonds.end() ||
                     std::ranges::any_of(grp.cstates, [&](const SGroupCState& c) { return c.bond == k; });
    goes[g] = hit ? 1 : 0;
    any_hit = any_hit || hit;
    any_parent = any_parent || grp.props.get(model::keys::k_group_parent) != nullptr;
  }
  // The parent walk is needed only when some group goes and some group states a parent. Otherwise
  // no number is read, so a call that skips this block cannot fail on one.
  if (any_hit && any_parent) {
    // Parents are followed here through the stored group numbers, not through the `parent` field.
    // When two groups carry the same number, the later row replaces the earlier one.
    std::map<std::uint32_t, std::size_t> by_number;
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (const PropertyValue* v = groups[g].props.get(model::keys::k_group_index)) {
        QM_TRY(std::uint32_t number, ctx.read_number(*v));
        by_number[number] = g;
      }
    // A copy of the direct hits, so that the walks below test against a fixed set while `goes` is
    // being extended.
    const std::vector<std::uint8_t> hit = goes;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (hit[g]) continue;
      // Climbs from the group until it meets a hit, a group without a parent or a number that no
      // group has. With group 0 hit, 1 under 0 and 2 under 1, the walk from 2 passes 1, reaches 0
      // and sets `goes[2]`.
      std::size_t cur = g;
      for (std::size_t steps = 0;;) {
        const PropertyValue* parent = groups[cur].props.get(model::keys::k_group_parent);
        if (!parent) break;
        QM_TRY(std::uint32_t number, ctx.read_number(*parent));
        const auto it = by_number.find(number);
        if (it == by_number.end()) break;
        cur = it->second;
        if (hit[cur]) {
          goes[g] = 1;
          break;
        }
        // A chain without a repeat among n groups has at most n - 1 steps, so reaching n proves a
        // cycle. For two groups naming each other, the second step fails the call, before anything
        // has been changed.
        if (++steps >= groups.size()) return fail(TopologyEditError::SourceGroupParentCycle{.group = groups[g].id});
      }
    }
  }

  const std::uint64_t kk = index(k);
  // Ids above the removed row move down by one: with row 3 removed, 5 becomes 4 and 2 stays. The
  // removed id itself is left unchanged, so it has to be taken out of a list before that list is
  // lowered, or it would name the bond that moves into its row.
  auto lower = [kk](BondId& id) {
    if (index(id) > kk) id = BondId{index(id) - 1};
  };
  auto lower_all = [&](std::vector<BondId>& ids) {
    for (BondId& id : ids) lower(id);
  };

  if (ctx.bookkeeping) {
    for (auto it = ctx.bookkeeping->begin(); it != ctx.bookkeeping->end();) {
      auto pos = std::ranges::find(it->second, k);
      if (pos != it->second.end()) it->second.erase(pos);
      // Drops an entry whose list is empty, whether this removal emptied it or it was empty
      // before. `erase` returns the next iterator, which is why the loop advances only in the
      // other branch.
      if (it->second.empty()) {
        it = ctx.bookkeeping->erase(it);
      } else {
        ++it;
      }
    }
  }
  // Has to run while the bond is still in its row, because it reads the two ends from there.
  clear_stereo_references_to_bond(parts_.bonds, kk);
  // The callback runs before any id is lowered: the bond row still exists under `k`, and the
  // bookkeeping lists no longer contain `k` but otherwise use the old numbering.
  if (ctx.on_removed) ctx.on_removed(k);

  {
    Topology::Parts& p = parts_;
    RowTable group_table(p.substance_groups.size());
    std::vector<SubstanceGroup> kept;
    kept.reserve(p.substance_groups.size());
    for (std::size_t g = 0; g < p.substance_groups.size(); ++g) {
      if (goes[g]) continue;
      group_table[g] = kept.size();
      kept.push_back(std::move(p.substance_groups[g]));
    }
    // A second loop, because a parent may stand in a later row than its child; the table of new
    // rows has to be complete before a parent is looked up.
    for (std::size_t g = 0; g < kept.size(); ++g) {
      SubstanceGroup& grp = kept[g];
      grp.id = SubstanceGroupId{g};
      if (grp.parent) {
        const std::optional<std::uint64_t> np = mapped_row(group_table, index(*grp.parent));
        // A parent that was dropped leaves the group without one instead of with a stale row.
        grp.parent = np ? std::optional(SubstanceGroupId{*np}) : std::nullopt;
      }
      lower_all(grp.bonds);
      lower_all(grp.head_crossing_bonds);
      lower_all(grp.crossing_bond_correspondence);
      for (SGroupCState& c : grp.cstates) lower(c.bond);
      // The keys of a map cannot be changed in place, so the roles are collected under their
      // lowered ids in a new map.
      std::map<BondId, SGroupBondRole> roles;
      for (const auto& [bond, role] : grp.bond_roles) {
        BondId moved = bond;
        lower(moved);
        roles.emplace(moved, role);
      }
      grp.bond_roles = std::move(roles);
    }
    p.substance_groups = std::move(kept);

    for (StereoGroup& sg : p.stereo_groups) {
      auto pos = std::ranges::find(sg.bonds, k);
      if (pos != sg.bonds.end()) sg.bonds.erase(pos);
      lower_all(sg.bonds);
    }
    // Drops stereo groups left with neither atoms nor bonds, including those that were empty
    // before the call.
    std::erase_if(p.stereo_groups, [](const StereoGroup& sg) { return sg.atoms.empty() && sg.bonds.empty(); });

    p.bonds.erase(p.bonds.begin() + static_cast<std::ptrdiff_t>(kk));
    for (Bond& bond : p.bonds) lower(bond.id);
    // Built only after the row is erased and the ids are lowered, since the entries name bonds by
    // id. It reads every remaining bond, including those that were pending, and so the pending
    // lists can be cleared at the end.
    p.adjacency = Adjacency::from_valid_topology(p.atoms.size(), p.bonds);
  }
  if (ctx.bookkeeping)
    for (auto& [key, ids] : *ctx.bookkeeping) lower_all(ids);

  // The marks and the opening count follow the rows, so a later `apply_topology_edit` sees the
  // remaining bonds as they now are.
  if (kk < removed_bonds_.size()) removed_bonds_.erase(removed_bonds_.begin() + static_cast<std::ptrdiff_t>(kk));
  // Only bonds present at opening count. With 5 at opening, removing row 2 leaves 4, while
  // removing row 6, which was appended later, leaves 5.
  if (kk < initial_bond_count_) --initial_bond_count_;
  pending_.clear();
  return {};
}

// Clears the stereo references of other bonds that rely on bond `n`: a bond touching one of its
// ends and naming the other end as a reference. If bond `n` joins 1-2 and a bond 2-3 refers to
// atoms 1 and 4, both of those references go. Row `n` itself is skipped.
void clear_stereo_references_to_bond(std::span<Bond> bonds, std::uint64_t n) {
  QM_ASSERT(n < bonds.size());
  const AtomId a = bonds[n].begin;
  const AtomId b = bonds[n].end;
  auto clear_at = [&](AtomId at, AtomId far) {
    for (std::uint64_t j = 0; j < bonds.size(); ++j) {
      Bond& bond = bonds[j];
      if (j == n || (bond.begin != at && bond.end != at)) continue;
      if (std::ranges::find(bond.stereo_atoms(), far) == bond.stereo_atoms().end()) continue;
      // Cis and Trans need two reference atoms to pass `check_stereo_references`, so they cannot
      // stay once the references are cleared. Other stereo values are kept.
      if (bond.stereo == BondStereo::Cis || bond.stereo == BondStereo::Trans) bond.stereo = BondStereo::None;
      bond.clear_stereo_atoms();
    }
  };
  clear_at(a, b);
  clear_at(b, a);
}

// ---- the one-pass edit --------------------------------------------------------------------------

Result<TopologyEditResult, TopologyEditError> apply_topology_edit(TopologyEditor editor) {
  const std::uint64_t initial_atoms = editor.initial_atom_count_;
  const std::uint64_t initial_bonds = editor.initial_bond_count_;
  Topology::Parts parts = std::move(editor.parts_);
  std::vector<std::uint8_t> atom_marks = std::move(editor.removed_atoms_);
  std::vector<std::uint8_t> bond_marks = std::move(editor.removed_bonds_);
  // The steps below index both mark vectors by row without a bounds check, so each needs a byte
  // for every row, appended ones included.
  grow_marks(atom_marks, parts.atoms.size());
  grow_marks(bond_marks, parts.bonds.size());
  std::vector<Atom>& atoms = parts.atoms;
  std::vector<Bond>& bonds = parts.bonds;

  // 1. Bonds at removed atoms go too.
  for (std::uint64_t j = 0; j < bonds.size(); ++j)
    if (atom_marks[index(bonds[j].begin)] || atom_marks[index(bonds[j].end)]) bond_marks[j] = 1;
  const bool anything_removed = std::ranges::any_of(atom_marks, [](std::uint8_t m) { return m != 0; }) ||
                                std::ranges::any_of(bond_marks, [](std::uint8_t m) { return m != 0; });

  // 2. The atom pairs of removed bonds, smaller atom first, for the stereo reference test.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> removed_pairs;
  for (std::uint64_t j = 0; j < bonds.size(); ++j)
    if (bond_marks[j]) removed_pairs.push_back(ordered_pair(index(bonds[j].begin), index(bonds[j].end)));
  // Sorted because `pair_removed` uses a binary search.
  std::ranges::sort(removed_pairs);
  auto pair_removed = [&](AtomId x, AtomId y) {
    return std::ranges::binary_search(removed_pairs, ordered_pair(index(x), index(y)));
  };

  // 3. Mol-file endpoint lists of kept bonds lose the removed atoms, highest atom first.
  std::vector<std::uint64_t> endpoint_bonds;
  for (std::uint64_t j = 0; j < bonds.size(); ++j) {
    const PropertyValue* v = bonds[j].properties().get(k_mol_file_bond_end_points_key);
    if (!bond_marks[j] && v && v->as_string()) endpoint_bonds.push_back(j);
  }
  if (!endpoint_bonds.empty()) {
    // Removing an atom shifts only higher numbers, so going downwards keeps the numbers of atoms
    // still to come valid in the text. With rows 3 and 1 removed, "(3 2 4 5)" first becomes "(2 2
    // 4)" and then "(1 3)".
    for (std::uint64_t jj = atoms.size(); jj-- > 0;) {
      if (!atom_marks[jj]) continue;
      for (std::uint64_t j : endpoint_bonds) {
        const PropertyValue* v = bonds[j].properties().get(k_mol_file_bond_end_points_key);
        // An earlier turn of the outer loop may have brought the count to 0 and removed the
        // property.
        if (!v || !v->as_string()) continue;
        const std::string text = v->as_string()->str();  // the store is rewritten below
        QM_TRY_VOID(fix_bond_end_points(bonds[j], jj, text));
      }
    }
  }

  // 4. Atom numbering: kept atoms in their old order.
  RowTable current(atoms.size());
  // `current` covers every row, while this table covers only the rows present at opening, for the
  // caller's remap. With 3 atoms at opening, one appended and row 1 removed, `current` is 0, none,
  // 1, 2; this table is 0, none, 1; and `atom_new_to_old` is 0, 2, none.
  RowTable atom_old_to_new(initial_atoms);
  RowTable atom_new_to_old;
  for (std::uint64_t i = 0; i < atoms.size(); ++i) {
    if (atom_marks[i]) continue;
    const std::uint64_t to = atom_new_to_old.size();
    current[i] = to;
    if (i < initial_atoms) atom_old_to_new[i] = to;
    atom_new_to_old.push_back(i < initial_atoms ? std::optional<std::uint64_t>(i) : std::nullopt);
  }

  // 5. New atom rows.
  std::vector<Atom> new_atoms;
  new_atoms.reserve(atom_new_to_old.size());
  for (std::uint64_t i = 0; i < atoms.size(); ++i) {
    if (atom_marks[i]) continue;
    Atom atom = std::move(atoms[i]);
    // Kept so that a failed remap names the atom by the number the caller knows.
    const AtomId old_id = atom.id;
    atom.id = AtomId{*current[i]};
    if (atom.properties.template_attachment_order())
      if (auto r = remap_template_attachment_order(atom.properties, current); !r)
        return fail(TopologyEditError::TemplateAttachmentRemap{.carrier = old_id, .source = std::move(r).error()});
    new_atoms.push_back(std::move(atom));
  }

  // 6. New bond rows.
  RowTable bond_old_to_new(initial_bonds);
  RowTable bond_new_to_old;
  std::vector<Bond> new_bonds;
  for (std::uint64_t j = 0; j < bonds.size(); ++j) {
    Bond& bond = bonds[j];
    if (bond_marks[j] || !current[index(bond.begin)] || !current[index(bond.end)]) continue;
    const std::uint64_t to = new_bonds.size();
    if (j < initial_bonds) bond_old_to_new[j] = to;
    bond_new_to_old.push_back(j < initial_bonds ? std::optional<std::uint64_t>(j) : std::nullopt);
    // References are kept only as a complete pair: both atoms survive, and no removed bond joined
    // either of them to an end of this bond. The second test matters because a reference atom can
    // outlive the bond that linked it. All of this uses old numbers, so it comes before the ends
    // are rewritten below.
    const bool keep_refs =
        bond.stereo_atoms().size() == 2 && !pair_removed(bond.begin, bond.stereo_atoms()[0]) &&
        !pair_removed(bond.begin, bond.stereo_atoms()[1]) && !pair_removed(bond.end, bond.stereo_atoms()[0]) &&
        !pair_removed(bond.end, bond.stereo_atoms()[1]) && mapped_row(current, index(bond.stereo_atoms()[0])) &&
        mapped_row(current, index(bond.stereo_atoms()[1]));
    if (keep_refs) {
      bond.map_stereo_atoms([&](AtomId s) { return AtomId{*current[index(s)]}; });
    } else {
      bond.clear_stereo_atoms();
      if (bond.stereo == BondStereo::Cis || bond.stereo == BondStereo::Trans) bond.stereo = BondStereo::None;
    }
    bond.id = BondId{to};
    bond.begin = AtomId{*current[index(bond.begin)]};
    bond.end = AtomId{*current[index(bond.end)]};
    new_bonds.push_back(std::move(bond));
  }

  // 7. Substance groups: a group survives when everything it lists survives and so does its parent.
  std::vector<SubstanceGroup>& old_groups = parts.substance_groups;
  std::vector<std::uint8_t> candidate(old_groups.size(), 0);
  for (std::size_t g = 0; g < old_groups.size(); ++g)
    candidate[g] = old_groups[g].all_references_mapped(current, bond_old_to_new) ? 1 : 0;
  // Repeats until nothing changes, because a child may stand before its parent. If 0 is under 1, 1
  // is under 2 and 2 is lost, the first pass drops 1 and the second drops 0. Each repeated pass
  // has cleared at least one flag, so the loop ends.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t g = 0; g < old_groups.size(); ++g) {
      if (!candidate[g] || !old_groups[g].parent) continue;
      const std::uint64_t parent = index(*old_groups[g].parent);
      if (parent >= old_groups.size() || !candidate[parent]) {
        candidate[g] = 0;
        changed = true;
      }
    }
  }
  RowTable group_table(old_groups.size());
  std::uint64_t next_group = 0;
  for (std::size_t g = 0; g < old_groups.size(); ++g)
    if (candidate[g]) group_table[g] = next_group++;
  std::vector<SubstanceGroup> new_groups;
  new_groups.reserve(next_group);
  for (std::size_t g = 0; g < old_groups.size(); ++g) {
    if (!candidate[g]) continue;
    SubstanceGroup& grp = old_groups[g];
    // A role naming a bond that the group does not list and that did not survive says nothing about
    // the surviving group; it is dropped instead of making the group (and the edit) fail.
    std::erase_if(grp.bond_roles, [&](const auto& role) {
      return !mapped_row(bond_old_to_new, index(role.first)) &&
             std::ranges::find(grp.bonds, role.first) == grp.bonds.end();
    });
    std::optional<SubstanceGroup> moved =
        remap_index_lists(grp, SubstanceGroupId{*group_table[g]}, current, bond_old_to_new, group_table);
    QM_ASSERT(moved.has_value());  // every reference was checked above
    new_groups.push_back(std::move(*moved));
  }

  // 8. Stereo groups.
  std::vector<StereoGroup> new_stereo_groups =
      filter_stereo_groups_after_edit(parts.stereo_groups, atom_marks, bond_marks, current, bond_old_to_new);

  // 9.-10. The remap and the new topology.
  IndexRemap remap{std::move(atom_old_to_new), std::move(atom_new_to_old), std::move(bond_old_to_new),
                   std::move(bond_new_to_old)};
  if (auto r = validate_index_remap(remap, initial_atoms, new_atoms.size(), initial_bonds, new_bonds.size()); !r)
    return fail(TopologyEditError::InvalidMapping{std::move(r).error()});
  // The old adjacency is not carried over. `Topology::from_parts` builds a new one for the
  // renumbered bonds and checks the rows, so an inconsistent result is returned as an error and
  // not as a topology.
  auto built = Topology::from_parts(std::move(new_atoms), std::move(new_bonds), std::move(new_groups),
                                    std::move(new_stereo_groups));
  if (!built) return fail(TopologyEditError::InvalidResult{std::move(built).error()});
  Topology topology = *std::move(built);

  // 11. Computed properties describe the old graph; an edit that only appended keeps them.
  if (anything_removed) {
    for (std::uint64_t a = 0; a < topology.atom_count(); ++a)
      if (auto r = topology.mutable_atom_field(AtomId{a}, &AtomProperties::props).clear_computed(); !r)
        return fail(TopologyEditError::AtomProperty{to_atom_property_error(std::move(r).error())});
    for (const Bond& bond : topology.bonds()) {
      if (bond.rare_fields.empty()) continue;  // no block, no properties to clear
      auto r = topology.edit_bond_properties(bond.id, [](PropertyStore& p) { return p.clear_computed(); });
      if (!r) return fail(TopologyEditError::InvalidBond{to_bond_property_error(r.error())});
    }
  }
  return TopologyEditResult{std::move(topology), std::move(remap)};
}

// ---- Mol-file endpoint lists --------------------------------------------------------------------

Result<std::uint32_t, TopologyEditError> parse_end_point_token(std::string_view token, BondId bond,
                                                               std::uint64_t token_index) {
  auto failure = [&](EndpointParseKind kind) {
    return fail(TopologyEditError::BondEndPointsParse{
        .bond = bond, .token_index = token_index, .token = PropertyText(token), .kind = kind});
  };
  std::string_view s = token;
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
  // Only the leading number counts, and what follows it is ignored: "12abc" reads as 12. An empty
  // token has no number and fails as an invalid argument.
  const DecimalPrefix prefix = decimal_prefix(s);
  if (prefix.length == 0) return failure(EndpointParseKind::InvalidArgument);
  std::string_view number = s.substr(0, prefix.length);
  if (number.front() == '+') number.remove_prefix(1);  // from_chars takes no plus sign
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // `from_chars` reports the same error for both ends of the range and leaves `value` unchanged,
    // so the text itself decides: "1e400" fails here, while "1e-400" goes on as zero.
    if (!below_one(prefix)) return failure(EndpointParseKind::OutOfRange);
    value = 0;  // underflow: the value is a tiny fraction, which truncates to zero
  } else if (ec != std::errc{} || !std::isfinite(value)) {
    return failure(EndpointParseKind::OutOfRange);
  }
  // Truncation comes before the range test, so "-0.5" is accepted as 0 and "4294967295.9" as
  // 4294967295, while "-1" is refused.
  const double truncated = std::trunc(value);
  if (truncated < 0 || truncated > 4294967295.0) return failure(EndpointParseKind::UnrepresentableEndpoint);
  return static_cast<std::uint32_t>(truncated);
}

// Rewrites one endpoint list for the removal of one atom row. The text is "(count a b ...)" with
// atoms numbered from 1. Removing row 4, which is number 5, turns "(3 4 5 7)" into "(2 4 6)": the
// 5 leaves, the count drops to 2 and the 7 moves down.
Result<void, TopologyEditError> fix_bond_end_points(Bond& bond, std::uint64_t removed_atom, std::string_view text) {
  // Text without the enclosing parentheses is left as it stands and counts as success.
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return {};
  const std::string_view inner = text.substr(1, text.size() - 2);
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i <= inner.size();) {
    const std::size_t sp = std::min(inner.find(' ', i), inner.size());
    // Runs of spaces give no empty pieces. With nothing between the parentheses there is no count
    // either, and the empty token passed below makes the call fail.
    if (sp > i) pieces.push_back(inner.substr(i, sp - i));
    i = sp + 1;
  }
  QM_TRY(std::uint32_t count, parse_end_point_token(pieces.empty() ? std::string_view{} : pieces[0], bond.id, 0));
  std::vector<std::uint32_t> atoms;
  for (std::size_t p = 1; p < pieces.size(); ++p) {
    QM_TRY(std::uint32_t a, parse_end_point_token(pieces[p], bond.id, p));
    atoms.push_back(a);
  }
  // The bound ensures that the atom number, one more than the row, fits in 32 bits.
  if (removed_atom < 0xFFFF'FFFFull && !atoms.empty()) {
    const auto number = static_cast<std::uint32_t>(removed_atom + 1);
    if (auto it = std::ranges::find(atoms, number); it != atoms.end()) {
      atoms.erase(it);
      // A list whose count already reads 0 stays at 0 instead of wrapping to 4294967295.
      if (count > 0) --count;
    }
    for (std::uint32_t& a : atoms)
      if (a > number) --a;
  }
  // The stated count decides here, not the number of atoms read. At 0 the list goes together with
  // the attach property, even if the removed atom was not in the list.
  if (count == 0) {
    if (auto r =
            bond.edit_properties([](PropertyStore& props) { return props.remove(k_mol_file_bond_end_points_key); });
        !r)
      return fail(TopologyEditError::InvalidBond{to_bond_property_error(r.error())});
    if (auto r = bond.edit_properties([](PropertyStore& props) { return props.remove(k_mol_file_bond_attach_key); });
        !r)
      return fail(TopologyEditError::InvalidBond{to_bond_property_error(r.error())});
    return {};
  }
  std::string out = "(" + std::to_string(count) + " ";
  for (std::uint32_t a : atoms) out += std::to_string(a) + " ";
  // The last character is the space written after the final number, or after the count when no
  // atoms follow, so replacing it closes the list in both cases.
  out.back() = ')';
  if (auto r = bond.edit_properties([&](PropertyStore& props) {
        return props.insert(PropertyText(k_mol_file_bond_end_points_key),
                            PropertyValue::of_string(PropertyText(std::move(out))));
      });
      !r)
    return fail(TopologyEditError::InvalidBond{to_bond_property_error(r.error())});
  return {};
}

// ---- row-level helpers --------------------------------------------------------------------------

void copy_bond_properties(Bond& target, const Bond& source, bool merge) {
  // Without `merge` the target's whole property set is replaced. With it, the source's entries are
  // inserted one at a time, so target entries under keys the source lacks remain.
  if (!merge) {
    target.set_properties(source.properties());
    return;
  }
  for (const PropertyEntry& e : source.properties().entries())
    std::ignore = target.edit_properties(
        [&](auto& props) { return props.insert(e.key, e.value); });  // a stored key is never empty
}

// Works on its own copy of the bond and replaces the id, the ends and the reference atoms; order,
// stereo value and properties come along unchanged. Old references are cleared even when no new
// ones are given, so a Cis or Trans bond needs `stereo_atoms` here to pass validation later.
Bond with_endpoints(Bond bond, BondId id, AtomId begin, AtomId end,
                    std::optional<std::pair<AtomId, AtomId>> stereo_atoms) {
  bond.id = id;
  bond.begin = begin;
  bond.end = end;
  bond.clear_stereo_atoms();
  if (stereo_atoms) bond.set_stereo_atoms({stereo_atoms->first, stereo_atoms->second});
  return bond;
}

}  // namespace quillmere::model
