// The registration step whose items interleave the fingerprint classes, exception classes, the
// function `version` and the SMILES parameter classes in a fixed order; each library's binding
// file names its own classes.
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"

namespace quillmere::py {
namespace {

constexpr const char* k_group = "register_smiles_fingerprint_items";

int add_exceptions(PyObject* module, int part) {
  auto added = add_group_exception_classes(module, k_group, part);
  if (added) return 0;
  std::move(added).error().restore();
  return -1;
}

}  // namespace

int register_smiles_fingerprint_items(PyObject* module) {
  if (add_fingerprint_generator_classes(module) < 0) return -1;
  if (add_exceptions(module, 1) < 0) return -1;
  if (add_fingerprint_parameter_classes(module) < 0) return -1;
  if (add_module_function(module, module_function_record("version")) < 0) return -1;
  if (add_smiles_parameter_classes(module) < 0) return -1;
  if (add_fingerprint_value_classes(module) < 0) return -1;
  return add_exceptions(module, 2);
}

}  // namespace quillmere::py
