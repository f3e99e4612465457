// The valence check and chemistry-problem reports of Molecule, and the two record classes that
// carry the problems: they run on the receiver's topology and change nothing.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_enum.hpp"
#include "runtime/py_errors.hpp"
#include "molecule/py_perception_params.hpp"
#include "quillmere/facade/molecule/chemistry_problems.hpp"
#include "quillmere/facade/molecule/valence_check.hpp"

namespace quillmere::py::bodies {

namespace {

PyResult<PyRef> problem_report(const facade::Molecule& self, core::SanitizeOperations operations) {
  auto problems = facade::detect_chemistry_problems(self.topology(), operations);
  if (!problems) return fail_with(problems.error());
  return create_class_object<cls::ChemistryProblemReport>(*std::move(problems));
}

}  // namespace

PyResult<PyRef> Molecule_has_valence_violation(const facade::Molecule& self, std::uint64_t atom_id) {
  auto violation = facade::has_valence_violation(self.topology(), atom_id);
  if (!violation) return fail_with(violation.error());
  return to_python(*violation);
}

PyResult<PyRef> Molecule_detect_chemistry_problems(const facade::Molecule& self) {
  return problem_report(self, core::SanitizeOperations::all());
}

PyResult<PyRef> Molecule_detect_chemistry_problems_with_params(const facade::Molecule& self,
                                                               ClassArg<cls::SanitizeParams> params) {
  // A flag set holds only masks the stages accept; a refusal is still reported as the stage error.
  auto operations = core::SanitizeOperations::from_bits(params->operations);
  if (!operations) return fail_with(operations.error());
  return problem_report(self, *operations);
}

PyResult<PyRef> ChemistryProblemReport_get_problems(const std::vector<facade::ChemistryProblem>& self) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.size(); ++i) {
    QM_PY_TRY(PyRef item, create_class_object<cls::ChemistryProblem>(facade::ChemistryProblem(self[i])));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

PyResult<PyRef> ChemistryProblem_get_operation(const facade::ChemistryProblem& self) {
  return enum_member<cls::SanitizeStage>(self.operation);
}

// A new, unraised ChemistryProblemError on every read, whose cause is the stored error converted
// as if it had been raised alone.
PyResult<PyRef> ChemistryProblem_get_error(const facade::ChemistryProblem& self) {
  using errors::ChemistryCheckError;
  const auto* valence = self.error.get_if<ChemistryCheckError::Valence>();
  const auto* kekulize = self.error.get_if<ChemistryCheckError::Kekulize>();
  PyRef cause =
      valence != nullptr ? library_error(valence->inner).normalize() : library_error(kekulize->inner).normalize();
  PyRef exception = make_exception(ExceptionId::ChemistryProblemError, self.error.message()).normalize();
  QM_PY_TRY_VOID(set_error_attribute(exception.get(), "domain", to_python("sanitize")));
  QM_PY_TRY_VOID(set_error_attribute(exception.get(), "kind", to_python(valence != nullptr ? "Valence" : "Kekulize")));
  PyException_SetCause(exception.get(), cause.release());  // steals the reference
  return exception;
}

}  // namespace quillmere::py::bodies
