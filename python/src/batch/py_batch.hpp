// Values of the batch classes that hold Python objects, and the conversion of a batch file error
// into an exception (the two the error road calls are declared with it, in runtime/py_errors.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/py_frame.hpp"
#include "quillmere/errors/batch.gen.hpp"
#include "quillmere/facade/batch/batch_values.hpp"

namespace quillmere::py {

/// `BatchQueryParams`: the run options of the list methods, with the progress callback (any
/// callable, called with no arguments once per record).
struct BatchQueryParamsValue {
  std::optional<std::uint64_t> n_jobs;
  std::optional<bool> progress_bar;
  DeferredRef progress_callback;

  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(progress_callback.get());
    return 0;
  }
  void clear() noexcept { progress_callback = DeferredRef(); }
};

/// The error mode of an `errors` or `mode` argument: a BatchErrorMode member or its code (1, 2), or
/// "raise" / "keep" in any letter case. A null object is RAISE, and so is None where `none_raises`.
PyResult<facade::BatchErrorMode> extract_batch_error_mode(PyObject* obj, bool none_raises);

/// The same error for a file that cannot be opened or read (`error` holds its one record error): an
/// instance of both `BatchValidationError` and the OSError subclass open() raises for `code`, with
/// `errno`, `strerror` (`reason`) and `filename` (`path`) set.
PyError batch_file_exception(const errors::BatchValidationError& error, int code, std::string_view reason,
                             std::string_view path);

}  // namespace quillmere::py
