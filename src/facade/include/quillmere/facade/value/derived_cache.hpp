// Derived cache: the ring, ring-family and valence assignments of a molecule with their validity bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "quillmere/core/graph/valence_block.hpp"
#include "quillmere/core/rings/ring_info.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/result.hpp"
#include "quillmere/facade/runtime/op_values.hpp"
#include "quillmere/model/box.hpp"

namespace quillmere::facade {

/// A ring-finding result as the derived cache keeps it: ordinary rings (bit 1) or ring families
/// (bit 2), never both in one valid assignment.
using RingState = core::SourceRingInfo;

/// One explicit valence and one implicit hydrogen count per atom, in one block.
using ValenceAssignment = core::ValenceBlock;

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
