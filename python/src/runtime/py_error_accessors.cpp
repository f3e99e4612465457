// Read methods for the underscore-named fields of exception classes, and the constructor of
// ResidueCodeParseError. Both are short Python sources compiled and run at import, since plain
// Python functions are what these classes need: methods found on the class like any other.
#include "runtime/py_error_accessors.hpp"

#include "runtime/py_errors.hpp"

namespace quillmere::py {
namespace {

constexpr const char* k_accessor_module = "_quillmere_error_accessors";
constexpr const char* k_accessor_source =
    "def accessor(name, field):\n"
    "    def read(self):\n"
    "        return getattr(self, field)\n"
    "    read.__name__ = name\n"
    "    read.__module__ = 'quillmere'\n"
    "    return read\n";

constexpr const char* k_residue_module = "_quillmere_residue_error";
constexpr const char* k_residue_source =
    "def initialize(self, input):\n"
    "    if not isinstance(input, str):\n"
    "        raise TypeError('input must be str')\n"
    "    self._input = input\n"
    "    ValueError.__init__(self, f\"unknown residue code name '{input}'\")\n";

// The persistent force-field exceptions read their fields through read-only properties instead:
// `kind` and the others can then be neither assigned nor shadowed on an instance.
constexpr const char* k_property_module = "_persistent_error_properties";
constexpr const char* k_property_source =
    "def getter(field):\n"
    "    name = '_' + field\n"
    "    return property(lambda self: getattr(self, name))\n";

constexpr const char* k_record_properties[] = {"requested", "kind", "atom_index", "component", "actual", "expected"};
constexpr const char* k_uff_build_properties[] = {"kind", "requested"};

struct ClassProperties {
  ExceptionId exception;
  std::span<const char* const> names;
};

constexpr ClassProperties k_class_properties[] = {
    {ExceptionId::ForceFieldError, k_record_properties},
    {ExceptionId::MmffForceFieldError, k_record_properties},
    {ExceptionId::UffForceFieldError, k_uff_build_properties},
};

constexpr AccessorPair k_kind_accessor[] = {{"kind", "_kind"}};
constexpr AccessorPair k_property_value_accessors[] = {{"expected", "_expected"}, {"actual", "_actual"}};
constexpr AccessorPair k_pdb_read_accessors[] = {
    {"stage", "_stage"}, {"line_number", "_line_number"}, {"record_tag", "_record_tag"}};
constexpr AccessorPair k_mmcif_read_accessors[] = {{"stage", "_stage"}};
constexpr AccessorPair k_residue_accessors[] = {{"input", "_input"}};

struct ClassAccessors {
  ExceptionId exception;
  std::span<const AccessorPair> pairs;
};

constexpr ClassAccessors k_class_accessors[] = {
    {ExceptionId::PropertyValueError, k_property_value_accessors}, {ExceptionId::UffParameterError, k_kind_accessor},
    {ExceptionId::UffOptimizationError, k_kind_accessor},          {ExceptionId::BioPdbReadError, k_pdb_read_accessors},
    {ExceptionId::BioMmcifReadError, k_mmcif_read_accessors},
};

/// Compiles `source` and runs it as the module `name`, which replaces any module of that name in
/// the interpreter's table of loaded modules.
PyResult<PyRef> run_embedded_module(const char* name, const char* source) {
  PyRef code = PyRef::steal(Py_CompileStringExFlags(source, name, Py_file_input, nullptr, -1));
  if (!code) return fail(PyError::fetch());
  PyRef module = PyRef::steal(PyImport_ExecCodeModuleEx(name, code.get(), name));
  if (!module) return fail(PyError::fetch());
  if (!PyModule_Check(module.get()))
    return fail(PyError::type_error("expected a module object, got " + type_name_of(module.get())));
  return module;
}

const ExceptionRow& row_of(ExceptionId id) { return exception_rows()[static_cast<std::size_t>(id)]; }

}  // namespace

PyResult<void> install_error_accessor(PyObject* cls, std::span<const AccessorPair> table) {
  QM_PY_TRY(PyRef module, run_embedded_module(k_accessor_module, k_accessor_source));
  for (const AccessorPair& pair : table) {
    PyRef factory = PyRef::steal(PyObject_GetAttrString(module.get(), "accessor"));
    if (!factory) return fail(PyError::fetch());
    PyRef method = PyRef::steal(PyObject_CallFunction(factory.get(), "ss", pair.method, pair.field));
    if (!method) return fail(PyError::fetch());
    if (PyObject_SetAttrString(cls, pair.method, method.get()) < 0) return fail(PyError::fetch());
  }
  return {};
}

PyResult<void> install_residue_code_error_init(PyObject* cls) {
  QM_PY_TRY(PyRef module, run_embedded_module(k_residue_module, k_residue_source));
  PyRef init = PyRef::steal(PyObject_GetAttrString(module.get(), "initialize"));
  if (!init) return fail(PyError::fetch());
  if (PyObject_SetAttrString(cls, "__init__", init.get()) < 0) return fail(PyError::fetch());
  return install_error_accessor(cls, k_residue_accessors);
}

namespace {

PyResult<void> install_error_properties(std::string_view group) {
  PyRef module;
  for (const ClassProperties& entry : k_class_properties) {
    if (row_of(entry.exception).group != group) continue;
    if (!module) {
      QM_PY_TRY(module, run_embedded_module(k_property_module, k_property_source));
    }
    QM_PY_TRY(PyObject * cls, exception_class(entry.exception));
    for (const char* name : entry.names) {
      PyRef getter = PyRef::steal(PyObject_GetAttrString(module.get(), "getter"));
      if (!getter) return fail(PyError::fetch());
      PyRef property = PyRef::steal(PyObject_CallFunction(getter.get(), "s", name));
      if (!property) return fail(PyError::fetch());
      if (PyObject_SetAttrString(cls, name, property.get()) < 0) return fail(PyError::fetch());
    }
  }
  return {};
}

}  // namespace

int install_group_error_accessors(std::string_view group) {
  auto run = [&]() -> PyResult<void> {
    QM_PY_TRY_VOID(install_error_properties(group));
    for (const ClassAccessors& entry : k_class_accessors) {
      if (row_of(entry.exception).group != group) continue;
      QM_PY_TRY(PyObject * cls, exception_class(entry.exception));
      QM_PY_TRY_VOID(install_error_accessor(cls, entry.pairs));
    }
    if (row_of(ExceptionId::ResidueCodeParseError).group == group) {
      QM_PY_TRY(PyObject * cls, exception_class(ExceptionId::ResidueCodeParseError));
      QM_PY_TRY_VOID(install_residue_code_error_init(cls));
    }
    return {};
  };
  auto done = run();
  if (done) return 0;
  std::move(done).error().restore();
  return -1;
}

}  // namespace quillmere::py
