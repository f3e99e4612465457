// Process-wide one-time cells for Python objects that outlive every module object (type objects,
// exception classes, cached members).
#pragma once

#include "runtime/py_ref.hpp"

#include <atomic>
#include <mutex>

namespace quillmere::py {

/// Holds one strong reference, created on first request and shared by every later one.
/// A thread that finds the cell empty releases the interpreter lock while it waits for the guard,
/// so two importing threads cannot deadlock on the guard and the interpreter lock.
class OnceCell {
 public:
  /// Returns a borrowed reference, creating the object with `make` (called with the interpreter
  /// lock held) when the cell is empty. Returns nullptr with the exception set when `make` fails;
  /// the cell then stays empty and a later request tries again.
  template <class Make>
  PyObject* get_or_create(Make&& make) {
    if (PyObject* p = value_.load(std::memory_order_acquire)) return p;
    Py_BEGIN_ALLOW_THREADS guard_.lock();
    Py_END_ALLOW_THREADS PyObject* p = value_.load(std::memory_order_acquire);
    if (p == nullptr) {
      p = make();  // a new reference, kept for the life of the process
      if (p != nullptr) value_.store(p, std::memory_order_release);
    }
    guard_.unlock();
    return p;
  }

  PyObject* peek() const noexcept { return value_.load(std::memory_order_acquire); }

 private:
  std::atomic<PyObject*> value_{nullptr};
  std::mutex guard_;
};

}  // namespace quillmere::py
