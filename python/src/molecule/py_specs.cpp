// Atom and bond descriptions for building molecules: their constructors, the copy-and-set methods
// of AtomSpec, and their text forms. Both classes are immutable: a change makes a new object.
#include <string>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"

namespace quillmere::py::bodies {

namespace {

// A copy of the receiver with one field changed by `set`.
template <class Set>
PyResult<PyRef> changed_spec(const model::AtomSpec& self, Set&& set) {
  model::AtomSpec copy = self;
  set(copy.properties);
  return create_class_object<cls::AtomSpec>(std::move(copy));
}

}  // namespace

PyResult<model::AtomSpec> AtomSpec_tp_new(ClassArg<cls::Element> element) {
  return model::AtomSpec{.element = *element, .properties = {}};
}

PyResult<PyRef> AtomSpec_new(ClassArg<cls::Element> element) {
  QM_PY_TRY(model::AtomSpec spec, AtomSpec_tp_new(std::move(element)));
  return create_class_object<cls::AtomSpec>(std::move(spec));
}

PyResult<PyRef> AtomSpec_with_explicit_hydrogens(const model::AtomSpec& self, std::uint8_t value) {
  return changed_spec(self, [&](model::AtomProperties& p) { p.explicit_hydrogens = value; });
}

PyResult<PyRef> AtomSpec_with_atom_map(const model::AtomSpec& self, std::uint32_t value) {
  // 0 is a stored atom map number like any other, unlike isotope 0 below.
  return changed_spec(self, [&](model::AtomProperties& p) { p.atom_map = value; });
}

PyResult<PyRef> AtomSpec_with_isotope(const model::AtomSpec& self, std::uint16_t value) {
  return changed_spec(self, [&](model::AtomProperties& p) {
    if (value == 0) {
      p.isotope.reset();
    } else {
      p.isotope = value;
    }
  });
}

PyResult<PyRef> AtomSpec_with_no_implicit(const model::AtomSpec& self, bool value) {
  return changed_spec(self, [&](model::AtomProperties& p) { p.no_implicit = value; });
}

PyResult<PyRef> AtomSpec_with_formal_charge(const model::AtomSpec& self, std::int8_t value) {
  return changed_spec(self, [&](model::AtomProperties& p) { p.formal_charge = value; });
}

PyResult<std::string> AtomSpec_tp_repr(const model::AtomSpec& self) {
  return "AtomSpec(element='" + std::string(self.element.symbol()) + "')";
}

PyResult<model::BondSpec> BondSpec_tp_new(std::uint64_t begin, std::uint64_t end, std::int64_t order) {
  // Read as unsigned, so that every negative code fails the same range test as a large one.
  const auto bond_order = types::enum_from_code<types::BondOrder>(static_cast<std::uint64_t>(order));
  if (!bond_order) return fail(PyError::value_error("invalid BondOrder code: " + std::to_string(order)));
  return model::BondSpec{.begin = types::AtomId{begin}, .end = types::AtomId{end}, .order = *bond_order};
}

PyResult<PyRef> BondSpec_new(std::uint64_t begin, std::uint64_t end, std::int64_t order) {
  QM_PY_TRY(model::BondSpec spec, BondSpec_tp_new(begin, end, order));
  return create_class_object<cls::BondSpec>(std::move(spec));
}

PyResult<std::string> BondSpec_tp_repr(const model::BondSpec& self) {
  std::string text = "BondSpec(begin=" + std::to_string(static_cast<std::uint64_t>(self.begin));
  text += ", end=" + std::to_string(static_cast<std::uint64_t>(self.end));
  text += ", order='";
  text += types::k_bond_order_names[static_cast<std::size_t>(self.order)].python;
  text += "')";
  return text;
}

}  // namespace quillmere::py::bodies
