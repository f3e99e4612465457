// MoleculeBatch, BatchError and the batch parameter classes from Python: construction from SMILES
// lists and records, access and subscripts, the transforms and the SMILES, SVG and bounds-matrix lists, the
// interpreter lock released around the list runs that take a BatchQueryParams, and the batch
// registration group with its error-mode enumeration and the BatchValidationError class.
#include "batch/py_batch.hpp"

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/py_args.hpp"
#include "batch/py_batch_run.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_coordinate_array.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "molecule/py_perception_params.hpp"
#include "quillmere/facade/batch/batch.hpp"

namespace quillmere::py {

using errors::BatchRecordError;
using errors::BatchValidationError;
using facade::BatchRecord;
using facade::Molecule;
using facade::MoleculeBatch;

namespace {

// add_batch_items passes this one key for both lookups, the group's exception classes and its
// class cells, so the two stay in step.
constexpr const char* k_batch_group = "register_batch_items";

// The class statement the registration runs; `args` holds the message only.
constexpr const char* k_validation_error_source =
    "class BatchValidationError(ValueError):\n"
    "    __module__ = \"quillmere\"\n"
    "\n"
    "    def __init__(self, message, error_count=0, reason=None, record_errors=None):\n"
    "        super().__init__(message)\n"
    "        self.error_count = int(error_count)\n"
    "        self.reason = reason\n"
    "        self._errors = list(record_errors or [])\n"
    "\n"
    "    def errors(self):\n"
    "        return list(self._errors)\n";

// Looks the name up on the `quillmere` module at the time of the call, not once at start-up. It is
// used for objects that come into being during registration, so it finds them only after
// register_batch_items has run; a missing name comes back as the pending AttributeError.
PyResult<PyRef> module_attribute(const char* name) {
  PyRef module = PyRef::steal(PyImport_ImportModule("quillmere"));
  if (!module) return fail(PyError::fetch());
  PyRef attribute = PyRef::steal(PyObject_GetAttrString(module.get(), name));
  if (!attribute) return fail(PyError::fetch());
  return attribute;
}

// std::get is reached only when get_if found no Molecule, so this relies on a BatchRecord being
// either a Molecule or a BatchRecordError. The error is copied because the record belongs to a
// const batch while the Python object needs one of its own.
PyResult<PyRef> record_object(const BatchRecord& record) {
  if (const auto* molecule = std::get_if<Molecule>(&record))
    return create_class_object<cls::Molecule>(molecule->clone_handle());
  return create_class_object<cls::BatchError>(BatchRecordError(std::get<BatchRecordError>(record)));
}

PyResult<PyRef> batch_object(MoleculeBatch batch) { return create_class_object<cls::MoleculeBatch>(std::move(batch)); }

// Passes a facade value through, or turns its failure into the Python BatchValidationError. The
// failure path builds Python objects, so it must run with the interpreter lock held.
template <class T>
PyResult<T> or_raise(Result<T, BatchValidationError> result) {
  if (!result) return fail(batch_validation_exception(result.error()));
  return *std::move(result);
}

// An absent text becomes None, which keeps a failed record apart from an empty text. Result texts
// go through the strict decoder, unlike error messages, which go through replaced_text.
PyResult<PyRef> optional_text(const std::optional<std::string>& text) {
  if (!text) return none();
  return decode_utf8_strict(*text);
}

// Used by the batch's repr: 4 gives `Some(4)` and an unset value gives `None`.
std::string debug_option(const std::optional<std::uint64_t>& v) {
  return v ? "Some(" + std::to_string(*v) + ")" : "None";
}
// A separate overload is needed: an optional<bool> converts implicitly to an
// optional<std::uint64_t>, so without it true would print as `Some(1)` instead of `Some(true)`.
std::string debug_option(const std::optional<bool>& v) {
  return v ? std::string("Some(") + (*v ? "true" : "false") + ")" : "None";
}

// Unset becomes None and stays distinct from a stored 0.
PyResult<PyRef> optional_int(const std::optional<std::uint64_t>& v) {
  if (!v) return none();
  return to_python(*v);
}
PyResult<PyRef> optional_bool(const std::optional<bool>& v) {
  if (!v) return none();
  return to_python(*v);
}

// A transform with the interpreter lock held for the whole run.
template <class Run>
PyResult<PyRef> run_transform(Run&& run) {
  // There is no query parameter object behind a transform, hence the null. The run is evaluated as
  // the argument of finish(), so it has ended before finish() takes its result.
  BatchRun bridge(nullptr);
  QM_PY_TRY(MoleculeBatch batch, bridge.finish(run(bridge.control())));
  return batch_object(std::move(batch));
}

PyResult<PyRef> text_list_object(const facade::TextList& texts) {
  // The new list has null slots until they are filled. No Python code gets hold of it before the
  // loop ends, and an early return frees a partly filled list, which a list's deallocation allows.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    QM_PY_TRY(PyRef item, optional_text(texts[i]));
    // PyList_SET_ITEM takes over the reference, so the item has to be released; if `item` kept it,
    // the object would be freed while the list still pointed at it.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// A list run: with a BatchQueryParams object the lock is released for the run and the callback
// is called from the workers; without one the lock is kept.
template <class Run>
PyResult<PyRef> run_text_list(const BatchQueryParamsValue* params, Run&& run) {
  // The run yields plain C++ texts. Python strings are made only in the next step, after the run
  // has returned, because making them needs the interpreter lock.
  QM_PY_TRY(facade::TextList texts, run_query_list<facade::TextList>(params, std::forward<Run>(run)));
  return text_list_object(texts);
}

// Each matrix as a (rows, columns of its first row) float64 array, None for an absent one.
PyResult<PyRef> bounds_matrices_to_numpy(const facade::BoundsMatrixList& matrices) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(matrices.size())));
  if (!list) return fail(PyError::fetch());
  // One buffer serves all the matrices: clear() keeps its capacity, so a later matrix of the same
  // or a smaller size needs no new allocation.
  std::vector<double> values;
  for (std::size_t i = 0; i < matrices.size(); ++i) {
    PyRef item;
    if (!matrices[i]) {
      QM_PY_TRY(item, none());
    } else {
      const auto& rows = *matrices[i];
      // The first row sets the width for the whole matrix. A matrix without rows has no first row
      // to ask, so it becomes a 0 by 0 array.
      const std::size_t columns = rows.empty() ? 0 : rows.front().size();
      values.clear();
      values.reserve(rows.size() * columns);
      for (const auto& row : rows) {
        // The values are handed on as one flat run with a shape, so a row of another length would
        // shift those after it. Rows of 3, 3 and 2 values fail with "invalid length: 2, but
        // expected 3", and the whole list is dropped.
        if (row.size() != columns) {
          return fail(PyError::value_error("MoleculeBatch.dg_bounds_matrix_list failed: invalid length: " +
                                           std::to_string(row.size()) + ", but expected " + std::to_string(columns)));
        }
        // Rows are appended one after another, so element (r, c) lies at r * columns + c.
        values.insert(values.end(), row.begin(), row.end());
      }
      QM_PY_TRY(item, float64_matrix(values, rows.size(), columns));
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

template <class Run>
PyResult<PyRef> run_bounds_list(const BatchQueryParamsValue* params, Run&& run) {
  // The same course as run_text_list: the matrices are computed as C++ vectors first, and the
  // NumPy arrays are made once the run is over.
  QM_PY_TRY(facade::BoundsMatrixList matrices,
            run_query_list<facade::BoundsMatrixList>(params, std::forward<Run>(run)));
  return bounds_matrices_to_numpy(matrices);
}

// Value-initialised, so the methods without a parameter object take the defaults that
// facade::BatchParams itself declares.
facade::BatchParams default_params() { return {}; }

}  // namespace

namespace {

// ---- Subscripts ---------------------------------------------------------------------------------

PyError bad_key() {
  return PyError::type_error("MoleculeBatch indices must be integers, slices, integer lists, or boolean masks");
}
// Shared by resolve_index's two refusals: an integer too large for a long long, and one outside
// the batch.
PyError out_of_range() { return PyError::lazy(PyExc_IndexError, "MoleculeBatch index out of range"); }

// `value` counted from the end when negative, checked against `count`.
PyResult<std::size_t> resolve_index(PyObject* integer, std::size_t count) {
  // With a count of 5, -1 becomes 4 and -5 becomes 0, while -6 becomes -1 and is refused, as is 5.
  // With a count of 0 no index passes.
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(integer, &overflow);
  // -1 is both a real index and the failure value, so only a pending exception tells them apart.
  // An overflow also returns -1 but sets no exception, which is why it has its own test next.
  if (value == -1 && PyErr_Occurred()) return fail(PyError::fetch());
  // An integer beyond the range of long long cannot be a position, so it gives the same IndexError
  // as any other index out of range, not an OverflowError.
  if (overflow != 0) return fail(out_of_range());
  // The count is made signed so that the addition and the comparisons below are signed; against an
  // unsigned count a negative value would compare as a huge one.
  const auto n = static_cast<long long>(count);
  if (value < 0) value += n;
  if (value < 0 || value >= n) return fail(out_of_range());
  return static_cast<std::size_t>(value);
}

// Slices, masks and index lists all end here as plain positions from the start of the batch.
// Negative indices must have been resolved before the call.
PyResult<PyRef> select(const MoleculeBatch& batch, const std::vector<std::size_t>& indices) {
  QM_PY_TRY(MoleculeBatch selected, or_raise(facade::select_batch_records(batch, indices)));
  return batch_object(std::move(selected));
}

}  // namespace

// A null `obj` stands for an argument that was not given and means Raise. Whether an explicit None
// means the same is the caller's choice: BatchParams passes true, while from_records passes false,
// so there None falls through to the integer conversion and fails with a TypeError.
PyResult<facade::BatchErrorMode> extract_batch_error_mode(PyObject* obj, bool none_raises) {
  if (obj == nullptr || (obj == Py_None && none_raises)) return facade::BatchErrorMode::Raise;
  if (PyUnicode_Check(obj)) {
    Py_ssize_t size = 0;
    // The bytes belong to the str object and are copied into `text` below. The call fails for a
    // str that has no UTF-8 form, such as one with a lone surrogate.
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) return fail(PyError::fetch());
    const std::string text(data, static_cast<std::size_t>(size));
    std::string lower = text;
    // Lowers ASCII letters only, whatever the locale: 'K' (75) becomes 'k' (107). The work is done
    // on a copy so that the error message can quote the text as the caller wrote it.
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (lower == "raise") return facade::BatchErrorMode::Raise;
    if (lower == "keep") return facade::BatchErrorMode::Keep;
    return fail(PyError::value_error("unsupported errors mode '" + text + "', expected one of: raise, keep"));
  }
  // BatchErrorMode members arrive here, since an int enumeration's members are ints; a plain 1 or
  // 2 works too. Objects that are neither str nor convertible to an integer fail with Python's own
  // TypeError.
  const long long code = PyLong_AsLongLong(obj);
  if (code == -1 && PyErr_Occurred()) return fail(PyError::fetch());
  // These codes must stay equal to the values add_error_modes gives RAISE and KEEP, or a member
  // would select the wrong mode or be refused.
  if (code == 1) return facade::BatchErrorMode::Raise;
  if (code == 2) return facade::BatchErrorMode::Keep;
  return fail(PyError::value_error("unsupported errors mode code " + std::to_string(code) +
                                   ", expected BatchErrorMode.RAISE or KEEP"));
}

// ---- Error conversion -----------------------------------------------------------------------------

namespace {

// A message as text: it may quote a file name that is not UTF-8, whose bytes then show as U+FFFD,
// as in every other error's message.
PyResult<PyRef> replaced_text(std::string_view message) {
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return fail(PyError::fetch());
  return text;
}

}  // namespace

// Builds the ValueError for one failed record, with the record's fields as attributes and its
// inner error as the cause. If a step on the way fails, that step's error is returned instead, so
// the caller has an error to raise either way.
PyError batch_record_exception(const BatchRecordError& error) {
  PyError pending = PyError::value_error(error.message());
  // Attributes and a cause can only be put on an exception object, so the error has to be turned
  // into one first.
  PyRef exception = pending.normalize();
  if (!exception) return pending;
  if (auto set = set_error_attribute(exception.get(), "index", to_python(error.index)); !set)
    return std::move(set).error();
  if (auto set = set_error_attribute(exception.get(), "operation", to_python(error.operation)); !set)
    return std::move(set).error();
  // The attribute holds the bare `message_`, while the exception's own text comes from
  // error.message(). The bytes need not be UTF-8, hence the replacing decoder.
  if (auto set = set_error_attribute(exception.get(), "message", replaced_text(error.message_)); !set)
    return std::move(set).error();
  // Two things are tested: that the optional is set, and that what it holds is not null. A record
  // rebuilt by batch_error_of has no source, so its exception gets no cause.
  if (error.source_ && *error.source_)
    PyException_SetCause(exception.get(), convert_error_source(error.source_->ref()).normalize().release());  // steals
  return PyError::from_exception(std::move(exception));
}

namespace {

// The exception of class `type` (BatchValidationError or a form of it) for the error.
PyResult<PyRef> new_batch_exception(PyObject* type, const BatchValidationError& error) {
  // `type` is called with the argument order of BatchValidationError's __init__, so a class passed
  // here must accept those four arguments. The new exception gets its own BatchError copies of the
  // records.
  QM_PY_TRY(PyRef message, replaced_text(error.message()));
  // The number reported as `error_count` comes from the error itself, not from the length of the
  // record list.
  auto count = to_python(error.errors);
  if (!count) return fail(std::move(count).error());
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(error.record_errors.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < error.record_errors.size(); ++i) {
    // Copied, because `error` is const and the exception outlives it.
    auto item = create_class_object<cls::BatchError>(BatchRecordError(error.record_errors[i]));
    if (!item) return fail(std::move(item).error());
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item->release());
  }
  // The order is message, error_count, reason, record_errors, as in k_validation_error_source;
  // reason is None here. The trailing nullptr ends the argument list and must stay last.
  PyRef exception =
      PyRef::steal(PyObject_CallFunctionObjArgs(type, message.get(), count->get(), Py_None, list.get(), nullptr));
  if (!exception) return fail(PyError::fetch());
  // The first failed record becomes the cause, so a traceback shows a concrete failure under the
  // summary. That exception may carry a cause of its own, which makes a chain down to the inner
  // error. PyException_SetCause takes over the reference, hence the release().
  if (!error.record_errors.empty())
    PyException_SetCause(exception.get(), batch_record_exception(error.record_errors.front()).normalize().release());
  return exception;
}

}  // namespace

// The class is made by Python source during registration, so it is fetched from the module by
// name. If the lookup or the construction fails, that failure is returned as the error to raise.
PyError batch_validation_exception(const BatchValidationError& error) {
  auto cls = module_attribute("BatchValidationError");
  if (!cls) return std::move(cls).error();
  auto exception = new_batch_exception(cls->get(), error);
  if (!exception) return std::move(exception).error();
  return PyError::from_exception(*std::move(exception));
}

PyError batch_file_exception(const BatchValidationError& error, int code, std::string_view reason,
                             std::string_view path) {
  // The path is decoded with the file system encoding, whose error handler lets the original bytes
  // be recovered, so `filename` can be used to open the same file. The reason is only for reading,
  // so its bad bytes are replaced.
  PyRef filename = PyRef::steal(PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  PyRef strerror = PyRef::steal(PyUnicode_DecodeUTF8(reason.data(), static_cast<Py_ssize_t>(reason.size()), "replace"));
  if (!filename || !strerror) return PyError::fetch();
  // The OSError subclass open() raises for this error number (FileNotFoundError, PermissionError, ...).
  PyRef os_error = PyRef::steal(PyObject_CallFunction(PyExc_OSError, "iOO", code, strerror.get(), filename.get()));
  if (!os_error) return PyError::fetch();
  auto cls = module_attribute("BatchValidationError");
  if (!cls) return std::move(cls).error();
  // A file that cannot be opened fails the read as one record error, and also as open() fails.
  auto form = os_error_form(cls->get(), reinterpret_cast<PyObject*>(Py_TYPE(os_error.get())));
  if (!form) return std::move(form).error();
  // The combined class is called with the message and the records, not with an error number, so
  // errno, strerror and filename are set by hand below.
  auto exception = new_batch_exception(form->get(), error);
  if (!exception) return std::move(exception).error();
  PyRef errno_value = PyRef::steal(PyLong_FromLong(code));
  if (!errno_value) return PyError::fetch();
  // The pairs hold borrowed pointers. They stay valid because errno_value, strerror and filename
  // live to the end of the function, and PyObject_SetAttrString takes references of its own.
  for (auto [name, value] : {std::pair{"errno", errno_value.get()}, std::pair{"strerror", strerror.get()},
                             std::pair{"filename", filename.get()}})
    if (PyObject_SetAttrString(exception->get(), name, value) < 0) return PyError::fetch();
  return PyError::from_exception(*std::move(exception));
}

// ---- Pickling of failed records ------------------------------------------------------------------

namespace {

// A record names its operation by a view of a text that lives for the process; a record read back
// from a pickle keeps its name here, once per name (the batch calls name only a few).
std::string_view kept_operation_name(std::string_view name) {
  // Guards the set: the search and the insertion happen under one hold, so two threads that bring
  // the same new name end up with one entry.
  static std::mutex lock;
  // A std::set never moves its elements, so a view handed out earlier stays valid as names are
  // added. The transparent comparison lets find() take a view without building a string first.
  static auto* const names = new std::set<std::string, std::less<>>();  // kept for the process
  const std::scoped_lock hold(lock);
  auto found = names->find(name);
  if (found == names->end()) found = names->emplace(name).first;
  return *found;
}

// `_batch_error_of(index, operation, message)`: the record of a pickled BatchError made again, so
// that a batch failure (whose records are BatchErrors) arrives whole from another process. The
// record's inner error stays behind, as an exception's cause does in a pickle.
PyObject* batch_error_of(PyObject* /*module*/, PyObject* args) {
  return run_call([&]() -> PyResult<PyRef> {
    // `index`, `operation` and `message` point into objects owned by `args`, so nothing here is
    // released, and the two texts are copied before the call ends.
    PyObject* index = nullptr;
    const char* operation = nullptr;
    const char* message = nullptr;
    Py_ssize_t operation_size = 0;
    Py_ssize_t message_size = 0;
    // `O!` admits an int only. `s#` gives each text with its length, so a text with a null
    // character inside is read whole.
    if (!PyArg_ParseTuple(args, "O!s#s#:_batch_error_of", &PyLong_Type, &index, &operation, &operation_size, &message,
                          &message_size))
      return fail(PyError::fetch());
    // A negative or too large index sets an OverflowError. The largest 64-bit value is also the
    // failure value, so a pending exception is needed to call it a failure.
    const unsigned long long position = PyLong_AsUnsignedLongLong(index);
    if (position == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fail(PyError::fetch());
    BatchRecordError record{
        .index = position,
        .operation = kept_operation_name(std::string_view(operation, static_cast<std::size_t>(operation_size))),
        .message_ = std::string(message, static_cast<std::size_t>(message_size)),
        .source_ = std::nullopt};
    return create_class_object<cls::BatchError>(std::move(record));
  });
}

// Python's function object keeps a pointer to this definition and does not copy it, so it must
// live as long as the function; a static object does.
PyMethodDef k_batch_error_rebuilder{"_batch_error_of", batch_error_of, METH_VARARGS, nullptr};

// The rebuilder goes on the module, outside `__all__`, where a pickle names it.
PyResult<void> add_batch_error_rebuilder(PyObject* module) {
  // A pickle stores a function by its module and name and imports it again on loading. Giving the
  // function this module's name is what lets the lookup succeed in the other process.
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return fail(PyError::fetch());
  PyRef function = PyRef::steal(PyCMethod_New(&k_batch_error_rebuilder, module, module_name.get(), nullptr));
  if (!function || PyObject_SetAttrString(module, k_batch_error_rebuilder.ml_name, function.get()) < 0)
    return fail(PyError::fetch());
  return {};
}

}  // namespace

// ---- Registration -------------------------------------------------------------------------------

namespace {

// Runs the class statement in k_validation_error_source and puts the resulting class on the
// module. new_batch_exception depends on the constructor defined there, so the two change
// together.
PyResult<void> define_batch_validation_error(PyObject* module) {
  // A fresh dictionary serves as the globals, so the statement leaves nothing on the module by
  // itself.
  PyRef globals = PyRef::steal(PyDict_New());
  if (!globals) return fail(PyError::fetch());
  // ValueError is placed in the globals for the class statement to find. The other names it uses,
  // super, int and list, come from the builtins, which exec adds to a globals dictionary that
  // lacks them.
  if (PyDict_SetItemString(globals.get(), "ValueError", PyExc_ValueError) < 0) return fail(PyError::fetch());
  PyRef builtins = PyRef::steal(PyImport_ImportModule("builtins"));
  if (!builtins) return fail(PyError::fetch());
  PyRef exec = PyRef::steal(PyObject_GetAttrString(builtins.get(), "exec"));
  if (!exec) return fail(PyError::fetch());
  PyRef source = PyRef::steal(PyUnicode_FromString(k_validation_error_source));
  if (!source) return fail(PyError::fetch());
  PyRef ran = PyRef::steal(PyObject_CallFunctionObjArgs(exec.get(), source.get(), globals.get(), nullptr));
  if (!ran) return fail(PyError::fetch());
  // `globals` keeps the class alive until the function returns, which covers the add_attribute
  // call below.
  PyObject* cls = PyDict_GetItemString(globals.get(), "BatchValidationError");  // borrowed
  if (cls == nullptr) {
    if (PyErr_Occurred()) return fail(PyError::fetch());
    return fail(PyError::value_error("failed to create BatchValidationError class"));
  }
  return add_attribute(module, "BatchValidationError", cls);
}

// `BatchErrorMode` and `BATCH_ERROR_MODE_MAP` over its members, the map listed first.
PyResult<void> add_error_modes(PyObject* module) {
  PyRef members = PyRef::steal(PyDict_New());
  if (!members) return fail(PyError::fetch());
  // These values are the codes extract_batch_error_mode compares with, and the names are the ones
  // BatchParams_get_errors looks up.
  for (auto [name, value] : {std::pair{"RAISE", 1}, std::pair{"KEEP", 2}}) {
    QM_PY_TRY(PyRef code, to_python(value));
    if (PyDict_SetItemString(members.get(), name, code.get()) < 0) return fail(PyError::fetch());
  }
  QM_PY_TRY(PyRef mode_enum, make_int_enum("BatchErrorMode", members.get()));
  PyRef map = PyRef::steal(PyDict_New());
  if (!map) return fail(PyError::fetch());
  // The keys are the lower-case texts that extract_batch_error_mode accepts, each mapped to the
  // enumeration member and not to its bare number.
  for (auto [key, member] : {std::pair{"raise", "RAISE"}, std::pair{"keep", "KEEP"}}) {
    PyRef value = PyRef::steal(PyObject_GetAttrString(mode_enum.get(), member));
    if (!value || PyDict_SetItemString(map.get(), key, value.get()) < 0) return fail(PyError::fetch());
  }
  // Only the read-only form goes on the module, so Python code cannot add or change a mode through
  // it.
  QM_PY_TRY(PyRef by_text, read_only_mapping(map.get()));
  QM_PY_TRY_VOID(add_attribute(module, "BATCH_ERROR_MODE_MAP", by_text.get()));
  return add_attribute(module, "BatchErrorMode", mode_enum.get());
}

PyResult<void> add_batch_items(PyObject* module) {
  QM_PY_TRY_VOID(add_group_exception_classes(module, k_batch_group));
  // This step reports in the C manner, a negative number with a Python exception pending, so the
  // exception is fetched to pass it on as a result.
  for (ClassCell* cell : group_classes(k_batch_group))
    if (add_class_step(module, *cell) < 0) return fail(PyError::fetch());
  QM_PY_TRY_VOID(define_batch_validation_error(module));
  QM_PY_TRY_VOID(add_batch_error_rebuilder(module));
  return add_error_modes(module);
}

}  // namespace

// Translates the result into the convention of the C interface: 0 on success, or -1 with the
// exception set as the current one. A failure stops the remaining steps but does not undo those
// already done.
int register_batch_items(PyObject* module) {
  auto added = add_batch_items(module);
  if (added) return 0;
  std::move(added).error().restore();
  return -1;
}

// ---- Method bodies ----------------------------------------------------------------------------------

namespace bodies {

PyResult<PyRef> MoleculeBatch_from_smiles_list(std::vector<std::string> smiles) {
  // Capturing by reference is enough here and in the transforms below, because run_transform calls
  // the lambda before it returns.
  return run_transform([&](facade::RunControl* control) {
    return facade::batch_from_smiles_list(smiles, facade::SmilesParseParams{}, default_params(), control);
  });
}

PyResult<PyRef> MoleculeBatch_from_smiles_list_with_params(std::vector<std::string> smiles,
                                                           ClassArg<cls::SmilesParseParams> parse,
                                                           ClassArg<cls::BatchParams> params) {
  return run_transform(
      [&](facade::RunControl* control) { return facade::batch_from_smiles_list(smiles, *parse, *params, control); });
}

PyResult<PyRef> MoleculeBatch_from_records(PyObject* records, PyObject* mode) {
  // The length only sizes the reservation; the records read are those the iterator yields,
  // whatever the length said.
  QM_PY_TRY(std::size_t expected, check_sequence(records));
  std::vector<BatchRecord> read;
  read.reserve(expected);
  {
    PyRef iter = PyRef::steal(PyObject_GetIter(records));
    if (!iter) return fail(PyError::fetch());
    // PyIter_Next returns null both at the end and on an exception. The loop stops the same way in
    // both cases, and the PyErr_Occurred test after it tells them apart.
    while (PyRef item = PyRef::steal(PyIter_Next(iter.get()))) {
      QM_PY_TRY(bool is_molecule, is_instance<cls::Molecule>(item.get()));
      if (is_molecule) {
        auto* inst = as_instance<cls::Molecule>(item.get());
        // The shared flag is held just long enough to clone the handle. If it cannot be taken, the
        // item goes on to the BatchError test, which refuses it with the TypeError.
        if (inst->flag.try_shared()) {
          read.emplace_back(inst->value.clone_handle());
          inst->flag.release_shared();
          continue;
        }
      }
      QM_PY_TRY(bool is_error, is_instance<cls::BatchError>(item.get()));
      if (!is_error) return fail(PyError::type_error("records must contain Molecule or BatchError values"));
      // The record is copied out, so the batch does not depend on the BatchError object it came
      // from.
      read.emplace_back(BatchRecordError(as_instance<cls::BatchError>(item.get())->value));
    }
    if (PyErr_Occurred()) return fail(PyError::fetch());
  }
  // Read after the records, so a wrong record is reported before a wrong mode. The false means
  // that None is not accepted here as a way to say raise.
  QM_PY_TRY(facade::BatchErrorMode error_mode, extract_batch_error_mode(mode, false));
  QM_PY_TRY(MoleculeBatch batch, or_raise(facade::collect_molecule_results(std::move(read), error_mode)));
  return batch_object(std::move(batch));
}

// Differs from the subscript in two ways: an index past the end gives None instead of an
// IndexError, and a failed record comes back as its BatchError instead of None. The index is
// unsigned, so there is no counting from the end.
PyResult<PyRef> MoleculeBatch_get(const MoleculeBatch& self, std::uint64_t index) {
  if (index >= self.records.size()) return none();
  return record_object(self.records[index]);
}

// Gives one entry per record in batch order, with a failed record as its BatchError; to_list puts
// None in the same place.
PyResult<PyRef> MoleculeBatch_records(const MoleculeBatch& self) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.records.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.records.size(); ++i) {
    QM_PY_TRY(PyRef item, record_object(self.records[i]));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// Failed records become None instead of being left out, so entry i of the list still belongs to
// record i. Iteration over a batch goes through this list as well.
PyResult<PyRef> MoleculeBatch_to_list(const MoleculeBatch& self) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.records.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.records.size(); ++i) {
    const auto* molecule = std::get_if<Molecule>(&self.records[i]);
    PyRef item;
    if (molecule == nullptr) {
      QM_PY_TRY(item, none());
    } else {
      QM_PY_TRY(item, create_class_object<cls::Molecule>(molecule->clone_handle()));
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

PyResult<PyRef> MoleculeBatch_errors(const MoleculeBatch& self) {
  // Starts empty because the number of failures is not known yet, so the loop appends instead of
  // filling slots.
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return fail(PyError::fetch());
  for (BatchRecordError& e : facade::collect_record_errors(self.records)) {
    QM_PY_TRY(PyRef item, create_class_object<cls::BatchError>(std::move(e)));
    // PyList_Append takes its own reference, so `item` keeps and drops its own; a release() here
    // would leak the object.
    if (PyList_Append(list.get(), item.get()) < 0) return fail(PyError::fetch());
  }
  return list;
}

namespace {
// For a molecule followed by a failed record, `valid` true gives [True, False] and false gives
// [False, True]. The two masks are therefore exact opposites, each as long as the batch, as the
// boolean subscript requires.
PyResult<PyRef> mask(const MoleculeBatch& self, bool valid) {
  std::vector<bool> out;
  out.reserve(self.records.size());
  for (const BatchRecord& r : self.records) out.push_back(std::holds_alternative<Molecule>(r) == valid);
  return to_python(out);
}
// Both settings are replaced by what is passed, so a caller that changes one must pass the other
// through. The records are copied and `self` stays as it was.
MoleculeBatch with_settings(const MoleculeBatch& self, std::optional<std::uint64_t> n_jobs, std::optional<bool> bar) {
  return MoleculeBatch{.n_jobs = n_jobs, .records = self.records, .progress_bar = bar};
}
}  // namespace

PyResult<PyRef> MoleculeBatch_valid_mask(const MoleculeBatch& self) { return mask(self, true); }
PyResult<PyRef> MoleculeBatch_invalid_mask(const MoleculeBatch& self) { return mask(self, false); }
PyResult<PyRef> MoleculeBatch_valid_count(const MoleculeBatch& self) { return to_python(self.valid_count()); }
PyResult<PyRef> MoleculeBatch_invalid_count(const MoleculeBatch& self) {
  // What is not a Molecule counts as a failure, so the valid and invalid counts add up to the
  // batch's length.
  return to_python(self.records.size() - self.valid_count());
}
PyResult<PyRef> MoleculeBatch_len(const MoleculeBatch& self) { return to_python(self.records.size()); }
PyResult<PyRef> MoleculeBatch_is_empty(const MoleculeBatch& self) { return to_python(self.records.empty()); }

// The settings are kept but the positions close up: from a molecule, a failure and a molecule, the
// last moves from index 2 to index 1. Indices stored in earlier error records refer to the old
// positions.
PyResult<PyRef> MoleculeBatch_with_valid_records(const MoleculeBatch& self) {
  MoleculeBatch out{.n_jobs = self.n_jobs, .records = {}, .progress_bar = self.progress_bar};
  for (const BatchRecord& r : self.records)
    if (std::holds_alternative<Molecule>(r)) out.records.push_back(r);
  return batch_object(std::move(out));
}

PyResult<PyRef> MoleculeBatch_with_parallel_jobs(const MoleculeBatch& self, std::optional<std::uint64_t> n_jobs) {
  // 0 is refused, while None is let through and clears the setting.
  if (n_jobs && *n_jobs == 0) return fail(PyError::value_error(std::string(facade::k_n_jobs_message)));
  return batch_object(with_settings(self, n_jobs, self.progress_bar));
}

// None clears the setting; the number of jobs is carried over.
PyResult<PyRef> MoleculeBatch_with_progress_bar(const MoleculeBatch& self, std::optional<bool> progress_bar) {
  return batch_object(with_settings(self, self.n_jobs, progress_bar));
}

PyResult<PyRef> MoleculeBatch_parallel_jobs(const MoleculeBatch& self) { return optional_int(self.n_jobs); }
PyResult<PyRef> MoleculeBatch_progress_bar(const MoleculeBatch& self) { return optional_bool(self.progress_bar); }

// The transforms; the parameterless forms use the parameter classes' defaults.
PyResult<PyRef> MoleculeBatch_with_hydrogens(const MoleculeBatch& self) {
  return run_transform(
      [&](facade::RunControl* c) { return facade::batch_with_hydrogens(self, {}, default_params(), c); });
}
PyResult<PyRef> MoleculeBatch_with_hydrogens_with_params(const MoleculeBatch& self, ClassArg<cls::AddHsParams> options,
                                                         ClassArg<cls::BatchParams> params) {
  return run_transform([&](facade::RunControl* c) { return facade::batch_with_hydrogens(self, *options, *params, c); });
}
PyResult<PyRef> MoleculeBatch_without_hydrogens(const MoleculeBatch& self) {
  return run_transform(
      [&](facade::RunControl* c) { return facade::batch_without_hydrogens(self, {}, default_params(), c); });
}
PyResult<PyRef> MoleculeBatch_without_hydrogens_with_params(const MoleculeBatch& self,
                                                            ClassArg<cls::RemoveHsParams> options,
                                                            ClassArg<cls::BatchParams> params) {
  return run_transform(
      [&](facade::RunControl* c) { return facade::batch_without_hydrogens(self, *options, *params, c); });
}
PyResult<PyRef> MoleculeBatch_with_2d_coordinates(const MoleculeBatch& self) {
  return run_transform(
      [&](facade::RunControl* c) { return facade::batch_with_2d_coordinates(self, {}, default_params(), c); });
}
PyResult<PyRef> MoleculeBatch_with_2d_coordinates_with_params(const MoleculeBatch& self,
                                                              ClassArg<cls::Coordinate2DParams> options,
                                                              ClassArg<cls::BatchParams> params) {
  return run_transform(
      [&](facade::RunControl* c) { return facade::batch_with_2d_coordinates(self, *options, *params, c); });
}
PyResult<PyRef> MoleculeBatch_sanitize(const MoleculeBatch& self) {
  return run_transform([&](facade::RunControl* c) {
    // The default operations are read from a default SanitizeParamsRecord, so they are not spelled
    // out a second time here.
    return facade::batch_sanitize(self, SanitizeParamsRecord{}.operations, default_params(), c);
  });
}
PyResult<PyRef> MoleculeBatch_sanitize_with_params(const MoleculeBatch& self, ClassArg<cls::SanitizeParams> options,
                                                   ClassArg<cls::BatchParams> params) {
  return run_transform(
      [&](facade::RunControl* c) { return facade::batch_sanitize(self, options->operations, *params, c); });
}
PyResult<PyRef> MoleculeBatch_with_kekulized_bonds(const MoleculeBatch& self) {
  return run_transform(
      [&](facade::RunControl* c) { return facade::batch_with_kekulized_bonds(self, {}, default_params(), c); });
}
PyResult<PyRef> MoleculeBatch_with_kekulized_bonds_with_params(const MoleculeBatch& self,
                                                               ClassArg<cls::KekulizeParams> options,
                                                               ClassArg<cls::BatchParams> params) {
  return run_transform(
      [&](facade::RunControl* c) { return facade::batch_with_kekulized_bonds(self, *options, *params, c); });
}

// The lists.
PyResult<PyRef> MoleculeBatch_to_smiles_list(const MoleculeBatch& self) {
  // The null selects the run without a query parameter object, which keeps the interpreter lock.
  // The parameters `p` given to the lambda come from run_query_list.
  return run_text_list(nullptr, [&](const facade::BatchQueryParams& p, facade::RunControl* c) {
    return facade::batch_to_smiles_list(self, facade::SmilesWriteParams{}, p, c);
  });
}
PyResult<PyRef> MoleculeBatch_to_smiles_list_with_params(const MoleculeBatch& self,
                                                         ClassArg<cls::SmilesWriteParams> options,
                                                         ClassArg<cls::BatchQueryParams> params) {
  // The options are copied before the run starts. The lock is released while it goes on, so the
  // run reads this copy and not the value inside the Python object.
  const facade::SmilesWriteParams write = *options;
  // `&*params` points at the value held by the argument, which stays in place until this function
  // returns and so outlasts the run.
  return run_text_list(&*params, [&](const facade::BatchQueryParams& p, facade::RunControl* c) {
    return facade::batch_to_smiles_list(self, write, p, c);
  });
}
PyResult<PyRef> MoleculeBatch_to_svg_list(const MoleculeBatch& self, std::uint32_t width, std::uint32_t height) {
  return run_text_list(nullptr, [&](const facade::BatchQueryParams& p, facade::RunControl* c) {
    return facade::batch_to_svg_list(self, width, height, p, c);
  });
}
PyResult<PyRef> MoleculeBatch_to_svg_list_with_params(const MoleculeBatch& self, std::uint32_t width,
                                                      std::uint32_t height, ClassArg<cls::BatchQueryParams> params) {
  return run_text_list(&*params, [&](const facade::BatchQueryParams& p, facade::RunControl* c) {
    return facade::batch_to_svg_list(self, width, height, p, c);
  });
}

PyResult<PyRef> MoleculeBatch_dg_bounds_matrix_list(const MoleculeBatch& self) {
  return run_bounds_list(nullptr, [&](const facade::BatchQueryParams& p, facade::RunControl* c) {
    return facade::batch_dg_bounds_matrix_list(self, p, c);
  });
}
PyResult<PyRef> MoleculeBatch_dg_bounds_matrix_list_with_params(const MoleculeBatch& self,
                                                                ClassArg<cls::BatchQueryParams> params) {
  return run_bounds_list(&*params, [&](const facade::BatchQueryParams& p, facade::RunControl* c) {
    return facade::batch_dg_bounds_matrix_list(self, p, c);
  });
}

// Slots.
PyResult<Py_ssize_t> MoleculeBatch_tp_len(const MoleculeBatch& self) {
  return static_cast<Py_ssize_t>(self.records.size());
}

// Slices, boolean masks and index lists give a new batch; a single integer gives the molecule, or
// None for a failed record. The order of the tests matters, because a bool also counts as an
// integer and a str also counts as a sequence.
PyResult<PyRef> MoleculeBatch_tp_getitem(const MoleculeBatch& self, PyObject* key) {
  const std::size_t count = self.records.size();
  if (PySlice_Check(key)) {
    Py_ssize_t start = 0, stop = 0, step = 0;
    // A step of 0 is refused here with a ValueError, so the adjustment below gets a step it can
    // divide by.
    if (PySlice_Unpack(key, &start, &stop, &step) < 0) return fail(PyError::fetch());
    // Clips the bounds to the batch and returns the number of positions. For 5 records, [3:10]
    // gives 3 and 4, and [::-2] starts at 4 with n = 3 and gives 4, 2 and 0.
    const Py_ssize_t n = PySlice_AdjustIndices(static_cast<Py_ssize_t>(count), &start, &stop, step);
    std::vector<std::size_t> indices;
    indices.reserve(static_cast<std::size_t>(n));
    // The loop counts with k and does not compare i with `stop`, so one test serves both
    // directions. With a negative step, i may fall below 0 after the last position, but it is not
    // used then.
    for (Py_ssize_t k = 0, i = start; k < n; ++k, i += step) indices.push_back(static_cast<std::size_t>(i));
    return select(self, indices);
  }
  // bool is a subclass of int, so without the first test batch[True] would be read as batch[1].
  if (!PyBool_Check(key) && PyIndex_Check(key)) {
    // Accepts any object with `__index__`, such as a NumPy integer, and gives a true int for
    // resolve_index.
    PyRef integer = PyRef::steal(PyNumber_Index(key));
    if (!integer) return fail(PyError::fetch());
    QM_PY_TRY(std::size_t i, resolve_index(integer.get(), count));
    const auto* molecule = std::get_if<Molecule>(&self.records[i]);
    if (molecule == nullptr) return none();
    return create_class_object<cls::Molecule>(molecule->clone_handle());
  }
  // A str would otherwise pass as a sequence of characters and fail later with a less fitting
  // message. Sets and dicts are no sequences and are refused here too.
  if (PyUnicode_Check(key) || PyBool_Check(key) || !PySequence_Check(key)) return fail(bad_key());
  // Gives the list or tuple itself, or a new list made from another sequence. `elements` points
  // into that object, so `items` must stay alive while the elements are read.
  PyRef items = PyRef::steal(PySequence_Fast(key, "MoleculeBatch index lists must be sequences"));
  if (!items) return fail(PyError::fetch());
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
  PyObject** elements = PySequence_Fast_ITEMS(items.get());
  // Starts true, so an empty list counts as a mask and not as an index list.
  bool all_bool = true;
  for (Py_ssize_t k = 0; k < n; ++k) all_bool = all_bool && PyBool_Check(elements[k]);
  std::vector<std::size_t> indices;
  if (all_bool) {
    // A mask must have one entry per record: two entries for three records is an IndexError. The
    // empty list is exempt, so batch[[]] selects nothing from a batch of any length.
    if (n != 0 && static_cast<std::size_t>(n) != count)
      return fail(PyError::lazy(PyExc_IndexError, "boolean mask length " + std::to_string(n) +
                                                      " does not match MoleculeBatch length " + std::to_string(count)));
    // Python has a single True object, so comparing pointers is enough once the elements are known
    // to be bools.
    for (Py_ssize_t k = 0; k < n; ++k)
      if (elements[k] == Py_True) indices.push_back(static_cast<std::size_t>(k));
    return select(self, indices);
  }
  indices.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t k = 0; k < n; ++k) {
    // Reached only when some element is not a bool. In [True, 2] the True would otherwise be taken
    // as index 1.
    if (PyBool_Check(elements[k]))
      return fail(PyError::type_error("MoleculeBatch index lists must not mix bool and int values"));
    PyRef integer = PyRef::steal(PyNumber_Index(elements[k]));
    if (!integer) return fail(PyError::fetch());
    QM_PY_TRY(std::size_t i, resolve_index(integer.get(), count));
    // Order and repeats are kept: for 3 records, [0, 0, -1] passes 0, 0 and 2 to select.
    indices.push_back(i);
  }
  return select(self, indices);
}

// Iterates over a list made at the start, so the batch is read only once, under the receiver taken
// here. The iterator holds its own reference to the list, so the local one may go when the
// function returns.
PyResult<PyRef> MoleculeBatch_tp_iter(PyObject* self) {
  QM_PY_TRY(auto receiver, read_receiver<cls::MoleculeBatch>(self));
  QM_PY_TRY(PyRef list, MoleculeBatch_to_list(*receiver));
  PyRef iter = PyRef::steal(PyObject_GetIter(list.get()));
  if (!iter) return fail(PyError::fetch());
  return iter;
}

// With three records, one of them failed, 4 jobs and no bar setting, this gives
// `MoleculeBatch(n=3, valid=2, invalid=1, parallel_jobs=Some(4), progress_bar=None)`.
PyResult<std::string> MoleculeBatch_tp_repr(const MoleculeBatch& self) {
  const std::size_t valid = self.valid_count();
  return "MoleculeBatch(n=" + std::to_string(self.records.size()) + ", valid=" + std::to_string(valid) +
         ", invalid=" + std::to_string(self.records.size() - valid) + ", parallel_jobs=" + debug_option(self.n_jobs) +
         ", progress_bar=" + debug_option(self.progress_bar) + ")";
}

PyResult<PyRef> BatchError_index(const BatchRecordError& self) { return to_python(self.index); }
PyResult<PyRef> BatchError_operation(const BatchRecordError& self) { return to_python(self.operation); }
PyResult<PyRef> BatchError_message(const BatchRecordError& self) { return to_python(self.message_); }
// All the values are text, the index too: record 3 has "3" here, while the `index` attribute gives
// the int 3.
PyResult<PyRef> BatchError_as_dict(const BatchRecordError& self) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return fail(PyError::fetch());
  // Needs a name of its own: the table below holds only a view of it, which would dangle if the
  // string were a temporary.
  const std::string index = std::to_string(self.index);
  const std::pair<const char*, std::string_view> items[] = {
      {"index", index}, {"operation", self.operation}, {"message", self.message_}};
  for (const auto& [key, text] : items) {
    QM_PY_TRY(PyRef value, to_python(text));
    if (PyDict_SetItemString(dict.get(), key, value.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}
// Returns the pair that pickle expects, a callable and its arguments. Their order, index,
// operation, message, is the one batch_error_of parses, so both must change together.
PyResult<PyRef> BatchError___reduce__(const BatchRecordError& self) {
  QM_PY_TRY(PyRef rebuild, module_attribute("_batch_error_of"));
  QM_PY_TRY(PyRef index, to_python(self.index));
  QM_PY_TRY(PyRef operation, to_python(self.operation));
  QM_PY_TRY(PyRef message, to_python(self.message_));
  // PyTuple_Pack takes references of its own, so the local ones are passed with get() and dropped
  // at the end.
  PyRef args = PyRef::steal(PyTuple_Pack(3, index.get(), operation.get(), message.get()));
  if (!args) return fail(PyError::fetch());
  PyRef pair = PyRef::steal(PyTuple_Pack(2, rebuild.get(), args.get()));
  if (!pair) return fail(PyError::fetch());
  return pair;
}
PyResult<std::string> BatchError_tp_repr(const BatchRecordError& self) {
  return "BatchError(index=" + std::to_string(self.index) + ", operation='" + std::string(self.operation) +
         "', message='" + self.message_ + "')";
}

// The parameter classes.
PyResult<facade::BatchParams> BatchParams_tp_new(std::optional<PyObject*> errors, std::optional<std::uint64_t> n_jobs,
                                                 std::optional<bool> progress_bar) {
  // An argument left out becomes a null pointer, and the true lets None through, so both mean
  // Raise.
  QM_PY_TRY(facade::BatchErrorMode mode, extract_batch_error_mode(errors.value_or(nullptr), true));
  return facade::BatchParams{.n_jobs = n_jobs, .errors = mode, .progress_bar = progress_bar};
}
// Gives the enumeration member, not its number, by looking it up by name on the module. The names
// must match those in add_error_modes.
PyResult<PyRef> BatchParams_get_errors(const facade::BatchParams& self) {
  return lookup_module_enum_member_by_name("BatchErrorMode",
                                           self.errors == facade::BatchErrorMode::Keep ? "KEEP" : "RAISE");
}
PyResult<PyRef> BatchParams_get_n_jobs(const facade::BatchParams& self) { return optional_int(self.n_jobs); }
PyResult<PyRef> BatchParams_get_progress_bar(const facade::BatchParams& self) {
  return optional_bool(self.progress_bar);
}

PyResult<BatchQueryParamsValue> BatchQueryParams_tp_new(std::optional<std::uint64_t> n_jobs,
                                                        std::optional<bool> progress_bar,
                                                        std::optional<PyObject*> progress_callback) {
  BatchQueryParamsValue v{.n_jobs = n_jobs, .progress_bar = progress_bar, .progress_callback = {}};
  // None means the same as leaving the callback out: the field stays empty, and the getter returns
  // None.
  if (progress_callback && *progress_callback != Py_None) {
    // Checked at construction, so a wrong object is reported here and not in the middle of a list
    // run.
    if (PyCallable_Check(*progress_callback) == 0)
      return fail(PyError::type_error("progress_callback must be callable"));
    v.progress_callback = DeferredRef(PyRef::borrow(*progress_callback));
  }
  return v;
}
PyResult<PyRef> BatchQueryParams_get_n_jobs(const BatchQueryParamsValue& self) { return optional_int(self.n_jobs); }
PyResult<PyRef> BatchQueryParams_get_progress_bar(const BatchQueryParamsValue& self) {
  return optional_bool(self.progress_bar);
}
PyResult<PyRef> BatchQueryParams_get_progress_callback(const BatchQueryParamsValue& self) {
  // An empty reference has no object to hand out, so it is tested before get() is used.
  if (!self.progress_callback) return none();
  return PyRef::borrow(self.progress_callback.get());
}

}  // namespace bodies

}  // namespace quillmere::py
