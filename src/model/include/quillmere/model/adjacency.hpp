// Adjacency: the compressed neighbour table of a topology, one row of (neighbour, bond) per atom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::model {

struct Bond;
class WideBondEnds;

/// An atom or bond id in the 32 bits the table stores; it reads as the full id. Narrowing is
/// explicit: the table's builders check the counts first.
template <class Id>
class NarrowId {
 public:
  constexpr NarrowId() noexcept = default;
  constexpr explicit NarrowId(Id id) noexcept : value_(static_cast<std::uint32_t>(types::index(id))) {}
  // Implicit, so that callers read an entry's ids as they read any other id.
  constexpr operator Id() const noexcept { return Id{value_}; }

  friend constexpr std::uint64_t index(NarrowId id) noexcept { return id.value_; }
  friend bool operator==(NarrowId, NarrowId) = default;

 private:
  std::uint32_t value_ = 0;
};

/// One neighbour of an atom and the bond that leads to it.
struct AdjacencyEntry {
  constexpr AdjacencyEntry() noexcept = default;
  /// Narrows both ids unchecked; they must fit the table (see `Adjacency::k_max_atoms`).
  constexpr AdjacencyEntry(AtomId n, BondId b) noexcept : neighbor(n), bond(b) {}

  NarrowId<AtomId> neighbor{};
  NarrowId<BondId> bond{};

  friend bool operator==(const AdjacencyEntry&, const AdjacencyEntry&) = default;
};
static_assert(sizeof(AdjacencyEntry) == 8);

/// Row a is entries[offsets[a] .. offsets[a + 1]); within a row the bonds appear in bond-list order.
/// Ids and row starts are 32-bit, so a table holds at most `k_max_atoms` atoms and `k_max_entries`
/// entries (half as many bonds).
/// The layout is part of the contract: validation compares a stored table with a fresh build entry
/// by entry, so a table is never edited in place.
class Adjacency {
 public:
  static constexpr std::uint64_t k_max_atoms = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint64_t k_max_entries = std::numeric_limits<std::uint32_t>::max();

  /// The table of zero atoms (it allocates nothing).
  Adjacency() noexcept = default;
  Adjacency(const Adjacency& other);
  Adjacency& operator=(const Adjacency& other);
  /// A table moved out of has no offsets and no rows.
  Adjacency(Adjacency&& other) noexcept
      : block_(std::move(other.block_)),
        offsets_(std::exchange(other.offsets_, k_no_rows)),
        offset_count_(std::exchange(other.offset_count_, 0)),
        entry_count_(std::exchange(other.entry_count_, 0)) {}
  Adjacency& operator=(Adjacency&& other) noexcept {
    if (this != &other) {
      block_ = std::move(other.block_);
      offsets_ = std::exchange(other.offsets_, k_no_rows);
      offset_count_ = std::exchange(other.offset_count_, 0);
      entry_count_ = std::exchange(other.entry_count_, 0);
    }
    return *this;
  }
  ~Adjacency() = default;

  /// Builds the table of `atom_count` atoms from the bond list. Reports the first bond, in list order,
  /// whose endpoint is out of range, whose id repeats an earlier one, or that repeats an earlier
  /// bond's pair of atoms. A bond whose two ends are the same atom is not refused here (topology
  /// validation refuses it first). More atoms or entries than a table holds, or a bond id past 32
  /// bits, which no topology can hold, are broken invariants and stop the process.
  [[nodiscard]] static Result<Adjacency, errors::AdjacencyError> build(std::uint64_t atom_count,
                                                                       std::span<const Bond> bonds);

  /// For bond lists already validated or produced by the system itself; a failed build is a broken
  /// invariant and stops the process.
  [[nodiscard]] static Adjacency from_valid_topology(std::uint64_t atom_count, std::span<const Bond> bonds);

  /// Takes the two arrays as given, unchecked, e.g. a table read back from storage; validation of
  /// the topology that holds it compares it with a fresh build.
  [[nodiscard]] static Adjacency from_raw_parts(std::vector<std::uint32_t> offsets,
                                                std::vector<AdjacencyEntry> entries);

  /// For a builder that knows every row's size: the table with these row starts (as `offsets()`
  /// gives them: ascending from 0, the last the entry count), unchecked, whose entries `fill` writes,
  /// every one, through the span it is given, before anything reads the table.
  template <class Fill>
  [[nodiscard]] static Adjacency from_row_starts(std::span<const std::uint32_t> starts, Fill&& fill) {
    Adjacency out = with_room(starts);
    std::forward<Fill>(fill)(std::span<AdjacencyEntry>(out.entries_to_fill(), out.entry_count_));
    return out;
  }

  /// The row of atom `a`; empty when the table has no row for it.
  [[nodiscard]] std::span<const AdjacencyEntry> neighbors(AtomId a) const noexcept {
    const std::uint64_t i = index(a);
    // Written so that i + 1 cannot wrap, and so that a moved-from table (no offsets) has no rows.
    if (offset_count_ < 2 || i >= offset_count_ - 1) return {};
    return row(i);
  }
  [[nodiscard]] std::span<const AdjacencyEntry> neighbors(std::uint64_t a) const noexcept {
    return neighbors(AtomId{a});
  }
  [[nodiscard]] std::uint64_t degree(AtomId a) const noexcept { return neighbors(a).size(); }

  /// Atom rows the table was built for.
  [[nodiscard]] std::uint64_t atom_count() const noexcept { return offset_count_ == 0 ? 0 : offset_count_ - 1; }
  [[nodiscard]] std::span<const std::uint32_t> offsets() const noexcept {
    return {offsets_, static_cast<std::size_t>(offset_count_)};
  }
  [[nodiscard]] std::span<const AdjacencyEntry> entries() const noexcept {
    return {entry_data(), static_cast<std::size_t>(entry_count_)};
  }

  friend bool operator==(const Adjacency& a, const Adjacency& b) noexcept;

 private:
  friend class Topology;
  friend class WideBondEnds;
  /// As `build`, for a topology that is validated next: when the bond ids are not the positions the
  /// entries keep the positions, since that validation refuses the topology whatever its table holds
  /// (and an id need not fit 32 bits). When `rows_plain` is given, a table built sets it to whether
  /// every bond's id is its position and no bond is a self-loop, has reference atoms or rare fields,
  /// or a Cis, Trans or atropisomer stereo: then no bond can fail the row checks validation makes
  /// after the table.
  [[nodiscard]] static Result<Adjacency, errors::AdjacencyError> build_for_validation(std::uint64_t atom_count,
                                                                                      std::span<const Bond> bonds,
                                                                                      bool* rows_plain = nullptr);
  [[nodiscard]] static Result<Adjacency, errors::AdjacencyError> build_rows(std::uint64_t atom_count,
                                                                            std::span<const Bond> bonds, bool with_ids,
                                                                            bool* rows_plain = nullptr);

  /// A table of `offset_count` row starts and `entry_count` entries, both left for the caller to
  /// write; counts of zero allocate nothing.
  [[nodiscard]] static Adjacency with_room(std::uint64_t offset_count, std::uint64_t entry_count);
  /// The same with these row starts copied in (the last is the entry count).
  [[nodiscard]] static Adjacency with_room(std::span<const std::uint32_t> starts);
  // Null for a table without a block (nothing to write).
  [[nodiscard]] std::uint32_t* offsets_to_fill() noexcept { return reinterpret_cast<std::uint32_t*>(block_.get()); }
  [[nodiscard]] AdjacencyEntry* entries_to_fill() noexcept {
    if (!block_) return nullptr;
    return reinterpret_cast<AdjacencyEntry*>(block_.get() + offset_count_ * sizeof(std::uint32_t));
  }
  [[nodiscard]] const AdjacencyEntry* entry_data() const noexcept {
    return reinterpret_cast<const AdjacencyEntry*>(offsets_ + offset_count_);
  }
  [[nodiscard]] std::span<const AdjacencyEntry> row(std::uint64_t i) const noexcept {
    const std::uint64_t b = offsets_[i];
    const std::uint64_t e = offsets_[i + 1];
    // Only a table taken unchecked can be malformed; reading past it must never happen.
    if (b > e || e > entry_count_) [[unlikely]]
      malformed_row(i);
    return {entry_data() + b, static_cast<std::size_t>(e - b)};
  }
  [[noreturn]] static void malformed_row(std::uint64_t atom) noexcept;

  // The row start of the table of zero atoms, which needs no block of its own.
  static constexpr std::uint32_t k_no_rows[1] = {0};

  // One block holds the row starts and then the entries (both of 4-byte words): a table is one
  // allocation, and one release, for every molecule that holds one.
  std::unique_ptr<std::byte[]> block_;
  const std::uint32_t* offsets_ = k_no_rows;  // the block's starts, or `k_no_rows`
  std::uint64_t offset_count_ = 1;
  std::uint64_t entry_count_ = 0;
};

}  // namespace quillmere::model
