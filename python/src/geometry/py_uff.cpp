// UFF optimisation from Python: the Molecule methods, their parameter classes and result classes.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_repr.hpp"
#include "geometry/py_uff_kinds.hpp"
#include "quillmere/facade/geometry/uff_optimization_ops.hpp"

namespace quillmere::py {
namespace bodies {
namespace {

using facade::UffConformerOptimizationParams;
using facade::UffConformerOptimizationResult;
using facade::UffConformerResult;
using facade::UffOptimizationParams;
using facade::UffOptimizationResult;

// Runs UFF optimisations for Python, wraps their outcomes in class objects and builds the
// exception for a failed run. The Molecule methods call the facade with default or caller-given
// parameters and pass the Result to one shared template, which creates the object or reports the
// error. Getters then read the stored C++ value, and those that return a molecule or conformer
// reports build new objects from copies. A failure goes through uff_optimization_exception, which
// reduces it to a kind, sets that and other attributes on the exception and links the underlying
// errors as its causes.
template <class Cls, class T>
PyResult<PyRef> uff_result_object(Result<T, errors::OperationError> result) {
  // The error must be dealt with first, because the dereference below is valid only for a Result
  // that holds a value. That value is then moved into the new object.
  if (!result) return fail_with(result.error());
  return create_class_object<Cls>(*std::move(result));
}

// The text shows the status code itself after needs_more=, as the reports of the run do.
std::string uff_status_repr(std::string_view name, std::int32_t status, double energy) {
  // A status of -1 prints as needs_more=-1 here, while the needs_more attribute of the same object
  // is False.
  return std::string(name) + "(needs_more=" + std::to_string(status) + ", energy=" + plain_float(energy) + ")";
}

}  // namespace

PyResult<PyRef> Molecule_with_uff_optimized(const facade::Molecule& self) {
  // The empty braces leave each setting at the default of the parameter struct, which need not be
  // spelled out here.
  return uff_result_object<cls::UffOptimizationResult>(facade::with_uff_optimized_with_params(self, {}));
}
PyResult<PyRef> Molecule_with_uff_optimized_with_params(const facade::Molecule& self,
                                                        ClassArg<cls::UffOptimizationParams> params) {
  return uff_result_object<cls::UffOptimizationResult>(facade::with_uff_optimized_with_params(self, *params));
}
PyResult<PyRef> Molecule_with_uff_optimized_confs(const facade::Molecule& self) {
  return uff_result_object<cls::UffConformerOptimizationResult>(facade::with_uff_optimized_confs_with_params(self, {}));
}
PyResult<PyRef> Molecule_with_uff_optimized_confs_with_params(const facade::Molecule& self,
                                                              ClassArg<cls::UffConformerOptimizationParams> params) {
  return uff_result_object<cls::UffConformerOptimizationResult>(
      facade::with_uff_optimized_confs_with_params(self, *params));
}

// A negative conformer id selects the first 3D conformer, as no id does.
PyResult<UffOptimizationParams> UffOptimizationParams_tp_new(std::int32_t max_iterations, double vdw_threshold,
                                                             std::optional<std::int32_t> conformer_id,
                                                             bool ignore_interfragment_interactions) {
  // An empty id stands for both None and a negative number. The sign is tested before the cast
  // because -1 would otherwise turn into 18446744073709551615, a real-looking id; 3 passes through
  // as 3.
  std::optional<std::uint64_t> id;
  if (conformer_id && *conformer_id >= 0) id = static_cast<std::uint64_t>(*conformer_id);
  // Designated initialisers must follow the declaration order of the struct, so the order here
  // differs from that of the arguments.
  return UffOptimizationParams{.conformer_id = id,
                               .vdw_threshold = vdw_threshold,
                               .max_iterations = max_iterations,
                               .ignore_interfragment_interactions = ignore_interfragment_interactions};
}

PyResult<UffConformerOptimizationParams> UffConformerOptimizationParams_tp_new(std::int32_t num_threads,
                                                                               std::int32_t max_iterations,
                                                                               double vdw_threshold,
                                                                               bool ignore_interfragment_interactions) {
  // The order again follows the struct and not the argument list. There is no conformer id, since
  // this run covers the conformers of the molecule together.
  return UffConformerOptimizationParams{.vdw_threshold = vdw_threshold,
                                        .num_threads = num_threads,
                                        .max_iterations = max_iterations,
                                        .ignore_interfragment_interactions = ignore_interfragment_interactions};
}

PyResult<PyRef> UffOptimizationResult_molecule(const UffOptimizationResult& self) {
  // The result is const and keeps its molecule, so a copy goes into the new object. Two reads of
  // the attribute give two separate Python objects.
  return create_class_object<cls::Molecule>(facade::Molecule(self.molecule));
}
PyResult<PyRef> UffOptimizationResult_status_code(const UffOptimizationResult& self) {
  return to_python(self.status_code);
}
PyResult<PyRef> UffOptimizationResult_energy(const UffOptimizationResult& self) { return to_python(self.energy); }
PyResult<PyRef> UffOptimizationResult_needs_more(const UffOptimizationResult& self) {
  // True from status 1 upwards; 0 and negative codes both give False, so status_code is needed to
  // tell those apart.
  return to_python(self.status_code >= 1);
}
PyResult<std::string> UffOptimizationResult_tp_repr(const UffOptimizationResult& self) {
  return uff_status_repr("UffOptimizationResult", self.status_code, self.energy);
}

PyResult<PyRef> UffConformerResult_conformer_id(const UffConformerResult& self) { return to_python(self.conformer_id); }
// The field is called status in this struct, but Python sees the same attribute name, status_code,
// as on UffOptimizationResult.
PyResult<PyRef> UffConformerResult_status_code(const UffConformerResult& self) { return to_python(self.status); }
PyResult<PyRef> UffConformerResult_energy(const UffConformerResult& self) { return to_python(self.energy); }
PyResult<PyRef> UffConformerResult_needs_more(const UffConformerResult& self) { return to_python(self.status >= 1); }
PyResult<std::string> UffConformerResult_tp_repr(const UffConformerResult& self) {
  return uff_status_repr("UffConformerResult", self.status, self.energy);
}

PyResult<PyRef> UffConformerOptimizationResult_molecule(const UffConformerOptimizationResult& self) {
  return create_class_object<cls::Molecule>(facade::Molecule(self.molecule));
}
PyResult<PyRef> UffConformerOptimizationResult_conformer_results(const UffConformerOptimizationResult& self) {
  // A report is copied into its own object while the list is built, so the objects do not point
  // into the result and can outlive it.
  return list_attribute(self.conformer_results, [](const UffConformerResult& report) {
    return create_class_object<cls::UffConformerResult>(UffConformerResult(report));
  });
}
PyResult<std::string> UffConformerOptimizationResult_tp_repr(const UffConformerOptimizationResult& self) {
  // Gives the number of reports and not their contents: three reports print as conformers=3.
  return "UffConformerOptimizationResult(conformers=" + std::to_string(self.conformer_results.size()) + ")";
}

PyResult<PyRef> UffOptimizationErrorKind_get_variant(const UffOptimizationErrorKind& self) {
  return to_python(variant_name(self.variant));
}
PyResult<PyRef> UffOptimizationErrorKind_get_requested(const UffOptimizationErrorKind& self) {
  // Holds a value only for MissingConformer, and even there it is empty when the failure carried
  // no id.
  return to_python(self.requested);
}
// The debug form of the kind inside the class name: UffOptimizationErrorKind(Rings), or
// UffOptimizationErrorKind(MissingConformer { requested: Some(2) }).
PyResult<std::string> UffOptimizationErrorKind_tp_repr(const UffOptimizationErrorKind& self) {
  std::string text = "UffOptimizationErrorKind(";
  text += variant_name(self.variant);
  // This is the one variant with a payload to print. Without an id the text becomes
  // UffOptimizationErrorKind(MissingConformer { requested: None }).
  if (self.variant == UffOptimizationErrorKind::Variant::MissingConformer) {
    text += " { requested: ";
    text += self.requested ? "Some(" + std::to_string(*self.requested) + ")" : std::string("None");
    text += " }";
  }
  return text + ")";
}
// Structural equality between kinds; the ordering operators and other classes are not compared.
PyResult<PyRef> UffOptimizationErrorKind_tp_richcompare(PyObject* self, PyObject* other, int op) {
  // Inequality is the negation of equality, obtained by asking Python for Py_EQ, which comes back
  // to this function. Against a string, both sides answer NotImplemented, Python falls back to
  // identity, equal is 0 and the result is True. A negative value means an exception is set and
  // must be passed on.
  if (op == Py_NE) {
    const int equal = PyObject_RichCompareBool(self, other, Py_EQ);
    if (equal < 0) return fail(PyError::fetch());
    return PyRef::borrow(equal ? Py_False : Py_True);
  }
  // NotImplemented is returned, not raised: Python then tries the other operand and raises
  // TypeError for an ordering such as < if that declines too.
  if (op != Py_EQ) return PyRef::borrow(Py_NotImplemented);
  // The class test has to come before as_instance reads other as a kind object.
  QM_PY_TRY(bool same_class, is_instance<cls::UffOptimizationErrorKind>(other));
  if (!same_class) return PyRef::borrow(Py_NotImplemented);
  // Compares the variant and the requested id, so two MissingConformer kinds for ids 1 and 2 are
  // unequal.
  const bool equal = as_instance<cls::UffOptimizationErrorKind>(self)->value ==
                     as_instance<cls::UffOptimizationErrorKind>(other)->value;
  return PyRef::borrow(equal ? Py_True : Py_False);
}

}  // namespace bodies

namespace {

// The causes below a UFF optimisation failure: an operation error keeps its own class, every other
// link becomes a plain ValueError with the link's text, down to the first link without a source.
PyError uff_error_source(errors::ErrorRef link) {
  // The recursion ends at an operation error; whatever lies below it is left to library_error.
  if (const auto* operation = link.as<errors::OperationError>()) return library_error(*operation);
  // A cause can be attached only to an exception instance, hence the normalize before the call
  // below.
  PyRef exception = PyError::value_error(link.message()).normalize();
  const errors::ErrorRef next = link.source();
  // The deeper links are built first, by recursion, and release gives up the reference that the
  // call takes over. A null cause marks the end of the chain.
  PyException_SetCause(exception.get(), next ? uff_error_source(next).normalize().release() : nullptr);  // steals
  return PyError::from_exception(std::move(exception));
}

}  // namespace

PyError uff_optimization_exception(const errors::UffOptimizationError& error) {
  using E = errors::UffOptimizationFailure;
  using Variant = UffOptimizationErrorKind::Variant;
  const E& failure = *error.inner;
  // The kind starts as MissingConformer with no id, which is why the first branch sets just the id
  // and leaves the variant alone.
  UffOptimizationErrorKind kind;
  if (const auto* missing = failure.get_if<E::MissingConformer>()) {
    kind.requested = missing->inner;
  } else if (failure.get_if<E::Rings>() != nullptr) {
    kind.variant = Variant::Rings;
  } else if (failure.get_if<E::Optimization>() != nullptr) {
    kind.variant = Variant::Optimization;
  } else if (failure.get_if<E::ConformerOptimization>() != nullptr) {
    kind.variant = Variant::ConformerOptimization;
  } else {
    // This is the fallback for whatever the tests above did not match, so a new failure
    // alternative needs its own branch or it will be reported as Evaluation.
    kind.variant = Variant::Evaluation;
  }
  PyRef exception = make_exception(ExceptionId::UffOptimizationError, error.message()).normalize();
  // No `kind` instance attribute: the class's `kind()` method reads `_kind`.
  if (auto set = set_error_attribute(exception.get(), "domain", to_python("uff_optimization")); !set)
    return std::move(set).error();
  // A copy of the kind is passed because the local one is read again below. If setting an
  // attribute fails, that error is returned in place of the UFF exception.
  if (auto set = set_error_attribute(
          exception.get(), "_kind", create_class_object<cls::UffOptimizationErrorKind>(UffOptimizationErrorKind(kind)));
      !set)
    return std::move(set).error();
  // Set for all variants, so Python code can read requested without first checking the kind.
  if (auto set = set_error_attribute(exception.get(), "requested", to_python(kind.requested)); !set)
    return std::move(set).error();
  // The chain starts at the source of the error, as its own message is already the text of the
  // exception. A missing conformer gets no cause.
  const errors::ErrorRef inner =
      kind.variant == Variant::MissingConformer ? errors::ErrorRef() : errors::ErrorRef::of(error).source();
  PyException_SetCause(exception.get(), inner ? uff_error_source(inner).normalize().release() : nullptr);  // steals
  return PyError::from_exception(std::move(exception));
}

}  // namespace quillmere::py
