// The Morgan fingerprint methods of Molecule: the default record or a MorganFingerprintParams,
// an optional additional output held exclusively for the run, and quillmere.MorganReadError for
// every failure of the run.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "fingerprints/py_fingerprint_output.hpp"
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"

namespace quillmere::py::bodies {

namespace {

using facade::FingerprintAdditionalOutput;
using facade::Molecule;
using facade::MorganFingerprintParams;
using OutputArg = FingerprintOutputArg;

// The record a MorganFingerprintParams() builds: radius 3, 2048 bits, no lists, connectivity.
const MorganFingerprintParams& default_morgan_params() {
  // The function-local static is built on the first call, under the language's thread-safe
  // initialisation, and then shared by the four methods that take no parameters. It is const and
  // handed out by const reference, so one run cannot alter the defaults seen by the next.
  static const MorganFingerprintParams k_defaults{};
  return k_defaults;
}

// The caller names the Python class C; T is deduced from the facade result. The error type is
// fixed, so a result with a different error type does not compile here.
template <class C, class T>
PyResult<PyRef> morgan_result(Result<T, errors::MorganReadError> r) {
  // The failure branch must come first, because dereferencing a result that holds an error is not
  // valid. On success the value is moved out of the result rather than copied.
  if (!r) return fail_with(r.error());
  return create_class_object<C>(*std::move(r));
}

}  // namespace

PyResult<PyRef> Molecule_morgan_fingerprint(const Molecule& self) {
  // The null output is what output_of gives for an omitted argument, so this form runs like the
  // one with parameters called without an output.
  return morgan_result<cls::Fingerprint>(
      facade::morgan_fingerprint_from_params(self, default_morgan_params(), nullptr));
}
PyResult<PyRef> Molecule_morgan_count_fingerprint(const Molecule& self) {
  // The count form wraps into the 32-bit class, while the sparse count form below uses
  // SparseCountFingerprint; the class named here must suit the facade call's value type.
  return morgan_result<cls::SparseCountFingerprint32>(
      facade::morgan_count_fingerprint_from_params(self, default_morgan_params(), nullptr));
}
PyResult<PyRef> Molecule_morgan_sparse_fingerprint(const Molecule& self) {
  return morgan_result<cls::SparseBitFingerprint>(
      facade::morgan_sparse_fingerprint_from_params(self, default_morgan_params(), nullptr));
}
PyResult<PyRef> Molecule_morgan_sparse_count_fingerprint(const Molecule& self) {
  return morgan_result<cls::SparseCountFingerprint>(
      facade::morgan_sparse_count_fingerprint_from_params(self, default_morgan_params(), nullptr));
}

// Both arguments are taken by value, so the parameter record and the exclusive hold on the output
// last until this method returns, past the end of the run.
PyResult<PyRef> Molecule_morgan_fingerprint_with_params(const Molecule& self,
                                                        ClassArg<cls::MorganFingerprintParams> params,
                                                        OutputArg additional_output) {
  // The run writes through a raw pointer into the caller's own output object, so the tables it
  // fills can be read from that object afterwards.
  return morgan_result<cls::Fingerprint>(
      facade::morgan_fingerprint_from_params(self, *params, output_of(additional_output)));
}
PyResult<PyRef> Molecule_morgan_count_fingerprint_with_params(const Molecule& self,
                                                              ClassArg<cls::MorganFingerprintParams> params,
                                                              OutputArg additional_output) {
  return morgan_result<cls::SparseCountFingerprint32>(
      facade::morgan_count_fingerprint_from_params(self, *params, output_of(additional_output)));
}
PyResult<PyRef> Molecule_morgan_sparse_fingerprint_with_params(const Molecule& self,
                                                               ClassArg<cls::MorganFingerprintParams> params,
                                                               OutputArg additional_output) {
  return morgan_result<cls::SparseBitFingerprint>(
      facade::morgan_sparse_fingerprint_from_params(self, *params, output_of(additional_output)));
}
PyResult<PyRef> Molecule_morgan_sparse_count_fingerprint_with_params(const Molecule& self,
                                                                     ClassArg<cls::MorganFingerprintParams> params,
                                                                     OutputArg additional_output) {
  return morgan_result<cls::SparseCountFingerprint>(
      facade::morgan_sparse_count_fingerprint_from_params(self, *params, output_of(additional_output)));
}

}  // namespace quillmere::py::bodies
