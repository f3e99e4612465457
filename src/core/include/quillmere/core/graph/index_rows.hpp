// IndexRows: rows of indices kept in two flat arrays (rings, families, components, member lists).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace quillmere::core {

/// Rows of indices kept flat: row r is entries[offsets[r] .. offsets[r + 1]).
class IndexRows {
 public:
  /// No rows. The table of no rows allocates nothing: its offsets are the one 0, not stored.
  IndexRows() = default;
  /// `count` empty rows.
  [[nodiscard]] static IndexRows empty_rows(std::uint64_t count) {
    IndexRows r;
    r.offsets_.assign(count + 1, 0);
    return r;
  }

  /// Takes the two arrays as given; `offsets` starts at 0, never decreases and ends at the entry count.
  [[nodiscard]] static IndexRows from_parts(std::vector<std::uint64_t> offsets, std::vector<std::uint64_t> entries) {
    IndexRows r;
    r.offsets_ = std::move(offsets);
    r.entries_ = std::move(entries);
    return r;
  }
  /// Rows given as lists, mainly for callers and tests that spell rings out.
  [[nodiscard]] static IndexRows from_lists(std::initializer_list<std::initializer_list<std::uint64_t>> rows) {
    IndexRows r;
    for (auto row : rows) r.push_row(std::span(row.begin(), row.size()));
    return r;
  }

  void push_row(std::span<const std::uint64_t> row) {
    if (offsets_.empty()) offsets_.push_back(0);
    entries_.insert(entries_.end(), row.begin(), row.end());
    offsets_.push_back(entries_.size());
  }
  [[nodiscard]] std::uint64_t row_count() const noexcept { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  [[nodiscard]] bool empty() const noexcept { return row_count() == 0; }
  [[nodiscard]] std::span<const std::uint64_t> row(std::uint64_t r) const noexcept {
    return {entries_.data() + offsets_[r], static_cast<std::size_t>(offsets_[r + 1] - offsets_[r])};
  }
  [[nodiscard]] std::span<const std::uint64_t> operator[](std::uint64_t r) const noexcept { return row(r); }
  [[nodiscard]] std::span<const std::uint64_t> entries() const noexcept { return entries_; }
  [[nodiscard]] std::span<const std::uint64_t> offsets() const noexcept {
    if (offsets_.empty()) return {&k_no_offsets, 1};
    return offsets_;
  }

  // Tables are equal when their rows are, however the table of no rows holds its offsets.
  friend bool operator==(const IndexRows& a, const IndexRows& b) noexcept {
    const std::span<const std::uint64_t> x = a.offsets(), y = b.offsets();
    if (x.size() != y.size() || a.entries_ != b.entries_) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i] != y[i]) return false;
    }
    return true;
  }

 private:
  static constexpr std::uint64_t k_no_offsets = 0;

  std::vector<std::uint64_t> offsets_;  // empty for the table of no rows, else row_count() + 1 entries
  std::vector<std::uint64_t> entries_;
};

}  // namespace quillmere::core
