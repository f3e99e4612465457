// Derived cache: the ring, ring-family and valence assignments of a molecule with their validity bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/op_values.hpp"

namespace quillmere::facade {


/// A list of index rows kept flat: row r is entries[offsets[r] .. offsets[r + 1]). Rings, families
/// and membership lists all use it, so a ring state costs a handful of arrays, not one per ring.
class IndexRows {
 public:
  IndexRows() : offsets_{0} {}

  void push_row(std::span<const std::uint64_t> row) {
    entries_.insert(entries_.end(), row.begin(), row.end());
    offsets_.push_back(entries_.size());
  }
  [[nodiscard]] std::uint64_t row_count() const noexcept { return offsets_.size() - 1; }
  [[nodiscard]] bool empty() const noexcept { return row_count() == 0; }
  [[nodiscard]] std::span<const std::uint64_t> row(std::uint64_t r) const noexcept {
    return {entries_.data() + offsets_[r], static_cast<std::size_t>(offsets_[r + 1] - offsets_[r])};
  }
  /// Every entry, row after row in stored order.
  [[nodiscard]] std::span<const std::uint64_t> entries() const noexcept { return entries_; }

  friend bool operator==(const IndexRows&, const IndexRows&) = default;

 private:
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint64_t> entries_;
};

/// A ring-finding result as the derived cache keeps it: ordinary rings or ring families (never both
/// in one valid assignment), the membership rows and the fused-ring data.
struct RingState {
  bool initialized = false;
  std::uint8_t find_type = 0;
  IndexRows atom_members;  // one row per atom: the rings containing it
  IndexRows bond_members;
  IndexRows atom_rings;  // one row per ring: its atoms in cycle order
  IndexRows bond_rings;  // row i: the bonds of atom ring i
  IndexRows atom_ring_families;
  IndexRows bond_ring_families;
  std::optional<std::uint64_t> relevant_cycle_count;
  std::vector<std::uint8_t> fused_rings;  // ring count x ring count flags, row-major; empty until computed
  std::vector<std::uint64_t> num_fused_bonds;

  friend bool operator==(const RingState&, const RingState&) = default;
};

/// One explicit valence and one implicit hydrogen count per atom, in atom order.
struct ValenceAssignment {
  std::vector<std::int32_t> explicit_valence;
  std::vector<std::int32_t> implicit_hydrogens;

  friend bool operator==(const ValenceAssignment&, const ValenceAssignment&) = default;
};

/// The fourth state block. A part is trusted only while its validity bit is set; bits 8 to 128 are
/// validity bits without data.
struct DerivedCache {
  std::optional<RingState> rings;          // bit 1
  std::optional<RingState> ring_families;  // bit 2
  std::optional<ValenceAssignment> valence;  // bit 4
  DerivedState validity_bit{};

  /// Clears the given validity bits and drops the data behind bits 1, 2 and 4 among them.
  void invalidate(DerivedState states) noexcept;

  /// Replaces the valence rows (the validity bit is left to the update handler).
  void set_valence_rows(std::optional<ValenceAssignment> rows) noexcept { valence = std::move(rows); }

  [[nodiscard]] DerivedCache clone() const { return *this; }

  /// Equal masks and equal parts, an absent part equal only to an absent one.
  friend bool operator==(const DerivedCache&, const DerivedCache&) = default;
};

/// Checks that every valid part has the shape of a topology with these counts and that no part is
/// present without its bit (or valid without its data): valence first, then rings, then ring
/// families. Reports the first `InvalidDerivedCache`; never repairs the cache.
[[nodiscard]] Result<void, errors::OperationError> validate_derived_cache(const DerivedCache& cache,
                                                                         std::uint64_t atom_count,
                                                                         std::uint64_t bond_count);

}  // namespace quillmere::facade
