// The callback exception slot: the first exception of a run is kept, later ones are dropped.
#include "runtime/py_callback_slot.hpp"

#include "runtime/py_errors.hpp"

namespace quillmere::py {

std::string store_first_callback_exception(CallbackExceptionSlot& slot, PyError error) {
  PyRef exception = error.normalize();
  std::string text = python_error_text(PyError::from_exception(PyRef::borrow(exception.get())));
  std::lock_guard lock(slot.mutex);
  if (!slot.exception) slot.exception = DeferredRef(std::move(exception));
  return text;
}

PyRef take_kept_callback_exception(CallbackExceptionSlot& slot) {
  std::lock_guard lock(slot.mutex);
  DeferredRef taken = std::exchange(slot.exception, DeferredRef());
  return taken ? PyRef::borrow(taken.get()) : PyRef();
}

}  // namespace quillmere::py
