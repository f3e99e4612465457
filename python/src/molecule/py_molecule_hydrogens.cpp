// The Molecule hydrogen methods: pure forms return a new Molecule, in-place forms replace the
// receiver's value and return None; the plain variants pass the parameter classes' defaults.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/molecule/hydrogen_ops.hpp"

namespace quillmere::py::bodies {

namespace {

// Common ending of the four pure methods: an error is raised, otherwise the new molecule is moved
// into a fresh Python object. The receiver is const throughout, so it plays no part here.
PyResult<PyRef> hydrogen_result(Result<facade::Molecule, errors::OperationError> result) {
  if (!result) return fail_with(result.error());
  return create_class_object<cls::Molecule>(*std::move(result));
}

// Common ending of the in-place methods. There is no value to convert, since the library call has
// already worked on the receiver by the time the status is looked at.
PyResult<PyRef> hydrogen_status(const Result<void, errors::OperationError>& result) {
  if (!result) return fail_with(result.error());
  return PyRef::borrow(Py_None);
}

}  // namespace

// Builds default parameters at each call, so it follows the field defaults of `RemoveHsParams`,
// not a set of values repeated here.
PyResult<PyRef> Molecule_without_hydrogens(const facade::Molecule& self) {
  return hydrogen_result(facade::without_hydrogens_with_params(self, core::RemoveHsParams{}));
}

PyResult<PyRef> Molecule_without_hydrogens_with_params(const facade::Molecule& self,
                                                       ClassArg<cls::RemoveHsParams> params) {
  return hydrogen_result(facade::without_hydrogens_with_params(self, *params));
}

// The receiver is a mutable reference to the value inside the Python object, so other Python names
// for that object see the change as well.
PyResult<PyRef> Molecule_remove_hydrogens_(facade::Molecule& self) {
  return hydrogen_status(facade::remove_hydrogens_with_params_(self, core::RemoveHsParams{}));
}

PyResult<PyRef> Molecule_remove_hydrogens_with_params_(facade::Molecule& self, ClassArg<cls::RemoveHsParams> params) {
  return hydrogen_status(facade::remove_hydrogens_with_params_(self, *params));
}

PyResult<PyRef> Molecule_with_hydrogens(const facade::Molecule& self) {
  return hydrogen_result(facade::with_hydrogens_with_params(self, core::AddHsParams{}));
}

// An atom selection set on the parameters travels inside `*params`; it is not unpacked or tested
// at this level.
PyResult<PyRef> Molecule_with_hydrogens_with_params(const facade::Molecule& self, ClassArg<cls::AddHsParams> params) {
  return hydrogen_result(facade::with_hydrogens_with_params(self, *params));
}

// Calls the library's underscore form with the same default-constructed parameters as
// `Molecule_with_hydrogens`; keep the two alike so that both start from equal settings.
PyResult<PyRef> Molecule_add_hydrogens_(facade::Molecule& self) {
  return hydrogen_status(facade::add_hydrogens_with_params_(self, core::AddHsParams{}));
}

PyResult<PyRef> Molecule_add_hydrogens_with_params_(facade::Molecule& self, ClassArg<cls::AddHsParams> params) {
  return hydrogen_status(facade::add_hydrogens_with_params_(self, *params));
}

}  // namespace quillmere::py::bodies
