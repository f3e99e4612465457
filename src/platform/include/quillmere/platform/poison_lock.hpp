// A mutex that remembers a holder which left by an exception: the state it guards may be half
// changed, so every later holder is refused for good.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace quillmere::platform {

/// Sets `poisoned` when the scope it guards is left by an exception.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(bool& poisoned) noexcept : poisoned_(poisoned), entry_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > entry_) poisoned_ = true;
  }
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  bool& poisoned_;
  int entry_;
};

class PoisonableMutex {
 public:
  /// The holding: the lock is released when it goes, and poisoned first when it goes by unwinding.
  class Guard {
   public:
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)), entry_(o.entry_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (m_ == nullptr) return;
      if (std::uncaught_exceptions() > entry_) m_->poisoned_ = true;
      m_->mutex_.unlock();
    }

   private:
    friend class PoisonableMutex;
    explicit Guard(PoisonableMutex& m) noexcept : m_(&m), entry_(std::uncaught_exceptions()) {}
    PoisonableMutex* m_;
    int entry_;
  };

  /// Waits for the lock; nothing, with the lock released again, when a holder poisoned it.
  [[nodiscard]] std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this);
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;  // written only by a holder
};

}  // namespace quillmere::platform
