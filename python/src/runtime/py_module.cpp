// Module entry, definition and execution step: the version attributes, then the registration
// groups in their fixed order, stopping at the first failure.
#include "runtime/py_module.hpp"

#include "runtime/py_error_accessors.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_frame.hpp"
#include "quillmere/platform/platform.hpp"

#include <cstring>
#include <string_view>
#include <vector>

namespace quillmere::py {
namespace {

// The project version, from the build (the root CMakeLists.txt holds it).
constexpr const char* k_version = QM_VERSION;
constexpr const char* k_binding_profile = "canonical-bootstrap";

// The records outlive the process's function objects, which keep pointers to them. Only the
// functions that are built are present; registration steps add them by name.
PyMethodDef k_module_functions[] = {
    {"version", py_version, METH_NOARGS, "version()\n--\n\n"},
};

struct RegistrationStep {
  const char* group;
  int (*run)(PyObject* module);
};

// The groups whose additions interleave classes, exception classes and functions; every other
// group adds its built classes and then its exception classes.
int register_module_exec_items(PyObject* module);
int register_sanitize_items(PyObject* module);
int register_alignment_items(PyObject* module);

constexpr RegistrationStep k_registration_steps[] = {
    {"module_exec", register_module_exec_items},
    {"register_sanitize_items", register_sanitize_items},
    {"register_alignment_items", register_alignment_items},
    {"register_descriptor_items", register_descriptor_items},
    {"register_smiles_fingerprint_items", register_smiles_fingerprint_items},
    {"register_element_items", register_element_items},
    {"register_operation_catalogue_items", register_operation_catalogue_items},
    {"register_property_items", register_property_items},
    {"register_atom_bond_items", register_atom_bond_items},
    {"register_mmff_items", register_mmff_items},
    {"register_potential_stereo_items", register_potential_stereo_items},
    {"register_coordinate_items", register_coordinate_items},
    {"register_stereo_read_items", register_stereo_read_items},
    {"register_residue_items", register_residue_items},
    {"register_bio_items", register_bio_items},
    {"register_serialization_items", register_serialization_items},
    {"register_path_score_items", register_path_score_items},
    {"register_tautomer_items", register_tautomer_items},
    {"register_search_items", register_search_items},
    {"register_reaction_items", register_reaction_items},
    {"register_batch_items", register_batch_items},
    // Molecule file formats: the exception class before the parameter classes.
    {"register_molecular_io_items", register_molecular_io_items},
    // Query fingerprints: classes, exception class, then the module functions.
    {"register_layered_fingerprint_items", register_layered_fingerprint_items},
    {"register_pattern_fingerprint_items", register_pattern_fingerprint_items},
    {"register_topological_fingerprint_items", register_topological_fingerprint_items},
};

int add_group_classes(PyObject* module, std::string_view group) {
  for (ClassCell* cell : group_classes(group)) {
    if (add_class_step(module, *cell) < 0) return -1;
  }
  return 0;
}

int add_exceptions(PyObject* module, std::string_view group) {
  auto added = add_group_exception_classes(module, group);
  if (added) return 0;
  std::move(added).error().restore();
  return -1;
}

int add_exceptions_then_classes(PyObject* module, std::string_view group) {
  if (add_exceptions(module, group) < 0) return -1;
  return add_group_classes(module, group);
}

// The execution step's own additions and the sanitize and alignment topics': exception classes,
// then classes.
int register_module_exec_items(PyObject* module) { return add_exceptions_then_classes(module, "module_exec"); }
int register_sanitize_items(PyObject* module) { return add_exceptions_then_classes(module, "register_sanitize_items"); }
int register_alignment_items(PyObject* module) {
  return add_exceptions_then_classes(module, "register_alignment_items");
}

int run_group(PyObject* module, const char* group) {
  for (const RegistrationStep& step : k_registration_steps) {
    if (std::strcmp(step.group, group) == 0) return step.run(module);
  }
  if (add_group_classes(module, group) < 0) return -1;
  return add_exceptions(module, group);
}

int add_text_attribute(PyObject* module, const char* name, const char* text) {
  PyRef value = PyRef::steal(PyUnicode_FromString(text));
  if (!value) return -1;
  return add_module_attribute(module, name, value.get());
}

int run_module_steps(PyObject* module) {
  if (!PyModule_Check(module)) {
    PyErr_Format(PyExc_TypeError, "expected a module object, got %.200s", Py_TYPE(module)->tp_name);
    return -1;
  }
  // What the core warns about reaches Python's warnings, where filters and logging see it, rather
  // than the process's standard error.
  platform::set_warning_sink(&queue_core_warning);
  if (add_text_attribute(module, "__version__", k_version) < 0) return -1;
  if (add_text_attribute(module, "_binding_profile", k_binding_profile) < 0) return -1;
  if (auto added = add_os_error_rebuilder(module); !added) {
    std::move(added).error().restore();
    return -1;
  }
  for (const char* group : registration_groups()) {
    if (run_group(module, group) < 0) return -1;
    if (install_group_error_accessors(group) < 0) return -1;
  }
  return 0;
}

// Everything the steps make lives as long as the module, so the collections that its thousands of
// new objects would set off find nothing to free: with the collector paused an import in a fresh
// interpreter runs about 7 % fewer instructions.
int module_exec(PyObject* module) {
  const int collector_was_on = PyGC_Disable();
  const int done = run_module_steps(module);
  if (collector_was_on) PyGC_Enable();
  return done;
}

PyModuleDef_Slot k_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef k_module_def = {
    PyModuleDef_HEAD_INIT, "quillmere", "", 0, nullptr, k_slots, nullptr, nullptr, nullptr,
};

}  // namespace

int add_module_attribute(PyObject* module, PyObject* name, PyObject* value) {
  PyRef all = PyRef::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = PyRef::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  }
  if (!PyList_Check(all.get())) {
    PyErr_SetString(PyExc_TypeError, "__all__ is not a list");
    return -1;
  }
  if (PyList_Append(all.get(), name) < 0) {
    PyErr_SetString(PyExc_SystemError, "could not append __name__ to __all__");
    return -1;
  }
  return PyObject_SetAttr(module, name, value);
}

int add_module_attribute(PyObject* module, const char* name, PyObject* value) {
  PyRef key = PyRef::steal(PyUnicode_FromString(name));
  if (!key) return -1;
  return add_module_attribute(module, key.get(), value);
}

int add_module_function(PyObject* module, PyMethodDef* record) {
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  PyRef fn = PyRef::steal(PyCMethod_New(record, module, module_name.get(), nullptr));
  if (!fn) return -1;
  PyRef name = PyRef::steal(PyObject_GetAttrString(fn.get(), "__name__"));
  if (!name) return -1;
  if (!PyUnicode_Check(name.get())) {
    PyErr_SetString(PyExc_TypeError, "function __name__ is not a str");
    return -1;
  }
  return add_module_attribute(module, name.get(), fn.get());
}

PyMethodDef* module_function_record(const char* name) {
  for (PyMethodDef& record : k_module_functions) {
    if (std::strcmp(record.ml_name, name) == 0) return &record;
  }
  return nullptr;
}

PyObject* py_version(PyObject*, PyObject*) { return PyUnicode_FromString(k_version); }

}  // namespace quillmere::py

PyMODINIT_FUNC PyInit_quillmere() { return PyModuleDef_Init(&quillmere::py::k_module_def); }
