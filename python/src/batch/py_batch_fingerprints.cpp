// The fingerprint lists of MoleculeBatch and the two output classes of the with-output lists. The
// forms with a BatchQueryParams release the interpreter lock for the run and call its progress
// callback from the workers; the parameterless forms keep the lock and run with the defaults of a
// default-built parameter object, except Morgan, which runs at radius 2.
#include <string>
#include <utility>

#include "batch/py_batch_run.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/batch/batch_fingerprints.hpp"

namespace quillmere::py::bodies {

namespace {

namespace fp = fingerprints;
using facade::BatchFingerprintOutput;
using facade::FingerprintList;
using facade::MoleculeBatch;
using fp::FingerprintAdditionalOutput;
using Options = facade::BatchQueryParams;
using Control = facade::RunControl;

// The values as a new list: None for a record that had failed before, else a new object of `C`
// holding the value, moved.
template <class C, class T>
PyResult<PyRef> item_list(FingerprintList<T> values) {
  // The list has one slot per value and keeps their order, so an empty value does not shift the
  // ones after it: {A, nothing, B} becomes [A, None, B]. It is built after the run, since making
  // Python objects needs the interpreter lock.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyRef item;
    if (values[i]) {
      // The values belong to this function, so each can be moved out in place of copying a whole
      // fingerprint. A failure returns at once and drops the partly filled list.
      QM_PY_TRY(item, create_class_object<C>(*std::move(values[i])));
    } else {
      // A list slot takes over one reference whatever it holds, so None goes through a PyRef as
      // well and is handed over by the same release() below.
      item = PyRef::borrow(Py_None);
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// One list method: the run (lock released when `params` is given), then the items of class `C`.
template <class C, class Run>
PyResult<PyRef> fingerprint_list(const BatchQueryParamsValue* params, Run&& run) {
  using Values = typename std::invoke_result_t<Run, const Options&, Control*>::value_type;
  // Values comes from the return type of `run`, so a caller names only the Python class C, and C
  // must fit the value type of the facade call it passes. A failed run returns here, before any
  // list is made.
  QM_PY_TRY(Values values, run_query_list<Values>(params, std::forward<Run>(run)));
  return item_list<C>(std::move(values));
}

// The parameterless Morgan lists run at radius 2, unlike a default-built MorganFingerprintParams.
const fp::MorganFingerprintParams& parameterless_morgan() {
  // Built once, on the first call, and shared as a const object from then on. Initialisation of a
  // local static is thread-safe, and returning a reference is sound because the object lives until
  // the program ends.
  static const fp::MorganFingerprintParams k_params = [] {
    fp::MorganFingerprintParams p;
    p.generator.radius = 2;
    return p;
  }();
  return k_params;
}

// Unwraps two layers: the first star opens the optional, the second the class argument. The result
// is a copy of the C++ value, or nullopt when the argument was not given.
template <class C>
std::optional<typename C::value_type> optional_value(const std::optional<ClassArg<C>>& arg) {
  if (!arg) return std::nullopt;
  return **arg;
}

// Lower-case words for the reprs, not Python's True and False.
const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// ---- Lists with parameter objects -------------------------------------------------------------

PyResult<PyRef> MoleculeBatch_fingerprint_topological_torsion_list_with_params(
    const MoleculeBatch& self, ClassArg<cls::TopologicalTorsionFingerprintParams> options,
    ClassArg<cls::BatchQueryParams> params) {
  // `&*params` is the address of the value inside the argument object, so it is never null and
  // selects the run with the lock released. The lambda must therefore touch no Python object: it
  // reads C++ values only, and takes its run options and control from `o` and `c`, not from
  // `params`. The other forms with parameters follow the same pattern.
  return fingerprint_list<cls::Fingerprint>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_topological_torsion_fingerprints(self, *options, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_atom_pair_list_with_params(const MoleculeBatch& self,
                                                                     ClassArg<cls::AtomPairFingerprintParams> options,
                                                                     ClassArg<cls::BatchQueryParams> params) {
  return fingerprint_list<cls::Fingerprint>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_atom_pair_fingerprints(self, *options, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_atom_pair_sparse_count_list_with_params(
    const MoleculeBatch& self, ClassArg<cls::AtomPairFingerprintParams> options,
    ClassArg<cls::BatchQueryParams> params) {
  // The sparse count list holds SparseCountFingerprint objects, while the plain count list below
  // holds SparseCountFingerprint32. The names are close, so check the class against the facade
  // call when adding a list.
  return fingerprint_list<cls::SparseCountFingerprint>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_atom_pair_sparse_count_fingerprints(self, *options, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_atom_pair_count_list_with_params(
    const MoleculeBatch& self, ClassArg<cls::AtomPairFingerprintParams> options,
    ClassArg<cls::BatchQueryParams> params) {
  return fingerprint_list<cls::SparseCountFingerprint32>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_atom_pair_count_fingerprints(self, *options, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_atom_pair_sparse_bits_list_with_params(
    const MoleculeBatch& self, ClassArg<cls::AtomPairFingerprintParams> options,
    ClassArg<cls::BatchQueryParams> params) {
  // The sparse bits have a class of their own, SparseBitFingerprint, and not the Fingerprint class
  // of the plain atom pair list.
  return fingerprint_list<cls::SparseBitFingerprint>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_atom_pair_sparse_bit_fingerprints(self, *options, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_atom_pair_with_output_list_with_params(
    const MoleculeBatch& self, ClassArg<cls::AtomPairFingerprintParams> options, bool collect_additional_output,
    ClassArg<cls::BatchQueryParams> params) {
  // The flag goes to the facade unchanged. Where an entry ends up without additional output, the
  // list still holds its object, and the error comes only when `additional_output` is read from
  // it.
  return fingerprint_list<cls::BatchFingerprintOutput>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_atom_pair_fingerprints_with_output(self, *options, collect_additional_output, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_layered_list_with_params(const MoleculeBatch& self,
                                                                   ClassArg<cls::LayeredFingerprintParams> options,
                                                                   ClassArg<cls::BatchQueryParams> params) {
  return fingerprint_list<cls::Fingerprint>(
      &*params, [&](const Options& o, Control* c) { return facade::batch_layered_fingerprints(self, *options, o, c); });
}
PyResult<PyRef> MoleculeBatch_fingerprint_layered_with_output_list_with_params(
    const MoleculeBatch& self, ClassArg<cls::LayeredFingerprintParams> options,
    ClassArg<cls::BatchQueryParams> params) {
  // The layered form has no collect flag, and its items are LayeredFingerprintResult, not the
  // BatchFingerprintOutput of the atom pair and Morgan forms.
  return fingerprint_list<cls::LayeredFingerprintResult>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_layered_fingerprints_with_output(self, *options, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_pattern_fingerprint_list_with_params(const MoleculeBatch& self,
                                                                   ClassArg<cls::PatternFingerprintParams> options,
                                                                   ClassArg<cls::BatchQueryParams> params) {
  return fingerprint_list<cls::Fingerprint>(
      &*params, [&](const Options& o, Control* c) { return facade::batch_pattern_fingerprints(self, *options, o, c); });
}
PyResult<PyRef> MoleculeBatch_fingerprint_morgan_list_with_params(const MoleculeBatch& self,
                                                                  ClassArg<cls::MorganFingerprintParams> options,
                                                                  ClassArg<cls::BatchQueryParams> params) {
  // The radius is whatever the caller's object holds; the fixed radius of the parameterless form
  // is not applied here. Passing a default-built MorganFingerprintParams is thus not the same as
  // calling the form without arguments.
  return fingerprint_list<cls::Fingerprint>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_morgan_fingerprints_from_params(self, *options, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_morgan_with_output_list_with_params(
    const MoleculeBatch& self, ClassArg<cls::MorganFingerprintParams> options, bool collect_additional_output,
    ClassArg<cls::BatchQueryParams> params) {
  // Two settings travel apart from the Morgan options: whether to collect additional output, and
  // the run options that come in through `o`.
  return fingerprint_list<cls::BatchFingerprintOutput>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_morgan_fingerprints_with_output_from_params(self, *options, collect_additional_output, o, c);
  });
}
// Here the Morgan settings arrive in separate pieces: generator options, two optional invariants
// generators and the call options. They go to a different facade function from the one that takes
// a single MorganFingerprintParams.
PyResult<PyRef> MoleculeBatch_fingerprint_morgan_list_with_generator_params(
    const MoleculeBatch& self, ClassArg<cls::MorganParams> options,
    std::optional<ClassArg<cls::MorganAtomInvariantsGenerator>> atom_invariants,
    std::optional<ClassArg<cls::MorganBondInvariantsGenerator>> bond_invariants, ClassArg<cls::MorganCallParams> call,
    ClassArg<cls::BatchQueryParams> params) {
  // Both generators are copied out before the run starts, so the workers read plain C++ values. A
  // generator that was not given reaches the facade as nullopt, and no default is chosen here.
  const auto atom = optional_value(atom_invariants);
  const auto bond = optional_value(bond_invariants);
  return fingerprint_list<cls::Fingerprint>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_morgan_fingerprints(self, *options, atom, bond, *call, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_morgan_with_output_list_with_generator_params(
    const MoleculeBatch& self, ClassArg<cls::MorganParams> options,
    std::optional<ClassArg<cls::MorganAtomInvariantsGenerator>> atom_invariants,
    std::optional<ClassArg<cls::MorganBondInvariantsGenerator>> bond_invariants, ClassArg<cls::MorganCallParams> call,
    bool collect_additional_output, ClassArg<cls::BatchQueryParams> params) {
  // The same unwrapping as in the list without output; the copies are locals captured by
  // reference, which stay alive until fingerprint_list has returned its finished list.
  const auto atom = optional_value(atom_invariants);
  const auto bond = optional_value(bond_invariants);
  return fingerprint_list<cls::BatchFingerprintOutput>(&*params, [&](const Options& o, Control* c) {
    return facade::batch_morgan_fingerprints_with_output(self, *options, atom, bond, *call, collect_additional_output,
                                                         o, c);
  });
}

// ---- Parameterless lists ------------------------------------------------------------------------

PyResult<PyRef> MoleculeBatch_fingerprint_topological_torsion_list(const MoleculeBatch& self) {
  // The null pointer selects the run that keeps the interpreter lock. `{}` builds a default
  // parameter object for the facade call, and it lives until that call returns.
  return fingerprint_list<cls::Fingerprint>(nullptr, [&](const Options& o, Control* c) {
    return facade::batch_topological_torsion_fingerprints(self, {}, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_atom_pair_list(const MoleculeBatch& self) {
  return fingerprint_list<cls::Fingerprint>(
      nullptr, [&](const Options& o, Control* c) { return facade::batch_atom_pair_fingerprints(self, {}, o, c); });
}
PyResult<PyRef> MoleculeBatch_fingerprint_atom_pair_sparse_count_list(const MoleculeBatch& self) {
  // The item class matches that of the form with parameters, so both return the same kind of list;
  // a change to one class has to be made in both places.
  return fingerprint_list<cls::SparseCountFingerprint>(nullptr, [&](const Options& o, Control* c) {
    return facade::batch_atom_pair_sparse_count_fingerprints(self, {}, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_atom_pair_count_list(const MoleculeBatch& self) {
  return fingerprint_list<cls::SparseCountFingerprint32>(nullptr, [&](const Options& o, Control* c) {
    return facade::batch_atom_pair_count_fingerprints(self, {}, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_atom_pair_sparse_bits_list(const MoleculeBatch& self) {
  return fingerprint_list<cls::SparseBitFingerprint>(nullptr, [&](const Options& o, Control* c) {
    return facade::batch_atom_pair_sparse_bit_fingerprints(self, {}, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_atom_pair_with_output_list(const MoleculeBatch& self) {
  // Additional output is always requested here, as there is no argument to turn it off; the form
  // with parameters leaves the choice to the caller.
  return fingerprint_list<cls::BatchFingerprintOutput>(nullptr, [&](const Options& o, Control* c) {
    return facade::batch_atom_pair_fingerprints_with_output(self, {}, true, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_layered_list(const MoleculeBatch& self) {
  return fingerprint_list<cls::Fingerprint>(
      nullptr, [&](const Options& o, Control* c) { return facade::batch_layered_fingerprints(self, {}, o, c); });
}
PyResult<PyRef> MoleculeBatch_fingerprint_layered_with_output_list(const MoleculeBatch& self) {
  // No flag is passed, just as in the layered form with parameters, so the two differ only in
  // their options and in how the run is made.
  return fingerprint_list<cls::LayeredFingerprintResult>(nullptr, [&](const Options& o, Control* c) {
    return facade::batch_layered_fingerprints_with_output(self, {}, o, c);
  });
}
PyResult<PyRef> MoleculeBatch_pattern_fingerprint_list(const MoleculeBatch& self) {
  return fingerprint_list<cls::Fingerprint>(
      nullptr, [&](const Options& o, Control* c) { return facade::batch_pattern_fingerprints(self, {}, o, c); });
}
PyResult<PyRef> MoleculeBatch_fingerprint_morgan_list(const MoleculeBatch& self) {
  // The shared radius 2 object is passed where the other parameterless lists pass `{}`. Writing
  // `{}` here would bring back the default-built radius and change the fingerprints.
  return fingerprint_list<cls::Fingerprint>(nullptr, [&](const Options& o, Control* c) {
    return facade::batch_morgan_fingerprints_from_params(self, parameterless_morgan(), o, c);
  });
}
PyResult<PyRef> MoleculeBatch_fingerprint_morgan_with_output_list(const MoleculeBatch& self) {
  // Uses the same radius 2 object as the plain Morgan list, so both lists are made with one set of
  // options, and requests the additional output with a fixed `true`.
  return fingerprint_list<cls::BatchFingerprintOutput>(nullptr, [&](const Options& o, Control* c) {
    return facade::batch_morgan_fingerprints_with_output_from_params(self, parameterless_morgan(), true, o, c);
  });
}

// ---- The output classes ---------------------------------------------------------------------------

PyResult<PyRef> BatchFingerprintOutput_fingerprint(const BatchFingerprintOutput& self) {
  // Each read copies the fingerprint into a new Python object, so two reads give equal but
  // separate objects; keep the result in a variable when it is used often.
  return create_class_object<cls::Fingerprint>(fp::Fingerprint(self.fingerprint));
}

PyResult<PyRef> BatchFingerprintOutput_additional_output(const BatchFingerprintOutput& self) {
  // Missing output is an error, not None, and the message starts with the kind name of the result.
  // Code that cannot be sure should expect the exception, or look at has_additional_output in the
  // repr.
  if (!self.additional_output) {
    return fail(make_exception(
        ExceptionId::BatchFingerprintOutputError,
        std::string(self.kind_name) + " additional output was not collected for this fingerprint result"));
  }
  // Copies the whole additional output, so the new object does not depend on this one staying
  // alive.
  return create_class_object<cls::BatchFingerprintAdditionalOutput>(
      FingerprintAdditionalOutput(*self.additional_output));
}

// With 2048 bits and additional output this gives
// "BatchFingerprintOutput(n_bits=2048,has_additional_output=true)". There is no space after the
// comma, unlike in the BatchExportReport repr.
PyResult<std::string> BatchFingerprintOutput_tp_repr(const BatchFingerprintOutput& self) {
  return "BatchFingerprintOutput(n_bits=" + std::to_string(self.fingerprint.n_bits()) +
         ",has_additional_output=" + flag(self.additional_output.has_value()) + ")";
}

// The getters are those of FingerprintAdditionalOutput: every call builds new containers.
PyResult<PyRef> BatchFingerprintAdditionalOutput_atom_counts(const FingerprintAdditionalOutput& self) {
  // Both Python classes hold the same C++ type, so this and the getters below pass `self` straight
  // on. A change to a FingerprintAdditionalOutput getter therefore shows up here too.
  return FingerprintAdditionalOutput_atom_counts(self);
}
PyResult<PyRef> BatchFingerprintAdditionalOutput_atom_to_bits(const FingerprintAdditionalOutput& self) {
  return FingerprintAdditionalOutput_atom_to_bits(self);
}
PyResult<PyRef> BatchFingerprintAdditionalOutput_bit_info_map(const FingerprintAdditionalOutput& self) {
  return FingerprintAdditionalOutput_bit_info_map(self);
}
PyResult<PyRef> BatchFingerprintAdditionalOutput_bit_paths(const FingerprintAdditionalOutput& self) {
  return FingerprintAdditionalOutput_bit_paths(self);
}
PyResult<PyRef> BatchFingerprintAdditionalOutput_atoms_per_bit(const FingerprintAdditionalOutput& self) {
  return FingerprintAdditionalOutput_atoms_per_bit(self);
}

// Shows which parts are present, not what they hold. With only atom_counts set, it starts
// "BatchFingerprintAdditionalOutput(atom_counts=true,atom_to_bits=false" and the remaining parts
// read false. A part that is present but empty still reads true.
PyResult<std::string> BatchFingerprintAdditionalOutput_tp_repr(const FingerprintAdditionalOutput& self) {
  return std::string("BatchFingerprintAdditionalOutput(atom_counts=") + flag(self.atom_counts.has_value()) +
         ",atom_to_bits=" + flag(self.atom_to_bits.has_value()) +
         ",bit_info_map=" + flag(self.bit_info_map.has_value()) + ",bit_paths=" + flag(self.bit_paths.has_value()) +
         ",atoms_per_bit=" + flag(self.atoms_per_bit.has_value()) + ")";
}

}  // namespace quillmere::py::bodies
