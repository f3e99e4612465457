// Python call frame: error values, argument matching with the interpreter-style TypeError texts,
// scalar conversions and the deferred-release queue.
#include "runtime/py_frame.hpp"

#include "runtime/py_once.hpp"

#include <limits>
#include <mutex>
#include <vector>
#include <string>

namespace quillmere::py {

// ---------------------------------------------------------------------------------------------
// Error values

PyError PyError::lazy(PyObject* type, std::string message) {
  PyError e;
  // Only the class and the text are held here; no exception object exists until `normalize` builds
  // one, so an error that is dropped on the way costs no Python call.
  e.type_ = PyRef::borrow(type);
  e.message_ = std::move(message);
  return e;
}

PyError PyError::from_exception(PyRef exception) {
  PyError e;
  // The class is read from the object before the move on the next line empties `exception`.
  e.type_ = PyRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())));
  e.value_ = std::move(exception);
  return e;
}

PyError PyError::fetch() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // Without a type there is no exception to take over, so what else was fetched is dropped and a
  // SystemError stands in. A caller gets a usable error even when a call failed without setting
  // one.
  if (type == nullptr) {
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return lazy(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  // The fetched value may be null or a bare argument instead of an exception object. Normalizing
  // makes it an instance, which the traceback call and `from_exception` both need.
  PyErr_NormalizeException(&type, &value, &traceback);
  // The returned error keeps only the exception object, so the traceback has to be stored on it or
  // it would be lost. `restore` reads it back from there.
  if (traceback != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(traceback);
  Py_DECREF(type);
  return from_exception(PyRef::steal(value));
}

PyObject* PyError::type() const noexcept { return type_.get(); }

PyRef PyError::normalize() {
  // Once the object exists it is handed out again as is, so a cause or note attached to it earlier
  // is kept and repeated calls agree.
  if (value_) return value_;
  if (!PyExceptionClass_Check(type_.get())) {
    type_ = PyRef::borrow(PyExc_TypeError);
    message_ = "exceptions must derive from BaseException";
  }
  // Messages may carry caller text that is not valid UTF-8; replacing bad bytes keeps the error.
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(message_.data(), static_cast<Py_ssize_t>(message_.size()), "replace"));
  PyRef exception = text ? PyRef::steal(PyObject_CallOneArg(type_.get(), text.get())) : PyRef();
  if (!exception) {
    *this = fetch();  // the failure to build the exception replaces it
    return value_;
  }
  message_.clear();
  // The class is taken from the object built, not from the one asked for, because calling a class
  // may return an instance of another one.
  type_ = PyRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())));
  value_ = std::move(exception);
  return value_;
}

void PyError::restore() && {
  // `PyErr_Restore` takes over one reference to each of its three arguments. The traceback getter
  // already gives a new one (or null, which is accepted), `release` gives up the exception's, and
  // the type is borrowed from the object, hence the extra `Py_INCREF`.
  PyRef exception = normalize();
  PyObject* traceback = PyException_GetTraceback(exception.get());
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(exception.get()));
  Py_INCREF(type);
  PyErr_Restore(type, exception.release(), traceback);
}

PyError with_cause(PyError error, PyError cause) {
  // Both errors must be real objects before they can be linked, so lazy ones are built here. The
  // outer error is normalized first and its reference is then moved into the result.
  PyRef outer = error.normalize();
  PyException_SetCause(outer.get(), cause.normalize().release());  // steals the cause
  return PyError::from_exception(std::move(outer));
}

PyError with_note(PyError error, std::string_view note) {
  PyRef exception = error.normalize();
  if (!exception) return error;
  PyRef method = PyRef::steal(PyUnicode_InternFromString("add_note"));
  PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(note.data(), static_cast<Py_ssize_t>(note.size()), "replace"));
  if (method && text) {
    // The vectorcall convention for methods puts the receiver first and counts it, so the 2 covers
    // the exception and the note text.
    PyObject* call_args[] = {exception.get(), text.get()};
    PyRef done = PyRef::steal(PyObject_VectorcallMethod(method.get(), call_args, 2, nullptr));
    if (done) return PyError::from_exception(std::move(exception));
  }
  // Interpreters before 3.11 have no `add_note`; the error goes on without its note.
  PyErr_Clear();
  return PyError::from_exception(std::move(exception));
}

PyError make_argument_error(std::string_view name, PyError error) {
  std::string note = "while processing '";
  note.append(name);
  note.push_back('\'');
  return with_note(std::move(error), note);
}

PyError internal_failure(std::string message) {
  // Derived from BaseException, so that handlers of Exception let a broken invariant pass.
  static OnceCell cell;
  // The class is created through the cell on first need. If that fails, the creation error is
  // cleared and SystemError carries the message instead, so the caller still gets an error to
  // raise.
  PyObject* cls = cell.get_or_create([] {
    return PyErr_NewExceptionWithDoc("quillmere.InternalFailure", "A broken invariant of the binding layer.",
                                     PyExc_BaseException, nullptr);
  });
  if (cls == nullptr) {
    PyErr_Clear();
    cls = PyExc_SystemError;
  }
  return PyError::lazy(cls, std::move(message));
}

std::string type_name_of(PyObject* obj) {
  PyRef name = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
  Py_ssize_t size = 0;
  // A metaclass or class attribute may make `__qualname__` something other than a string, so the
  // type is checked before reading. The text belongs to `name`, which is why the result is copied
  // out with its explicit size.
  const char* text = name && PyUnicode_Check(name.get()) ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
  if (text == nullptr) {
    // This clears a failed attribute lookup as well as a failed UTF-8 conversion. The function
    // runs while another error is being worded, and a leftover pending exception would disturb
    // later calls.
    PyErr_Clear();
    return "<failed to extract type name>";
  }
  return std::string(text, static_cast<std::size_t>(size));
}

PyError not_an_instance(PyObject* obj, std::string_view expected) {
  std::string message;
  if (obj == Py_None) {
    message = "'None' is not an instance of '";
  } else {
    message = "'" + type_name_of(obj) + "' object is not an instance of '";
  }
  message.append(expected);
  message += "'";
  return PyError::type_error(std::move(message));
}

PyError make_borrow_error() { return PyError::runtime_error("Already mutably borrowed"); }
PyError make_borrow_mut_error() { return PyError::runtime_error("Already borrowed"); }

// ---------------------------------------------------------------------------------------------
// Argument matching

namespace {

// A method `open` of class `Store` reads as `Store.open()`, a module function as `open()`. Every
// matching error starts with this text.
std::string display_name(const ArgumentDescription& desc) {
  std::string name;
  if (desc.class_name != nullptr) {
    name = desc.class_name;
    name += '.';
  }
  name += desc.function_name;
  name += "()";
  return name;
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
std::string quoted_names(std::span<const char* const> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2)
        out += " and ";
      else if (i + 1 == names.size())
        out += ", and ";
      else
        out += ", ";
    }
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

std::string plural(std::size_t n, const char* one, const char* many) { return n == 1 ? one : many; }

PyError too_many_positional(const ArgumentDescription& desc, Py_ssize_t given) {
  const std::size_t p = desc.positional.size();
  const std::size_t n = static_cast<std::size_t>(given);
  std::string message = display_name(desc) + " takes ";
  // A fixed count reads "takes 3", while optional parameters give a range: with 3 positional
  // parameters of which 1 is required, 5 given arguments read "takes from 1 to 3 positional
  // arguments but 5 were given".
  if (desc.required_positional == p) {
    message += std::to_string(p);
  } else {
    message += "from " + std::to_string(desc.required_positional) + " to " + std::to_string(p);
  }
  message += " positional arguments but " + std::to_string(n) + " " + plural(n, "was", "were") + " given";
  return PyError::type_error(std::move(message));
}

// A keyword name for a message; names that are not readable text are shown escaped.
std::string keyword_text(PyObject* name) {
  PyRef text = PyUnicode_Check(name) ? PyRef::borrow(name) : PyRef::steal(PyObject_Str(name));
  // Encoding with "backslashreplace" turns a lone surrogate into its escaped form instead of
  // failing, so even a name that has no UTF-8 form can be shown. Only a failing `str()` or
  // encoding ends in "<unprintable>".
  PyRef bytes = text ? PyRef::steal(PyUnicode_AsEncodedString(text.get(), "utf-8", "backslashreplace")) : PyRef();
  if (!bytes) {
    PyErr_Clear();
    return "<unprintable>";
  }
  return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

// Finds the slot of one keyword: keyword-only names first, then positional names, compared as
// UTF-8 bytes. Returns the slot count when the name is unknown.
std::size_t keyword_slot(const ArgumentDescription& desc, std::string_view name) {
  for (std::size_t i = 0; i < desc.keyword_only.size(); ++i) {
    // Keyword-only slots follow the positional ones: with positional `a`, `b` and keyword-only
    // `c`, the name `c` gives slot 2 + 0 = 2, `b` gives 1, and an unknown name gives 3, one past
    // the last slot.
    if (name == desc.keyword_only[i].name) return desc.positional.size() + i;
  }
  for (std::size_t i = 0; i < desc.positional.size(); ++i) {
    if (name == desc.positional[i]) return i;
  }
  return desc.slot_count();
}

// Places keywords into slots that already hold the positional arguments. Call `match` once for
// each keyword and then `finish` once; positional-only names and missing parameters are reported
// only by `finish`. It keeps a reference to the description and a pointer to the caller's slots,
// so both must outlive it.
class KeywordMatcher {
 public:
  KeywordMatcher(const ArgumentDescription& desc, PyObject** slots) : desc_(desc), slots_(slots) {}

  PyResult<void> match(PyObject* name, PyObject* value) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, &size) : nullptr;
    // Covers a key that is no string and a string without a UTF-8 form. Neither can equal a
    // parameter name, so both are reported as unexpected; the conversion error is cleared because
    // the TypeError replaces it.
    if (text == nullptr) {
      PyErr_Clear();
      return fail(PyError::type_error(display_name(desc_) + " got an unexpected keyword argument '" +
                                      keyword_text(name) + "'"));
    }
    const std::string_view key(text, static_cast<std::size_t>(size));
    const std::size_t slot = keyword_slot(desc_, key);
    if (slot == desc_.slot_count()) {
      return fail(
          PyError::type_error(display_name(desc_) + " got an unexpected keyword argument '" + std::string(key) + "'"));
    }
    // The name is only noted and its value is not stored, so that one message can list all such
    // names. An unknown or duplicate keyword met later still fails first, as those return at once.
    if (slot < desc_.positional_only) {
      positional_only_.push_back(desc_.positional[slot]);
      return {};
    }
    // A filled slot means that a positional argument or an earlier keyword took it. For `f(a, b)`
    // called as `f(1, a=2)`, slot 0 already holds 1 and `a` is refused.
    if (slots_[slot] != nullptr) {
      return fail(
          PyError::type_error(display_name(desc_) + " got multiple values for argument '" + std::string(key) + "'"));
    }
    // The slot borrows the value, so the caller's argument array, tuple or dictionary must stay
    // alive while the slots are in use.
    slots_[slot] = value;
    return {};
  }

  PyResult<void> finish(Py_ssize_t nargs) {
    // Checked before missing parameters: a required positional-only parameter given by keyword has
    // left its slot empty, and would otherwise be reported as missing rather than as wrongly
    // passed.
    if (!positional_only_.empty()) {
      return fail(PyError::type_error(
          display_name(desc_) +
          " got some positional-only arguments passed as keyword arguments: " + quoted_names(positional_only_)));
    }
    // With enough positional arguments the required slots are all filled, since required
    // parameters come first. Otherwise keywords may have filled the gap: with `a` and `b`
    // required, `f(1, b=2)` passes, while `f(1)` reports `b`.
    if (static_cast<std::size_t>(nargs) < desc_.required_positional) {
      std::vector<const char*> missing;
      for (std::size_t i = 0; i < desc_.required_positional; ++i) {
        if (slots_[i] == nullptr) missing.push_back(desc_.positional[i]);
      }
      if (!missing.empty()) return fail(missing_error("positional", missing));
    }
    std::vector<const char*> missing;
    for (std::size_t i = 0; i < desc_.keyword_only.size(); ++i) {
      // Keyword-only parameters can be required in any position, so each one is tested. An
      // optional one left out keeps its null slot for the caller to interpret.
      if (desc_.keyword_only[i].required && slots_[desc_.positional.size() + i] == nullptr)
        missing.push_back(desc_.keyword_only[i].name);
    }
    if (!missing.empty()) return fail(missing_error("keyword", missing));
    return {};
  }

 private:
  PyError missing_error(const char* kind, const std::vector<const char*>& names) const {
    return PyError::type_error(display_name(desc_) + " missing " + std::to_string(names.size()) + " required " + kind +
                               " " + plural(names.size(), "argument", "arguments") + ": " + quoted_names(names));
  }

  const ArgumentDescription& desc_;
  PyObject** slots_;
  std::vector<const char*> positional_only_;  // allocates only when such a name is met
};

}  // namespace

PyResult<void> parse_fastcall_arguments(const ArgumentDescription& desc, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames, PyObject** slots) {
  // This must come before the copy below, which writes one slot for each positional argument and
  // would otherwise run into the keyword-only slots or past the array. `nargs` has to be the
  // plain, non-negative count, without vectorcall flag bits.
  if (static_cast<std::size_t>(nargs) > desc.positional.size()) [[unlikely]]
    return fail(too_many_positional(desc, nargs));
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
  const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  if (nkw == 0 && static_cast<std::size_t>(nargs) >= desc.required_positional) {
    // The common call: positional arguments only; only a required keyword-only one can be missing.
    bool complete = true;
    for (const KeywordOnlyParameter& p : desc.keyword_only) complete = complete && !p.required;
    if (complete) return {};
  }
  // Also reached without keywords when a required parameter may be missing; the loop then does
  // nothing and `finish` words the error.
  KeywordMatcher matcher(desc, slots);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    // In a vectorcall the keyword values follow the positional ones in the same array, in the
    // order of `kwnames`: with `nargs` 2, the first keyword's value is `args[2]`.
    QM_PY_TRY_VOID(matcher.match(PyTuple_GET_ITEM(kwnames, k), args[nargs + k]));
  }
  return matcher.finish(nargs);
}

PyResult<void> parse_tuple_dict_arguments(const ArgumentDescription& desc, PyObject* args, PyObject* kwargs,
                                          PyObject** slots) {
  const Py_ssize_t nargs = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
  if (static_cast<std::size_t>(nargs) > desc.positional.size()) [[unlikely]]
    return fail(too_many_positional(desc, nargs));
  // Positional arguments go in before any keyword is matched, because `match` detects duplicates
  // by finding the slot filled.
  for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
  KeywordMatcher matcher(desc, slots);
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // `PyDict_Next` yields borrowed keys and values and requires that the dictionary is not
    // resized during the walk. The first refusal leaves the loop through the macro.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      QM_PY_TRY_VOID(matcher.match(key, value));
    }
  }
  return matcher.finish(nargs);
}

// ---------------------------------------------------------------------------------------------
// Scalar conversions

PyResult<std::string_view> extract_string_argument(PyObject* obj) {
  if (!PyUnicode_Check(obj)) return fail(not_an_instance(obj, "str"));
  Py_ssize_t size = 0;
  // The UTF-8 form is cached inside the string object, so the returned view is valid only while
  // that object lives. The explicit size keeps embedded null characters.
  const char* text = PyUnicode_AsUTF8AndSize(obj, &size);
  if (text == nullptr) return fail(PyError::fetch());  // UnicodeEncodeError for lone surrogates
  return std::string_view(text, static_cast<std::size_t>(size));
}

PyResult<std::string_view> extract_bytes_argument(PyObject* obj) {
  if (!PyBytes_Check(obj)) return fail(not_an_instance(obj, "bytes"));
  return std::string_view(PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
}

PyResult<std::string> extract_owned_string_argument(PyObject* obj) {
  QM_PY_TRY(std::string_view text, extract_string_argument(obj));
  // The copy frees the result from the lifetime of the Python object.
  return std::string(text);
}

namespace {

// A file name as file-system bytes, from a `str` or, when `path_like`, from whatever the file-system
// path protocol turns into one.
PyResult<std::string> file_system_name(PyObject* obj, bool path_like) {
  // With `path_like`, `PyOS_FSPath` calls `__fspath__` and may return a new object, which `path`
  // keeps alive while it is read. It also lets bytes through, and the string check below refuses
  // those.
  PyRef path = path_like ? PyRef::steal(PyOS_FSPath(obj)) : PyRef::borrow(obj);
  if (!path) return fail(PyError::fetch());
  if (!PyUnicode_Check(path.get())) return fail(not_an_instance(path.get(), "str"));
  Py_ssize_t size = 0;
  if (const char* text = PyUnicode_AsUTF8AndSize(path.get(), &size)) {
    return std::string(text, static_cast<std::size_t>(size));
  }
  // A name without a UTF-8 form (undecodable bytes kept as surrogates) still names a file.
  PyErr_Clear();
  PyRef bytes = PyRef::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!bytes) return fail(PyError::fetch());
  return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
}

}  // namespace

PyResult<std::string> extract_path_argument(PyObject* obj) { return file_system_name(obj, true); }

PyResult<std::string> extract_path_text_argument(PyObject* obj) { return file_system_name(obj, false); }

namespace {

bool is_numpy_bool_type(PyTypeObject* type) {
  PyObject* t = reinterpret_cast<PyObject*>(type);
  PyRef module = PyRef::steal(PyObject_GetAttrString(t, "__module__"));
  PyRef name = module ? PyRef::steal(PyObject_GetAttrString(t, "__name__")) : PyRef();
  if (!name) {
    PyErr_Clear();
    return false;
  }
  // The returned view points into the string object, so it may be used only while `module` and
  // `name` are alive, as they are to the end of this function. Anything unreadable becomes an
  // empty view, which matches no name below.
  auto text = [](PyObject* o) -> std::string_view {
    Py_ssize_t size = 0;
    const char* s = PyUnicode_Check(o) ? PyUnicode_AsUTF8AndSize(o, &size) : nullptr;
    if (s == nullptr) {
      PyErr_Clear();
      return {};
    }
    return {s, static_cast<std::size_t>(size)};
  };
  const std::string_view type_name = text(name.get());
  // NumPy's boolean scalar type is named `bool_` or `bool` depending on the NumPy version.
  // Comparing names recognizes it without importing NumPy.
  return text(module.get()) == "numpy" && (type_name == "bool_" || type_name == "bool");
}

// Windows' C long is 32 bits, and the conversions that read one refuse what it cannot hold.
PyResult<long> extract_c_long(PyObject* obj) {
  const long value = PyLong_AsLong(obj);
  // -1 is both a valid value and the error mark, so only a pending exception tells the two apart.
  // The other numeric extractors rely on the same test.
  if (value == -1 && PyErr_Occurred()) return fail(PyError::fetch());
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return fail(PyError::overflow_error("Python int too large to convert to C long"));
  return value;
}

PyError narrow_overflow() { return PyError::overflow_error("out of range integral type conversion attempted"); }

}  // namespace

PyResult<bool> extract_bool_argument(PyObject* obj) {
  // Identity is enough, as True and False are single objects and `bool` cannot be subclassed.
  // Integers such as 1 and 0 fall through to the TypeError.
  if (obj == Py_True) return true;
  if (obj == Py_False) return false;
  PyTypeObject* type = Py_TYPE(obj);
  if (obj != Py_None && is_numpy_bool_type(type)) {
    if (type->tp_as_number == nullptr || type->tp_as_number->nb_bool == nullptr) {
      return fail(
          PyError::type_error("object of type '" + type_name_of(obj) + "' does not define a '__bool__' conversion"));
    }
    // The slot returns 1, 0, or -1 with an exception set, so the negative case must be handled
    // before the result is read as a truth value.
    const int truth = type->tp_as_number->nb_bool(obj);
    if (truth < 0) return fail(PyError::fetch());
    return truth != 0;
  }
  return fail(not_an_instance(obj, "bool"));
}

PyResult<std::uint64_t> extract_u64_argument(PyObject* obj) {
  PyRef index;
  // `PyLong_AsUnsignedLongLong` accepts only real integers, so other objects go through
  // `__index__` first; a float has none and is refused. `index` owns the converted integer until
  // the function returns, as `obj` then points into it.
  if (!PyLong_Check(obj)) {
    index = PyRef::steal(PyNumber_Index(obj));
    if (!index) return fail(PyError::fetch());
    obj = index.get();
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(obj);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fail(PyError::fetch());
  return static_cast<std::uint64_t>(value);
}

PyResult<std::uint32_t> extract_u32_argument(PyObject* obj) {
  QM_PY_TRY(std::uint64_t value, extract_u64_argument(obj));
  // The full 64-bit value is read first and narrowed after the check: 5000000000 fits 64 bits but
  // not 32 and is refused here, while a negative number has already failed in the 64-bit step.
  if (value > std::numeric_limits<std::uint32_t>::max()) return fail(narrow_overflow());
  return static_cast<std::uint32_t>(value);
}

PyResult<std::uint16_t> extract_u16_argument(PyObject* obj) {
  QM_PY_TRY(long value, extract_c_long(obj));
  if (value < 0 || value > std::numeric_limits<std::uint16_t>::max()) return fail(narrow_overflow());
  return static_cast<std::uint16_t>(value);
}

PyResult<std::uint8_t> extract_u8_argument(PyObject* obj) {
  QM_PY_TRY(long value, extract_c_long(obj));
  // Two different overflow texts are possible: 300 fits a 32-bit long and fails here as out of
  // range, while 3000000000 already fails in `extract_c_long` as too large for a C long.
  if (value < 0 || value > std::numeric_limits<std::uint8_t>::max()) return fail(narrow_overflow());
  return static_cast<std::uint8_t>(value);
}

PyResult<std::int8_t> extract_i8_argument(PyObject* obj) {
  QM_PY_TRY(long value, extract_c_long(obj));
  if (value < std::numeric_limits<std::int8_t>::min() || value > std::numeric_limits<std::int8_t>::max())
    return fail(narrow_overflow());
  return static_cast<std::int8_t>(value);
}

PyResult<std::int32_t> extract_i32_argument(PyObject* obj) {
  QM_PY_TRY(long value, extract_c_long(obj));
  // The cast loses nothing, because `extract_c_long` has already refused values outside 32 bits.
  return static_cast<std::int32_t>(value);
}

PyResult<std::int64_t> extract_i64_argument(PyObject* obj) {
  const long long value = PyLong_AsLongLong(obj);
  if (value == -1 && PyErr_Occurred()) return fail(PyError::fetch());
  return static_cast<std::int64_t>(value);
}

PyResult<double> extract_f64_argument(PyObject* obj) {
  // Exact floats are read directly, with no error to check. Other objects, float subclasses
  // included, go through the conversion, which may run their `__float__` or `__index__`.
  if (PyFloat_CheckExact(obj)) return PyFloat_AS_DOUBLE(obj);
  const double value = PyFloat_AsDouble(obj);
  if (value == -1.0 && PyErr_Occurred()) return fail(PyError::fetch());
  return value;
}

// ---------------------------------------------------------------------------------------------
// Results

namespace {
// Takes ownership of the new reference a C API constructor returned, or turns its null into the
// exception it left pending.
PyResult<PyRef> new_or_fetch(PyObject* obj) {
  if (obj == nullptr) return fail(PyError::fetch());
  return PyRef::steal(obj);
}
}  // namespace

PyResult<PyRef> to_python(bool value) { return PyRef::borrow(value ? Py_True : Py_False); }
PyResult<PyRef> to_python(double value) { return new_or_fetch(PyFloat_FromDouble(value)); }
PyResult<PyRef> to_python(std::string_view text) {
  return new_or_fetch(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}
PyResult<PyRef> to_python_signed(long long value) { return new_or_fetch(PyLong_FromLongLong(value)); }
PyResult<PyRef> to_python_unsigned(unsigned long long value) {
  return new_or_fetch(PyLong_FromUnsignedLongLong(value));
}
PyResult<PyRef> none() { return PyRef::borrow(Py_None); }

// ---------------------------------------------------------------------------------------------
// The interpreter lock and the deferred-release queue

namespace detail {
thread_local int t_lock_depth = 0;
std::atomic<bool> g_releases_pending{false};  // lets wrapper entry skip the lock when nothing is queued
std::atomic<bool> g_warnings_pending{false};  // lets wrapper exit skip the lock when nothing was warned
}  // namespace detail

namespace {

struct PendingReleases {
  std::mutex lock;
  std::vector<PyObject*> objects;
};

PendingReleases& pending() {
  static PendingReleases* queue = new PendingReleases;  // outlives every thread that may queue
  return *queue;
}

}  // namespace

// The depth is set to 0 before the lock is given up, so a reference dropped by this thread
// meanwhile is queued by `release_reference` instead of being released without the lock.
GilRelease::GilRelease() noexcept : state_(nullptr), depth_(std::exchange(detail::t_lock_depth, 0)) {
  state_ = PyEval_SaveThread();
}
GilRelease::~GilRelease() {
  // The lock is taken back before the depth is restored, so a positive depth is never in force
  // while the thread is without it.
  PyEval_RestoreThread(state_);
  detail::t_lock_depth = depth_;
}

void release_reference(PyObject* obj) noexcept {
  // The depth counts marked frames, so a thread that holds the lock without a `LockHeld` also
  // takes the queue path, which only delays the release.
  if (detail::t_lock_depth > 0) {
    Py_DECREF(obj);
    return;
  }
  PendingReleases& queue = pending();
  std::lock_guard guard(queue.lock);
  try {
    queue.objects.push_back(obj);
  } catch (...) {
    // Without room to queue it the reference is kept: a leak, never a release without the lock.
    return;
  }
  // Set while the mutex is still held, as the drain clears it under the same mutex. The flag and
  // the queue thus change together, and an entry cannot be left behind with the flag down.
  detail::g_releases_pending.store(true, std::memory_order_release);
}

void detail::drain_pending_releases_slow() noexcept {
  PendingReleases& queue = pending();
  std::vector<PyObject*> taken;
  {
    std::lock_guard guard(queue.lock);
    // Swapping takes the whole queue in one short step without allocating. References queued after
    // this go into the emptied vector, raise the flag again and wait for the next drain.
    taken.swap(queue.objects);
    g_releases_pending.store(false, std::memory_order_relaxed);
  }
  // Released after leaving the lock: a deallocator may run Python code that queues again.
  for (PyObject* obj : taken) Py_DECREF(obj);
}

// ---------------------------------------------------------------------------------------------
// Warnings of the core

namespace {

struct KeptWarnings {
  std::mutex lock;
  std::vector<std::string> lines;
};

KeptWarnings& kept_warnings() {
  static KeptWarnings* kept = new KeptWarnings;  // outlives every thread that may warn
  return *kept;
}

}  // namespace

void queue_core_warning(std::string_view line) noexcept {
  KeptWarnings& kept = kept_warnings();
  std::lock_guard guard(kept.lock);
  try {
    kept.lines.emplace_back(line);
  } catch (...) {
    return;  // without room the line is lost, as a failed write to standard error would be
  }
  // Raised only after the line is stored and with the mutex held, so that a wrapper seeing the
  // flag finds the line once it gets the mutex.
  detail::g_warnings_pending.store(true, std::memory_order_release);
}

bool raise_core_warnings() noexcept {
  std::vector<std::string> lines;
  {
    KeptWarnings& kept = kept_warnings();
    std::lock_guard guard(kept.lock);
    // The mutex is held only for the swap. Raising a warning can run Python code, which may call a
    // wrapper and queue another line; doing that with the mutex held would block the thread on
    // itself.
    lines.swap(kept.lines);
    detail::g_warnings_pending.store(false, std::memory_order_relaxed);
  }
  // Every line is one warning, a repeated line too: each stands for one thing the call met (an
  // entry, a record), and the warnings filters, not this loop, decide what the caller sees.
  for (const std::string& line : lines) {
    // Lines may carry bytes of the caller's input; the warning shows them as text either way.
    PyRef text = PyRef::steal(PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "replace"));
    const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
    // The first failure ends the loop with its exception pending, and the lines after it are
    // dropped with the local vector. Stack level 1 attributes the warning to the Python code
    // making the call.
    if (utf8 == nullptr || PyErr_WarnEx(PyExc_RuntimeWarning, utf8, 1) < 0) return false;
  }
  return true;
}

}  // namespace quillmere::py
