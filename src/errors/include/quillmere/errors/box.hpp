// Box<T>: an owned, deep-copied heap value, so an error can nest a large or later-declared error.
#pragma once

#include <utility>

namespace quillmere::errors {

/// Holds one T on the heap and copies it deeply. T may be incomplete where a Box is declared, used
/// or copied: the operations that need T's definition are the free functions box_clone, box_delete
/// and box_equal, which the generator declares beside each forward-declared error type and defines
/// in that type's own source file. A Box is never empty except after being moved from.
template <class T>
class Box {
 public:
  explicit Box(T value) : p_(box_make(std::move(value))) {}
  Box(const Box& o) : p_(o.p_ ? box_clone(*o.p_) : nullptr) {}
  Box(Box&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Box& operator=(const Box& o) {
    if (this != &o) {
      T* fresh = o.p_ ? box_clone(*o.p_) : nullptr;
      if (p_) box_delete(p_);
      p_ = fresh;
    }
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    if (this != &o) {
      if (p_) box_delete(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Box() {
    if (p_) box_delete(p_);
  }

  [[nodiscard]] const T& operator*() const noexcept { return *p_; }
  [[nodiscard]] T& operator*() noexcept { return *p_; }
  [[nodiscard]] const T* operator->() const noexcept { return p_; }
  [[nodiscard]] T* operator->() noexcept { return p_; }
  [[nodiscard]] const T* get() const noexcept { return p_; }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return a.p_ == b.p_;
    return box_equal(*a.p_, *b.p_);
  }

 private:
  T* p_;
};

}  // namespace quillmere::errors
