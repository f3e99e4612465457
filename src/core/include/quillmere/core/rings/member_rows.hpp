// Member rows: for each atom and each bond, the rings through it, kept as narrow as the record allows.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <ranges>
#include <utility>

#include "quillmere/core/graph/index_rows.hpp"

namespace quillmere::core {

namespace detail {

// The row starts of an index without entries: every row reads from here with a stride of 0, so
// rows that are all empty need no block of their own.
inline constexpr unsigned char k_no_members[4] = {};

}  // namespace detail

/// A row of ring indices stored 1, 2 or 4 bytes an entry, the width its index chose.
using MemberRow = NarrowRow<k_width_at_run_time>;

/// The member rows of atoms, or of bonds: row i lists, ascending, the rings through atom (bond) i.
/// A view into the record's index; it reads as a table of rows of 64-bit indices.
class MemberRows {
 public:
  using Row = MemberRow;

  MemberRows() = default;
  /// Rows read at `offsets` and `entries`, `width` bytes a value (0: every row empty).
  MemberRows(const unsigned char* offsets, const unsigned char* entries, std::uint64_t rows, std::uint32_t width,
             std::uint32_t shift) noexcept
      : offsets_(offsets), entries_(entries), rows_(rows), width_(width), shift_(shift) {}

  [[nodiscard]] std::uint64_t row_count() const noexcept { return rows_; }
  [[nodiscard]] bool empty() const noexcept { return rows_ == 0; }
  [[nodiscard]] MemberRow row(std::uint64_t r) const noexcept {
    const std::uint32_t mask = detail::row_mask(shift_);
    const unsigned char* const at = offsets_ + r * width_;
    const std::uint32_t begin = detail::row_load(at, mask);
    const std::uint32_t end = detail::row_load(at + width_, mask);
    return {entries_ + std::size_t{begin} * width_, end - begin, shift_};
  }
  [[nodiscard]] MemberRow operator[](std::uint64_t r) const noexcept { return row(r); }
  /// Every row's entries, in row order.
  [[nodiscard]] MemberRow entries() const noexcept {
    return {entries_, detail::row_load(offsets_ + rows_ * width_, detail::row_mask(shift_)), shift_};
  }

  friend bool operator==(const MemberRows& a, const MemberRows& b) noexcept {
    if (a.rows_ != b.rows_) return false;
    for (std::uint64_t r = 0; r < a.rows_; ++r) {
      if (!std::ranges::equal(a.row(r), b.row(r))) return false;
    }
    return true;
  }

 private:
  const unsigned char* offsets_ = detail::k_no_members;
  const unsigned char* entries_ = detail::k_no_members;
  std::uint64_t rows_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t shift_ = 0;
};

/// The member rows of a ring record, atoms' and bonds', laid out in one stretch of bytes: the atoms'
/// row starts, the bonds', the atoms' entries, the bonds', all at one width, the narrowest of 1, 2
/// or 4 bytes that holds every entry count and ring index. Most atoms lie in one ring or none, so a
/// row start is most of a row, and a byte is enough for nearly every molecule. The bytes belong to
/// the ring record's block; an index without entries (a fresh record, a molecule without rings)
/// needs none and reads every row empty.
class MemberIndex {
 public:
  MemberIndex() = default;

  /// The layout of `atom_rows` and `bond_rows` rows over tables of `rings` rings and these entry
  /// counts (each below 2^32), not yet placed: `bytes()` says how much room it needs.
  [[nodiscard]] static MemberIndex sized(std::uint64_t atom_rows, std::uint64_t bond_rows, std::uint64_t rings,
                                         std::uint64_t atom_entries, std::uint64_t bond_entries) noexcept {
    MemberIndex out;
    out.atom_rows_ = atom_rows;
    out.bond_rows_ = bond_rows;
    if (atom_entries == 0 && bond_entries == 0) return out;
    const std::uint64_t largest = std::max({atom_entries, bond_entries, rings == 0 ? 0 : rings - 1});
    out.shift_ = largest <= 0xFF ? 0 : largest <= 0xFFFF ? 1 : 2;
    out.atom_entries_ = static_cast<std::uint32_t>(atom_entries);
    out.bond_entries_ = static_cast<std::uint32_t>(bond_entries);
    return out;
  }
  /// The bytes the index fills, padding included; 0 without entries.
  [[nodiscard]] std::size_t bytes() const noexcept {
    if (atom_entries_ == 0 && bond_entries_ == 0) return 0;
    const std::uint64_t width = std::uint64_t{1} << shift_;
    // A reader loads 4 bytes at the last value; the padding keeps that load inside the bytes.
    return (atom_rows_ + bond_rows_ + 2 + atom_entries_ + bond_entries_) * width + (4 - width);
  }
  /// Writes the rows listing the rings of the two tables into `bytes()` bytes at `at` and reads them
  /// from there on; every entry of a table must be below its row count (the caller sizes them so).
  void fill(unsigned char* at, const CompactIndexRows& atom_rings, const CompactIndexRows& bond_rings) noexcept;
  /// The same rows read from a copy of the bytes at `at`.
  [[nodiscard]] MemberIndex placed_at(const unsigned char* at) const noexcept {
    MemberIndex out = *this;
    if (data_ != nullptr) out.data_ = at;
    return out;
  }

  [[nodiscard]] MemberRows atoms() const noexcept {
    const unsigned char* const p = data_;
    if (p == nullptr) return {detail::k_no_members, detail::k_no_members, atom_rows_, 0, 0};
    return {p, p + ((atom_rows_ + bond_rows_ + 2) << shift_), atom_rows_, 1u << shift_, shift_};
  }
  [[nodiscard]] MemberRows bonds() const noexcept {
    const unsigned char* const p = data_;
    if (p == nullptr) return {detail::k_no_members, detail::k_no_members, bond_rows_, 0, 0};
    return {p + ((atom_rows_ + 1) << shift_), p + ((atom_rows_ + bond_rows_ + 2 + atom_entries_) << shift_), bond_rows_,
            1u << shift_, shift_};
  }

  friend bool operator==(const MemberIndex& a, const MemberIndex& b) noexcept {
    return a.atoms() == b.atoms() && a.bonds() == b.bonds();
  }

 private:
  const unsigned char* data_ = nullptr;  // null while no row has an entry
  std::uint64_t atom_rows_ = 0;
  std::uint64_t bond_rows_ = 0;
  std::uint32_t atom_entries_ = 0;  // where the bonds' entries start
  std::uint32_t bond_entries_ = 0;
  std::uint32_t shift_ = 0;  // log2 of the width
};

}  // namespace quillmere::core
