// Flag-set value classes and the static functions of the enumeration value classes.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"

#include "quillmere/facade/geometry/coordinate_input_ops.hpp"
#include "quillmere/facade/molecule/sanitize_op.hpp"
#include "quillmere/facade/value/molecule.hpp"

namespace quillmere::py {
namespace {

// Bodies behind Python value objects that hold either a 32-bit flag set or a tagged kind. The set
// operators go through `combine`, which reads both operands with `operand_bits`, applies the bit
// operation and wraps the result in a new object; an operand of another class gives
// NotImplemented. The kind bodies build their objects from a tag, or from a text for Generic, and
// compare them by value. Errors from the library leave through `fail_with`, and those from class
// checks are passed on as they are.
PyResult<PyRef> not_implemented() { return PyRef::borrow(Py_NotImplemented); }

// Both operands of a binary operator as bit sets of class C, or nothing for a foreign operand.
template <class C>
PyResult<std::optional<std::pair<std::uint32_t, std::uint32_t>>> operand_bits(PyObject* left, PyObject* right) {
  // Both sides are checked because Python may call a binary slot with the instance on either side,
  // as in `3 | flags`. A check that fails with an error returns that error, which is different
  // from a foreign operand.
  QM_PY_TRY(bool left_ok, is_instance<C>(left));
  QM_PY_TRY(bool right_ok, is_instance<C>(right));
  if (!left_ok || !right_ok) return std::nullopt;
  // The casts rely on both checks above having passed.
  return std::pair{as_instance<C>(left)->value, as_instance<C>(right)->value};
}

using SubstanceGroupTag = model::SubstanceGroupKind::Tag;

// A fixed substance-group kind: a new object each time; the class attribute is made once.
template <SubstanceGroupTag Tag>
PyResult<PyRef> substance_group_kind() {
  return create_class_object<cls::SubstanceGroupKind>(model::SubstanceGroupKind(Tag));
}

template <class C, class Op>
PyResult<PyRef> combine(PyObject* left, PyObject* right, Op op) {
  QM_PY_TRY(auto bits, operand_bits<C>(left, right));
  // NotImplemented is an ordinary return value here, not an exception: the interpreter then tries
  // the other operand's method and raises TypeError itself if that declines too.
  if (!bits) return not_implemented();
  return create_class_object<C>(op(bits->first, bits->second));
}

}  // namespace

namespace bodies {

PyResult<PyRef> SanitizeOperations_from_bits(std::uint32_t bits) {
  // Bits from the caller go through the library's own conversion, which may refuse them; the
  // object is built from the accepted value.
  auto operations = core::SanitizeOperations::from_bits(bits);
  if (!operations) return fail_with(operations.error());
  return create_class_object<cls::SanitizeOperations>(operations->bits());
}

PyResult<PyRef> SanitizeOperations_bits(const std::uint32_t& self) { return to_python(self); }

// The empty set is never contained, unlike CX fields, where it always is.
PyResult<PyRef> SanitizeOperations_contains(const std::uint32_t& self, ClassArg<cls::SanitizeOperations> operation) {
  // `operation & ~self` keeps the bits that self lacks. With self 0b0110, operation 0b0010 leaves
  // 0 and is contained, while 0b1010 leaves 0b1000 and is not.
  return to_python(*operation != 0 && (*operation & ~self) == 0);
}

PyResult<PyRef> SanitizeOperations_is_empty(const std::uint32_t& self) { return to_python(self == 0); }

PyResult<PyRef> SanitizeOperations_tp_or(PyObject* left, PyObject* right) {
  // OR, like AND below, yields no bit that was absent from both operands, so the result is not
  // passed through `from_bits` again.
  return combine<cls::SanitizeOperations>(left, right, [](std::uint32_t a, std::uint32_t b) { return a | b; });
}

PyResult<PyRef> SanitizeOperations_tp_and(PyObject* left, PyObject* right) {
  return combine<cls::SanitizeOperations>(left, right, [](std::uint32_t a, std::uint32_t b) { return a & b; });
}

PyResult<PyRef> CxSmilesFields_bits(const std::uint32_t& self) { return to_python(self); }

PyResult<PyRef> CxSmilesFields_contains(const std::uint32_t& self, ClassArg<cls::CxSmilesFields> other) {
  // With `other` 0 no bit is left over, so the answer is true even when self is 0 as well.
  return to_python((*other & ~self) == 0);
}

PyResult<PyRef> CxSmilesFields_tp_or(PyObject* left, PyObject* right) {
  return combine<cls::CxSmilesFields>(left, right, [](std::uint32_t a, std::uint32_t b) { return a | b; });
}

PyResult<PyRef> CoordinateZPolicy_from_name(std::string_view value) {
  auto policy = facade::coordinate_z_policy_from_name(value);
  if (!policy) return fail_with(policy.error());
  return enum_member<cls::CoordinateZPolicy>(*policy);
}

PyResult<PyRef> SubstanceGroupKind_Generic(std::string_view value) {
  return create_class_object<cls::SubstanceGroupKind>(model::SubstanceGroupKind::generic(types::PropertyText(value)));
}

PyResult<PyRef> SubstanceGroupKind_get_generic_value(const model::SubstanceGroupKind& self) {
  // The tag decides, not the text: a Generic kind with an empty text gives "", the other kinds
  // give None.
  if (self.tag != SubstanceGroupTag::Generic) return none();
  return decode_utf8_strict(self.generic_value.view());
}

// Structural equality: same kind, and for Generic the same bytes. Not-equal asks the interpreter's
// full equality (with its reflected and identity fallbacks) and negates it.
PyResult<PyRef> SubstanceGroupKind_tp_richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_NE) {
    // This comes back into the function with Py_EQ. The same object on both sides counts as equal
    // without a call; for a foreign operand that also declines, equality falls back to identity,
    // so `!=` is True.
    const int equal = PyObject_RichCompareBool(self, other, Py_EQ);
    if (equal < 0) return fail(PyError::fetch());
    return PyRef::borrow(equal ? Py_False : Py_True);
  }
  // Ordering operators end here, and the interpreter turns them into a TypeError when the other
  // side declines too.
  if (op != Py_EQ) return not_implemented();
  QM_PY_TRY(bool same_class, is_instance<cls::SubstanceGroupKind>(other));
  if (!same_class) return not_implemented();
  const bool equal =
      as_instance<cls::SubstanceGroupKind>(self)->value == as_instance<cls::SubstanceGroupKind>(other)->value;
  return PyRef::borrow(equal ? Py_True : Py_False);
}

// One accessor for each kind that is fully given by its tag. Generic has none among them because
// it also needs a text, and is made by `SubstanceGroupKind_Generic`.
PyResult<PyRef> SubstanceGroupKind_attr_Data() { return substance_group_kind<SubstanceGroupTag::Data>(); }
PyResult<PyRef> SubstanceGroupKind_attr_Superatom() { return substance_group_kind<SubstanceGroupTag::Superatom>(); }
PyResult<PyRef> SubstanceGroupKind_attr_MultipleGroup() {
  return substance_group_kind<SubstanceGroupTag::MultipleGroup>();
}
PyResult<PyRef> SubstanceGroupKind_attr_StructuralRepeatUnit() {
  return substance_group_kind<SubstanceGroupTag::StructuralRepeatUnit>();
}
PyResult<PyRef> SubstanceGroupKind_attr_Monomer() { return substance_group_kind<SubstanceGroupTag::Monomer>(); }
PyResult<PyRef> SubstanceGroupKind_attr_Copolymer() { return substance_group_kind<SubstanceGroupTag::Copolymer>(); }
PyResult<PyRef> SubstanceGroupKind_attr_Crosslink() { return substance_group_kind<SubstanceGroupTag::Crosslink>(); }
PyResult<PyRef> SubstanceGroupKind_attr_Graft() { return substance_group_kind<SubstanceGroupTag::Graft>(); }
PyResult<PyRef> SubstanceGroupKind_attr_Modification() {
  return substance_group_kind<SubstanceGroupTag::Modification>();
}
PyResult<PyRef> SubstanceGroupKind_attr_Mer() { return substance_group_kind<SubstanceGroupTag::Mer>(); }
PyResult<PyRef> SubstanceGroupKind_attr_AnyPolymer() { return substance_group_kind<SubstanceGroupTag::AnyPolymer>(); }
PyResult<PyRef> SubstanceGroupKind_attr_MixtureComponent() {
  return substance_group_kind<SubstanceGroupTag::MixtureComponent>();
}
PyResult<PyRef> SubstanceGroupKind_attr_Mixture() { return substance_group_kind<SubstanceGroupTag::Mixture>(); }
PyResult<PyRef> SubstanceGroupKind_attr_Formulation() { return substance_group_kind<SubstanceGroupTag::Formulation>(); }

}  // namespace bodies
}  // namespace quillmere::py
