// The potential stereo classes: parameters, the result with its element records, centres and ring
// relations, the three text enumerations their fields are read as, and their registration step.
#include <string>
#include <string_view>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"

namespace quillmere::py {
namespace {

using core::PotentialStereoDescriptor;
using core::PotentialStereoSpecified;
using core::PotentialStereoType;

// Member values by code; the member names are the values in upper case.
constexpr std::string_view k_stereo_type_values[] = {
    "atom_tetrahedral", "atom_squareplanar",  "atom_trigonalbipyramidal", "atom_octahedral",
    "bond_double",      "bond_cumulene_even", "bond_atropisomer"};
// The position in this table is the enum code, so the order must follow PotentialStereoSpecified:
// code 2 reads as "unknown". A reordered or added enumerator needs the same change here, since the
// lookup goes by position alone.
constexpr std::string_view k_specified_values[] = {"unspecified", "specified", "unknown"};
constexpr std::string_view k_descriptor_values[] = {
    "none",          "tetrahedral_clockwise", "tetrahedral_counterclockwise", "bond_cis", "bond_trans",
    "bond_atrop_cw", "bond_atrop_ccw"};

// One Python enumeration to build: its class name and its member values. The span refers to one of
// the constant tables above and owns nothing.
struct PotentialStereoEnumRow {
  const char* name;
  std::span<const std::string_view> values;
};

// The names here must match the strings the PotentialStereoInfo getters pass to
// lookup_module_enum_member_by_value, because the finished classes are found again through the
// module by name.
constexpr PotentialStereoEnumRow k_text_enums[] = {
    {"PotentialStereoType", k_stereo_type_values},
    {"PotentialStereoSpecified", k_specified_values},
    {"PotentialStereoDescriptor", k_descriptor_values},
};

// Turns an enum code into its text by plain indexing. There is no range check, so the table must
// have an entry for every code that can arrive.
template <class E>
std::string_view potential_stereo_value(std::span<const std::string_view> values, E code) {
  return values[static_cast<std::size_t>(code)];
}

// Tests for Atom only, so any other kind reads as "bond".
std::string_view potential_stereo_kind_text(core::PotentialStereoKind kind) {
  return kind == core::PotentialStereoKind::Atom ? "atom" : "bond";
}

// Shared by the centre's own repr and the info's repr, so both print a centre alike, for example
// PotentialStereoCenter(kind='atom', index=3).
std::string potential_stereo_center_text(const core::PotentialStereoCenter& c) {
  return "PotentialStereoCenter(kind='" + std::string(potential_stereo_kind_text(c.kind)) +
         "', index=" + std::to_string(c.index) + ")";
}

// Takes key and value still wrapped as results, so that callers can nest the conversions in the
// call. A failed key is reported before a failed value, and nothing is stored in either case.
// PyDict_SetItem takes its own references, so both are released on return.
PyResult<void> set_potential_stereo_item(PyObject* dict, PyResult<PyRef> key, PyResult<PyRef> value) {
  if (!key) return std::unexpected(std::move(key).error());
  if (!value) return std::unexpected(std::move(value).error());
  if (PyDict_SetItem(dict, key->get(), value->get()) < 0) return fail(PyError::fetch());
  return {};
}

// `enum.Enum(name, {VALUE: value, ...}, module="quillmere", type=str)` with `__str__` and
// `__format__` taken from str, so a member prints as its value.
PyResult<PyRef> make_text_enumeration(const PotentialStereoEnumRow& row) {
  QM_PY_TRY(PyRef text_enum, enum_base("Enum"));
  PyRef members = PyRef::steal(PyDict_New());
  if (!members) return fail(PyError::fetch());
  // Dicts keep insertion order, so the members are defined in table order. Only ASCII lower-case
  // letters change and the underscore stays: "bond_cis" gives the member BOND_CIS with the value
  // "bond_cis".
  for (std::string_view value : row.values) {
    std::string name(value);
    for (char& ch : name) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    QM_PY_TRY_VOID(set_potential_stereo_item(members.get(), to_python(name), to_python(value)));
  }
  PyRef keywords = PyRef::steal(PyDict_New());
  if (!keywords) return fail(PyError::fetch());
  // Without an explicit module, enum guesses it from the calling frame, and there is no Python
  // frame of this module to find. Pickling a member needs the right name.
  QM_PY_TRY_VOID(set_potential_stereo_item(keywords.get(), to_python("module"), to_python("quillmere")));
  // The str mixin makes each member a real str, so a member compares equal to its plain text
  // value.
  QM_PY_TRY_VOID(set_potential_stereo_item(keywords.get(), to_python("type"),
                                           PyRef::borrow(reinterpret_cast<PyObject*>(&PyUnicode_Type))));
  // The "O" format adds a reference for the tuple, so `members` still owns its own and releases it
  // as usual.
  PyRef args = PyRef::steal(Py_BuildValue("(sO)", row.name, members.get()));
  if (!args) return fail(PyError::fetch());
  PyRef cls = PyRef::steal(PyObject_Call(text_enum.get(), args.get(), keywords.get()));
  if (!cls) return fail(PyError::fetch());
  // A plain Enum with a str mixin would print as ClassName.MEMBER. Copying both slots keeps str()
  // and format() in agreement.
  for (const char* slot : {"__str__", "__format__"}) {
    PyRef method = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyUnicode_Type), slot));
    // A null method means the attribute lookup has already set the Python error, and the short
    // circuit then skips the store. One fetch therefore serves both failures.
    if (!method || PyObject_SetAttrString(cls.get(), slot, method.get()) < 0) return fail(PyError::fetch());
  }
  return cls;
}

// The module lists them in this order.
PyResult<void> add_text_enumerations(PyObject* module) {
  // Stops at the first failure, and the enumerations added before it stay on the module.
  for (const PotentialStereoEnumRow& row : k_text_enums) {
    QM_PY_TRY(PyRef made, make_text_enumeration(row));
    QM_PY_TRY_VOID(add_attribute(module, row.name, made.get()));
  }
  return {};
}

// Bridges the two error styles: success becomes 0, while a failure is put back as the current
// Python exception and becomes -1, as the module's registration step must report it.
int potential_stereo_status(PyResult<void> done) {
  if (done) return 0;
  std::move(done).error().restore();
  return -1;
}

// The key under which the generated catalogue lists this group's exceptions and classes. Both
// lookups in the registration function use it.
constexpr const char* k_potential_stereo_group = "register_potential_stereo_items";

}  // namespace

// Adds the group's exceptions, then its classes, then the text enumerations, which are made at run
// time and so are not among the class cells. The getters for stereo type, specified state and
// descriptor look those enumerations up by name, so they depend on this step having finished.
int register_potential_stereo_items(PyObject* module) {
  if (potential_stereo_status(add_group_exception_classes(module, k_potential_stereo_group)) < 0) return -1;
  for (ClassCell* cell : group_classes(k_potential_stereo_group)) {
    if (add_class_step(module, *cell) < 0) return -1;
  }
  return potential_stereo_status(add_text_enumerations(module));
}

namespace bodies {

PyResult<core::PotentialStereoParams> PotentialStereoParams_tp_new(bool clean, bool flag_possible,
                                                                   bool allow_nontetrahedral) {
  return core::PotentialStereoParams{
      .clean = clean, .flag_possible = flag_possible, .allow_nontetrahedral = allow_nontetrahedral};
}

PyResult<std::string> PotentialStereoParams_tp_repr(const core::PotentialStereoParams& self) {
  // Prints lower-case true and false, not Python's True and False, so the text is not a Python
  // expression that can be evaluated.
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  return std::string("PotentialStereoParams(clean=") + flag(self.clean) +
         ", flag_possible=" + flag(self.flag_possible) + ", allow_nontetrahedral=" + flag(self.allow_nontetrahedral) +
         ")";
}

PyResult<PyRef> PotentialStereoCenter_get_kind(const core::PotentialStereoCenter& self) {
  return to_python(potential_stereo_kind_text(self.kind));
}

PyResult<std::string> PotentialStereoCenter_tp_repr(const core::PotentialStereoCenter& self) {
  return potential_stereo_center_text(self);
}

// Goes from code to text and from text to the module's member: code 4 gives "bond_double", and the
// lookup then returns PotentialStereoType.BOND_DOUBLE. The other two enumeration getters work the
// same way.
PyResult<PyRef> PotentialStereoInfo_get_stereo_type(const core::PotentialStereoInfo& self) {
  return lookup_module_enum_member_by_value("PotentialStereoType",
                                            potential_stereo_value(k_stereo_type_values, self.stereo_type));
}

PyResult<PyRef> PotentialStereoInfo_get_specified(const core::PotentialStereoInfo& self) {
  return lookup_module_enum_member_by_value("PotentialStereoSpecified",
                                            potential_stereo_value(k_specified_values, self.specified));
}

PyResult<PyRef> PotentialStereoInfo_get_descriptor(const core::PotentialStereoInfo& self) {
  return lookup_module_enum_member_by_value("PotentialStereoDescriptor",
                                            potential_stereo_value(k_descriptor_values, self.descriptor));
}

PyResult<PyRef> PotentialStereoInfo_get_centered_on(const core::PotentialStereoInfo& self) {
  // The new object gets its own copy of the centre, so it does not depend on the info object
  // staying alive.
  return create_class_object<cls::PotentialStereoCenter>(core::PotentialStereoCenter(self.centered_on));
}

PyResult<PyRef> PotentialStereoInfo_get_controlling_atoms(const core::PotentialStereoInfo& self) {
  // An absent atom becomes None instead of being left out, so a list position still names the same
  // controlling slot.
  return list_attribute(self.controlling_atoms, [](const std::optional<types::AtomId>& a) -> PyResult<PyRef> {
    if (!a) return none();
    return to_python(index(*a));
  });
}

// Prints the enumeration fields as their text values straight from the tables, without a module
// lookup, so the repr works even where the enumerations cannot be reached.
PyResult<std::string> PotentialStereoInfo_tp_repr(const core::PotentialStereoInfo& self) {
  return "PotentialStereoInfo(stereo_type='" +
         std::string(potential_stereo_value(k_stereo_type_values, self.stereo_type)) + "', specified='" +
         std::string(potential_stereo_value(k_specified_values, self.specified)) +
         "', centered_on=" + potential_stereo_center_text(self.centered_on) + ", descriptor='" +
         std::string(potential_stereo_value(k_descriptor_values, self.descriptor)) +
         "', permutation=" + std::to_string(self.permutation) + ")";
}

PyResult<PyRef> RingStereoRelation_get_atom(const core::RingStereoRelation& self) {
  return to_python(index(self.atom));
}
PyResult<PyRef> RingStereoRelation_get_other(const core::RingStereoRelation& self) {
  return to_python(index(self.other));
}

PyResult<PyRef> PotentialStereoResult_get_stereo(const facade::PotentialStereoReport& self) {
  // Builds a new list with copied records at each read. Changing that list in Python leaves the
  // report as it was, and two reads give different wrapper objects.
  return list_attribute(self.stereo, [](const core::PotentialStereoInfo& info) {
    return create_class_object<cls::PotentialStereoInfo>(core::PotentialStereoInfo(info));
  });
}

PyResult<PyRef> PotentialStereoResult_get_atom_ranks(const facade::PotentialStereoReport& self) {
  return to_python(self.atom_ranks);
}

PyResult<PyRef> PotentialStereoResult_get_ring_relations(const facade::PotentialStereoReport& self) {
  // Copies the relations in the same way as the stereo records, so each wrapper can outlive the
  // report.
  return list_attribute(self.ring_relations, [](const core::RingStereoRelation& r) {
    return create_class_object<cls::RingStereoRelation>(core::RingStereoRelation(r));
  });
}

// A new handle on the stored molecule's blocks: changing it in place leaves the stored one alone.
PyResult<PyRef> PotentialStereoResult_get_cleaned_molecule(const facade::PotentialStereoReport& self) {
  // Without a cleaned molecule the getter gives None, not an error, so callers must test for it.
  if (!self.cleaned_molecule) return none();
  return create_class_object<cls::Molecule>(self.cleaned_molecule->clone_handle());
}

// Counts the stereo records only, not the ring relations or ranks. Unless the class has its own
// truth test, Python also takes a result with no records as false.
PyResult<Py_ssize_t> PotentialStereoResult_tp_len(const facade::PotentialStereoReport& self) {
  return static_cast<Py_ssize_t>(self.stereo.size());
}

PyResult<std::string> PotentialStereoResult_tp_repr(const facade::PotentialStereoReport& self) {
  return "PotentialStereoResult(records=" + std::to_string(self.stereo.size()) + ")";
}

}  // namespace bodies
}  // namespace quillmere::py
