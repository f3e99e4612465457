// Adjacency: the compressed neighbour table of a topology, one row of (neighbour, bond) per atom.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/types/ids.hpp"

namespace quillmere::model {

struct Bond;

/// One neighbour of an atom and the bond that leads to it.
struct AdjacencyEntry {
  AtomId neighbor{};
  BondId bond{};

  friend bool operator==(const AdjacencyEntry&, const AdjacencyEntry&) = default;
};

/// Row a is entries[offsets[a] .. offsets[a + 1]); within a row the bonds appear in bond-list order.
/// The layout is part of the contract: validation compares a stored table with a fresh build entry
/// by entry, so a table is never edited in place.
class Adjacency {
 public:
  /// The table of zero atoms.
  Adjacency() : offsets_{0} {}

  /// Builds the table of `atom_count` atoms from the bond list. Reports the first bond, in list order,
  /// whose endpoint is out of range, whose id repeats an earlier one, or that repeats an earlier
  /// bond's pair of atoms. A bond whose two ends are the same atom is not refused here (topology
  /// validation refuses it first).
  [[nodiscard]] static Result<Adjacency, errors::AdjacencyError> build(std::uint64_t atom_count,
                                                                      std::span<const Bond> bonds);

  /// For bond lists already validated or produced by the system itself; a failed build is a broken
  /// invariant and stops the process.
  [[nodiscard]] static Adjacency from_valid_topology(std::uint64_t atom_count, std::span<const Bond> bonds);

  /// Takes the two arrays as given, unchecked, e.g. a table read back from storage; validation of
  /// the topology that holds it compares it with a fresh build.
  [[nodiscard]] static Adjacency from_raw_parts(std::vector<std::uint64_t> offsets,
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
  [[nodiscard]] std::span<const std::uint64_t> offsets() const noexcept { return offsets_; }
  [[nodiscard]] std::span<const AdjacencyEntry> entries() const noexcept { return entries_; }

  friend bool operator==(const Adjacency&, const Adjacency&) = default;

 private:
  Adjacency(std::vector<std::uint64_t> offsets, std::vector<AdjacencyEntry> entries) noexcept
      : offsets_(std::move(offsets)), entries_(std::move(entries)) {}
  [[nodiscard]] std::span<const AdjacencyEntry> row(std::uint64_t i) const noexcept {
    const std::uint64_t b = offsets_[i];
    const std::uint64_t e = offsets_[i + 1];
    // Only a table taken unchecked can be malformed; reading past it must never happen.
    if (b > e || e > entries_.size()) [[unlikely]] malformed_row(i);
    return {entries_.data() + b, static_cast<std::size_t>(e - b)};
  }
  [[noreturn]] static void malformed_row(std::uint64_t atom) noexcept;

  std::vector<std::uint64_t> offsets_;
  std::vector<AdjacencyEntry> entries_;
};

}  // namespace quillmere::model
