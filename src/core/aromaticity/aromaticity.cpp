// Aromaticity perception: the entry with its input and output checks, and the ring-candidate
// perception of the Rdkit, Simple and Mdl models.
#include "quillmere/core/aromaticity/aromaticity.hpp"
#include "quillmere/core/aromaticity/mmff_aromaticity.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <vector>

#include "graph/checked_int.hpp"
#include "graph/perception_rows.hpp"
#include "quillmere/core/graph/periodic_table.hpp"
#include "quillmere/core/aromaticity/aromatic_ring_systems.hpp"
#include "quillmere/core/aromaticity/relevant_candidate_cycles.hpp"
#include "quillmere/core/rings/ring_finder.hpp"
#include "quillmere/core/rings/ring_graph_view.hpp"
#include "quillmere/platform/thread_scratch.hpp"
#include "sanitize/sanitize_stages.hpp"

namespace quillmere::core {

namespace {

using errors::AromaticityError;
using model::Topology;

// Whether a bond of this order gives its atoms no valence.
constexpr bool gives_no_valence(types::BondOrder order) noexcept {
  switch (order) {
    case types::BondOrder::Unspecified:
    case types::BondOrder::Ionic:
    case types::BondOrder::Hydrogen:
    case types::BondOrder::Zero:
      return true;
    default:
      return false;
  }
}

// Whether a bond of the ring gives its atoms no valence (written "~" in SMILES). Such a ring of a
// molecule stays as written: an aromatic form would leave its two end atoms with one aromatic bond
// each, from which their hydrogen counts can no longer be told, so the text would not read back.
// A query graph's bonds are matched rather than written, and its rings keep the query's own rules.
// `Row` is a row of a working table or of the held ring record.
template <class Row>
bool ring_has_valenceless_bond(const Topology& topology, const Row& ring) {
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const AtomId u{ring[k]}, v{ring[(k + 1) % ring.size()]};
    for (const model::AdjacencyEntry& e : topology.neighbors(u)) {
      if (e.neighbor != v) continue;
      if (gives_no_valence(topology.bond(e.bond).order)) return true;
      break;
    }
  }
  return false;
}

// Rings of one size that two candidate rings sharing a path add up to (the bonds in just one of
// the two), when the sum is a single cycle no longer than the longer of them. The smallest rings
// the ring finder keeps are one choice among such equals, and which one it keeps follows the atom
// order; without the others the aromatic atoms would depend on how the molecule was written, and a
// written form would not read back to itself (a 6-ring across fused 4-rings, `c1ccc2c3cc2c31`).
// Work stays bounded: at most as many rings are added as there were. Now used only where the
// relevant cycles below are past their bound, since pairs miss some of the equals.
void add_equal_size_ring_sums(const Topology& topology, IndexRows& rings, IndexRows& ring_bonds) {
  const std::uint64_t original = rings.row_count();
  std::vector<std::vector<std::uint64_t>> sets;
  for (std::uint64_t r = 0; r < original; ++r) {
    std::vector<std::uint64_t> set(ring_bonds.row(r).begin(), ring_bonds.row(r).end());
    std::ranges::sort(set);
    sets.push_back(std::move(set));
  }
  std::vector<std::vector<std::uint64_t>> known = sets;
  std::ranges::sort(known);
  std::vector<std::vector<std::uint64_t>> rings_of_bond(topology.bond_count());
  for (std::uint64_t r = 0; r < sets.size(); ++r) {
    for (std::uint64_t b : sets[r]) rings_of_bond[b].push_back(r);
  }
  std::vector<std::uint64_t> shared(sets.size(), 0), touched, sum, order;
  std::vector<std::uint64_t> degree(topology.atom_count(), 0);
  for (std::uint64_t i = 0; i < sets.size() && sets.size() < 2 * original; ++i) {
    touched.clear();
    shared.resize(sets.size(), 0);
    for (std::uint64_t b : sets[i]) {
      for (std::uint64_t j : rings_of_bond[b]) {
        if (j < i && shared[j]++ == 0) touched.push_back(j);
      }
    }
    std::ranges::sort(touched);
    for (std::uint64_t j : touched) {
      const std::uint64_t common = shared[j];
      shared[j] = 0;
      if (common < 2 || sets.size() >= 2 * original) continue;
      sum.clear();
      std::ranges::set_symmetric_difference(sets[i], sets[j], std::back_inserter(sum));
      if (sum.size() < 3 || sum.size() > std::max(sets[i].size(), sets[j].size())) continue;
      if (std::ranges::binary_search(known, sum)) continue;
      // A single cycle: every atom on two of its bonds, and one walk round meets them all.
      bool simple = true;
      for (std::uint64_t b : sum) {
        const model::Bond& bond = topology.bond(BondId{b});
        simple = simple && ++degree[index(bond.begin)] <= 2 && ++degree[index(bond.end)] <= 2;
      }
      for (std::uint64_t b : sum) {
        const model::Bond& bond = topology.bond(BondId{b});
        degree[index(bond.begin)] = 0;
        degree[index(bond.end)] = 0;
      }
      if (!simple) continue;
      order.clear();
      std::uint64_t at = index(topology.bond(BondId{sum.front()}).begin);
      std::uint64_t came = sum.front();
      for (std::uint64_t step = 0; step < sum.size(); ++step) {
        order.push_back(at);
        const model::Bond& bond = topology.bond(BondId{came});
        at = index(bond.begin) == at ? index(bond.end) : index(bond.begin);
        std::uint64_t next = came;
        for (const model::AdjacencyEntry& e : topology.neighbors(AtomId{at})) {
          const std::uint64_t b = index(e.bond);
          if (b != came && std::ranges::binary_search(sum, b)) next = b;
        }
        came = next;
      }
      if (at != order.front() || std::ranges::count(order, order.front()) != 1) continue;
      std::vector<std::uint64_t> atoms_sorted = order;
      std::ranges::sort(atoms_sorted);
      if (std::ranges::adjacent_find(atoms_sorted) != atoms_sorted.end()) continue;
      rings.push_row(order);
      for (std::uint64_t b : sum) rings_of_bond[b].push_back(sets.size());
      known.insert(std::ranges::upper_bound(known, sum), sum);
      sets.push_back(sum);
    }
  }
}

// What the three ring-candidate models differ in.
struct CandidateModel {
  AromaticityModel model;
  std::uint64_t min_ring_size;  // 0: no bound
  std::uint64_t max_ring_size;  // 0: no bound
  bool fused_systems;
  bool use_electronegativity;
  bool class_one_only;  // only one-electron donors may be candidates
  AromaticCandidateRules rules;
  std::uint64_t min_ring_atoms;
  bool takes_caller_rows;
};

inline constexpr CandidateModel k_rdkit{AromaticityModel::Rdkit,   0, 0,   true, true, false,
                                        k_default_candidate_rules, 0, true};
inline constexpr CandidateModel k_simple{AromaticityModel::Simple,  5, 6,   false, true, false,
                                         k_default_candidate_rules, 0, true};
inline constexpr CandidateModel k_mdl{AromaticityModel::Mdl, 0, 0, true, false, true, k_mdl_candidate_rules, 6, false};

// The relevant cycles through candidate atoms join the candidate rings the ring finder kept: which
// of equal rings it keeps follows the atom order, and the aromatic atoms must not. Such a cycle may
// be reached only by sums through rings of other atoms ("c1c3c2cc3cIC3cc2ccc3ccccc1") or by a sum
// of three rings ("c1ccc3cc2cc3cc2cc1"). A cycle joins under the filters of the finder's rings, and
// once. False, with nothing added, when more would join than the finder kept rings: the fused
// systems' subsets grow fast with their rings. The bound counts every ring kept, candidate or not:
// the finder may keep only the equals through a "~" bond or an sp3 atom ("c21c3cccc~2c3ccc1"), and
// a bound of the candidate rings alone then let no cycle join in that atom order.
[[nodiscard]] Result<bool, AromaticityError> add_relevant_cycles(const Topology& topology, const IndexRows& relevant,
                                                                 const CandidateModel& m, std::uint64_t kept_rings,
                                                                 IndexRows& rings, const IndexRows& ring_bonds) {
  QM_TRY(const IndexRows relevant_bonds, ring_bonds_from_atoms(topology, relevant));
  const auto sorted_row = [](std::span<const std::uint64_t> row) {
    std::vector<std::uint64_t> set(row.begin(), row.end());
    std::ranges::sort(set);
    return set;
  };
  std::vector<std::vector<std::uint64_t>> known;
  for (std::uint64_t r = 0; r < ring_bonds.row_count(); ++r) known.push_back(sorted_row(ring_bonds.row(r)));
  std::ranges::sort(known);
  std::vector<std::uint64_t> joining;
  for (std::uint64_t r = 0; r < relevant.row_count(); ++r) {
    const auto ring = relevant.row(r);
    if (ring.size() < m.min_ring_size || (m.max_ring_size != 0 && ring.size() > m.max_ring_size)) continue;
    const auto dummy = [&](std::uint64_t a) { return topology.atom(AtomId{a}).element.atomic_number() == 0; };
    if (std::ranges::all_of(ring, dummy) || ring_has_valenceless_bond(topology, ring)) continue;
    if (std::ranges::binary_search(known, sorted_row(relevant_bonds.row(r)))) continue;
    joining.push_back(r);
  }
  if (joining.size() > kept_rings) return false;
  for (std::uint64_t r : joining) rings.push_row(relevant.row(r));
  return true;
}

// The caller's rows, or rows computed into `computed`; read in place, never copied.
[[nodiscard]] Result<const ValenceRows*, AromaticityError> checked_rows(const Topology& topology,
                                                                        const ValenceRows* caller_rows,
                                                                        ValenceRows& computed) {
  const ValenceRows* rows = caller_rows;
  if (rows == nullptr) {
    auto assigned = assign_valences_with_mode(topology, true);
    if (!assigned) return fail(AromaticityError::Valence{std::move(assigned).error()});
    computed = *std::move(assigned);
    rows = &computed;
  }
  if (auto issue = check_valence_rows(*rows, topology.atom_count(), true)) {
    return fail(row_issue_error<AromaticityError>(*issue));
  }
  return rows;
}

// Per-atom results of the first examination; an atom met again in another ring keeps them.
struct AtomVerdicts {
  std::vector<std::uint8_t> seen;
  std::vector<std::uint8_t> candidate;
  std::vector<ElectronDonorClass> donors;
  std::vector<std::int32_t> pi;  // the pi-electron counts, when they are handed on
};

// The perception's working tables, kept per thread between calls (`platform::ThreadScratch`): the
// perception runs for nearly every molecule read, and building them afresh was most of its
// allocations. The ring-system workspace keeps its own between-call state (zero counts, unset
// positions), so it is taken as it was left.
struct PerceptionTables {
  AtomVerdicts verdicts;
  RingSystemWorkspace systems;
  std::vector<std::uint8_t> done;
  IndexRows candidate_rings, candidate_bonds;
  std::vector<std::uint64_t> ring_bonds;
  IndexRows fused_map;                      // the candidate rings' fused neighbours
  std::vector<std::uint64_t> fused;         // one fused system's rings
  std::vector<std::uint64_t> stored_bonds;  // per candidate ring, its bond row in the ring state
};

// Empties a kept table; its storage stays for the rows that follow.
void empty_keeping_storage(IndexRows& rows) {
  auto [offsets, entries] = std::move(rows).release();
  offsets.clear();
  entries.clear();
  rows = IndexRows::from_parts(std::move(offsets), std::move(entries));
}

// The bonds of one ring, each atom's to the next and the last atom's to the first, appended to `out`
// as a row, with `bonds` as its working row.
[[nodiscard]] Result<void, AromaticityError> append_searched_ring_bonds(const Topology& topology,
                                                                        std::span<const std::uint64_t> ring,
                                                                        std::vector<std::uint64_t>& bonds,
                                                                        IndexRows& out) {
  bonds.clear();
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const AtomId begin{ring[k]};
    const AtomId end{ring[(k + 1) % ring.size()]};
    const auto row = topology.neighbors(begin);
    const auto hit = std::ranges::find(row, end, &model::AdjacencyEntry::neighbor);
    if (hit == row.end()) return fail(AromaticityError::ExpectedRingBondNotFound{begin, end});
    bonds.push_back(index(hit->bond));
  }
  out.push_row(bonds);
  return {};
}

// `ring_bonds_from_atoms` appended to `out`, with `bonds` as its working row.
[[nodiscard]] Result<void, AromaticityError> append_ring_bonds(const Topology& topology, const IndexRows& rings,
                                                               std::vector<std::uint64_t>& bonds, IndexRows& out) {
  for (std::uint64_t r = 0; r < rings.row_count(); ++r) {
    QM_TRY_VOID(append_searched_ring_bonds(topology, rings.row(r), bonds, out));
  }
  return {};
}

// Whether a ring state's bond row joins its ring's atoms in turn, each atom to the next and the last
// to the first, as `append_ring_bonds` finds them. A topology has one bond between two atoms, so a
// row that does is the one that search would find; a state that does not fit the graph may hold others.
template <class Row>
bool bonds_join_ring(const Topology& topology, const Row& ring, CompactRow bonds) noexcept {
  if (bonds.size() != ring.size()) return false;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const std::uint64_t b = bonds[k];
    if (b >= topology.bond_count()) return false;
    const model::Bond& bond = topology.bond(BondId{b});
    const AtomId begin{ring[k]};
    const AtomId end{ring[(k + 1) % ring.size()]};
    if (!((bond.begin == begin && bond.end == end) || (bond.begin == end && bond.end == begin))) return false;
  }
  return true;
}

// `ring_has_valenceless_bond` of a ring whose bonds are these.
bool has_valenceless_bond(const Topology& topology, CompactRow bonds) noexcept {
  for (const std::uint64_t b : bonds) {
    if (gives_no_valence(topology.bond(BondId{b}).order)) return true;
  }
  return false;
}

// A candidate ring whose bonds are searched from its atoms rather than copied from the ring state.
constexpr std::uint64_t k_searched_bonds = std::numeric_limits<std::uint64_t>::max();

// `append_ring_bonds` of the candidate rings, the bonds of ring r copied from row `stored[r]` of
// the ring state's bond rows where that row joins the ring's atoms (`bonds_join_ring`), else searched,
// which reports what it reported.
[[nodiscard]] Result<void, AromaticityError> append_stored_ring_bonds(const Topology& topology, const IndexRows& rings,
                                                                      std::span<const std::uint64_t> stored,
                                                                      const CompactIndexRows& bond_rings,
                                                                      std::vector<std::uint64_t>& bonds,
                                                                      IndexRows& out) {
  for (std::uint64_t r = 0; r < rings.row_count(); ++r) {
    if (stored[r] != k_searched_bonds) {
      out.push_row(bond_rings.row(stored[r]));
    } else {
      QM_TRY_VOID(append_searched_ring_bonds(topology, rings.row(r), bonds, out));
    }
  }
  return {};
}

// The first examination of atom `a`; the caller takes the verdict of an atom met before.
[[nodiscard, gnu::always_inline]] inline Result<bool, AromaticityError> examine(
    const Topology& topology, const MemberRows& bond_members, const ValenceRows& rows,
    const detail::RingAtomRules& rules, const std::optional<QueryState>& query, const PeriodicTable& table,
    AtomVerdicts& v, std::uint64_t a) {
  v.seen[a] = 1;
  std::int32_t unused = k_pi_not_counted;
  std::int32_t& pi = v.pi.empty() ? unused : v.pi[a];
  QM_TRY(const bool candidate,
         detail::classify_ring_atom(topology, bond_members, rows, AtomId{a}, rules, query, table, v.donors[a], pi));
  v.candidate[a] = candidate ? 1 : 0;
  return candidate;
}

// Writes the flags on `work`, which is `topology` itself when the caller hands the (valid) graph
// over, else a copy of it; returns the aromatic ring count. With `checked_by_caller` the caller has
// checked the inputs and checks the output.
[[nodiscard]] Result<std::uint64_t, AromaticityError> perceive_candidates(
    const Topology& topology, Topology& work, const SourceRingInfo& rings, const CandidateModel& m,
    const std::optional<QueryState>& query, const ValenceRows* caller_rows, bool checked_by_caller,
    std::uint64_t* added_rings = nullptr, std::vector<std::int32_t>* pi_out = nullptr) {
  if (!checked_by_caller) QM_TRY_VOID(check_aromaticity_inputs(topology, rings));
  ValenceRows computed_rows;
  QM_TRY(const ValenceRows* checked,
         checked_rows(topology, m.takes_caller_rows ? caller_rows : nullptr, computed_rows));
  const ValenceRows& rows = *checked;

  const std::uint64_t atom_count = topology.atom_count();
  const platform::ThreadScratch<PerceptionTables> tables(atom_count > platform::k_kept_atoms ||
                                                         topology.bond_count() > platform::k_kept_atoms);
  AtomVerdicts& v = tables->verdicts;
  v.seen.assign(atom_count, 0);
  v.candidate.assign(atom_count, 0);
  v.donors.assign(atom_count, ElectronDonorClass::NoDonor);
  // Without a query the count reads nothing the flagging rewrites: see `set_aromaticity_in_place`.
  if (pi_out != nullptr && !query) {
    v.pi.assign(atom_count, k_pi_not_counted);
  } else {
    v.pi.clear();
  }
  IndexRows& candidate_rings = tables->candidate_rings;
  empty_keeping_storage(candidate_rings);
  std::vector<std::uint64_t>& stored_bonds = tables->stored_bonds;
  stored_bonds.clear();
  const CompactIndexRows& bond_rings = rings.bond_rings();
  const CompactIndexRows& atom_rings = rings.atom_rings();
  const detail::RingAtomRules rules{m.use_electronegativity, m.class_one_only, m.rules};
  const MemberRows bond_members = rings.bond_members();
  const PeriodicTable& table = periodic_table();
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    const CompactRow ring = atom_rings.row(r);
    if (ring.empty() || ring.size() < m.min_ring_size) continue;
    if (m.max_ring_size != 0 && ring.size() > m.max_ring_size) continue;
    bool all_candidates = true;
    bool all_dummies = true;
    // Every atom is examined, not only up to the first refusal, so a ring reports the same
    // classification errors whatever order its atoms come in.
    for (std::uint64_t a : ring) {
      if (a >= atom_count) return fail(AromaticityError::AtomOutOfRange{AtomId{a}, atom_count});
      all_dummies = all_dummies && topology.atom(AtomId{a}).element.atomic_number() == 0;
      bool candidate = v.candidate[a] != 0;
      if (v.seen[a] == 0) {
        QM_TRY(candidate, examine(topology, bond_members, rows, rules, query, table, v, a));
      }
      all_candidates = all_candidates && candidate;
    }
    if (!all_candidates || all_dummies) continue;
    // The ring state's bonds serve both the bond orders here and the candidate rings' bonds below.
    const CompactRow bonds = bond_rings.row(r);
    const bool joined = bonds_join_ring(topology, ring, bonds);
    if (query || !(joined ? has_valenceless_bond(topology, bonds) : ring_has_valenceless_bond(topology, ring))) {
      candidate_rings.push_row(ring);
      stored_bonds.push_back(joined ? r : k_searched_bonds);
    }
  }

  // Rings tested one by one see only rings of their sizes; the ring finder may have kept a larger
  // ring in place of one of them (tetralin's 10-ring beside its saturated 6-ring), depending on the
  // atom order. The relevant cycles of those sizes join as below, so the atoms of every ring are
  // classified, whatever its size.
  if (!m.fused_systems && !query) {
    for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
      for (std::uint64_t a : atom_rings.row(r)) {
        if (a >= atom_count) return fail(AromaticityError::AtomOutOfRange{AtomId{a}, atom_count});
        if (v.seen[a] == 0) QM_TRY_VOID(examine(topology, bond_members, rows, rules, query, table, v, a));
      }
    }
  }

  IndexRows& candidate_bonds = tables->candidate_bonds;
  empty_keeping_storage(candidate_bonds);
  QM_TRY_VOID(append_stored_ring_bonds(topology, candidate_rings, stored_bonds, bond_rings, tables->ring_bonds,
                                       candidate_bonds));
  if (!m.fused_systems && !query) {
    const std::uint64_t found = candidate_rings.row_count();
    const std::optional<IndexRows> relevant =
        detail::relevant_candidate_cycles(topology, atom_rings, rings.bond_rings(), v.candidate);
    if (relevant && relevant->row_count() != 0) {
      // Past the bound nothing joins and the finder's rings stand: the sums of kept rings that the
      // fused models fall back on could give sizes this model never tests.
      QM_TRY(const bool joined,
             add_relevant_cycles(topology, *relevant, m, atom_rings.row_count(), candidate_rings, candidate_bonds));
      if (!joined) QM_ASSERT(candidate_rings.row_count() == found);
    }
    if (candidate_rings.row_count() != found) {
      empty_keeping_storage(candidate_bonds);
      QM_TRY_VOID(append_ring_bonds(topology, candidate_rings, tables->ring_bonds, candidate_bonds));
    }
    if (added_rings != nullptr) *added_rings = candidate_rings.row_count() - found;
  }
  if (m.fused_systems && !query) {
    const std::uint64_t found = candidate_rings.row_count();
    const std::optional<IndexRows> relevant =
        detail::relevant_candidate_cycles(topology, atom_rings, rings.bond_rings(), v.candidate);
    // No cycle to list (most molecules: fused strips and branches) leaves the kept rings as they are.
    bool joined = relevant && relevant->row_count() == 0;
    if (relevant && !joined) {
      QM_TRY(joined,
             add_relevant_cycles(topology, *relevant, m, atom_rings.row_count(), candidate_rings, candidate_bonds));
    }
    if (!joined) add_equal_size_ring_sums(topology, candidate_rings, candidate_bonds);
    if (candidate_rings.row_count() != found) {
      empty_keeping_storage(candidate_bonds);
      QM_TRY_VOID(append_ring_bonds(topology, candidate_rings, tables->ring_bonds, candidate_bonds));
    }
    if (added_rings != nullptr) *added_rings = candidate_rings.row_count() - found;
  }
  // Nothing below reads `topology`, which `work` rewrites when it was handed over.
  RingSystemWorkspace& ws = tables->systems;
  std::uint64_t total = 0;
  const auto add = [&](std::uint64_t found) -> Result<void, AromaticityError> {
    const auto sum = checked_add(total, found);
    if (!sum) return fail(AromaticityError::IntegerOverflow{"aromatic ring count"});
    total = *sum;
    return {};
  };
  if (m.fused_systems) {
    IndexRows& map = tables->fused_map;
    build_fused_ring_neighbor_map(candidate_bonds, map);
    std::vector<std::uint8_t>& done = tables->done;
    done.assign(candidate_rings.row_count(), 0);
    for (std::uint64_t r = 0; r < candidate_rings.row_count(); ++r) {
      if (done[r] != 0) continue;
      // A ring fused to none is a system of its own (most rings): the walk would build its lists
      // only to find that.
      if (r < map.row_count() && map.row(r).empty()) {
        done[r] = 1;
        const std::array<std::uint64_t, 1> single{r};
        QM_TRY(const std::uint64_t found, apply_huckel_to_ring_system(work, candidate_rings, candidate_bonds, single,
                                                                      v.donors, map, m.min_ring_atoms, ws));
        QM_TRY_VOID(add(found));
        continue;
      }
      std::vector<std::uint64_t>& system = tables->fused;
      QM_TRY_VOID(collect_fused_ring_system(r, map, done, system));
      QM_TRY(const std::uint64_t found, apply_huckel_to_ring_system(work, candidate_rings, candidate_bonds, system,
                                                                    v.donors, map, m.min_ring_atoms, ws));
      QM_TRY_VOID(add(found));
    }
  } else {
    const IndexRows no_map = IndexRows::empty_rows(0);
    for (std::uint64_t r = 0; r < candidate_rings.row_count(); ++r) {
      const std::array<std::uint64_t, 1> system{r};
      QM_TRY(const std::uint64_t found, apply_huckel_to_ring_system(work, candidate_rings, candidate_bonds, system,
                                                                    v.donors, no_map, m.min_ring_atoms, ws));
      QM_TRY_VOID(add(found));
    }
  }
  if (!checked_by_caller) {
  }
  // Swapped, not moved: both rows keep their storage for the next molecule.
  if (pi_out != nullptr) pi_out->swap(v.pi);
  return total;
}

// The postconditions every model must keep.
[[nodiscard]] Result<void, AromaticityError> check_output(const Topology& input, const SourceRingInfo& rings,
                                                          AromaticityModel model, const Topology& t,
                                                          std::uint64_t aromatic_ring_count,
                                                          std::uint64_t added_rings = 0) {
  // An input handed over is checked as the output itself (it is spent), whose shape and ids are
  // its own: only a copy's are compared.
  if (&t != &input) {
    if (t.atom_count() != input.atom_count() || t.bond_count() != input.bond_count()) {
      return fail(AromaticityError::UnexpectedTopologyShape{input.atom_count(), input.bond_count(), t.atom_count(),
                                                            t.bond_count()});
    }
    for (std::uint64_t i = 0; i < t.atom_count(); ++i) {
      const AtomId expected = input.atoms()[i].id;
      const AtomId actual = t.atoms()[i].id;
      if (expected != actual) return fail(AromaticityError::AtomIdentityChanged{i, expected, actual});
    }
    for (std::uint64_t i = 0; i < t.bond_count(); ++i) {
      const BondId expected = input.bonds()[i].id;
      const BondId actual = t.bonds()[i].id;
      if (expected != actual) return fail(AromaticityError::BondIdentityChanged{i, expected, actual});
    }
  }
  // Rings the perception added beside the ring finder's may be aromatic too.
  std::uint64_t maximum = rings.atom_rings().row_count() + added_rings;
  if (model == AromaticityModel::Mmff94) {
    // The MMFF94 count starts at one.
    const auto bound = checked_add<std::uint64_t>(maximum, 1);
    if (!bound) return fail(AromaticityError::IntegerOverflow{"MMFF94 aromatic ring count upper bound"});
    maximum = *bound;
  }
  if (aromatic_ring_count > maximum) {
    return fail(AromaticityError::AromaticRingCountOutOfRange{model, aromatic_ring_count, maximum});
  }
  return {};
}

}  // namespace

namespace {

// The checks of the ring state's shape, before its rows are read.
Result<void, AromaticityError> check_ring_dimensions(const Topology& topology, const SourceRingInfo& rings) {
  if (!rings.initialized()) return fail(AromaticityError::RingInfoNotInitialized{});
  const std::uint64_t atom_count = topology.atom_count();
  const std::uint64_t bond_count = topology.bond_count();
  if (rings.atom_members().row_count() != atom_count || rings.bond_members().row_count() != bond_count) {
    return fail(AromaticityError::RingInfoDimensionMismatch{rings.atom_members().row_count(),
                                                            rings.bond_members().row_count(), atom_count, bond_count});
  }
  if (rings.atom_rings().row_count() != rings.bond_rings().row_count()) {
    return fail(
        AromaticityError::RingTableLengthMismatch{rings.atom_rings().row_count(), rings.bond_rings().row_count()});
  }
  return {};
}

Result<void, AromaticityError> check_ring_inputs(const Topology& topology, const SourceRingInfo& rings) {
  QM_TRY_VOID(check_ring_dimensions(topology, rings));
  const std::uint64_t atom_count = topology.atom_count();
  const std::uint64_t bond_count = topology.bond_count();
  const CompactIndexRows& atom_rings = rings.atom_rings();
  const CompactIndexRows& bond_rings = rings.bond_rings();
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    const auto atoms = atom_rings.row(r);
    const auto bonds = bond_rings.row(r);
    if (atoms.size() != bonds.size()) {
      return fail(AromaticityError::RingRowLengthMismatch{r, atoms.size(), bonds.size()});
    }
    for (std::uint64_t a : atoms) {
      if (a >= atom_count) return fail(AromaticityError::RingAtomOutOfRange{r, AtomId{a}, atom_count});
    }
    for (std::uint64_t b : bonds) {
      if (b >= bond_count) return fail(AromaticityError::RingBondOutOfRange{r, BondId{b}, bond_count});
    }
  }
  return {};
}

// The rings perception reads: the state's own, except the depth-first finder's cycles, in whose
// place the smallest rings of the topology are found into `found`. Those cycles follow the atom
// order and need not be smallest (indane's 5- and 9-rings, or the 10-ring around the bridge of
// 1,6-methano[10]annulene that no smallest ring holds), so perceived on them the aromatic atoms
// would follow the spelling. A query's rings keep the query's own rules.
[[nodiscard]] Result<const SourceRingInfo*, AromaticityError> perception_rings(const Topology& topology,
                                                                               const SourceRingInfo& rings,
                                                                               const std::optional<QueryState>& query,
                                                                               std::optional<SourceRingInfo>& found) {
  if (query || rings.find_type() != RingFindType::Approximate) return &rings;
  QM_TRY(found, wrap_as<AromaticityError::RingFinding>(compute_ring_info(RingGraphView::of(topology), false)));
  return &*found;
}

// The rings perception reads (`found` holds them when perception made its own) and the candidate
// rules of `model`, after the checks every model makes of the inputs; no rules for MMFF94, whose
// ring rule replaces candidate perception.
struct ModelRun {
  const SourceRingInfo* rings = nullptr;
  const CandidateModel* rules = nullptr;
};

Result<ModelRun, AromaticityError> model_run(const Topology& topology, const SourceRingInfo& given_rings,
                                             AromaticityModel model, const std::optional<QueryState>& query,
                                             std::optional<SourceRingInfo>& found) {
  QM_TRY(const SourceRingInfo* chosen, perception_rings(topology, given_rings, query, found));
  if (query) {
    if (auto mirrored = model::check_query_state(query->atoms, query->bonds, topology); !mirrored) {
      return fail(AromaticityError::InvalidQueryState{std::move(mirrored).error()});
    }
  }
  switch (model) {
    case AromaticityModel::Rdkit:
      return ModelRun{chosen, &k_rdkit};
    case AromaticityModel::Simple:
      return ModelRun{chosen, &k_simple};
    case AromaticityModel::Mdl:
      return ModelRun{chosen, &k_mdl};
    case AromaticityModel::Mmff94:
      return ModelRun{chosen, nullptr};
    case AromaticityModel::Custom:
      return fail(AromaticityError::UnsupportedModel{
          model, "custom aromaticity requires a human-approved cross-language callback contract"});
  }
  // A byte from outside that names no model has no name to print either.
  return fail(AromaticityError::UnsupportedState{"aromaticity model", "unknown model code"});
}

// The model run after the input checks, on a copy of `topology`.
Result<AromaticityResult, AromaticityError> aromaticity_after_checks(const Topology& topology,
                                                                     const SourceRingInfo& given_rings,
                                                                     AromaticityModel model,
                                                                     const std::optional<QueryState>& query,
                                                                     const ValenceRows* valence_rows) {
  std::optional<SourceRingInfo> found;
  QM_TRY(const ModelRun run, model_run(topology, given_rings, model, query, found));
  if (run.rules == nullptr) {
    // The shared postconditions hold for the force field's rule too.
    QM_TRY(AromaticityResult out, perceive_mmff94_aromaticity(topology, *run.rings, query));
    QM_TRY_VOID(check_output(topology, *run.rings, model, out.topology, out.aromatic_ring_count));
    return out;
  }
  Topology work = copy_topology(topology);
  std::uint64_t added_rings = 0;
  QM_TRY(const std::uint64_t count,
         perceive_candidates(topology, work, *run.rings, *run.rules, query, valence_rows, true, &added_rings));
  QM_TRY_VOID(check_output(topology, *run.rings, model, work, count, added_rings));
  return AromaticityResult{std::move(work), count};
}

// The model run after the input checks, rewriting `topology` itself; its aromatic ring count.
Result<std::uint64_t, AromaticityError> aromaticity_in_place_after_checks(
    Topology& topology, const SourceRingInfo& given_rings, AromaticityModel model,
    const std::optional<QueryState>& query, const ValenceRows* valence_rows, std::vector<std::int32_t>* pi_out) {
  std::optional<SourceRingInfo> found;
  QM_TRY(const ModelRun run, model_run(topology, given_rings, model, query, found));
  if (run.rules == nullptr) {
    QM_TRY(AromaticityResult out, perceive_mmff94_aromaticity(topology, *run.rings, query));
    QM_TRY_VOID(check_output(topology, *run.rings, model, out.topology, out.aromatic_ring_count));
    topology = std::move(out.topology);
    return out.aromatic_ring_count;
  }
  std::uint64_t added_rings = 0;
  QM_TRY(const std::uint64_t count,
         perceive_candidates(topology, topology, *run.rings, *run.rules, query, valence_rows, true, &added_rings,
                             run.rules->takes_caller_rows ? pi_out : nullptr));
  // The rewrite keeps the rows and ids of the input it replaces.
  QM_TRY_VOID(check_output(topology, *run.rings, model, topology, count, added_rings));
  return count;
}

}  // namespace

Result<void, AromaticityError> check_aromaticity_inputs(const Topology& topology, const SourceRingInfo& rings) {
  return check_ring_inputs(topology, rings);
}

Result<AromaticityResult, AromaticityError> perceive_default_aromaticity(
    const Topology& topology, const SourceRingInfo& rings, std::uint64_t min_ring_size, std::uint64_t max_ring_size,
    bool use_fused_systems, std::optional<QueryState> query, const ValenceRows* valence_rows) {
  CandidateModel m = use_fused_systems ? k_rdkit : k_simple;
  m.min_ring_size = min_ring_size;
  m.max_ring_size = max_ring_size;
  QM_TRY_VOID(check_aromaticity_inputs(topology, rings));
  std::optional<SourceRingInfo> found;
  QM_TRY(const SourceRingInfo* chosen, perception_rings(topology, rings, query, found));
  Topology work = copy_topology(topology);
  QM_TRY(const std::uint64_t count, perceive_candidates(topology, work, *chosen, m, query, valence_rows, true));
  return AromaticityResult{std::move(work), count};
}

Result<IndexRows, AromaticityError> ring_bonds_from_atoms(const Topology& topology, const IndexRows& rings) {
  IndexRows out;
  std::vector<std::uint64_t> bonds;
  QM_TRY_VOID(append_ring_bonds(topology, rings, bonds, out));
  return out;
}

Result<AromaticityResult, AromaticityError> set_aromaticity(const Topology& topology, const SourceRingInfo& rings,
                                                            AromaticityModel model, std::optional<QueryState> query,
                                                            const ValenceRows* valence_rows) {
  QM_TRY_VOID(check_aromaticity_inputs(topology, rings));
  return aromaticity_after_checks(topology, rings, model, query, valence_rows);
}

Result<std::uint64_t, AromaticityError> set_aromaticity_in_place(Topology& topology, const SourceRingInfo& rings,
                                                                 AromaticityModel model,
                                                                 const std::optional<QueryState>& query,
                                                                 const ValenceRows* valence_rows,
                                                                 std::vector<std::int32_t>* pi_electrons) {
  if (pi_electrons != nullptr) pi_electrons->clear();
  // The ring finder's rows for this graph name only its atoms and bonds, a bond per ring atom: only
  // their shape is checked.
  QM_TRY_VOID(check_ring_dimensions(topology, rings));
  return aromaticity_in_place_after_checks(topology, rings, model, query, valence_rows, pi_electrons);
}

}  // namespace quillmere::core
