// Atom and bond descriptions for building molecules: their constructors and text forms.
#include <string>

#include "py_catalogue.gen.hpp"
#include "py_class.hpp"

namespace quillmere::py::bodies {

PyResult<model::AtomSpec> AtomSpec_tp_new(ClassArg<cls::Element> element) {
  return model::AtomSpec{.element = *element, .properties = {}};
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

PyResult<std::string> BondSpec_tp_repr(const model::BondSpec& self) {
  std::string text = "BondSpec(begin=" + std::to_string(static_cast<std::uint64_t>(self.begin));
  text += ", end=" + std::to_string(static_cast<std::uint64_t>(self.end));
  text += ", order='";
  text += types::k_bond_order_names[static_cast<std::size_t>(self.order)].python;
  text += "')";
  return text;
}

}  // namespace quillmere::py::bodies
