// The module's exception classes and the one road by which a library error becomes a raised
// exception: message, class, `domain`, `kind`, the family's extra attributes and the `__cause__`
// chain that follows the error's inner errors.
#pragma once

#include "generated/py_catalogue.gen.hpp"
#include "generated/py_errors.gen.hpp"
#include "runtime/py_frame.hpp"

#include "quillmere/errors/batch.gen.hpp"
#include "quillmere/errors/depict.gen.hpp"
#include "quillmere/errors/error_ref.hpp"
#include "quillmere/errors/forcefields.gen.hpp"

#include <span>
#include <string_view>

namespace quillmere::py {

// ---------------------------------------------------------------------------------------------
// Exception classes

/// One exception class: "quillmere.<Name>", one base (a built-in class, or a class of the table
/// listed before it), the `domain` its instances carry ("" for none) and where it is registered.
struct ExceptionRow {
  const char* qualified_name;
  PyObject** builtin_base;  // nullptr: the base is the module class `module_base`
  ExceptionId module_base;
  const char* domain;
  const char* group;
  int part;  // place in the group's own order of additions

  std::string_view name() const noexcept;
};

/// Every class in registration order (generated).
std::span<const ExceptionRow> exception_rows() noexcept;

/// The class object (borrowed), created on first use and kept for the life of the process. A
/// failure to create it is an internal failure of the binding; the class is tried again later.
PyResult<PyObject*> exception_class(ExceptionId id);

/// A lazy exception of the module class `id` with `message`.
PyError make_exception(ExceptionId id, std::string message);

/// Adds the exception classes of `group` whose part is `part` (every part when 0), in table order.
PyResult<void> add_group_exception_classes(PyObject* module, std::string_view group, int part = 0);

/// The class of both `base` (an exception class of the module) and `os_class` (an OSError
/// subclass) that a file failure with an error number is raised as, so that `except` of either
/// catches it; made once per pair. Its text is the message it is made with (the OSError text when
/// `base` is an OSError itself), and it pickles as itself: of both classes, with its attributes and
/// the OSError fields.
PyResult<PyRef> os_error_form(PyObject* base, PyObject* os_class);

/// Puts `_os_error_of`, which a pickle of such an error calls to make it again, on the module,
/// outside `__all__`.
PyResult<void> add_os_error_rebuilder(PyObject* module);

// ---------------------------------------------------------------------------------------------
// Error families

/// What one library error type becomes at the boundary (generated from the error catalogue).
struct ErrorFamily {
  const errors::ErrorType* type;
  ExceptionId exception;
  std::string_view domain;
  bool cause_road;  // a cause of this type is converted as its own family, not as a plain ValueError
  std::string_view (*kind)(const void* value);                           // nullptr: the variant name
  PyResult<void> (*attributes)(PyObject* exception, const void* value);  // nullptr: none
};

std::span<const ErrorFamily> error_families();
const ErrorFamily* find_error_family(const errors::ErrorType* type);

// ---------------------------------------------------------------------------------------------
// The road

/// Sets one attribute of an exception instance; the value is made by the caller (a failed value
/// is passed through as the failure).
PyResult<void> set_error_attribute(PyObject* exception, const char* name, PyResult<PyRef> value);

/// A new list of one attribute value per item, each made by `to_item`; the first failure wins.
template <class Items, class ToItem>
PyResult<PyRef> list_attribute(const Items& items, ToItem to_item) {
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return fail(PyError::fetch());
  for (const auto& x : items) {
    QM_PY_TRY(PyRef item, to_item(x));
    if (PyList_Append(list.get(), item.get()) < 0) return fail(PyError::fetch());
  }
  return list;
}

/// Replaces the `__cause__` of an exception instance with `cause` converted as its own family (its
/// exception class when it has one, listed on the cause road or not; else a plain ValueError).
void set_error_cause(PyObject* exception, errors::ErrorRef cause);

/// Instantiates `pending`, sets `domain` and `kind`, and attaches the converted source of `error`
/// as `__cause__` (None, with `__suppress_context__`, when it has none). A failure to set an
/// attribute replaces the exception.
PyError annotate_python_error(PyError pending, std::string_view domain, std::string_view kind, errors::ErrorRef error);

/// A cause on its way to Python: its own family's exception when the cause road recognises its
/// type, else a plain ValueError with its message; its own causes are chained below it.
PyError convert_error_source(errors::ErrorRef source);

/// The persistent force-field errors, converted by hand: `quillmere.ForceFieldError` with `kind`
/// (the member name), `atom_index`, `component`, `actual`, `expected` and `requested`, and
/// `quillmere.UffForceFieldError` with `kind` and `requested`; each with its source as the cause.
PyError persistent_forcefield_exception(const errors::ForceFieldError& error);
PyError uff_force_field_exception(const errors::UffForceFieldBuildError& error);
PyError mmff_force_field_exception(const errors::ForceFieldError& error);
/// A UFF optimisation failure as `quillmere.UffOptimizationError`: `domain`, `_kind` (a
/// `UffOptimizationErrorKind`, read through the class's `kind()` method) and `requested`; its causes
/// are plain ValueErrors except an operation error, which keeps its class.
PyError uff_optimization_exception(const errors::UffOptimizationError& error);
/// The module's `BatchValidationError` (looked up through the module at raise time) with the
/// message, the error count, no reason and a `BatchError` per failed record; its `__cause__` is the
/// first record error. Defined with the batch classes, like the next one.
PyError batch_validation_exception(const errors::BatchValidationError& error);
/// A plain ValueError "{operation} at {index}: {message}" with `index`, `operation` and `message`,
/// its `__cause__` the record's source converted in turn.
PyError batch_record_exception(const errors::BatchRecordError& error);

/// A drawing that could not be written: `quillmere.DrawingError` for the drawing itself; for the
/// file, `quillmere.DrawingWriteError` made from (the error number or None, the system's text, the
/// path), of the OSError subclass of that number as well, with `domain` and `kind` and no cause.
/// Defined with the drawing methods.
PyError drawing_write_exception(const errors::DrawingWriteError& error);

/// A library error raised by a wrapper: its family's exception, or a plain ValueError for a type
/// without an exception class of its own.
PyError convert_library_error(errors::ErrorRef error);

template <class E>
PyError library_error(const E& error) {
  return convert_library_error(errors::ErrorRef::of(error));
}

/// `fail(...)` of a library error, for method bodies: `return fail_with(error)`.
template <class E>
std::unexpected<PyError> fail_with(const E& error) {
  return fail(library_error(error));
}

// ---------------------------------------------------------------------------------------------
// Module enumerations, text results, outside objects and home-directory paths

/// The member of the module's integer enumeration `class_name` with `code`, looked up through the
/// module as it is now (import, attribute, call); any failure is the interpreter's.
PyResult<PyRef> lookup_module_enum_member(const char* class_name, std::int64_t code);
/// The same by member name: `quillmere.<class_name>[member_name]`-style attribute lookup.
PyResult<PyRef> lookup_module_enum_member_by_name(const char* class_name, const char* member_name);
/// The member of the module's text enumeration `class_name` whose value is `value` (the class called
/// with the text), looked up through the module as it is now; any failure is the interpreter's.
PyResult<PyRef> lookup_module_enum_member_by_value(const char* class_name, std::string_view value);

/// The member of the module's text enumeration `CipDescriptor` with the stored code (0 to 11),
/// looked up through the module as it is now; None for 255, the code of no descriptor.
PyResult<PyRef> cip_descriptor_member(std::uint8_t code);

/// Library text as `str` through the interpreter's strict UTF-8 decoder.
PyResult<PyRef> decode_utf8_strict(std::string_view bytes);
/// One byte as a one-character `str`: the character whose code point is the byte's value (U+0000
/// to U+00FF), so a byte of a multi-byte character shows as its Latin-1 character.
PyResult<PyRef> latin1_character(std::uint8_t byte);

/// "{type qualified name}: {str of the exception}", the host's text of a Python error inside
/// messages of our own; "<exception str() failed>" stands in for a string form that fails.
std::string python_error_text(PyError error);

/// Calls a method of an outside molecule object without arguments, or with one unsigned integer;
/// a failure is ValueError "from_rdkit failed calling {method}: {Type: text}".
PyResult<PyRef> call_rdkit_method(PyObject* object, const char* method);
PyResult<PyRef> call_rdkit_method_with_index(PyObject* object, const char* method, std::uint64_t index);
/// One coordinate ("x", "y" or "z") of an outside point object as a float.
PyResult<double> read_rdkit_coordinate(PyObject* point, const char* axis);

/// Expands "~" and a leading "~/" by the HOME directory; other paths are returned unchanged.
PyResult<std::string> expand_tilde_path(std::string_view path);

}  // namespace quillmere::py
