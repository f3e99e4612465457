// Atom and bond snapshots: the Molecule methods that take them, their getters and text forms, and
// the registration step that adds the atom and bond classes, their exceptions and the integer
// enumerations of the atom and bond vocabulary.
#include <array>
#include <string>

#include "molecule/py_atoms_bonds.hpp"
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "quillmere/facade/molecule/cip_descriptors.hpp"
#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/facade/runtime/op_values.hpp"
#include "quillmere/facade/value/property_keys.hpp"

namespace quillmere::py {

// ---------------------------------------------------------------------------------------------
// Snapshots

namespace {

using MetadataResult = Result<std::vector<facade::AtomValenceRow>, errors::ValenceError>;

// The degree as the adjacency records it; rows past the end of the offsets have none.
std::uint64_t adjacency_degree(const model::Adjacency& adjacency, std::uint64_t atom) {
  // The offsets are running totals, with one more entry than there are atoms. With offsets 0, 1,
  // 3, 4, atom 1 has degree 3 - 1 = 2, and atom 3 is past the end and gets 0.
  const auto offsets = adjacency.offsets();
  // The size test has to come first: on an empty array, size() - 1 would wrap to a huge unsigned
  // value and let the read through.
  if (offsets.size() < 2 || atom >= offsets.size() - 1) return 0;
  return offsets[atom + 1] - offsets[atom];
}

// Builds one snapshot holding its own copy of the atom. The index is not checked against the atom
// array here, so callers must do that first. The metadata covers the whole topology, which lets
// list builders compute it once and pass it in for each atom.
PyResult<PyRef> atom_object(const model::Topology& topology, std::uint64_t index, const MetadataResult& metadata) {
  AtomSnapshot snapshot{.atom = topology.atoms()[index],
                        .metadata = facade::AtomValenceRow{},
                        .degree = adjacency_degree(topology.adjacency(), index)};
  // A valence failure does not fail the atom. The error is stored in the snapshot and raised only
  // when a valence getter is read, so the element, charge and other plain fields stay readable.
  if (!metadata) {
    snapshot.metadata = std::unexpected(metadata.error());
  } else if (index < metadata->size()) {
    snapshot.metadata = (*metadata)[index];
  } else {
    // The rows cover every atom of a valid topology; one missing is a broken invariant.
    return fail(internal_failure("no valence row for atom " + std::to_string(index)));
  }
  return create_class_object<cls::Atom>(std::move(snapshot));
}

// Builds a list of known length by calling make(i) for each index in order. The first failing item
// ends the loop and its error is returned; the list reference then frees the items already stored.
template <class Make>
PyResult<PyRef> new_list(std::size_t size, Make&& make) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(size)));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < size; ++i) {
    QM_PY_TRY(PyRef item, make(i));
    // PyList_SET_ITEM steals the reference, hence release(): without it the item would be released
    // twice. The macro suits only a new list with empty slots, as it does not free an earlier
    // entry.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// The shared path of the four valence getters, which differ only in the member pointer they pass.
// This is where an error kept by atom_object finally reaches Python.
PyResult<PyRef> valence_field(const AtomSnapshot& self, std::int32_t facade::AtomValenceRow::* field) {
  if (!self.metadata) return fail_with(self.metadata.error());
  return to_python((*self.metadata).*field);
}

PyResult<PyRef> unsigned_list(const std::vector<std::uint32_t>& values) {
  return new_list(values.size(), [&](std::size_t i) { return to_python(values[i]); });
}

// There are three outcomes: a stored value that cannot be read raises, a missing one gives None,
// and a present one becomes the enumeration member for its code. The double star unwraps the
// result and then the optional.
PyResult<PyRef> stored_cip_descriptor(const model::PropertyStore& props) {
  auto stored = facade::read_stored_cip_descriptor(props);
  if (!stored) return fail_with(stored.error());
  if (!*stored) return none();
  return cip_descriptor_member(static_cast<std::uint8_t>(**stored));
}

// Follows the same three outcomes as the descriptor, but the property is looked up here, and the
// reader receives the lookup result even when the key is absent.
PyResult<PyRef> stored_cip_neighbor_order(const model::PropertyStore& props) {
  auto stored = facade::read_stored_cip_neighbor_order(props.get(facade::keys::k_cip_neighbor_order));
  if (!stored) return fail_with(stored.error());
  if (!*stored) return none();
  return unsigned_list(**stored);
}

// The enum value is used directly as an array index with no bounds check, so each name table must
// be ordered by code and cover every value that can occur.
template <class E, std::size_t N>
std::string_view python_name(E value, const std::array<types::EnumMemberNames, N>& names) {
  return names[static_cast<std::size_t>(value)].python;
}

}  // namespace

PyResult<PyRef> topology_atoms(const model::Topology& topology) {
  // Computed once, outside the loop, and shared by all snapshots. If it fails, the list is still
  // built and each atom carries the error.
  const MetadataResult metadata = facade::compute_atom_metadata(topology);
  return new_list(topology.atoms().size(), [&](std::size_t i) { return atom_object(topology, i, metadata); });
}

PyResult<PyRef> topology_bonds(const model::Topology& topology) {
  const auto bonds = topology.bonds();
  // Each Python object gets its own copy of the bond, so it does not depend on the topology
  // staying alive.
  return new_list(bonds.size(), [&](std::size_t i) { return create_class_object<cls::Bond>(model::Bond(bonds[i])); });
}

namespace {

// Unlike the atom lists, this fails at once when the valence result is an error, because the rows
// are all it has to return.
PyResult<PyRef> metadata_list(const MetadataResult& rows) {
  if (!rows) return fail_with(rows.error());
  return new_list(rows->size(), [&](std::size_t i) {
    return create_class_object<cls::AtomMetadata>(facade::AtomValenceRow((*rows)[i]));
  });
}

}  // namespace

// An index past the end gives None instead of an error. The test also protects the unchecked array
// access in atom_object, and it runs before any rows are collected.
PyResult<PyRef> view_atom(const model::Topology& topology, const std::optional<core::ValenceRows>& valence,
                          std::uint64_t index) {
  if (index >= topology.atom_count()) return none();
  return atom_object(topology, index, facade::collect_atom_valence_rows(topology, valence));
}

PyResult<PyRef> view_atoms(const model::Topology& topology, const std::optional<core::ValenceRows>& valence) {
  // Rows come from the valence passed in by the caller, whereas topology_atoms computes them from
  // the topology itself.
  const MetadataResult metadata = facade::collect_atom_valence_rows(topology, valence);
  return new_list(topology.atoms().size(), [&](std::size_t i) { return atom_object(topology, i, metadata); });
}

PyResult<PyRef> view_atom_metadata(const model::Topology& topology, const std::optional<core::ValenceRows>& valence) {
  return metadata_list(facade::collect_atom_valence_rows(topology, valence));
}

// Molecule_bond relies on this bounds check and adds none of its own.
PyResult<PyRef> view_bond(const model::Topology& topology, std::uint64_t index) {
  if (index >= topology.bond_count()) return none();
  return create_class_object<cls::Bond>(model::Bond(topology.bonds()[index]));
}

namespace bodies {

// ---------------------------------------------------------------------------------------------
// Molecule methods

PyResult<PyRef> Molecule_atom(const facade::Molecule& self, std::uint64_t atom_id) {
  const model::Topology& topology = self.topology();
  // Tested before the metadata is computed, so an unknown id costs nothing and never reaches the
  // unchecked access in atom_object.
  if (atom_id >= topology.atom_count()) return none();
  // This computes rows for the whole molecule to fill one snapshot. Reading many atoms through
  // this method repeats that work on each call, while Molecule_atoms does it once.
  return atom_object(topology, atom_id, facade::compute_atom_metadata(topology));
}

PyResult<PyRef> Molecule_atoms(const facade::Molecule& self) { return topology_atoms(self.topology()); }

PyResult<PyRef> Molecule_bond(const facade::Molecule& self, std::uint64_t bond_id) {
  return view_bond(self.topology(), bond_id);
}

PyResult<PyRef> Molecule_bonds(const facade::Molecule& self) { return topology_bonds(self.topology()); }

// With recalculate set, the rows are computed afresh from the topology and the cached assignment
// is not consulted. Otherwise they are collected from the cache. In both cases an error is raised
// by metadata_list, not stored for later.
PyResult<PyRef> Molecule_atom_metadata(const facade::Molecule& self, bool recalculate) {
  MetadataResult rows = [&]() -> MetadataResult {
    if (recalculate) return facade::compute_atom_metadata(self.topology());
    // Only a valid cached assignment is trusted; without one the rows report what is missing.
    const std::optional<core::ValenceRowsView> valence = facade::molecule_ref(self).valence;
    // The collector takes owned rows while the molecule offers only a view, so the view is copied.
    // An absent cache is passed on as nullopt.
    return facade::collect_atom_valence_rows(
        self.topology(), valence ? std::optional<core::ValenceRows>(valence->copy()) : std::nullopt);
  }();
  return metadata_list(rows);
}

// ---------------------------------------------------------------------------------------------
// Atom

PyResult<PyRef> Atom_id(const AtomSnapshot& self) { return to_python(static_cast<std::uint64_t>(self.atom.id)); }
PyResult<PyRef> Atom_element(const AtomSnapshot& self) {
  return create_class_object<cls::Element>(types::Element(self.atom.element));
}
PyResult<PyRef> Atom_atomic_number(const AtomSnapshot& self) { return to_python(self.atom.element.atomic_number()); }
PyResult<PyRef> Atom_formal_charge(const AtomSnapshot& self) { return to_python(self.atom.properties.formal_charge); }
PyResult<PyRef> Atom_explicit_hydrogens(const AtomSnapshot& self) {
  return to_python(self.atom.properties.explicit_hydrogens);
}
PyResult<PyRef> Atom_radical_electrons(const AtomSnapshot& self) {
  return to_python(self.atom.properties.radical_electrons);
}
PyResult<PyRef> Atom_isotope(const AtomSnapshot& self) { return to_python(self.atom.properties.isotope); }
PyResult<PyRef> Atom_atom_map(const AtomSnapshot& self) { return to_python(self.atom.properties.atom_map); }
PyResult<PyRef> Atom_is_aromatic(const AtomSnapshot& self) { return to_python(self.atom.properties.is_aromatic); }
PyResult<PyRef> Atom_no_implicit(const AtomSnapshot& self) { return to_python(self.atom.properties.no_implicit); }
PyResult<PyRef> Atom_degree(const AtomSnapshot& self) { return to_python(self.degree); }

// The member is looked up by enumeration name and integer code, so the string must match the name
// in k_int_enums, and the code must equal the member's position in its name table.
PyResult<PyRef> Atom_chiral_tag(const AtomSnapshot& self) {
  return lookup_module_enum_member("ChiralTag", static_cast<std::int64_t>(self.atom.properties.chiral_tag));
}
// The code and name getters read the snapshot and the static table only, so they do not depend on
// the Python enumeration.
PyResult<PyRef> Atom_chiral_tag_code(const AtomSnapshot& self) {
  return to_python(static_cast<std::uint64_t>(self.atom.properties.chiral_tag));
}
PyResult<PyRef> Atom_chiral_tag_name(const AtomSnapshot& self) {
  return to_python(python_name(self.atom.properties.chiral_tag, types::k_chiral_tag_names));
}
PyResult<PyRef> Atom_hybridization(const AtomSnapshot& self) {
  return lookup_module_enum_member("Hybridization", static_cast<std::int64_t>(self.atom.properties.hybridization));
}

// This getter and the three after it can raise even though the atom was created without error,
// because the valence failure is held back until now.
PyResult<PyRef> Atom_explicit_valence(const AtomSnapshot& self) {
  return valence_field(self, &facade::AtomValenceRow::explicit_valence);
}
PyResult<PyRef> Atom_implicit_hydrogens(const AtomSnapshot& self) {
  return valence_field(self, &facade::AtomValenceRow::implicit_hydrogens);
}
PyResult<PyRef> Atom_total_hydrogens(const AtomSnapshot& self) {
  return valence_field(self, &facade::AtomValenceRow::total_hydrogens);
}
PyResult<PyRef> Atom_total_valence(const AtomSnapshot& self) {
  return valence_field(self, &facade::AtomValenceRow::total_valence);
}

PyResult<PyRef> Atom_cip_descriptor(const AtomSnapshot& self) {
  return stored_cip_descriptor(self.atom.properties.props);
}
PyResult<PyRef> Atom_cip_neighbor_order(const AtomSnapshot& self) {
  return stored_cip_neighbor_order(self.atom.properties.props);
}

// A missing rank gives None, but a rank stored under another property kind is an error naming the
// expected and actual kinds; it is not converted.
PyResult<PyRef> Atom_cip_rank(const AtomSnapshot& self) {
  const model::PropertyValue* value = self.atom.properties.props.get(facade::keys::k_cip_rank);
  if (value == nullptr) return none();
  if (const std::uint32_t* rank = value->as_uint()) return to_python(*rank);
  return fail_with(errors::PropertyValueError{.expected = types::PropertyValueKind::UInt, .actual = value->kind()});
}

PyResult<PyRef> Atom_template_attachment_order(const AtomSnapshot& self) {
  const model::TemplateAttachmentOrder* order = self.atom.properties.template_attachment_order();
  if (!order) return none();
  // The pointer refers to data inside the snapshot, so the Python object is given a copy that can
  // outlive the atom.
  return create_class_object<cls::TemplateAttachmentOrder>(model::TemplateAttachmentOrder(*order));
}

PyResult<PyRef> TemplateAttachmentOrder_entries(const model::TemplateAttachmentOrder& self) {
  const auto& entries = self.entries();
  return new_list(entries.size(), [&](std::size_t i) {
    // Entries are copied one by one for the same reason: each may be kept after the order object
    // is gone.
    return create_class_object<cls::TemplateAttachment>(model::TemplateAttachment(entries[i]));
  });
}

PyResult<PyRef> TemplateAttachment_target(const model::TemplateAttachment& self) {
  return to_python(static_cast<std::uint64_t>(self.target));
}

PyResult<PyRef> TemplateAttachment_label(const model::TemplateAttachment& self) {
  return decode_utf8_strict(self.label);
}

// Leaves out the valence fields, so printing an atom works even when its metadata holds an error.
// A neutral, non-aromatic carbon with id 0 and three neighbours starts "Atom(id=0,
// atomic_number=6, formal_charge=0" and ends "is_aromatic=false, degree=3)".
PyResult<std::string> Atom_tp_repr(const AtomSnapshot& self) {
  const model::AtomProperties& p = self.atom.properties;
  std::string text = "Atom(id=" + std::to_string(static_cast<std::uint64_t>(self.atom.id));
  text += ", atomic_number=" + std::to_string(self.atom.element.atomic_number());
  text += ", formal_charge=" + std::to_string(static_cast<int>(p.formal_charge));
  text += ", chiral_tag='";
  text += python_name(p.chiral_tag, types::k_chiral_tag_names);
  // An unset isotope is written as None, while the flag that follows uses lower-case true and
  // false, so the text is not a Python expression.
  text += "', isotope=" + (p.isotope ? std::to_string(*p.isotope) : std::string("None"));
  text += p.is_aromatic ? ", is_aromatic=true" : ", is_aromatic=false";
  text += ", degree=" + std::to_string(self.degree) + ")";
  return text;
}

// ---------------------------------------------------------------------------------------------
// Bond

PyResult<PyRef> Bond_id(const model::Bond& self) { return to_python(static_cast<std::uint64_t>(self.id)); }
PyResult<PyRef> Bond_begin(const model::Bond& self) { return to_python(index(self.begin)); }
PyResult<PyRef> Bond_end(const model::Bond& self) { return to_python(index(self.end)); }

// Order, direction and stereo each come in three forms: enumeration member, integer code and name.
// All are derived from the same stored value, so they agree as long as the tables stay in code
// order.
PyResult<PyRef> Bond_order(const model::Bond& self) {
  return lookup_module_enum_member("BondOrder", static_cast<std::int64_t>(self.order));
}
PyResult<PyRef> Bond_order_code(const model::Bond& self) { return to_python(static_cast<std::uint64_t>(self.order)); }
PyResult<PyRef> Bond_order_name(const model::Bond& self) {
  return to_python(python_name(self.order, types::k_bond_order_names));
}
PyResult<PyRef> Bond_direction(const model::Bond& self) {
  return lookup_module_enum_member("BondDirection", static_cast<std::int64_t>(self.direction));
}
PyResult<PyRef> Bond_direction_code(const model::Bond& self) {
  return to_python(static_cast<std::uint64_t>(self.direction));
}
PyResult<PyRef> Bond_direction_name(const model::Bond& self) {
  return to_python(python_name(self.direction, types::k_bond_direction_names));
}
PyResult<PyRef> Bond_stereo(const model::Bond& self) {
  return lookup_module_enum_member("BondStereo", static_cast<std::int64_t>(self.stereo));
}
PyResult<PyRef> Bond_stereo_code(const model::Bond& self) { return to_python(static_cast<std::uint64_t>(self.stereo)); }
PyResult<PyRef> Bond_stereo_name(const model::Bond& self) {
  return to_python(python_name(self.stereo, types::k_bond_stereo_names));
}

PyResult<PyRef> Bond_stereo_atoms(const model::Bond& self) {
  // Any count other than two reads as None, which also guarantees that indexes 0 and 1 exist
  // below.
  if (self.stereo_atoms().size() != 2) return none();
  return new_list(2, [&](std::size_t i) { return to_python(static_cast<std::uint64_t>(self.stereo_atoms()[i])); });
}

PyResult<PyRef> Bond_is_aromatic(const model::Bond& self) { return to_python(self.is_aromatic); }
PyResult<PyRef> Bond_is_conjugated(const model::Bond& self) { return to_python(self.is_conjugated); }
// Uses the same helpers as the atom getters, so a missing or unreadable property behaves alike on
// both classes.
PyResult<PyRef> Bond_cip_descriptor(const model::Bond& self) { return stored_cip_descriptor(self.properties()); }
PyResult<PyRef> Bond_cip_neighbor_order(const model::Bond& self) {
  return stored_cip_neighbor_order(self.properties());
}

// Order, direction and stereo are printed through the same tables as the name getters, so the
// quoted words match what those return.
PyResult<std::string> Bond_tp_repr(const model::Bond& self) {
  std::string text = "Bond(id=" + std::to_string(static_cast<std::uint64_t>(self.id));
  text += ", begin=" + std::to_string(index(self.begin));
  text += ", end=" + std::to_string(index(self.end));
  text += ", order='";
  text += python_name(self.order, types::k_bond_order_names);
  text += "', direction='";
  text += python_name(self.direction, types::k_bond_direction_names);
  text += "', stereo='";
  text += python_name(self.stereo, types::k_bond_stereo_names);
  text += "')";
  return text;
}

// ---------------------------------------------------------------------------------------------
// AtomMetadata

PyResult<PyRef> AtomMetadata_degree(const facade::AtomValenceRow& self) { return to_python(self.degree); }
// No error branch is needed here, unlike in the atom's valence getters: metadata_list creates
// these objects only from rows that were obtained successfully.
PyResult<PyRef> AtomMetadata_explicit_valence(const facade::AtomValenceRow& self) {
  return to_python(self.explicit_valence);
}
PyResult<PyRef> AtomMetadata_implicit_hydrogens(const facade::AtomValenceRow& self) {
  return to_python(self.implicit_hydrogens);
}
PyResult<PyRef> AtomMetadata_total_hydrogens(const facade::AtomValenceRow& self) {
  return to_python(self.total_hydrogens);
}
PyResult<PyRef> AtomMetadata_total_valence(const facade::AtomValenceRow& self) { return to_python(self.total_valence); }

}  // namespace bodies

// ---------------------------------------------------------------------------------------------
// Registration

namespace {

// Selects both the classes and the exceptions of this step, so the two lookups in
// register_atom_bond_items must share it.
constexpr const char* k_group = "register_atom_bond_items";

// The integer enumerations in the order the module receives them; each member's value is its code.
struct IntEnumRow {
  const char* name;
  std::span<const types::EnumMemberNames> members;
};

// The names double as lookup keys for the getters above, so renaming one here means changing the
// matching lookup_module_enum_member call too.
const IntEnumRow k_int_enums[] = {
    {"Hybridization", types::k_hybridization_names}, {"BondOrder", types::k_bond_order_names},
    {"ChiralTag", types::k_chiral_tag_names},        {"BondDirection", types::k_bond_direction_names},
    {"BondStereo", types::k_bond_stereo_names},
};

// Bounds the loop that turns codes 0 to 11 into members. It is not derived from the C++ enum, so
// the two must be changed together.
constexpr std::size_t k_cip_descriptor_count = 12;

// Takes key and value as results so that callers can convert them inline. If both conversions
// failed, the key's error is the one reported. The dict takes its own references, and the
// arguments release theirs on return.
PyResult<void> set_item(PyObject* dict, PyResult<PyRef> key, PyResult<PyRef> value) {
  if (!key) return std::unexpected(std::move(key).error());
  if (!value) return std::unexpected(std::move(value).error());
  if (PyDict_SetItem(dict, key->get(), value->get()) < 0) return fail(PyError::fetch());
  return {};
}

// `enum.<base>(name, members, **keywords)`.
PyResult<PyRef> make_enumeration(PyObject* base, const char* name, PyObject* members, PyObject* keywords) {
  // The "O" format adds a reference to members, so the caller still owns its own and the tuple can
  // be dropped independently.
  PyRef args = PyRef::steal(Py_BuildValue("(sO)", name, members));
  if (!args) return fail(PyError::fetch());
  PyRef cls = PyRef::steal(PyObject_Call(base, args.get(), keywords));
  if (!cls) return fail(PyError::fetch());
  return cls;
}

// Builds a new keyword dict for each enumeration. With text_members it adds type=str, which makes
// the members strings as well, so a member compares equal to its plain text.
PyResult<PyRef> module_keywords(bool text_members) {
  PyRef keywords = PyRef::steal(PyDict_New());
  if (!keywords) return fail(PyError::fetch());
  // The module name makes pickling find the classes in `quillmere`.
  QM_PY_TRY_VOID(set_item(keywords.get(), to_python("module"), to_python("quillmere")));
  if (text_members) {
    QM_PY_TRY_VOID(
        set_item(keywords.get(), to_python("type"), PyRef::borrow(reinterpret_cast<PyObject*>(&PyUnicode_Type))));
  }
  return keywords;
}

PyResult<PyRef> make_int_enumeration(const IntEnumRow& row) {
  QM_PY_TRY(PyRef int_enum, enum_base("IntEnum"));
  PyRef members = PyRef::steal(PyDict_New());
  if (!members) return fail(PyError::fetch());
  // The position in the table becomes the member's value: the third name gets 2. This must equal
  // the C++ enum's code, since the getters cast that code and look it up. Dicts keep insertion
  // order, so members are also defined in code order.
  for (std::size_t code = 0; code < row.members.size(); ++code) {
    QM_PY_TRY_VOID(set_item(members.get(), to_python(row.members[code].python), to_python(code)));
  }
  // No type keyword is needed, because IntEnum already makes its members integers.
  QM_PY_TRY(PyRef keywords, module_keywords(false));
  return make_enumeration(int_enum.get(), row.name, members.get(), keywords.get());
}

PyResult<PyRef> make_cip_descriptor_enumeration() {
  QM_PY_TRY(PyRef text_enum, enum_base("Enum"));
  PyRef members = PyRef::steal(PyDict_New());
  if (!members) return fail(PyError::fetch());
  for (std::size_t code = 0; code < k_cip_descriptor_count; ++code) {
    const std::string_view letter = facade::cip_descriptor_letter(static_cast<facade::CipDescriptor>(code));
    // The text serves as both name and value, so in Python a member can be found either by
    // attribute or by calling the class with that text. The numeric code is not stored in the
    // member.
    QM_PY_TRY_VOID(set_item(members.get(), to_python(letter), to_python(letter)));
  }
  QM_PY_TRY(PyRef keywords, module_keywords(true));
  return make_enumeration(text_enum.get(), "CipDescriptor", members.get(), keywords.get());
}

// The module lists the enumerations in this order.
PyResult<void> add_enumerations(PyObject* module) {
  // The order of the rows decides the order in which the module receives the classes, and the
  // first failure ends the step.
  for (const IntEnumRow& row : k_int_enums) {
    QM_PY_TRY(PyRef made, make_int_enumeration(row));
    QM_PY_TRY_VOID(add_attribute(module, row.name, made.get()));
  }
  QM_PY_TRY(PyRef cip, make_cip_descriptor_enumeration());
  return add_attribute(module, "CipDescriptor", cip.get());
}

// Translates a result into the C API convention: 0 on success, or -1 with the error handed back to
// the interpreter. The restore must come before the return, since a caller seeing -1 expects an
// exception to be set.
int status(PyResult<void> done) {
  if (done) return 0;
  std::move(done).error().restore();
  return -1;
}

}  // namespace

// Adds classes first, then exceptions, then enumerations, and stops at the first failure. Items
// added before that point are not removed here.
int register_atom_bond_items(PyObject* module) {
  for (ClassCell* cell : group_classes(k_group)) {
    // This call already returns an int status, so it is tested directly, while the two
    // result-returning calls below go through status.
    if (add_class_step(module, *cell) < 0) return -1;
  }
  if (status(add_group_exception_classes(module, k_group)) < 0) return -1;
  return status(add_enumerations(module));
}

}  // namespace quillmere::py
