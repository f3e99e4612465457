// Conformer embedding from Python: the sixteen Molecule methods and the two result classes. Left out
// or None, `params` is a fresh etkdg_v3 record; the short plain forms run the result operations.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/geometry/embedding_ops.hpp"

namespace quillmere::py {
namespace bodies {
namespace {

using facade::EmbedMoleculeResult;
using facade::EmbedMultipleConfsResult;
using facade::EmbedParams;
using facade::Molecule;
using OptParams = std::optional<ClassArg<cls::EmbedParams>>;
using errors::OperationError;

// Kept alive by the caller for the whole call.
const EmbedParams& chosen(const OptParams& params, EmbedParams& fallback) {
  // The reference returned points either into the caller's argument or into `fallback`, never at a
  // local of this function, so both have to outlive the facade call that reads it. The first star
  // opens the optional, the second the class argument.
  if (params) return **params;
  // The defaults are built only when no record was passed, and anew for that call, so nothing set
  // in one call carries over to the next.
  fallback = EmbedParams::etkdg_v3();
  return fallback;
}

// A Ctrl-C that stopped the run reaches the interpreter's handler when the run ends; the exception
// that handler raises (KeyboardInterrupt) is the call's outcome, whatever the run returned: the
// conformers it had made are dropped, and an in-place call has stored none.
bool interrupted() { return PyErr_CheckSignals() != 0; }

// The signal check has to come first. A run stopped by Ctrl-C may come back as an error or as a
// value; testing the result first would report a library error while the Python exception is still
// pending.
PyResult<PyRef> molecule_object(Result<Molecule, OperationError> result) {
  if (interrupted()) return fail(PyError::fetch());
  if (!result) return fail(library_error(result.error()));
  return create_class_object<cls::Molecule>(*std::move(result));
}
// For in-place operations without a value: the receiver has already been changed by the facade, so
// success has only None to report.
PyResult<PyRef> done(Result<void, OperationError> result) {
  if (interrupted()) return fail(PyError::fetch());
  if (!result) return fail(library_error(result.error()));
  return none();
}
// `Cls` is named by the caller and `T` follows from the facade result. There is no `nothing_made`
// test here: a run that made no conformer still reaches Python as a result object, where a
// `conf_id` of -1 reads as `ok` false.
template <class Cls, class T>
PyResult<PyRef> result_object(Result<T, OperationError> result) {
  if (interrupted()) return fail(PyError::fetch());
  if (!result) return fail(library_error(result.error()));
  return create_class_object<Cls>(*std::move(result));
}
// The short plain forms run the result operations; like the plain operations they fail when
// conformers were asked for and none came (the molecule then holds what it held before).
bool nothing_made(const EmbedMoleculeResult& r) { return r.conf_id < 0; }
// Asking for zero conformers is not a failure: 0 requested with no ids gives false, 5 requested
// with no ids gives true. A partial run, say 2 ids out of 5, also counts as made.
bool nothing_made(const EmbedMultipleConfsResult& r) { return r.requested_num_confs > 0 && r.conf_ids.empty(); }

// Serves both result types, since the overload of `nothing_made` is picked by `T`. Only the
// molecule is moved out; the ids and parameters are dropped with the result.
template <class T>
PyResult<PyRef> result_molecule(Result<T, OperationError> result) {
  if (interrupted()) return fail(PyError::fetch());
  if (!result) return fail(library_error(result.error()));
  // This test reads the value, so it must stay below the error check: a failed result has no value
  // to dereference.
  if (nothing_made(*result)) return fail(library_error(facade::no_conformer_embedded()));
  return create_class_object<cls::Molecule>(std::move(result->molecule));
}
// The in-place twin of `result_molecule`, with the same three checks in the same order, but the
// value is discarded because the caller already holds the changed receiver.
template <class T>
PyResult<PyRef> result_done(Result<T, OperationError> result) {
  if (interrupted()) return fail(PyError::fetch());
  if (!result) return fail(library_error(result.error()));
  if (nothing_made(*result)) return fail(library_error(facade::no_conformer_embedded()));
  return none();
}

}  // namespace

PyResult<PyRef> Molecule_with_3d_conformer(const Molecule& self, OptParams params) {
  // Declared in this frame because `chosen` may return a reference to it, which must stay valid
  // until the facade call returns.
  EmbedParams fallback;
  return result_molecule(facade::with_3d_conformer_result_with_params(self, chosen(params, fallback)));
}
PyResult<PyRef> Molecule_embed_3d_conformer_(Molecule& self, OptParams params) {
  EmbedParams fallback;
  return result_done(facade::embed_3d_conformer_result_with_params_(self, chosen(params, fallback)));
}
// Makes the same facade call as `Molecule_with_3d_conformer`; the difference is that an empty run
// is returned for inspection instead of raised.
PyResult<PyRef> Molecule_with_3d_conformer_result(const Molecule& self, OptParams params) {
  EmbedParams fallback;
  return result_object<cls::EmbedMoleculeResult>(
      facade::with_3d_conformer_result_with_params(self, chosen(params, fallback)));
}
PyResult<PyRef> Molecule_embed_3d_conformer_result_(Molecule& self, OptParams params) {
  EmbedParams fallback;
  return result_object<cls::EmbedMoleculeResult>(
      facade::embed_3d_conformer_result_with_params_(self, chosen(params, fallback)));
}
// The record is required here, so no fallback is needed, and the plain operation reports an empty
// run as its own error, which `molecule_object` passes on.
PyResult<PyRef> Molecule_with_3d_conformer_with_params(const Molecule& self, ClassArg<cls::EmbedParams> params) {
  return molecule_object(facade::with_3d_conformer_with_params(self, *params));
}
PyResult<PyRef> Molecule_embed_3d_conformer_with_params_(Molecule& self, ClassArg<cls::EmbedParams> params) {
  return done(facade::embed_3d_conformer_with_params_(self, *params));
}
PyResult<PyRef> Molecule_with_3d_conformer_result_with_params(const Molecule& self, ClassArg<cls::EmbedParams> params) {
  return result_object<cls::EmbedMoleculeResult>(facade::with_3d_conformer_result_with_params(self, *params));
}
PyResult<PyRef> Molecule_embed_3d_conformer_result_with_params_(Molecule& self, ClassArg<cls::EmbedParams> params) {
  return result_object<cls::EmbedMoleculeResult>(facade::embed_3d_conformer_result_with_params_(self, *params));
}

// A count of 0 goes through to the facade, and `nothing_made` then does not turn the empty id list
// into an error.
PyResult<PyRef> Molecule_with_3d_conformers(const Molecule& self, std::uint32_t num_confs, OptParams params) {
  EmbedParams fallback;
  return result_molecule(facade::with_3d_conformers_result_with_params(self, num_confs, chosen(params, fallback)));
}
PyResult<PyRef> Molecule_embed_3d_conformers_(Molecule& self, std::uint32_t num_confs, OptParams params) {
  EmbedParams fallback;
  return result_done(facade::embed_3d_conformers_result_with_params_(self, num_confs, chosen(params, fallback)));
}
// Returns the whole record, so a caller can compare the requested count with the ids that came
// back.
PyResult<PyRef> Molecule_with_3d_conformers_result(const Molecule& self, std::uint32_t num_confs, OptParams params) {
  EmbedParams fallback;
  return result_object<cls::EmbedMultipleConfsResult>(
      facade::with_3d_conformers_result_with_params(self, num_confs, chosen(params, fallback)));
}
PyResult<PyRef> Molecule_embed_3d_conformers_result_(Molecule& self, std::uint32_t num_confs, OptParams params) {
  EmbedParams fallback;
  return result_object<cls::EmbedMultipleConfsResult>(
      facade::embed_3d_conformers_result_with_params_(self, num_confs, chosen(params, fallback)));
}
PyResult<PyRef> Molecule_with_3d_conformers_with_params(const Molecule& self, std::uint32_t num_confs,
                                                        ClassArg<cls::EmbedParams> params) {
  return molecule_object(facade::with_3d_conformers_with_params(self, num_confs, *params));
}
PyResult<PyRef> Molecule_embed_3d_conformers_with_params_(Molecule& self, std::uint32_t num_confs,
                                                          ClassArg<cls::EmbedParams> params) {
  return done(facade::embed_3d_conformers_with_params_(self, num_confs, *params));
}
PyResult<PyRef> Molecule_with_3d_conformers_result_with_params(const Molecule& self, std::uint32_t num_confs,
                                                               ClassArg<cls::EmbedParams> params) {
  return result_object<cls::EmbedMultipleConfsResult>(
      facade::with_3d_conformers_result_with_params(self, num_confs, *params));
}
PyResult<PyRef> Molecule_embed_3d_conformers_result_with_params_(Molecule& self, std::uint32_t num_confs,
                                                                 ClassArg<cls::EmbedParams> params) {
  return result_object<cls::EmbedMultipleConfsResult>(
      facade::embed_3d_conformers_result_with_params_(self, num_confs, *params));
}

// The result stays readable after this call, so its molecule cannot be moved out as
// `result_molecule` does; the new object gets a cloned handle.
PyResult<PyRef> EmbedMoleculeResult_molecule(const EmbedMoleculeResult& self) {
  return create_class_object<cls::Molecule>(self.molecule.clone_handle());
}
PyResult<PyRef> EmbedMoleculeResult_conf_id(const EmbedMoleculeResult& self) { return to_python(self.conf_id); }
// Id 0 is a valid conformer, so the test is `>= 0`: 0 gives true, -1 gives false. It is the exact
// opposite of `nothing_made` for this type.
PyResult<PyRef> EmbedMoleculeResult_ok(const EmbedMoleculeResult& self) { return to_python(self.conf_id >= 0); }
// Wraps a copy of the record, leaving the one held by the result in place.
PyResult<PyRef> EmbedMoleculeResult_params(const EmbedMoleculeResult& self) {
  return create_class_object<cls::EmbedParams>(EmbedParams(self.params));
}
// An id of 0 prints as `EmbedMoleculeResult(conf_id=0, ok=true)`; the flag is lower case, unlike
// Python's own `True`.
PyResult<std::string> EmbedMoleculeResult_tp_repr(const EmbedMoleculeResult& self) {
  return "EmbedMoleculeResult(conf_id=" + std::to_string(self.conf_id) +
         ", ok=" + (self.conf_id >= 0 ? "true" : "false") + ")";
}

PyResult<PyRef> EmbedMultipleConfsResult_molecule(const EmbedMultipleConfsResult& self) {
  return create_class_object<cls::Molecule>(self.molecule.clone_handle());
}
PyResult<PyRef> EmbedMultipleConfsResult_conf_ids(const EmbedMultipleConfsResult& self) {
  return to_python(self.conf_ids);
}
PyResult<PyRef> EmbedMultipleConfsResult_generated_count(const EmbedMultipleConfsResult& self) {
  // The cast fixes the width at 64 bits, whatever `size_t` is on the platform.
  return to_python(static_cast<std::uint64_t>(self.conf_ids.size()));
}
PyResult<PyRef> EmbedMultipleConfsResult_requested_num_confs(const EmbedMultipleConfsResult& self) {
  return to_python(self.requested_num_confs);
}
PyResult<PyRef> EmbedMultipleConfsResult_params(const EmbedMultipleConfsResult& self) {
  return create_class_object<cls::EmbedParams>(EmbedParams(self.params));
}
// Shows counts, not the ids: 7 ids out of 10 requested print as
// `EmbedMultipleConfsResult(requested_num_confs=10, generated_count=7)`.
PyResult<std::string> EmbedMultipleConfsResult_tp_repr(const EmbedMultipleConfsResult& self) {
  return "EmbedMultipleConfsResult(requested_num_confs=" + std::to_string(self.requested_num_confs) +
         ", generated_count=" + std::to_string(self.conf_ids.size()) + ")";
}

}  // namespace bodies
}  // namespace quillmere::py
