// The operation catalogue from Python: declarations, features and the support, invariant and parity
// matrices. Every object refers to a constant row of the facade's tables and copies nothing.
#include <string_view>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_module.hpp"

namespace quillmere::py {
namespace {

using errors::MoleculeOpSpec;
using facade::FeatureSpec;

// The object's payload is the row's address, so `spec` must be non-null (it is dereferenced here)
// and must point at a row that outlives every Python object made from it. Callers that look a row
// up test for null first.
PyResult<PyRef> op_spec_object(const MoleculeOpSpec* spec) { return create_class_object<cls::MoleculeOpSpec>(&*spec); }

PyResult<PyRef> feature_object(const FeatureSpec* feature) { return create_class_object<cls::FeatureSpec>(&*feature); }

/// A new list of one new object per table row, in row order.
template <class Table, class Make>
PyResult<PyRef> table_list(const Table& table, Make make) {
  // The list starts with its full length and empty slots, so no Python code may see it until the
  // loop has filled it. An empty table gives an empty list.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(table.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < table.size(); ++i) {
    QM_PY_TRY(PyRef item, make(table[i]));
    // The macro takes over the reference, hence `release()`; it neither checks bounds nor drops an
    // old item, which suits a fresh slot that is written once.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

/// The first row whose declaration has exactly this method (bytes and length), or null.
template <class Table>
const typename Table::value_type* find_by_method(const Table& table, std::string_view method) {
  // `row` has to stay a reference, because its address is returned and must point into the table.
  // Every row's `operation` is dereferenced unchecked, so this fits the invariant and parity
  // tables but not the support matrix, where `operation` may be null.
  for (const auto& row : table) {
    if (row.operation->method == method) return &row;
  }
  return nullptr;
}

/// Whether the support-matrix row `i` names a feature an earlier row already named.
bool feature_seen_before(std::size_t i) {
  // Features are compared by address, not by name. With rows naming A, B, A, rows 0 and 1 give
  // false and row 2 gives true; row 0 has nothing before it and is never a repeat.
  for (std::size_t j = 0; j < i; ++j) {
    if (facade::k_support_matrix[j].feature == facade::k_support_matrix[i].feature) return true;
  }
  return false;
}

// Each call builds a fresh dict, so a caller that changes it leaves the table untouched. Keys keep
// the order of `items`, and the values are the raw mask bits as Python integers.
PyResult<PyRef> masks_dict(std::initializer_list<std::pair<const char*, unsigned>> items) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return fail(PyError::fetch());
  for (const auto& [key, bits] : items) {
    QM_PY_TRY(PyRef value, to_python_unsigned(bits));
    // Unlike the list macro, this call takes its own reference, so `value` keeps ownership of its
    // own and drops it at the end of the pass.
    if (PyDict_SetItemString(dict.get(), key, value.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}

}  // namespace

namespace bodies {

// ---- Module functions -------------------------------------------------------------------------

PyResult<PyRef> operation_specs() {
  // The lambda takes the row by reference so that `&spec` is the table row's address; a by-value
  // parameter would leave the object pointing at a dead local.
  return table_list(facade::k_op_specs, [](const MoleculeOpSpec& spec) { return op_spec_object(&spec); });
}

// An unknown method is an ordinary answer, None, and raises no exception.
PyResult<PyRef> operation_spec(std::string_view method) {
  const MoleculeOpSpec* spec = facade::find_op_spec(method);
  if (spec == nullptr) return none();
  return op_spec_object(spec);
}

// The iterator's whole state is the next support-matrix row to look at, starting at 0; features
// are found row by row as it is stepped.
PyResult<PyRef> feature_specs() { return create_class_object<cls::FeatureSpecIter>(std::size_t{0}); }

PyResult<PyRef> feature_spec(std::string_view name) {
  for (std::size_t i = 0; i < facade::k_support_matrix.size(); ++i) {
    // A repeat can be passed over because the same feature already failed the name test at its
    // earlier row.
    if (feature_seen_before(i)) continue;
    const FeatureSpec* feature = facade::k_support_matrix[i].feature;
    if (feature->name == name) return feature_object(feature);
  }
  return none();
}

// One entry per row, so a feature that several rows name appears several times here, whereas
// `feature_specs` yields it once.
PyResult<PyRef> support_matrix() {
  return table_list(facade::k_support_matrix, [](const facade::SupportMatrixRow& row) {
    return create_class_object<cls::SupportMatrixEntry>(&row);
  });
}

PyResult<PyRef> operation_invariant_matrix() {
  return table_list(facade::k_invariant_matrix, [](const facade::InvariantRow& row) {
    return create_class_object<cls::OperationInvariantEntry>(&row);
  });
}

PyResult<PyRef> parity_matrix() {
  return table_list(facade::k_parity_matrix,
                    [](const facade::ParityRow& row) { return create_class_object<cls::ParityMatrixEntry>(&row); });
}

PyResult<PyRef> operation_invariant(std::string_view method) {
  const facade::InvariantRow* row = find_by_method(facade::k_invariant_matrix, method);
  if (row == nullptr) return none();
  return create_class_object<cls::OperationInvariantEntry>(&*row);
}

PyResult<PyRef> operation_parity(std::string_view method) {
  const facade::ParityRow* row = find_by_method(facade::k_parity_matrix, method);
  if (row == nullptr) return none();
  return create_class_object<cls::ParityMatrixEntry>(&*row);
}

// ---- FeatureSpec and its iterator -------------------------------------------------------------

PyResult<PyRef> FeatureSpec_get_name(const FeatureSpec* const& self) { return to_python(self->name); }
PyResult<PyRef> FeatureSpec_get_category(const FeatureSpec* const& self) { return to_python(self->category); }
PyResult<PyRef> FeatureSpec_get_docs(const FeatureSpec* const& self) { return to_python(self->docs); }

// Takes the raw object instead of its payload because the iterator protocol wants the same object
// back.
PyResult<PyRef> FeatureSpecIter_tp_iter(PyObject* self) {
  // Asking for the iterator reads it, so a step in progress refuses it.
  auto* inst = as_instance<cls::FeatureSpecIter>(self);
  // The shared hold is only a test that no step is running, so it is given back at once. It must
  // be released only when `try_shared` succeeded.
  if (!inst->flag.try_shared()) return fail(make_borrow_error());
  inst->flag.release_shared();
  return PyRef::borrow(self);
}

// `position` is the iterator's stored state, updated in place. With rows naming A, A, B, the first
// step returns A and stores 1, the second skips row 1, returns B and stores 3, and the third finds
// no row left and ends.
PyResult<PyRef> FeatureSpecIter_tp_next(std::size_t& position) {
  const std::size_t count = facade::k_support_matrix.size();
  for (std::size_t i = position; i < count; ++i) {
    if (feature_seen_before(i)) continue;
    // Stored before the object is made, so if creation fails the next step moves on to the
    // following row and does not retry this one.
    position = i + 1;
    return feature_object(facade::k_support_matrix[i].feature);
  }
  // Trailing repeats would otherwise be scanned again on every step after the end.
  position = count;
  return PyRef();  // the end, again on every later step
}

// ---- MoleculeOpSpec ---------------------------------------------------------------------------

PyResult<PyRef> MoleculeOpSpec_get_method(const MoleculeOpSpec* const& self) { return to_python(self->method); }
PyResult<PyRef> MoleculeOpSpec_get_impl_fn(const MoleculeOpSpec* const& self) { return to_python(self->impl_fn); }
PyResult<PyRef> MoleculeOpSpec_get_result_type(const MoleculeOpSpec* const& self) {
  return to_python(self->result_type);
}
// This getter and the similar ones below pass the enumerator through `errors::name`; `parity`
// differs and returns a member of a Python enum class.
PyResult<PyRef> MoleculeOpSpec_get_output(const MoleculeOpSpec* const& self) {
  return to_python(errors::name(self->output));
}
PyResult<PyRef> MoleculeOpSpec_get_domain(const MoleculeOpSpec* const& self) {
  return to_python(errors::name(self->domain));
}
PyResult<PyRef> MoleculeOpSpec_get_kind(const MoleculeOpSpec* const& self) {
  return to_python(errors::name(self->kind));
}
PyResult<PyRef> MoleculeOpSpec_get_topology_edit(const MoleculeOpSpec* const& self) {
  return to_python(errors::name(self->topology_edit));
}
PyResult<PyRef> MoleculeOpSpec_get_cip_state(const MoleculeOpSpec* const& self) {
  return to_python(errors::name(self->cip_state));
}
PyResult<PyRef> MoleculeOpSpec_get_requires_mapping(const MoleculeOpSpec* const& self) {
  return to_python(errors::name(self->requires_mapping));
}

// Read and write masks of, say, 3 and 1 come out as `{"read": 3, "write": 1}`.
PyResult<PyRef> MoleculeOpSpec_get_access(const MoleculeOpSpec* const& self) {
  return masks_dict({{"read", self->access.read.bits}, {"write", self->access.write.bits}});
}

PyResult<PyRef> MoleculeOpSpec_get_may_mutate(const MoleculeOpSpec* const& self) {
  return to_python_unsigned(self->may_mutate.bits);
}
PyResult<PyRef> MoleculeOpSpec_get_auto_remap(const MoleculeOpSpec* const& self) {
  return to_python_unsigned(self->auto_remap.bits);
}
PyResult<PyRef> MoleculeOpSpec_get_semantic_preconditions(const MoleculeOpSpec* const& self) {
  return to_python_unsigned(self->semantic_preconditions.bits);
}

PyResult<PyRef> MoleculeOpSpec_get_derived_effects(const MoleculeOpSpec* const& self) {
  const errors::DerivedEffects& e = self->derived_effects;
  return masks_dict({{"invalidate", e.invalidate.bits},
                     {"operation_defined", e.operation_defined.bits},
                     {"preserve", e.preserve.bits},
                     {"recompute", e.recompute.bits}});
}

// The new object holds a `FunctionStatus` value of its own, not a row pointer, which is why the
// getters of that class take the value by reference.
PyResult<PyRef> MoleculeOpSpec_get_status(const MoleculeOpSpec* const& self) {
  return create_class_object<cls::FunctionStatus>(errors::FunctionStatus(self->status));
}

PyResult<PyRef> MoleculeOpSpec_get_parity(const MoleculeOpSpec* const& self) {
  return enum_member<cls::ParityPolicy>(self->parity);
}

PyResult<PyRef> MoleculeOpSpec_get_io_roundtrip(const MoleculeOpSpec* const& self) {
  return to_python(self->io_roundtrip);
}

// ---- FunctionStatus ---------------------------------------------------------------------------

using StatusKind = errors::FunctionStatus::Kind;

PyResult<PyRef> FunctionStatus_get_kind(const errors::FunctionStatus& self) {
  return to_python(errors::name(self.kind));
}

// A reference is reported for the two parity kinds only; for any other kind the stored field is
// ignored and the result is None.
PyResult<PyRef> FunctionStatus_get_reference(const errors::FunctionStatus& self) {
  if (self.kind != StatusKind::Parity && self.kind != StatusKind::ParityWithDifferences) return none();
  return to_python(self.reference);
}

// Narrower than `reference`: plain `Parity` has a reference but gives None here.
PyResult<PyRef> FunctionStatus_get_explanation(const errors::FunctionStatus& self) {
  if (self.kind != StatusKind::ParityWithDifferences) return none();
  return to_python(self.explanation);
}

// ---- Matrix rows ------------------------------------------------------------------------------

PyResult<PyRef> SupportMatrixEntry_get_feature(const facade::SupportMatrixRow* const& self) {
  return feature_object(self->feature);
}

PyResult<PyRef> SupportMatrixEntry_get_operation(const facade::SupportMatrixRow* const& self) {
  // A support row may name a feature without an operation. The test has to come first, since
  // `op_spec_object` dereferences its argument.
  if (self->operation == nullptr) return none();
  return op_spec_object(self->operation);
}

// No null test here: invariant rows must always carry an operation, as `find_by_method` also
// assumes.
PyResult<PyRef> OperationInvariantEntry_get_operation(const facade::InvariantRow* const& self) {
  return op_spec_object(self->operation);
}

PyResult<PyRef> OperationInvariantEntry_get_profile(const facade::InvariantRow* const& self) {
  return to_python(self->profile);
}

PyResult<PyRef> ParityMatrixEntry_get_operation(const facade::ParityRow* const& self) {
  return op_spec_object(self->operation);
}

PyResult<PyRef> ParityMatrixEntry_get_feature(const facade::ParityRow* const& self) {
  return feature_object(self->feature);
}

PyResult<PyRef> ParityMatrixEntry_get_profile(const facade::ParityRow* const& self) { return to_python(self->profile); }

PyResult<PyRef> ParityMatrixEntry_get_rdkit_version(const facade::ParityRow* const& self) {
  // A row without a version gives None; the value is dereferenced only once it is known to be
  // present.
  if (!self->rdkit_version) return none();
  return to_python(*self->rdkit_version);
}

}  // namespace bodies

// Classes go in before functions, and since each addition appends to `__all__`, the order here is
// the order of names there. The group string must match the one this step is registered under. A
// failure returns at once with the exception set, leaving earlier additions on the module.
int register_operation_catalogue_items(PyObject* module) {
  for (ClassCell* cell : group_classes("register_operation_catalogue_items")) {
    if (add_class_step(module, *cell) < 0) return -1;
  }
  // The function objects keep pointers to these records, so they must be static. A further
  // catalogue function has to be listed here to reach the module.
  for (PyMethodDef* record :
       {&k_function_feature_specs, &k_function_feature_spec, &k_function_operation_specs, &k_function_operation_spec,
        &k_function_support_matrix, &k_function_operation_invariant_matrix, &k_function_parity_matrix,
        &k_function_operation_invariant, &k_function_operation_parity}) {
    if (add_module_function(module, record) < 0) return -1;
  }
  return 0;
}

}  // namespace quillmere::py
