// Argument extractors: instances of module classes (with the shared or exclusive borrow of mutable ones),
// sequences, the list of optional file names, lists of instances and the text dictionary.
#pragma once

#include "runtime/py_class.hpp"

#include <array>
#include <map>

namespace quillmere::py {

/// The holder of one class-instance argument: the object (borrowed from the call's argument slot,
/// so valid for the call) and, for a mutable class, the shared borrow taken on it. The library
/// reads the value in place; nothing is copied.
template <class C>
class ClassArg {
 public:
  ClassArg() noexcept = default;
  ClassArg(ClassArg&& o) noexcept : inst_(std::exchange(o.inst_, nullptr)) {}
  ClassArg& operator=(ClassArg&& o) noexcept {
    if (this != &o) {
      release();
      inst_ = std::exchange(o.inst_, nullptr);
    }
    return *this;
  }
  ~ClassArg() { release(); }

  /// Fills the holder, releasing a borrow it already held first; for a mutable class the holder
  /// takes over the shared borrow the caller took on `obj`.
  void reset(PyObject* obj) noexcept {
    release();
    inst_ = as_instance<C>(obj);
  }
  bool has_value() const noexcept { return inst_ != nullptr; }
  const typename C::value_type& operator*() const noexcept { return inst_->value; }
  const typename C::value_type* operator->() const noexcept { return &inst_->value; }
  PyObject* object() const noexcept { return reinterpret_cast<PyObject*>(inst_); }

 private:
  void release() noexcept {
    if constexpr (C::is_mutable) {
      if (inst_ != nullptr) inst_->flag.release_shared();
    }
    inst_ = nullptr;
  }
  Instance<C>* inst_ = nullptr;
};

/// The instance test of the family and, for a mutable class, a shared borrow. The refusal is
/// returned bare: the generated wrappers pass it through `make_argument_error`; operator slots
/// answer NotImplemented instead.
template <class C>
PyResult<ClassArg<C>> extract_class_argument(PyObject* obj) {
  QM_PY_TRY(bool ok, is_instance<C>(obj));
  if (!ok) return fail(not_an_instance(obj, C::cell().description().name));
  if constexpr (C::is_mutable) {
    if (!as_instance<C>(obj)->flag.try_shared()) return fail(make_borrow_error());
  }
  ClassArg<C> holder;
  holder.reset(obj);
  return holder;
}

/// The holder of one argument borrowed exclusively for the call (an object the library writes,
/// such as a fingerprint's additional output); the borrow is released when the holder goes.
template <class C>
class ClassMutArg {
  static_assert(C::is_mutable, "only mutable classes are borrowed exclusively");

 public:
  ClassMutArg() noexcept = default;
  ClassMutArg(ClassMutArg&& o) noexcept : inst_(std::exchange(o.inst_, nullptr)) {}
  ClassMutArg& operator=(ClassMutArg&& o) noexcept {
    if (this != &o) {
      release();
      inst_ = std::exchange(o.inst_, nullptr);
    }
    return *this;
  }
  ~ClassMutArg() { release(); }

  /// Takes over the exclusive borrow the caller took on `obj`.
  void reset(PyObject* obj) noexcept {
    release();
    inst_ = as_instance<C>(obj);
  }
  typename C::value_type& operator*() const noexcept { return inst_->value; }
  typename C::value_type* operator->() const noexcept { return &inst_->value; }

 private:
  void release() noexcept {
    if (inst_ != nullptr) inst_->flag.release_exclusive();
    inst_ = nullptr;
  }
  Instance<C>* inst_ = nullptr;
};

/// The instance test of the family and the exclusive borrow: an object borrowed in any way is
/// refused with "Already borrowed".
template <class C>
PyResult<ClassMutArg<C>> extract_class_mut_argument(PyObject* obj) {
  QM_PY_TRY(bool ok, is_instance<C>(obj));
  if (!ok) return fail(not_an_instance(obj, C::cell().description().name));
  if (!as_instance<C>(obj)->flag.try_exclusive()) return fail(make_borrow_mut_error());
  ClassMutArg<C> holder;
  holder.reset(obj);
  return holder;
}

// ---------------------------------------------------------------------------------------------
// Sequences

/// Steps 1 to 3 of the sequence rule: refuses a `str` and non-sequences and returns the length to
/// reserve (0 when the object cannot tell).
PyResult<std::size_t> check_sequence(PyObject* obj);
/// A sequence of exactly three numbers (a position or an offset); a failure is labelled `argument`.
PyResult<std::array<double, 3>> extract_xyz_argument(PyObject* obj, const char* argument);

/// Reads a list argument: any object with the sequence protocol except `str`; items in iteration
/// order, each converted by `item`, the first refusal (or iteration error) unchanged.
template <class T, class F>
PyResult<std::vector<T>> extract_sequence(PyObject* obj, F&& item) {
  QM_PY_TRY(std::size_t expected, check_sequence(obj));
  std::vector<T> out;
  out.reserve(expected);
  PyRef iter = PyRef::steal(PyObject_GetIter(obj));
  if (!iter) return fail(PyError::fetch());
  while (PyRef next = PyRef::steal(PyIter_Next(iter.get()))) {
    QM_PY_TRY(T value, item(next));
    out.push_back(std::move(value));
  }
  if (PyErr_Occurred()) return fail(PyError::fetch());
  return out;
}

/// A list of scalars, each read by `Item` (for example `&extract_u64_argument`).
template <auto Item>
auto extract_list_argument(PyObject* obj) {
  using T = typename decltype(Item(obj))::value_type;
  return extract_sequence<T>(obj, [](const PyRef& o) { return Item(o.get()); });
}

/// `filenames`: None gives absent; otherwise every item is a `str` or None (an absent entry that
/// keeps its place).
PyResult<std::optional<std::vector<std::optional<std::string>>>> extract_str_list_argument(PyObject* obj);

/// A list of instances of a class; the list keeps a new reference to each item.
template <class C>
PyResult<std::vector<PyRef>> extract_class_list_argument(PyObject* obj) {
  return extract_sequence<PyRef>(obj, [](const PyRef& o) -> PyResult<PyRef> {
    QM_PY_TRY(bool ok, is_instance<C>(o.get()));
    if (!ok) return fail(not_an_instance(o.get(), C::cell().description().name));
    return o;
  });
}

/// Text to text, ordered by byte-wise key comparison.
using StringMap = std::map<std::string, std::string>;

/// `replacements`: None gives absent; otherwise a `dict` (or subclass, read from its own storage)
/// whose keys and values are all `str`.
PyResult<std::optional<StringMap>> extract_string_map_argument(PyObject* obj);

}  // namespace quillmere::py
