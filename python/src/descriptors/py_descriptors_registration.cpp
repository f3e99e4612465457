// Registration of the descriptor exception classes: DescriptorReadError, then DescriptorError. The
// descriptor methods themselves belong to Molecule, and the group adds nothing else.
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"

namespace quillmere::py {

int register_descriptor_items(PyObject* module) {
  for (ExceptionId id : {ExceptionId::DescriptorReadError, ExceptionId::DescriptorError}) {
    auto cls = exception_class(id);
    if (!cls) {
      std::move(cls).error().restore();
      return -1;
    }
    const std::string name(exception_rows()[static_cast<std::size_t>(id)].name());
    if (add_module_attribute(module, name.c_str(), *cls) < 0) return -1;
  }
  return 0;
}

}  // namespace quillmere::py
