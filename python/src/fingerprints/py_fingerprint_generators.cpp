// The Morgan and topological-torsion generator classes: construction, settings handles on the
// shared state, descriptions, the Molecule methods with a generator and the bulk methods. Every
// access to a generator's settings holds its lock; the Morgan bulk methods give up the
// interpreter lock first (lock order: the interpreter lock, then the generator's).
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "fingerprints/py_fingerprint_output.hpp"
#include "fingerprints/py_fingerprint_generators.hpp"
#include "runtime/py_repr.hpp"
#include "quillmere/facade/fingerprints/fingerprint_generators.hpp"
#include "quillmere/facade/fingerprints/generator_params_json.hpp"

namespace quillmere::py::bodies {

namespace {

namespace fp = fingerprints;
using facade::FingerprintForm;
using facade::Molecule;
using OutputArg = FingerprintOutputArg;

// The error a family raises when the generator's lock was poisoned.
struct MorganFamily {
  // Serves as a policy for read_locked and write_locked, which know nothing of the error types.
  // The poisoned state is wrapped twice: as a generator error, then as the read error that the
  // Morgan methods raise.
  static errors::MorganReadError poisoned() {
    return errors::MorganReadError::Generator{errors::MorganGeneratorError::StatePoisoned{}};
  }
};
// The torsion counterpart of MorganFamily. Its inner error is the general
// FingerprintGeneratorError, not a type of its own.
struct TorsionFamily {
  static errors::TopologicalTorsionReadError poisoned() {
    return errors::TopologicalTorsionReadError::Generator{errors::FingerprintGeneratorError::StatePoisoned{}};
  }
};

// `read(generator)` under the generator's lock.
template <class Family, class Read>
auto read_locked(const FingerprintGeneratorHandle& handle, Read read)
    -> PyResult<std::decay_t<decltype(read(std::declval<const fp::FingerprintGenerator&>()))>> {
  // The callback has no way to return a value through the locking function, so it fills this
  // optional, which also spares the result type a default constructor. The type is decayed, so
  // what leaves the lock is a value and not a reference into the generator.
  std::optional<std::decay_t<decltype(read(std::declval<const fp::FingerprintGenerator&>()))>> value;
  if (!fp::with_read_locked_generator(*handle.state,
                                      [&](const fp::FingerprintGenerator& g) { value.emplace(read(g)); }))
    return fail_with(Family::poisoned());
  // Reached only when the locking function reported success, which this code takes to mean that
  // the callback ran and filled `value`.
  return *std::move(value);
}

// `write(generator)` under the generator's lock; a poisoned lock writes nothing.
template <class Family, class Write>
PyResult<void> write_locked(FingerprintGeneratorHandle& handle, Write write) {
  // `write` gets the live generator by reference and should do no more than change it, since the
  // lock is held while it runs.
  if (!fp::with_locked_generator(*handle.state, write)) return fail_with(Family::poisoned());
  return {};
}

// std::get throws std::bad_variant_access when the generator is of the other kind, so these
// accessors may be used only where the handle is known to hold a Morgan generator. The const
// overload serves the getters, which see a const generator.
fp::MorganArguments& morgan_of(fp::FingerprintGenerator& g) { return std::get<fp::MorganArguments>(g.kind); }
const fp::MorganArguments& morgan_of(const fp::FingerprintGenerator& g) {
  return std::get<fp::MorganArguments>(g.kind);
}
// The same pair for torsion generators, under the same condition on the kind.
fp::TopologicalTorsionArguments& torsion_of(fp::FingerprintGenerator& g) {
  return std::get<fp::TopologicalTorsionArguments>(g.kind);
}
const fp::TopologicalTorsionArguments& torsion_of(const fp::FingerprintGenerator& g) {
  return std::get<fp::TopologicalTorsionArguments>(g.kind);
}

// Turns a library result into a Python object of class C. The value is moved into the object, so a
// large fingerprint is not copied here.
template <class C, class T, class E>
PyResult<PyRef> value_object(Result<T, E> r) {
  if (!r) return fail_with(r.error());
  return create_class_object<C>(*std::move(r));
}

// ---- Bulk input --------------------------------------------------------------------------------

// The molecules of a bulk call: a reference to every item and a shared borrow of every molecule,
// held until the result list is built; null pointers mark the None items.
struct BulkMolecules {
  // Members are destroyed in reverse order of declaration: first the raw pointers, then the
  // borrows, then the references. Keep this order, so that a borrow is given back while its Python
  // object is surely still alive.
  std::vector<PyRef> items;
  std::vector<ClassArg<cls::Molecule>> borrows;
  // One entry per input item, in input order. `borrows` has no entry for None, so the two vectors
  // must not be indexed together: [m, None, n] gives three pointers but two borrows.
  std::vector<const Molecule*> molecules;
};

// Works in two passes: the first checks types and takes references, the second borrows. On failure
// the local `in` is destroyed, which releases whatever was taken so far.
PyResult<BulkMolecules> take_molecules(PyObject* obj) {
  BulkMolecules in;
  auto items = extract_sequence<PyRef>(obj, [](const PyRef& item) -> PyResult<PyRef> {
    // None is let through before the type check and becomes a null pointer in the second pass, so
    // the position of the item is kept.
    if (item.get() == Py_None) return item;
    QM_PY_TRY(bool ok, is_instance<cls::Molecule>(item.get()));
    if (!ok) return fail(not_an_instance(item.get(), "Molecule"));
    return item;
  });
  // The failure is wrapped with the argument name, so the Python message says which argument was
  // wrong.
  if (!items) return fail(make_argument_error("molecules", std::move(items).error()));
  in.items = *std::move(items);
  // Every item is converted before any is borrowed; a refused borrow gives back those taken.
  in.borrows.reserve(in.items.size());
  // Both vectors are reserved at the item count, which is exact for the pointers and an upper
  // limit for the borrows, so the loop never reallocates them.
  in.molecules.reserve(in.items.size());
  for (const PyRef& item : in.items) {
    if (item.get() == Py_None) {
      in.molecules.push_back(nullptr);
      continue;
    }
    // The flag is taken before the holder is created, so a refused borrow leaves no holder that
    // would release something it never had. A molecule listed twice is borrowed twice, once per
    // item; shared borrows allow that.
    if (!as_instance<cls::Molecule>(item.get())->flag.try_shared()) return fail(make_borrow_error());
    ClassArg<cls::Molecule>& held = in.borrows.emplace_back();
    // The holder takes charge of the borrow just made. Calling reset without a successful
    // try_shared before it would unbalance the flag.
    held.reset(item.get());
    // The pointer is valid only while this holder and its item exist, which is why the three
    // vectors travel together in one struct.
    in.molecules.push_back(&*held);
  }
  return in;
}

// Builds the list by position: a filled optional becomes an object of class C, an empty one
// becomes None. An empty input gives an empty list.
template <class C, class T>
PyResult<PyRef> object_list(std::vector<std::optional<T>> values) {
  // PyList_New leaves the slots null and list deallocation accepts that, so an error halfway
  // through needs no cleanup beyond dropping `list`.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t k = 0; k < values.size(); ++k) {
    PyRef item;
    if (values[k]) {
      QM_PY_TRY(item, create_class_object<C>(*std::move(values[k])));
    } else {
      QM_PY_TRY(item, none());
    }
    // The macro takes over the reference, so release() must give it up; with get() the item would
    // be released twice.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), item.release());
  }
  return list;
}

// F picks the form the library computes and C the Python class that wraps it; the callers must
// pair them so that C can be built from FormValue<F>. Reading the Python sequence comes first
// because it needs the interpreter lock.
template <FingerprintForm F, class C>
PyResult<PyRef> morgan_bulk(const FingerprintGeneratorHandle& self, PyObject* molecules, std::int32_t num_threads) {
  QM_PY_TRY(BulkMolecules in, take_molecules(molecules));
  // Declared outside the block so that the result outlives the release of the interpreter lock.
  // The optional is there because the result can only be constructed inside the block.
  std::optional<Result<std::vector<std::optional<facade::FormValue<F>>>, errors::MorganReadError>> outcome;
  {
    // The computation reads only the borrowed molecules and the generator, never a Python object.
    GilRelease released;
    // The call must return before `released` goes out of scope. A settings setter holds the
    // interpreter lock while it waits for the generator's, so waiting for the interpreter lock
    // with the generator's still held could deadlock.
    outcome.emplace(facade::morgan_fingerprints_bulk<F>(in.molecules, *self.state, num_threads));
  }
  // Both the error and the list are turned into Python objects, so this waits until the
  // interpreter lock is held again.
  if (!*outcome) return fail_with(outcome->error());
  // The first star opens the optional and the second the result; the move lets object_list take
  // the vector without copying the fingerprints.
  return object_list<C>(**std::move(outcome));
}

// Same steps as morgan_bulk, but the interpreter lock is kept throughout, so no inner block or
// optional is needed. Other Python threads wait until the computation is done, whatever
// num_threads is.
template <FingerprintForm F, class C>
PyResult<PyRef> torsion_bulk(const FingerprintGeneratorHandle& self, PyObject* molecules, std::int32_t num_threads) {
  QM_PY_TRY(BulkMolecules in, take_molecules(molecules));
  auto outcome = facade::topological_torsion_fingerprints_bulk<F>(in.molecules, *self.state, num_threads);
  if (!outcome) return fail_with(outcome.error());
  return object_list<C>(*std::move(outcome));
}

// Shared body of the four Morgan methods on Molecule. The facade gets the shared state and not a
// copy of the settings, so a change made through a settings handle before the call takes effect.
template <FingerprintForm F, class C>
PyResult<PyRef> morgan_single(const Molecule& self, const ClassArg<cls::MorganFingerprintGenerator>& generator,
                              const std::optional<ClassArg<cls::MorganCallParams>>& params, const OutputArg& output) {
  static const fp::MorganCallParams k_defaults{};
  // The first star opens the optional and the second the borrowed Python object. Without params
  // the static defaults stand in; they are const, so calls can share them.
  const fp::MorganCallParams& call = params ? **params : k_defaults;
  return value_object<C>(
      facade::morgan_fingerprint_with_generator<F>(self, *generator->state, call.call_arguments(), output_of(output)));
}

template <FingerprintForm F, class C>
PyResult<PyRef> torsion_single(const Molecule& self,
                               const ClassArg<cls::TopologicalTorsionFingerprintGenerator>& generator,
                               const std::optional<ClassArg<cls::TopologicalTorsionCallParams>>& params,
                               const OutputArg& output) {
  // Follows morgan_single, except that the stereo flag travels beside call_arguments() as a
  // separate argument. A new field in the call record may therefore need passing on here as well.
  static const fp::TopologicalTorsionCallParams k_defaults{};
  const fp::TopologicalTorsionCallParams& call = params ? **params : k_defaults;
  return value_object<C>(facade::topological_torsion_fingerprint_with_generator<F>(
      self, *generator->state, call.call_arguments(), call.use_legacy_stereo_perception, output_of(output)));
}

}  // namespace

// ---- Choices and call records ------------------------------------------------------------------

PyResult<PyRef> MorganAtomInvariantsGenerator_connectivity(bool include_ring_membership) {
  // One of three factories that yield the same Python class. They differ in the alternative stored
  // in the choice, so code that takes the class need not know which factory made it.
  return create_class_object<cls::MorganAtomInvariantsGenerator>(
      fp::MorganAtomInvariantsChoice(fp::ConnectivityAtomInvariants{include_ring_membership}));
}
// Without patterns the built-in ones apply; an empty sequence is an explicit empty list. Every item
// must be a query graph; each is copied, in sequence order, so the choice owns its patterns.
PyResult<PyRef> MorganAtomInvariantsGenerator_features(std::optional<PyObject*> patterns) {
  // `patterns` stays unset unless the caller gave a sequence, and that is how None is told apart
  // from an empty list: None leaves it unset, [] sets it to a vector of length 0.
  fp::FeatureAtomInvariants features;
  if (patterns) {
    // The type check comes before as_instance, which is used here as an unchecked cast. The first
    // item that fails ends the extraction, so no choice is made from part of a sequence.
    auto items = extract_sequence<model::QueryGraph>(*patterns, [](const PyRef& item) -> PyResult<model::QueryGraph> {
      QM_PY_TRY(bool ok, is_instance<cls::QueryGraph>(item.get()));
      if (!ok) return fail(not_an_instance(item.get(), "QueryGraph"));
      return as_instance<cls::QueryGraph>(item.get())->value.clone(false);
    });
    if (!items) return fail(make_argument_error("patterns", std::move(items).error()));
    features.patterns = *std::move(items);
  }
  return create_class_object<cls::MorganAtomInvariantsGenerator>(fp::MorganAtomInvariantsChoice(std::move(features)));
}
// The pair generator's value goes into the choice itself, so the result does not need the borrowed
// argument after this call.
PyResult<PyRef> MorganAtomInvariantsGenerator_atom_pair(ClassArg<cls::AtomPairAtomInvariantsGenerator> generator) {
  return create_class_object<cls::MorganAtomInvariantsGenerator>(fp::MorganAtomInvariantsChoice(*generator));
}

// The classes here come with two constructors: the tp_new form returns the bare C++ value, and the
// _new form returns a finished Python object.
PyResult<fp::MorganBondInvariants> MorganBondInvariantsGenerator_tp_new(bool use_bond_types, bool include_chirality) {
  return fp::MorganBondInvariants{use_bond_types, include_chirality};
}
// Builds the value itself instead of calling the tp_new form, so a change to one has to be made in
// the other too.
PyResult<PyRef> MorganBondInvariantsGenerator_new(bool use_bond_types, bool include_chirality) {
  return create_class_object<cls::MorganBondInvariantsGenerator>(
      fp::MorganBondInvariants{use_bond_types, include_chirality});
}
PyResult<PyRef> MorganBondInvariantsGenerator_use_bond_types(const fp::MorganBondInvariants& self) {
  return to_python(self.use_bond_types);
}
// The Python name differs from the C++ field: include_chirality reads use_chirality.
PyResult<PyRef> MorganBondInvariantsGenerator_include_chirality(const fp::MorganBondInvariants& self) {
  return to_python(self.use_chirality);
}

// The lists stay optional, so None and an empty list remain distinct. The conformer id does not:
// None becomes -1, the same as passing -1, while 2 stays 2.
PyResult<fp::MorganCallParams> MorganCallParams_tp_new(std::optional<std::vector<std::uint32_t>> from_atoms,
                                                       std::optional<std::vector<std::uint32_t>> ignore_atoms,
                                                       std::optional<std::vector<std::uint32_t>> custom_atom_invariants,
                                                       std::optional<std::vector<std::uint32_t>> custom_bond_invariants,
                                                       std::optional<std::int32_t> conformer_id) {
  return fp::MorganCallParams{std::move(from_atoms), std::move(ignore_atoms), std::move(custom_atom_invariants),
                              std::move(custom_bond_invariants), conformer_id.value_or(-1)};
}
// Goes through the tp_new form, so the replacement of a missing conformer id by -1 is written once
// for both ways of construction.
PyResult<PyRef> MorganCallParams_new(std::optional<std::vector<std::uint32_t>> from_atoms,
                                     std::optional<std::vector<std::uint32_t>> ignore_atoms,
                                     std::optional<std::vector<std::uint32_t>> custom_atom_invariants,
                                     std::optional<std::vector<std::uint32_t>> custom_bond_invariants,
                                     std::optional<std::int32_t> conformer_id) {
  QM_PY_TRY(fp::MorganCallParams value,
            MorganCallParams_tp_new(std::move(from_atoms), std::move(ignore_atoms), std::move(custom_atom_invariants),
                                    std::move(custom_bond_invariants), conformer_id));
  return create_class_object<cls::MorganCallParams>(std::move(value));
}

// Has the same conformer rule as the Morgan record. The initializer is positional, so its order
// must match the order of the struct's fields.
PyResult<fp::TopologicalTorsionCallParams> TopologicalTorsionCallParams_tp_new(
    std::optional<std::vector<std::uint32_t>> from_atoms, std::optional<std::vector<std::uint32_t>> ignore_atoms,
    std::optional<std::vector<std::uint32_t>> custom_atom_invariants,
    std::optional<std::vector<std::uint32_t>> custom_bond_invariants, std::optional<std::int32_t> conformer_id,
    bool use_legacy_stereo_perception) {
  return fp::TopologicalTorsionCallParams{std::move(from_atoms),
                                          std::move(ignore_atoms),
                                          std::move(custom_atom_invariants),
                                          std::move(custom_bond_invariants),
                                          conformer_id.value_or(-1),
                                          use_legacy_stereo_perception};
}

// ---- MorganFingerprintGenerator ----------------------------------------------------------------

PyResult<FingerprintGeneratorHandle> MorganFingerprintGenerator_tp_new(
    std::optional<ClassArg<cls::MorganParams>> params,
    std::optional<ClassArg<cls::MorganAtomInvariantsGenerator>> atom_invariants,
    std::optional<ClassArg<cls::MorganBondInvariantsGenerator>> bond_invariants) {
  // Initialized once and only read afterwards; it is used when the caller gives no params.
  static const fp::MorganParams k_defaults{};
  // Copied out of the borrowed argument, so the generator does not depend on the Python object
  // later. An empty optional tells the library that no choice was made; no default is filled in
  // here.
  std::optional<fp::MorganAtomInvariantsChoice> atoms;
  if (atom_invariants) atoms = **atom_invariants;
  std::optional<fp::MorganBondInvariants> bonds;
  if (bond_invariants) bonds = **bond_invariants;
  auto state = fp::new_morgan_generator(params ? **params : k_defaults, atoms, bonds);
  // The library's generator error is wrapped as the Generator case of the read error, the same
  // outer type that a poisoned lock gives, so Python callers meet one error family.
  if (!state) return fail_with(errors::MorganReadError(errors::MorganReadError::Generator{std::move(state).error()}));
  return FingerprintGeneratorHandle{*std::move(state)};
}
PyResult<PyRef> MorganFingerprintGenerator_new(
    std::optional<ClassArg<cls::MorganParams>> params,
    std::optional<ClassArg<cls::MorganAtomInvariantsGenerator>> atom_invariants,
    std::optional<ClassArg<cls::MorganBondInvariantsGenerator>> bond_invariants) {
  // The arguments are moved on, and their borrows with them; they must not be used after this
  // point.
  QM_PY_TRY(
      FingerprintGeneratorHandle handle,
      MorganFingerprintGenerator_tp_new(std::move(params), std::move(atom_invariants), std::move(bond_invariants)));
  return create_class_object<cls::MorganFingerprintGenerator>(std::move(handle));
}
// Copies the pointer, not the generator. Writes through the returned settings therefore change
// this generator, and the settings object stays usable after the generator object is gone.
PyResult<PyRef> MorganFingerprintGenerator_settings(const FingerprintGeneratorHandle& self) {
  return create_class_object<cls::MorganSettings>(FingerprintGeneratorHandle{self.state});
}
PyResult<PyRef> MorganFingerprintGenerator_to_json(const FingerprintGeneratorHandle& self) {
  // Two failures are possible and are handled apart: QM_PY_TRY returns on a poisoned lock, while
  // `text` is itself a result that can hold a serialization error.
  QM_PY_TRY(auto text, read_locked<MorganFamily>(self, &fp::morgan_generator_json));
  if (!text) return fail_with(errors::MorganReadError(errors::MorganReadError::Generator{std::move(text).error()}));
  return to_python(*text);
}
PyResult<PyRef> MorganFingerprintGenerator_from_json(std::string_view json) {
  auto generator = fp::morgan_generator_from_json(json);
  if (!generator)
    return fail_with(errors::MorganReadError(errors::MorganReadError::Generator{std::move(generator).error()}));
  // The parsed generator gets a fresh state that it shares with nobody. Writing to it without the
  // lock is sound here, because no handle to the state exists yet.
  auto state = std::make_shared<fp::SharedGeneratorState>();
  state->generator = *std::move(generator);
  return create_class_object<cls::MorganFingerprintGenerator>(FingerprintGeneratorHandle{std::move(state)});
}
PyResult<PyRef> MorganFingerprintGenerator_info_string(const FingerprintGeneratorHandle& self) {
  QM_PY_TRY(std::string text, read_locked<MorganFamily>(self, &fp::morgan_generator_info_string));
  return to_python(text);
}
// The repr is the info string inside the class name, read under the lock, so repr() raises as well
// when the lock is poisoned.
PyResult<std::string> MorganFingerprintGenerator_tp_repr(const FingerprintGeneratorHandle& self) {
  QM_PY_TRY(std::string text, read_locked<MorganFamily>(self, &fp::morgan_generator_info_string));
  return "MorganFingerprintGenerator(" + text + ")";
}
// This and the next three methods differ only in the form and class they pass to morgan_bulk.
// Dense goes with Fingerprint.
PyResult<PyRef> MorganFingerprintGenerator_fingerprints(const FingerprintGeneratorHandle& self, PyObject* molecules,
                                                        std::int32_t num_threads) {
  return morgan_bulk<FingerprintForm::Dense, cls::Fingerprint>(self, molecules, num_threads);
}
// Count yields the 32-bit sparse count class, whereas sparse_counts below yields
// SparseCountFingerprint.
PyResult<PyRef> MorganFingerprintGenerator_counts(const FingerprintGeneratorHandle& self, PyObject* molecules,
                                                  std::int32_t num_threads) {
  return morgan_bulk<FingerprintForm::Count, cls::SparseCountFingerprint32>(self, molecules, num_threads);
}
PyResult<PyRef> MorganFingerprintGenerator_sparse_fingerprints(const FingerprintGeneratorHandle& self,
                                                               PyObject* molecules, std::int32_t num_threads) {
  return morgan_bulk<FingerprintForm::Sparse, cls::SparseBitFingerprint>(self, molecules, num_threads);
}
PyResult<PyRef> MorganFingerprintGenerator_sparse_counts(const FingerprintGeneratorHandle& self, PyObject* molecules,
                                                         std::int32_t num_threads) {
  return morgan_bulk<FingerprintForm::SparseCount, cls::SparseCountFingerprint>(self, molecules, num_threads);
}

// ---- TopologicalTorsionFingerprintGenerator ----------------------------------------------------

PyResult<FingerprintGeneratorHandle> TopologicalTorsionFingerprintGenerator_tp_new(
    std::optional<ClassArg<cls::TopologicalTorsionParams>> params,
    std::optional<ClassArg<cls::AtomPairAtomInvariantsGenerator>> atom_invariants_generator) {
  // Construction mirrors the Morgan generator, but there is a single optional invariants argument
  // and no bond choice.
  static const fp::TopologicalTorsionParams k_defaults{};
  std::optional<fp::AtomPairAtomInvariants> atoms;
  if (atom_invariants_generator) atoms = **atom_invariants_generator;
  auto state = fp::new_topological_torsion_generator(params ? **params : k_defaults, atoms);
  // The failure is wrapped in the torsion read error, so it reaches Python in the same family as a
  // poisoned torsion lock.
  if (!state)
    return fail_with(
        errors::TopologicalTorsionReadError(errors::TopologicalTorsionReadError::Generator{std::move(state).error()}));
  return FingerprintGeneratorHandle{*std::move(state)};
}
PyResult<PyRef> TopologicalTorsionFingerprintGenerator_new(
    std::optional<ClassArg<cls::TopologicalTorsionParams>> params,
    std::optional<ClassArg<cls::AtomPairAtomInvariantsGenerator>> atom_invariants_generator) {
  QM_PY_TRY(FingerprintGeneratorHandle handle,
            TopologicalTorsionFingerprintGenerator_tp_new(std::move(params), std::move(atom_invariants_generator)));
  return create_class_object<cls::TopologicalTorsionFingerprintGenerator>(std::move(handle));
}
// As with Morgan, the settings share the state; the separate class matters because its accessors
// assume a torsion generator inside.
PyResult<PyRef> TopologicalTorsionFingerprintGenerator_settings(const FingerprintGeneratorHandle& self) {
  return create_class_object<cls::TopologicalTorsionSettings>(FingerprintGeneratorHandle{self.state});
}
PyResult<PyRef> TopologicalTorsionFingerprintGenerator_to_json(const FingerprintGeneratorHandle& self) {
  // Unlike the Morgan version, the torsion serializer returns plain text, so the lock is the one
  // source of failure handled before the conversion.
  QM_PY_TRY(std::string text, read_locked<TorsionFamily>(self, &fp::torsion_generator_json));
  return to_python(text);
}
PyResult<PyRef> TopologicalTorsionFingerprintGenerator_from_json(std::string_view json) {
  auto generator = fp::torsion_generator_from_json(json);
  if (!generator) {
    // The parse error needs one more layer than on the Morgan side: it becomes the Json case of
    // the generator error, which then becomes the Generator case of the read error.
    return fail_with(errors::TopologicalTorsionReadError(errors::TopologicalTorsionReadError::Generator{
        errors::FingerprintGeneratorError::Json{std::move(generator).error()}}));
  }
  // A new state again, filled before a handle can reach it. Loading the same text twice gives two
  // generators whose settings change independently.
  auto state = std::make_shared<fp::SharedGeneratorState>();
  state->generator = *std::move(generator);
  return create_class_object<cls::TopologicalTorsionFingerprintGenerator>(FingerprintGeneratorHandle{std::move(state)});
}
PyResult<PyRef> TopologicalTorsionFingerprintGenerator_info_string(const FingerprintGeneratorHandle& self) {
  QM_PY_TRY(std::string text, read_locked<TorsionFamily>(self, &fp::topological_torsion_generator_info_string));
  return to_python(text);
}
// Uses the same info text as info_string, so the two cannot drift apart.
PyResult<std::string> TopologicalTorsionFingerprintGenerator_tp_repr(const FingerprintGeneratorHandle& self) {
  QM_PY_TRY(std::string text, read_locked<TorsionFamily>(self, &fp::topological_torsion_generator_info_string));
  return "TopologicalTorsionFingerprintGenerator(" + text + ")";
}
// The four torsion bulk methods pair forms and classes just as the Morgan ones do, but through
// torsion_bulk.
PyResult<PyRef> TopologicalTorsionFingerprintGenerator_fingerprints(const FingerprintGeneratorHandle& self,
                                                                    PyObject* molecules, std::int32_t num_threads) {
  return torsion_bulk<FingerprintForm::Dense, cls::Fingerprint>(self, molecules, num_threads);
}
PyResult<PyRef> TopologicalTorsionFingerprintGenerator_counts(const FingerprintGeneratorHandle& self,
                                                              PyObject* molecules, std::int32_t num_threads) {
  return torsion_bulk<FingerprintForm::Count, cls::SparseCountFingerprint32>(self, molecules, num_threads);
}
PyResult<PyRef> TopologicalTorsionFingerprintGenerator_sparse_fingerprints(const FingerprintGeneratorHandle& self,
                                                                           PyObject* molecules,
                                                                           std::int32_t num_threads) {
  return torsion_bulk<FingerprintForm::Sparse, cls::SparseBitFingerprint>(self, molecules, num_threads);
}
PyResult<PyRef> TopologicalTorsionFingerprintGenerator_sparse_counts(const FingerprintGeneratorHandle& self,
                                                                     PyObject* molecules, std::int32_t num_threads) {
  return torsion_bulk<FingerprintForm::SparseCount, cls::SparseCountFingerprint>(self, molecules, num_threads);
}

// ---- Settings handles --------------------------------------------------------------------------

// One field of a settings handle: the setter method, the attribute getter and the attribute setter.
#define QM_GENERATOR_SETTING(Class, Family, name, Type, field)                                                  \
  PyResult<PyRef> Class##_set_##name(FingerprintGeneratorHandle& self, Type value) {                            \
    QM_PY_TRY_VOID(write_locked<Family>(self, [&](fp::FingerprintGenerator& g) { field = std::move(value); })); \
    return none();                                                                                              \
  }                                                                                                             \
  PyResult<PyRef> Class##_get_##name(const FingerprintGeneratorHandle& self) {                                  \
    QM_PY_TRY(auto value, read_locked<Family>(self, [](const fp::FingerprintGenerator& g) { return field; }));  \
    return to_python(value);                                                                                    \
  }                                                                                                             \
  PyResult<void> Class##_assign_##name(FingerprintGeneratorHandle& self, Type value) {                          \
    return write_locked<Family>(self, [&](fp::FingerprintGenerator& g) { field = std::move(value); });          \
  }

// The last macro argument is an expression in `g`, pasted into lambdas whose parameter must have
// that name. For radius, set_radius(3) runs morgan_of(g).radius = 3 under the lock; in the getter
// `g` is const, so the const overload is picked and a copy is returned. Each access locks on its
// own, so another thread may change a setting between two calls.
QM_GENERATOR_SETTING(MorganSettings, MorganFamily, radius, std::uint32_t, morgan_of(g).radius)
QM_GENERATOR_SETTING(MorganSettings, MorganFamily, fp_size, std::uint32_t, g.arguments.fp_size)
QM_GENERATOR_SETTING(MorganSettings, MorganFamily, bits_per_feature, std::uint32_t, g.arguments.num_bits_per_feature)
QM_GENERATOR_SETTING(MorganSettings, MorganFamily, count_bounds, std::vector<std::uint32_t>, g.arguments.count_bounds)
QM_GENERATOR_SETTING(MorganSettings, MorganFamily, count_simulation, bool, g.arguments.count_simulation)
QM_GENERATOR_SETTING(MorganSettings, MorganFamily, include_chirality, bool, g.arguments.include_chirality)
QM_GENERATOR_SETTING(MorganSettings, MorganFamily, only_nonzero_invariants, bool, morgan_of(g).only_nonzero_invariants)
QM_GENERATOR_SETTING(MorganSettings, MorganFamily, include_redundant_environments, bool,
                     morgan_of(g).include_redundant_environments)

QM_GENERATOR_SETTING(TopologicalTorsionSettings, TorsionFamily, torsion_atom_count, std::uint32_t,
                     torsion_of(g).torsion_atom_count)
QM_GENERATOR_SETTING(TopologicalTorsionSettings, TorsionFamily, only_shortest_paths, bool,
                     torsion_of(g).only_shortest_paths)
QM_GENERATOR_SETTING(TopologicalTorsionSettings, TorsionFamily, include_chirality, bool, g.arguments.include_chirality)
QM_GENERATOR_SETTING(TopologicalTorsionSettings, TorsionFamily, count_simulation, bool, g.arguments.count_simulation)
QM_GENERATOR_SETTING(TopologicalTorsionSettings, TorsionFamily, fp_size, std::uint32_t, g.arguments.fp_size)
QM_GENERATOR_SETTING(TopologicalTorsionSettings, TorsionFamily, bits_per_feature, std::uint32_t,
                     g.arguments.num_bits_per_feature)
QM_GENERATOR_SETTING(TopologicalTorsionSettings, TorsionFamily, count_bounds, std::vector<std::uint32_t>,
                     g.arguments.count_bounds)

#undef QM_GENERATOR_SETTING

PyResult<PyRef> MorganSettings_params(const FingerprintGeneratorHandle& self) {
  // Reads the fields under a single lock, so the result is one consistent snapshot, which separate
  // getter calls cannot promise. The new MorganParams object is detached: changing it does not
  // change the generator.
  QM_PY_TRY(fp::MorganParams params, read_locked<MorganFamily>(self, &fp::morgan_params_of));
  return create_class_object<cls::MorganParams>(std::move(params));
}
// The torsion snapshot, likewise taken in one locked read and independent of the generator
// afterwards.
PyResult<PyRef> TopologicalTorsionSettings_params(const FingerprintGeneratorHandle& self) {
  QM_PY_TRY(fp::TopologicalTorsionParams params, read_locked<TorsionFamily>(self, &fp::topological_torsion_params_of));
  return create_class_object<cls::TopologicalTorsionParams>(std::move(params));
}
PyResult<std::string> TopologicalTorsionSettings_tp_repr(const FingerprintGeneratorHandle& self) {
  // The values are copied first and formatted after the lock is given up, so the text shows one
  // moment in time. bits_per_feature and count_bounds can be set on the handle but are not
  // printed.
  QM_PY_TRY(fp::TopologicalTorsionParams p, read_locked<TorsionFamily>(self, &fp::topological_torsion_params_of));
  return FieldList("TopologicalTorsionSettings")
      .field("torsion_atom_count", p.torsion_atom_count)
      .field("fp_size", p.fp_size)
      .field("count_simulation", p.count_simulation)
      .field("include_chirality", p.include_chirality)
      .field("only_shortest_paths", p.only_shortest_paths)
      .finish();
}

// ---- Molecule methods with a generator ---------------------------------------------------------

using MorganGeneratorArg = ClassArg<cls::MorganFingerprintGenerator>;
using MorganCallArg = std::optional<ClassArg<cls::MorganCallParams>>;
using TorsionGeneratorArg = ClassArg<cls::TopologicalTorsionFingerprintGenerator>;
using TorsionCallArg = std::optional<ClassArg<cls::TopologicalTorsionCallParams>>;

// The arguments are taken by value, so the borrows of the generator and params last until the
// result object is built. The four Morgan methods differ only in form and class, paired as in the
// bulk methods.
PyResult<PyRef> Molecule_morgan_fingerprint_with_generator(const Molecule& self, MorganGeneratorArg generator,
                                                           MorganCallArg params, OutputArg output) {
  return morgan_single<FingerprintForm::Dense, cls::Fingerprint>(self, generator, params, output);
}
PyResult<PyRef> Molecule_morgan_count_fingerprint_with_generator(const Molecule& self, MorganGeneratorArg generator,
                                                                 MorganCallArg params, OutputArg output) {
  return morgan_single<FingerprintForm::Count, cls::SparseCountFingerprint32>(self, generator, params, output);
}
PyResult<PyRef> Molecule_morgan_sparse_fingerprint_with_generator(const Molecule& self, MorganGeneratorArg generator,
                                                                  MorganCallArg params, OutputArg output) {
  return morgan_single<FingerprintForm::Sparse, cls::SparseBitFingerprint>(self, generator, params, output);
}
// The form chosen here decides the Python class: SparseCount gives SparseCountFingerprint, and
// Count above gives SparseCountFingerprint32.
PyResult<PyRef> Molecule_morgan_sparse_count_fingerprint_with_generator(const Molecule& self,
                                                                        MorganGeneratorArg generator,
                                                                        MorganCallArg params, OutputArg output) {
  return morgan_single<FingerprintForm::SparseCount, cls::SparseCountFingerprint>(self, generator, params, output);
}

// The torsion methods go through torsion_single, which also passes on the stereo flag from the
// call params; the generator argument must be of the torsion class.
PyResult<PyRef> Molecule_topological_torsion_fingerprint_with_generator(const Molecule& self,
                                                                        TorsionGeneratorArg generator,
                                                                        TorsionCallArg params, OutputArg output) {
  return torsion_single<FingerprintForm::Dense, cls::Fingerprint>(self, generator, params, output);
}
PyResult<PyRef> Molecule_topological_torsion_sparse_fingerprint_with_generator(const Molecule& self,
                                                                               TorsionGeneratorArg generator,
                                                                               TorsionCallArg params,
                                                                               OutputArg output) {
  return torsion_single<FingerprintForm::Sparse, cls::SparseBitFingerprint>(self, generator, params, output);
}
PyResult<PyRef> Molecule_topological_torsion_count_fingerprint_with_generator(const Molecule& self,
                                                                              TorsionGeneratorArg generator,
                                                                              TorsionCallArg params, OutputArg output) {
  return torsion_single<FingerprintForm::Count, cls::SparseCountFingerprint32>(self, generator, params, output);
}
// To add another form, write a method like this one and give torsion_single a class that can be
// built from that form's value.
PyResult<PyRef> Molecule_topological_torsion_sparse_count_fingerprint_with_generator(const Molecule& self,
                                                                                     TorsionGeneratorArg generator,
                                                                                     TorsionCallArg params,
                                                                                     OutputArg output) {
  return torsion_single<FingerprintForm::SparseCount, cls::SparseCountFingerprint>(self, generator, params, output);
}

}  // namespace quillmere::py::bodies
