// Molecule, atom and bond properties from Python: property values with their kind-tested
// accessors and text form, copies of a molecule's properties block, and the property registration.
#include <algorithm>
#include <string>
#include <vector>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_enum.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"

#include "quillmere/facade/value/property_format.hpp"

namespace quillmere::py {
namespace {

using model::PropertyValue;
using types::PropertyValueKind;

// Returns the bare unexpected value, which converts to a PyResult of any value type. That lets the
// accessors returning PyRef and computed_list, which returns a span, share it.
std::unexpected<PyError> kind_mismatch(PropertyValueKind expected, PropertyValueKind actual) {
  return fail_with(errors::PropertyValueError{.expected = expected, .actual = actual});
}

// Copies the value into the new object, so the Python side can keep it after the store has changed
// or gone.
PyResult<PyRef> new_property_value(const PropertyValue& value) {
  return create_class_object<cls::PropertyValue>(PropertyValue(value));
}

// A missing key is an ordinary answer and gives None. The pointer from get() refers into the
// store, so the value is copied out before the function returns.
PyResult<PyRef> property_or_none(const model::PropertyStore& store, std::string_view key) {
  const PropertyValue* value = store.get(key);
  if (value == nullptr) return none();
  return new_property_value(*value);
}

// Formats the value whatever its kind, so unlike the typed accessors it raises no kind mismatch.
// Text that is not valid UTF-8 fails in the strict decoding.
PyResult<PyRef> text_or_none(const model::PropertyStore& store, std::string_view key) {
  const PropertyValue* value = store.get(key);
  if (value == nullptr) return none();
  return decode_utf8_strict(facade::format_property_value(*value));
}

// Separates three cases: an entry of the wrong kind is an error, no list at all is an empty span,
// and otherwise the stored names are returned. The span points into the store, so it must be used
// up before the store changes or goes away.
PyResult<std::span<const types::PropertyText>> computed_list(const model::PropertyStore& store) {
  auto list = store.find_computed_list();
  if (!list) return kind_mismatch(list.error().expected, list.error().actual);
  if (!*list) return std::span<const types::PropertyText>{};
  return **list;
}

template <class Row>
const model::PropertyStore* row_properties(std::span<const Row> rows, std::uint64_t id) {
  // The test comes before the indexing and is on unsigned values: with 3 rows, id 2 is the last
  // accepted and id 3 gives null.
  if (id >= rows.size()) return nullptr;
  // Atoms keep the store one level deeper, in a field, while bonds hand it out through a function.
  // Only the branch for the row type is compiled, so each may use members the other type lacks.
  if constexpr (std::is_same_v<Row, model::Atom>) {
    return &rows[id].properties.props;
  } else {
    return &rows[id].properties();
  }
}

}  // namespace

namespace bodies {

// ---- Molecule ---------------------------------------------------------------------------------

PyResult<PyRef> Molecule_properties(const facade::Molecule& self) {
  // The Python object holds what clone() returns, not a reference into the molecule, so it may
  // outlive the molecule.
  return create_class_object<cls::MoleculeProperties>(self.properties().clone());
}

PyResult<PyRef> Molecule_property(const facade::Molecule& self, std::string_view key) {
  return property_or_none(self.properties().props, key);
}

PyResult<PyRef> Molecule_atom_property_string(const facade::Molecule& self, std::uint64_t id, std::string_view key) {
  const model::PropertyStore* store = row_properties(self.topology().atoms(), id);
  // An id out of range gives None, just as an unknown key does, so the caller cannot tell the two
  // apart.
  if (store == nullptr) return none();
  return text_or_none(*store, key);
}

PyResult<PyRef> Molecule_bond_property_string(const facade::Molecule& self, std::uint64_t id, std::string_view key) {
  const model::PropertyStore* store = row_properties(self.topology().bonds(), id);
  // Bonds follow the same rule as atoms: a bad id and a missing key both end as None.
  if (store == nullptr) return none();
  return text_or_none(*store, key);
}

// ---- PropertyValue ----------------------------------------------------------------------------

PyResult<PyRef> PropertyValue_kind(const PropertyValue& self) {
  return enum_member<cls::PropertyValueKind>(self.kind());
}

// The typed accessors share one pattern: a null pointer means the value is of another kind, and
// the error then carries the kind asked for and the kind stored.
PyResult<PyRef> PropertyValue_as_string(const PropertyValue& self) {
  if (const auto* v = self.as_string()) return decode_utf8_strict(v->view());
  return kind_mismatch(PropertyValueKind::String, self.kind());
}

PyResult<PyRef> PropertyValue_as_int(const PropertyValue& self) {
  // The test is on the pointer and not on the number, so a stored 0 is returned as 0 and not taken
  // for a mismatch.
  if (const auto* v = self.as_int()) return to_python_signed(*v);
  return kind_mismatch(PropertyValueKind::Int, self.kind());
}

PyResult<PyRef> PropertyValue_as_uint(const PropertyValue& self) {
  if (const auto* v = self.as_uint()) return to_python_unsigned(*v);
  return kind_mismatch(PropertyValueKind::UInt, self.kind());
}

PyResult<PyRef> PropertyValue_as_int_vector(const PropertyValue& self) {
  if (const auto* v = self.as_int_vector()) return to_python(*v);
  return kind_mismatch(PropertyValueKind::IntVector, self.kind());
}

PyResult<PyRef> PropertyValue_as_double(const PropertyValue& self) {
  if (const auto* v = self.as_double()) return to_python(*v);
  return kind_mismatch(PropertyValueKind::Double, self.kind());
}

PyResult<PyRef> PropertyValue_as_bool(const PropertyValue& self) {
  // Here too only the pointer is tested, so a stored false comes back as False.
  if (const auto* v = self.as_bool()) return to_python(*v);
  return kind_mismatch(PropertyValueKind::Bool, self.kind());
}

// Uses the same formatter as the atom and bond property strings, so a value reads the same by
// either route.
PyResult<PyRef> property_value_to_text(ClassArg<cls::PropertyValue> value) {
  return decode_utf8_strict(facade::format_property_value(*value));
}

// ---- MoleculeProperties -----------------------------------------------------------------------

PyResult<PyRef> MoleculeProperties_name(const facade::PropertiesBlock& self) {
  // None stands for no name at all. A name that is present but empty comes back as an empty str.
  if (!self.name) return none();
  return decode_utf8_strict(*self.name);
}

PyResult<PyRef> MoleculeProperties_prop(const facade::PropertiesBlock& self, std::string_view key) {
  return property_or_none(self.props, key);
}

// Searches only the list of computed names and does not check that the property itself is stored.
// Without a list the answer is False, while a list entry of the wrong kind raises.
PyResult<PyRef> MoleculeProperties_is_prop_computed(const facade::PropertiesBlock& self, std::string_view key) {
  QM_PY_TRY(auto list, computed_list(self.props));
  const bool found = std::ranges::any_of(list, [&](const types::PropertyText& k) { return k.view() == key; });
  return to_python(found);
}

PyResult<PyRef> MoleculeProperties_computed_prop_names(const facade::PropertiesBlock& self) {
  QM_PY_TRY(auto list, computed_list(self.props));
  // The list starts with null slots that the loop fills. If a decode fails midway, dropping `out`
  // is enough, since list deallocation accepts null slots.
  PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(list.size())));
  if (!out) return fail(PyError::fetch());
  for (std::size_t i = 0; i < list.size(); ++i) {
    QM_PY_TRY(PyRef item, decode_utf8_strict(list[i].view()));
    // PyList_SET_ITEM steals the reference, so the item must be released to it. Keeping ownership
    // here would drop the reference twice.
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return out;
}

// Returns (name, value) pairs in stored order. Unlike a dict, this keeps fields that share a name.
PyResult<PyRef> MoleculeProperties_sdf_data_fields(const facade::PropertiesBlock& self) {
  const auto& fields = self.sdf_data_fields();
  PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(fields.size())));
  if (!out) return fail(PyError::fetch());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    QM_PY_TRY(PyRef name, decode_utf8_strict(fields[i].name));
    QM_PY_TRY(PyRef value, decode_utf8_strict(fields[i].value));
    // PyTuple_Pack takes its own references, so name and value are still released by their
    // holders. Only the pair is handed over to the list.
    PyRef pair = PyRef::steal(PyTuple_Pack(2, name.get(), value.get()));
    if (!pair) return fail(PyError::fetch());
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), pair.release());
  }
  return out;
}

PyResult<PyRef> MoleculeProperties_sdf_property_lists(const facade::PropertiesBlock& self) {
  const auto& lists = self.sdf_property_lists();
  PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(lists.size())));
  if (!out) return fail(PyError::fetch());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Each list is copied into its own Python object, which then no longer depends on the block.
    QM_PY_TRY(PyRef item, create_class_object<cls::SdfPropertyList>(facade::SdfPropertyList(lists[i])));
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return out;
}

PyResult<PyRef> SdfPropertyList_target(const facade::SdfPropertyList& self) {
  return enum_member<cls::SdfPropertyListTarget>(self.target);
}

PyResult<PyRef> SdfPropertyList_name(const facade::SdfPropertyList& self) {
  return decode_utf8_strict(self.name.view());
}

PyResult<PyRef> SdfPropertyList_values(const facade::SdfPropertyList& self) {
  PyRef out = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.values.size())));
  if (!out) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.values.size(); ++i) {
    // A missing entry becomes None and keeps its place, so index i in Python is index i in the
    // stored values.
    QM_PY_TRY(PyRef item, self.values[i] ? new_property_value(*self.values[i]) : none());
    PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return out;
}

PyResult<PyRef> MoleculeProperties_props(const facade::PropertiesBlock& self) {
  // The store's key order is the byte order of the keys, which is the order the dict keeps.
  PyRef out = PyRef::steal(PyDict_New());
  if (!out) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.props.size(); ++i) {
    const model::PropertyEntry& entry = self.props.entry_by_key_order(i);
    QM_PY_TRY(PyRef key, decode_utf8_strict(entry.key.view()));
    QM_PY_TRY(PyRef value, new_property_value(entry.value));
    // PyDict_SetItem adds its own references, unlike PyList_SET_ITEM, so key and value are passed
    // without release().
    if (PyDict_SetItem(out.get(), key.get(), value.get()) < 0) return fail(PyError::fetch());
  }
  return out;
}

}  // namespace bodies

// Adds exceptions first, then the module function, then the classes, and stops at the first
// failure with -1. What was added before the failure is not taken back.
int register_property_items(PyObject* module) {
  constexpr std::string_view k_group = "register_property_items";
  auto added = add_group_exception_classes(module, k_group);
  if (!added) {
    // The C-style return can only carry -1, so the error must become the current Python exception
    // before it.
    std::move(added).error().restore();
    return -1;
  }
  if (add_module_function(module, &k_function_property_value_to_text) < 0) return -1;
  for (ClassCell* cell : group_classes(k_group)) {
    if (add_class_step(module, *cell) < 0) return -1;
  }
  return 0;
}

}  // namespace quillmere::py
