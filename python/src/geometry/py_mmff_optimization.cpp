// MMFF optimisation from Python: the Molecule methods, their parameter classes and result classes.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "geometry/py_mmff.hpp"
#include "runtime/py_repr.hpp"
#include "quillmere/facade/geometry/mmff_optimization_ops.hpp"

namespace quillmere::py {
namespace bodies {
namespace {

using facade::MmffConformerOptimizationParams;
using facade::MmffOptimizationParams;
using facade::MmffOptimizeMoleculeConfsResult;
using facade::MmffOptimizeMoleculeResult;
using facade::ResultSlot;

// Only a failed `Result` becomes a Python exception. A run that ended with a non-zero status is
// still a value here, so callers have to look at `needs_more` or the status code. The value is
// moved, not copied, into the new object.
template <class Cls, class T>
PyResult<PyRef> mmff_result_object(Result<T, errors::OperationError> result) {
  if (!result) return fail_with(result.error());
  return create_class_object<Cls>(*std::move(result));
}

}  // namespace

// The empty braces take the defaults of the facade's own parameter record, not those of the Python
// constructor below, so a change to one set of defaults does not reach the other.
PyResult<PyRef> Molecule_with_mmff_optimized(const facade::Molecule& self) {
  return mmff_result_object<cls::MmffOptimizeMoleculeResult>(facade::with_mmff_optimized_with_params(self, {}));
}
PyResult<PyRef> Molecule_with_mmff_optimized_with_params(const facade::Molecule& self,
                                                         ClassArg<cls::MmffOptimizationParams> params) {
  return mmff_result_object<cls::MmffOptimizeMoleculeResult>(facade::with_mmff_optimized_with_params(self, *params));
}
PyResult<PyRef> Molecule_with_mmff_optimized_confs(const facade::Molecule& self) {
  return mmff_result_object<cls::MmffOptimizeMoleculeConfsResult>(
      facade::with_mmff_optimized_confs_with_params(self, {}));
}
// Takes a different parameter class from the single-conformer form: this one has a thread count
// and no conformer id.
PyResult<PyRef> Molecule_with_mmff_optimized_confs_with_params(const facade::Molecule& self,
                                                               ClassArg<cls::MmffConformerOptimizationParams> params) {
  return mmff_result_object<cls::MmffOptimizeMoleculeConfsResult>(
      facade::with_mmff_optimized_confs_with_params(self, *params));
}

// A negative conformer id selects the first 3D conformer, as no id does.
PyResult<MmffOptimizationParams> MmffOptimizationParams_tp_new(std::string_view mmff_variant,
                                                               std::int32_t max_iterations, double non_bonded_threshold,
                                                               std::optional<std::int32_t> conformer_id,
                                                               bool ignore_interfragment_interactions) {
  // Runs before the record is built, so a refused name such as "mmff94s" leaves the constructor
  // with a `ValueError` and no object.
  QM_PY_TRY_VOID(check_mmff_variant_name(mmff_variant));
  std::optional<std::uint64_t> id;
  // The sign test must come before the cast, because -1 cast to 64 unsigned bits would become
  // 18446744073709551615. None and -1 both leave `id` empty, while 0 gives 0 and 3 gives 3.
  if (conformer_id && *conformer_id >= 0) id = static_cast<std::uint64_t>(*conformer_id);
  // The name is copied into an owned string because the argument is only a view of the caller's
  // text.
  return MmffOptimizationParams{.mmff_variant = std::string(mmff_variant),
                                .max_iterations = max_iterations,
                                .non_bonded_threshold = non_bonded_threshold,
                                .conformer_id = id,
                                .ignore_interfragment_interactions = ignore_interfragment_interactions};
}

// The argument order differs from the constructor above: the thread count leads and the variant
// comes third. The first two arguments share a type, so swapping them would still compile.
PyResult<MmffConformerOptimizationParams> MmffConformerOptimizationParams_tp_new(
    std::int32_t num_threads, std::int32_t max_iterations, std::string_view mmff_variant, double non_bonded_threshold,
    bool ignore_interfragment_interactions) {
  QM_PY_TRY_VOID(check_mmff_variant_name(mmff_variant));
  // Designated initialisers must follow the order in which the record declares its fields, so a
  // new field has to be placed to match.
  return MmffConformerOptimizationParams{.num_threads = num_threads,
                                         .max_iterations = max_iterations,
                                         .mmff_variant = std::string(mmff_variant),
                                         .non_bonded_threshold = non_bonded_threshold,
                                         .ignore_interfragment_interactions = ignore_interfragment_interactions};
}

// Copies the molecule, since `self` is const and the result must keep its own for later reads.
PyResult<PyRef> MmffOptimizeMoleculeResult_molecule(const MmffOptimizeMoleculeResult& self) {
  return create_class_object<cls::Molecule>(facade::Molecule(self.molecule));
}
PyResult<PyRef> MmffOptimizeMoleculeResult_status_code(const MmffOptimizeMoleculeResult& self) {
  return to_python(self.status_code);
}
PyResult<PyRef> MmffOptimizeMoleculeResult_needs_more(const MmffOptimizeMoleculeResult& self) {
  // Status 0 gives false, 1 gives true, and a negative status also gives false, so false alone
  // does not tell 0 from a negative code; `status_code` does.
  return to_python(self.status_code >= 1);
}
// The text shows the status code itself after needs_more=, as the UFF reports do.
PyResult<std::string> MmffOptimizeMoleculeResult_tp_repr(const MmffOptimizeMoleculeResult& self) {
  // A status of -1 prints as `needs_more=-1`, although the `needs_more` method answers false for
  // it.
  return "MmffOptimizeMoleculeResult(needs_more=" + std::to_string(self.status_code) + ")";
}

// The Python class is backed by the facade's `ResultSlot`, which holds one status and one energy.
PyResult<PyRef> MmffOptimizeMoleculeConfResult_status_code(const ResultSlot& self) { return to_python(self.status); }
PyResult<PyRef> MmffOptimizeMoleculeConfResult_energy(const ResultSlot& self) { return to_python(self.energy); }
PyResult<PyRef> MmffOptimizeMoleculeConfResult_needs_more(const ResultSlot& self) {
  // Uses the same threshold as the single-molecule result, so both classes answer alike for equal
  // codes.
  return to_python(self.status >= 1);
}
PyResult<std::string> MmffOptimizeMoleculeConfResult_tp_repr(const ResultSlot& self) {
  return "MmffOptimizeMoleculeConfResult(needs_more=" + std::to_string(self.status) +
         ", energy=" + plain_float(self.energy) + ")";
}

PyResult<PyRef> MmffOptimizeMoleculeConfsResult_molecule(const MmffOptimizeMoleculeConfsResult& self) {
  return create_class_object<cls::Molecule>(facade::Molecule(self.molecule));
}
PyResult<PyRef> MmffOptimizeMoleculeConfsResult_conformer_results(const MmffOptimizeMoleculeConfsResult& self) {
  // Each row object gets its own copy of the slot, so it does not refer back into the vector of
  // the result.
  return list_attribute(self.conformer_results, [](const ResultSlot& report) {
    return create_class_object<cls::MmffOptimizeMoleculeConfResult>(ResultSlot(report));
  });
}
// Gives only the number of slots: three of them print as
// `MmffOptimizeMoleculeConfsResult(conformers=3)`.
PyResult<std::string> MmffOptimizeMoleculeConfsResult_tp_repr(const MmffOptimizeMoleculeConfsResult& self) {
  return "MmffOptimizeMoleculeConfsResult(conformers=" + std::to_string(self.conformer_results.size()) + ")";
}

}  // namespace bodies
}  // namespace quillmere::py
