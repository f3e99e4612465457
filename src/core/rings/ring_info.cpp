// Ring state: construction, validation of stored tables, ring addition and the small ring queries.
#include "quillmere/core/rings/ring_info.hpp"

#include <algorithm>
#include <limits>

#include "quillmere/model/query.hpp"

namespace quillmere::core {
namespace {

RingError ring_state_error(std::string_view message) { return RingError{RingError::Value{message}}; }

// The bond of the first entry in `from`'s row whose neighbour is `to`.
std::optional<std::uint64_t> bond_between(const NeighborSource& neighbors, std::uint64_t from, std::uint64_t to) {
  for (const model::AdjacencyEntry& e : neighbors.neighbors(from)) {
    if (index(e.neighbor) == to) return index(e.bond);
  }
  return std::nullopt;
}

// Appends the bonds of one atom cycle to `out`, or reports the pair without a bond (what was
// appended of the cycle stays).
Result<void, RingError> append_cycle_bonds(const NeighborSource& neighbors, std::span<const std::uint64_t> ring,
                                           std::vector<std::uint64_t>& out) {
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    auto b = bond_between(neighbors, ring[i], ring[i + 1]);
    if (!b) return fail(RingError{RingError::ExpectedBondNotFound{AtomId{ring[i]}, AtomId{ring[i + 1]}}});
    out.push_back(*b);
  }
  if (!ring.empty()) {
    auto b = bond_between(neighbors, ring.back(), ring.front());
    if (!b) return fail(RingError{RingError::ExpectedBondNotFound{AtomId{ring.back()}, AtomId{ring.front()}}});
    out.push_back(*b);
  }
  return {};
}

// The bonds of one atom cycle, or the pair without a bond.
Result<void, RingError> cycle_bonds(const NeighborSource& neighbors, std::span<const std::uint64_t> ring,
                                    std::vector<std::uint64_t>& out) {
  out.clear();
  return append_cycle_bonds(neighbors, ring, out);
}

// Member rows after rings [first_ring, end) were appended: each row keeps its old entries and then
// gets the new ring indices in ring order, so rows stay ascending.
IndexRows extend_members(const IndexRows& old, std::uint64_t row_count, const IndexRows& rings,
                         std::uint64_t first_ring) {
  std::vector<std::uint64_t> offsets(row_count + 1, 0);
  // The first fill (every store into a fresh state) has nothing to keep of the old rows.
  const std::uint64_t kept_rows = old.entries().empty() ? 0 : std::min(old.row_count(), row_count);
  for (std::uint64_t a = 0; a < kept_rows; ++a) offsets[a + 1] = old.row(a).size();
  for (std::uint64_t r = first_ring; r < rings.row_count(); ++r) {
    for (std::uint64_t x : rings.row(r)) ++offsets[x + 1];
  }
  for (std::uint64_t a = 0; a < row_count; ++a) offsets[a + 1] += offsets[a];
  std::vector<std::uint64_t> entries(offsets[row_count]);
  // offsets[a] serves as row a's fill cursor, which leaves it at the row's end; the table is then
  // shifted back by one row.
  for (std::uint64_t a = 0; a < kept_rows; ++a) {
    for (std::uint64_t ring : old.row(a)) entries[offsets[a]++] = ring;
  }
  for (std::uint64_t r = first_ring; r < rings.row_count(); ++r) {
    for (std::uint64_t x : rings.row(r)) entries[offsets[x]++] = r;
  }
  for (std::uint64_t a = row_count; a > 0; --a) offsets[a] = offsets[a - 1];
  offsets[0] = 0;
  return IndexRows::from_parts(std::move(offsets), std::move(entries));
}

std::uint64_t max_plus_one(const IndexRows& rows, std::uint64_t first_row, std::uint64_t floor) {
  std::uint64_t out = floor;
  for (std::uint64_t r = first_row; r < rows.row_count(); ++r) {
    for (std::uint64_t x : rows.row(r)) out = std::max(out, x + 1);
  }
  return out;
}

}  // namespace

SourceRingInfo SourceRingInfo::new_empty(RingFindType find_type, std::uint64_t atom_count, std::uint64_t bond_count) {
  SourceRingInfo s;
  s.initialized_ = true;
  s.find_type_ = find_type;
  s.atom_members_ = IndexRows::empty_rows(atom_count);
  s.bond_members_ = IndexRows::empty_rows(bond_count);
  return s;
}

void SourceRingInfo::reset() noexcept {
  if (!initialized_) return;
  *this = SourceRingInfo{};
}

void SourceRingInfo::index_new_rings(std::uint64_t first_ring) {
  atom_members_ = extend_members(atom_members_, max_plus_one(atom_rings_, first_ring, atom_members_.row_count()),
                                 atom_rings_, first_ring);
  bond_members_ = extend_members(bond_members_, max_plus_one(bond_rings_, first_ring, bond_members_.row_count()),
                                 bond_rings_, first_ring);
}

Result<std::uint64_t, RingError> SourceRingInfo::add_ring(std::span<const std::uint64_t> atoms,
                                                          std::span<const std::uint64_t> bonds) {
  if (atoms.size() != bonds.size()) return fail(ring_state_error("length mismatch"));
  fused_rings_.clear();
  num_fused_bonds_.clear();
  const std::uint64_t ring = ring_count();
  atom_rings_.push_row(atoms);
  bond_rings_.push_row(bonds);
  index_new_rings(ring);
  return ring;
}

Result<void, RingError> SourceRingInfo::store_rings(const NeighborSource& neighbors, const IndexRows& rings) {
  if (rings.empty()) return {};
  // Rings are appended first and indexed once, so storing r rings costs one pass over the members.
  const std::uint64_t first = ring_count();
  if (first == 0) {
    // Into an empty state the two ring tables are built whole; a bond row is as long as its ring.
    std::vector<std::uint64_t> bond_entries;
    bond_entries.reserve(rings.entries().size());
    std::uint64_t stored = 0;
    Result<void, RingError> outcome;
    for (; stored < rings.row_count(); ++stored) {
      outcome = append_cycle_bonds(neighbors, rings.row(stored), bond_entries);
      if (!outcome) break;
    }
    if (stored == 0) return outcome;
    const auto offsets = rings.offsets().first(stored + 1);
    bond_entries.resize(offsets.back());
    atom_rings_ = IndexRows::from_parts({offsets.begin(), offsets.end()},
                                        {rings.entries().begin(), rings.entries().begin() + static_cast<std::ptrdiff_t>(offsets.back())});
    bond_rings_ = IndexRows::from_parts({offsets.begin(), offsets.end()}, std::move(bond_entries));
    fused_rings_.clear();
    num_fused_bonds_.clear();
    index_new_rings(0);
    return outcome;
  }
  std::vector<std::uint64_t> bonds;
  Result<void, RingError> outcome;
  for (std::uint64_t r = 0; r < rings.row_count(); ++r) {
    outcome = cycle_bonds(neighbors, rings.row(r), bonds);
    if (!outcome) break;
    atom_rings_.push_row(rings.row(r));
    bond_rings_.push_row(bonds);
  }
  if (ring_count() != first) {
    fused_rings_.clear();
    num_fused_bonds_.clear();
    index_new_rings(first);
  }
  return outcome;
}

Result<SourceRingInfo, RingError> SourceRingInfo::from_rings(std::uint64_t atom_count, std::uint64_t bond_count,
                                                             const IndexRows& atom_rings,
                                                             const IndexRows& bond_rings) {
  if (atom_rings.row_count() != bond_rings.row_count()) {
    return fail(ring_state_error("ring atom/bond table length mismatch"));
  }
  SourceRingInfo s = new_empty(RingFindType::Unknown, atom_count, bond_count);
  if (atom_rings.empty()) return s;
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    if (atom_rings.row(r).size() != bond_rings.row(r).size()) return fail(ring_state_error("length mismatch"));
    for (std::uint64_t a : atom_rings.row(r)) {
      if (a >= atom_count) return fail(RingError{RingError::RingAtomOutOfRange{a, atom_count}});
    }
    for (std::uint64_t b : bond_rings.row(r)) {
      if (b >= bond_count) return fail(RingError{RingError::RingBondOutOfRange{b, bond_count}});
    }
  }
  s.atom_rings_ = atom_rings;
  s.bond_rings_ = bond_rings;
  s.index_new_rings(0);
  return s;
}

Result<SourceRingInfo, std::string_view> SourceRingInfo::from_tables(
    bool initialized, RingFindType find_type, std::uint64_t atom_count, std::uint64_t bond_count, IndexRows atom_rings,
    IndexRows bond_rings, IndexRows atom_ring_families, IndexRows bond_ring_families,
    std::optional<std::uint64_t> relevant_cycle_count, std::vector<std::vector<bool>> fused_rings,
    std::vector<std::uint64_t> num_fused_bonds) {
  if (!initialized) {
    if (find_type != RingFindType::Unknown || !atom_rings.empty() || !bond_rings.empty() ||
        !atom_ring_families.empty() || !bond_ring_families.empty() || !fused_rings.empty() ||
        !num_fused_bonds.empty() || relevant_cycle_count.has_value()) {
      return fail(std::string_view("uninitialized ring state contains materialized data"));
    }
    return SourceRingInfo{};
  }
  const std::uint64_t rings = atom_rings.row_count();
  if (rings != bond_rings.row_count()) return fail(std::string_view("ring atom/bond table length mismatch"));
  if (atom_ring_families.row_count() != bond_ring_families.row_count()) {
    return fail(std::string_view("ring-family atom/bond table length mismatch"));
  }
  for (std::uint64_t r = 0; r < rings; ++r) {
    if (atom_rings.row(r).size() != bond_rings.row(r).size()) return fail(std::string_view("ring atom/bond size mismatch"));
    for (std::uint64_t a : atom_rings.row(r)) {
      if (a >= atom_count) return fail(std::string_view("ring atom index out of range"));
    }
    for (std::uint64_t b : bond_rings.row(r)) {
      if (b >= bond_count) return fail(std::string_view("ring bond index out of range"));
    }
  }
  for (std::uint64_t f = 0; f < atom_ring_families.row_count(); ++f) {
    for (std::uint64_t a : atom_ring_families.row(f)) {
      if (a >= atom_count) return fail(std::string_view("ring-family atom index out of range"));
    }
    for (std::uint64_t b : bond_ring_families.row(f)) {
      if (b >= bond_count) return fail(std::string_view("ring-family bond index out of range"));
    }
  }
  if (!fused_rings.empty()) {
    if (fused_rings.size() != rings) return fail(std::string_view("fused-ring matrix dimensions do not match ring count"));
    for (const auto& row : fused_rings) {
      if (row.size() != rings) return fail(std::string_view("fused-ring matrix dimensions do not match ring count"));
    }
    for (std::uint64_t i = 0; i < rings; ++i) {
      if (fused_rings[i][i]) return fail(std::string_view("fused-ring matrix diagonal must be false"));
      for (std::uint64_t j = i + 1; j < rings; ++j) {
        if (fused_rings[i][j] != fused_rings[j][i]) return fail(std::string_view("fused-ring matrix must be symmetric"));
      }
    }
  }
  if (!num_fused_bonds.empty() && num_fused_bonds.size() != rings) {
    return fail(std::string_view("fused-bond count length does not match ring count"));
  }
  for (std::uint64_t i = 0; i < rings && i < num_fused_bonds.size(); ++i) {
    if (num_fused_bonds[i] > bond_rings.row(i).size()) return fail(std::string_view("fused-bond count exceeds ring size"));
  }
  SourceRingInfo s = new_empty(find_type, atom_count, bond_count);
  s.atom_rings_ = std::move(atom_rings);
  s.bond_rings_ = std::move(bond_rings);
  s.index_new_rings(0);
  s.atom_ring_families_ = std::move(atom_ring_families);
  s.bond_ring_families_ = std::move(bond_ring_families);
  s.relevant_cycle_count_ = relevant_cycle_count;
  s.fused_rings_ = std::move(fused_rings);
  s.num_fused_bonds_ = std::move(num_fused_bonds);
  return s;
}

Result<SourceRingInfo, RingError> SourceRingInfo::from_query_ring_info(std::uint32_t find_type_code,
                                                                       const SourceRingInfo& record) {
  static constexpr RingFindType k_query_codes[] = {RingFindType::Approximate, RingFindType::Sssr,
                                                   RingFindType::SymmetricSssr, RingFindType::Unknown};
  if (find_type_code > 3) return fail(RingError{RingError::SourceRingFindType{find_type_code}});
  SourceRingInfo s = record;
  s.find_type_ = k_query_codes[find_type_code];
  return s;
}

namespace {

template <class Id>
IndexRows index_rows_of(const std::vector<std::vector<Id>>& lists) {
  IndexRows out;
  std::vector<std::uint64_t> row;
  for (const auto& list : lists) {
    row.clear();
    for (Id id : list) row.push_back(index(id));
    out.push_row(row);
  }
  return out;
}

}  // namespace

Result<SourceRingInfo, RingError> query_ring_info(const model::QueryGraph& graph) {
  const model::SourceRingInfo& stored = graph.source_ring_info;
  if (stored.find_type > 3) return fail(RingError{RingError::SourceRingFindType{stored.find_type}});
  if (!stored.initialized) return SourceRingInfo{};
  auto made = SourceRingInfo::from_tables(true, RingFindType::Unknown, graph.atoms.size(), graph.bonds.size(),
                                          index_rows_of(stored.atom_rings), index_rows_of(stored.bond_rings),
                                          index_rows_of(stored.atom_ring_families),
                                          index_rows_of(stored.bond_ring_families), stored.relevant_cycle_count,
                                          stored.fused_rings, stored.num_fused_bonds);
  if (!made) return fail(RingError{RingError::Value{made.error()}});
  return SourceRingInfo::from_query_ring_info(stored.find_type, *made);
}

void SourceRingInfo::set_ring_families(IndexRows atom_families, IndexRows bond_families,
                                       std::uint64_t relevant_cycle_count) {
  atom_ring_families_ = std::move(atom_families);
  bond_ring_families_ = std::move(bond_families);
  relevant_cycle_count_ = relevant_cycle_count;
}

void SourceRingInfo::set_fused_data(std::vector<std::vector<bool>> fused_rings, std::vector<std::uint64_t> num_fused_bonds) {
  fused_rings_ = std::move(fused_rings);
  num_fused_bonds_ = std::move(num_fused_bonds);
}

bool SourceRingInfo::is_atom_in_ring_of_size(std::uint64_t atom, std::uint64_t size) const noexcept {
  if (atom >= atom_members_.row_count()) return false;
  for (std::uint64_t r : atom_members_.row(atom)) {
    if (atom_rings_.row(r).size() == size) return true;
  }
  return false;
}

bool SourceRingInfo::is_bond_in_ring_of_size(std::uint64_t bond, std::uint64_t size) const noexcept {
  if (bond >= bond_members_.row_count()) return false;
  for (std::uint64_t r : bond_members_.row(bond)) {
    if (bond_rings_.row(r).size() == size) return true;
  }
  return false;
}

std::uint64_t SourceRingInfo::min_atom_ring_size(std::uint64_t atom) const noexcept {
  if (atom >= atom_members_.row_count()) return 0;
  std::uint64_t best = 0;
  for (std::uint64_t r : atom_members_.row(atom)) {
    const std::uint64_t size = atom_rings_.row(r).size();
    if (best == 0 || size < best) best = size;
  }
  return best;
}

std::uint64_t SourceRingInfo::min_bond_ring_size(std::uint64_t bond) const noexcept {
  if (bond >= bond_members_.row_count()) return 0;
  std::uint64_t best = 0;
  for (std::uint64_t r : bond_members_.row(bond)) {
    const std::uint64_t size = bond_rings_.row(r).size();
    if (best == 0 || size < best) best = size;
  }
  return best;
}

std::vector<std::uint64_t> SourceRingInfo::bond_ring_sizes(std::uint64_t bond) const {
  std::vector<std::uint64_t> out;
  if (bond >= bond_members_.row_count()) return out;
  for (std::uint64_t r : bond_members_.row(bond)) out.push_back(bond_rings_.row(r).size());
  return out;
}

bool SourceRingInfo::atoms_share_ring_of_five(std::uint64_t a, std::uint64_t b) const noexcept {
  if (a >= atom_members_.row_count() || b >= atom_members_.row_count()) return false;
  const auto ra = atom_members_.row(a);
  const auto rb = atom_members_.row(b);
  for (std::size_t i = 0, j = 0; i < ra.size() && j < rb.size();) {
    if (ra[i] < rb[j]) {
      ++i;
    } else if (rb[j] < ra[i]) {
      ++j;
    } else {
      if (atom_rings_.row(ra[i]).size() == 5) return true;
      ++i;
      ++j;
    }
  }
  return false;
}

Result<IndexRows, RingError> ring_bond_lists(const NeighborSource& neighbors, const IndexRows& rings) {
  IndexRows out;
  std::vector<std::uint64_t> bonds;
  for (std::uint64_t r = 0; r < rings.row_count(); ++r) {
    QM_TRY_VOID(cycle_bonds(neighbors, rings.row(r), bonds));
    out.push_row(bonds);
  }
  return out;
}

bool is_bridgehead_atom(const model::Topology& topology, AtomId atom, const SourceRingInfo& rings) {
  const auto row = topology.neighbors(atom);
  if (row.size() < 3 || !rings.initialized()) return false;
  const IndexRows& members = rings.bond_members();
  std::vector<std::uint64_t> ring_bonds;
  for (const model::AdjacencyEntry& e : row) {
    const std::uint64_t b = index(e.bond);
    if (b < members.row_count() && !members.row(b).empty()) ring_bonds.push_back(b);
  }
  if (ring_bonds.size() < 3) return false;
  const auto is_atom_bond = [&](std::uint64_t b) {
    return std::find(ring_bonds.begin(), ring_bonds.end(), b) != ring_bonds.end();
  };
  const IndexRows& bond_rings = rings.bond_rings();
  const std::uint64_t count = bond_rings.row_count();
  std::vector<std::uint8_t> claimed(count, 0);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto ring_i = bond_rings.row(i);
    if (std::none_of(ring_i.begin(), ring_i.end(), is_atom_bond)) continue;
    for (std::uint64_t j = i + 1; j < count; ++j) {
      std::uint64_t shared = 0;
      bool touches_atom = false;
      for (std::uint64_t b : bond_rings.row(j)) {
        if (std::find(ring_i.begin(), ring_i.end(), b) != ring_i.end()) ++shared;
        if (is_atom_bond(b)) touches_atom = true;
        if (shared >= 2 && touches_atom) {
          claimed[i] = claimed[j] = 1;
          break;
        }
      }
    }
    if (!claimed[i]) return false;
  }
  return true;
}

}  // namespace quillmere::core
