/*
 * Ranks atoms by repeated refinement: a first ranking from per-atom invariants is sharpened with
 * the ranks of bonded neighbours until no more ties split. cip_rank_atoms validates the inputs,
 * obtains the invariants and passes them to iterate_cip_ranks, which relies on those checks
 * through assertions. Each atom has an entry, a short list of integers compared lexicographically,
 * and dense ranks are read off the atom order sorted by entry. Later passes extend and sort the
 * tied stretches alone, then rerank the whole order, so order, ranks and tie runs must stay in
 * step.
 */
#include "quillmere/core/cip_ranks.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace quillmere::core {
namespace {

using errors::AtomInvariantError;
using types::BondOrder;

// The slot table has a fixed stride so it is one flat allocation filled once.
constexpr std::uint64_t k_slot_stride = 16;
// Neighbour k of atom i sits at slot i * 16 + k, so too large a k would run into the next atom's
// row; validate_cip_rank_inputs refuses degrees above 15 before the table is filled.
constexpr std::uint64_t k_max_neighbors = k_slot_stride - 1;
constexpr std::uint32_t k_entry_max = std::numeric_limits<std::int32_t>::max();

// Only the low byte counts, read as signed: 3 stays 3, 260 becomes 4 and 255 becomes -1.
std::int32_t low_byte(std::int32_t value) noexcept { return static_cast<std::int8_t>(value & 0xFF); }

// Clamps instead of casting alone, because a rank above the int32 maximum would turn negative and
// sort below the small ranks.
std::int32_t entry_value(std::uint32_t rank) noexcept { return static_cast<std::int32_t>(std::min(rank, k_entry_max)); }

// Copies of the neighbour's rank appended per pass: twice the bond order; 0 for bonds that carry no
// order; nullopt for orders the ranking cannot weigh.
std::optional<std::uint8_t> bond_weight(BondOrder order, const model::Topology& topology, AtomId neighbor) {
  switch (order) {
    case BondOrder::Single:
    case BondOrder::DativeOne:
    case BondOrder::Dative: return 2;
    case BondOrder::Double: {
      // A double bond to a three- or four-connected phosphorus is mostly a P=O/P=S ylide form;
      // weighing it like a single bond keeps those from outranking their tautomers.
      const bool phosphorus = topology.atom(neighbor).element.atomic_number() == 15;
      const auto degree = topology.adjacency().degree(neighbor);
      // Only the neighbour is tested, so the two ends of a P=O bond can differ: with a
      // four-connected phosphorus, the oxygen appends the phosphorus rank once while the
      // phosphorus appends the oxygen rank four times.
      return phosphorus && (degree == 3 || degree == 4) ? 1 : 4;
    }
    case BondOrder::Triple: return 6;
    case BondOrder::Quadruple: return 8;
    case BondOrder::Quintuple: return 10;
    case BondOrder::Hextuple: return 12;
    case BondOrder::OneAndHalf:
    case BondOrder::Aromatic: return 3;
    case BondOrder::TwoAndHalf: return 5;
    case BondOrder::ThreeAndHalf: return 7;
    case BondOrder::FourAndHalf: return 9;
    case BondOrder::FiveAndHalf: return 11;
    case BondOrder::Unspecified:
    case BondOrder::Ionic:
    case BondOrder::Hydrogen:
    case BondOrder::Zero: return 0;
    // These orders make iterate_cip_ranks fail with UnsupportedBondOrder, unlike the weight of 0
    // above, which merely leaves the neighbour out of the entry.
    case BondOrder::ThreeCenter:
    case BondOrder::DativeLeft:
    case BondOrder::DativeRight:
    case BondOrder::Other: return std::nullopt;
  }
  return std::nullopt;
}

struct Slot {
  std::uint32_t neighbor = 0;
  std::uint8_t weight = 0;
};

// Positions in the sorted order, not atom indices; a recorded run covers at least two atoms.
struct TieRun {
  std::uint32_t first = 0;
  std::uint32_t last = 0;  // inclusive
};

// Entries of all atoms. An atom's entry is its base (the u-value prefix, then its rank once a pass
// has reset it) followed, for atoms inside a tie run, by what the current pass appended. Atoms
// outside every tie run never need the appended part: their base already differs from every other
// atom's within the prefix, so comparisons are decided there.
class Entries {
 public:
  // Three values per atom are enough: a prefix of u values, 1 or 2, plus one rank.
  Entries(std::uint64_t n, std::uint32_t u) : u_(u), base_(n * 3), base_len_(n, static_cast<std::uint8_t>(u)), tail_off_(n), tail_len_(n) {}

  void set_prefix(std::uint64_t atom, std::span<const std::int32_t> values) {
    std::copy(values.begin(), values.end(), base_.begin() + static_cast<std::ptrdiff_t>(atom * 3));
    base_len_[atom] = static_cast<std::uint8_t>(values.size());
  }
  // Leaves the prefix in place and writes the rank behind it; a later call overwrites the same
  // value, so the base never grows past u + 1.
  void reset_with_rank(std::uint64_t atom, std::uint32_t rank) {
    base_[atom * 3 + u_] = entry_value(rank);
    base_len_[atom] = static_cast<std::uint8_t>(u_ + 1);
  }
  // The offsets may stay stale, because a tail length of zero keeps compare from reading through
  // them.
  void clear_tails() {
    tails_.clear();
    std::fill(tail_len_.begin(), tail_len_.end(), 0);
  }
  // All tails share one vector, so begin, append and end for one atom must finish before the next
  // atom begins; otherwise end_tail would count the other atom's values too.
  void begin_tail(std::uint64_t atom) { tail_off_[atom] = tails_.size(); }
  void append(std::int32_t value, std::uint64_t copies) { tails_.insert(tails_.end(), copies, value); }
  void end_tail(std::uint64_t atom) { tail_len_[atom] = tails_.size() - tail_off_[atom]; }

  // The order of the entries of atoms a and b: negative, zero or positive.
  [[nodiscard]] int compare(std::uint64_t a, std::uint64_t b) const {
    const std::int32_t* pa = &base_[a * 3];
    const std::int32_t* pb = &base_[b * 3];
    const std::uint64_t la = base_len_[a] + tail_len_[a];
    const std::uint64_t lb = base_len_[b] + tail_len_[b];
    for (std::uint64_t k = 0, m = std::min(la, lb); k < m; ++k) {
      const std::int32_t va = at(a, pa, k);
      const std::int32_t vb = at(b, pb, k);
      if (va != vb) return va < vb ? -1 : 1;
    }
    // When one entry is a prefix of the other, the longer one ranks higher: [6, 0, 3, 3] sorts
    // below [6, 0, 3, 3, 0].
    return la < lb ? -1 : (la == lb ? 0 : 1);
  }

 private:
  [[nodiscard]] std::int32_t at(std::uint64_t atom, const std::int32_t* base, std::uint64_t k) const {
    return k < base_len_[atom] ? base[k] : tails_[tail_off_[atom] + (k - base_len_[atom])];
  }

  std::uint32_t u_;
  std::vector<std::int32_t> base_;
  std::vector<std::uint8_t> base_len_;
  std::vector<std::uint64_t> tail_off_;
  std::vector<std::uint64_t> tail_len_;
  std::vector<std::int32_t> tails_;
};

// Dense ranks over an order sorted by entry, the runs of equal entries and the distinct count.
std::uint64_t rank_sorted_entries(std::span<const std::uint32_t> order, const Entries& entries,
                                  std::vector<std::uint32_t>& ranks, std::vector<TieRun>& runs) {
  // Sorted entries A, A, B give ranks 0, 0, 1, one run from 0 to 1 and a count of 2. The old runs
  // are lost here, so the caller must have finished sorting by them.
  runs.clear();
  if (order.empty()) return 0;
  std::uint32_t rank = 0;
  std::uint32_t group_start = 0;
  ranks[order[0]] = 0;
  for (std::uint32_t pos = 1; pos < order.size(); ++pos) {
    if (entries.compare(order[pos], order[group_start]) != 0) {
      if (pos - group_start >= 2) runs.push_back({group_start, pos - 1});
      group_start = pos;
      ++rank;
    }
    ranks[order[pos]] = rank;
  }
  // The loop closes a run only when a different entry follows, so a tie that reaches the end of
  // the order is recorded here.
  if (order.size() - group_start >= 2) runs.push_back({group_start, static_cast<std::uint32_t>(order.size() - 1)});
  return std::uint64_t{rank} + 1;
}

void sort_atoms_by_cip_entry(std::span<std::uint32_t> slice, const Entries& entries) {
  std::sort(slice.begin(), slice.end(),
            [&](std::uint32_t a, std::uint32_t b) { return entries.compare(a, b) < 0; });
}

// Highest neighbour rank first; stable, so equal ranks keep the previous pass's slot order.
void sort_slots_by_neighbor_rank(std::span<Slot> slots, std::span<const std::uint32_t> ranks) {
  for (std::size_t i = 1; i < slots.size(); ++i) {
    const Slot s = slots[i];
    std::size_t j = i;
    while (j > 0 && ranks[slots[j - 1].neighbor] < ranks[s.neighbor]) {
      slots[j] = slots[j - 1];
      --j;
    }
    slots[j] = s;
  }
}

}  // namespace

Result<void, AtomInvariantError> validate_cip_rank_inputs(const model::Topology& topology,
                                                          const ValenceRows& valence) {
  // The topology is checked first because the later checks index its atoms and adjacency; the row
  // sizes follow before any row is read.
  if (auto r = model::validate_topology(topology); !r)
    return fail(AtomInvariantError::InvalidTopology{std::move(r).error()});
  const std::uint64_t n = topology.atom_count();
  if (valence.explicit_valence.size() != n)
    return fail(AtomInvariantError::ValenceRowCount{
        .field = "explicit_valence", .actual = valence.explicit_valence.size(), .atom_count = n});
  if (valence.implicit_hydrogens.size() != n)
    return fail(AtomInvariantError::ValenceRowCount{
        .field = "implicit_hydrogens", .actual = valence.implicit_hydrogens.size(), .atom_count = n});
  const auto atoms = topology.atoms();
  for (std::uint64_t i = 0; i < n; ++i) {
    // With no_implicit set, the ranking never reads this entry, so a negative value there is
    // accepted.
    if (atoms[i].properties.no_implicit) continue;
    const std::int32_t h = low_byte(valence.implicit_hydrogens[i]);
    if (h < 0) return fail(AtomInvariantError::NegativeImplicitHydrogen{.atom = AtomId{i}, .value = h});
  }
  for (const model::Atom& atom : atoms) {
    if (const auto& map = atom.properties.atom_map; map && *map > k_entry_max)
      return fail(AtomInvariantError::AtomMapOutOfRange{.atom = atom.id, .map_number = *map});
    if (const auto degree = topology.adjacency().degree(atom.id); degree > k_max_neighbors)
      return fail(AtomInvariantError::TooManyNeighbors{
          .atom = atom.id, .degree = degree, .maximum_supported = k_max_neighbors});
  }
  return {};
}

Result<std::vector<std::uint32_t>, AtomInvariantError> iterate_cip_ranks(
    const model::Topology& topology, std::span<const std::int32_t> implicit_hydrogens,
    std::span<const std::uint64_t> invariants, bool seed_with_invariants,
    std::optional<std::span<const model::QueryAtom>> query_atoms) {
  const std::uint64_t n = topology.atom_count();
  if (invariants.size() != n)
    return fail(AtomInvariantError::InvariantCount{.actual = invariants.size(), .atom_count = n});
  if (n == 0) return std::vector<std::uint32_t>{};
  QM_ASSERT(n <= std::numeric_limits<std::uint32_t>::max());
  QM_ASSERT(implicit_hydrogens.size() == n);
  QM_ASSERT(!query_atoms || query_atoms->size() == n);

  // A seeded run keeps the invariant itself as a one-value prefix. Otherwise the prefix becomes
  // the atomic number and the starting rank, which can be filled in only after the first ranking
  // below.
  const std::uint32_t u = seed_with_invariants ? 1 : 2;
  Entries entries(n, u);
  for (std::uint64_t i = 0; i < n; ++i) {
    // The value is read as signed 64-bit before the range check, so 2^64 - 1 enters as -1 while
    // 2^31 is refused.
    const auto value = static_cast<std::int64_t>(invariants[i]);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
      return fail(AtomInvariantError::InvariantOutOfRange{.atom = AtomId{i}, .value = value});
    const std::int32_t first[] = {static_cast<std::int32_t>(value)};
    entries.set_prefix(i, first);
  }

  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  sort_atoms_by_cip_entry(order, entries);
  std::vector<std::uint32_t> ranks(n);
  std::vector<TieRun> runs;
  std::uint64_t distinct = rank_sorted_entries(order, entries, ranks, runs);

  if (!seed_with_invariants) {
    const auto atoms = topology.atoms();
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::int32_t prefix[] = {atoms[i].element.atomic_number(), entry_value(ranks[i])};
      entries.set_prefix(i, prefix);
    }
  }

  std::vector<Slot> slots(n * k_slot_stride);
  std::vector<std::uint8_t> slot_count(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto neighbors = topology.neighbors(AtomId{i});
    QM_ASSERT(neighbors.size() <= k_max_neighbors);
    for (std::size_t k = 0; k < neighbors.size(); ++k) {
      const model::Bond& bond = topology.bond(neighbors[k].bond);
      const auto weight = bond_weight(bond.order, topology, neighbors[k].neighbor);
      if (!weight) return fail(AtomInvariantError::UnsupportedBondOrder{.bond = bond.id, .order = bond.order});
      slots[i * k_slot_stride + k] = Slot{static_cast<std::uint32_t>(index(neighbors[k].neighbor)), *weight};
    }
    slot_count[i] = static_cast<std::uint8_t>(neighbors.size());
  }
  // Returning only after the slot table is built means an unsupported bond order is reported even
  // when the invariants already separate the atoms.
  if (runs.empty()) return ranks;

  // The pass counter starts at 0, so this allows n / 2 + 1 passes: 6 atoms get at most 4.
  const std::uint64_t pass_limit = n / 2;
  for (std::uint64_t pass = 0;; ++pass) {
    entries.clear_tails();
    for (const TieRun& run : runs) {
      for (std::uint32_t pos = run.first; pos <= run.last; ++pos) {
        const std::uint32_t m = order[pos];
        const std::span<Slot> own(slots.data() + std::uint64_t{m} * k_slot_stride, slot_count[m]);
        // The ranks are still those of the previous pass, since they are rewritten only after all
        // tails are built; the result therefore does not depend on which run is visited first.
        sort_slots_by_neighbor_rank(own, ranks);
        entries.begin_tail(m);
        // Adding 1 reserves 0 for hydrogens, so even a neighbour of rank 0 outweighs one. A weight
        // of 4 and a neighbour of rank 4 append 5, 5, 5, 5.
        for (const Slot& s : own) entries.append(entry_value(ranks[s.neighbor] + 1), s.weight);
        const bool explicit_query =
            query_atoms && (*query_atoms)[m].predicate_origin == model::PredicateOrigin::Explicit;
        // An atom with an explicit query predicate adds nothing for hydrogens; other atoms add one
        // 0 per hydrogen, after their neighbours.
        if (!explicit_query) {
          const model::AtomProperties& p = topology.atoms()[m].properties;
          std::int32_t h = p.explicit_hydrogens;
          if (!p.no_implicit) h += low_byte(implicit_hydrogens[m]);
          QM_ASSERT(h >= 0);
          entries.append(0, static_cast<std::uint64_t>(h));
        }
        entries.end_tail(m);
      }
    }
    // Sorting stays inside each run, so an atom moves only among those it was tied with and
    // earlier distinctions are kept.
    for (const TieRun& run : runs)
      sort_atoms_by_cip_entry(std::span(order).subspan(run.first, run.last - run.first + 1), entries);
    const std::uint64_t previous = distinct;
    distinct = rank_sorted_entries(order, entries, ranks, runs);
    // Storing the rank carries this pass's splits into the next one, which starts by dropping the
    // tails that produced them. Without a new split the loop ends below and the entries are not
    // needed again.
    if (distinct != previous)
      for (std::uint64_t i = 0; i < n; ++i) entries.reset_with_rank(i, ranks[i]);
    // A pass that adds no distinct rank would only repeat itself, so the atoms still tied keep a
    // shared rank.
    if (runs.empty() || pass >= pass_limit || distinct <= previous) break;
  }
  return ranks;
}

Result<std::vector<std::uint32_t>, AtomInvariantError> cip_rank_atoms(const model::Topology& topology,
                                                                      const ValenceRows& valence,
                                                                      std::optional<QueryStateView> query_state) {
  QM_TRY_VOID(validate_cip_rank_inputs(topology, valence));
  QM_TRY(const std::vector<std::uint64_t> invariants, cip_starting_invariants(topology, query_state));
  std::optional<std::span<const model::QueryAtom>> query_atoms;
  if (query_state) query_atoms = query_state->atoms;
  return iterate_cip_ranks(topology, valence.implicit_hydrogens, invariants, false, query_atoms);
}

}  // namespace quillmere::core
