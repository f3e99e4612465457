// Ring state: construction, validation of stored tables, ring addition and the small ring queries.
#include "quillmere/core/rings/ring_info.hpp"

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstring>
#include <limits>

#include "quillmere/model/query.hpp"
#include "quillmere/platform/thread_scratch.hpp"

namespace quillmere::core {

struct SourceRingInfo::Extras {
  IndexRows atom_ring_families;
  IndexRows bond_ring_families;
  std::optional<std::uint64_t> relevant_cycle_count;
  std::vector<std::vector<bool>> fused_rings;
  std::vector<std::uint64_t> num_fused_bonds;

  [[nodiscard]] bool unset() const noexcept {
    return atom_ring_families.empty() && bond_ring_families.empty() && !relevant_cycle_count && fused_rings.empty() &&
           num_fused_bonds.empty();
  }
  friend bool operator==(const Extras&, const Extras&) = default;
};

namespace {

RingError ring_state_error(std::string_view message) { return RingError{RingError::Value{message}}; }

constexpr std::string_view k_too_wide = "ring table exceeds 32-bit indices";

// Whether `added` rings of these entries can join tables of `rings` rings and `entries` entries
// with every ring index, entry and entry count inside the 32 bits the tables store.
template <class R>
bool fits_compact(std::uint64_t rings, std::uint64_t entries, std::uint64_t added, const R& added_entries) {
  constexpr std::uint64_t k_max = CompactIndexRows::k_max_index;
  return added <= k_max - rings && std::size(added_entries) <= k_max - entries && CompactIndexRows::fits(added_entries);
}

// The bond of the first entry in `from`'s row whose neighbour is `to`.
std::optional<std::uint64_t> bond_between(const NeighborSource& neighbors, std::uint64_t from, std::uint64_t to) {
  for (const model::AdjacencyEntry& e : neighbors.neighbors(from)) {
    if (index(e.neighbor) == to) return index(e.bond);
  }
  return std::nullopt;
}

// Appends the bonds of one atom cycle to `out`, or reports the pair without a bond (what was
// appended of the cycle stays).
// `Entry` is the width of the table the bonds go into; a bond index past it is refused.
template <class Entry>
Result<void, RingError> append_cycle_bonds(const NeighborSource& neighbors, std::span<const std::uint64_t> ring,
                                           std::vector<Entry>& out) {
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    auto b = bond_between(neighbors, ring[i], ring[i + 1]);
    if (!b) return fail(RingError{RingError::ExpectedBondNotFound{AtomId{ring[i]}, AtomId{ring[i + 1]}}});
    if constexpr (sizeof(Entry) < sizeof(std::uint64_t)) {
      if (*b > std::numeric_limits<Entry>::max()) return fail(ring_state_error(k_too_wide));
    }
    out.push_back(static_cast<Entry>(*b));
  }
  if (!ring.empty()) {
    auto b = bond_between(neighbors, ring.back(), ring.front());
    if (!b) return fail(RingError{RingError::ExpectedBondNotFound{AtomId{ring.back()}, AtomId{ring.front()}}});
    if constexpr (sizeof(Entry) < sizeof(std::uint64_t)) {
      if (*b > std::numeric_limits<Entry>::max()) return fail(ring_state_error(k_too_wide));
    }
    out.push_back(static_cast<Entry>(*b));
  }
  return {};
}

// The bonds of one atom cycle, or the pair without a bond.
Result<void, RingError> cycle_bonds(const NeighborSource& neighbors, std::span<const std::uint64_t> ring,
                                    std::vector<std::uint64_t>& out) {
  out.clear();
  return append_cycle_bonds(neighbors, ring, out);
}

// Fills one member table at the index's width: counts a row's entries in its start, sums them, then
// uses each start as its row's fill cursor (which leaves it at the row's end) and shifts the starts
// back by one row. Rings are visited in order, so every row comes out ascending.
template <class T>
void fill_members(T* offsets, T* entries, std::uint64_t rows, const CompactIndexRows& rings) {
  std::memset(offsets, 0, (rows + 1) * sizeof(T));
  for (const std::uint64_t x : rings.entries()) ++offsets[x + 1];
  std::uint32_t sum = 0;
  std::uint64_t a = 1;
  if constexpr (sizeof(T) == 1 && std::endian::native == std::endian::little) {
    // Every sum fits a byte (the width holds the table's entry count), so eight starts are summed in
    // a word at a time, each byte gaining the bytes below it and then the sum before the word.
    for (; a + 8 <= rows + 1; a += 8) {
      std::uint64_t word;
      std::memcpy(&word, offsets + a, sizeof word);
      word += word << 8;
      word += word << 16;
      word += word << 32;
      word += sum * 0x0101010101010101u;
      std::memcpy(offsets + a, &word, sizeof word);
      sum = static_cast<std::uint32_t>(word >> 56);
    }
  }
  for (; a <= rows; ++a) offsets[a] = static_cast<T>(sum += offsets[a]);
  for (std::uint64_t r = 0; r < rings.row_count(); ++r) {
    for (const std::uint64_t x : rings.row(r)) entries[offsets[x]++] = static_cast<T>(r);
  }
  for (std::uint64_t r = rows; r > 0; --r) offsets[r] = offsets[r - 1];
  offsets[0] = 0;
}

template <class T>
void fill_index(unsigned char* block, std::uint64_t atom_rows, std::uint64_t bond_rows,
                const CompactIndexRows& atom_rings, const CompactIndexRows& bond_rings) {
  T* const atom_offsets = reinterpret_cast<T*>(block);
  T* const bond_offsets = atom_offsets + atom_rows + 1;
  T* const atom_entries = bond_offsets + bond_rows + 1;
  fill_members(atom_offsets, atom_entries, atom_rows, atom_rings);
  fill_members(bond_offsets, atom_entries + atom_rings.entries().size(), bond_rows, bond_rings);
}

// The largest entry of a table, 0 for none.
template <class Index>
std::uint64_t largest_entry(const BasicIndexRows<Index>& rows) {
  std::uint64_t largest = 0;
  if constexpr (std::same_as<Index, std::uint32_t>) {
    std::uint32_t wide = 0;
    const std::uint32_t* p = rows.entries().data();
    for (const std::uint32_t* const end = p + rows.entries().size(); p != end; ++p) wide = std::max(wide, *p);
    largest = wide;
  } else {
    for (const std::uint64_t x : rows.entries()) largest = std::max(largest, x);
  }
  return largest;
}

// Whether two ring tables with as many rows pass every check of their rows: equal sizes row by
// row, and every atom and bond index below its count.
template <class Index>
bool ring_tables_pass(const BasicIndexRows<Index>& atom_rings, const BasicIndexRows<Index>& bond_rings,
                      std::uint64_t atom_count, std::uint64_t bond_count) {
  if (!std::ranges::equal(atom_rings.offsets(), bond_rings.offsets())) return false;
  return (atom_rings.entries().empty() || largest_entry(atom_rings) < atom_count) &&
         (bond_rings.entries().empty() || largest_entry(bond_rings) < bond_count);
}

// Writes values of any width, each below 2^32, into 32-bit room.
template <class R>
std::uint32_t* narrow_into(const R& values, std::uint32_t* out) noexcept {
  if constexpr (std::same_as<R, CompactRow>) {
    if (values.size() != 0) std::memcpy(out, values.data(), values.size() * sizeof(std::uint32_t));
    return out + values.size();
  } else {
    for (const std::uint64_t x : values) *out++ = static_cast<std::uint32_t>(x);
    return out;
  }
}

// The largest value plus one, or `floor` when that is more.
template <class R>
std::uint64_t max_plus_one(const R& values, std::uint64_t floor) noexcept {
  std::uint64_t out = floor;
  for (const std::uint64_t x : values) out = std::max(out, x + 1);
  return out;
}

// The words of a state's block: two tables of `rings` rows and `entries` entries, then the member rows.
std::size_t block_words(std::uint64_t rings, std::uint64_t entries, const MemberIndex& members) noexcept {
  return 2 * (rings + 1 + entries) + (members.bytes() + 3) / 4;
}

// What is wrong with a stored state's tables, the first fault in the order the checks are made, or
// nothing.
template <class Index>
std::optional<std::string_view> stored_fault(bool initialized, RingFindType find_type, std::uint64_t atom_count,
                                             std::uint64_t bond_count, const BasicIndexRows<Index>& atom_rings,
                                             const BasicIndexRows<Index>& bond_rings,
                                             const IndexRows& atom_ring_families, const IndexRows& bond_ring_families,
                                             std::optional<std::uint64_t> relevant_cycle_count,
                                             const std::vector<std::vector<bool>>& fused_rings,
                                             const std::vector<std::uint64_t>& num_fused_bonds) {
  if (!initialized) {
    if (find_type != RingFindType::Unknown || !atom_rings.empty() || !bond_rings.empty() ||
        !atom_ring_families.empty() || !bond_ring_families.empty() || !fused_rings.empty() ||
        !num_fused_bonds.empty() || relevant_cycle_count.has_value()) {
      return "uninitialized ring state contains materialized data";
    }
    return std::nullopt;
  }
  const std::uint64_t rings = atom_rings.row_count();
  if (rings != bond_rings.row_count()) return "ring atom/bond table length mismatch";
  if (atom_ring_families.row_count() != bond_ring_families.row_count()) {
    return "ring-family atom/bond table length mismatch";
  }
  // Nearly every stored table passes: rows of equal sizes have equal offsets, and every entry is in
  // range when the largest is. Only a table that fails is walked row by row for the first fault.
  if (!ring_tables_pass(atom_rings, bond_rings, atom_count, bond_count)) {
    for (std::uint64_t r = 0; r < rings; ++r) {
      if (atom_rings.row(r).size() != bond_rings.row(r).size()) return "ring atom/bond size mismatch";
      for (std::uint64_t a : atom_rings.row(r)) {
        if (a >= atom_count) return "ring atom index out of range";
      }
      for (std::uint64_t b : bond_rings.row(r)) {
        if (b >= bond_count) return "ring bond index out of range";
      }
    }
  }
  for (std::uint64_t f = 0; f < atom_ring_families.row_count(); ++f) {
    for (std::uint64_t a : atom_ring_families.row(f)) {
      if (a >= atom_count) return "ring-family atom index out of range";
    }
    for (std::uint64_t b : bond_ring_families.row(f)) {
      if (b >= bond_count) return "ring-family bond index out of range";
    }
  }
  if (!fused_rings.empty()) {
    if (fused_rings.size() != rings) return "fused-ring matrix dimensions do not match ring count";
    for (const auto& row : fused_rings) {
      if (row.size() != rings) return "fused-ring matrix dimensions do not match ring count";
    }
    for (std::uint64_t i = 0; i < rings; ++i) {
      if (fused_rings[i][i]) return "fused-ring matrix diagonal must be false";
      for (std::uint64_t j = i + 1; j < rings; ++j) {
        if (fused_rings[i][j] != fused_rings[j][i]) return "fused-ring matrix must be symmetric";
      }
    }
  }
  if (!num_fused_bonds.empty() && num_fused_bonds.size() != rings) {
    return "fused-bond count length does not match ring count";
  }
  for (std::uint64_t i = 0; i < rings && i < num_fused_bonds.size(); ++i) {
    if (num_fused_bonds[i] > bond_rings.row(i).size()) return "fused-bond count exceeds ring size";
  }
  if (!fits_compact(0, 0, rings, atom_rings.entries()) || !fits_compact(0, 0, rings, bond_rings.entries()))
    return k_too_wide;
  return std::nullopt;
}

// The bond entries of the rings being stored, reused from molecule to molecule.
using BondScratch = platform::ThreadScratch<std::vector<std::uint32_t>>;

}  // namespace

void MemberIndex::fill(unsigned char* at, const CompactIndexRows& atom_rings,
                       const CompactIndexRows& bond_rings) noexcept {
  if (atom_entries_ == 0 && bond_entries_ == 0) return;
  const std::size_t used = (atom_rows_ + bond_rows_ + 2 + atom_entries_ + bond_entries_) << shift_;
  std::memset(at + used, 0, bytes() - used);
  switch (shift_) {
    case 0:
      fill_index<std::uint8_t>(at, atom_rows_, bond_rows_, atom_rings, bond_rings);
      break;
    case 1:
      fill_index<std::uint16_t>(at, atom_rows_, bond_rows_, atom_rings, bond_rings);
      break;
    default:
      fill_index<std::uint32_t>(at, atom_rows_, bond_rows_, atom_rings, bond_rings);
      break;
  }
  data_ = at;
}

template <class Fill>
void SourceRingInfo::hold_tables(std::uint64_t rings, std::uint64_t entries, std::uint64_t atom_rows,
                                 std::uint64_t bond_rows, Fill&& fill) {
  // The counts fit 32 bits: the callers checked the tables' entry and ring counts.
  const MemberIndex members = MemberIndex::sized(atom_rows, bond_rows, rings, entries, entries);
  if (rings == 0) {
    block_.reset();
    atom_rings_ = {};
    bond_rings_ = {};
    members_ = members;
    return;
  }
  const std::uint64_t table = rings + 1 + entries;
  auto block = std::make_unique_for_overwrite<std::uint32_t[]>(block_words(rings, entries, members));
  std::uint32_t* const p = block.get();
  std::forward<Fill>(fill)(p, p + rings + 1, p + table + rings + 1);
  std::memcpy(p + table, p, (rings + 1) * sizeof(std::uint32_t));
  atom_rings_ = CompactIndexRows::borrowing(p, rings);
  bond_rings_ = CompactIndexRows::borrowing(p + table, rings);
  members_ = members;
  members_.fill(reinterpret_cast<unsigned char*>(p + 2 * table), atom_rings_, bond_rings_);
  block_ = std::move(block);
}

SourceRingInfo::SourceRingInfo(const SourceRingInfo& other)
    : initialized_(other.initialized_), find_type_(other.find_type_), members_(other.members_), extras_(other.extras_) {
  if (!other.block_) return;
  const std::uint64_t rings = other.ring_count();
  const std::uint64_t table = rings + 1 + other.atom_rings_.entries().size();
  const std::size_t words = block_words(rings, other.atom_rings_.entries().size(), other.members_);
  block_ = std::make_unique_for_overwrite<std::uint32_t[]>(words);
  std::uint32_t* const p = block_.get();
  std::memcpy(p, other.block_.get(), words * sizeof(std::uint32_t));
  atom_rings_ = CompactIndexRows::borrowing(p, rings);
  bond_rings_ = CompactIndexRows::borrowing(p + table, rings);
  members_ = other.members_.placed_at(reinterpret_cast<const unsigned char*>(p + 2 * table));
}

SourceRingInfo SourceRingInfo::new_empty(RingFindType find_type, std::uint64_t atom_count, std::uint64_t bond_count) {
  SourceRingInfo s;
  s.initialized_ = true;
  s.find_type_ = find_type;
  s.members_ = MemberIndex::sized(atom_count, bond_count, 0, 0, 0);
  return s;
}

void SourceRingInfo::reset() noexcept {
  if (!initialized_) return;
  *this = SourceRingInfo{};
}

void SourceRingInfo::fit_member_rows(std::uint64_t atom_count, std::uint64_t bond_count) {
  if (members_.atoms().row_count() == atom_count && members_.bonds().row_count() == bond_count) return;
  hold_tables(ring_count(), atom_rings_.entries().size(), atom_count, bond_count,
              [&](std::uint32_t* offsets, std::uint32_t* atom_entries, std::uint32_t* bond_entries) {
                narrow_into(atom_rings_.offsets(), offsets);
                narrow_into(atom_rings_.entries(), atom_entries);
                narrow_into(bond_rings_.entries(), bond_entries);
              });
}

Result<std::uint64_t, RingError> SourceRingInfo::add_ring(std::span<const std::uint64_t> atoms,
                                                          std::span<const std::uint64_t> bonds) {
  if (atoms.size() != bonds.size()) return fail(ring_state_error("length mismatch"));
  const std::uint64_t entries = atom_rings_.entries().size();
  if (!fits_compact(ring_count(), entries, 1, atoms) || !fits_compact(ring_count(), entries, 1, bonds))
    return fail(ring_state_error(k_too_wide));
  drop_fused_data();
  const std::uint64_t ring = ring_count();
  const std::uint64_t total = entries + atoms.size();
  hold_tables(ring + 1, total, max_plus_one(atoms, members_.atoms().row_count()),
              max_plus_one(bonds, members_.bonds().row_count()),
              [&](std::uint32_t* offsets, std::uint32_t* atom_entries, std::uint32_t* bond_entries) {
                narrow_into(atom_rings_.offsets().first(ring + 1), offsets)[0] = static_cast<std::uint32_t>(total);
                narrow_into(atoms, narrow_into(atom_rings_.entries(), atom_entries));
                narrow_into(bonds, narrow_into(bond_rings_.entries(), bond_entries));
              });
  return ring;
}

Result<void, RingError> SourceRingInfo::store_rings(const NeighborSource& neighbors, const IndexRows& rings) {
  if (rings.empty()) return {};
  // The new rings' bonds are found first, then the block is made once for the old rings and the new.
  // Bond entries go straight into 32 bits (an index past it is refused on the way).
  const BondScratch lease(rings.entries().size() > platform::k_kept_rows);
  std::vector<std::uint32_t>& bond_entries = *lease;
  bond_entries.clear();
  bond_entries.reserve(rings.entries().size());
  const std::uint64_t first = ring_count(), old_entries = atom_rings_.entries().size();
  std::uint64_t stored = 0;
  Result<void, RingError> outcome;
  std::vector<std::uint64_t> wide;  // a ring's bonds, when rings are added to others
  for (; stored < rings.row_count(); ++stored) {
    const std::size_t before = bond_entries.size();
    if (first == 0) {
      outcome = append_cycle_bonds(neighbors, rings.row(stored), bond_entries);
    } else {
      // Rings joining others are checked one by one, each after its bonds are found.
      outcome = cycle_bonds(neighbors, rings.row(stored), wide);
      if (outcome && (!fits_compact(first + stored, old_entries + before, 1, rings.row(stored)) ||
                      !fits_compact(first + stored, old_entries + before, 1, wide)))
        outcome = fail(ring_state_error(k_too_wide));
      if (outcome)
        for (const std::uint64_t b : wide) bond_entries.push_back(static_cast<std::uint32_t>(b));
    }
    if (!outcome) {
      bond_entries.resize(before);
      break;
    }
  }
  if (stored == 0) return outcome;
  const auto offsets = rings.offsets().first(stored + 1);
  const auto atom_entries = rings.entries().first(offsets.back());
  // One pass finds the largest atom entry, for the 32-bit check of a first store and for the member
  // rows' size (rings joining others were checked one by one, so no entry reaches 2^64 - 1).
  std::uint64_t largest_atom = 0;
  for (const std::uint64_t x : atom_entries) largest_atom = x > largest_atom ? x : largest_atom;
  constexpr std::uint64_t k_max = CompactIndexRows::k_max_index;
  if (first == 0 && (stored > k_max || atom_entries.size() > k_max || largest_atom > k_max))
    return fail(ring_state_error(k_too_wide));
  // The member rows are sized by the largest entries, taken here rather than in a pass of their own.
  const std::uint64_t atom_rows =
      atom_entries.empty() ? members_.atoms().row_count() : std::max(members_.atoms().row_count(), largest_atom + 1);
  const std::uint64_t bond_rows = max_plus_one(bond_entries, members_.bonds().row_count());
  drop_fused_data();
  hold_tables(first + stored, old_entries + atom_entries.size(), atom_rows, bond_rows,
              [&](std::uint32_t* offsets32, std::uint32_t* atom_entries32, std::uint32_t* bond_entries32) {
                std::uint32_t* out = narrow_into(atom_rings_.offsets().first(first + 1), offsets32);
                for (std::size_t i = 1; i < offsets.size(); ++i)
                  *out++ = static_cast<std::uint32_t>(old_entries + offsets[i]);
                narrow_into(atom_entries, narrow_into(atom_rings_.entries(), atom_entries32));
                narrow_into(CompactRow(bond_entries.data(), bond_entries.size()),
                            narrow_into(bond_rings_.entries(), bond_entries32));
              });
  return outcome;
}

Result<SourceRingInfo, RingError> SourceRingInfo::from_rings(std::uint64_t atom_count, std::uint64_t bond_count,
                                                             const IndexRows& atom_rings, const IndexRows& bond_rings) {
  return from_rings_of(atom_count, bond_count, atom_rings, bond_rings);
}

template <class Index>
Result<SourceRingInfo, RingError> SourceRingInfo::from_rings_of(std::uint64_t atom_count, std::uint64_t bond_count,
                                                                const BasicIndexRows<Index>& atom_rings,
                                                                const BasicIndexRows<Index>& bond_rings) {
  if (atom_rings.row_count() != bond_rings.row_count()) {
    return fail(ring_state_error("ring atom/bond table length mismatch"));
  }
  if (atom_rings.empty()) return new_empty(RingFindType::Unknown, atom_count, bond_count);
  for (std::uint64_t r = 0; r < atom_rings.row_count(); ++r) {
    if (atom_rings.row(r).size() != bond_rings.row(r).size()) return fail(ring_state_error("length mismatch"));
    for (std::uint64_t a : atom_rings.row(r)) {
      if (a >= atom_count) return fail(RingError{RingError::RingAtomOutOfRange{a, atom_count}});
    }
    for (std::uint64_t b : bond_rings.row(r)) {
      if (b >= bond_count) return fail(RingError{RingError::RingBondOutOfRange{b, bond_count}});
    }
  }
  if (!fits_compact(0, 0, atom_rings.row_count(), atom_rings.entries()) ||
      !fits_compact(0, 0, bond_rings.row_count(), bond_rings.entries()))
    return fail(ring_state_error(k_too_wide));
  SourceRingInfo s = new_empty(RingFindType::Unknown, atom_count, bond_count);
  s.hold_tables(atom_rings.row_count(), atom_rings.entries().size(), atom_count, bond_count,
                [&](std::uint32_t* offsets, std::uint32_t* atom_entries, std::uint32_t* bond_entries) {
                  narrow_into(atom_rings.offsets(), offsets);
                  narrow_into(atom_rings.entries(), atom_entries);
                  narrow_into(bond_rings.entries(), bond_entries);
                });
  return s;
}

Result<SourceRingInfo, std::string_view> SourceRingInfo::from_tables(
    bool initialized, RingFindType find_type, std::uint64_t atom_count, std::uint64_t bond_count, IndexRows atom_rings,
    IndexRows bond_rings, IndexRows atom_ring_families, IndexRows bond_ring_families,
    std::optional<std::uint64_t> relevant_cycle_count, std::vector<std::vector<bool>> fused_rings,
    std::vector<std::uint64_t> num_fused_bonds) {
  return from_tables_of(initialized, find_type, atom_count, bond_count, std::move(atom_rings), std::move(bond_rings),
                        std::move(atom_ring_families), std::move(bond_ring_families), relevant_cycle_count,
                        std::move(fused_rings), std::move(num_fused_bonds));
}

template <class Index>
Result<SourceRingInfo, std::string_view> SourceRingInfo::from_tables_of(
    bool initialized, RingFindType find_type, std::uint64_t atom_count, std::uint64_t bond_count,
    BasicIndexRows<Index> atom_rings, BasicIndexRows<Index> bond_rings, IndexRows atom_ring_families,
    IndexRows bond_ring_families, std::optional<std::uint64_t> relevant_cycle_count,
    std::vector<std::vector<bool>> fused_rings, std::vector<std::uint64_t> num_fused_bonds) {
  if (auto fault =
          stored_fault(initialized, find_type, atom_count, bond_count, atom_rings, bond_rings, atom_ring_families,
                       bond_ring_families, relevant_cycle_count, fused_rings, num_fused_bonds))
    return fail(*fault);
  if (!initialized) return SourceRingInfo{};
  const std::uint64_t rings = atom_rings.row_count();
  SourceRingInfo s;
  s.initialized_ = true;
  s.find_type_ = find_type;
  // Every entry was checked against the counts, so the member rows are the counts' own.
  s.hold_tables(rings, atom_rings.entries().size(), atom_count, bond_count,
                [&](std::uint32_t* offsets, std::uint32_t* atom_entries, std::uint32_t* bond_entries) {
                  narrow_into(atom_rings.offsets(), offsets);
                  narrow_into(atom_rings.entries(), atom_entries);
                  narrow_into(bond_rings.entries(), bond_entries);
                });
  Extras extras{std::move(atom_ring_families), std::move(bond_ring_families), relevant_cycle_count,
                std::move(fused_rings), std::move(num_fused_bonds)};
  if (!extras.unset()) s.extras_ = std::move(extras);
  return s;
}

// The compact forms are the header's templates over these two.
template Result<SourceRingInfo, RingError> SourceRingInfo::from_rings_of(std::uint64_t, std::uint64_t,
                                                                         const CompactIndexRows&,
                                                                         const CompactIndexRows&);
template Result<SourceRingInfo, std::string_view> SourceRingInfo::from_tables_of(
    bool, RingFindType, std::uint64_t, std::uint64_t, CompactIndexRows, CompactIndexRows, IndexRows, IndexRows,
    std::optional<std::uint64_t>, std::vector<std::vector<bool>>, std::vector<std::uint64_t>);

SourceRingInfo::StoredTables SourceRingInfo::StoredTables::for_filling(std::uint64_t rings, std::uint64_t entries,
                                                                       std::uint64_t atom_count,
                                                                       std::uint64_t bond_count) {
  StoredTables t;
  t.members_ = MemberIndex::sized(atom_count, bond_count, rings, entries, entries);
  if (rings == 0) return t;
  const std::uint64_t table = rings + 1 + entries;
  t.block_ = std::make_unique_for_overwrite<std::uint32_t[]>(block_words(rings, entries, t.members_));
  std::uint32_t* const p = t.block_.get();
  for (std::uint32_t* offsets : {p, p + table}) {
    std::memset(offsets, 0, rings * sizeof(std::uint32_t));
    offsets[rings] = static_cast<std::uint32_t>(entries);
  }
  t.atom_rings_ = CompactIndexRows::borrowing(p, rings);
  t.bond_rings_ = CompactIndexRows::borrowing(p + table, rings);
  return t;
}

std::array<std::span<std::uint32_t>, 4> SourceRingInfo::StoredTables::parts_to_fill() noexcept {
  const std::uint64_t rings = atom_rings_.row_count();
  if (rings == 0) return {};
  std::uint32_t* const p = block_.get();
  const std::uint64_t entries = p[rings], table = rings + 1 + entries;
  return {std::span(p, rings + 1), std::span(p + rings + 1, entries), std::span(p + table, rings + 1),
          std::span(p + table + rings + 1, entries)};
}

Result<SourceRingInfo, std::string_view> SourceRingInfo::from_tables(
    bool initialized, RingFindType find_type, std::uint64_t atom_count, std::uint64_t bond_count, StoredTables tables,
    IndexRows atom_ring_families, IndexRows bond_ring_families, std::optional<std::uint64_t> relevant_cycle_count,
    std::vector<std::vector<bool>> fused_rings, std::vector<std::uint64_t> num_fused_bonds) {
  const bool in_place = tables.members_.atoms().row_count() == atom_count &&
                        tables.members_.bonds().row_count() == bond_count && tables.block_ != nullptr;
  if (!in_place) {
    return from_tables_of(initialized, find_type, atom_count, bond_count, std::move(tables.atom_rings_),
                          std::move(tables.bond_rings_), std::move(atom_ring_families), std::move(bond_ring_families),
                          relevant_cycle_count, std::move(fused_rings), std::move(num_fused_bonds));
  }
  if (auto fault =
          stored_fault(initialized, find_type, atom_count, bond_count, tables.atom_rings_, tables.bond_rings_,
                       atom_ring_families, bond_ring_families, relevant_cycle_count, fused_rings, num_fused_bonds))
    return fail(*fault);
  // Initialised (the tables have rows), and every entry is below its count: the member rows sized
  // for the counts are indexed in the block's room for them.
  SourceRingInfo s;
  s.initialized_ = true;
  s.find_type_ = find_type;
  const std::uint64_t table = tables.atom_rings_.row_count() + 1 + tables.atom_rings_.entries().size();
  s.block_ = std::move(tables.block_);
  s.atom_rings_ = std::move(tables.atom_rings_);
  s.bond_rings_ = std::move(tables.bond_rings_);
  s.members_ = tables.members_;
  s.members_.fill(reinterpret_cast<unsigned char*>(s.block_.get() + 2 * table), s.atom_rings_, s.bond_rings_);
  Extras extras{std::move(atom_ring_families), std::move(bond_ring_families), relevant_cycle_count,
                std::move(fused_rings), std::move(num_fused_bonds)};
  if (!extras.unset()) s.extras_ = std::move(extras);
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
  auto made =
      SourceRingInfo::from_tables(true, RingFindType::Unknown, graph.atoms.size(), graph.bonds.size(),
                                  index_rows_of(stored.atom_rings), index_rows_of(stored.bond_rings),
                                  index_rows_of(stored.atom_ring_families), index_rows_of(stored.bond_ring_families),
                                  stored.relevant_cycle_count, stored.fused_rings, stored.num_fused_bonds);
  if (!made) return fail(RingError{RingError::Value{made.error()}});
  return SourceRingInfo::from_query_ring_info(stored.find_type, *made);
}

namespace {
const IndexRows k_no_rows;
const std::vector<std::vector<bool>> k_no_fused_rings;
const std::vector<std::uint64_t> k_no_fused_bonds;
}  // namespace

const IndexRows& SourceRingInfo::atom_ring_families() const noexcept {
  return extras_ ? extras_->atom_ring_families : k_no_rows;
}
const IndexRows& SourceRingInfo::bond_ring_families() const noexcept {
  return extras_ ? extras_->bond_ring_families : k_no_rows;
}
std::optional<std::uint64_t> SourceRingInfo::relevant_cycle_count() const noexcept {
  return extras_ ? extras_->relevant_cycle_count : std::nullopt;
}
const std::vector<std::vector<bool>>& SourceRingInfo::fused_rings() const noexcept {
  return extras_ ? extras_->fused_rings : k_no_fused_rings;
}
const std::vector<std::uint64_t>& SourceRingInfo::num_fused_bonds() const noexcept {
  return extras_ ? extras_->num_fused_bonds : k_no_fused_bonds;
}

SourceRingInfo::Extras& SourceRingInfo::extras() {
  if (!extras_) extras_ = Extras{};
  return *extras_;
}

void SourceRingInfo::drop_fused_data() noexcept {
  if (!extras_) return;
  extras_->fused_rings.clear();
  extras_->num_fused_bonds.clear();
  if (extras_->unset()) extras_.reset();
}

void SourceRingInfo::set_ring_families(IndexRows atom_families, IndexRows bond_families,
                                       std::uint64_t relevant_cycle_count) {
  Extras& e = extras();
  e.atom_ring_families = std::move(atom_families);
  e.bond_ring_families = std::move(bond_families);
  e.relevant_cycle_count = relevant_cycle_count;
}

void SourceRingInfo::set_fused_data(std::vector<std::vector<bool>> fused_rings,
                                    std::vector<std::uint64_t> num_fused_bonds) {
  Extras& e = extras();
  e.fused_rings = std::move(fused_rings);
  e.num_fused_bonds = std::move(num_fused_bonds);
  if (e.unset()) extras_.reset();
}

bool SourceRingInfo::is_atom_in_ring_of_size(std::uint64_t atom, std::uint64_t size) const noexcept {
  const MemberRows members = atom_members();
  if (atom >= members.row_count()) return false;
  for (std::uint64_t r : members.row(atom)) {
    if (atom_rings_.row(r).size() == size) return true;
  }
  return false;
}

bool SourceRingInfo::is_bond_in_ring_of_size(std::uint64_t bond, std::uint64_t size) const noexcept {
  const MemberRows members = bond_members();
  if (bond >= members.row_count()) return false;
  for (std::uint64_t r : members.row(bond)) {
    if (bond_rings_.row(r).size() == size) return true;
  }
  return false;
}

std::uint64_t SourceRingInfo::min_atom_ring_size(std::uint64_t atom) const noexcept {
  const MemberRows members = atom_members();
  if (atom >= members.row_count()) return 0;
  std::uint64_t best = 0;
  for (std::uint64_t r : members.row(atom)) {
    const std::uint64_t size = atom_rings_.row(r).size();
    if (best == 0 || size < best) best = size;
  }
  return best;
}

std::uint64_t SourceRingInfo::min_bond_ring_size(std::uint64_t bond) const noexcept {
  const MemberRows members = bond_members();
  if (bond >= members.row_count()) return 0;
  std::uint64_t best = 0;
  for (std::uint64_t r : members.row(bond)) {
    const std::uint64_t size = bond_rings_.row(r).size();
    if (best == 0 || size < best) best = size;
  }
  return best;
}

std::vector<std::uint64_t> SourceRingInfo::bond_ring_sizes(std::uint64_t bond) const {
  std::vector<std::uint64_t> out;
  const MemberRows members = bond_members();
  if (bond >= members.row_count()) return out;
  for (std::uint64_t r : members.row(bond)) out.push_back(bond_rings_.row(r).size());
  return out;
}

bool SourceRingInfo::atoms_share_ring_of_five(std::uint64_t a, std::uint64_t b) const noexcept {
  const MemberRows members = atom_members();
  if (a >= members.row_count() || b >= members.row_count()) return false;
  const auto ra = members.row(a);
  const auto rb = members.row(b);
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

Result<void, RingError> ring_bond_lists_into(const NeighborSource& neighbors, const IndexRows& rings, IndexRows& out,
                                             std::vector<std::uint64_t>& bonds) {
  for (std::uint64_t r = 0; r < rings.row_count(); ++r) {
    QM_TRY_VOID(cycle_bonds(neighbors, rings.row(r), bonds));
    out.push_row(bonds);
  }
  return {};
}

Result<IndexRows, RingError> ring_bond_lists(const NeighborSource& neighbors, const IndexRows& rings) {
  IndexRows out;
  std::vector<std::uint64_t> bonds;
  QM_TRY_VOID(ring_bond_lists_into(neighbors, rings, out, bonds));
  return out;
}

namespace {
// The rings through a tested atom's ring bonds, reused from atom to atom: the stereo perception
// asks this of ring nitrogens in every molecule read.
struct TouchingRings {
  std::vector<std::uint64_t> rings;
};

// The most atoms a ring of a bicycle that holds a nitrogen bridgehead pyramidal has.
constexpr std::uint64_t k_small_bicycle_ring = 8;

// The bridgehead test over the rings of at most `largest` atoms alone.
bool is_bridgehead_among(const model::Topology& topology, AtomId atom, const SourceRingInfo& rings,
                         std::uint64_t largest) {
  const auto row = topology.neighbors(atom);
  if (row.size() < 3 || !rings.initialized()) return false;
  const MemberRows members = rings.bond_members();
  const CompactIndexRows& bond_rings = rings.bond_rings();
  const auto counted = [&](std::uint64_t r) { return bond_rings.row(r).size() <= largest; };
  std::size_t ring_bonds = 0, listed = 0;
  for (const model::AdjacencyEntry& e : row) {
    const std::uint64_t b = index(e.bond);
    if (b >= members.row_count()) continue;
    const std::size_t through = static_cast<std::size_t>(std::ranges::count_if(members.row(b), counted));
    ring_bonds += through != 0 ? 1 : 0;
    listed += through;
  }
  if (ring_bonds < 3) return false;
  // Only the rings through one of the atom's ring bonds take part, on either side of a pair: the
  // member rows name them, so the other rings of the molecule are never compared.
  const platform::ThreadScratch<TouchingRings> scratch(listed > platform::k_kept_rows);
  std::vector<std::uint64_t>& touching = scratch->rings;
  touching.clear();
  for (const model::AdjacencyEntry& e : row) {
    const std::uint64_t b = index(e.bond);
    if (b < members.row_count())
      for (std::uint64_t r : members.row(b))
        if (counted(r)) touching.push_back(r);
  }
  std::ranges::sort(touching);
  touching.erase(std::unique(touching.begin(), touching.end()), touching.end());
  // Two rings share two bonds counted along the later one's row, as a scan of every pair counts them.
  const auto share_two_bonds = [&](std::uint64_t i, std::uint64_t j) {
    const auto ring_i = bond_rings.row(i);
    std::uint64_t shared = 0;
    for (std::uint64_t b : bond_rings.row(j)) {
      if (std::find(ring_i.begin(), ring_i.end(), b) != ring_i.end() && ++shared >= 2) return true;
    }
    return false;
  };
  for (std::uint64_t i : touching) {
    bool claimed = false;
    for (std::uint64_t j : touching) {
      if (j != i && share_two_bonds(std::min(i, j), std::max(i, j))) {
        claimed = true;
        break;
      }
    }
    if (!claimed) return false;
  }
  return true;
}

}  // namespace

bool is_bridgehead_atom(const model::Topology& topology, AtomId atom, const SourceRingInfo& rings) {
  return is_bridgehead_among(topology, atom, rings, std::numeric_limits<std::uint64_t>::max());
}

bool is_small_bicycle_bridgehead(const model::Topology& topology, AtomId atom, const SourceRingInfo& rings) {
  if (topology.atom(atom).properties.is_aromatic) return false;
  for (const model::AdjacencyEntry& e : topology.neighbors(atom)) {
    if (topology.bond(e.bond).order != types::BondOrder::Single) return false;
    const std::uint64_t size = rings.min_bond_ring_size(index(e.bond));
    if (size == 0 || size > k_small_bicycle_ring) return false;
  }
  // Bridged by its small rings themselves: two small rings fused at the atom, that a macrocycle
  // through both makes a bridgehead, leave it as flat as any fusion atom.
  return is_bridgehead_among(topology, atom, rings, k_small_bicycle_ring);
}

}  // namespace quillmere::core
