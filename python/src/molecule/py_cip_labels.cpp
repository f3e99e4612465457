// CIP labelling and tetrahedral stereo from Python: `CipLabelOptions`, `LigandRef`, the named tuple
// `TetrahedralStereo`, the stereo read error's registration, and the Molecule methods behind them.
#include <string_view>
#include <utility>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "quillmere/facade/molecule/atom_valences.hpp"
#include "quillmere/facade/molecule/cip_label_ops.hpp"
#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/facade/value/property_keys.hpp"
#include "quillmere/facade/molecule/tetrahedral_stereo_values.hpp"

namespace quillmere::py {
namespace {

// Facade calls on CIP labels and tetrahedral stereo are turned into Python results here, with
// facade errors handed to `fail_with`. Labelling runs with default or caller-given options, and
// either wraps a returned molecule in a new Python object or works on the receiver and gives None.
// A stereo listing settles the implicit hydrogen counts first, passes them with the topology to
// the facade, and builds one tuple per record from the class found on the `quillmere` module.
// Registration has to put that class on the module before a listing with records can succeed.
constexpr const char* k_stereo_read_group = "register_stereo_read_items";

// Bridges `PyResult` to the C API convention: `restore` makes the error the interpreter's current
// exception, which must be set whenever -1 is returned.
int stereo_read_status(PyResult<void> done) {
  if (done) return 0;
  std::move(done).error().restore();
  return -1;
}

// Calls `collections.namedtuple` from C. The `module` keyword matters because `namedtuple`
// otherwise takes `__module__` from the calling frame, which need not be `quillmere` here, and
// pickle finds a class by its module and name.
PyResult<void> add_tetrahedral_stereo_tuple(PyObject* module) {
  PyRef keywords = PyRef::steal(PyDict_New());
  if (!keywords) return fail(PyError::fetch());
  QM_PY_TRY(PyRef module_name, to_python("quillmere"));
  if (PyDict_SetItemString(keywords.get(), "module", module_name.get()) < 0) return fail(PyError::fetch());
  PyRef collections = PyRef::steal(PyImport_ImportModule("collections"));
  if (!collections) return fail(PyError::fetch());
  PyRef namedtuple = PyRef::steal(PyObject_GetAttrString(collections.get(), "namedtuple"));
  if (!namedtuple) return fail(PyError::fetch());
  // Builds the positional arguments `("TetrahedralStereo", ["center", "ligands"])`. The field
  // order must match the argument order used in `Molecule_tetrahedral_stereo`.
  PyRef args = PyRef::steal(Py_BuildValue("(s[ss])", "TetrahedralStereo", "center", "ligands"));
  if (!args) return fail(PyError::fetch());
  PyRef cls = PyRef::steal(PyObject_Call(namedtuple.get(), args.get(), keywords.get()));
  if (!cls) return fail(PyError::fetch());
  if (add_module_attribute(module, "TetrahedralStereo", cls.get()) < 0) return fail(PyError::fetch());
  return {};
}

// Keeps "not given" apart from "given but empty": a missing vector reads as None, an empty one is
// still converted as a sequence.
PyResult<PyRef> index_list(const std::optional<std::vector<std::uint64_t>>& ids) {
  if (!ids) return none();
  return to_python(*ids);
}

PyResult<PyRef> molecule_result(Result<facade::Molecule, errors::OperationError> result) {
  if (!result) return fail_with(result.error());
  return create_class_object<cls::Molecule>(*std::move(result));
}

PyResult<PyRef> changed(Result<void, errors::OperationError> result) {
  if (!result) return fail_with(result.error());
  return none();
}

// The implicit hydrogen counts of the cache when it holds valid valence rows; otherwise computed
// here, so a listing does not depend on what was cached before. A molecule whose valences cannot
// be assigned counts no implicit hydrogens, as without rows.
std::optional<std::vector<std::int32_t>> implicit_hydrogen_counts(const facade::Molecule& m) {
  if (const auto rows = facade::molecule_ref(m).valence) {
    return std::vector<std::int32_t>(rows->implicit_hydrogens.begin(), rows->implicit_hydrogens.end());
  }
  // The error of a failed assignment is dropped here. The caller gets nullopt, and the facade's
  // own result for a missing table decides what Python sees.
  auto rows = facade::assign_valences_with_mode(m.topology(), false);
  if (!rows) return std::nullopt;
  return std::move(rows->implicit_hydrogens);
}

PyResult<std::vector<facade::TetrahedralStereoRecord>> tetrahedral_records(const facade::Molecule& m) {
  // `table` only views the vector inside `counts`, so `counts` must stay alive until the facade
  // call below has returned.
  const auto counts = implicit_hydrogen_counts(m);
  std::optional<std::span<const std::int32_t>> table;
  if (counts) table = std::span<const std::int32_t>(*counts);
  auto records = facade::list_tetrahedral_stereo(m.topology(), table);
  if (!records) return fail_with(records.error());
  return *std::move(records);
}

}  // namespace

// Stops at the first failing step with -1 and a Python exception set; whatever earlier steps added
// to the module is not removed here.
int register_stereo_read_items(PyObject* module) {
  for (ClassCell* cell : group_classes(k_stereo_read_group)) {
    if (add_class_step(module, *cell) < 0) return -1;
  }
  if (stereo_read_status(add_group_exception_classes(module, k_stereo_read_group)) < 0) return -1;
  return stereo_read_status(add_tetrahedral_stereo_tuple(module));
}

namespace bodies {

PyResult<facade::CipLabelOptions> CipLabelOptions_tp_new(std::optional<std::vector<std::uint64_t>> atoms,
                                                         std::optional<std::vector<std::uint64_t>> bonds,
                                                         std::uint32_t max_recursive_iterations) {
  return facade::CipLabelOptions{
      .atoms = std::move(atoms), .bonds = std::move(bonds), .max_recursive_iterations = max_recursive_iterations};
}
PyResult<PyRef> CipLabelOptions_get_atoms(const facade::CipLabelOptions& self) { return index_list(self.atoms); }
PyResult<PyRef> CipLabelOptions_get_bonds(const facade::CipLabelOptions& self) { return index_list(self.bonds); }

PyResult<LigandRefRecord> LigandRef_tp_new(std::optional<std::uint64_t> atom) { return LigandRefRecord{atom}; }
PyResult<PyRef> LigandRef_get_atom(const LigandRefRecord& self) { return to_python(self.atom); }
// Derived from the missing index alone: `LigandRef(None)` gives True, while atom 0 is a real index
// and gives False.
PyResult<PyRef> LigandRef_get_is_implicit_hydrogen(const LigandRefRecord& self) {
  return to_python(!self.atom.has_value());
}

PyResult<PyRef> Molecule_with_cip_labels(const facade::Molecule& self) {
  return molecule_result(facade::with_cip_labels_with_options(self, facade::CipLabelOptions{}));
}
PyResult<PyRef> Molecule_with_cip_labels_with_options(const facade::Molecule& self,
                                                      ClassArg<cls::CipLabelOptions> options) {
  return molecule_result(facade::with_cip_labels_with_options(self, *options));
}
// Works on the receiver through a non-const reference and returns None, unlike
// `Molecule_with_cip_labels`, which takes it as const and returns another molecule.
PyResult<PyRef> Molecule_assign_cip_labels_(facade::Molecule& self) {
  return changed(facade::assign_cip_labels_with_options_(self, facade::CipLabelOptions{}));
}
PyResult<PyRef> Molecule_assign_cip_labels_with_options_(facade::Molecule& self,
                                                         ClassArg<cls::CipLabelOptions> options) {
  return changed(facade::assign_cip_labels_with_options_(self, *options));
}

// The stored flag counts only while its key is also listed in `__computedProps`. With a flag of
// true but a list that lacks the key, the answer is False. A missing list or a missing value also
// reads as False, but a property of the wrong kind is reported as an error.
PyResult<PyRef> Molecule_cip_computed(const facade::Molecule& self) {
  const model::PropertyStore& props = self.properties().props;
  const model::PropertyValue* listed = props.get("__computedProps");
  if (!listed) return to_python(false);
  const auto* names = listed->as_string_vector();
  if (!names) {
    return fail_with(
        errors::PropertyValueError{.expected = types::PropertyValueKind::StringVector, .actual = listed->kind()});
  }
  bool found = false;
  for (const model::PropertyText& name : *names) found = found || name.view() == facade::keys::k_cip_computed;
  if (!found) return to_python(false);
  const model::PropertyValue* value = props.get(facade::keys::k_cip_computed);
  if (!value) return to_python(false);
  // The stored value is returned as it is, so a listed key holding false still answers False.
  if (const bool* b = value->as_bool()) return to_python(*b);
  return fail_with(errors::PropertyValueError{.expected = types::PropertyValueKind::Bool, .actual = value->kind()});
}

PyResult<PyRef> Molecule_tetrahedral_stereo(const facade::Molecule& self) {
  // All records are computed before the first Python object is made, so a facade failure leaves
  // nothing to release.
  QM_PY_TRY(std::vector<facade::TetrahedralStereoRecord> records, tetrahedral_records(self));
  PyRef list = PyRef::steal(PyList_New(0));
  if (!list) return fail(PyError::fetch());
  for (const facade::TetrahedralStereoRecord& r : records) {
    // The class is looked up for every record, so a replaced module attribute is honoured.
    PyRef module = PyRef::steal(PyImport_ImportModule("quillmere"));
    if (!module) return fail(PyError::fetch());
    PyRef cls = PyRef::steal(PyObject_GetAttrString(module.get(), "TetrahedralStereo"));
    if (!cls) return fail(PyError::fetch());
    QM_PY_TRY(PyRef center, to_python(r.center));
    PyRef ligands = PyRef::steal(PyList_New(0));
    if (!ligands) return fail(PyError::fetch());
    for (const facade::TetrahedralLigand& l : r.ligands) {
      QM_PY_TRY(PyRef item, to_python(l));
      // `PyList_Append` takes its own reference, so `item` still releases its own at the end of
      // the pass. The same holds for `record` below.
      if (PyList_Append(ligands.get(), item.get()) < 0) return fail(PyError::fetch());
    }
    PyRef record = PyRef::steal(PyObject_CallFunctionObjArgs(cls.get(), center.get(), ligands.get(), nullptr));
    // A null `record` short-circuits before the append. In both failure cases an exception is
    // already pending for `fetch` to pick up, and `list` frees the records gathered so far.
    if (!record || PyList_Append(list.get(), record.get()) < 0) return fail(PyError::fetch());
  }
  return list;
}

// Runs the same read as `Molecule_tetrahedral_stereo` for its error alone: the records are
// dropped, and success gives None.
PyResult<PyRef> Molecule_perceive_stereochemistry(const facade::Molecule& self) {
  QM_PY_TRY(std::vector<facade::TetrahedralStereoRecord> records, tetrahedral_records(self));
  static_cast<void>(records);
  return none();
}

}  // namespace bodies
}  // namespace quillmere::py
