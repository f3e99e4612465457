// Tautomers from Python: parameters and catalogues, score terms and scores, enumeration results,
// progress snapshots and molecule views, the callback and scorer bridges, and the canonical
// tautomer entry points.
#include <limits>

#include "runtime/py_args.hpp"
#include "molecule/py_atoms_bonds.hpp"
#include "runtime/py_callback_slot.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_enum.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_frame.hpp"
#include "runtime/py_module.hpp"
#include "reactions/py_tautomers.hpp"
#include "quillmere/facade/io/smiles_values.hpp"

namespace quillmere::py {
namespace {

using facade::Molecule;
using facade::TautomerError;

// One key selects both the exception classes and the class cells that register_tautomer_items
// adds, so the two lookups cannot drift apart.
constexpr std::string_view k_tautomer_group = "register_tautomer_items";

// ---- Views and progress snapshots ---------------------------------------------------------------

TautomerViewValue copy_view(const core::MoleculeRef& view) {
  auto state = std::make_shared<TautomerViewState>();
  state->molecule.topology = view.topology.clone();
  state->coordinates = view.coordinates;
  state->molecule.properties = view.properties;
  // Valence and rings are optional. What is absent in the source stays absent in the copy, so
  // later readers such as the SMILES writer must cope with a state that has no rings.
  if (view.valence) state->molecule.valence = view.valence->copy();
  if (view.rings != nullptr) state->molecule.rings = *view.rings;
  return TautomerViewValue{std::move(state)};
}

// Builds a frozen picture of the live state, so a progress object kept by Python does not change
// as the run goes on. The cost grows with the run: with 200 candidates, one callback call makes
// 200 calls to copy_view before Python sees anything.
TautomerProgressValue copy_progress(const facade::TautomerEnumerationState& live,
                                    const model::CoordinateBlock& coordinates) {
  auto snapshot = std::make_shared<TautomerProgressSnapshot>();
  snapshot->entries.reserve(live.candidates.size());
  for (const auto& [key, entry] : live.candidates) {
    // Every candidate shows the source's coordinates.
    snapshot->entries.emplace_back(key, copy_view(entry.tautomer->view(coordinates)));
  }
  snapshot->modified_atoms = live.modified_atoms;
  snapshot->modified_bonds = live.modified_bonds;
  snapshot->num_transforms = live.num_transforms;
  snapshot->status = live.status;
  return TautomerProgressValue{std::move(snapshot)};
}

// PyList_New leaves the slots null and PyList_SET_ITEM takes over the reference it is given, hence
// release(). If a conversion fails halfway, the partly filled list is dropped with null slots,
// which list deallocation accepts. The list follows the iteration order of the set, and an empty
// set gives an empty list.
PyResult<PyRef> index_list(const facade::IndexSet& set) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(set.size())));
  if (!list) return fail(PyError::fetch());
  Py_ssize_t i = 0;
  for (std::uint64_t v : set) {
    QM_PY_TRY(PyRef item, to_python(v));
    PyList_SET_ITEM(list.get(), i++, item.release());
  }
  return list;
}

PyResult<PyRef> status_member(facade::TautomerEnumerationStatus status) {
  return enum_member<cls::TautomerEnumerationStatus>(status);
}

// The molecule stays in the enumeration, which is only readable here, so Python receives an object
// built on a cloned handle.
PyResult<PyRef> molecule_object(const Molecule& molecule) {
  return create_class_object<cls::Molecule>(molecule.clone_handle());
}

// ---- The bridges --------------------------------------------------------------------------------

class PythonTautomerCallback final : public facade::TautomerEnumerationCallback {
 public:
  // The slot is shared with the RunParams that created the bridge. An exception recorded here
  // during the run can thus be taken out by finish_with_callback_exception once the run has
  // returned.
  PythonTautomerCallback(PyRef callable, std::shared_ptr<CallbackExceptionSlot> slot) noexcept
      : callable_(std::move(callable)), slot_(std::move(slot)) {}

  // Entry point from the enumeration into Python. PyGILState_Ensure works whether or not this
  // thread already holds the interpreter lock, and each Ensure is matched by one Release. The
  // result is declared outside the inner block so that it outlives the release.
  Result<bool, TautomerError> on_progress(const core::MoleculeRef& source,
                                          const facade::TautomerEnumerationState& state) override {
    const PyGILState_STATE gil = PyGILState_Ensure();
    Result<bool, TautomerError> out = false;
    {
      // The inner block ends before PyGILState_Release, so the answer, and any Python error inside
      // it, is destroyed while the lock is still held. Dropping a Python reference without the
      // lock would corrupt reference counts.
      LockHeld held;
      auto answer = call(source, state);
      if (answer) {
        out = *answer;
      } else {
        // A Python exception cannot travel through the enumeration's own error type. It is handed
        // to the run's slot, and the enumeration gets a Callback error built from what the slot
        // helper returns.
        out = std::unexpected<TautomerError>(
            TautomerError::Callback{store_first_callback_exception(*slot_, std::move(answer).error())});
      }
    }
    PyGILState_Release(gil);
    return out;
  }

 private:
  // Calls the Python callable with two positional arguments, a view of the source and a progress
  // snapshot, and reduces the answer to its truth value. A callback without a return statement
  // yields None and so counts as false, while a non-empty string counts as true.
  PyResult<bool> call(const core::MoleculeRef& source, const facade::TautomerEnumerationState& state) {
    QM_PY_TRY(PyRef view, create_class_object<cls::TautomerMoleculeView>(copy_view(source)));
    QM_PY_TRY(PyRef progress, create_class_object<cls::TautomerProgress>(copy_progress(state, source.coordinates)));
    // The array holds borrowed pointers. The two PyRef objects above own the arguments and must
    // stay alive until the call returns.
    PyObject* args[] = {view.get(), progress.get()};
    PyRef result = PyRef::steal(PyObject_Vectorcall(callable_.get(), args, 2, nullptr));
    if (!result) return fail(PyError::fetch());
    const int truth = PyObject_IsTrue(result.get());
    // PyObject_IsTrue gives 1, 0 or -1. The last means that the object's own truth test raised,
    // which is reported as an error and not read as false.
    if (truth < 0) return fail(PyError::fetch());
    return truth == 1;
  }

  DeferredRef callable_;
  std::shared_ptr<CallbackExceptionSlot> slot_;
};

class PythonTautomerScorer final : public facade::TautomerScorer {
 public:
  PythonTautomerScorer(PyRef callable, std::shared_ptr<CallbackExceptionSlot> slot) noexcept
      : callable_(std::move(callable)), slot_(std::move(slot)) {}

  // Follows the same lock and scope order as on_progress: take the lock, do all Python work in the
  // inner block, then release. The initial 0 is a placeholder that both branches overwrite, so a
  // failed call does not return it as a score.
  Result<std::int32_t, TautomerError> score(const core::MoleculeRef& molecule) override {
    const PyGILState_STATE gil = PyGILState_Ensure();
    Result<std::int32_t, TautomerError> out = 0;
    {
      LockHeld held;
      auto value = call(molecule);
      if (value) {
        out = *value;
      } else {
        out = std::unexpected<TautomerError>(
            TautomerError::Callback{store_first_callback_exception(*slot_, std::move(value).error())});
      }
    }
    PyGILState_Release(gil);
    return out;
  }

 private:
  // Turns one molecule into a view, calls the Python scorer and narrows the answer to 32 bits. Any
  // Python failure along the way comes back as an error value for score() to record.
  PyResult<std::int32_t> call(const core::MoleculeRef& molecule) {
    QM_PY_TRY(PyRef view, create_class_object<cls::TautomerMoleculeView>(copy_view(molecule)));
    PyRef result = PyRef::steal(PyObject_CallOneArg(callable_.get(), view.get()));
    if (!result) return fail(PyError::fetch());
    // PyNumber_Index accepts an int or an object with __index__ and refuses the rest. A scorer
    // returning True scores 1, while one returning 2.0 raises TypeError instead of being rounded.
    PyRef integer = PyRef::steal(PyNumber_Index(result.get()));
    if (!integer) return fail(PyError::fetch());
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(integer.get(), &overflow);
    // A score of -1 is legal, so -1 is an error only when an exception is pending. A number too
    // big for long long also yields -1, but sets the overflow flag without an exception, and is
    // therefore left to the range check. For example, 2**70 is caught by the flag, and 2**40 by
    // the comparison with 2147483647.
    if (value == -1 && PyErr_Occurred()) return fail(PyError::fetch());
    // Scores are signed 32-bit, the width the scorer protocol promises on every platform.
    if (overflow != 0 || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      return fail(PyError::overflow_error("Python int too large to convert to C long"));
    }
    return static_cast<std::int32_t>(value);
  }

  DeferredRef callable_;
  std::shared_ptr<CallbackExceptionSlot> slot_;
};

// The record of one run: a copy of the params with the bridges, and the run's exception slot.
struct RunParams {
  // The copy that the facade works on. Limits and flags set on the Python params object after this
  // copy is taken do not reach the run already under way.
  facade::TautomerParams params;
  // A fresh slot for each run keeps an exception of one run from surfacing in another. The default
  // initializer also means that a run without params has a slot to dereference afterwards.
  std::shared_ptr<CallbackExceptionSlot> slot = std::make_shared<CallbackExceptionSlot>();
};

// A null value means that the caller passed no params. The run then uses the library defaults with
// no bridges, but still carries its own slot.
RunParams build_run_params(const TautomerParamsValue* value) {
  RunParams run;
  if (value == nullptr) return run;
  run.params = value->library;
  // The bridges are rebuilt for each run because each one is bound to a slot. Clearing both fields
  // first ensures that only bridges tied to this run's slot can be called.
  run.params.callback.reset();
  run.params.scorer.reset();
  if (value->callback) {
    run.params.callback = std::make_shared<PythonTautomerCallback>(PyRef::borrow(value->callback.get()), run.slot);
  }
  if (value->scorer)
    run.params.scorer = std::make_shared<PythonTautomerScorer>(PyRef::borrow(value->scorer.get()), run.slot);
  return run;
}

// A kept callback exception wins over the run's own outcome; then the run's failure.
template <class T>
PyResult<T> finish_with_callback_exception(Result<T, errors::OperationError> result, CallbackExceptionSlot& slot) {
  // The slot is looked at before the result, since the result may hold only the Callback error
  // that a bridge returned. When a scorer's ValueError was kept, the caller sees that same
  // ValueError and not a general tautomer error. A kept exception is raised even if the run itself
  // reports success.
  if (PyRef kept = take_kept_callback_exception(slot)) return fail(PyError::from_exception(std::move(kept)));
  if (!result) return fail_with(result.error());
  return *std::move(result);
}

// The local run owns the bridges and the slot, so it must live until the slot has been checked.
// The lock is not given up around the facade call, and the bridges' PyGILState_Ensure simply nests
// in that case.
PyResult<PyRef> run_enumeration(const Molecule& molecule, const TautomerParamsValue* params) {
  RunParams run = build_run_params(params);
  auto result = facade::enumerate_tautomers_with_params(molecule, run.params);
  QM_PY_TRY(facade::TautomerEnumeration value, finish_with_callback_exception(std::move(result), *run.slot));
  return create_class_object<cls::TautomerEnumeration>(std::move(value));
}

// The canonical tautomer as a new object. A choice made among the tautomers found before a limit
// stopped the enumeration may differ from the choice among all of them, so the caller is told with
// a RuntimeWarning it can read (or turn into an error); the molecule is still returned.
PyResult<PyRef> canonical_object(Molecule value, facade::TautomerEnumerationStatus status,
                                 const facade::TautomerParams& params) {
  using Status = facade::TautomerEnumerationStatus;
  // Only the two limit statuses lead to a warning. Any other status returns the molecule silently.
  if (status == Status::MaxTautomersReached || status == Status::MaxTransformsReached) {
    const bool tautomers = status == Status::MaxTautomersReached;
    const std::string message =
        "canonical tautomer chosen among the tautomers found before the enumeration reached its limit of " +
        std::to_string(tautomers ? params.max_tautomers : params.max_transforms) +
        (tautomers ? " tautomers (MaxTautomersReached)" : " transforms (MaxTransformsReached)") +
        "; the choice among all tautomers may differ";
    // A negative return means that the caller's warning filter turned the warning into an
    // exception. That exception is already pending, so it is fetched and raised, and the molecule
    // is dropped. Stack level 1 attributes the warning to the Python code that made the call.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 1) < 0) return fail(PyError::fetch());
  }
  return create_class_object<cls::Molecule>(std::move(value));
}

PyResult<PyRef> run_canonical(const Molecule& molecule, const TautomerParamsValue* params) {
  RunParams run = build_run_params(params);
  // The status is an output argument that starts as Completed, so a facade call that leaves it
  // untouched causes no warning. It is used only after the result has been found good.
  auto status = facade::TautomerEnumerationStatus::Completed;
  auto result = facade::canonical_tautomer_with_params(molecule, run.params, &status);
  QM_PY_TRY(Molecule value, finish_with_callback_exception(std::move(result), *run.slot));
  return canonical_object(std::move(value), status, run.params);
}

// Accepts any iterable, including a generator, because the items are collected into a vector
// before the facade is called. An empty iterable is not rejected here: it reaches the facade as an
// empty vector.
PyResult<PyRef> choose_from_molecules(PyObject* molecules, const TautomerParamsValue* params) {
  PyRef iter = PyRef::steal(PyObject_GetIter(molecules));
  if (!iter) return fail(PyError::fetch());
  std::vector<Molecule> handles;
  while (PyRef item = PyRef::steal(PyIter_Next(iter.get()))) {
    // The class is checked first so that a wrong item gives an error that names the expected
    // class. One wrong item ends the whole call before any choice is made.
    QM_PY_TRY(bool ok, is_instance<cls::Molecule>(item.get()));
    if (!ok) return fail(not_an_instance(item.get(), "Molecule"));
    QM_PY_TRY(auto receiver, read_receiver<cls::Molecule>(item.get()));
    // The item and its receiver are released at the end of each pass, so the vector keeps cloned
    // handles and not pointers into Python objects.
    handles.push_back(receiver->clone_handle());
  }
  // PyIter_Next returns null both at the end and when the iterator raises. Without this check, a
  // generator that fails after two molecules would look like a complete list of two.
  if (PyErr_Occurred()) return fail(PyError::fetch());
  RunParams run = build_run_params(params);
  auto status = facade::TautomerEnumerationStatus::Completed;
  auto result = facade::canonical_tautomer_from_molecules(handles, run.params, &status);
  QM_PY_TRY(Molecule value, finish_with_callback_exception(std::move(result), *run.slot));
  return canonical_object(std::move(value), status, run.params);
}

PyResult<PyRef> score_object(Result<facade::TautomerScore, TautomerError> score) {
  if (!score) return fail_with(score.error());
  return create_class_object<cls::TautomerScore>(facade::TautomerScore(*score));
}

// Shared last step of the catalogue factories. Only the transforms are replaced, so the limits,
// flags and score terms keep their defaults and there is no callback or scorer.
PyResult<PyRef> params_object(facade::SharedTautomerCatalog catalog) {
  TautomerParamsValue value;
  value.library.transforms = std::move(catalog);
  return create_class_object<cls::TautomerParams>(std::move(value));
}

// Basis of the with_ methods: copies the value, applies one change to the copy's library part and
// leaves self untouched. The two callables are carried over by hand, and a further field of
// TautomerParamsValue would need the same, or every with_ method would silently lose it.
PyResult<PyRef> params_copy(const TautomerParamsValue& self, auto&& change) {
  TautomerParamsValue copy;
  copy.library = self.library;
  if (self.callback) copy.callback = DeferredRef(PyRef::borrow(self.callback.get()));
  if (self.scorer) copy.scorer = DeferredRef(PyRef::borrow(self.scorer.get()));
  change(copy.library);
  return create_class_object<cls::TautomerParams>(std::move(copy));
}

// Null stands for an omitted argument and None for an explicit one. Both give an empty reference,
// which build_run_params reads as no bridge. Anything else must be callable, so passing 5 raises
// TypeError when it is set and not in the middle of a run.
PyResult<DeferredRef> callable_or_none(PyObject* value) {
  if (value == nullptr || value == Py_None) return DeferredRef();
  if (PyCallable_Check(value) == 0) return fail(PyError::type_error("expected a callable or None"));
  return DeferredRef(PyRef::borrow(value));
}

// Copies the C++ value out of each Python term, so the result does not depend on the sequence or
// its items staying alive. The class check has to precede as_instance, which is applied only to a
// matching object.
PyResult<std::vector<facade::TautomerScoreTerm>> score_terms_of(PyObject* terms) {
  return extract_sequence<facade::TautomerScoreTerm>(terms, [](const PyRef& o) -> PyResult<facade::TautomerScoreTerm> {
    QM_PY_TRY(bool ok, is_instance<cls::TautomerScoreTerm>(o.get()));
    if (!ok) return fail(not_an_instance(o.get(), "TautomerScoreTerm"));
    return as_instance<cls::TautomerScoreTerm>(o.get())->value;
  });
}

}  // namespace

// ---- Registration -------------------------------------------------------------------------------

int register_tautomer_items(PyObject* module) {
  // Exception classes are added before the ordinary classes and functions. This step reports
  // failure as a PyError value, so the error must be restored into the interpreter before
  // returning -1, because Python expects a pending exception with that code.
  auto added = add_group_exception_classes(module, k_tautomer_group);
  if (!added) {
    std::move(added).error().restore();
    return -1;
  }
  // The first failure stops the registration at once. What was added before it stays in the
  // module, as nothing is rolled back here.
  for (ClassCell* cell : group_classes(k_tautomer_group))
    if (add_class_step(module, *cell) < 0) return -1;
  for (PyMethodDef* fn : {&k_function_default_tautomer_score_terms, &k_function_canonical_tautomer_from_molecules,
                          &k_function_canonical_tautomer_from_molecules_with_params})
    if (add_module_function(module, fn) < 0) return -1;
  return 0;
}

namespace bodies {

// ---- Score terms, score params, scores ----------------------------------------------------------

PyResult<cls::TautomerScoreTerm::value_type> TautomerScoreTerm_tp_new(std::string_view name, std::string_view smarts,
                                                                      std::int32_t score) {
  return facade::make_tautomer_score_term(name, smarts, score);
}

// Builds the object directly, whereas the tp_new body above returns just the value. Both go
// through make_tautomer_score_term, so the two routes yield equal terms for equal arguments.
PyResult<PyRef> TautomerScoreTerm_new(std::string_view name, std::string_view smarts, std::int32_t score) {
  return create_class_object<cls::TautomerScoreTerm>(facade::make_tautomer_score_term(name, smarts, score));
}

PyResult<PyRef> TautomerScoreTerm_name(const facade::TautomerScoreTerm& self) { return to_python(self.name); }
PyResult<PyRef> TautomerScoreTerm_smarts(const facade::TautomerScoreTerm& self) { return to_python(self.smarts); }
PyResult<PyRef> TautomerScoreTerm_score(const facade::TautomerScoreTerm& self) { return to_python(self.score); }

// Ordering and foreign classes answer NotImplemented, which lets Python try the other operand. If
// that declines too, a < b raises TypeError and == falls back to identity. Terms are equal only if
// all three fields match, so the same name and SMARTS with scores 1 and 2 are unequal.
PyResult<PyRef> TautomerScoreTerm_tp_richcompare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) return PyRef::borrow(Py_NotImplemented);
  QM_PY_TRY(bool same_class, is_instance<cls::TautomerScoreTerm>(other));
  if (!same_class) return PyRef::borrow(Py_NotImplemented);
  const auto& a = as_instance<cls::TautomerScoreTerm>(self)->value;
  const auto& b = as_instance<cls::TautomerScoreTerm>(other)->value;
  const bool equal = a.name == b.name && a.smarts == b.smarts && a.score == b.score;
  // One expression serves both operators. For unequal terms under !=, equal is false and op ==
  // Py_EQ is false, so the comparison of the two yields True.
  return PyRef::borrow(equal == (op == Py_EQ) ? Py_True : Py_False);
}

// An omitted argument and None both leave the terms unset, which later selects the default terms.
// An empty list is different: the terms are then set but empty, and scoring uses no substructure
// terms at all.
PyResult<cls::TautomerScoreParams::value_type> TautomerScoreParams_tp_new(std::optional<PyObject*> terms) {
  TautomerScoreParamsValue value;
  if (terms && *terms != Py_None) {
    auto read = score_terms_of(*terms);
    // Errors from reading the sequence are tied to the argument name, so the caller learns which
    // argument was wrong.
    if (!read) return fail(make_argument_error("terms", std::move(read).error()));
    value.terms = *std::move(read);
  }
  return value;
}

// Unset terms show as None, which keeps them distinct from an empty list. Otherwise a new list of
// copied terms is built on each call, so appending to it does not change the params.
PyResult<PyRef> TautomerScoreParams_get_terms(const TautomerScoreParamsValue& self) {
  if (!self.terms) return none();
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return fail(PyError::fetch());
  for (const auto& term : *self.terms) {
    QM_PY_TRY(PyRef item, create_class_object<cls::TautomerScoreTerm>(facade::TautomerScoreTerm(term)));
    if (PyList_Append(list.get(), item.get()) < 0) return fail(PyError::fetch());
  }
  return list;
}

PyResult<PyRef> TautomerScore_ring(const facade::TautomerScore& self) { return to_python(self.ring); }
PyResult<PyRef> TautomerScore_substructure(const facade::TautomerScore& self) { return to_python(self.substructure); }
PyResult<PyRef> TautomerScore_hetero_hydrogen(const facade::TautomerScore& self) {
  return to_python(self.hetero_hydrogen);
}
PyResult<PyRef> TautomerScore_total(const facade::TautomerScore& self) { return to_python_signed(self.total()); }

// Each call returns a new list of copied terms. A caller may extend or reorder it, for example to
// build its own score params, without affecting the defaults used for scoring.
PyResult<PyRef> default_tautomer_score_terms() {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return fail(PyError::fetch());
  for (const auto& term : facade::default_tautomer_score_terms()) {
    QM_PY_TRY(PyRef item, create_class_object<cls::TautomerScoreTerm>(facade::TautomerScoreTerm(term)));
    if (PyList_Append(list.get(), item.get()) < 0) return fail(PyError::fetch());
  }
  return list;
}

PyResult<PyRef> Molecule_tautomer_score(const Molecule& self) {
  return score_object(facade::tautomer_score_of(self, facade::default_tautomer_score_terms()));
}

PyResult<PyRef> Molecule_tautomer_score_with_params(const Molecule& self, ClassArg<cls::TautomerScoreParams> params) {
  // Unset terms select the default set, while a set but empty vector is used as it stands. The
  // span only points at the terms inside params, so it must not be kept beyond this call.
  const auto& terms = params->terms
                          ? std::span<const facade::TautomerScoreTerm>(*params->terms)
                          : std::span<const facade::TautomerScoreTerm>(facade::default_tautomer_score_terms());
  return score_object(facade::tautomer_score_of(self, terms));
}

// ---- Parameters ---------------------------------------------------------------------------------

PyResult<cls::TautomerParams::value_type> TautomerParams_tp_new(
    std::uint32_t max_tautomers, std::uint32_t max_transforms, bool remove_sp3_stereo, bool remove_bond_stereo,
    bool remove_isotopic_hydrogens, bool reassign_stereo, std::optional<PyObject*> callback,
    std::optional<PyObject*> scorer, std::optional<ClassArg<cls::TautomerScoreParams>> score_params) {
  TautomerParamsValue value;
  value.library.max_tautomers = max_tautomers;
  value.library.max_transforms = max_transforms;
  // This list is positional and all four values are bool. A changed order here or in the flags
  // type would still compile and silently swap settings.
  value.library.flags = {remove_sp3_stereo, remove_bond_stereo, remove_isotopic_hydrogens, reassign_stereo};
  // An omitted argument becomes null, so callable_or_none treats it like None. Each callable is
  // checked separately so that the error can name callback or scorer.
  auto cb = callable_or_none(callback.value_or(nullptr));
  if (!cb) return fail(make_argument_error("callback", std::move(cb).error()));
  value.callback = *std::move(cb);
  auto sc = callable_or_none(scorer.value_or(nullptr));
  if (!sc) return fail(make_argument_error("scorer", std::move(sc).error()));
  value.scorer = *std::move(sc);
  // Both an omitted argument and an empty ClassArg leave the library's own score_params in place.
  // Only the terms are copied, so no link to the Python score params object remains.
  if (score_params && score_params->has_value()) value.library.score_params = (*score_params)->terms;
  return value;
}

PyResult<PyRef> TautomerParams_v1() {
  auto catalog = facade::build_tautomer_catalog(facade::v1_tautomer_sources());
  if (!catalog) return fail_with(catalog.error());
  return params_object(*std::move(catalog));
}

// Reads the whole sequence into owned strings before any catalogue is built. A badly shaped item
// is reported as an error in the data argument, while a problem with the transforms themselves
// surfaces from build_tautomer_catalog.
PyResult<PyRef> TautomerParams_from_transform_data(PyObject* data) {
  auto sources = extract_sequence<facade::TautomerTransformSource>(
      data, [](const PyRef& item) -> PyResult<facade::TautomerTransformSource> {
        // Only tuples and their subclasses pass, so a list of four strings is refused. A tuple of
        // three passes this test and then fails the length check, with 3 named in the message.
        if (!PyTuple_Check(item.get())) return fail(not_an_instance(item.get(), "tuple"));
        const Py_ssize_t n = PyTuple_GET_SIZE(item.get());
        if (n != 4) {
          return fail(PyError::value_error("expected tuple of length 4, but got tuple of length " + std::to_string(n)));
        }
        std::string texts[4];
        for (Py_ssize_t i = 0; i < 4; ++i) {
          // PyTuple_GET_ITEM only lends the element, so its text is copied into an owned string
          // that can outlive the item. The four texts keep their order in the tuple.
          QM_PY_TRY(texts[i], extract_owned_string_argument(PyTuple_GET_ITEM(item.get(), i)));
        }
        return facade::TautomerTransformSource{std::move(texts[0]), std::move(texts[1]), std::move(texts[2]),
                                               std::move(texts[3])};
      });
  if (!sources) return fail(make_argument_error("data", std::move(sources).error()));
  auto catalog = facade::build_tautomer_catalog(*sources);
  if (!catalog) return fail_with(catalog.error());
  return params_object(*std::move(catalog));
}

// The file may be a pipe that a thread of this process writes: it is read without the lock.
PyResult<PyRef> TautomerParams_from_transform_file(std::string path) {
  // The path is an owned std::string, so the read touches no Python object while the lock is
  // released. The error or catalogue is turned into Python objects only after the call has
  // returned with the lock held again.
  auto catalog = without_interpreter_lock([&] { return facade::read_tautomer_catalog_file(path); });
  if (!catalog) return fail_with(catalog.error());
  return params_object(*std::move(catalog));
}

// Generates three functions per setting: a getter, a set_ form that changes self, and a with_ form
// that returns a changed copy through params_copy. The field argument is a path inside
// TautomerParams, so flags.reassign_stereo works as well as max_tautomers.
#define QM_TAUTOMER_SETTING(name, field, cpp)                                                                      \
  PyResult<PyRef> TautomerParams_##name(const TautomerParamsValue& self) { return to_python(self.library.field); } \
  PyResult<PyRef> TautomerParams_set_##name(TautomerParamsValue& self, cpp value) {                                \
    self.library.field = value;                                                                                    \
    return none();                                                                                                 \
  }                                                                                                                \
  PyResult<PyRef> TautomerParams_with_##name(const TautomerParamsValue& self, cpp value) {                         \
    return params_copy(self, [&](facade::TautomerParams& p) { p.field = value; });                                 \
  }

QM_TAUTOMER_SETTING(max_tautomers, max_tautomers, std::uint32_t)
QM_TAUTOMER_SETTING(max_transforms, max_transforms, std::uint32_t)
QM_TAUTOMER_SETTING(remove_sp3_stereo, flags.remove_sp3_stereo, bool)
QM_TAUTOMER_SETTING(remove_bond_stereo, flags.remove_bond_stereo, bool)
QM_TAUTOMER_SETTING(remove_isotopic_hydrogens, flags.remove_isotopic_hydrogens, bool)
QM_TAUTOMER_SETTING(reassign_stereo, flags.reassign_stereo, bool)

#undef QM_TAUTOMER_SETTING

PyResult<PyRef> TautomerParams_callback(const TautomerParamsValue& self) {
  // Returns the caller's own callable and not a bridge, since bridges exist only in the copy made
  // for a run.
  return self.callback ? PyRef::borrow(self.callback.get()) : none();
}

// The check comes before the assignment, so a rejected value leaves the earlier callback in place.
// Passing None clears it.
PyResult<PyRef> TautomerParams_set_callback(TautomerParamsValue& self, PyObject* value) {
  QM_PY_TRY(DeferredRef callable, callable_or_none(value));
  self.callback = std::move(callable);
  return none();
}

PyResult<PyRef> TautomerParams_scorer(const TautomerParamsValue& self) {
  return self.scorer ? PyRef::borrow(self.scorer.get()) : none();
}

// Behaves as the callback setter does: None removes the scorer, and a value that is not callable
// raises without touching the present one.
PyResult<PyRef> TautomerParams_set_scorer(TautomerParamsValue& self, PyObject* value) {
  QM_PY_TRY(DeferredRef callable, callable_or_none(value));
  self.scorer = std::move(callable);
  return none();
}

PyResult<PyRef> TautomerParams_transform_count(const TautomerParamsValue& self) {
  // Requires a catalogue in library.transforms. The factories move one in, and a params object
  // made by the constructor relies on the library default.
  return to_python(static_cast<std::uint64_t>(self.library.transforms->size()));
}

PyResult<PyRef> TautomerParams_get_score_params(const TautomerParamsValue& self) {
  // Never None: absent terms show as a params object whose `terms` is None.
  return create_class_object<cls::TautomerScoreParams>(TautomerScoreParamsValue{self.library.score_params});
}

// Only the terms are taken over. To return to the default terms, assign a score params object
// whose terms are None.
PyResult<void> TautomerParams_assign_score_params(TautomerParamsValue& self, ClassArg<cls::TautomerScoreParams> value) {
  self.library.score_params = value->terms;
  return {};
}

// ---- Runs ---------------------------------------------------------------------------------------

PyResult<PyRef> Molecule_enumerate_tautomers(const Molecule& self) { return run_enumeration(self, nullptr); }

// The pointer refers to the value behind params, which lasts for the whole call. build_run_params
// copies from it before the enumeration starts.
PyResult<PyRef> Molecule_enumerate_tautomers_with_params(const Molecule& self, ClassArg<cls::TautomerParams> params) {
  return run_enumeration(self, &*params);
}

PyResult<PyRef> Molecule_canonical_tautomer(const Molecule& self) { return run_canonical(self, nullptr); }

PyResult<PyRef> Molecule_canonical_tautomer_with_params(const Molecule& self, ClassArg<cls::TautomerParams> params) {
  return run_canonical(self, &*params);
}

PyResult<PyRef> canonical_tautomer_from_molecules(PyObject* molecules) {
  return choose_from_molecules(molecules, nullptr);
}

PyResult<PyRef> canonical_tautomer_from_molecules_with_params(PyObject* molecules,
                                                              ClassArg<cls::TautomerParams> params) {
  return choose_from_molecules(molecules, &*params);
}

// ---- Enumerations -------------------------------------------------------------------------------

PyResult<PyRef> TautomerEnumeration_len(const facade::TautomerEnumeration& self) {
  return to_python(static_cast<std::uint64_t>(self.entries.size()));
}
PyResult<Py_ssize_t> TautomerEnumeration_tp_len(const facade::TautomerEnumeration& self) {
  return static_cast<Py_ssize_t>(self.entries.size());
}
PyResult<PyRef> TautomerEnumeration_is_empty(const facade::TautomerEnumeration& self) {
  return to_python(self.entries.empty());
}
PyResult<PyRef> TautomerEnumeration_status(const facade::TautomerEnumeration& self) {
  return status_member(self.status);
}
PyResult<PyRef> TautomerEnumeration_modified_atoms(const facade::TautomerEnumeration& self) {
  return index_list(self.modified_atoms);
}
PyResult<PyRef> TautomerEnumeration_modified_bonds(const facade::TautomerEnumeration& self) {
  return index_list(self.modified_bonds);
}

// The texts come from the first half of each entry, in entry order, so position i here matches
// position i in entries, get and indexing. Decoding is strict: bytes that are not UTF-8 raise an
// error and are not replaced.
PyResult<PyRef> TautomerEnumeration_canonical_smiles(const facade::TautomerEnumeration& self) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.entries.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.entries.size(); ++i) {
    QM_PY_TRY(PyRef text, decode_utf8_strict(self.entries[i].first));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text.release());
  }
  return list;
}

PyResult<PyRef> TautomerEnumeration_entries(const facade::TautomerEnumeration& self) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.entries.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.entries.size(); ++i) {
    QM_PY_TRY(PyRef text, decode_utf8_strict(self.entries[i].first));
    QM_PY_TRY(PyRef molecule, molecule_object(self.entries[i].second));
    // PyTuple_Pack takes its own references, so text and molecule keep theirs and drop them as
    // usual. PyList_SET_ITEM takes over the pair instead, which is why only the pair is released.
    PyRef pair = PyRef::steal(PyTuple_Pack(2, text.get(), molecule.get()));
    if (!pair) return fail(PyError::fetch());
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return list;
}

// The lenient form of indexing: an index past the end gives None. The index is unsigned, so
// counting from the end is left to the subscript operator.
PyResult<PyRef> TautomerEnumeration_get(const facade::TautomerEnumeration& self, std::uint64_t index) {
  if (index >= self.entries.size()) return none();
  return molecule_object(self.entries[index].second);
}

// Python-style indexing with negative values. With 3 entries, -1 becomes 2, while -4 becomes -1
// and raises IndexError, as 3 does. A key that is not an integer, such as a slice, fails in the
// conversion.
PyResult<PyRef> TautomerEnumeration_tp_getitem(const facade::TautomerEnumeration& self, PyObject* key) {
  long long i = PyLong_AsLongLong(key);
  // Index -1 is valid, so only a pending exception marks a failed conversion. An integer too big
  // for long long ends here with OverflowError, not IndexError.
  if (i == -1 && PyErr_Occurred()) return fail(PyError::fetch());
  const auto n = static_cast<long long>(self.entries.size());
  if (i < 0) i += n;
  if (i < 0 || i >= n) return fail(PyError::lazy(PyExc_IndexError, "index out of bounds"));
  return molecule_object(self.entries[static_cast<std::size_t>(i)].second);
}

// Creates all molecule objects up front and returns an iterator over that temporary list. The
// iterator holds its own reference to the list, so the local one can be dropped, and stopping
// early saves no work.
PyResult<PyRef> TautomerEnumeration_iter(const facade::TautomerEnumeration& self) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.entries.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.entries.size(); ++i) {
    QM_PY_TRY(PyRef molecule, molecule_object(self.entries[i].second));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), molecule.release());
  }
  PyRef iter = PyRef::steal(PyObject_GetIter(list.get()));
  if (!iter) return fail(PyError::fetch());
  return iter;
}

PyResult<PyRef> TautomerEnumeration_tp_iter(PyObject* self) {
  return TautomerEnumeration_iter(as_instance<cls::TautomerEnumeration>(self)->value);
}

// Uses default params, which hold no Python callables, so no slot is needed and a failure is
// converted directly. The tautomers are not enumerated again: the choice is made among the entries
// already present.
PyResult<PyRef> TautomerEnumeration_canonical_tautomer(const facade::TautomerEnumeration& self) {
  const facade::TautomerParams params{};
  auto status = facade::TautomerEnumerationStatus::Completed;
  auto chosen = facade::canonical_tautomer_of_enumeration(self, params, &status);
  if (!chosen) return fail_with(chosen.error());
  return canonical_object(*std::move(chosen), status, params);
}

PyResult<PyRef> TautomerEnumeration_canonical_tautomer_with_params(const facade::TautomerEnumeration& self,
                                                                   ClassArg<cls::TautomerParams> params) {
  // A Python scorer may run here, so this form needs the bridges and the slot. Its outcome goes
  // through finish_with_callback_exception, unlike the form with default params.
  RunParams run = build_run_params(&*params);
  auto status = facade::TautomerEnumerationStatus::Completed;
  auto result = facade::canonical_tautomer_of_enumeration(self, run.params, &status);
  QM_PY_TRY(Molecule value, finish_with_callback_exception(std::move(result), *run.slot));
  return canonical_object(std::move(value), status, run.params);
}

// ---- Views --------------------------------------------------------------------------------------

PyResult<PyRef> TautomerMoleculeView_num_atoms(const TautomerViewValue& self) {
  return to_python(self.state->molecule.topology.atom_count());
}
PyResult<PyRef> TautomerMoleculeView_num_bonds(const TautomerViewValue& self) {
  return to_python(self.state->molecule.topology.bond_count());
}

PyResult<PyRef> TautomerMoleculeView_atom_degree(const TautomerViewValue& self, std::uint64_t index) {
  // The bound is checked before neighbors is called, so an index past the last atom gives None and
  // never reaches the topology.
  if (index >= self.state->molecule.topology.atom_count()) return none();
  return to_python(static_cast<std::uint64_t>(self.state->molecule.topology.neighbors(AtomId{index}).size()));
}

PyResult<PyRef> TautomerMoleculeView_atom(const TautomerViewValue& self, std::uint64_t index) {
  return view_atom(self.state->molecule.topology, self.state->molecule.valence, index);
}
PyResult<PyRef> TautomerMoleculeView_bond(const TautomerViewValue& self, std::uint64_t index) {
  return view_bond(self.state->molecule.topology, index);
}
PyResult<PyRef> TautomerMoleculeView_atoms(const TautomerViewValue& self) {
  return view_atoms(self.state->molecule.topology, self.state->molecule.valence);
}
PyResult<PyRef> TautomerMoleculeView_bonds(const TautomerViewValue& self) {
  return topology_bonds(self.state->molecule.topology);
}
PyResult<PyRef> TautomerMoleculeView_atom_metadata(const TautomerViewValue& self) {
  return view_atom_metadata(self.state->molecule.topology, self.state->molecule.valence);
}
PyResult<PyRef> TautomerMoleculeView_properties(const TautomerViewValue& self) {
  // The view carries the property store only: no name and no SD data fields.
  return create_class_object<cls::MoleculeProperties>(
      facade::PropertiesBlock{.props = self.state->molecule.properties});
}

PyResult<PyRef> TautomerMoleculeView_to_smiles(const TautomerViewValue& self) {
  const TautomerViewState& s = *self.state;
  // A borrowed view assembled for the writer, with pointers into the state that self keeps alive.
  // It carries topology, properties and rings, and rings is null if the source had none when the
  // view was copied.
  const core::MoleculeRef view{.topology = s.molecule.topology,
                               .properties = s.molecule.properties,
                               .rings = s.molecule.rings ? &*s.molecule.rings : nullptr};
  auto written = facade::write_smiles(view, facade::SmilesWriteParams{});
  if (!written)
    return fail_with(
        TautomerError(TautomerError::Smiles{errors::Box<errors::SmilesWriteError>(std::move(written).error())}));
  return decode_utf8_strict(written->smiles);
}

// Scores the copied state with the default terms only. Score params set on the run that produced
// this view have no effect here.
PyResult<PyRef> TautomerMoleculeView_tautomer_score(const TautomerViewValue& self) {
  return score_object(facade::score_tautomer(self.state->view(), facade::default_tautomer_score_terms()));
}

// The state was already detached from the run by copy_view, so the new object just shares it and
// no topology is cloned. This sharing relies on the state staying unchanged once it has been
// built.
PyResult<PyRef> TautomerMoleculeView_to_owned(const TautomerViewValue& self) {
  return create_class_object<cls::TautomerMoleculeView>(TautomerViewValue{self.state});
}

// ---- Progress -----------------------------------------------------------------------------------

PyResult<PyRef> TautomerProgress_len(const TautomerProgressValue& self) {
  return to_python(static_cast<std::uint64_t>(self.snapshot->entries.size()));
}
PyResult<Py_ssize_t> TautomerProgress_tp_len(const TautomerProgressValue& self) {
  return static_cast<Py_ssize_t>(self.snapshot->entries.size());
}
PyResult<PyRef> TautomerProgress_is_empty(const TautomerProgressValue& self) {
  return to_python(self.snapshot->entries.empty());
}
PyResult<PyRef> TautomerProgress_status(const TautomerProgressValue& self) {
  // The status as it stood when the snapshot was taken. It does not follow the run afterwards.
  return status_member(self.snapshot->status);
}
PyResult<PyRef> TautomerProgress_num_transforms(const TautomerProgressValue& self) {
  return to_python(self.snapshot->num_transforms);
}
PyResult<PyRef> TautomerProgress_modified_atoms(const TautomerProgressValue& self) {
  return index_list(self.snapshot->modified_atoms);
}
PyResult<PyRef> TautomerProgress_modified_bonds(const TautomerProgressValue& self) {
  return index_list(self.snapshot->modified_bonds);
}

// Pairs each candidate's key with a view. An empty snapshot gives an empty list, and a failure on
// any entry abandons the whole list.
PyResult<PyRef> TautomerProgress_entries(const TautomerProgressValue& self) {
  const auto& entries = self.snapshot->entries;
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(entries.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    QM_PY_TRY(PyRef text, decode_utf8_strict(entries[i].first));
    // The view object shares the state already held by the snapshot. Reading entries repeatedly
    // creates new Python objects but copies no molecules, and a view stays usable after the
    // progress object is gone.
    QM_PY_TRY(PyRef view, create_class_object<cls::TautomerMoleculeView>(TautomerViewValue{entries[i].second.state}));
    PyRef pair = PyRef::steal(PyTuple_Pack(2, text.get(), view.get()));
    if (!pair) return fail(PyError::fetch());
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return list;
}

// Shares the existing snapshot instead of copying it, which holds as long as nothing modifies a
// snapshot after copy_progress returns it.
PyResult<PyRef> TautomerProgress_to_owned(const TautomerProgressValue& self) {
  return create_class_object<cls::TautomerProgress>(TautomerProgressValue{self.snapshot});
}

}  // namespace bodies
}  // namespace quillmere::py
