// Registration of the SMILES parameter and fingerprint classes, their exception classes and the
// function `version`.
#include "py_module.hpp"

namespace quillmere::py {

int register_smiles_and_fingerprint_classes(PyObject* module) {
  return add_module_function(module, module_function_record("version"));
}

}  // namespace quillmere::py
