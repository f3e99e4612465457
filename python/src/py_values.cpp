// Flag-set value classes and the static functions of the enumeration value classes.
#include "py_catalogue.gen.hpp"
#include "py_errors.hpp"

#include "quillmere/model/coordinates.hpp"

namespace quillmere::py {
namespace {

// The twelve stage bits; ALL is the one accepted value with bits above them.
constexpr std::uint32_t k_sanitize_stage_bits = 0x00000FFFu;
constexpr std::uint32_t k_sanitize_all = 0x0FFFFFFFu;

PyResult<PyRef> not_implemented() { return PyRef::borrow(Py_NotImplemented); }

// Both operands of a binary operator as bit sets of class C, or nothing for a foreign operand.
template <class C>
PyResult<std::optional<std::pair<std::uint32_t, std::uint32_t>>> operand_bits(PyObject* left, PyObject* right) {
  QM_PY_TRY(bool left_ok, is_instance<C>(left));
  QM_PY_TRY(bool right_ok, is_instance<C>(right));
  if (!left_ok || !right_ok) return std::nullopt;
  return std::pair{as_instance<C>(left)->value, as_instance<C>(right)->value};
}

template <class C, class Op>
PyResult<PyRef> combine(PyObject* left, PyObject* right, Op op) {
  QM_PY_TRY(auto bits, operand_bits<C>(left, right));
  if (!bits) return not_implemented();
  return create_class_object<C>(op(bits->first, bits->second));
}

}  // namespace

namespace bodies {

PyResult<PyRef> SanitizeOperations_from_bits(std::uint32_t bits) {
  if (bits != k_sanitize_all && (bits & ~k_sanitize_stage_bits) != 0)
    return fail_with(errors::SanitizeError(errors::SanitizeError::InvalidOperations{bits, bits & ~k_sanitize_stage_bits}));
  return create_class_object<cls::SanitizeOperations>(std::uint32_t{bits});
}

PyResult<PyRef> SanitizeOperations_bits(const std::uint32_t& self) { return to_python(self); }

// The empty set is never contained, unlike CX fields, where it always is.
PyResult<PyRef> SanitizeOperations_contains(const std::uint32_t& self, ClassArg<cls::SanitizeOperations> operation) {
  return to_python(*operation != 0 && (*operation & ~self) == 0);
}

PyResult<PyRef> SanitizeOperations_is_empty(const std::uint32_t& self) { return to_python(self == 0); }

PyResult<PyRef> SanitizeOperations_tp_or(PyObject* left, PyObject* right) {
  return combine<cls::SanitizeOperations>(left, right, [](std::uint32_t a, std::uint32_t b) { return a | b; });
}

PyResult<PyRef> SanitizeOperations_tp_and(PyObject* left, PyObject* right) {
  return combine<cls::SanitizeOperations>(left, right, [](std::uint32_t a, std::uint32_t b) { return a & b; });
}

PyResult<PyRef> CxSmilesFields_bits(const std::uint32_t& self) { return to_python(self); }

PyResult<PyRef> CxSmilesFields_contains(const std::uint32_t& self, ClassArg<cls::CxSmilesFields> other) {
  return to_python((*other & ~self) == 0);
}

PyResult<PyRef> CxSmilesFields_tp_or(PyObject* left, PyObject* right) {
  return combine<cls::CxSmilesFields>(left, right, [](std::uint32_t a, std::uint32_t b) { return a | b; });
}

PyResult<PyRef> CoordinateZPolicy_from_name(std::string_view value) {
  auto policy = model::coordinate_z_policy_from_name(value);
  if (!policy) return fail_with(policy.error());
  return enum_member<cls::CoordinateZPolicy>(*policy);
}

}  // namespace bodies
}  // namespace quillmere::py
