// The test-only module `qm_frame_test`: bodies of the callables declared in frame_test.toml, a
// bare METH_FASTCALL builtin to compare call overhead with, and the module's execution step.
#include "frame_test_catalogue.gen.hpp"
#include "runtime/py_module.hpp"
#include "runtime/py_repr.hpp"

#include <chrono>
#include <thread>

namespace quillmere::py {

// The module-attribute services of py_module.cpp, which this module does not link.
int add_module_attribute(PyObject* module, PyObject* name, PyObject* value) {
  // The first attribute added creates the __all__ list and later ones extend it. The failed lookup
  // leaves an exception pending, which must be cleared before further C API calls.
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    PyErr_Clear();
    all = PyRef::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  }
  // There is no duplicate check, so adding a name twice lists it twice in __all__ while the
  // attribute keeps the later value.
  if (PyList_Append(all.get(), name) < 0) return -1;
  return PyObject_SetAttr(module, name, value);
}

int add_module_function(PyObject* module, PyMethodDef* record) {
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  // The function object keeps a pointer to the record instead of a copy, so the record must
  // outlive it; the tables passed in by module_exec have static storage. The module becomes the
  // self argument of the calls.
  PyRef fn = PyRef::steal(PyCMethod_New(record, module, module_name.get(), nullptr));
  // A failed creation leaves fn empty, which leaves name empty too, so the single test below
  // catches both failures.
  PyRef name = fn ? PyRef::steal(PyUnicode_FromString(record->ml_name)) : PyRef();
  if (!name) return -1;
  return add_module_attribute(module, name.get(), fn.get());
}

namespace frame_test {
namespace {

// A null result means the callback raised, and the pending exception becomes the returned error.
PyResult<PyRef> call_object(PyObject* callback) {
  PyRef result = PyRef::steal(PyObject_CallNoArgs(callback));
  if (!result) return fail(PyError::fetch());
  return result;
}

// Both flags are atomic because Counter_hold_ waits without the interpreter lock while another
// thread calls holding and release_hold.
std::atomic<bool> g_holding{false};
std::atomic<bool> g_release{false};

PyResult<PyRef> build(PyObject* obj) {
  if (obj == nullptr) return fail(PyError::fetch());
  return PyRef::steal(obj);
}

}  // namespace

namespace bodies {

// The label is copied because a view does not own its characters. Absent steps become an empty
// vector, so the value cannot tell None from an empty list, whereas limit stays optional. The pair
// member keeps its default of (0, 0).
PyResult<CounterValue> Counter_tp_new(std::uint64_t count, std::string_view label,
                                      std::optional<std::vector<std::uint32_t>> steps,
                                      std::optional<std::uint32_t> limit, double scale, bool enabled) {
  CounterValue v;
  v.count = count;
  v.label = std::string(label);
  if (steps) v.steps = std::move(*steps);
  v.limit = limit;
  v.scale = scale;
  v.enabled = enabled;
  return v;
}

PyResult<PyRef> Counter_get(const CounterValue& self) { return to_python(self.count); }
PyResult<PyRef> Counter_ping(const CounterValue&, std::uint64_t) { return none(); }

PyResult<PyRef> Counter_add_(CounterValue& self, std::uint64_t amount, std::uint32_t times) {
  // The product is computed in 64 bits and wraps on overflow, as does the addition. An amount of 5
  // with times 3 raises the count by 15.
  self.count += amount * times;
  return none();
}

PyResult<PyRef> Counter_with_label(const CounterValue& self, std::string_view label) {
  // The copy carries over every other field, and the receiver keeps its own label.
  CounterValue copy = self;
  copy.label = std::string(label);
  return create_class_object<cls::Counter>(std::move(copy));
}

PyResult<PyRef> Counter_convert(const CounterValue&, bool flag, std::uint64_t count, std::uint32_t width,
                                std::uint16_t short_, std::uint8_t byte, std::int32_t signed_, std::int64_t wide,
                                double ratio, std::string_view text, std::string path,
                                std::optional<std::string> name) {
  // The format letters must match the arguments in number, order and C type, since varargs are not
  // checked; the casts fix those types. The # forms take a pointer and a length, so embedded zero
  // bytes survive. For an absent name the null pointer makes y# produce None, while an empty name
  // gives empty bytes.
  return build(Py_BuildValue("(OKkiiilds#y#y#)", flag ? Py_True : Py_False, static_cast<unsigned long long>(count),
                             static_cast<unsigned long>(width), static_cast<int>(short_), static_cast<int>(byte),
                             static_cast<int>(signed_), static_cast<long>(wide), ratio, text.data(),
                             static_cast<Py_ssize_t>(text.size()), path.data(), static_cast<Py_ssize_t>(path.size()),
                             name ? name->data() : nullptr, static_cast<Py_ssize_t>(name ? name->size() : 0)));
}

PyResult<PyRef> Counter_keywords(const CounterValue&, std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                 std::uint64_t d, std::uint64_t e) {
  // The list keeps parameter order, so a caller can see which parameter each keyword reached.
  return to_python(std::vector<std::uint64_t>{a, b, c, d, e});
}

PyResult<PyRef> Counter_visit(const CounterValue&, PyObject* callback) { return call_object(callback); }
PyResult<PyRef> Counter_mutate_(CounterValue& self, PyObject* callback) {
  // The increment comes before the callback, so it remains even when the callback raises.
  ++self.count;
  return call_object(callback);
}

// Parks the calling thread inside a mutating method with the interpreter lock released, so that
// other threads can use the same object meanwhile. It ends when release_hold is called or after
// ten seconds, and both endings return normally.
PyResult<PyRef> Counter_hold_(CounterValue& self) {
  {
    GilRelease released;
    // The old release request is cleared before holding is announced. In the opposite order, a
    // release sent right after another thread saw the hold could be erased, and the wait would run
    // to its time limit.
    g_release.store(false);
    g_holding.store(true);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_release.load() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_holding.store(false);
  }
  // The inner scope has ended the lock release by now, so the count and the Python result are
  // handled under the interpreter lock.
  ++self.count;
  return none();
}

PyResult<PyRef> holding() { return to_python(g_holding.load()); }

PyResult<PyRef> release_hold() {
  // A release sent while nothing is holding has no lasting effect, because the next hold resets
  // the flag.
  g_release.store(true);
  return none();
}

PyResult<PyRef> Counter_absorb_(CounterValue& self, ClassArg<cls::Counter> other) {
  self.count += other->count;
  return none();
}

PyResult<PyRef> Counter_peek(const CounterValue& self, ClassArg<cls::Counter> other,
                             std::optional<ClassArg<cls::Pair>> pair) {
  // The pair may hold negative numbers, so the sum is signed. Counts 3 and 4 with a pair of (1,
  // -2) give 7 - 1 = 6; without a pair the result is 7.
  const std::int64_t extra = pair ? (*pair)->first + (*pair)->second : 0;
  return to_python(static_cast<std::int64_t>(self.count + other->count) + extra);
}

PyResult<PyRef> Counter_feed(const CounterValue& self, std::optional<ClassMutArg<cls::Counter>> target) {
  if (target) (*target)->count += self.count;
  return none();
}

PyResult<PyRef> Counter_snapshot(const CounterValue& self) {
  // The snapshot stores the count by value, so later changes to the counter do not reach it.
  return create_class_object<cls::Snapshot>(SnapshotValue{self.count});
}

PyResult<PyRef> Counter_named(PyTypeObject* cls, std::string_view label) {
  CounterValue v;
  v.label = std::string(label);
  // Passing on the received type lets a call through a subclass create an instance of that
  // subclass, unlike Counter_zero, which names no type.
  return create_class_object<cls::Counter>(cls, std::move(v));
}

PyResult<PyRef> Counter_zero() { return create_class_object<cls::Counter>(CounterValue{}); }

PyResult<PyRef> Counter_get_summary(const CounterValue& self) {
  return to_python(self.label + ":" + std::to_string(self.count));
}

PyResult<Py_ssize_t> Counter_tp_len(const CounterValue& self) { return static_cast<Py_ssize_t>(self.count); }

PyResult<std::string> Counter_tp_repr(const CounterValue& self) {
  return FieldList("Counter")
      .field("count", self.count)
      .field("scale", self.scale)
      .field("enabled", self.enabled)
      .finish();
}

PyResult<PyRef> plain_float_text(double value) { return to_python(plain_float(value)); }

PyResult<PairValue> Pair_tp_new(std::int64_t first, std::int64_t second) { return PairValue{first, second}; }

PyResult<PyRef> Pair_swapped(const PairValue& self) {
  return create_class_object<cls::Pair>(PairValue{self.second, self.first});
}

PyResult<PyRef> Pair_attr_ORIGIN() { return create_class_object<cls::Pair>(PairValue{0, 0}); }

PyResult<PyRef> Pair_tp_richcompare(PyObject* self, PyObject* other, int op) {
  QM_PY_TRY(bool both, is_instance<cls::Pair>(other));
  // NotImplemented lets the interpreter try the other operand. If that declines too, equality
  // falls back to identity and ordering raises TypeError. This test must also precede the cast of
  // other below.
  if (!both || (op != Py_EQ && op != Py_NE)) return PyRef::borrow(Py_NotImplemented);
  const PairValue& a = as_instance<cls::Pair>(self)->value;
  const PairValue& b = as_instance<cls::Pair>(other)->value;
  const bool equal = a.first == b.first && a.second == b.second;
  return to_python(op == Py_EQ ? equal : !equal);
}

PyResult<HolderValue> Holder_tp_new(std::optional<PyObject*> callback) {
  HolderValue v;
  // Without a callback the reference stays empty. A stored one is reported by
  // HolderValue::traverse and dropped by clear, which lets the garbage collector break cycles
  // through it.
  if (callback) v.callback = DeferredRef(PyRef::borrow(*callback));
  return v;
}

PyResult<PyRef> Broken_attr_FAILS() { return fail(PyError::value_error("no value for FAILS")); }

PyResult<PyRef> explain_path_score(std::uint32_t score, std::uint32_t size) {
  return to_python(std::to_string(score) + "/" + std::to_string(size));
}

// The weights make argument order visible: 3 and 4 give 34, swapped they give 43.
PyResult<PyRef> only_positional(std::uint64_t a, std::uint64_t b) { return to_python(a * 10 + b); }

PyResult<PyRef> keyword_only(bool flag, std::uint32_t size) {
  PyRef list = PyRef::steal(Py_BuildValue("[Ok]", flag ? Py_True : Py_False, static_cast<unsigned long>(size)));
  if (!list) return fail(PyError::fetch());
  return list;
}

PyResult<PyRef> filenames(std::optional<std::vector<std::optional<std::string>>> names) {
  // Only a missing list returns None here; missing entries inside a list are passed on as they
  // are.
  if (!names) return none();
  return to_python(*names);
}

PyResult<PyRef> replacements(std::optional<StringMap> map) { return to_python(map); }

PyResult<PyRef> total(std::vector<PyRef> counters) {
  std::uint64_t sum = 0;
  for (const PyRef& c : counters) {
    // An item that cannot be read as a Counter ends the call with that error, and no partial sum
    // is returned.
    QM_PY_TRY(auto value, read_receiver<cls::Counter>(c.get()));
    sum += (*value).count;
  }
  return to_python(sum);
}

PyResult<PyRef> loose() { return create_class_object<cls::Loose>(LooseValue{}); }

PyResult<PyRef> raise_lazy(PyObject* cls, std::string_view message) {
  return fail(PyError::lazy(cls, std::string(message)));
}

PyResult<PyRef> fetch_unset() { return fail(PyError::fetch()); }

PyResult<PyRef> release_on_worker(PyObject* obj) {
  // This extra reference belongs to the worker. The caller still has its own, so the object
  // outlives the release.
  Py_INCREF(obj);
  std::thread worker([obj] { release_reference(obj); });  // no interpreter lock on this thread
  // The calling thread keeps the interpreter lock while it waits, so release_reference must return
  // without needing that lock, or the join would deadlock.
  worker.join();
  return none();
}

// Broken is registered on request because its FAILS attribute yields an error; module_exec leaves
// it out so that importing the module does not depend on it.
PyResult<PyRef> register_broken(PyObject* module) {
  QM_PY_TRY_VOID(add_class(module, cls::Broken::cell()));
  return none();
}

}  // namespace bodies

namespace {

// A builtin without the frame: the floor that the frame's per-call cost is measured against.
PyObject* bare_ping(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 1) {
    PyErr_SetString(PyExc_TypeError, "bare_ping() takes 1 argument");
    return nullptr;
  }
  const unsigned long long value = PyLong_AsUnsignedLongLong(args[0]);
  // The failure value is also the valid input 18446744073709551615, so only a pending exception
  // tells the two apart.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

// METH_FASTCALL tells the interpreter to pass an argument array and a count, so the flag must
// agree with the real signature hidden by the casts. The text up to the dashes becomes the
// signature that introspection shows.
PyMethodDef k_bare_ping = {"bare_ping", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bare_ping)),
                           METH_FASTCALL, "bare_ping(value)\n--\n\n"};

int module_exec(PyObject* module) {
  LockHeld held;
  for (ClassCell* cell :
       {&cls::Counter::cell(), &cls::Pair::cell(), &cls::Snapshot::cell(), &cls::Loose::cell(), &cls::Holder::cell()}) {
    // Stopping at the first failure leaves the earlier classes on the module; the -1 makes the
    // import fail with the pending exception.
    if (add_class_step(module, *cell) < 0) return -1;
  }
  for (PyMethodDef* fn :
       {&k_function_explain_path_score, &k_function_only_positional, &k_function_filenames, &k_function_replacements,
        &k_function_total, &k_function_loose, &k_function_raise_lazy, &k_function_fetch_unset,
        &k_function_release_on_worker, &k_function_register_broken, &k_function_keyword_only,
        &k_function_plain_float_text, &k_function_holding, &k_function_release_hold, &k_bare_ping}) {
    if (add_module_function(module, fn) < 0) return -1;
  }
  return 0;
}

// The zero entry ends the slot table. The import machinery runs module_exec after it has created
// the module object.
PyModuleDef_Slot k_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(module_exec)}, {0, nullptr}};
PyModuleDef k_module_def = {PyModuleDef_HEAD_INIT, "qm_frame_test", "", 0, nullptr, k_slots, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace frame_test
}  // namespace quillmere::py

// Returns the definition instead of a finished module, which selects multi-phase initialization.
PyMODINIT_FUNC PyInit_qm_frame_test() { return PyModuleDef_Init(&quillmere::py::frame_test::k_module_def); }
