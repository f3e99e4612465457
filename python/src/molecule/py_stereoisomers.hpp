// Values of the stereoisomer classes: the options with their random-source object, the random
// source with its callback-exception slot, and the iterator state behind its poison-aware lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/py_callback_slot.hpp"
#include "runtime/py_frame.hpp"
#include "quillmere/facade/molecule/stereoisomer_ops.hpp"

namespace quillmere::py {

class PyRandomBitsAdapter;

/// RuntimeError "stereoisomer binding lock poisoned during {context}: {reason}" with `domain`
/// "stereoisomers", `kind` "BindingLockPoisoned", `context`, `reason` and `captured` (when given)
/// as its cause.
PyError make_stereoisomer_lock_poisoned_error(std::string_view context, std::string_view reason, PyRef captured);

/// The converted operation error with the callback exception parked in `slot` (if any) hung below
/// the last link of its cause chain; a poisoned slot hangs the lock-poisoned error there instead,
/// with the parked exception as its cause. Empties the slot.
PyError take_callback_exception(const errors::OperationError& error,
                                const std::shared_ptr<CallbackExceptionSlot>& slot);

struct StereoisomerOptionsValue {
  bool try_embedding = false;
  bool only_unassigned = true;
  std::uint64_t max_isomers = 1024;
  DeferredRef random_source;  // any object, read only when an enumeration starts
  bool unique = true;
  bool only_stereo_groups = false;

  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(random_source.get());
    return 0;
  }
  void clear() noexcept { random_source = DeferredRef(); }
};

struct StereoisomerRandomSourceValue {
  stereoisomers::StereoisomerRandomSource source;
  std::shared_ptr<CallbackExceptionSlot> slot;   // for a random-bits source only
  const PyRandomBitsAdapter* adapter = nullptr;  // the provider inside a random-bits source

  int traverse(visitproc visit, void* arg) const;
  void clear() noexcept;
};

struct StereoisomerIteratorValue {
  StereoisomerIteratorValue(facade::StereoisomerIteration it, std::shared_ptr<CallbackExceptionSlot> s,
                            const PyRandomBitsAdapter* a) noexcept
      : iteration(std::move(it)), slot(std::move(s)), adapter(a) {}
  // The mutex is the new object's own; a value is moved only into its Python object, before use.
  StereoisomerIteratorValue(StereoisomerIteratorValue&& o) noexcept
      : poisoned(o.poisoned), iteration(std::move(o.iteration)), slot(std::move(o.slot)), adapter(o.adapter) {}

  mutable std::mutex mutex;  // guards `iteration`; poisoned when a holder failed inside
  bool poisoned = false;
  facade::StereoisomerIteration iteration;
  std::shared_ptr<CallbackExceptionSlot> slot;
  const PyRandomBitsAdapter* adapter = nullptr;  // a provider only this iterator's enumeration holds

  int traverse(visitproc visit, void* arg) const;
  void clear() noexcept;
};

}  // namespace quillmere::py
