// Enumeration and flag-set value classes: one shared object per enumeration member, the members'
// text, integer and comparison slots, and the named values of flag sets. The generated class
// tables install these for every class whose data gives `enum_members` or `flag_values`.
#pragma once

#include "runtime/py_class.hpp"
#include "runtime/py_once.hpp"

#include <cstdint>
#include <span>

namespace quillmere::py {

/// How members of one enumeration class compare with other objects.
enum class EnumCompare : std::uint8_t {
  MemberOrInt,  // members of the class by code, and anything with __index__ by value
  Member,       // members of the class only
  Identity,     // no comparison slot: the interpreter's identity equality and hash
};

/// The members of one enumeration class: names and codes in code order, and one once-cell per
/// member holding the member's single object.
struct EnumTable {
  const char* class_name;
  std::span<const char* const> names;
  std::span<const std::uint32_t> codes;
  std::span<OnceCell> cells;
};

/// The position of the member with `code`, or -1 when no member has it.
std::ptrdiff_t enum_position(const EnumTable& table, std::uint32_t code) noexcept;

/// The shared object of the member at `position` (a new reference), created on first use.
template <class C>
PyResult<PyRef> enum_member_at(std::size_t position) {
  const EnumTable& table = C::enum_table();
  PyObject* obj = table.cells[position].get_or_create([&]() -> PyObject* {
    auto made = create_class_object<C>(static_cast<typename C::value_type>(table.codes[position]));
    if (!made) {
      std::move(made).error().restore();
      return nullptr;
    }
    return made->release();
  });
  if (obj == nullptr) return fail(PyError::fetch());
  return PyRef::borrow(obj);
}

/// The shared object of the member holding `value`; a value that names no member is a broken
/// invariant of the binding (the C++ enumeration and the class data disagree).
template <class C>
PyResult<PyRef> enum_member(typename C::value_type value) {
  const std::ptrdiff_t position = enum_position(C::enum_table(), static_cast<std::uint32_t>(value));
  if (position < 0)
    return fail(internal_failure(std::string("no member of ") + C::enum_table().class_name + " has code " +
                                 std::to_string(static_cast<std::uint32_t>(value))));
  return enum_member_at<C>(static_cast<std::size_t>(position));
}

/// Class attribute maker of one member.
template <class C, std::size_t Position>
PyResult<PyRef> enum_attribute() {
  return enum_member_at<C>(Position);
}

/// Class attribute maker of one named flag value: a new object, made once with the class.
template <class C, std::uint32_t Bits>
PyResult<PyRef> flag_attribute() {
  return create_class_object<C>(typename C::value_type{Bits});
}

namespace detail {
std::string enum_text(const EnumTable& table, std::uint32_t code);
/// The member-or-integer and member-only comparisons of two codes, given the other operand's
/// code when it has one; NotImplemented otherwise.
PyResult<PyRef> enum_compare(std::uint32_t code, std::optional<std::int64_t> other, int op);
/// The other operand as a signed 64-bit integer through `__index__`, or nothing (errors dropped).
std::optional<std::int64_t> index_value(PyObject* other);
}  // namespace detail

template <class C>
PyObject* enum_repr(PyObject* self) {
  return run_call([&]() -> PyResult<PyRef> {
    return to_python(detail::enum_text(C::enum_table(), static_cast<std::uint32_t>(as_instance<C>(self)->value)));
  });
}

template <class C>
PyObject* enum_int(PyObject* self) {
  return run_call(
      [&]() -> PyResult<PyRef> { return to_python(static_cast<std::uint32_t>(as_instance<C>(self)->value)); });
}

template <class C, EnumCompare Kind>
PyObject* enum_richcompare(PyObject* self, PyObject* other, int op) {
  return run_call([&]() -> PyResult<PyRef> {
    const auto code = static_cast<std::uint32_t>(as_instance<C>(self)->value);
    if (op != Py_EQ && op != Py_NE) return detail::enum_compare(code, std::nullopt, op);
    QM_PY_TRY(bool same_class, is_instance<C>(other));
    if (same_class) return detail::enum_compare(code, static_cast<std::int64_t>(as_instance<C>(other)->value), op);
    if constexpr (Kind == EnumCompare::MemberOrInt) return detail::enum_compare(code, detail::index_value(other), op);
    return detail::enum_compare(code, std::nullopt, op);
  });
}

}  // namespace quillmere::py
