// Type objects from class descriptions, their one-time cells and class registration.
#include "runtime/py_class.hpp"

#include "runtime/py_module.hpp"

#include <algorithm>

namespace quillmere::py {

// The records a type object points into; they live as long as the type object.
struct TypeStorage {
  std::string type_name;
  std::vector<PyType_Slot> slots;
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> properties;
};

namespace {

void add_items(const ClassItems& items, TypeStorage& storage, bool& has_new) {
  for (const PyMethodDef& m : items.methods) storage.methods.push_back(m);
  // Finds the record of that name or appends an empty one, so a getter and a setter both called
  // "x" share one entry, even when one is generated and the other declared. Names are compared as
  // text, not by pointer. The reference holds only until the next call, because `emplace_back` may
  // move the records.
  auto property = [&](const char* name) -> PyGetSetDef& {
    auto it = std::find_if(storage.properties.begin(), storage.properties.end(),
                           [&](const PyGetSetDef& p) { return std::string_view(p.name) == name; });
    if (it != storage.properties.end()) return *it;
    return storage.properties.emplace_back(PyGetSetDef{name, nullptr, nullptr, nullptr, nullptr});
  };
  for (const GetterRecord& g : items.getters) {
    PyGetSetDef& p = property(g.name);
    p.get = g.get;
    p.doc = g.doc;
  }
  for (const SetterRecord& s : items.setters) property(s.name).set = s.set;
  for (const PyType_Slot& slot : items.slots) {
    if (slot.slot == Py_tp_new) has_new = true;
    storage.slots.push_back(slot);
  }
}

}  // namespace

PyResult<PyTypeObject*> create_class_type(const ClassDescription& desc) {
  auto s = std::make_unique<TypeStorage>();
  if (desc.doc[0] != '\0') s->slots.push_back({Py_tp_doc, const_cast<char*>(desc.doc)});
  bool has_new = false;
  add_items(desc.generated, *s, has_new);
  add_items(desc.declared, *s, has_new);
  if (!s->methods.empty()) {
    // The null record ends the table for the interpreter. It has to go in after both item sets and
    // before `data()` is taken, since a later push could reallocate the vector and leave the slot
    // pointing at freed memory.
    s->methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    s->slots.push_back({Py_tp_methods, s->methods.data()});
  }
  if (!s->properties.empty()) {
    s->properties.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
    s->slots.push_back({Py_tp_getset, s->properties.data()});
  }
  s->slots.push_back({Py_tp_base, &PyBaseObject_Type});
  s->slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(desc.dealloc)});
  s->slots.push_back({0, nullptr});

  // Never BASETYPE (no class of the module can be subclassed) and never IMMUTABLETYPE; classes
  // without a constructor cannot be instantiated from Python.
  unsigned int flags = Py_TPFLAGS_DEFAULT;
  if (!has_new) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  // A collected type needs a traverse slot; none is added here, so the description's own slots
  // must supply it.
  if (desc.gc) flags |= Py_TPFLAGS_HAVE_GC;
  // The interpreter splits this at the last dot: a null module and the name "Foo" give
  // "builtins.Foo", hence `__module__` "builtins" and `__name__` "Foo".
  s->type_name = std::string(desc.module != nullptr ? desc.module : "builtins") + "." + desc.name;

  PyType_Spec spec{s->type_name.c_str(), static_cast<int>(desc.basic_size), 0, flags, s->slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) return fail(PyError::fetch());
  static_cast<void>(s.release());  // type objects live until the process ends, and so do their records
  return reinterpret_cast<PyTypeObject*>(type);
}

PyResult<void> ClassCell::fill_class_attributes(PyTypeObject* type) {
  auto failed = [&](PyError inner) {
    return fail(with_cause(
        PyError::runtime_error(std::string("An error occurred while initializing `") + desc_.name + ".__dict__`"),
        std::move(inner)));
  };
  // Every value is made before the first is set, so a failing `make` leaves the type untouched.
  // Making a value may run Python code, which can let another thread in or call `get()` again.
  std::vector<std::pair<const char*, PyRef>> values;
  for (const ClassItems* items : {&desc_.generated, &desc_.declared}) {
    for (const ClassAttributeRecord& attribute : items->attributes) {
      auto value = attribute.make();
      if (!value) return failed(std::move(value).error());
      values.emplace_back(attribute.name, *std::move(value));
    }
  }
  if (finished_.load(std::memory_order_acquire)) return {};  // another thread stored its set first
  for (const auto& [name, value] : values) {
    // Setting works because the type is not immutable. Generated attributes come first, so a
    // declared one of the same name replaces them. After a failure partway, a later request sets
    // them all again.
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value.get()) < 0)
      return failed(PyError::fetch());
  }
  return {};
}

PyResult<PyTypeObject*> ClassCell::get() {
  // This acquire load pairs with the release store at the end of `get()`, so a thread that sees
  // true also sees the type pointer and its attributes; the relaxed load is then enough.
  if (finished_.load(std::memory_order_acquire)) [[likely]]
    return type_.load(std::memory_order_relaxed);
  auto failed = [&](PyError inner) {
    return fail(
        with_cause(PyError::runtime_error(std::string("An error occurred while initializing class ") + desc_.name),
                   std::move(inner)));
  };
  PyTypeObject* type = type_.load(std::memory_order_acquire);
  if (type == nullptr) {
    auto created = create_class_type(desc_);
    if (!created) return failed(std::move(created).error());
    type = type_.load(std::memory_order_acquire);
    if (type != nullptr) {
      Py_DECREF(*created);  // another thread won while the interpreter lock was released
    } else {
      type = *created;
      // The type is published before its attributes exist, so `peek()` can already return it while
      // a `make` function creates instances of this same class.
      type_.store(type, std::memory_order_release);
    }
  }
  const std::thread::id me = std::this_thread::get_id();
  // A nested request from a `make` function on this thread ends here instead of filling again
  // without end. Another thread is not in the list under its own id, so it goes on to fill its own
  // set.
  if (std::find(filling_.begin(), filling_.end(), me) != filling_.end()) return type;
  filling_.push_back(me);
  auto filled = fill_class_attributes(type);
  // The entry is searched for again because other threads may have changed the vector during the
  // fill. It is removed before the failure check, or a retry on this thread would pass for a
  // nested request.
  filling_.erase(std::find(filling_.begin(), filling_.end(), me));
  if (!filled) return failed(std::move(filled).error());
  finished_.store(true, std::memory_order_release);
  return type;
}

PyResult<void> add_class(PyObject* module, ClassCell& cell) {
  QM_PY_TRY(PyTypeObject * type, cell.get());
  PyRef name = PyRef::steal(PyUnicode_FromString(cell.description().name));
  if (!name) return fail(internal_failure("could not create a class name"));
  if (add_module_attribute(module, name.get(), reinterpret_cast<PyObject*>(type)) < 0) return fail(PyError::fetch());
  return {};
}

int add_class_step(PyObject* module, ClassCell& cell) {
  auto added = add_class(module, cell);
  if (added) return 0;
  // Puts the error back as the interpreter's current exception, which the -1 result tells the
  // caller to expect.
  std::move(added).error().restore();
  return -1;
}

}  // namespace quillmere::py
