// Results of the Molecule operation methods: a new Molecule object or None, or the raised
// operation error.
#pragma once

#include "py_catalogue.gen.hpp"
#include "py_class.hpp"
#include "py_errors.hpp"

namespace quillmere::py {

/// A pure operation's molecule as a new object.
inline PyResult<PyRef> new_molecule(Result<facade::Molecule, errors::OperationError> result) {
  if (!result) return fail_with(result.error());
  return create_class_object<cls::Molecule>(*std::move(result));
}

/// An in-place operation's outcome: None.
inline PyResult<PyRef> changed_molecule(const Result<void, errors::OperationError>& result) {
  if (!result) return fail_with(result.error());
  return none();
}

}  // namespace quillmere::py
