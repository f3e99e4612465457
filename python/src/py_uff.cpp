// UFF optimisation from Python: the Molecule methods, their parameter classes and result classes.
#include "py_catalogue.gen.hpp"
#include "py_errors.hpp"
#include "py_repr.hpp"
#include "quillmere/facade/uff_optimization_ops.hpp"

namespace quillmere::py {
namespace bodies {
namespace {

using facade::UffConformerOptimizationParams;
using facade::UffConformerOptimizationResult;
using facade::UffOptimizationParams;
using facade::UffOptimizationResult;
using forcefields::UffConformerResult;

// Turns either kind of optimisation outcome into a Python object or a raised error. The caller
// names `Cls` and the compiler deduces `T`, which has to be the value type held by that class.
template <class Cls, class T>
PyResult<PyRef> uff_result_object(Result<T, errors::OperationError> result) {
  // This test must come before the value is read, since a failed result holds only an error.
  if (!result) return fail_with(result.error());
  // The result was taken by value, so its contents, molecule included, can be moved into the new
  // object.
  return create_class_object<Cls>(*std::move(result));
}

// The text shows the status code itself after needs_more=, as the reports of the run do.
std::string uff_status_repr(std::string_view name, std::int32_t status, double energy) {
  return std::string(name) + "(needs_more=" + std::to_string(status) + ", energy=" + plain_float(energy) + ")";
}

}  // namespace

// The empty braces build the parameter struct from its own member defaults, so this method follows
// any change to them. Both forms end in the same facade call.
PyResult<PyRef> Molecule_with_uff_optimized(const facade::Molecule& self) {
  return uff_result_object<cls::UffOptimizationResult>(facade::with_uff_optimized_with_params(self, {}));
}
// The molecule is read only; the optimised one comes back inside the result object.
PyResult<PyRef> Molecule_with_uff_optimized_with_params(const facade::Molecule& self,
                                                        ClassArg<cls::UffOptimizationParams> params) {
  return uff_result_object<cls::UffOptimizationResult>(facade::with_uff_optimized_with_params(self, *params));
}
// The same pattern for the run over conformers, with the defaults of its own parameter struct.
PyResult<PyRef> Molecule_with_uff_optimized_confs(const facade::Molecule& self) {
  return uff_result_object<cls::UffConformerOptimizationResult>(facade::with_uff_optimized_confs_with_params(self, {}));
}
PyResult<PyRef> Molecule_with_uff_optimized_confs_with_params(const facade::Molecule& self,
                                                              ClassArg<cls::UffConformerOptimizationParams> params) {
  return uff_result_object<cls::UffConformerOptimizationResult>(
      facade::with_uff_optimized_confs_with_params(self, *params));
}

// A negative conformer id selects the first 3D conformer, as no id does.
PyResult<UffOptimizationParams> UffOptimizationParams_tp_new(std::uint32_t max_iterations, double vdw_threshold,
                                                             std::optional<std::int64_t> conformer_id,
                                                             bool ignore_interfragment_interactions) {
  // Stays empty for None and for a negative number: -1 gives no id, while 0 gives id 0 and 7 gives
  // id 7.
  std::optional<std::uint64_t> id;
  // The sign is tested before the cast, because -1 cast to 64 unsigned bits would become the huge
  // id 18446744073709551615.
  if (conformer_id && *conformer_id >= 0) id = static_cast<std::uint64_t>(*conformer_id);
  // Designated initialisers have to follow the member order of the struct, which is why it differs
  // from the argument order.
  return UffOptimizationParams{.conformer_id = id,
                               .vdw_threshold = vdw_threshold,
                               .max_iterations = max_iterations,
                               .ignore_interfragment_interactions = ignore_interfragment_interactions};
}

// The signed thread count and the threshold are stored as given, with no range test at this point.
PyResult<UffConformerOptimizationParams> UffConformerOptimizationParams_tp_new(std::int32_t num_threads,
                                                                               std::uint32_t max_iterations,
                                                                               double vdw_threshold,
                                                                               bool ignore_interfragment_interactions) {
  return UffConformerOptimizationParams{.vdw_threshold = vdw_threshold,
                                        .num_threads = num_threads,
                                        .max_iterations = max_iterations,
                                        .ignore_interfragment_interactions = ignore_interfragment_interactions};
}

// Builds the object from a copy, so the result keeps its own molecule and can be read again.
PyResult<PyRef> UffOptimizationResult_molecule(const UffOptimizationResult& self) {
  return create_class_object<cls::Molecule>(facade::Molecule(self.molecule));
}
PyResult<PyRef> UffOptimizationResult_status_code(const UffOptimizationResult& self) {
  return to_python(self.status_code);
}
PyResult<PyRef> UffOptimizationResult_energy(const UffOptimizationResult& self) { return to_python(self.energy); }
// True from status 1 upwards: 1 gives True, while 0 and -1 give False. The text form prints the
// number itself, so a status of -1 reads `needs_more=-1` there.
PyResult<PyRef> UffOptimizationResult_needs_more(const UffOptimizationResult& self) {
  return to_python(self.status_code >= 1);
}
PyResult<std::string> UffOptimizationResult_tp_repr(const UffOptimizationResult& self) {
  return uff_status_repr("UffOptimizationResult", self.status_code, self.energy);
}

PyResult<PyRef> UffConformerResult_conformer_id(const UffConformerResult& self) { return to_python(self.conformer_id); }
// The C++ field is `status` here but `status_code` in the single result; Python sees the same
// attribute name on both.
PyResult<PyRef> UffConformerResult_status_code(const UffConformerResult& self) { return to_python(self.status); }
PyResult<PyRef> UffConformerResult_energy(const UffConformerResult& self) { return to_python(self.energy); }
// Keep this threshold equal to the one in UffOptimizationResult_needs_more, so both classes answer
// alike for one status.
PyResult<PyRef> UffConformerResult_needs_more(const UffConformerResult& self) { return to_python(self.status >= 1); }
PyResult<std::string> UffConformerResult_tp_repr(const UffConformerResult& self) {
  return uff_status_repr("UffConformerResult", self.status, self.energy);
}

PyResult<PyRef> UffConformerOptimizationResult_molecule(const UffConformerOptimizationResult& self) {
  return create_class_object<cls::Molecule>(facade::Molecule(self.molecule));
}
// The reports are copied one by one in their stored order, so the Python objects do not depend on
// the result staying alive.
PyResult<PyRef> UffConformerOptimizationResult_conformer_results(const UffConformerOptimizationResult& self) {
  return list_attribute(self.conformer_results, [](const UffConformerResult& report) {
    return create_class_object<cls::UffConformerResult>(UffConformerResult(report));
  });
}
// Shows only how many reports there are; two conformers give
// `UffConformerOptimizationResult(conformers=2)`.
PyResult<std::string> UffConformerOptimizationResult_tp_repr(const UffConformerOptimizationResult& self) {
  return "UffConformerOptimizationResult(conformers=" + std::to_string(self.conformer_results.size()) + ")";
}

}  // namespace bodies
}  // namespace quillmere::py
