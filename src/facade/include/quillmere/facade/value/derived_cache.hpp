// Derived cache: the ring, ring-family and valence assignments of a molecule with their validity bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/runtime/op_values.hpp"
#include "quillmere/model/box.hpp"

namespace quillmere::core {
struct ValenceRows;  // quillmere/core/graph/valence.hpp
}  // namespace quillmere::core

namespace quillmere::facade {

/// A ring-finding result as the derived cache keeps it: ordinary rings (bit 1) or ring families
/// (bit 2), never both in one valid assignment.
using RingState = core::SourceRingInfo;

/// One explicit valence and one implicit hydrogen count per atom, in atom order. Both rows live in
/// one block (the explicit valences, then the hydrogen counts): a held molecule pays one allocation
/// and 16 bytes for them. Each row keeps its own length, so a cache whose rows disagree can still be
/// built and is refused by `validate_derived_cache`.
class ValenceAssignment {
 public:
  ValenceAssignment() noexcept = default;
  ValenceAssignment(std::span<const std::int32_t> explicit_valence, std::span<const std::int32_t> implicit_hydrogens);
  /// Takes over a block of this layout holding `explicit_count` explicit valences, then
  /// `hydrogen_count` hydrogen counts (null when both are 0), as a decoded archive has it.
  ValenceAssignment(std::unique_ptr<std::int32_t[]> block, std::uint32_t explicit_count,
                    std::uint32_t hydrogen_count) noexcept
      : block_(std::move(block)), explicit_count_(explicit_count), hydrogen_count_(hydrogen_count) {}
  ValenceAssignment(std::initializer_list<std::int32_t> explicit_valence,
                    std::initializer_list<std::int32_t> implicit_hydrogens)
      : ValenceAssignment(std::span<const std::int32_t>(explicit_valence.begin(), explicit_valence.size()),
                          std::span<const std::int32_t>(implicit_hydrogens.begin(), implicit_hydrogens.size())) {}
  ValenceAssignment(const ValenceAssignment& other)
      : ValenceAssignment(other.explicit_valence(), other.implicit_hydrogens()) {}
  // A moved-from value has empty rows: the defaulted moves left its lengths over a null block.
  ValenceAssignment(ValenceAssignment&& other) noexcept
      : block_(std::move(other.block_)),
        explicit_count_(std::exchange(other.explicit_count_, 0)),
        hydrogen_count_(std::exchange(other.hydrogen_count_, 0)) {}
  ValenceAssignment& operator=(const ValenceAssignment& other) {
    if (this != &other) *this = ValenceAssignment(other);
    return *this;
  }
  ValenceAssignment& operator=(ValenceAssignment&& other) noexcept {
    if (this != &other) {
      block_ = std::move(other.block_);
      explicit_count_ = std::exchange(other.explicit_count_, 0);
      hydrogen_count_ = std::exchange(other.hydrogen_count_, 0);
    }
    return *this;
  }
  ~ValenceAssignment() = default;

  [[nodiscard]] std::span<const std::int32_t> explicit_valence() const noexcept {
    return {block_.get(), explicit_count_};
  }
  [[nodiscard]] std::span<const std::int32_t> implicit_hydrogens() const noexcept {
    return {block_.get() + explicit_count_, hydrogen_count_};
  }
  [[nodiscard]] std::span<std::int32_t> mutable_implicit_hydrogens() noexcept {
    return {block_.get() + explicit_count_, hydrogen_count_};
  }

  /// The rows as the core's valence computations take them (a copy of each).
  [[nodiscard]] core::ValenceRows rows() const;

  friend bool operator==(const ValenceAssignment& a, const ValenceAssignment& b) noexcept {
    return std::ranges::equal(a.explicit_valence(), b.explicit_valence()) &&
           std::ranges::equal(a.implicit_hydrogens(), b.implicit_hydrogens());
  }

 private:
  std::unique_ptr<std::int32_t[]> block_;  // null while both rows are empty
  std::uint32_t explicit_count_ = 0;
  std::uint32_t hydrogen_count_ = 0;
};

/// The fourth state block. A part is trusted only while its validity bit is set; bits 8 to 128 are
/// validity bits without data.
struct DerivedCache {
  std::optional<RingState> rings;  // bit 1
  // Boxed: few molecules ever get ring families, and the empty slot would cost every held molecule
  // the size of a whole ring record.
  model::Box<RingState> ring_families;       // bit 2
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
