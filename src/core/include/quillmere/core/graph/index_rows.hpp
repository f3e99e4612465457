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
  IndexRows() : offsets_{0} {}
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
    entries_.insert(entries_.end(), row.begin(), row.end());
    offsets_.push_back(entries_.size());
  }
  [[nodiscard]] std::uint64_t row_count() const noexcept { return offsets_.size() - 1; }
  [[nodiscard]] bool empty() const noexcept { return row_count() == 0; }
  [[nodiscard]] std::span<const std::uint64_t> row(std::uint64_t r) const noexcept {
    return {entries_.data() + offsets_[r], static_cast<std::size_t>(offsets_[r + 1] - offsets_[r])};
  }
  [[nodiscard]] std::span<const std::uint64_t> operator[](std::uint64_t r) const noexcept { return row(r); }
  [[nodiscard]] std::span<const std::uint64_t> entries() const noexcept { return entries_; }
  [[nodiscard]] std::span<const std::uint64_t> offsets() const noexcept { return offsets_; }

  friend bool operator==(const IndexRows&, const IndexRows&) = default;

 private:
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint64_t> entries_;
};

}  // namespace quillmere::core
