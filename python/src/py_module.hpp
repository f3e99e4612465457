// Module frame: the addition service every registration step uses, module-function records and the
// exception-class cells.
#pragma once

#include "py_once.hpp"
#include "py_ref.hpp"

namespace quillmere::py {

/// Appends `name` to the module's `__all__` (creating the list on first use) and sets the
/// attribute. Returns 0, or -1 with the exception set.
int add_module_attribute(PyObject* module, PyObject* name, PyObject* value);
int add_module_attribute(PyObject* module, const char* name, PyObject* value);

/// Creates the builtin function of one static record, bound to the module, and adds it.
int add_module_function(PyObject* module, PyMethodDef* record);

/// The static record of a module function by name; nullptr for a function that is not built.
PyMethodDef* module_function_record(const char* name);

/// One exception class of the module, created once per process by `PyErr_NewExceptionWithDoc`
/// with the qualified name "quillmere.<Name>", no docstring and no dictionary.
struct ExceptionClassCell {
  const char* qualified_name;
  PyObject* (*base)();  // a borrowed base class, read when the class is created
  OnceCell cell;

  /// Borrowed class object; a failure to create it ends the process.
  PyObject* get();
};

/// Adds an exception class under its short name.
int add_exception_class(PyObject* module, ExceptionClassCell& cls);

/// The registration steps in their fixed order; each returns 0, or -1 with the exception set.
int register_smiles_and_fingerprint_classes(PyObject* module);

/// The module function `version()`.
PyObject* py_version(PyObject* self, PyObject* unused);

}  // namespace quillmere::py
