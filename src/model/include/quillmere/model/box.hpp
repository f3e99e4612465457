// Box: an optional value held in its own heap allocation, copied deeply and compared by value.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace quillmere::model {

/// Keeps large, rarely present parts of a row (PDB residue data, a template attachment order, a
/// stored bond query) out of the row itself: a box is one pointer, null when empty.
///
/// The copy, destroy and compare steps are stored at the head of the allocation when a value is
/// put in, so a row can hold a `Box<T>` of a type that is only declared where the row is: code that
/// copies rows never needs the full definition of `T` (the bond query tree is defined with the query
/// predicates, far above rows).
template <class T>
class Box {
 public:
  Box() noexcept = default;
  Box(T value) : node_(make_node<T>(std::move(value))) {}  // NOLINT: boxes a value like optional

  Box(const Box& o) : node_(o.node_ ? ops_of(o.node_)->clone(o.node_) : nullptr) {}
  Box(Box&& o) noexcept : node_(std::exchange(o.node_, nullptr)) {}
  Box& operator=(const Box& o) {
    if (this != &o) *this = Box(o);
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    if (this != &o) {
      reset();
      node_ = std::exchange(o.node_, nullptr);
    }
    return *this;
  }
  ~Box() { reset(); }

  void reset() noexcept {
    if (node_) ops_of(node_)->destroy(node_);
    node_ = nullptr;
  }

  [[nodiscard]] bool has_value() const noexcept { return node_ != nullptr; }
  explicit operator bool() const noexcept { return node_ != nullptr; }
  [[nodiscard]] T* get() noexcept { return node_ ? value_of(node_) : nullptr; }
  [[nodiscard]] const T* get() const noexcept { return node_ ? value_of(node_) : nullptr; }
  T& operator*() noexcept { return *value_of(node_); }
  const T& operator*() const noexcept { return *value_of(node_); }
  T* operator->() noexcept { return value_of(node_); }
  const T* operator->() const noexcept { return value_of(node_); }

  /// Two boxes are equal when both are empty or both hold equal values.
  friend bool operator==(const Box& a, const Box& b) {
    if (!a.node_ || !b.node_) return a.node_ == b.node_;
    return ops_of(a.node_)->equal(a.node_, b.node_);
  }

 private:
  // Allocation layout: the Ops pointer, then the value at k_offset.
  struct Ops {
    void* (*clone)(const void* node);
    void (*destroy)(void* node) noexcept;
    bool (*equal)(const void* a, const void* b);
  };
  static constexpr std::size_t k_offset = alignof(std::max_align_t);
  struct RawDelete {
    void operator()(void* p) const noexcept { ::operator delete(p); }
  };

  static const Ops* ops_of(const void* node) noexcept { return *static_cast<const Ops* const*>(node); }
  static T* value_of(void* node) noexcept {
    return std::launder(reinterpret_cast<T*>(static_cast<std::byte*>(node) + k_offset));
  }
  static const T* value_of(const void* node) noexcept {
    return std::launder(reinterpret_cast<const T*>(static_cast<const std::byte*>(node) + k_offset));
  }

  template <class U, class... Args>
  static void* make_node(Args&&... args) {
    static_assert(alignof(U) <= k_offset, "Box holds values of at most the fundamental alignment");
    // The guard gives the memory back if the value's constructor fails.
    std::unique_ptr<void, RawDelete> node(::operator new(k_offset + sizeof(U)));
    ::new (static_cast<std::byte*>(node.get()) + k_offset) U(std::forward<Args>(args)...);
    ::new (node.get()) const Ops*(&k_ops<U>);
    return node.release();
  }

  template <class U>
  static constexpr Ops k_ops{
      [](const void* node) -> void* { return make_node<U>(*value_of(node)); },
      [](void* node) noexcept {
        value_of(node)->~U();
        ::operator delete(node);
      },
      [](const void* a, const void* b) -> bool { return *value_of(a) == *value_of(b); },
  };

  void* node_ = nullptr;
};

}  // namespace quillmere::model
