// The neighbour list of one query atom: (neighbour atom row, bond row) pairs in bond order, with
// room in place for the common degree so that a pattern's atoms do not each allocate.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace quillmere::model {

/// (neighbour atom row, bond row).
using QueryNeighbor = std::pair<std::uint64_t, std::uint64_t>;

/// A vector-like list of `QueryNeighbor` holding up to `k_inline` entries in place and longer lists
/// on the heap. It offers the part of `std::vector`'s interface the query code uses; iterators are
/// pointers, so a list converts to a `std::span`. Growth past the in-place room and any insertion
/// invalidate iterators as for a vector. Boost's `small_vector` (1.74 here) would not convert: its
/// iterators are no contiguous iterators, and its header adds over half a second to each unit.
class QueryNeighborList {
 public:
  using value_type = QueryNeighbor;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = QueryNeighbor&;
  using const_reference = const QueryNeighbor&;
  using pointer = QueryNeighbor*;
  using const_pointer = const QueryNeighbor*;
  using iterator = QueryNeighbor*;
  using const_iterator = const QueryNeighbor*;

  // Carbon's four bonds: nearly every atom of a drug-like pattern fits.
  static constexpr std::size_t k_inline = 4;

  // Entries are copied as raw pairs; nothing is destroyed.
  static_assert(std::is_trivially_copy_constructible_v<QueryNeighbor> &&
                std::is_trivially_destructible_v<QueryNeighbor>);

  // User-provided: a list made by value-initialisation (a graph's `adjacency.resize(n)`) then only
  // sets its three members; g++ would clear all 80 bytes of each list first.
  QueryNeighborList() noexcept {}  // NOLINT(modernize-use-equals-default)
  explicit QueryNeighborList(std::size_t count) { resize(count); }
  QueryNeighborList(std::initializer_list<QueryNeighbor> items) { append(items.begin(), items.size()); }
  QueryNeighborList(const QueryNeighborList& other) { append(other.data(), other.size_); }
  QueryNeighborList(QueryNeighborList&& other) noexcept { take(other); }
  QueryNeighborList& operator=(const QueryNeighborList& other) {
    if (this != &other) {
      size_ = 0;
      append(other.data(), other.size_);
    }
    return *this;
  }
  QueryNeighborList& operator=(QueryNeighborList&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  QueryNeighborList& operator=(std::initializer_list<QueryNeighbor> items) {
    size_ = 0;
    append(items.begin(), items.size());
    return *this;
  }
  ~QueryNeighborList() { release(); }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::size_t capacity() const noexcept { return heap_ ? capacity_ : k_inline; }
  [[nodiscard]] QueryNeighbor* data() noexcept { return heap_ ? heap_ : in_place_.items; }
  [[nodiscard]] const QueryNeighbor* data() const noexcept { return heap_ ? heap_ : in_place_.items; }

  [[nodiscard]] iterator begin() noexcept { return data(); }
  [[nodiscard]] iterator end() noexcept { return data() + size_; }
  [[nodiscard]] const_iterator begin() const noexcept { return data(); }
  [[nodiscard]] const_iterator end() const noexcept { return data() + size_; }
  [[nodiscard]] const_iterator cbegin() const noexcept { return begin(); }
  [[nodiscard]] const_iterator cend() const noexcept { return end(); }

  [[nodiscard]] QueryNeighbor& operator[](std::size_t i) noexcept { return data()[i]; }
  [[nodiscard]] const QueryNeighbor& operator[](std::size_t i) const noexcept { return data()[i]; }
  [[nodiscard]] QueryNeighbor& front() noexcept { return data()[0]; }
  [[nodiscard]] const QueryNeighbor& front() const noexcept { return data()[0]; }
  [[nodiscard]] QueryNeighbor& back() noexcept { return data()[size_ - 1]; }
  [[nodiscard]] const QueryNeighbor& back() const noexcept { return data()[size_ - 1]; }

  void reserve(std::size_t count) {
    if (count > capacity()) grow(count);
  }
  void clear() noexcept { size_ = 0; }
  // New entries are (0, 0), as a vector's value-initialised pairs are.
  void resize(std::size_t count) {
    reserve(count);
    QueryNeighbor* d = data();
    for (std::size_t i = size_; i < count; ++i) std::construct_at(d + i);
    size_ = static_cast<std::uint32_t>(count);
  }
  void push_back(const QueryNeighbor& item) { emplace_back(item.first, item.second); }
  QueryNeighbor& emplace_back(std::uint64_t neighbor, std::uint64_t bond) {
    if (size_ == capacity()) grow(std::size_t{size_} + 1);
    QueryNeighbor* slot = data() + size_;
    std::construct_at(slot, neighbor, bond);
    ++size_;
    return *slot;
  }
  void pop_back() noexcept { --size_; }

  iterator insert(const_iterator pos, const QueryNeighbor& item) {
    const std::size_t at = static_cast<std::size_t>(pos - begin());
    const QueryNeighbor copy = item;  // the item may live in this list
    if (size_ == capacity()) grow(std::size_t{size_} + 1);
    QueryNeighbor* d = data();
    std::construct_at(d + size_);
    std::copy_backward(d + at, d + size_, d + size_ + 1);
    d[at] = copy;
    ++size_;
    return d + at;
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    QueryNeighbor* d = data();
    const std::size_t from = static_cast<std::size_t>(first - d);
    const std::size_t to = static_cast<std::size_t>(last - d);
    std::copy(d + to, d + size_, d + from);
    size_ -= static_cast<std::uint32_t>(to - from);
    return d + from;
  }

  friend bool operator==(const QueryNeighborList& a, const QueryNeighborList& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Uninitialised room: the pairs' own default constructor would zero it on every new list.
  union InPlace {
    InPlace() noexcept {}  // NOLINT: deliberately leaves the items unconstructed
    QueryNeighbor items[k_inline];
  };

  void append(const QueryNeighbor* items, std::size_t count) {
    reserve(std::size_t{size_} + count);
    std::uninitialized_copy_n(items, count, data() + size_);
    size_ += static_cast<std::uint32_t>(count);
  }
  void grow(std::size_t needed) {
    constexpr std::size_t k_max = std::numeric_limits<std::uint32_t>::max();
    if (needed > k_max) throw std::bad_alloc();  // 64 GB of entries: out of memory in all but name
    const std::size_t cap = std::min(std::max(needed, 2 * capacity()), k_max);
    QueryNeighbor* fresh = std::allocator<QueryNeighbor>().allocate(cap);
    std::uninitialized_copy_n(data(), size_, fresh);
    release();
    heap_ = fresh;
    capacity_ = static_cast<std::uint32_t>(cap);
  }
  void release() noexcept {
    if (heap_) std::allocator<QueryNeighbor>().deallocate(heap_, capacity_);
    heap_ = nullptr;
    capacity_ = 0;
  }
  // Leaves `other` empty and in place.
  void take(QueryNeighborList& other) noexcept {
    size_ = other.size_;
    if (other.heap_) {
      heap_ = std::exchange(other.heap_, nullptr);
      capacity_ = std::exchange(other.capacity_, 0);
    } else {
      std::uninitialized_copy_n(other.in_place_.items, other.size_, in_place_.items);
    }
    other.size_ = 0;
  }

  QueryNeighbor* heap_ = nullptr;  // null while the entries are in place
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;  // of the heap block
  InPlace in_place_;
};

}  // namespace quillmere::model
