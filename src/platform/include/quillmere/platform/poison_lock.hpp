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
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)), entry_(o.entry_), writes_(o.writes_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (m_ == nullptr) return;
      if (writes_ && std::uncaught_exceptions() > entry_) m_->poisoned_ = true;
      m_->mutex_.unlock();
    }

   private:
    friend class PoisonableMutex;
    Guard(PoisonableMutex& m, bool writes) noexcept : m_(&m), entry_(std::uncaught_exceptions()), writes_(writes) {}
    PoisonableMutex* m_;
    int entry_;
    bool writes_;
  };

  /// Waits for the lock; nothing, with the lock released again, when a holder poisoned it.
  [[nodiscard]] std::optional<Guard> lock() { return acquire(true); }

  /// `lock` for a holder that only reads the guarded state: it cannot leave that state half
  /// changed, so leaving by an exception does not poison the lock.
  [[nodiscard]] std::optional<Guard> lock_to_read() { return acquire(false); }

 private:
  std::optional<Guard> acquire(bool writes) {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(*this, writes);
  }

  std::mutex mutex_;
  bool poisoned_ = false;  // written only by a holder
};

}  // namespace quillmere::platform
