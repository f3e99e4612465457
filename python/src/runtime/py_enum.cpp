// Member lookup, text forms and comparisons shared by the enumeration value classes.
#include "runtime/py_enum.hpp"

namespace quillmere::py {

std::ptrdiff_t enum_position(const EnumTable& table, std::uint32_t code) noexcept {
  for (std::size_t i = 0; i < table.codes.size(); ++i) {
    if (table.codes[i] == code) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

namespace detail {

std::string enum_text(const EnumTable& table, std::uint32_t code) {
  std::string text(table.class_name);
  text += '.';
  const std::ptrdiff_t position = enum_position(table, code);
  text += position < 0 ? std::to_string(code) : std::string(table.names[static_cast<std::size_t>(position)]);
  return text;
}

PyResult<PyRef> enum_compare(std::uint32_t code, std::optional<std::int64_t> other, int op) {
  if ((op != Py_EQ && op != Py_NE) || !other) return PyRef::borrow(Py_NotImplemented);
  const bool equal = static_cast<std::int64_t>(code) == *other;
  return PyRef::borrow((equal == (op == Py_EQ)) ? Py_True : Py_False);
}

std::optional<std::int64_t> index_value(PyObject* other) {
  PyRef index = PyRef::steal(PyNumber_Index(other));
  if (!index) {
    PyErr_Clear();
    return std::nullopt;
  }
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (overflow != 0 || (value == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return std::nullopt;
  }
  return value;
}

}  // namespace detail
}  // namespace quillmere::py
