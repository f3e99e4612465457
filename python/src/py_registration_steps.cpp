// The registration steps whose items interleave classes of several libraries, exception classes
// and functions in a fixed order; each library's binding file names its own classes.
#include "py_catalogue.gen.hpp"
#include "py_errors.hpp"
#include "py_module.hpp"

#include <cstring>

namespace quillmere::py {
namespace {

int add_step_exceptions(PyObject* module, const char* group, int part) {
  auto added = add_group_exception_classes(module, group, part);
  if (added) return 0;
  std::move(added).error().restore();
  return -1;
}

}  // namespace

int add_built_classes(PyObject* module, const char* group, std::span<const char* const> names) {
  const auto built = group_classes(group);
  for (const char* name : names) {
    for (ClassCell* cell : built) {
      if (std::strcmp(cell->description().name, name) == 0 && add_class_step(module, *cell) < 0) return -1;
    }
  }
  return 0;
}

// Fingerprint generators, the first exception classes, fingerprint parameters, `version`, the
// SMILES parameters and fingerprint values, then the remaining exception classes.
int register_smiles_fingerprint_items(PyObject* module) {
  constexpr const char* group = "register_smiles_fingerprint_items";
  if (add_fingerprint_generator_classes(module, group) < 0) return -1;
  if (add_step_exceptions(module, group, 1) < 0) return -1;
  if (add_fingerprint_parameter_classes(module, group) < 0) return -1;
  if (add_module_function(module, module_function_record("version")) < 0) return -1;
  if (add_smiles_parameter_classes(module, group) < 0) return -1;
  if (add_fingerprint_value_classes(module, group) < 0) return -1;
  return add_step_exceptions(module, group, 2);
}

}  // namespace quillmere::py
