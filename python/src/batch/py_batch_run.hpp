// One batch run's bridge to Python: the progress callback called from the workers with its first
// exception kept, Ctrl-C polled on the calling thread, and the interpreter lock released around the
// list runs that take a BatchQueryParams.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "batch/py_batch.hpp"
#include "runtime/py_callback_slot.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/batch/batch.hpp"

namespace quillmere::py {

// The progress callback and the interrupt check of one batch run. The callback may run on any
// worker; the check runs only on the calling thread, which is where the interpreter delivers
// signals, so Ctrl-C stops a long run.
class BatchRun {
 public:
  explicit BatchRun(PyObject* callback) : slot_(std::make_shared<CallbackExceptionSlot>()) {
    if (callback != nullptr && callback != Py_None) {
      callback_ = PyRef::borrow(callback);
      control_.after_record = [this] { call_back(); };
    }
    control_.stop_requested = [this] { return interrupted(); };
  }

  facade::RunControl* control() noexcept { return &control_; }

  /// The run's outcome as Python sees it: an interrupt first, then the run's own failure (a kept
  /// callback exception is dropped), then a kept callback exception in place of the result.
  template <class T>
  PyResult<T> finish(Result<T, errors::BatchValidationError> result) {
    if (interrupt_) return fail(std::move(*interrupt_));
    if (!result) return fail(batch_validation_exception(result.error()));
    if (PyRef kept = take_kept_callback_exception(*slot_)) return fail(PyError::from_exception(std::move(kept)));
    return *std::move(result);
  }

 private:
  void call_back() {
    const PyGILState_STATE gil = PyGILState_Ensure();
    {
      LockHeld held;
      PyRef answer = PyRef::steal(PyObject_CallNoArgs(callback_.get()));
      if (!answer) store_first_callback_exception(*slot_, PyError::fetch());
    }
    PyGILState_Release(gil);
  }

  bool interrupted() {
    auto check = [this] {
      if (PyErr_CheckSignals() == 0) return false;
      interrupt_ = PyError::fetch();
      return true;
    };
    if (interpreter_lock_depth() > 0) return check();
    const PyGILState_STATE gil = PyGILState_Ensure();
    bool stop = false;
    {
      LockHeld held;
      stop = check();
    }
    PyGILState_Release(gil);
    return stop;
  }

  std::shared_ptr<CallbackExceptionSlot> slot_;
  PyRef callback_;
  std::optional<PyError> interrupt_;
  facade::RunControl control_;
};

/// A list run with the options of `params` (all unset without one): with a BatchQueryParams the
/// lock is released for the run and its callback is called from the workers; without one the lock
/// is kept. `run(options, control)` gives a `Result<T, BatchValidationError>`.
template <class T, class Run>
PyResult<T> run_query_list(const BatchQueryParamsValue* params, Run&& run) {
  const facade::BatchQueryParams options{.n_jobs = params ? params->n_jobs : std::nullopt,
                                         .progress_bar = params ? params->progress_bar : std::nullopt};
  BatchRun bridge(params ? params->progress_callback.get() : nullptr);
  Result<T, errors::BatchValidationError> result = [&] {
    if (params == nullptr) return run(options, bridge.control());
    GilRelease released;
    return run(options, bridge.control());
  }();
  return bridge.finish(std::move(result));
}

}  // namespace quillmere::py
