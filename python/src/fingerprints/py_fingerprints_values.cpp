// The fingerprint value classes: dense and sparse bit fingerprints, and the two count classes with
// their guarded arithmetic. Failures of the values raise quillmere.FingerprintError.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_repr.hpp"

#include <limits>

namespace quillmere::py::bodies {

namespace {

using facade::Fingerprint;
using facade::SparseBitFingerprint;

// A value operation's result as a new object of the receiver's class.
template <class C, class T>
PyResult<PyRef> counts_result(Result<T, errors::FingerprintError> r) {
  // The error leaves before the value is touched; reading *r on a failed result would have no
  // value to give.
  if (!r) return fail_with(r.error());
  // The result was taken by value, so its content can be moved into the new object instead of
  // copied. C names the Python class and T the value it wraps, and the two have to fit together.
  return create_class_object<C>(*std::move(r));
}

// For operations that yield an ordinary value, such as tanimoto, value and total_value: to_python
// picks the conversion by T, and no fingerprint class object is made.
template <class T>
PyResult<PyRef> plain_result(Result<T, errors::FingerprintError> r) {
  if (!r) return fail_with(r.error());
  return to_python(*r);
}

// For operations that change the receiver and have nothing to report, such as set_value: success
// becomes None.
PyResult<PyRef> void_result(Result<void, errors::FingerprintError> r) {
  if (!r) return fail_with(r.error());
  return none();
}

}  // namespace

// The vector already holds converted 32-bit integers, so a wrong Python type fails before this
// body runs. What the facade refuses comes back as an error result. The helper fits here too,
// although this is a bit class, since it needs no more than a class and its value.
PyResult<PyRef> Fingerprint_from_on_bits(std::uint32_t n_bits, std::vector<std::uint32_t> on_bits) {
  return counts_result<cls::Fingerprint>(Fingerprint::from_on_bits(n_bits, on_bits));
}
// The other operand arrives as a checked Fingerprint object and is dereferenced to the facade
// value; a refusal by the facade is raised rather than returned as a number.
PyResult<PyRef> Fingerprint_tanimoto(const Fingerprint& self, ClassArg<cls::Fingerprint> other) {
  return plain_result(self.tanimoto(*other));
}
PyResult<PyRef> Fingerprint_n_bits(const Fingerprint& self) { return to_python(self.n_bits()); }
PyResult<PyRef> Fingerprint_on_bits(const Fingerprint& self) { return to_python(self.on_bits()); }
// len() gives the width of the fingerprint, not how many bits are on: a value with n_bits 2048 and
// two entries in on_bits has length 2048.
PyResult<Py_ssize_t> Fingerprint_tp_len(const Fingerprint& self) { return static_cast<Py_ssize_t>(self.n_bits()); }
// The text holds the width alone, so two fingerprints of equal width print alike even when their
// on bits differ. Do not compare values by it.
PyResult<std::string> Fingerprint_tp_repr(const Fingerprint& self) {
  return FieldList("Fingerprint").field("n_bits", self.n_bits()).finish();
}

PyResult<PyRef> SparseBitFingerprint_n_bits(const SparseBitFingerprint& self) { return to_python(self.n_bits()); }
// The on bits are copied through their iterators into a plain vector, a type to_python can turn
// into a Python list. The order of iteration is kept.
PyResult<PyRef> SparseBitFingerprint_on_bits(const SparseBitFingerprint& self) {
  return to_python(std::vector<std::uint32_t>(self.on_bits().begin(), self.on_bits().end()));
}
// As with the dense class, the length is the width. A sparse value with few on bits can therefore
// report a very large length.
PyResult<Py_ssize_t> SparseBitFingerprint_tp_len(const SparseBitFingerprint& self) {
  return static_cast<Py_ssize_t>(self.n_bits());
}
// Prints the width and leaves the on bits out, which keeps the text short however many there are.
PyResult<std::string> SparseBitFingerprint_tp_repr(const SparseBitFingerprint& self) {
  return FieldList("SparseBitFingerprint").field("n_bits", self.n_bits()).finish();
}

// The fourteen count methods, once for both index widths.
#define QM_COUNT_CLASS_BODIES(Class, Index)                                                                         \
  PyResult<PyRef> Class##_new(Index length) { return create_class_object<cls::Class>(facade::Class(length)); }      \
  PyResult<PyRef> Class##_length(const facade::Class& self) { return to_python(self.length()); }                    \
  PyResult<PyRef> Class##_value(const facade::Class& self, Index index) { return plain_result(self.value(index)); } \
  PyResult<PyRef> Class##_set_value(facade::Class& self, Index index, std::int32_t value) {                         \
    return void_result(self.set_value(index, value));                                                               \
  }                                                                                                                 \
  PyResult<PyRef> Class##_nonzero_elements(const facade::Class& self) { return to_python(self.counts()); }          \
  PyResult<PyRef> Class##_total_value(const facade::Class& self, bool use_abs) {                                    \
    return plain_result(self.total_value(use_abs));                                                                 \
  }                                                                                                                 \
  PyResult<PyRef> Class##_fuzzy_and(const facade::Class& self, ClassArg<cls::Class> other) {                        \
    return counts_result<cls::Class>(self.fuzzy_and(*other));                                                       \
  }                                                                                                                 \
  PyResult<PyRef> Class##_fuzzy_or(const facade::Class& self, ClassArg<cls::Class> other) {                         \
    return counts_result<cls::Class>(self.fuzzy_or(*other));                                                        \
  }                                                                                                                 \
  PyResult<PyRef> Class##_with_added(const facade::Class& self, ClassArg<cls::Class> other) {                       \
    return counts_result<cls::Class>(self.with_added(*other));                                                      \
  }                                                                                                                 \
  PyResult<PyRef> Class##_with_subtracted(const facade::Class& self, ClassArg<cls::Class> other) {                  \
    return counts_result<cls::Class>(self.with_subtracted(*other));                                                 \
  }                                                                                                                 \
  PyResult<PyRef> Class##_with_added_scalar(const facade::Class& self, std::int32_t value) {                        \
    return counts_result<cls::Class>(self.with_added_scalar(value));                                                \
  }                                                                                                                 \
  PyResult<PyRef> Class##_with_subtracted_scalar(const facade::Class& self, std::int32_t value) {                   \
    return counts_result<cls::Class>(self.with_subtracted_scalar(value));                                           \
  }                                                                                                                 \
  PyResult<PyRef> Class##_with_multiplied_scalar(const facade::Class& self, std::int32_t value) {                   \
    return counts_result<cls::Class>(self.with_multiplied_scalar(value));                                           \
  }                                                                                                                 \
  PyResult<PyRef> Class##_with_divided_scalar(const facade::Class& self, std::int32_t value) {                      \
    return counts_result<cls::Class>(self.with_divided_scalar(value));                                              \
  }                                                                                                                 \
  PyResult<std::string> Class##_tp_repr(const facade::Class& self) {                                                \
    return FieldList(#Class).field("length", self.length()).finish();                                               \
  }

// Each use writes the whole set of bodies for one class; Index sets the width of lengths and
// positions, 64 bits here and 32 bits in the next line. set_value takes a non-const receiver and
// changes it in place, while the with_ and fuzzy_ methods take a const one and return a new object
// of the same class. Both operands of a two-value method must be of the same class, so the two
// widths do not mix. The macro has no tp_len, which is why the 64-bit class gets its own below.
QM_COUNT_CLASS_BODIES(SparseCountFingerprint, std::uint64_t)
QM_COUNT_CLASS_BODIES(SparseCountFingerprint32, std::uint32_t)
#undef QM_COUNT_CLASS_BODIES

// Lengths of 2^63 and more have no Python length; the interpreter's own refusal has no text.
PyResult<Py_ssize_t> SparseCountFingerprint_tp_len(const facade::SparseCountFingerprint& self) {
  // The limit is cast to unsigned so that both sides compare as unsigned 64-bit numbers. With a
  // 64-bit Py_ssize_t, 2^63 - 1 passes and 2^63 is refused. The test has to come before the cast
  // below, which would turn 2^63 into a negative length.
  if (self.length() > static_cast<std::uint64_t>(std::numeric_limits<Py_ssize_t>::max()))
    return fail(PyError::overflow_error(""));
  // In range after the test above, so the cast keeps the value.
  return static_cast<Py_ssize_t>(self.length());
}

}  // namespace quillmere::py::bodies
