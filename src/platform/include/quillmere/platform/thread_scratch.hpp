// Working tables kept per thread between calls, so that a step run for every molecule does not
// build its lists afresh each time.
#pragma once

#include <cstdint>
#include <memory>

namespace quillmere::platform {

namespace detail {
/// Calls `release(table)` when the calling thread ends, tables in the reverse order of their calls.
void free_at_thread_exit(void* table, void (*release)(void*) noexcept);
}  // namespace detail

/// The sizes up to which a step keeps its tables for the thread's next call; past them it asks for
/// `give_back`. Every molecule of a drug-like collection is under them, so reading many reuses the
/// same rows, while all a thread keeps stays a few hundred kilobytes: a molecule of a thousand
/// atoms leaves nothing behind to be held through the steps that follow its own. Rows count atoms
/// and bonds together.
inline constexpr std::uint64_t k_kept_atoms = 512;
inline constexpr std::uint64_t k_kept_rows = 2 * k_kept_atoms;

/// Lends the calling thread's `T` for one call. A call made while the thread's `T` is lent (a call
/// nested in another of its kind) gets a fresh `T` of its own. With `give_back` the lent `T` is
/// replaced by a fresh one when the lease ends, so that a huge input's tables are not kept for the
/// life of the thread. The caller empties or resets what it takes.
template <class T>
class ThreadScratch {
 public:
  explicit ThreadScratch(bool give_back = false) : give_back_(give_back) {
    Slot* s = slot_of_thread_;
    if (s == nullptr) s = first_slot();
    if (s->lent) {
      own_ = std::make_unique<T>();
      value_ = own_.get();
    } else {
      slot_ = s;
      slot_->lent = true;
      value_ = &slot_->value;
    }
  }
  ThreadScratch(const ThreadScratch&) = delete;
  ThreadScratch& operator=(const ThreadScratch&) = delete;
  ~ThreadScratch() {
    if (slot_ == nullptr) return;
    if (give_back_) slot_->value = T{};
    slot_->lent = false;
  }

  T& operator*() const noexcept { return *value_; }
  T* operator->() const noexcept { return value_; }

 private:
  struct Slot {
    T value{};
    bool lent = false;
  };
  // The thread's first call: the slot is made on the heap, as the module is loaded after start-up,
  // where little thread-local storage is left, and freed with the thread.
  [[gnu::noinline]] static Slot* first_slot() {
    auto slot = std::make_unique<Slot>();
    detail::free_at_thread_exit(slot.get(), &release);
    slot_of_thread_ = slot.get();
    return slot.release();
  }
  static void release(void* slot) noexcept {
    slot_of_thread_ = nullptr;
    delete static_cast<Slot*>(slot);
  }
  // A plain pointer, found by one thread-local look-up and no more: a thread-local with a
  // destructor costs a second one, for its guard, on every call, and steps call this for every
  // molecule. One owner for every kind of table frees them (`detail::free_at_thread_exit`), so each
  // kind adds only this word to the module's thread-local block, which has to fit beside others.
  static inline thread_local Slot* slot_of_thread_ = nullptr;
  bool give_back_;
  Slot* slot_ = nullptr;
  std::unique_ptr<T> own_;
  T* value_ = nullptr;
};

}  // namespace quillmere::platform
