// Valence rows in one block: what a molecule's derived cache holds and what an archive decodes into,
// so a decoded state hands its block over instead of copying it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace quillmere::core {

struct ValenceRows;  // quillmere/core/graph/valence.hpp

/// One explicit valence and one implicit hydrogen count per atom, in atom order. Both rows live in
/// one block (the explicit valences, then the hydrogen counts): a held molecule pays one allocation
/// and 16 bytes for them. Each row keeps its own length, so rows that disagree can still be held
/// and are refused by the checks that compare them with a topology.
class ValenceBlock {
 public:
  ValenceBlock() noexcept = default;
  ValenceBlock(std::span<const std::int32_t> explicit_valence, std::span<const std::int32_t> implicit_hydrogens);
  ValenceBlock(const std::vector<std::int32_t>& explicit_valence, const std::vector<std::int32_t>& implicit_hydrogens)
      : ValenceBlock(std::span(explicit_valence), std::span(implicit_hydrogens)) {}
  ValenceBlock(std::initializer_list<std::int32_t> explicit_valence,
               std::initializer_list<std::int32_t> implicit_hydrogens)
      : ValenceBlock(std::span<const std::int32_t>(explicit_valence.begin(), explicit_valence.size()),
                     std::span<const std::int32_t>(implicit_hydrogens.begin(), implicit_hydrogens.size())) {}
  ValenceBlock(const ValenceBlock& other) : ValenceBlock(other.explicit_valence(), other.implicit_hydrogens()) {}
  // A moved-from value has empty rows, never lengths over no block.
  ValenceBlock(ValenceBlock&& other) noexcept
      : block_(std::move(other.block_)),
        explicit_count_(std::exchange(other.explicit_count_, 0)),
        hydrogen_count_(std::exchange(other.hydrogen_count_, 0)) {}
  ValenceBlock& operator=(const ValenceBlock& other) {
    if (this != &other) *this = ValenceBlock(other);
    return *this;
  }
  ValenceBlock& operator=(ValenceBlock&& other) noexcept {
    if (this != &other) {
      block_ = std::move(other.block_);
      explicit_count_ = std::exchange(other.explicit_count_, 0);
      hydrogen_count_ = std::exchange(other.hydrogen_count_, 0);
    }
    return *this;
  }
  ~ValenceBlock() = default;

  /// Rows of the given lengths, their entries unset: `explicit_count` entries, then `hydrogen_count`.
  [[nodiscard]] static ValenceBlock for_filling(std::uint32_t explicit_count, std::uint32_t hydrogen_count);

  [[nodiscard]] std::span<const std::int32_t> explicit_valence() const noexcept {
    return {block_.get(), explicit_count_};
  }
  [[nodiscard]] std::span<const std::int32_t> implicit_hydrogens() const noexcept {
    return {block_.get() + explicit_count_, hydrogen_count_};
  }
  [[nodiscard]] std::span<std::int32_t> mutable_implicit_hydrogens() noexcept {
    return {block_.get() + explicit_count_, hydrogen_count_};
  }
  /// Both rows, the explicit valences first, for filling.
  [[nodiscard]] std::span<std::int32_t> entries() noexcept {
    return {block_.get(), std::size_t{explicit_count_} + hydrogen_count_};
  }
  [[nodiscard]] std::uint32_t explicit_count() const noexcept { return explicit_count_; }
  [[nodiscard]] std::uint32_t hydrogen_count() const noexcept { return hydrogen_count_; }

  /// The rows as the valence computations take them (a copy of each).
  [[nodiscard]] ValenceRows rows() const;

  friend bool operator==(const ValenceBlock& a, const ValenceBlock& b) noexcept {
    return std::ranges::equal(a.explicit_valence(), b.explicit_valence()) &&
           std::ranges::equal(a.implicit_hydrogens(), b.implicit_hydrogens());
  }

 private:
  std::unique_ptr<std::int32_t[]> block_;  // null while both rows are empty
  std::uint32_t explicit_count_ = 0;
  std::uint32_t hydrogen_count_ = 0;
};

}  // namespace quillmere::core
