// Module frame: the addition service every registration step uses, module-function records and the
// hand-written registration steps.
#pragma once

#include <span>
#include <string_view>

#include "runtime/py_frame.hpp"
#include "runtime/py_once.hpp"
#include "runtime/py_ref.hpp"

namespace quillmere::py {

/// Appends `name` to the module's `__all__` (creating the list on first use) and sets the
/// attribute. Returns 0, or -1 with the exception set.
int add_module_attribute(PyObject* module, PyObject* name, PyObject* value);
int add_module_attribute(PyObject* module, const char* name, PyObject* value);

/// The same as a result, for registration code written with results.
PyResult<void> add_attribute(PyObject* module, const char* name, PyObject* value);
/// A read-only view (`types.MappingProxyType`) of `dict`.
PyResult<PyRef> read_only_mapping(PyObject* dict);
/// The class `enum.<name>` (`Enum`, `IntEnum`).
PyResult<PyRef> enum_base(const char* name);
/// `enum.IntEnum(name, members)` with `__module__` set to the module's name; `members` maps member
/// names to values in member order.
PyResult<PyRef> make_int_enum(const char* name, PyObject* members);

/// Creates the builtin function of one static record, bound to the module, and adds it.
int add_module_function(PyObject* module, PyMethodDef* record);

/// The static record of a module function by name; nullptr for a function that is not built.
PyMethodDef* module_function_record(const char* name);

/// The registration steps written by hand, one per registration group whose items are not all
/// added in the plain order (its built classes, then its exception classes); each returns 0, or -1
/// with the exception set.
int register_descriptor_items(PyObject* module);
int register_smiles_fingerprint_items(PyObject* module);
int register_element_items(PyObject* module);
int register_operation_catalogue_items(PyObject* module);
int register_property_items(PyObject* module);
int register_atom_bond_items(PyObject* module);
int register_stereo_read_items(PyObject* module);
int register_mmff_items(PyObject* module);
int register_coordinate_items(PyObject* module);
int register_residue_items(PyObject* module);
int register_bio_items(PyObject* module);
int register_potential_stereo_items(PyObject* module);
int register_serialization_items(PyObject* module);
int register_path_score_items(PyObject* module);
int register_tautomer_items(PyObject* module);
int register_search_items(PyObject* module);
int register_reaction_items(PyObject* module);
int register_batch_items(PyObject* module);
// The molecule file formats (py_molecular_io.cpp).
int register_molecular_io_items(PyObject* module);
// The query fingerprint functions beside their classes (py_query_fingerprints.cpp).
int register_layered_fingerprint_items(PyObject* module);
int register_pattern_fingerprint_items(PyObject* module);
int register_topological_fingerprint_items(PyObject* module);

/// Adds the built classes of `group` whose names are in `names`, in the order of `names` (classes
/// not built yet are skipped). Returns 0, or -1 with the exception set.
int add_named_group_classes(PyObject* module, const char* group, std::span<const char* const> names);

/// The SMILES parameter classes of the registration group "register_smiles_fingerprint_items".
int add_smiles_parameter_classes(PyObject* module);

/// The three runs of fingerprint classes in their group's order of additions.
int add_fingerprint_generator_classes(PyObject* module);
int add_fingerprint_parameter_classes(PyObject* module);
int add_fingerprint_value_classes(PyObject* module);

/// The module function `version()`.
PyObject* py_version(PyObject* self, PyObject* unused);

}  // namespace quillmere::py
