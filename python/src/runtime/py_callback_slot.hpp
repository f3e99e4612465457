// The slot where a Python exception raised inside a callback waits until the call that started
// the run returns; shared by the run and every bridge that calls back into Python.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "runtime/py_frame.hpp"

namespace quillmere::py {

struct CallbackExceptionSlot {
  std::mutex mutex;
  bool poisoned = false;  // a holder failed while holding the mutex
  DeferredRef exception;
};

/// Keeps `error` in the slot unless one is kept already (the first exception of a run wins) and
/// returns its text: the qualified type name, ": " and its `str`.
std::string store_first_callback_exception(CallbackExceptionSlot& slot, PyError error);

/// Takes the kept exception out of the slot (empty when none was kept).
PyRef take_kept_callback_exception(CallbackExceptionSlot& slot);

}  // namespace quillmere::py
