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

// Masks of a value stored in 1, 2 or 4 bytes, by the log2 of its width.
inline constexpr std::uint32_t k_member_masks[3] = {0xFFu, 0xFFFFu, 0xFFFFFFFFu};

// The row starts of an index without entries: every row reads from here with a stride of 0, so
// rows that are all empty need no block of their own.
inline constexpr unsigned char k_no_members[4] = {};

// One 4-byte load masked to the stored width: the index keeps padding after its last value, so a
// read costs no branch on the width.
[[nodiscard]] inline std::uint32_t member_load(const unsigned char* p, std::uint32_t mask) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v & mask;
}

}  // namespace detail

/// A row of ring indices stored 1, 2 or 4 bytes an entry, read as 64-bit indices (as `CompactRow`).
class MemberRow {
 public:
  class iterator {
   public:
    using iterator_concept = std::random_access_iterator_tag;
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::uint64_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::uint64_t;
    using pointer = void;

    iterator() = default;
    iterator(const unsigned char* p, std::uint32_t shift) noexcept
        : p_(p), mask_(detail::k_member_masks[shift]), shift_(shift) {}
    std::uint64_t operator*() const noexcept { return detail::member_load(p_, mask_); }
    std::uint64_t operator[](difference_type n) const noexcept { return detail::member_load(p_ + (n << shift_), mask_); }
    iterator& operator++() noexcept { return p_ += std::ptrdiff_t{1} << shift_, *this; }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    iterator& operator--() noexcept { return p_ -= std::ptrdiff_t{1} << shift_, *this; }
    iterator operator--(int) noexcept {
      iterator old = *this;
      --*this;
      return old;
    }
    iterator& operator+=(difference_type n) noexcept { return p_ += n << shift_, *this; }
    iterator& operator-=(difference_type n) noexcept { return p_ -= n << shift_, *this; }
    friend iterator operator+(iterator i, difference_type n) noexcept { return i += n; }
    friend iterator operator+(difference_type n, iterator i) noexcept { return i += n; }
    friend iterator operator-(iterator i, difference_type n) noexcept { return i -= n; }
    friend difference_type operator-(iterator a, iterator b) noexcept { return (a.p_ - b.p_) >> a.shift_; }
    friend bool operator==(iterator a, iterator b) noexcept { return a.p_ == b.p_; }
    friend auto operator<=>(iterator a, iterator b) noexcept { return a.p_ <=> b.p_; }

   private:
    const unsigned char* p_ = nullptr;
    std::uint32_t mask_ = 0;
    std::uint32_t shift_ = 0;
  };

  MemberRow() = default;
  MemberRow(const unsigned char* data, std::size_t size, std::uint32_t shift) noexcept
      : data_(data), size_(static_cast<std::uint32_t>(size)), shift_(shift) {}

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::uint64_t operator[](std::size_t i) const noexcept {
    return detail::member_load(data_ + (i << shift_), detail::k_member_masks[shift_]);
  }
  [[nodiscard]] std::uint64_t front() const noexcept { return (*this)[0]; }
  [[nodiscard]] std::uint64_t back() const noexcept { return (*this)[size_ - 1]; }
  [[nodiscard]] iterator begin() const noexcept { return {data_, shift_}; }
  [[nodiscard]] iterator end() const noexcept { return {data_ + (std::size_t{size_} << shift_), shift_}; }

 private:
  const unsigned char* data_ = nullptr;
  std::uint32_t size_ = 0;  // a row is never longer than the ring table it indexes
  std::uint32_t shift_ = 0;
};

}  // namespace quillmere::core

// A row points into its index, so iterators taken from a temporary row stay valid, as a span's do.
template <>
inline constexpr bool std::ranges::enable_borrowed_range<quillmere::core::MemberRow> = true;

namespace quillmere::core {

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
    const std::uint32_t mask = detail::k_member_masks[shift_];
    const unsigned char* const at = offsets_ + r * width_;
    const std::uint32_t begin = detail::member_load(at, mask);
    const std::uint32_t end = detail::member_load(at + width_, mask);
    return {entries_ + std::size_t{begin} * width_, end - begin, shift_};
  }
  [[nodiscard]] MemberRow operator[](std::uint64_t r) const noexcept { return row(r); }
  /// Every row's entries, in row order.
  [[nodiscard]] MemberRow entries() const noexcept {
    return {entries_, detail::member_load(offsets_ + rows_ * width_, detail::k_member_masks[shift_]), shift_};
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

/// The member rows of a ring record, atoms' and bonds', in one block: the atoms' row starts, the
/// bonds', the atoms' entries, the bonds', all at one width, the narrowest of 1, 2 or 4 bytes that
/// holds every entry count and ring index. Most atoms lie in one ring or none, so a row start is
/// most of a row, and a byte is enough for nearly every molecule. An index without entries (a
/// fresh record, a molecule without rings) has no block.
class MemberIndex {
 public:
  MemberIndex() = default;
  MemberIndex(const MemberIndex& other)
      : atom_rows_(other.atom_rows_), bond_rows_(other.bond_rows_), atom_entries_(other.atom_entries_),
        shift_(other.shift_) {
    if (!other.block_) return;
    const std::size_t bytes = other.block_bytes(other.bonds().entries().size());
    block_ = std::make_unique_for_overwrite<unsigned char[]>(bytes);
    std::memcpy(block_.get(), other.block_.get(), bytes);
  }
  MemberIndex(MemberIndex&& other) noexcept
      : block_(std::move(other.block_)), atom_rows_(std::exchange(other.atom_rows_, 0)),
        bond_rows_(std::exchange(other.bond_rows_, 0)), atom_entries_(std::exchange(other.atom_entries_, 0)),
        shift_(std::exchange(other.shift_, 0)) {}
  MemberIndex& operator=(const MemberIndex& other) {
    if (this != &other) *this = MemberIndex(other);
    return *this;
  }
  MemberIndex& operator=(MemberIndex&& other) noexcept {
    block_ = std::move(other.block_);
    atom_rows_ = std::exchange(other.atom_rows_, 0);
    bond_rows_ = std::exchange(other.bond_rows_, 0);
    atom_entries_ = std::exchange(other.atom_entries_, 0);
    shift_ = std::exchange(other.shift_, 0);
    return *this;
  }
  ~MemberIndex() = default;

  /// `atom_rows` and `bond_rows` rows listing the rings of the two tables; every entry of a table
  /// must be below its row count (the caller sizes them so).
  [[nodiscard]] static MemberIndex of_rings(std::uint64_t atom_rows, std::uint64_t bond_rows,
                                            const CompactIndexRows& atom_rings, const CompactIndexRows& bond_rings);

  [[nodiscard]] MemberRows atoms() const noexcept {
    const unsigned char* const p = block_.get();
    if (p == nullptr) return {detail::k_no_members, detail::k_no_members, atom_rows_, 0, 0};
    return {p, p + ((atom_rows_ + bond_rows_ + 2) << shift_), atom_rows_, 1u << shift_, shift_};
  }
  [[nodiscard]] MemberRows bonds() const noexcept {
    const unsigned char* const p = block_.get();
    if (p == nullptr) return {detail::k_no_members, detail::k_no_members, bond_rows_, 0, 0};
    return {p + ((atom_rows_ + 1) << shift_), p + ((atom_rows_ + bond_rows_ + 2 + atom_entries_) << shift_),
            bond_rows_, 1u << shift_, shift_};
  }

  friend bool operator==(const MemberIndex& a, const MemberIndex& b) noexcept {
    return a.atoms() == b.atoms() && a.bonds() == b.bonds();
  }

 private:
  // The block's size, padding included, given the bonds' entry count.
  [[nodiscard]] std::size_t block_bytes(std::uint64_t bond_entries) const noexcept;

  std::unique_ptr<unsigned char[]> block_;  // null while no row has an entry
  std::uint64_t atom_rows_ = 0;
  std::uint64_t bond_rows_ = 0;
  std::uint32_t atom_entries_ = 0;  // where the bonds' entries start
  std::uint32_t shift_ = 0;         // log2 of the width
};

}  // namespace quillmere::core
