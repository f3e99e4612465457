// Read methods for exception fields stored under a leading underscore, and the constructor of
// ResidueCodeParseError, installed on the classes while the module executes.
#pragma once

#include "runtime/py_frame.hpp"

#include <span>
#include <string_view>

namespace quillmere::py {

/// A method name and the instance attribute the method returns.
struct AccessorPair {
  const char* method;
  const char* field;
};

/// Sets one read method per pair on `cls`, in table order; the first failure stops it.
PyResult<void> install_error_accessor(PyObject* cls, std::span<const AccessorPair> table);

/// Gives ResidueCodeParseError its `__init__(input)` and its `input` method.
PyResult<void> install_residue_code_error_init(PyObject* cls);

/// Installs the methods of the exception classes that registration group `group` added; 0, or -1
/// with the exception set.
int install_group_error_accessors(std::string_view group);

}  // namespace quillmere::py
