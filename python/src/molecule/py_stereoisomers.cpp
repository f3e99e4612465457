// Stereoisomer counting and enumeration from Python: the options, random sources and iterator
// classes, the random-bits callback adapter with its exception slot, and the Molecule methods.
#include <string>
#include <unordered_set>
#include <utility>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "molecule/py_stereoisomers.hpp"
#include "quillmere/platform/poison_lock.hpp"

namespace quillmere::py {
namespace {

using facade::Molecule;

// The reason text shared by the iterator and both callback paths. Only the context string tells
// where the poisoned state was met.
constexpr std::string_view k_poisoned_reason = "poisoned lock: another task failed inside";

// ---- Integers of any size -----------------------------------------------------------------------

PyResult<PyRef> big_to_python(const stereoisomers::BigDigits& value) {
  // Folds 64-bit digits, stored least significant first, into one int by starting at the top
  // digit. For {5, 1} it takes 1, then (1 << 64) | 5 = 18446744073709551621. An empty list gives
  // 0.
  PyRef out = PyRef::steal(PyLong_FromLong(0));
  if (!out) return fail(PyError::fetch());
  PyRef shift = PyRef::steal(PyLong_FromLong(64));
  if (!shift) return fail(PyError::fetch());
  for (auto it = value.rbegin(); it != value.rend(); ++it) {
    PyRef digit = PyRef::steal(PyLong_FromUnsignedLongLong(*it));
    if (!digit) return fail(PyError::fetch());
    PyRef shifted = PyRef::steal(PyNumber_Lshift(out.get(), shift.get()));
    if (!shifted) return fail(PyError::fetch());
    // The shift has cleared the low 64 bits, so the OR acts as an addition without a carry.
    out = PyRef::steal(PyNumber_Or(shifted.get(), digit.get()));
    if (!out) return fail(PyError::fetch());
  }
  return out;
}

// The digits of a non-negative int.
PyResult<stereoisomers::BigDigits> python_to_big(PyObject* integer) {
  // The reverse of big_to_python: takes the low 64 bits, shifts right by 64 and repeats until
  // nothing is left. The input must not be negative, because a right shift of a negative int
  // settles at -1 and the loop would not end. Both callers make sure of this first. Zero gives no
  // digits, and the top digit is never zero.
  stereoisomers::BigDigits out;
  PyRef shift = PyRef::steal(PyLong_FromLong(64));
  if (!shift) return fail(PyError::fetch());
  PyRef rest = PyRef::borrow(integer);
  for (;;) {
    const int nonzero = PyObject_IsTrue(rest.get());
    if (nonzero < 0) return fail(PyError::fetch());
    if (nonzero == 0) break;
    const unsigned long long digit = PyLong_AsUnsignedLongLongMask(rest.get());
    // A digit with all bits set is a valid result and also the error value, so only PyErr_Occurred
    // can tell them apart.
    if (digit == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fail(PyError::fetch());
    out.push_back(digit);
    rest = PyRef::steal(PyNumber_Rshift(rest.get(), shift.get()));
    if (!rest) return fail(PyError::fetch());
  }
  return out;
}

// An int, or an object with `__index__`, as sign and magnitude.
PyResult<stereoisomers::BigInt> python_to_signed_big(PyObject* value) {
  // PyNumber_Index refuses floats and text, so nothing is rounded or parsed on the way.
  PyRef integer = PyRef::steal(PyNumber_Index(value));
  if (!integer) return fail(PyError::fetch());
  PyRef zero = PyRef::steal(PyLong_FromLong(0));
  if (!zero) return fail(PyError::fetch());
  const int negative = PyObject_RichCompareBool(integer.get(), zero.get(), Py_LT);
  if (negative < 0) return fail(PyError::fetch());
  PyRef magnitude = PyRef::steal(PyNumber_Absolute(integer.get()));
  if (!magnitude) return fail(PyError::fetch());
  QM_PY_TRY(stereoisomers::BigDigits digits, python_to_big(magnitude.get()));
  // Zero has no digits, so it is kept non-negative and has a single representation.
  return stereoisomers::BigInt{.negative = negative == 1 && !digits.empty(), .magnitude = std::move(digits)};
}

// ---- Lock-poisoned errors and the cause chain ---------------------------------------------------

}  // namespace

// Builds a RuntimeError that carries `context` and `reason` as attributes. `captured` may be
// empty; otherwise it becomes the cause, so the exception that was waiting behind the poisoned
// state still shows in the traceback.
PyError make_stereoisomer_lock_poisoned_error(std::string_view context, std::string_view reason, PyRef captured) {
  const errors::BindingLockFailure failure{.context = std::string(context), .reason = std::string(reason)};
  PyError annotated = annotate_python_error(PyError::runtime_error(failure.message()), "stereoisomers",
                                            "BindingLockPoisoned", errors::ErrorRef::of(failure));
  PyRef exception = annotated.normalize();
  if (!exception) return annotated;
  if (captured) {
    PyException_SetCause(exception.get(), captured.release());  // steals
  }
  // If an attribute cannot be set, the new failure is raised in place of the lock error, with the
  // lock error as its cause, so neither is lost.
  for (const auto& [name, text] : {std::pair{"context", context}, std::pair{"reason", reason}}) {
    auto value = to_python(text);
    if (!value || PyObject_SetAttrString(exception.get(), name, value->get()) < 0) {
      // A failed conversion holds its error in the result, while a failed attribute store leaves
      // it in the interpreter. Each has to be collected from its own place.
      PyError failed = value ? PyError::fetch() : std::move(value).error();
      PyRef outer = failed.normalize();
      if (outer) PyException_SetCause(outer.get(), exception.release());
      return PyError::from_exception(std::move(outer));
    }
  }
  return PyError::from_exception(std::move(exception));
}

namespace {

// Hangs `parked` below the last link of `raised`'s cause chain. The walk is bounded and stops at a
// link seen before, so a cyclic chain neither hangs nor loses a cause; a parked exception already
// in the chain is not linked again.
void attach_at_chain_end(PyObject* raised, PyRef parked) {
  constexpr int k_max_links = 256;
  std::unordered_set<PyObject*> seen{raised};
  PyObject* last = raised;
  for (int depth = 0; depth < k_max_links; ++depth) {
    // PyException_GetCause returns a new reference, or null when there is no cause, so the holder
    // releases it at each turn.
    PyRef cause = PyRef::steal(PyException_GetCause(last));
    if (!cause || cause.get() == Py_None) break;
    // With raised -> A -> raised, the second visit to `raised` fails the insert and `last` stays
    // at A. The parked exception then replaces the link that closed the cycle.
    if (!seen.insert(cause.get()).second) break;
    last = cause.get();  // kept alive by its holder in the chain
  }
  // Covers the parked exception being `raised` itself as well as a deeper link. Linking it again
  // would make a cycle.
  if (seen.contains(parked.get())) return;
  PyException_SetCause(last, parked.release());  // steals
}

}  // namespace

// Turns a library error into a Python error and hangs the exception a callback parked below it as
// a cause. Without a slot no Python callback was involved, and the converted error is returned
// alone.
PyError take_callback_exception(const errors::OperationError& error,
                                const std::shared_ptr<CallbackExceptionSlot>& slot) {
  PyError converted = library_error(error);
  if (!slot) return converted;
  PyRef parked;
  bool poisoned = false;
  {
    // The lock covers only the taking. Normalizing and linking exceptions can run Python code,
    // which might come back to this slot, so they happen after the block.
    std::lock_guard lock(slot->mutex);
    poisoned = slot->poisoned;
    // Emptying the slot means a parked exception is reported once and does not show up under a
    // later, unrelated error. `parked` takes its own reference before `taken` goes away.
    DeferredRef taken = std::exchange(slot->exception, DeferredRef());
    if (taken) parked = PyRef::borrow(taken.get());
  }
  // On a poisoned slot the lock error takes the place of the parked exception and carries it as
  // its own cause, so the chain reads library error, lock error, callback exception.
  if (poisoned)
    parked = make_stereoisomer_lock_poisoned_error("callback exception retrieval", k_poisoned_reason, std::move(parked))
                 .normalize();
  if (!parked) return converted;
  PyRef exception = converted.normalize();
  if (!exception) return converted;
  attach_at_chain_end(exception.get(), std::move(parked));
  return PyError::from_exception(std::move(exception));
}

// ---- The callback adapter -----------------------------------------------------------------------

/// Asks a Python object for random bits: the object itself called with the bit count, or its
/// `getrandbits` method. A Python failure is parked in the slot and reported as its text.
class PyRandomBitsAdapter final : public stereoisomers::RandomBitsProvider {
 public:
  PyRandomBitsAdapter(PyRef object, bool by_method, std::shared_ptr<CallbackExceptionSlot> slot) noexcept
      : object_(std::move(object)), by_method_(by_method), slot_(std::move(slot)) {}
  // The values that own an adapter also keep its raw address for garbage collection, so the object
  // has one fixed identity and is not copied.
  PyRandomBitsAdapter(const PyRandomBitsAdapter&) = delete;
  PyRandomBitsAdapter& operator=(const PyRandomBitsAdapter&) = delete;
  ~PyRandomBitsAdapter() override = default;

  std::expected<stereoisomers::BigDigits, std::string> random_bits(std::uint64_t bit_count) override {
    // PyGILState_Ensure works whether or not the calling thread already holds the interpreter
    // lock, so the library may ask for bits from either state.
    const PyGILState_STATE gil = PyGILState_Ensure();
    std::expected<stereoisomers::BigDigits, std::string> out;
    {
      // The inner block destroys `held` and the call's Python references before
      // PyGILState_Release. Only `out`, which holds plain C++ data, is left by then.
      LockHeld held;
      auto value = call(bit_count);
      if (value) {
        out = *std::move(value);
      } else {
        out = std::unexpected(park(std::move(value).error()));
      }
    }
    PyGILState_Release(gil);
    return out;
  }

  // A borrowed pointer for the traverse functions, which must report the object without changing
  // its reference count.
  PyObject* object() const noexcept { return object_.get(); }

 private:
  // Asks for the bits and checks the answer. Each failure is returned as a Python error, which
  // random_bits then parks for the caller.
  PyResult<stereoisomers::BigDigits> call(std::uint64_t bit_count) {
    PyRef count = PyRef::steal(PyLong_FromUnsignedLongLong(bit_count));
    if (!count) return fail(PyError::fetch());
    PyRef result;
    if (by_method_) {
      PyRef name = PyRef::steal(PyUnicode_InternFromString("getrandbits"));
      if (!name) return fail(PyError::fetch());
      // The receiver is the first entry of the vectorcall array and is counted, so one argument
      // makes the count 2.
      PyObject* args[] = {object_.get(), count.get()};
      result = PyRef::steal(PyObject_VectorcallMethod(name.get(), args, 2, nullptr));
    } else {
      result = PyRef::steal(PyObject_CallOneArg(object_.get(), count.get()));
    }
    if (!result) return fail(PyError::fetch());
    // Anything but an int must be an integer through `__index__`: a float or a text is refused,
    // never truncated or parsed.
    PyRef integer = PyLong_Check(result.get()) ? std::move(result) : PyRef::steal(PyNumber_Index(result.get()));
    if (!integer) return fail(PyError::fetch());
    PyRef zero = PyRef::steal(PyLong_FromLong(0));
    if (!zero) return fail(PyError::fetch());
    const int negative = PyObject_RichCompareBool(integer.get(), zero.get(), Py_LT);
    if (negative < 0) return fail(PyError::fetch());
    // The negative case has to be refused before python_to_big, whose loop ends only for
    // non-negative input. Zero passes and gives an empty digit list.
    if (negative == 1) return fail(PyError::overflow_error("can't convert negative int to unsigned"));
    return python_to_big(integer.get());
  }

  // Splits a Python failure in two: the text travels through the library as an ordinary error,
  // while the exception object waits in the slot until take_callback_exception joins them again.
  std::string park(PyError error) {
    PyRef exception = error.normalize();
    // Uses a second reference for the text, so the exception itself is still there to be stored.
    std::string text = python_error_text(PyError::from_exception(PyRef::borrow(exception.get())));
    bool poisoned = false;
    {
      std::lock_guard lock(slot_->mutex);
      poisoned = slot_->poisoned;
      // A later failure replaces an exception that is still waiting, so the slot holds at most the
      // latest one.
      if (!poisoned) slot_->exception = DeferredRef(PyRef::borrow(exception.get()));
    }
    // The wrapping runs Python code and so happens with the slot unlocked. The mutex is taken
    // again just to store the wrapped error, which replaces what was parked, and the text is
    // rebuilt to match it.
    if (poisoned) {
      PyRef wrapped =
          make_stereoisomer_lock_poisoned_error("callback exception capture", k_poisoned_reason, std::move(exception))
              .normalize();
      text = python_error_text(PyError::from_exception(PyRef::borrow(wrapped.get())));
      std::lock_guard lock(slot_->mutex);
      slot_->exception = DeferredRef(std::move(wrapped));
    }
    return text;
  }

  DeferredRef object_;  // the enumeration that owns the adapter may be dropped anywhere
  bool by_method_;
  std::shared_ptr<CallbackExceptionSlot> slot_;
};

namespace {

// The adapter goes on to the library, while the slot stays with the Python object that will report
// the errors.
struct AdaptedSource {
  std::unique_ptr<PyRandomBitsAdapter> adapter;
  std::shared_ptr<CallbackExceptionSlot> slot;
};

AdaptedSource adapt(PyObject* object, bool by_method) {
  auto slot = std::make_shared<CallbackExceptionSlot>();
  // The slot has two owners from the start, the adapter and the returned struct. The garbage
  // collection code relies on this when it looks at the slot's use count.
  return {std::make_unique<PyRandomBitsAdapter>(PyRef::borrow(object), by_method, slot), slot};
}

// Copies the plain settings only. The random source is left empty, because it may need Python
// calls that can fail; the callers supply it themselves.
stereoisomers::StereoisomerOptions library_options(const StereoisomerOptionsValue& o) {
  return {.random_source = std::nullopt,
          .max_isomers = o.max_isomers,
          .try_embedding = o.try_embedding,
          .only_unassigned = o.only_unassigned,
          .only_stereo_groups = o.only_stereo_groups,
          .unique = o.unique};
}

// The options' random source as the library takes it, with the slot its callbacks park in.
struct ResolvedSource {
  std::optional<stereoisomers::StereoisomerRandomSource> source;
  std::shared_ptr<CallbackExceptionSlot> slot;
  const PyRandomBitsAdapter* owned_adapter = nullptr;  // made here: only the new iterator holds it
};

// Nothing or None leaves the library's default. A StereoisomerRandomSource is shared as it is, and
// a random.Random is used through getrandbits. Anything else seeds a new Random: 42 becomes
// random.Random(42) at each enumeration, so every run starts from the same state, while a Random
// instance passed in carries its state from one run to the next.
PyResult<ResolvedSource> resolve_random_source(PyObject* stored) {
  if (stored == nullptr || stored == Py_None) return ResolvedSource{};
  QM_PY_TRY(bool is_source, is_instance<cls::StereoisomerRandomSource>(stored));
  if (is_source) {
    const StereoisomerRandomSourceValue& v = as_instance<cls::StereoisomerRandomSource>(stored)->value;
    // The adapter still belongs to the source object, which reports it to the collector, so the
    // iterator must not claim it too.
    return ResolvedSource{.source = v.source, .slot = v.slot, .owned_adapter = nullptr};
  }
  PyRef random_module = PyRef::steal(PyImport_ImportModule("random"));
  if (!random_module) return fail(PyError::fetch());
  PyRef random_class = PyRef::steal(PyObject_GetAttrString(random_module.get(), "Random"));
  if (!random_class) return fail(PyError::fetch());
  const int is_random = PyObject_IsInstance(stored, random_class.get());
  if (is_random < 0) return fail(PyError::fetch());
  PyRef generator =
      is_random == 1 ? PyRef::borrow(stored) : PyRef::steal(PyObject_CallOneArg(random_class.get(), stored));
  if (!generator) return fail(PyError::fetch());
  AdaptedSource adapted = adapt(generator.get(), true);
  // The address is read before the move empties the pointer. Moving a unique_ptr leaves the
  // adapter itself where it is.
  const PyRandomBitsAdapter* raw = adapted.adapter.get();
  return ResolvedSource{.source = stereoisomers::StereoisomerRandomSource::random_bits(std::move(adapted.adapter)),
                        .slot = std::move(adapted.slot),
                        .owned_adapter = raw};
}

PyResult<PyRef> make_iterator(Result<facade::StereoisomerIteration, errors::OperationError> started,
                              std::shared_ptr<CallbackExceptionSlot> slot, const PyRandomBitsAdapter* adapter) {
  // Starting the iteration can already have called the Python callback, so even this first error
  // is checked against the slot.
  if (!started) return fail(take_callback_exception(started.error(), slot));
  return create_class_object<cls::StereoisomerIterator>(
      StereoisomerIteratorValue(*std::move(started), std::move(slot), adapter));
}

// One step; an empty reference at the end.
PyResult<PyRef> iterator_step(StereoisomerIteratorValue& self) {
  // After an exception has left an earlier step, the iteration state may be half changed, so
  // further steps are refused.
  if (self.poisoned) return fail(make_stereoisomer_lock_poisoned_error("iterator.next", k_poisoned_reason, PyRef()));
  platform::PoisonOnUnwind guard(self.poisoned);  // a step left by an exception poisons the state
  auto step = facade::next_stereoisomer(self.iteration);
  // This has to come before the returns below: on a failure or at the end the source may be gone
  // too, and a stale pointer would be followed by the next traverse.
  if (!self.iteration.source) self.adapter = nullptr;  // the provider went with the source
  if (!step) return fail(take_callback_exception(step.error(), self.slot));
  // The budget flag is cleared before the warning is issued. If a warning filter turns the warning
  // into an exception, that exception is raised instead of the normal end, and the flag is already
  // down for the next call.
  if (!*step) {
    // Told once, at the end it caused: the isomers handed out are not all the patterns allow.
    if (std::exchange(self.iteration.embedding_budget_spent, false) &&
        PyErr_WarnEx(PyExc_RuntimeWarning,
                     "stereoisomer enumeration stopped early: the embedding check spent its budget on isomers "
                     "that could not be embedded, so further isomers were not tried",
                     1) < 0)
      return fail(PyError::fetch());
    // An empty reference with no Python error set is the end signal. tp_next hands it on as it is,
    // and next() turns it into None.
    return PyRef();
  }
  return create_class_object<cls::Molecule>(**std::move(step));
}

}  // namespace

// ---- Garbage collection -------------------------------------------------------------------------

int StereoisomerRandomSourceValue::traverse(visitproc visit, void* arg) const {
  // The provider's object is this source's to report only while no enumeration shares it.
  const auto* shared = std::get_if<std::shared_ptr<stereoisomers::SharedRandomBits>>(&source.value);
  // The collector subtracts each reported reference from the object's count. Reporting a reference
  // that a running enumeration also relies on could make a live object look unreachable. Py_VISIT
  // uses the parameter names `visit` and `arg` and returns early on a nonzero result.
  if (adapter != nullptr && shared != nullptr && shared->use_count() == 1) Py_VISIT(adapter->object());
  return 0;
}

// Breaks reference cycles by putting a plain integer seed in place of the provider, which keeps
// the source a valid value. The raw pointer is cleared as well, since the adapter may have been
// destroyed with the provider.
void StereoisomerRandomSourceValue::clear() noexcept {
  source.value = stereoisomers::BigInt{};
  slot.reset();
  adapter = nullptr;
}

int StereoisomerIteratorValue::traverse(visitproc visit, void* arg) const {
  // The pointer is set only when the adapter was made for this iterator, so a provider shared from
  // a StereoisomerRandomSource is not reported here.
  if (adapter != nullptr) Py_VISIT(adapter->object());
  // The adapter holds the slot as well, so a count of 1 means that this iterator is the last owner
  // and the parked exception is its own to report.
  if (slot && slot.use_count() == 1) Py_VISIT(slot->exception.get());
  return 0;
}

// Drops the source, which owns the provider, and then the pointer that would otherwise dangle. The
// slot goes too, and with it any exception no one has collected.
void StereoisomerIteratorValue::clear() noexcept {
  iteration.source.reset();
  adapter = nullptr;
  slot.reset();
}

// ---- Bodies -------------------------------------------------------------------------------------

namespace bodies {

PyResult<cls::StereoisomerOptions::value_type> StereoisomerOptions_tp_new(bool try_embedding, bool only_unassigned,
                                                                          std::uint64_t max_isomers,
                                                                          std::optional<PyObject*> random_source,
                                                                          bool unique, bool only_stereo_groups) {
  StereoisomerOptionsValue v;
  v.try_embedding = try_embedding;
  v.only_unassigned = only_unassigned;
  v.max_isomers = max_isomers;
  // None and an omitted argument are stored alike, as no source. Any other object is accepted here
  // and examined only when an enumeration starts, so an unsuitable seed raises there and not in
  // the constructor.
  if (random_source && *random_source != Py_None) v.random_source = DeferredRef(PyRef::borrow(*random_source));
  v.unique = unique;
  v.only_stereo_groups = only_stereo_groups;
  return v;
}

PyResult<PyRef> StereoisomerOptions_default() {
  return create_class_object<cls::StereoisomerOptions>(StereoisomerOptionsValue{});
}

// A random source is shown only as "..." and not asked for its own repr, so printing the options
// runs none of its code.
PyResult<std::string> StereoisomerOptions_tp_repr(const StereoisomerOptionsValue& self) {
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  return std::string("StereoisomerOptions(try_embedding=") + flag(self.try_embedding) +
         ", only_unassigned=" + flag(self.only_unassigned) + ", max_isomers=" + std::to_string(self.max_isomers) +
         ", random_source=" + (self.random_source ? "..." : "None") + ", unique=" + flag(self.unique) +
         ", only_stereo_groups=" + flag(self.only_stereo_groups) + ")";
}

// Takes an int of any size and sign, or an object with `__index__`. No Python code is called
// later, so the source has neither slot nor adapter.
PyResult<PyRef> StereoisomerRandomSource_from_integer_seed(PyObject* value) {
  auto seed = python_to_signed_big(value);
  // Rewraps the conversion error so that it names the argument `value`.
  if (!seed) return fail(make_argument_error("value", std::move(seed).error()));
  return create_class_object<cls::StereoisomerRandomSource>(
      StereoisomerRandomSourceValue{.source = stereoisomers::StereoisomerRandomSource::integer_seed(*std::move(seed)),
                                    .slot = nullptr,
                                    .adapter = nullptr});
}

// The object is called directly with the bit count, not through getrandbits. Whether it can be
// called is not tested here, so an object that cannot be called fails at the first request for
// bits.
PyResult<PyRef> StereoisomerRandomSource_from_random_bits(PyObject* value) {
  AdaptedSource adapted = adapt(value, false);
  const PyRandomBitsAdapter* raw = adapted.adapter.get();
  return create_class_object<cls::StereoisomerRandomSource>(StereoisomerRandomSourceValue{
      .source = stereoisomers::StereoisomerRandomSource::random_bits(std::move(adapted.adapter)),
      .slot = std::move(adapted.slot),
      .adapter = raw});
}

PyResult<std::string> StereoisomerRandomSource_tp_repr(const StereoisomerRandomSourceValue& self) {
  return "StereoisomerRandomSource(" + self.source.debug_text() + ")";
}

PyResult<PyRef> StereoisomerIterator_tp_iter(PyObject* self) {
  // Reads the receiver only to check that `self` is a usable iterator. The value itself is not
  // needed.
  QM_PY_TRY(auto receiver, read_receiver<cls::StereoisomerIterator>(self));
  static_cast<void>(receiver);
  // Returns the same object, so two loops over one iterator continue a single sequence and do not
  // start again.
  return PyRef::borrow(self);
}

PyResult<PyRef> StereoisomerIterator_tp_next(StereoisomerIteratorValue& self) { return iterator_step(self); }

// The method form of the step: it returns None at the end, where the iterator protocol ends the
// loop.
PyResult<PyRef> StereoisomerIterator_next(StereoisomerIteratorValue& self) {
  QM_PY_TRY(PyRef molecule, iterator_step(self));
  if (!molecule) return none();
  return molecule;
}

PyResult<PyRef> StereoisomerIterator_get_yielded_count(const StereoisomerIteratorValue& self) {
  std::lock_guard lock(self.mutex);
  // Once a step has been left by an exception, the count may not match what was handed out, so the
  // read fails instead of returning it.
  if (self.poisoned)
    return fail(make_stereoisomer_lock_poisoned_error("iterator.yielded_count", k_poisoned_reason, PyRef()));
  return to_python(self.iteration.yielded_count);
}

PyResult<std::string> StereoisomerIterator_tp_repr(const StereoisomerIteratorValue& self) {
  std::lock_guard lock(self.mutex);
  if (self.poisoned)
    return fail(make_stereoisomer_lock_poisoned_error("iterator.yielded_count", k_poisoned_reason, PyRef()));
  return "StereoisomerIterator(yielded_count=" + std::to_string(self.iteration.yielded_count) + ")";
}

PyResult<PyRef> Molecule_stereoisomer_count(const Molecule& self) {
  // The two flags are only_unassigned and only_stereo_groups, in the order of the call with
  // options below.
  auto count = facade::stereoisomer_count_with_options(self, true, false);
  if (!count) return fail_with(count.error());
  return big_to_python(*count);
}

PyResult<PyRef> Molecule_stereoisomer_count_with_options(const Molecule& self,
                                                         ClassArg<cls::StereoisomerOptions> options) {
  // Only these two options affect the count. max_isomers is not passed on, so the count can be
  // larger than the number of isomers an enumeration with the same options yields.
  auto count = facade::stereoisomer_count_with_options(self, options->only_unassigned, options->only_stereo_groups);
  if (!count) return fail_with(count.error());
  // The count arrives as 64-bit digits and becomes a Python int, so it may pass the 64-bit range
  // without loss.
  return big_to_python(*count);
}

PyResult<PyRef> Molecule_enumerate_stereoisomers(const Molecule& self) {
  // Uses the library's own default options. No Python callback is involved, so there is no slot to
  // read and no adapter to report.
  return make_iterator(facade::enumerate_stereoisomers_with_options(self, stereoisomers::StereoisomerOptions{}),
                       nullptr, nullptr);
}

PyResult<PyRef> Molecule_enumerate_stereoisomers_with_options(const Molecule& self,
                                                              ClassArg<cls::StereoisomerOptions> options) {
  stereoisomers::StereoisomerOptions library = library_options(*options);
  // Resolving can import `random` and call Python, so it comes before the enumeration starts, and
  // its failure is returned unchanged.
  QM_PY_TRY(ResolvedSource resolved, resolve_random_source(options->random_source.get()));
  library.random_source = std::move(resolved.source);
  return make_iterator(facade::enumerate_stereoisomers_with_options(self, library), std::move(resolved.slot),
                       resolved.owned_adapter);
}

PyResult<PyRef> Molecule_enumerate_stereoisomers_with_random_bits(const Molecule& self,
                                                                  ClassArg<cls::StereoisomerOptions> options,
                                                                  PyObject* callback) {
  // The callback takes the place of the options' random_source, which this method does not read:
  // library_options leaves the source empty.
  AdaptedSource adapted = adapt(callback, false);
  // Read in its own statement because the adapter is moved within the argument list below, where
  // the order of evaluation is not fixed.
  const PyRandomBitsAdapter* raw = adapted.adapter.get();
  return make_iterator(
      facade::enumerate_stereoisomers_with_random_bits(self, library_options(*options), std::move(adapted.adapter)),
      std::move(adapted.slot), raw);
}

}  // namespace bodies
}  // namespace quillmere::py
