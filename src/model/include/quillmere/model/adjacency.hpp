// Adjacency: the compressed neighbour table of a topology, one row of (neighbour, bond) per atom.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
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

  /// The table of zero atoms.
  Adjacency() : offsets_{0} {}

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
                                                std::vector<AdjacencyEntry> entries) noexcept;

  /// The row of atom `a`; empty when the table has no row for it.
  [[nodiscard]] std::span<const AdjacencyEntry> neighbors(AtomId a) const noexcept {
    const std::uint64_t i = index(a);
    // Written so that i + 1 cannot wrap, and so that a moved-from table (no offsets) has no rows.
    if (offsets_.size() < 2 || i >= offsets_.size() - 1) return {};
    return row(i);
  }
  [[nodiscard]] std::span<const AdjacencyEntry> neighbors(std::uint64_t a) const noexcept {
    return neighbors(AtomId{a});
  }
  [[nodiscard]] std::uint64_t degree(AtomId a) const noexcept { return neighbors(a).size(); }

  /// Atom rows the table was built for.
  [[nodiscard]] std::uint64_t atom_count() const noexcept { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  [[nodiscard]] std::span<const std::uint32_t> offsets() const noexcept { return offsets_; }
  [[nodiscard]] std::span<const AdjacencyEntry> entries() const noexcept { return entries_; }

  friend bool operator==(const Adjacency&, const Adjacency&) = default;

 private:
  friend class Topology;
  friend class WideBondEnds;
  /// As `build`, for a topology that is validated next: when the bond ids are not the positions the
  /// entries keep the positions, since that validation refuses the topology whatever its table holds
  /// (and an id need not fit 32 bits).
  [[nodiscard]] static Result<Adjacency, errors::AdjacencyError> build_for_validation(std::uint64_t atom_count,
                                                                                      std::span<const Bond> bonds);
  [[nodiscard]] static Result<Adjacency, errors::AdjacencyError> build_rows(std::uint64_t atom_count,
                                                                            std::span<const Bond> bonds, bool with_ids);

  Adjacency(std::vector<std::uint32_t> offsets, std::vector<AdjacencyEntry> entries) noexcept
      : offsets_(std::move(offsets)), entries_(std::move(entries)) {}
  [[nodiscard]] std::span<const AdjacencyEntry> row(std::uint64_t i) const noexcept {
    const std::uint64_t b = offsets_[i];
    const std::uint64_t e = offsets_[i + 1];
    // Only a table taken unchecked can be malformed; reading past it must never happen.
    if (b > e || e > entries_.size()) [[unlikely]]
      malformed_row(i);
    return {entries_.data() + b, static_cast<std::size_t>(e - b)};
  }
  [[noreturn]] static void malformed_row(std::uint64_t atom) noexcept;

  std::vector<std::uint32_t> offsets_;
  std::vector<AdjacencyEntry> entries_;
};

}  // namespace quillmere::model
