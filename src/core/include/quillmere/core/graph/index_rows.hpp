// IndexRows: rows of indices kept flat (rings, families, components, member lists).
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <ranges>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere::core {

class SourceRingInfo;  // quillmere/core/rings/ring_info.hpp

/// The width of a `NarrowRow` chosen when the row is made (1, 2 or 4 bytes an entry) rather than
/// fixed by its type.
inline constexpr std::uint32_t k_width_at_run_time = 3;

namespace detail {

// The mask of a value stored in 1 << shift bytes.
[[nodiscard]] constexpr std::uint32_t row_mask(std::uint32_t shift) noexcept {
  return 0xFFFF'FFFFu >> (32 - (8u << shift));
}

// One 4-byte load masked to the stored width: a narrow table keeps padding after its last value,
// so a read costs no branch on the width.
[[nodiscard]] inline std::uint32_t row_load(const unsigned char* p, std::uint32_t mask) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v & mask;
}

// The log2 of an entry's width: a constant of the row's type, or held by the row.
template <std::uint32_t Shift>
struct RowShift {
  static_assert(Shift <= 2);
  constexpr RowShift() = default;
  [[nodiscard]] static constexpr std::uint32_t shift() noexcept { return Shift; }
};
template <>
struct RowShift<k_width_at_run_time> {
  constexpr RowShift() = default;
  explicit constexpr RowShift(std::uint32_t s) noexcept : value(s) {}
  [[nodiscard]] constexpr std::uint32_t shift() const noexcept { return value; }
  std::uint32_t value = 0;
};

}  // namespace detail

/// A row of entries stored 1, 2 or 4 bytes each that reads as 64-bit indices: its readers see the
/// values, and do the arithmetic, that a row of 64-bit entries would give them. `Shift` is the log2
/// of the width, or `k_width_at_run_time` for a row whose width its table chose.
template <std::uint32_t Shift>
class NarrowRow {
  using Width = detail::RowShift<Shift>;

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
    iterator(const unsigned char* p, Width w) noexcept : p_(p), width_(w) {}
    std::uint64_t operator*() const noexcept { return detail::row_load(p_, detail::row_mask(width_.shift())); }
    std::uint64_t operator[](difference_type n) const noexcept { return *(*this + n); }
    iterator& operator++() noexcept { return p_ += step(), *this; }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++*this;
      return old;
    }
    iterator& operator--() noexcept { return p_ -= step(), *this; }
    iterator operator--(int) noexcept {
      iterator old = *this;
      --*this;
      return old;
    }
    iterator& operator+=(difference_type n) noexcept { return p_ += n * step(), *this; }
    iterator& operator-=(difference_type n) noexcept { return p_ -= n * step(), *this; }
    friend iterator operator+(iterator i, difference_type n) noexcept { return i += n; }
    friend iterator operator+(difference_type n, iterator i) noexcept { return i += n; }
    friend iterator operator-(iterator i, difference_type n) noexcept { return i -= n; }
    friend difference_type operator-(iterator a, iterator b) noexcept { return (a.p_ - b.p_) >> a.width_.shift(); }
    friend bool operator==(iterator a, iterator b) noexcept { return a.p_ == b.p_; }
    friend auto operator<=>(iterator a, iterator b) noexcept { return a.p_ <=> b.p_; }

   private:
    [[nodiscard]] std::ptrdiff_t step() const noexcept { return std::ptrdiff_t{1} << width_.shift(); }

    const unsigned char* p_ = nullptr;
    [[no_unique_address]] Width width_;
  };

  NarrowRow() = default;
  /// A row of 32-bit entries.
  NarrowRow(const std::uint32_t* data, std::size_t size) noexcept
    requires(Shift == 2)
      : data_(reinterpret_cast<const unsigned char*>(data)), size_(size) {}
  /// A row of `size` entries at `data`, 1 << `shift` bytes each.
  NarrowRow(const unsigned char* data, std::size_t size, std::uint32_t shift) noexcept
    requires(Shift == k_width_at_run_time)
      : data_(data), size_(size), width_(shift) {}

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::uint64_t operator[](std::size_t i) const noexcept {
    return begin()[static_cast<std::ptrdiff_t>(i)];
  }
  [[nodiscard]] std::uint64_t front() const noexcept { return (*this)[0]; }
  [[nodiscard]] std::uint64_t back() const noexcept { return (*this)[size_ - 1]; }
  [[nodiscard]] iterator begin() const noexcept { return {data_, width_}; }
  [[nodiscard]] iterator end() const noexcept { return {data_ + (size_ << width_.shift()), width_}; }
  /// The 32-bit entries themselves.
  [[nodiscard]] const std::uint32_t* data() const noexcept
    requires(Shift == 2)
  {
    return reinterpret_cast<const std::uint32_t*>(data_);
  }
  [[nodiscard]] NarrowRow first(std::size_t n) const noexcept { return subspan(0, n); }
  [[nodiscard]] NarrowRow subspan(std::size_t offset, std::size_t n) const noexcept {
    NarrowRow r = *this;
    r.data_ += offset << width_.shift();
    r.size_ = n;
    return r;
  }

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  [[no_unique_address]] Width width_;
};

/// A row of a table a molecule holds: 32-bit entries.
using CompactRow = NarrowRow<2>;

}  // namespace quillmere::core

// A row points into its table, so iterators taken from a temporary row stay valid, as a span's do.
template <std::uint32_t Shift>
inline constexpr bool std::ranges::enable_borrowed_range<quillmere::core::NarrowRow<Shift>> = true;

namespace quillmere::core {

namespace detail {

// Tables are equal when their rows are, however the table of no rows holds its offsets, and at
// whatever width each stores them.
template <class A, class B>
[[nodiscard]] bool same_index_rows(const A& a, const B& b) noexcept {
  // One declaration each: the two tables' row types differ when their widths do.
  const auto x = a.offsets();
  const auto y = b.offsets();
  const auto e = a.entries();
  const auto f = b.entries();
  if (x.size() != y.size() || e.size() != f.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i]) return false;
  }
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i] != f[i]) return false;
  }
  return true;
}

}  // namespace detail

/// Rows of indices kept flat: row r is entries[offsets[r] .. offsets[r + 1]). `Index` is the width
/// the two arrays store: 64 bits for working tables, 32 bits for tables a molecule holds (their
/// rows read as 64-bit indices all the same; see `CompactRow`, and the 32-bit form below).
template <class Index>
class BasicIndexRows {
  static_assert(std::same_as<Index, std::uint64_t> || std::same_as<Index, std::uint32_t>);

 public:
  using Row = std::conditional_t<std::same_as<Index, std::uint64_t>, std::span<const std::uint64_t>, CompactRow>;
  /// The largest entry, and the largest entry count, the table can store.
  static constexpr std::uint64_t k_max_index = std::numeric_limits<Index>::max();

  /// No rows. The table of no rows allocates nothing: its offsets are the one 0, not stored.
  BasicIndexRows() = default;
  /// `count` empty rows.
  [[nodiscard]] static BasicIndexRows empty_rows(std::uint64_t count) {
    BasicIndexRows r;
    r.offsets_.assign(count + 1, 0);
    return r;
  }

  /// Takes the two arrays as given; `offsets` starts at 0, never decreases and ends at the entry count.
  [[nodiscard]] static BasicIndexRows from_parts(std::vector<Index> offsets, std::vector<Index> entries) {
    BasicIndexRows r;
    r.offsets_ = std::move(offsets);
    r.entries_ = std::move(entries);
    return r;
  }
  /// Rows given as lists, mainly for callers and tests that spell rings out.
  [[nodiscard]] static BasicIndexRows from_lists(std::initializer_list<std::initializer_list<std::uint64_t>> rows) {
    BasicIndexRows r;
    for (auto row : rows) r.push_row(std::span(row.begin(), row.size()));
    return r;
  }
  /// The same rows at another width; narrowing needs every entry and the entry count to fit
  /// (`fits`), which the caller checks.
  template <class Other>
  [[nodiscard]] static BasicIndexRows converted(const BasicIndexRows<Other>& other) {
    BasicIndexRows r;
    if (!other.empty()) r.offsets_ = narrowed(other.offsets());
    r.entries_ = narrowed(other.entries());
    return r;
  }

  /// True when every entry and the entry count are at most `k_max_index`.
  template <class R>
  [[nodiscard]] static bool fits(const R& entries) noexcept {
    if constexpr (sizeof(Index) < sizeof(std::uint64_t) && !std::same_as<R, CompactRow>) {
      if (std::size(entries) > k_max_index) return false;
      std::uint64_t largest = 0;  // no early exit: the loop stays a plain maximum
      for (std::uint64_t x : entries) largest = x > largest ? x : largest;
      return largest <= k_max_index;
    }
    return true;
  }

  /// Gives up the two arrays (the offsets are empty for the table of no rows), so that a caller
  /// building the table anew can reuse their storage.
  [[nodiscard]] std::pair<std::vector<Index>, std::vector<Index>> release() && noexcept {
    return {std::move(offsets_), std::move(entries_)};
  }

  void push_row(std::span<const std::uint64_t> row) { push_any(row); }
  // A template, so that `push_row({})` still means the empty span.
  template <std::same_as<CompactRow> R>
  void push_row(R row) {
    push_any(row);
  }
  [[nodiscard]] std::uint64_t row_count() const noexcept { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  [[nodiscard]] bool empty() const noexcept { return row_count() == 0; }
  [[nodiscard]] Row row(std::uint64_t r) const noexcept {
    return {entries_.data() + offsets_[r], static_cast<std::size_t>(offsets_[r + 1] - offsets_[r])};
  }
  [[nodiscard]] Row operator[](std::uint64_t r) const noexcept { return row(r); }
  [[nodiscard]] Row entries() const noexcept { return {entries_.data(), entries_.size()}; }
  [[nodiscard]] Row offsets() const noexcept {
    if (offsets_.empty()) return {&k_no_offsets, 1};
    return {offsets_.data(), offsets_.size()};
  }

  template <class Other>
  friend bool operator==(const BasicIndexRows& a, const BasicIndexRows<Other>& b) noexcept {
    return detail::same_index_rows(a, b);
  }

 private:
  template <class R>
  void push_any(const R& row) {
    if (offsets_.empty()) offsets_.push_back(0);
    if constexpr (sizeof(Index) == sizeof(std::uint64_t)) {
      entries_.insert(entries_.end(), row.begin(), row.end());  // the same width, or widening
    } else if constexpr (std::same_as<R, CompactRow>) {
      entries_.insert(entries_.end(), row.data(), row.data() + row.size());
    } else {
      // Sized once and filled by index: a loop of push_back costs a capacity test an entry.
      const std::size_t at = entries_.size();
      entries_.resize(at + row.size());
      for (std::size_t i = 0; i < row.size(); ++i) entries_[at + i] = static_cast<Index>(row[i]);
    }
    offsets_.push_back(static_cast<Index>(entries_.size()));
  }
  template <class R>
  static std::vector<Index> narrowed(const R& values) {
    std::vector<Index> out(values.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<Index>(values[i]);
    return out;
  }

  static constexpr Index k_no_offsets = 0;

  std::vector<Index> offsets_;  // empty for the table of no rows, else row_count() + 1 entries
  std::vector<Index> entries_;
};

/// Tables a molecule holds, 32 bits an entry, in one block: the offsets (row_count() + 1 of them)
/// and then the entries, whose count is the last offset. A table is a pointer and a row count, and
/// one allocation; the table of no rows allocates nothing. Readers see the same rows as from the
/// wide table. Each pushed row reallocates the block (a held table is built whole, or grows by a
/// ring at a time); tables built in bulk are filled in place (`for_filling`). The ring state keeps
/// its tables in a block of its own, which they read without owning; a copy of such a table owns
/// its block as any other.
template <>
class BasicIndexRows<std::uint32_t> {
  using Index = std::uint32_t;

 public:
  using Row = CompactRow;
  static constexpr std::uint64_t k_max_index = std::numeric_limits<Index>::max();

  BasicIndexRows() = default;
  BasicIndexRows(const BasicIndexRows& other) : BasicIndexRows(other.offsets(), other.entries()) {}
  BasicIndexRows(BasicIndexRows&& other) noexcept
      : block_(std::move(other.block_)),
        data_(std::exchange(other.data_, nullptr)),
        rows_(std::exchange(other.rows_, 0)) {}
  BasicIndexRows& operator=(const BasicIndexRows& other) {
    if (this != &other) *this = BasicIndexRows(other);
    return *this;
  }
  BasicIndexRows& operator=(BasicIndexRows&& other) noexcept {
    block_ = std::move(other.block_);
    data_ = std::exchange(other.data_, nullptr);
    rows_ = std::exchange(other.rows_, 0);
    return *this;
  }
  ~BasicIndexRows() = default;

  [[nodiscard]] static BasicIndexRows empty_rows(std::uint64_t count) { return for_filling(count, 0); }
  /// `row_count` rows of `entry_count` entries in all, to be written through `parts_to_fill`: the
  /// offsets are all 0 but the last, which is `entry_count`; the entries are not set.
  [[nodiscard]] static BasicIndexRows for_filling(std::uint64_t row_count, std::uint64_t entry_count) {
    BasicIndexRows r;
    if (row_count == 0) return r;
    r.rows_ = row_count;
    r.block_ = std::make_unique_for_overwrite<Index[]>(row_count + 1 + entry_count);
    r.data_ = r.block_.get();
    std::memset(r.block_.get(), 0, (row_count + 1) * sizeof(Index));
    r.block_[row_count] = static_cast<Index>(entry_count);
    return r;
  }
  /// The offsets and the entries to write, sized as given to `for_filling`; the last offset must
  /// end as the entry count.
  [[nodiscard]] std::pair<std::span<Index>, std::span<Index>> parts_to_fill() noexcept {
    if (rows_ == 0) return {};
    Index* const p = block_.get();
    return {std::span(p, rows_ + 1), std::span(p + rows_ + 1, p[rows_])};
  }

  /// Takes the two arrays as given; `offsets` starts at 0, never decreases and ends at the entry count.
  [[nodiscard]] static BasicIndexRows from_parts(const std::vector<Index>& offsets, const std::vector<Index>& entries) {
    if (offsets.empty()) return {};
    return BasicIndexRows(CompactRow(offsets.data(), offsets.size()), CompactRow(entries.data(), entries.size()));
  }
  [[nodiscard]] static BasicIndexRows from_lists(std::initializer_list<std::initializer_list<std::uint64_t>> rows) {
    BasicIndexRows r;
    for (auto row : rows) r.push_row(std::span(row.begin(), row.size()));
    return r;
  }
  /// The same rows from another width; every entry and the entry count must fit (`fits`), which
  /// the caller checks.
  template <class Other>
  [[nodiscard]] static BasicIndexRows converted(const BasicIndexRows<Other>& other) {
    BasicIndexRows r = for_filling(other.row_count(), other.entries().size());
    auto [offsets, entries] = r.parts_to_fill();
    narrow_into(other.offsets(), offsets);
    narrow_into(other.entries(), entries);
    return r;
  }

  template <class R>
  [[nodiscard]] static bool fits(const R& entries) noexcept {
    if constexpr (!std::same_as<R, CompactRow>) {
      if (std::size(entries) > k_max_index) return false;
      std::uint64_t largest = 0;  // no early exit: the loop stays a plain maximum
      for (std::uint64_t x : entries) largest = x > largest ? x : largest;
      return largest <= k_max_index;
    }
    return true;
  }

  void push_row(std::span<const std::uint64_t> row) { push_any(row); }
  // A template, so that `push_row({})` still means the empty span.
  template <std::same_as<CompactRow> R>
  void push_row(R row) {
    push_any(row);
  }
  [[nodiscard]] std::uint64_t row_count() const noexcept { return rows_; }
  [[nodiscard]] bool empty() const noexcept { return rows_ == 0; }
  [[nodiscard]] Row row(std::uint64_t r) const noexcept {
    const Index* const p = data_;
    return {p + rows_ + 1 + p[r], static_cast<std::size_t>(p[r + 1] - p[r])};
  }
  [[nodiscard]] Row operator[](std::uint64_t r) const noexcept { return row(r); }
  [[nodiscard]] Row entries() const noexcept {
    if (rows_ == 0) return {};
    return {data_ + rows_ + 1, data_[rows_]};
  }
  [[nodiscard]] Row offsets() const noexcept {
    if (rows_ == 0) return {&k_no_offsets, 1};
    return {data_, static_cast<std::size_t>(rows_ + 1)};
  }

  template <class Other>
  friend bool operator==(const BasicIndexRows& a, const BasicIndexRows<Other>& b) noexcept {
    return detail::same_index_rows(a, b);
  }

 private:
  friend class SourceRingInfo;

  // A copy of the given parts; no offsets means the table of no rows.
  BasicIndexRows(CompactRow offsets, CompactRow entries) {
    if (offsets.size() <= 1) return;
    rows_ = offsets.size() - 1;
    block_ = std::make_unique_for_overwrite<Index[]>(offsets.size() + entries.size());
    data_ = block_.get();
    std::memcpy(block_.get(), offsets.data(), offsets.size() * sizeof(Index));
    if (!entries.empty()) std::memcpy(block_.get() + offsets.size(), entries.data(), entries.size() * sizeof(Index));
  }

  template <class R>
  void push_any(const R& row) {
    const CompactRow old_offsets = offsets(), old_entries = entries();
    const std::size_t n = old_offsets.size() + 1, m = old_entries.size() + row.size();
    auto block = std::make_unique_for_overwrite<Index[]>(n + m);
    std::memcpy(block.get(), old_offsets.data(), old_offsets.size() * sizeof(Index));
    block[n - 1] = static_cast<Index>(m);
    if (!old_entries.empty()) std::memcpy(block.get() + n, old_entries.data(), old_entries.size() * sizeof(Index));
    Index* const out = block.get() + n + old_entries.size();
    for (std::size_t i = 0; i < row.size(); ++i) out[i] = static_cast<Index>(row[i]);
    block_ = std::move(block);
    data_ = block_.get();
    ++rows_;
  }
  template <class R>
  static void narrow_into(const R& values, std::span<Index> out) noexcept {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<Index>(values[i]);
  }

  // The table of `rows` rows laid out at `data` as an owned block is, in a block its holder keeps
  // alive for as long as the table.
  [[nodiscard]] static BasicIndexRows borrowing(const Index* data, std::uint64_t rows) noexcept {
    BasicIndexRows r;
    r.data_ = rows == 0 ? nullptr : data;
    r.rows_ = rows;
    return r;
  }

  static constexpr Index k_no_offsets = 0;

  std::unique_ptr<Index[]> block_;  // null for the table of no rows and for a borrowed table
  const Index* data_ = nullptr;     // the offsets and then the entries: `block_`'s, or borrowed
  std::uint64_t rows_ = 0;
};

/// Working tables: the ring search, families, components, candidate lists.
using IndexRows = BasicIndexRows<std::uint64_t>;
/// Tables a molecule holds (its ring record): half the bytes, the same values.
using CompactIndexRows = BasicIndexRows<std::uint32_t>;

}  // namespace quillmere::core
