// Elements and periodic-table rows: `Element` values with their text forms, equality and hash, the
// `ElementInfo` row view, the function `element_info` and the registration of the element constants.
#include <bit>
#include <cctype>
#include <cstdint>
#include <string>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_module.hpp"

#include "quillmere/facade/molecule/periodic_table.hpp"

namespace quillmere::py {
namespace {

// SipHash-1-3 with both keys zero over the single byte of an atomic number: the same function the
// interpreter uses for bytes, so the hash is stable across processes and runs.
std::uint64_t siphash13_one_byte(std::uint8_t byte) noexcept {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;
  // One SipHash round. The lambda captures the four state words by reference, so each call
  // advances them in place and the order of the XORs around the calls is part of the result.
  auto round = [&] {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  };
  // For atomic number 6 this is 0x0100000000000006. A one-byte message fits in this closing block,
  // so it is the only one to be mixed in.
  const std::uint64_t last = (std::uint64_t{1} << 56) | byte;  // message length 1 in the top byte
  // The block enters `v3` before the single compression round and `v0` after it; 0xff in `v2` then
  // marks the start of the three finalization rounds.
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// An `ElementInfo` holds just an `Element`, so its getters for table data come through here and
// look the row up on each read.
const facade::ElementRow& table_row(types::Element element) { return facade::periodic_table().row(element); }

}  // namespace

namespace bodies {

// A number without an element gives None instead of raising, so callers have to test the result.
// `Element_from_symbol` does the same for an unknown symbol.
PyResult<PyRef> Element_from_atomic_number(std::uint8_t atomic_number) {
  auto element = types::Element::from_atomic_number(atomic_number);
  if (!element) return none();
  return create_class_object<cls::Element>(types::Element(*element));
}

PyResult<PyRef> Element_from_symbol(std::string_view symbol) {
  auto element = types::Element::from_symbol(symbol);
  if (!element) return none();
  return create_class_object<cls::Element>(types::Element(*element));
}

PyResult<PyRef> Element_atomic_number(const types::Element& self) { return to_python_unsigned(self.atomic_number()); }

PyResult<PyRef> Element_symbol(const types::Element& self) { return to_python(self.symbol()); }

PyResult<std::string> Element_tp_repr(const types::Element& self) {
  return "Element(symbol='" + std::string(self.symbol()) + "', atomic_number=" + std::to_string(self.atomic_number()) +
         ")";
}

PyResult<std::string> Element_tp_str(const types::Element& self) { return std::string(self.symbol()); }

// Built from the atomic number alone, so equal elements hash alike, as dict and set lookups need.
// The cast to a signed type can give -1, which CPython reserves for a failed hash.
PyResult<Py_hash_t> Element_tp_hash(const types::Element& self) {
  // The slot adapter turns -1 into -2.
  return static_cast<Py_hash_t>(siphash13_one_byte(self.atomic_number()));
}

// Ordering operators and operands of another class get NotImplemented, which lets Python try the
// other operand. So `<` between two elements ends in a TypeError, while `==` against an int can
// fall back to False.
PyResult<PyRef> Element_tp_richcompare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) return PyRef::borrow(Py_NotImplemented);
  QM_PY_TRY(bool same_class, is_instance<cls::Element>(other));
  if (!same_class) return PyRef::borrow(Py_NotImplemented);
  const bool equal = as_instance<cls::Element>(self)->value == as_instance<cls::Element>(other)->value;
  // One expression serves both operators: for unequal elements under `!=`, `equal` is false and
  // `op == Py_EQ` is false, so they match and the answer is True.
  return PyRef::borrow(equal == (op == Py_EQ) ? Py_True : Py_False);
}

PyResult<PyRef> ElementInfo_element(const types::Element& self) {
  return create_class_object<cls::Element>(types::Element(self));
}

PyResult<PyRef> ElementInfo_symbol(const types::Element& self) { return to_python(self.symbol()); }

PyResult<PyRef> ElementInfo_atomic_number(const types::Element& self) {
  return to_python_unsigned(self.atomic_number());
}

PyResult<PyRef> ElementInfo_period(const types::Element& self) { return to_python_unsigned(table_row(self).period); }

PyResult<PyRef> ElementInfo_outer_electrons(const types::Element& self) {
  return to_python_signed(table_row(self).outer_electrons);
}

PyResult<PyRef> ElementInfo_valences(const types::Element& self) {
  const auto valences = table_row(self).valences;
  // The valences are copied out of the row, so a change to the returned Python object cannot reach
  // the shared table.
  return to_python(std::vector<std::int32_t>(valences.begin(), valences.end()));
}

PyResult<PyRef> ElementInfo_rb0(const types::Element& self) { return to_python(table_row(self).rb0); }

PyResult<PyRef> ElementInfo_atomic_weight(const types::Element& self) {
  return to_python(table_row(self).atomic_weight);
}

PyResult<std::string> ElementInfo_tp_repr(const types::Element& self) {
  return "ElementInfo(symbol='" + std::string(self.symbol()) +
         "', atomic_number=" + std::to_string(self.atomic_number()) +
         ", period=" + std::to_string(table_row(self).period) + ")";
}

PyResult<PyRef> element_info(ClassArg<cls::Element> element) {
  return create_class_object<cls::ElementInfo>(types::Element(*element));
}

}  // namespace bodies

namespace {

// One class attribute per element: DUMMY for 0, else the symbol in upper case (CL, HE, OG).
int add_element_constants() {
  auto type = class_type<cls::Element>();
  if (!type) {
    std::move(type).error().restore();
    return -1;
  }
  // The bound is inclusive and `z` is eight bits wide, so `k_max_atomic_number` must stay below
  // 255; at 255 `z` would wrap to 0 and the loop would not end.
  for (std::uint8_t z = 0; z <= types::k_max_atomic_number; ++z) {
    // Dereferenced without a check, which relies on `from_atomic_number` accepting each number
    // from 0 to the maximum.
    const types::Element element = *types::Element::from_atomic_number(z);
    std::string name = z == 0 ? std::string("DUMMY") : std::string(element.symbol());
    // The cast to unsigned char is needed because `toupper` is undefined for negative values other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto value = create_class_object<cls::Element>(*type, types::Element(element));
    if (!value) {
      std::move(value).error().restore();
      return -1;
    }
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(*type), name.c_str(), value->get()) < 0) return -1;
  }
  return 0;
}

}  // namespace

// The classes come first because `add_element_constants` needs the finished `Element` type, both
// to create the values and to hold them as attributes.
int register_element_items(PyObject* module) {
  for (ClassCell* cell : group_classes("register_element_items")) {
    if (add_class_step(module, *cell) < 0) return -1;
  }
  if (add_element_constants() < 0) return -1;
  return add_module_function(module, &k_function_element_info);
}

}  // namespace quillmere::py
