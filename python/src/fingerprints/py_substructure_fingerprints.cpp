// The MACCS keys and the pattern fingerprint from Python: their parameter records and the
// Molecule methods.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"

namespace quillmere::py::bodies {

namespace {

namespace fp = fingerprints;
using facade::Molecule;

// E is a template parameter so that pattern and MACCS runs can share the helper even when their
// error types differ; fail_with receives the error with its own type.
template <class E>
PyResult<PyRef> fingerprint_result(Result<fp::Fingerprint, E> r) {
  if (!r) return fail_with(r.error());
  return create_class_object<cls::Fingerprint>(*std::move(r));
}

}  // namespace

// The {} is a default PatternFingerprintParams, so this equals the form below called with an
// untouched default record.
PyResult<PyRef> Molecule_pattern_fingerprint(const Molecule& self) {
  return fingerprint_result(facade::pattern_fingerprint(self, {}));
}
PyResult<PyRef> Molecule_pattern_fingerprint_with_params(const Molecule& self,
                                                         ClassArg<cls::PatternFingerprintParams> params) {
  return fingerprint_result(facade::pattern_fingerprint(self, *params));
}
PyResult<PyRef> Molecule_maccs_fingerprint(const Molecule& self) {
  return fingerprint_result(facade::maccs_fingerprint(self, {}));
}
PyResult<PyRef> Molecule_maccs_fingerprint_with_params(const Molecule& self,
                                                       ClassArg<cls::MaccsFingerprintParams> params) {
  return fingerprint_result(facade::maccs_fingerprint(self, *params));
}
// Takes no parameter record, so the n_bits of MaccsFingerprintParams has no bearing on this form.
PyResult<PyRef> Molecule_maccs_fingerprint_raw(const Molecule& self) {
  return fingerprint_result(facade::maccs_raw_fingerprint(self));
}

// Types only: the fingerprint runs judge the values.
PyResult<fp::MaccsFingerprintParams> MaccsFingerprintParams_tp_new(std::uint64_t n_bits) {
  return fp::MaccsFingerprintParams{n_bits};
}
PyResult<fp::PatternFingerprintParams> PatternFingerprintParams_tp_new(std::uint64_t n_bits, bool tautomeric) {
  // Filled by position: n_bits, then tautomeric. The same record also serves the pattern
  // fingerprint of query graphs, so a change to its fields touches both users.
  return fp::PatternFingerprintParams{n_bits, tautomeric};
}

}  // namespace quillmere::py::bodies
