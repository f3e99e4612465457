// Fused ring systems and the 4n+2 test over subsets of their rings.
#include "quillmere/core/aromaticity/aromatic_ring_systems.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <utility>

#include "graph/checked_int.hpp"
#include "quillmere/platform/thread_scratch.hpp"

namespace quillmere::core {

namespace {

using errors::AromaticityError;
using types::BondOrder;

constexpr std::uint64_t k_max_fused_ring_bonds = 24;
constexpr std::uint64_t k_max_subset_rings = 6;
// Systems this large are tested only as single rings and pairs.
constexpr std::uint64_t k_large_system_rings = 301;
constexpr std::uint32_t k_no_position = std::numeric_limits<std::uint32_t>::max();

[[nodiscard]] AromaticityError unsupported(std::string_view field, std::string_view detail) {
  return AromaticityError::UnsupportedState{field, detail};
}

// Advances a sorted list of k positions out of n to the next combination in lexicographic order.
[[nodiscard]] bool next_combination(std::span<std::uint64_t> c, std::uint64_t n) noexcept {
  const std::uint64_t k = c.size();
  for (std::uint64_t i = k; i-- > 0;) {
    if (c[i] < n - k + i) {
      ++c[i];
      for (std::uint64_t j = i + 1; j < k; ++j) c[j] = c[j - 1] + 1;
      return true;
    }
  }
  return false;
}

using Subset = std::array<std::uint32_t, k_max_subset_rings>;

// The connected subsets of the system's rings in the neighbour map, by position in the system list.
class ConnectedSubsets {
 public:
  // Builds the rings' adjacency restricted to the system. Fails (returns false) when the map cannot
  // serve it: a ring id or a neighbour outside the map, or a ring listed twice. The caller then
  // tests every combination, which reports those cases where they are met. The positions it sets
  // are the caller's to unset.
  bool build(std::span<const std::uint64_t> system, const IndexRows& map, std::vector<std::uint32_t>& position_of) {
    const std::uint64_t rows = map.row_count();
    if (position_of.size() < rows) position_of.resize(rows, k_no_position);
    for (std::uint64_t p = 0; p < system.size(); ++p) {
      if (system[p] >= rows || position_of[system[p]] != k_no_position) return false;
      position_of[system[p]] = static_cast<std::uint32_t>(p);
    }
    offsets_.assign(1, 0);
    neighbours_.clear();
    for (std::uint64_t ring : system) {
      const std::size_t first = neighbours_.size();
      for (std::uint64_t other : map.row(ring)) {
        if (other >= rows) return false;
        if (position_of[other] != k_no_position) neighbours_.push_back(position_of[other]);
      }
      std::sort(neighbours_.begin() + static_cast<std::ptrdiff_t>(first), neighbours_.end());
      neighbours_.erase(std::unique(neighbours_.begin() + static_cast<std::ptrdiff_t>(first), neighbours_.end()),
                        neighbours_.end());
      offsets_.push_back(neighbours_.size());
    }
    return true;
  }

  // Every connected subset of k positions, each sorted, in lexicographic order. Each subset is
  // found once: its smallest position is the root, and a subset grows only by neighbours that are
  // not already next to it, so no two growth paths meet.
  const std::vector<Subset>& of_size(std::uint64_t k) {
    k_ = k;
    found_.clear();
    const auto n = static_cast<std::uint32_t>(offsets_.size() - 1);
    // Single rings and neighbouring pairs (nearly every subset a molecule has) come straight from
    // the rows, which are sorted: in the order the growth and the sort below give them.
    if (k == 1 || k == 2) {
      for (std::uint32_t v = 0; v < n; ++v) {
        Subset s{};
        s.fill(k_no_position);
        s[0] = v;
        if (k == 1) {
          found_.push_back(s);
          continue;
        }
        for (std::uint32_t u : row(v)) {
          if (u <= v) continue;
          s[1] = u;
          found_.push_back(s);
        }
      }
      return found_;
    }
    // Sets of positions, one bit each: the neighbours of each position, and per depth of the
    // growth the positions it may grow by, the subset, and the subset with its neighbours.
    words_ = (n + 63) / 64;
    masks_.assign(std::size_t{n} * words_, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      for (std::uint32_t u : row(v)) masks_[std::size_t{v} * words_ + u / 64] |= std::uint64_t{1} << (u % 64);
    }
    levels_.assign(k * 3 * words_, 0);
    for (std::uint32_t v = 0; v < n; ++v) {
      std::uint64_t* ext = level(0, 0);
      std::uint64_t* sub = level(0, 1);
      std::uint64_t* closed = level(0, 2);
      const std::uint64_t* own = &masks_[std::size_t{v} * words_];
      for (std::size_t i = 0; i < words_; ++i) {
        const std::uint64_t mine = i == v / 64 ? std::uint64_t{1} << (v % 64) : 0;
        ext[i] = own[i] & above(v, i);
        sub[i] = mine;
        closed[i] = own[i] | mine;
      }
      extend(v, 0);
    }
    std::sort(found_.begin(), found_.end());
    return found_;
  }

 private:
  [[nodiscard]] std::span<const std::uint32_t> row(std::uint32_t p) const noexcept {
    return {neighbours_.data() + offsets_[p], offsets_[p + 1] - offsets_[p]};
  }
  [[nodiscard]] std::uint64_t* level(std::size_t depth, std::size_t which) noexcept {
    return &levels_[(depth * 3 + which) * words_];
  }
  // Word i of the positions after `root`.
  [[nodiscard]] static std::uint64_t above(std::uint32_t root, std::size_t i) noexcept {
    if (i != root / 64) return i < root / 64 ? 0 : ~std::uint64_t{0};
    return root % 64 == 63 ? 0 : ~std::uint64_t{0} << (root % 64 + 1);
  }

  // Grows the subset of `depth` + 1 positions at `depth` by each position it may grow by, in turn,
  // each taken out of the later choices: a subset grows only by positions after its root that are
  // neither in it nor next to it, so no two growth paths meet, and each subset is found once.
  void extend(std::uint32_t root, std::size_t depth) {
    std::uint64_t* ext = level(depth, 0);
    const std::uint64_t* sub = level(depth, 1);
    const std::uint64_t* closed = level(depth, 2);
    if (depth + 1 == k_) {
      Subset s{};
      s.fill(k_no_position);
      std::size_t at = 0;
      for (std::size_t i = 0; i < words_; ++i) {
        for (std::uint64_t bits = sub[i]; bits != 0; bits &= bits - 1) {
          s[at++] = static_cast<std::uint32_t>(i * 64 + std::countr_zero(bits));
        }
      }
      found_.push_back(s);
      return;
    }
    for (std::size_t i = words_; i-- > 0;) {
      while (ext[i] != 0) {
        const auto bit = static_cast<std::uint32_t>(63 - std::countl_zero(ext[i]));
        ext[i] &= ~(std::uint64_t{1} << bit);
        const std::size_t w = i * 64 + bit;
        const std::uint64_t* grown = &masks_[w * words_];
        std::uint64_t* next_ext = level(depth + 1, 0);
        std::uint64_t* next_sub = level(depth + 1, 1);
        std::uint64_t* next_closed = level(depth + 1, 2);
        for (std::size_t j = 0; j < words_; ++j) {
          const std::uint64_t mine = j == i ? std::uint64_t{1} << bit : 0;
          next_ext[j] = ext[j] | (grown[j] & above(root, j) & ~closed[j]);
          next_sub[j] = sub[j] | mine;
          next_closed[j] = closed[j] | grown[j] | mine;
        }
        extend(root, depth + 1);
      }
    }
  }

  std::size_t words_ = 0;
  std::vector<std::uint64_t> masks_;   // per position: its neighbours, `words_` words
  std::vector<std::uint64_t> levels_;  // per depth: the three sets of `extend`
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint32_t> neighbours_;
  std::vector<Subset> found_;
  std::uint64_t k_ = 0;
};

// A system's subset walker, and its bond list where a bond is out of range, kept per thread between
// calls (`platform::ThreadScratch`): nearly every molecule read has a system to test. Both are
// filled afresh for each system.
struct SystemTables {
  std::vector<std::uint64_t> all_bonds;
  ConnectedSubsets connected;
};

// The state of one system under test: its bond set and what has been found aromatic so far.
struct SystemState {
  std::uint64_t all_bonds = 0;
  std::uint64_t aromatic_bonds = 0;
  std::uint64_t aromatic_rings = 0;
};

void clear_bond_counts(RingSystemWorkspace& ws) noexcept {
  for (std::uint64_t b : ws.touched) ws.bond_counts[b] = 0;
  ws.touched.clear();
}

[[nodiscard]] Result<void, AromaticityError> mark_aromatic_subset_bonds(model::Topology& work,
                                                                        const IndexRows& ring_bonds,
                                                                        std::span<const std::uint64_t> subset,
                                                                        RingSystemWorkspace& ws, SystemState& state) {
  ws.touched.clear();
  for (std::uint64_t ring : subset) {
    if (ring >= ring_bonds.row_count()) return fail(unsupported("aromatic ring id", "ring index is out of range"));
    for (std::uint64_t b : ring_bonds.row(ring)) {
      if (b >= work.bond_count()) {
        clear_bond_counts(ws);
        return fail(AromaticityError::BondOutOfRange{BondId{b}, work.bond_count()});
      }
      if (ws.bond_counts[b] == 0) ws.touched.push_back(b);
      const auto c = checked_add<std::uint64_t>(ws.bond_counts[b], 1);
      if (!c) {
        clear_bond_counts(ws);
        return fail(AromaticityError::IntegerOverflow{"fused bond occurrence count"});
      }
      ws.bond_counts[b] = *c;
    }
  }
  // The flags come out the same in any order; only which bad bond a broken topology reports
  // depends on it, so the bonds are put in order only when one has an end out of range.
  const auto end_out_of_range = [&](std::uint64_t b) {
    const model::Bond& bond = work.bond(BondId{b});
    return index(bond.begin) >= work.atom_count() || index(bond.end) >= work.atom_count();
  };
  if (std::ranges::any_of(ws.touched, end_out_of_range)) std::ranges::sort(ws.touched);
  // Bonds shared by two rings of the subset are left alone: only a smaller passing subset can
  // flag them.
  for (std::uint64_t b : ws.touched) {
    const bool once = ws.bond_counts[b] == 1;
    ws.bond_counts[b] = 0;
    if (!once) continue;
    // Flags and orders only, which validation never reads: the topology keeps its mark.
    const model::Bond& bond = work.bond(BondId{b});
    work.mutable_bond_field(BondId{b}, &model::Bond::is_aromatic) = true;
    if (bond.order == BondOrder::Single || bond.order == BondOrder::Double) {
      for (AtomId a : {bond.begin, bond.end}) {
        if (index(a) >= work.atom_count()) {
          clear_bond_counts(ws);
          return fail(AromaticityError::AtomOutOfRange{a, work.atom_count()});
        }
      }
      work.mutable_bond_field(BondId{b}, &model::Bond::order) = BondOrder::Aromatic;
      work.mutable_atom_field(bond.begin, &model::AtomProperties::is_aromatic) = true;
      work.mutable_atom_field(bond.end, &model::AtomProperties::is_aromatic) = true;
    }
    if (ws.aromatic_bond_mark[b] != ws.system_mark) {
      ws.aromatic_bond_mark[b] = ws.system_mark;
      ++state.aromatic_bonds;
    }
  }
  return {};
}

// One subset: connectivity is the caller's; this counts atoms, forms the union and tests it.
[[nodiscard]] Result<void, AromaticityError> test_subset(model::Topology& work, const IndexRows& ring_atoms,
                                                         const IndexRows& ring_bonds,
                                                         std::span<const std::uint64_t> subset,
                                                         std::span<const ElectronDonorClass> donors,
                                                         std::uint64_t min_ring_atoms, RingSystemWorkspace& ws,
                                                         SystemState& state) {
  // Both lists only grow and are written by index, their used length kept here: a call to size
  // them per ring (and to shrink them back) cost more than the counting. Every exit zeroes the
  // counts of the atoms listed so far.
  std::size_t n = 0;
  const auto clear_counts = [&] {
    for (std::size_t i = 0; i < n; ++i) ws.atom_counts[ws.touched[i]] = 0;
  };
  for (std::uint64_t ring : subset) {
    if (ring >= ring_atoms.row_count()) {
      clear_counts();
      return fail(unsupported("fused atom ring id", "ring index is out of range"));
    }
    const auto row = ring_atoms.row(ring);
    if (ws.touched.size() < n + row.size()) ws.touched.resize(n + row.size());
    for (std::uint64_t a : row) {
      if (a >= work.atom_count()) {
        clear_counts();
        return fail(AromaticityError::AtomOutOfRange{AtomId{a}, work.atom_count()});
      }
      if (ws.atom_counts[a] == std::numeric_limits<std::uint8_t>::max()) {
        clear_counts();
        return fail(AromaticityError::IntegerOverflow{"fused atom occurrence count"});
      }
      if (ws.atom_counts[a]++ == 0) ws.touched[n++] = a;
    }
  }
  // Atoms inside three or more of the subset's rings are interior to it, not on its perimeter.
  if (ws.union_atoms.size() < n) ws.union_atoms.resize(n);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (ws.atom_counts[ws.touched[i]] <= 2) ws.union_atoms[kept++] = ws.touched[i];
  }
  clear_counts();
  const std::span<std::uint64_t> union_atoms(ws.union_atoms.data(), kept);
  // The electron count does not depend on the atoms' order; only which atom a short donor list
  // reports first does, so the atoms are sorted only where the list could be short.
  if (donors.size() < work.atom_count()) std::ranges::sort(union_atoms);

  QM_TRY(const bool passes, satisfies_huckel_rule(union_atoms, donors, min_ring_atoms));
  if (!passes) return {};
  QM_TRY_VOID(mark_aromatic_subset_bonds(work, ring_bonds, subset, ws, state));
  for (std::uint64_t ring : subset) {
    if (ws.aromatic_ring_mark[ring] != ws.system_mark) {
      ws.aromatic_ring_mark[ring] = ws.system_mark;
      ++state.aromatic_rings;
    }
  }
  return {};
}

// The subset's rings reach each other through the map alone.
[[nodiscard]] Result<bool, AromaticityError> subset_connected(std::span<const std::uint64_t> subset,
                                                              const IndexRows& map) {
  std::vector<std::uint8_t> done(map.row_count(), 1);
  for (std::uint64_t ring : subset) {
    if (ring >= map.row_count()) return fail(unsupported("fused ring subset", "selected ring index is out of range"));
    done[ring] = 0;
  }
  QM_TRY(const std::vector<std::uint64_t> reached, collect_fused_ring_system(subset.front(), map, done));
  return reached.size() == subset.size();
}

// Grows the rows to the working copy and starts a new system mark (clearing the marks when the
// counter wraps, so an old mark is never taken for a new one).
void prepare_workspace(RingSystemWorkspace& ws, const model::Topology& work, std::uint64_t ring_count) {
  if (ws.atom_counts.size() < work.atom_count()) ws.atom_counts.resize(work.atom_count(), 0);
  if (ws.bond_counts.size() < work.bond_count()) ws.bond_counts.resize(work.bond_count(), 0);
  if (ws.aromatic_bond_mark.size() < work.bond_count()) ws.aromatic_bond_mark.resize(work.bond_count(), 0);
  if (ws.aromatic_ring_mark.size() < ring_count) ws.aromatic_ring_mark.resize(ring_count, 0);
  if (++ws.system_mark == 0) {
    std::ranges::fill(ws.aromatic_bond_mark, 0);
    std::ranges::fill(ws.aromatic_ring_mark, 0);
    ws.system_mark = 1;
  }
}

// Unsets the positions of a system's rings on every way out of the test.
struct PositionReset {
  std::vector<std::uint32_t>& position_of;
  std::span<const std::uint64_t> system;
  ~PositionReset() {
    for (std::uint64_t ring : system) {
      if (ring < position_of.size()) position_of[ring] = k_no_position;
    }
  }
};

// The neighbour map's working rows, kept per thread between calls (`platform::ThreadScratch`); each
// call sizes and fills them afresh.
struct FusedMapTables {
  std::vector<std::uint64_t> by_bond_offsets, by_bond, fill, shared, touched;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
};

// The depth-first walk's stack of (ring, next neighbour position), kept per thread.
struct FusedWalkTables {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stack;
};

// The map of `n` rings from its fused pairs. Pairs come by ascending i, then j, so appending in
// pair order keeps every row ascending.
void write_fused_map(std::uint64_t n, std::span<const std::pair<std::uint64_t, std::uint64_t>> pairs, IndexRows& map) {
  auto [offsets, entries] = std::move(map).release();
  offsets.assign(n + 1, 0);
  for (const auto& [i, j] : pairs) {
    ++offsets[i + 1];
    ++offsets[j + 1];
  }
  for (std::uint64_t r = 0; r < n; ++r) offsets[r + 1] += offsets[r];
  entries.resize(offsets.back());
  // Each row's cursor runs from its start; the starts are given back after.
  for (const auto& [i, j] : pairs) {
    entries[offsets[i]++] = j;
    entries[offsets[j]++] = i;
  }
  for (std::uint64_t r = n; r > 0; --r) offsets[r] = offsets[r - 1];
  offsets[0] = 0;
  map = IndexRows::from_parts(std::move(offsets), std::move(entries));
}

}  // namespace

IndexRows build_fused_ring_neighbor_map(const IndexRows& ring_bonds) {
  IndexRows map;
  build_fused_ring_neighbor_map(ring_bonds, map);
  return map;
}

void build_fused_ring_neighbor_map(const IndexRows& ring_bonds, IndexRows& map) {
  const std::uint64_t n = ring_bonds.row_count();
  // Fewer than two rings make no pair (most molecules have one candidate ring or none): a row
  // without neighbours for each, and no tables to build.
  if (n < 2) {
    auto [offsets, entries] = std::move(map).release();
    offsets.assign(n + 1, 0);
    entries.clear();
    map = IndexRows::from_parts(std::move(offsets), std::move(entries));
    return;
  }
  // Two or three rings (most fused candidates) are compared pair by pair, as the table below counts
  // them: the entries of ring i whose bond ring j holds.
  if (n <= 3) {
    std::array<std::pair<std::uint64_t, std::uint64_t>, 3> pairs{};
    std::size_t count = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto row_i = ring_bonds.row(i);
      if (row_i.empty() || row_i.size() > k_max_fused_ring_bonds) continue;
      for (std::uint64_t j = i + 1; j < n; ++j) {
        const auto row_j = ring_bonds.row(j);
        if (row_j.size() > k_max_fused_ring_bonds) continue;
        std::uint64_t shared = 0;
        for (std::uint64_t b : row_i) shared += std::ranges::find(row_j, b) != row_j.end() ? 1 : 0;
        if (shared == 1) pairs[count++] = {i, j};
      }
    }
    write_fused_map(n, std::span(pairs.data(), count), map);
    return;
  }
  // Rings through each bond, ascending and once each, so a shared bond is counted once per pair.
  std::uint64_t bond_span = 0;
  for (std::uint64_t b : ring_bonds.entries()) bond_span = std::max(bond_span, b + 1);
  const platform::ThreadScratch<FusedMapTables> tables(bond_span > platform::k_kept_rows || n > platform::k_kept_rows);
  std::vector<std::uint64_t>& by_bond_offsets = tables->by_bond_offsets;
  by_bond_offsets.assign(bond_span + 1, 0);
  for (std::uint64_t r = 0; r < n; ++r) {
    for (std::uint64_t b : ring_bonds.row(r)) ++by_bond_offsets[b + 1];
  }
  for (std::uint64_t b = 0; b < bond_span; ++b) by_bond_offsets[b + 1] += by_bond_offsets[b];
  std::vector<std::uint64_t>& by_bond = tables->by_bond;
  by_bond.resize(by_bond_offsets.back());
  std::vector<std::uint64_t>& fill = tables->fill;
  fill.assign(by_bond_offsets.begin(), by_bond_offsets.end() - 1);
  for (std::uint64_t r = 0; r < n; ++r) {
    for (std::uint64_t b : ring_bonds.row(r)) {
      if (fill[b] > by_bond_offsets[b] && by_bond[fill[b] - 1] == r) continue;
      by_bond[fill[b]++] = r;
    }
  }

  std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs = tables->pairs;
  pairs.clear();
  std::vector<std::uint64_t>& shared = tables->shared;
  shared.assign(n, 0);
  std::vector<std::uint64_t>& touched = tables->touched;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t size_i = ring_bonds.row(i).size();
    if (size_i == 0 || size_i > k_max_fused_ring_bonds) continue;
    touched.clear();
    for (std::uint64_t b : ring_bonds.row(i)) {
      for (std::uint64_t k = by_bond_offsets[b]; k < fill[b]; ++k) {
        const std::uint64_t j = by_bond[k];
        if (j <= i || ring_bonds.row(j).size() > k_max_fused_ring_bonds) continue;
        if (shared[j]++ == 0) touched.push_back(j);
      }
    }
    std::ranges::sort(touched);
    for (std::uint64_t j : touched) {
      if (shared[j] == 1) pairs.emplace_back(i, j);
      shared[j] = 0;
    }
  }

  write_fused_map(n, pairs, map);
}

Result<std::vector<std::uint64_t>, AromaticityError> collect_fused_ring_system(std::uint64_t start,
                                                                               const IndexRows& neighbor_map,
                                                                               std::span<std::uint8_t> done) {
  std::vector<std::uint64_t> system;
  QM_TRY_VOID(collect_fused_ring_system(start, neighbor_map, done, system));
  return system;
}

Result<void, AromaticityError> collect_fused_ring_system(std::uint64_t start, const IndexRows& neighbor_map,
                                                         std::span<std::uint8_t> done,
                                                         std::vector<std::uint64_t>& system) {
  if (start >= neighbor_map.row_count() || start >= done.size()) {
    return fail(unsupported("fused ring index", "ring neighbor map index is out of range"));
  }
  system.assign(1, start);
  done[start] = 1;
  const platform::ThreadScratch<FusedWalkTables> tables(neighbor_map.row_count() > platform::k_kept_rows);
  std::vector<std::pair<std::uint64_t, std::uint64_t>>& stack = tables->stack;
  stack.assign(1, {start, 0});
  while (!stack.empty()) {
    auto& [ring, pos] = stack.back();
    const std::span<const std::uint64_t> row = neighbor_map.row(ring);
    if (pos == row.size()) {
      stack.pop_back();
      continue;
    }
    const std::uint64_t next = row[pos++];
    // A neighbour must also have a row of its own to be walked.
    if (next >= done.size() || next >= neighbor_map.row_count()) {
      return fail(unsupported("fused ring neighbor", "ring neighbor index is out of range"));
    }
    if (done[next] != 0) continue;
    done[next] = 1;
    system.push_back(next);
    stack.emplace_back(next, 0);
  }
  return {};
}

Result<bool, AromaticityError> satisfies_huckel_rule(std::span<const std::uint64_t> atoms,
                                                     std::span<const ElectronDonorClass> donors,
                                                     std::uint64_t min_ring_atoms) {
  if (atoms.empty() || atoms.size() < min_ring_atoms) return false;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool any_seen = false;
  for (std::uint64_t a : atoms) {
    if (a >= donors.size()) return fail(AromaticityError::AtomOutOfRange{AtomId{a}, donors.size()});
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    switch (donors[a]) {
      case ElectronDonorClass::One:
        lo = hi = 1;
        break;
      case ElectronDonorClass::Two:
        lo = hi = 2;
        break;
      case ElectronDonorClass::OneOrTwo:
        lo = 1, hi = 2;
        break;
      case ElectronDonorClass::Any:
        // A second atom of unknown contribution makes the count meaningless.
        if (any_seen) return false;
        any_seen = true;
        lo = 1, hi = 2;
        break;
      case ElectronDonorClass::Vacant:
      case ElectronDonorClass::NoDonor:
        break;
    }
    // At most two an atom: no span is long enough for either sum to leave 64 bits.
    low += lo;
    high += hi;
  }
  if (high <= 5) return high == 2;
  const std::uint64_t first = low + (6 - low % 4) % 4;  // the least value >= low that is 2 mod 4
  return first <= high;
}

Result<std::uint64_t, AromaticityError> apply_huckel_to_ring_system(
    model::Topology& work, const IndexRows& ring_atoms, const IndexRows& ring_bonds,
    std::span<const std::uint64_t> system, std::span<const ElectronDonorClass> donors, const IndexRows& neighbor_map,
    std::uint64_t min_ring_atoms, RingSystemWorkspace& ws) {
  const std::uint64_t n = system.size();
  if (n == 0) return 0;

  // A ring fused to none (most rings) is its own one subset: the walk below would list its bonds and
  // the subsets of one ring only to test it once, and a ring without bonds has none to flag.
  if (n == 1 &&
      (neighbor_map.empty() || (system[0] < neighbor_map.row_count() && neighbor_map.row(system[0]).empty()))) {
    if (system[0] >= ring_bonds.row_count()) return fail(unsupported("fused ring id", "ring index is out of range"));
    prepare_workspace(ws, work, std::max(ring_atoms.row_count(), ring_bonds.row_count()));
    if (ring_bonds.row(system[0]).empty()) return 0;
    SystemState state;
    QM_TRY_VOID(test_subset(work, ring_atoms, ring_bonds, system, donors, min_ring_atoms, ws, state));
    return state.aromatic_rings;
  }

  const platform::ThreadScratch<SystemTables> tables(n > platform::k_kept_atoms ||
                                                     work.bond_count() > platform::k_kept_atoms);
  bool bonds_in_range = true;
  for (std::uint64_t ring : system) {
    if (ring >= ring_bonds.row_count()) return fail(unsupported("fused ring id", "ring index is out of range"));
    for (std::uint64_t b : ring_bonds.row(ring)) bonds_in_range = bonds_in_range && b < work.bond_count();
  }
  prepare_workspace(ws, work, std::max(ring_atoms.row_count(), ring_bonds.row_count()));
  // Only the count of the system's distinct bonds is wanted. Bonds of the graph are counted on the
  // workspace's bond counts (zero between subsets, and zeroed again here); a bond out of range,
  // which the marking then reports, is counted by sorting.
  std::uint64_t distinct_bonds = 0;
  if (bonds_in_range) {
    for (std::uint64_t ring : system) {
      for (std::uint64_t b : ring_bonds.row(ring)) {
        distinct_bonds += ws.bond_counts[b] == 0 ? 1 : 0;
        ws.bond_counts[b] = 1;
      }
    }
    for (std::uint64_t ring : system) {
      for (std::uint64_t b : ring_bonds.row(ring)) ws.bond_counts[b] = 0;
    }
  } else {
    std::vector<std::uint64_t>& all_bonds = tables->all_bonds;
    all_bonds.clear();
    for (std::uint64_t ring : system) {
      const auto row = ring_bonds.row(ring);
      all_bonds.insert(all_bonds.end(), row.begin(), row.end());
    }
    std::ranges::sort(all_bonds);
    distinct_bonds = static_cast<std::uint64_t>(
        std::ranges::distance(all_bonds.begin(), std::unique(all_bonds.begin(), all_bonds.end())));
  }
  SystemState state{.all_bonds = distinct_bonds};

  // With a usable map only the connected subsets are visited, in the order the combinations would
  // meet them; walking every combination of a large system that never turns aromatic would take
  // far too long, and the other combinations fail the connectivity test anyway.
  const bool use_map = !neighbor_map.empty();
  ConnectedSubsets& connected = tables->connected;
  const bool walk_connected = use_map && connected.build(system, neighbor_map, ws.position_of);
  const PositionReset reset{ws.position_of, system};

  std::array<std::uint64_t, k_max_subset_rings> ids{};
  std::array<std::uint64_t, k_max_subset_rings> positions{};
  const std::uint64_t max_k = std::min(n, k_max_subset_rings);
  for (std::uint64_t k = 1; k <= max_k; ++k) {
    if (k >= 3 && n >= k_large_system_rings) break;
    if (state.aromatic_bonds == state.all_bonds) break;
    const std::span<std::uint64_t> subset(ids.data(), k);
    if (walk_connected) {
      for (const Subset& s : connected.of_size(k)) {
        for (std::uint64_t i = 0; i < k; ++i) subset[i] = system[s[i]];
        QM_TRY_VOID(test_subset(work, ring_atoms, ring_bonds, subset, donors, min_ring_atoms, ws, state));
      }
      continue;
    }
    const std::span<std::uint64_t> pos(positions.data(), k);
    for (std::uint64_t i = 0; i < k; ++i) pos[i] = i;
    do {
      for (std::uint64_t i = 0; i < k; ++i) subset[i] = system[pos[i]];
      if (use_map) {
        QM_TRY(const bool joined, subset_connected(subset, neighbor_map));
        if (!joined) continue;
      }
      QM_TRY_VOID(test_subset(work, ring_atoms, ring_bonds, subset, donors, min_ring_atoms, ws, state));
    } while (next_combination(pos, n));
  }
  return state.aromatic_rings;
}

Result<std::uint64_t, AromaticityError> apply_huckel_to_ring_system(model::Topology& work, const IndexRows& ring_atoms,
                                                                    const IndexRows& ring_bonds,
                                                                    std::span<const std::uint64_t> system,
                                                                    std::span<const ElectronDonorClass> donors,
                                                                    const IndexRows& neighbor_map,
                                                                    std::uint64_t min_ring_atoms) {
  RingSystemWorkspace ws;
  return apply_huckel_to_ring_system(work, ring_atoms, ring_bonds, system, donors, neighbor_map, min_ring_atoms, ws);
}

}  // namespace quillmere::core
