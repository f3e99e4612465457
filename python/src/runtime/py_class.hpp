// Module classes: static class descriptions, type objects built from them once per process,
// instance layout with the borrow counter, instance creation, class registration and the slot
// adapters the generated tables install.
#pragma once

#include "runtime/py_frame.hpp"

#include <memory>
#include <string>
#include <new>
#include <thread>

namespace quillmere::py {

// ---------------------------------------------------------------------------------------------
// Static descriptions

struct GetterRecord {
  const char* name;
  getter get;
  const char* doc;
};

struct SetterRecord {
  const char* name;
  setter set;
  const char* doc;
};

/// A class attribute: its value is made once, when the class's type object is first requested.
struct ClassAttributeRecord {
  const char* name;
  PyResult<PyRef> (*make)();
};

struct ClassItems {
  std::span<const PyMethodDef> methods;
  std::span<const GetterRecord> getters;
  std::span<const SetterRecord> setters;
  std::span<const ClassAttributeRecord> attributes;
  std::span<const PyType_Slot> slots;
};

/// One static record per class.
struct ClassDescription {
  const char* name;
  const char* module;  // nullptr: the interpreter's default module name, "builtins"
  const char* doc;     // "" for none; a constructor's text signature starts it
  destructor dealloc;
  ClassItems generated;  // items that follow from the class's kind (enumeration members, ...)
  ClassItems declared;   // the class's own methods, properties, attributes and slots
  Py_ssize_t basic_size;
  bool gc;  // takes part in cyclic garbage collection (classes holding Python objects)
};

/// Builds a new type object from a description; the interpreter's error on failure. The method,
/// property and name records it points into are allocated for the life of the process.
PyResult<PyTypeObject*> create_class_type(const ClassDescription& desc);

/// The process-wide one-time cell of one class's type object.
class ClassCell {
 public:
  explicit ClassCell(const ClassDescription& desc) noexcept : desc_(desc) {}
  ClassCell(const ClassCell&) = delete;
  ClassCell& operator=(const ClassCell&) = delete;

  /// The type object, created with its class attributes on the first request. A request made
  /// while this thread is filling the class attributes gets the bare type object at once.
  /// Failures are RuntimeError "An error occurred while initializing class {}" with the inner
  /// error as cause; the cell then stays unfinished and a later request tries again.
  PyResult<PyTypeObject*> get();
  /// The type object if it exists (finished or not).
  PyTypeObject* peek() const noexcept { return type_.load(std::memory_order_acquire); }
  const ClassDescription& description() const noexcept { return desc_; }

 private:
  PyResult<void> fill_class_attributes(PyTypeObject* type);

  const ClassDescription& desc_;
  std::atomic<PyTypeObject*> type_{nullptr};
  std::atomic<bool> finished_{false};
  std::vector<std::thread::id> filling_;  // guarded by the interpreter lock
};

/// Adds the class to the module under its name (appending it to `__all__`).
PyResult<void> add_class(PyObject* module, ClassCell& cell);
/// The same for registration steps: 0, or -1 with the exception set.
int add_class_step(PyObject* module, ClassCell& cell);

// ---------------------------------------------------------------------------------------------
// Instances
//
// A class trait `C` (generated) names `C::value_type`, `C::is_mutable`, `C::cell()`.

struct NoBorrowFlag {};

template <class C>
struct Instance {
  PyObject_HEAD typename C::value_type value;
  [[no_unique_address]] std::conditional_t<C::is_mutable, BorrowFlag, NoBorrowFlag> flag;
};

template <class C>
Instance<C>* as_instance(PyObject* obj) noexcept {
  return reinterpret_cast<Instance<C>*>(obj);
}

/// The class's type object; a class whose type cannot be created is an internal failure, written
/// out as unraisable first so the cause is not lost.
template <class C>
PyResult<PyTypeObject*> class_type() {
  if (PyTypeObject* type = C::cell().peek()) [[likely]]
    return type;
  auto type = C::cell().get();
  if (type) return type;
  std::move(type).error().restore();
  PyErr_WriteUnraisable(nullptr);
  return fail(internal_failure(std::string("failed to create type object for `") + C::cell().description().name + "`"));
}

/// The instance test: the object's type is the class or derives from it.
template <class C>
PyResult<bool> is_instance(PyObject* obj) {
  QM_PY_TRY(PyTypeObject * type, class_type<C>());
  return Py_TYPE(obj) == type || PyType_IsSubtype(Py_TYPE(obj), type);
}

/// A new instance of `type` owning `value`, counter free. On allocation failure the value is
/// discarded and the interpreter's error returned.
template <class C>
PyResult<PyRef> create_class_object(PyTypeObject* type, typename C::value_type&& value) {
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return fail(PyError::fetch());
  Instance<C>* inst = as_instance<C>(obj);
  std::construct_at(&inst->value, std::move(value));
  if constexpr (C::is_mutable) std::construct_at(&inst->flag);
  return PyRef::steal(obj);
}

template <class C>
PyResult<PyRef> create_class_object(typename C::value_type&& value) {
  QM_PY_TRY(PyTypeObject * type, class_type<C>());
  return create_class_object<C>(type, std::move(value));
}

/// Gives back an instance's memory, its value destroyed already or never built.
inline void free_instance(PyObject* obj) noexcept {
  PyTypeObject* type = Py_TYPE(obj);
  type->tp_free(obj);
  Py_DECREF(type);  // every instance of a heap type holds a reference to its type
}

/// A new instance of `type` whose value `build(storage)` makes in place (a `PyResult<void>`), for a
/// value that would otherwise be moved out of a result. Where `build` fails or throws nothing was
/// built, and the instance is freed as it was allocated.
template <class C, class Build>
PyResult<PyRef> emplace_class_object(PyTypeObject* type, Build&& build) {
  static_assert(!C::is_mutable, "a mutable instance's borrow flag is made beside its value");
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return fail(PyError::fetch());
  const auto free_unbuilt = [obj] {
    if (Py_TYPE(obj)->tp_flags & Py_TPFLAGS_HAVE_GC) PyObject_GC_UnTrack(obj);
    free_instance(obj);
  };
  PyResult<void> built;
  try {
    built = std::forward<Build>(build)(&as_instance<C>(obj)->value);
  } catch (...) {
    free_unbuilt();
    throw;
  }
  if (!built) {
    free_unbuilt();
    return fail(std::move(built).error());
  }
  return PyRef::steal(obj);
}

template <class C>
void dealloc_instance(PyObject* obj) {
  LockHeld held;  // references inside the value are released now, not queued
  if (Py_TYPE(obj)->tp_flags & Py_TPFLAGS_HAVE_GC) PyObject_GC_UnTrack(obj);
  std::destroy_at(&as_instance<C>(obj)->value);
  free_instance(obj);
}

/// A shared borrow of a mutable instance's value, released on destruction.
template <class C>
class SharedRef {
 public:
  explicit SharedRef(Instance<C>* inst) noexcept : inst_(inst) {}
  SharedRef(SharedRef&& o) noexcept : inst_(std::exchange(o.inst_, nullptr)) {}
  SharedRef& operator=(SharedRef&&) = delete;
  ~SharedRef() {
    if (inst_ != nullptr) inst_->flag.release_shared();
  }
  const typename C::value_type& operator*() const noexcept { return inst_->value; }
  const typename C::value_type* operator->() const noexcept { return &inst_->value; }

 private:
  Instance<C>* inst_;
};

/// The exclusive borrow of a mutable instance's value, released (counter stored 0) on destruction.
template <class C>
class ExclusiveRef {
 public:
  explicit ExclusiveRef(Instance<C>* inst) noexcept : inst_(inst) {}
  ExclusiveRef(ExclusiveRef&& o) noexcept : inst_(std::exchange(o.inst_, nullptr)) {}
  ExclusiveRef& operator=(ExclusiveRef&&) = delete;
  ~ExclusiveRef() {
    if (inst_ != nullptr) inst_->flag.release_exclusive();
  }
  typename C::value_type& operator*() const noexcept { return inst_->value; }
  typename C::value_type* operator->() const noexcept { return &inst_->value; }

 private:
  Instance<C>* inst_;
};

/// Read access to a receiver whose class the interpreter's binding already guarantees: a shared
/// borrow for mutable classes, a plain reference for immutable ones.
template <class C>
[[gnu::always_inline]] inline auto read_receiver(PyObject* self) {
  Instance<C>* inst = as_instance<C>(self);
  if constexpr (C::is_mutable) {
    using R = PyResult<SharedRef<C>>;
    if (!inst->flag.try_shared()) [[unlikely]]
      return R(cold_failure(&make_borrow_error));
    return R(SharedRef<C>(inst));
  } else {
    return PyResult<const typename C::value_type*>(&inst->value);
  }
}

/// Write access to the receiver of a changing method or setter.
template <class C>
[[gnu::always_inline]] inline PyResult<ExclusiveRef<C>> write_receiver(PyObject* self) {
  static_assert(C::is_mutable, "only mutable classes change after construction");
  Instance<C>* inst = as_instance<C>(self);
  if (!inst->flag.try_exclusive()) [[unlikely]]
    return cold_failure(&make_borrow_mut_error);
  return ExclusiveRef<C>(inst);
}

/// AttributeError "property has no deleter": no property of the module can be deleted.
inline PyError no_deleter() { return PyError::attribute_error("property has no deleter"); }

// ---------------------------------------------------------------------------------------------
// Slot adapters: each runs the wrapper road around one hand-written body.

template <class C, auto Body>
Py_ssize_t slot_len(PyObject* self) {
  return run_status_call<Py_ssize_t>(
      [&]() -> PyResult<Py_ssize_t> {
        QM_PY_TRY(auto receiver, read_receiver<C>(self));
        return Body(*receiver);
      },
      -1);
}

template <class C, auto Body>
PyObject* slot_text(PyObject* self) {  // __repr__, __str__
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(auto receiver, read_receiver<C>(self));
    return into_python(Body(*receiver));
  });
}

template <class C, auto Body>
Py_hash_t slot_hash(PyObject* self) {
  return run_status_call<Py_hash_t>(
      [&]() -> PyResult<Py_hash_t> {
        QM_PY_TRY(auto receiver, read_receiver<C>(self));
        QM_PY_TRY(Py_hash_t h, Body(*receiver));
        return h == -1 ? -2 : h;  // -1 means failure to the interpreter
      },
      -1);
}

template <class C, auto Body>
PyObject* slot_getitem(PyObject* self, PyObject* key) {
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(auto receiver, read_receiver<C>(self));
    return into_python(Body(*receiver, key));
  });
}

/// Operands of any type reach these; the body tests both (answering NotImplemented).
template <auto Body>
PyObject* slot_richcompare(PyObject* self, PyObject* other, int op) {
  return run_call([&]() -> PyResult<PyRef> { return into_python(Body(self, other, op)); });
}

template <auto Body>
PyObject* slot_binary(PyObject* left, PyObject* right) {  // __or__, __and__
  return run_call([&]() -> PyResult<PyRef> { return into_python(Body(left, right)); });
}

template <auto Body>
PyObject* slot_object(PyObject* self) {  // __iter__, __int__: the body gets the object itself
  return run_call([&]() -> PyResult<PyRef> { return into_python(Body(self)); });
}

/// `__next__`: the body changes the iterator; an empty result ends the iteration.
template <class C, auto Body>
PyObject* slot_next(PyObject* self) {
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(auto receiver, write_receiver<C>(self));
    return Body(*receiver);
  });
}

/// Garbage-collection support for classes whose values hold Python objects: the value offers
/// `traverse(visitproc, void*)` and `clear()`.
template <class C>
int slot_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  return as_instance<C>(self)->value.traverse(visit, arg);
}

template <class C>
int slot_clear(PyObject* self) {
  LockHeld held;  // the collector holds the lock: what the value drops is released now
  Instance<C>* inst = as_instance<C>(self);
  if constexpr (C::is_mutable) {
    // An object that is borrowed is in use by a running call, so it is not garbage; leave it.
    if (!inst->flag.try_exclusive()) return 0;
    inst->value.clear();
    inst->flag.release_exclusive();
  } else {
    inst->value.clear();
  }
  return 0;
}

}  // namespace quillmere::py
