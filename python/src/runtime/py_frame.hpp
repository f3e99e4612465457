// Python call frame: error values at the boundary, argument descriptions and matching, scalar
// conversions, borrow counters, the deferred-release queue and the wrapper road every callable runs.
#pragma once

#include "runtime/py_ref.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillmere::py {

// ---------------------------------------------------------------------------------------------
// Error values

/// An exception on its way to the interpreter. Most errors start lazy (class plus message) and
/// become an exception object only when raised or when something must be attached to them.
class PyError {
 public:
  /// A lazy error of `type` (kept alive) whose single argument is `message` (UTF-8).
  static PyError lazy(PyObject* type, std::string message);
  static PyError type_error(std::string message) { return lazy(PyExc_TypeError, std::move(message)); }
  static PyError value_error(std::string message) { return lazy(PyExc_ValueError, std::move(message)); }
  static PyError runtime_error(std::string message) { return lazy(PyExc_RuntimeError, std::move(message)); }
  static PyError overflow_error(std::string message) { return lazy(PyExc_OverflowError, std::move(message)); }
  static PyError attribute_error(std::string message) { return lazy(PyExc_AttributeError, std::move(message)); }
  /// An exception object that already exists.
  static PyError from_exception(PyRef exception);
  /// Takes the interpreter's pending exception. When the interpreter reported failure with nothing
  /// pending, the error is SystemError "attempted to fetch exception but none was set".
  static PyError fetch();

  /// The exception class (borrowed).
  PyObject* type() const noexcept;

  /// Builds the exception object if needed and returns a new reference to it. A lazy error whose
  /// class is not an exception class becomes TypeError "exceptions must derive from BaseException".
  PyRef normalize();
  /// Sets the interpreter's pending exception.
  void restore() &&;

 private:
  PyRef type_;
  PyRef value_;
  std::string message_;
};

template <class T>
using PyResult = std::expected<T, PyError>;

inline std::unexpected<PyError> fail(PyError e) { return std::unexpected(std::move(e)); }

/// Builds a failure out of line, keeping the error's construction off the inlined fast path.
[[gnu::noinline, gnu::cold]] inline std::unexpected<PyError> cold_failure(PyError (*make)()) {
  return std::unexpected(make());
}

#define QM_PY_CAT_(a, b) a##b
#define QM_PY_CAT(a, b) QM_PY_CAT_(a, b)
/// Early return of a failed PyResult; `decl` may declare a new variable or name an existing one.
#define QM_PY_TRY(decl, expr) QM_PY_TRY_(QM_PY_CAT(qm_py_r_, __COUNTER__), decl, expr)
#define QM_PY_TRY_(r, decl, expr)                 \
  auto r = (expr);                                \
  if (!r) [[unlikely]]                            \
    return std::unexpected(std::move(r).error()); \
  decl = *std::move(r)
#define QM_PY_TRY_VOID(expr) QM_PY_TRY_VOID_(QM_PY_CAT(qm_py_r_, __COUNTER__), expr)
#define QM_PY_TRY_VOID_(r, expr) \
  auto r = (expr);               \
  if (!r) [[unlikely]]           \
  return std::unexpected(std::move(r).error())

/// Sets `cause` as the `__cause__` of `error` (both normalised) and returns `error`.
PyError with_cause(PyError error, PyError cause);

/// `error` with `note` attached as an exception note (shown below the message in a traceback) where
/// the interpreter supports them (3.11 and later): the place to say what the user gave and what to
/// change, where the message itself is a fixed text. Best effort, like the note of an argument.
PyError with_note(PyError error, std::string_view note);

/// The error of a refused argument, named `name`: the refusal with the note
/// "while processing '{name}'" attached where the interpreter supports exception notes (3.11 and
/// later). The note is best effort: whatever attaching it does, the refusal itself is returned.
PyError make_argument_error(std::string_view name, PyError error);

/// A broken invariant of the binding layer; ends the current call.
PyError internal_failure(std::string message);

/// The `__qualname__` of the object's type, or "<failed to extract type name>".
std::string type_name_of(PyObject* obj);

/// TypeError "'{type}' object is not an instance of '{expected}'", or
/// "'None' is not an instance of '{expected}'" for None.
PyError not_an_instance(PyObject* obj, std::string_view expected);

// ---------------------------------------------------------------------------------------------
// Borrow counters of mutable instances

/// 0 free, n > 0 shared borrows held, -1 one exclusive borrow held. Never waits: a conflict is
/// refused, since it can only come from Python code running during a borrow (a callback, or
/// another thread while a call has released the interpreter lock).
///
/// Every change happens with the interpreter lock held: a call that releases the lock keeps its
/// borrows and gives them back only after taking the lock again. So no two changes can overlap,
/// and an atomic load followed by an atomic store decides exactly as a compare-and-swap would,
/// without the locked instructions that would otherwise be most of a trivial call's cost.
class BorrowFlag {
 public:
  bool try_shared() noexcept {
    const std::int64_t seen = value_.load(std::memory_order_relaxed);
    if (seen == -1) return false;
    value_.store(seen + 1, std::memory_order_relaxed);
    return true;
  }
  void release_shared() noexcept {
    value_.store(value_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  }
  bool try_exclusive() noexcept {
    if (value_.load(std::memory_order_relaxed) != 0) return false;
    value_.store(-1, std::memory_order_relaxed);
    return true;
  }
  void release_exclusive() noexcept { value_.store(0, std::memory_order_relaxed); }
  std::int64_t load() const noexcept { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_{0};
};

/// RuntimeError "Already mutably borrowed": a shared borrow met an exclusive one.
PyError make_borrow_error();
/// RuntimeError "Already borrowed": an exclusive borrow met a borrow of any kind.
PyError make_borrow_mut_error();

// ---------------------------------------------------------------------------------------------
// Argument descriptions and matching

struct KeywordOnlyParameter {
  const char* name;
  bool required;
};

/// The static description of one callable's parameters. Slots are numbered positional
/// parameters first, then keyword-only ones.
struct ArgumentDescription {
  const char* class_name;  // nullptr for module functions
  const char* function_name;
  std::span<const char* const> positional;
  std::size_t positional_only;
  std::size_t required_positional;
  std::span<const KeywordOnlyParameter> keyword_only;

  std::size_t slot_count() const noexcept { return positional.size() + keyword_only.size(); }
};

/// Matches a vectorcall argument array against `desc`, filling `slots` (borrowed references,
/// nullptr where nothing was passed). `slots` holds `desc.slot_count()` entries, all nullptr.
PyResult<void> parse_fastcall_arguments(const ArgumentDescription& desc, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames, PyObject** slots);
/// The same for an argument tuple and keyword dictionary (constructors).
PyResult<void> parse_tuple_dict_arguments(const ArgumentDescription& desc, PyObject* args, PyObject* kwargs,
                                          PyObject** slots);

// ---------------------------------------------------------------------------------------------
// Scalar conversions

/// A `str` (or subclass) as UTF-8 borrowed from the object for the call.
PyResult<std::string_view> extract_string_argument(PyObject* obj);
PyResult<std::string> extract_owned_string_argument(PyObject* obj);
/// A `bytes` object (or subclass) borrowed for the call; `bytearray` and `memoryview` are refused.
PyResult<std::string_view> extract_bytes_argument(PyObject* obj);
/// A path-like object (`str`, or `__fspath__` giving one) as file-system bytes: its UTF-8 form, or,
/// for a text without one (undecodable bytes kept as surrogates), the file-system encoding's form.
/// Bytes are refused as any other object that is no text.
PyResult<std::string> extract_path_argument(PyObject* obj);
/// A path given as plain text: a `str` only, refused otherwise as a text argument is (a `pathlib.Path`
/// included), and read into file-system bytes as `extract_path_argument` reads one.
PyResult<std::string> extract_path_text_argument(PyObject* obj);
/// Exactly True or False, or a NumPy boolean scalar.
PyResult<bool> extract_bool_argument(PyObject* obj);
PyResult<std::uint64_t> extract_u64_argument(PyObject* obj);
PyResult<std::uint32_t> extract_u32_argument(PyObject* obj);
PyResult<std::uint16_t> extract_u16_argument(PyObject* obj);
PyResult<std::uint8_t> extract_u8_argument(PyObject* obj);
PyResult<std::int8_t> extract_i8_argument(PyObject* obj);
PyResult<std::int32_t> extract_i32_argument(PyObject* obj);
PyResult<std::int64_t> extract_i64_argument(PyObject* obj);
PyResult<double> extract_f64_argument(PyObject* obj);
/// Any object, borrowed for the call.
inline PyResult<PyObject*> extract_object_argument(PyObject* obj) { return obj; }

/// Runs one extractor on a given argument; a refusal goes through `make_argument_error`.
template <auto Extract>
[[gnu::always_inline]] inline auto convert_argument(PyObject* obj, const char* name) -> decltype(Extract(obj)) {
  auto r = Extract(obj);
  if (!r) [[unlikely]]
    return std::unexpected(make_argument_error(name, std::move(r).error()));
  return r;
}

// ---------------------------------------------------------------------------------------------
// Results

inline PyResult<PyRef> to_python(PyRef obj) { return obj; }
PyResult<PyRef> to_python(bool value);
PyResult<PyRef> to_python(double value);
PyResult<PyRef> to_python(std::string_view text);
inline PyResult<PyRef> to_python(const std::string& text) { return to_python(std::string_view(text)); }
inline PyResult<PyRef> to_python(const char* text) { return to_python(std::string_view(text)); }
PyResult<PyRef> to_python_signed(long long value);
PyResult<PyRef> to_python_unsigned(unsigned long long value);
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
PyResult<PyRef> to_python(T value) {
  if constexpr (std::is_signed_v<T>)
    return to_python_signed(value);
  else
    return to_python_unsigned(value);
}
PyResult<PyRef> none();
// Declared before any is defined, so that containers of containers find each other.
template <class T>
PyResult<PyRef> to_python(const std::optional<T>& value);
template <class T>
PyResult<PyRef> to_python(const std::vector<T>& items);
template <class K, class V>
PyResult<PyRef> to_python(const std::map<K, V>& map);

template <class T>
PyResult<PyRef> to_python(const std::optional<T>& value) {
  if (!value) return none();
  return to_python(*value);
}
template <class T>
PyResult<PyRef> to_python(const std::vector<T>& items) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < items.size(); ++i) {
    QM_PY_TRY(PyRef item, to_python(items[i]));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}
/// An ordered map becomes a new dict filled in ascending key order.
template <class K, class V>
PyResult<PyRef> to_python(const std::map<K, V>& map) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return fail(PyError::fetch());
  for (const auto& [key, value] : map) {
    QM_PY_TRY(PyRef k, to_python(key));
    QM_PY_TRY(PyRef v, to_python(value));
    if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}
/// Converts what a body returned: a value by the rules above, `void` as None.
template <class T>
PyResult<PyRef> into_python(PyResult<T>&& result) {
  if (!result) return std::unexpected(std::move(result).error());
  if constexpr (std::is_void_v<T>)
    return none();
  else
    return to_python(std::move(*result));
}

// ---------------------------------------------------------------------------------------------
// The interpreter lock and the deferred-release queue

namespace detail {
// Initial-exec TLS: every wrapper touches it twice, and the general model costs a call each time.
[[gnu::tls_model("initial-exec")]] extern thread_local int t_lock_depth;
extern std::atomic<bool> g_releases_pending;
void drain_pending_releases_slow() noexcept;
extern std::atomic<bool> g_warnings_pending;
}  // namespace detail

/// How many frames of this thread hold the interpreter lock; 0 on threads without it.
inline int interpreter_lock_depth() noexcept { return detail::t_lock_depth; }

/// Marks the current thread as holding the interpreter lock for its lifetime (wrappers,
/// deallocators, module execution).
class LockHeld {
 public:
  LockHeld() noexcept { ++detail::t_lock_depth; }
  ~LockHeld() { --detail::t_lock_depth; }
  LockHeld(const LockHeld&) = delete;
  LockHeld& operator=(const LockHeld&) = delete;
};

/// Releases the interpreter lock for its lifetime; no Python object may be touched meanwhile.
class GilRelease {
 public:
  GilRelease() noexcept;
  ~GilRelease();
  GilRelease(const GilRelease&) = delete;
  GilRelease& operator=(const GilRelease&) = delete;

 private:
  PyThreadState* state_;
  int depth_;
};

/// `read()` run with the interpreter lock released, for reads that may wait on a pipe or device
/// that another thread of the process feeds; `read` touches no Python object.
template <class Read>
auto without_interpreter_lock(Read&& read) {
  GilRelease released;
  return read();
}

/// Drops one reference: at once on a thread that holds the interpreter lock, otherwise queued
/// for the next wrapper entry on any thread.
void release_reference(PyObject* obj) noexcept;
/// Releases every queued reference; called on every wrapper entry.
inline void drain_pending_releases() noexcept {
  if (detail::g_releases_pending.load(std::memory_order_acquire)) [[unlikely]]
    detail::drain_pending_releases_slow();
}

/// An owned reference that may be dropped on a worker thread (callbacks held by records that
/// worker code copies or destroys).
class DeferredRef {
 public:
  DeferredRef() noexcept = default;
  explicit DeferredRef(PyRef ref) noexcept : p_(ref.release()) {}
  DeferredRef(const DeferredRef& o) = delete;
  DeferredRef(DeferredRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  DeferredRef& operator=(DeferredRef o) noexcept {
    PyObject* old = std::exchange(p_, std::exchange(o.p_, nullptr));
    if (old != nullptr) release_reference(old);
    return *this;
  }
  ~DeferredRef() {
    if (p_ != nullptr) release_reference(p_);
  }
  PyObject* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The wrapper road

/// Steps 1 and 8 of every wrapper: marks the lock as held and drains the release queue.
class CallScope {
 public:
  CallScope() noexcept { drain_pending_releases(); }

 private:
  LockHeld held_;
};

// ---------------------------------------------------------------------------------------------
// Warnings of the core

/// The sink the module installs for `platform::warn`: lines are kept, from any thread, until the
/// wrapper that is running (or the next one) raises them as Python warnings.
void queue_core_warning(std::string_view line) noexcept;

/// Raises every kept line as a `RuntimeWarning` at the caller's line, in the order kept.
/// False when the warning machinery raised (a filter that turns warnings into errors): that
/// exception is then set.
[[nodiscard]] bool raise_core_warnings() noexcept;

/// Step 7 of a wrapper whose body has run: the warnings it left, before its own outcome is handed
/// over. A raised warning replaces a successful result; a failed call keeps its own error.
inline bool raise_core_warnings_of_call(bool succeeded) noexcept {
  if (!detail::g_warnings_pending.load(std::memory_order_acquire)) [[likely]]
    return true;
  if (raise_core_warnings()) return true;
  if (!succeeded) PyErr_Clear();
  return !succeeded;
}

/// Runs `body` so that no C++ exception reaches the interpreter.
template <class R, class F>
R guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail(PyError::lazy(PyExc_MemoryError, ""));
  } catch (...) {
    return fail(internal_failure("internal C++ exception"));
  }
}

/// A wrapper returning an object: the new reference, or nullptr with the exception set.
template <class F>
PyObject* run_call(F&& body) noexcept {
  CallScope scope;
  PyResult<PyRef> result = guarded<PyResult<PyRef>>(body);
  if (!raise_core_warnings_of_call(result.has_value())) return nullptr;
  if (!result) [[unlikely]] {
    std::move(result).error().restore();
    return nullptr;
  }
  return result->release();
}

/// A wrapper returning a status (setters, integer slots): `ok` on success, -1 on failure.
template <class T, class F>
T run_status_call(F&& body, T failed) noexcept {
  CallScope scope;
  PyResult<T> result = guarded<PyResult<T>>(body);
  if (!raise_core_warnings_of_call(result.has_value())) return failed;
  if (!result) [[unlikely]] {
    std::move(result).error().restore();
    return failed;
  }
  return *result;
}

}  // namespace quillmere::py
