// The residue vocabulary in Python: the ResidueCode and ResidueInfoKind enumerations with their
// maps, the ResidueInfo and ResidueIdentity classes and the seven residue functions.
#include <string>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_error_accessors.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "quillmere/facade/structures/structures.hpp"

namespace quillmere::py {

namespace {

// Publishes the residue vocabulary, whose backbone is one table index: ResidueCode members have it
// as their value, name lookups produce it, and ResidueInfo objects are copies of the row it
// selects. Registration runs when the module is set up and builds the enumerations and their
// read-only maps first, then adds the classes and functions. At run time the functions turn names
// or indices into rows, and getters turn stored codes back into enumeration members by looking
// them up in the module.
constexpr const char* k_residue_group = "register_residue_items";

PyResult<PyRef> residue_code_member(std::uint16_t code) { return lookup_module_enum_member("ResidueCode", code); }

// Encodes the character as UTF-8 by hand. ASCII is one byte; code points from 0x80 to 0x7FF take
// two, so 0xE9 becomes 0xC3 0xA9.
PyResult<PyRef> one_char(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return to_python(s);
}

PyResult<PyRef> residue_info_object(const facade::ResidueInfo& row) {
  // Copies the row, so the Python object doesn't refer into the table.
  return create_class_object<cls::ResidueInfo>(facade::ResidueInfo(row));
}

PyResult<std::uint8_t> residue_kind_code(std::int64_t kind) {
  // Accepts the twelve codes 0 to 11 that add_residue_info_kinds registers; the two ranges must
  // change together. Testing the wide integer before narrowing matters, since 256 would otherwise
  // wrap to 0 and pass as a valid kind.
  if (kind < 0 || kind > 11)
    return fail(PyError::value_error("unsupported ResidueInfoKind code " + std::to_string(kind)));
  return static_cast<std::uint8_t>(kind);
}

}  // namespace

namespace bodies {

PyResult<PyRef> ResidueInfo_name(const facade::ResidueInfo& self) { return to_python(self.name); }
PyResult<PyRef> ResidueInfo_code(const facade::ResidueInfo& self) { return residue_code_member(self.code); }
PyResult<PyRef> ResidueInfo_kind(const facade::ResidueInfo& self) {
  return lookup_module_enum_member("ResidueInfoKind", static_cast<std::int64_t>(self.kind));
}
PyResult<PyRef> ResidueInfo_kind_name(const facade::ResidueInfo& self) {
  return to_python(facade::residue_info_kind_text(self.kind));
}
PyResult<PyRef> ResidueInfo_linking_type(const facade::ResidueInfo& self) { return to_python(self.linking_type); }
PyResult<PyRef> ResidueInfo_one_letter_code(const facade::ResidueInfo& self) { return one_char(self.one_letter_code); }
PyResult<PyRef> ResidueInfo_hydrogen_count(const facade::ResidueInfo& self) { return to_python(self.hydrogen_count); }
PyResult<PyRef> ResidueInfo_weight(const facade::ResidueInfo& self) {
  // Widened to double, the type behind Python's float.
  return to_python(static_cast<double>(self.weight));
}
PyResult<PyRef> ResidueInfo_found(const facade::ResidueInfo& self) { return to_python(self.found()); }
PyResult<PyRef> ResidueInfo_is_water(const facade::ResidueInfo& self) {
  return to_python(self.kind == facade::ResidueInfoKind::Hoh);
}
PyResult<PyRef> ResidueInfo_is_dna(const facade::ResidueInfo& self) {
  return to_python(self.kind == facade::ResidueInfoKind::Dna);
}
PyResult<PyRef> ResidueInfo_is_rna(const facade::ResidueInfo& self) {
  return to_python(self.kind == facade::ResidueInfoKind::Rna);
}
PyResult<PyRef> ResidueInfo_is_nucleic_acid(const facade::ResidueInfo& self) {
  return to_python(self.is_nucleic_acid());
}
PyResult<PyRef> ResidueInfo_is_amino_acid(const facade::ResidueInfo& self) { return to_python(self.is_amino_acid()); }
PyResult<PyRef> ResidueInfo_is_buffer_or_water(const facade::ResidueInfo& self) {
  return to_python(self.kind == facade::ResidueInfoKind::Buf || self.kind == facade::ResidueInfoKind::Hoh);
}
PyResult<PyRef> ResidueInfo_is_standard(const facade::ResidueInfo& self) { return to_python(self.is_standard()); }
PyResult<PyRef> ResidueInfo_fasta_code(const facade::ResidueInfo& self) { return one_char(self.fasta_code()); }
PyResult<PyRef> ResidueInfo_canonical_one_letter_code(const facade::ResidueInfo& self) {
  auto c = self.canonical_one_letter_code();
  // None marks a residue with no canonical letter; parent_standard_code below treats a missing
  // parent the same way.
  if (!c) return none();
  return to_python(std::string(1, *c));
}
PyResult<PyRef> ResidueInfo_parent_standard_code(const facade::ResidueInfo& self) {
  auto code = self.parent_standard_code();
  if (!code) return none();
  return residue_code_member(*code);
}
PyResult<PyRef> ResidueInfo_is_modified_amino_acid(const facade::ResidueInfo& self) {
  return to_python(self.is_modified_amino_acid());
}
PyResult<PyRef> ResidueInfo_is_peptide_linking(const facade::ResidueInfo& self) {
  // The linking type is a bit set: bit 0 marks peptide linking and bit 1 nucleic acid linking. A
  // value of 3 therefore answers true to both queries, and 0 to neither.
  return to_python((self.linking_type & 1) != 0);
}
PyResult<PyRef> ResidueInfo_is_na_linking(const facade::ResidueInfo& self) {
  return to_python((self.linking_type & 2) != 0);
}
PyResult<std::string> ResidueInfo_tp_repr(const facade::ResidueInfo& self) {
  return "ResidueInfo(name='" + std::string(self.name) + "', code='" + facade::residue_code_name(self.code) +
         "', kind='" + std::string(facade::residue_info_kind_text(self.kind)) + "')";
}

PyResult<PyRef> ResidueIdentity_new(std::string_view name) {
  return create_class_object<cls::ResidueIdentity>(facade::ResidueIdentity::of(name));
}
PyResult<PyRef> ResidueIdentity_name(const facade::ResidueIdentity& self) { return to_python(self.name); }
PyResult<PyRef> ResidueIdentity_code(const facade::ResidueIdentity& self) { return residue_code_member(self.code); }
PyResult<PyRef> ResidueIdentity_info(const facade::ResidueIdentity& self) {
  // Uses the code stored at construction, so the name is not looked up again.
  return residue_info_object(facade::residue_info(self.code));
}
PyResult<PyRef> ResidueIdentity_is_tabulated(const facade::ResidueIdentity& self) {
  return to_python(self.is_tabulated());
}

PyResult<PyRef> find_residue_info(std::string_view name) {
  return residue_info_object(facade::residue_info(facade::lookup_residue_identity(name)));
}
PyResult<PyRef> find_residue_info_index(std::string_view name) {
  // Returns the bare index, which find_residue_info would use to pick its row, so callers can keep
  // a number instead of an object.
  return to_python(facade::lookup_residue_identity(name));
}
PyResult<PyRef> residue_info(std::uint64_t index) {
  // The bound is tested here on the full 64-bit value, before the table is indexed. The checked
  // variant below makes the same test but answers None instead of raising.
  if (index >= facade::k_residue_count)
    return fail(PyError::lazy(PyExc_IndexError, "residue info index " + std::to_string(index) + " out of range"));
  return residue_info_object(facade::residue_info(index));
}
PyResult<PyRef> residue_info_checked(std::uint64_t index) {
  if (index >= facade::k_residue_count) return none();
  return residue_info_object(facade::residue_info(index));
}
PyResult<PyRef> residue_code(std::string_view name) {
  return residue_code_member(facade::lookup_residue_identity(name));
}

PyResult<PyRef> expand_one_letter(std::string_view code, std::int64_t kind) {
  // One character counted as text, not bytes: the argument arrives as UTF-8.
  std::size_t chars = 0;
  char32_t letter = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    auto b = static_cast<unsigned char>(code[i]);
    // UTF-8 continuation bytes have the top bits 10, so counting the other bytes counts
    // characters. "AB" counts 2 and is refused below; a two-byte character such as 0xC3 0xA9
    // counts 1 and passes.
    if ((b & 0xC0) != 0x80) {
      ++chars;
      letter = b;
    }
  }
  // An empty string counts 0 and is refused here as well.
  if (chars != 1) return fail(PyError::value_error("code must contain exactly one character"));
  // The kind is validated before the non-ASCII exit, so a bad kind raises even when the letter
  // could never have a name.
  QM_PY_TRY(std::uint8_t k, residue_kind_code(kind));
  // Only ASCII letters have names; any other character (multi-byte ones included) has none.
  if (code.size() != 1) return none();
  auto name = facade::residue_name_for_one_letter(letter, k);
  // A letter with no residue of this kind is an ordinary None, not an error.
  if (!name) return none();
  return to_python(*name);
}

PyResult<PyRef> expand_one_letter_sequence(std::string_view seq, std::int64_t kind) {
  QM_PY_TRY(std::uint8_t k, residue_kind_code(kind));
  auto names = facade::expand_one_letter_sequence(seq, k);
  // Unlike the single-letter function, a failed expansion raises ValueError with the library's
  // message; no partial list is returned.
  if (!names) return fail(PyError::value_error(names.error().message()));
  return to_python(*names);
}

}  // namespace bodies

// Fetches a class such as IntEnum from Python's enum module; the import and the attribute lookup
// can each fail, and the pending Python error is then carried in the result.
PyResult<PyRef> enum_base(const char* name) {
  PyRef enum_module = PyRef::steal(PyImport_ImportModule("enum"));
  if (!enum_module) return fail(PyError::fetch());
  PyRef base = PyRef::steal(PyObject_GetAttrString(enum_module.get(), name));
  if (!base) return fail(PyError::fetch());
  return base;
}

PyResult<PyRef> make_int_enum(const char* name, PyObject* members) {
  QM_PY_TRY(PyRef int_enum, enum_base("IntEnum"));
  // Calls the enum class with a name and a mapping of member names to integers, Python's
  // functional way to create an enumeration. Members appear in the dict's insertion order.
  PyRef cls = PyRef::steal(PyObject_CallFunction(int_enum.get(), "sO", name, members));
  if (!cls) return fail(PyError::fetch());
  QM_PY_TRY(PyRef module_name, to_python("quillmere"));
  // The functional form would otherwise guess the module from the calling frame. Pickling finds a
  // class by module and name, so the attribute must name the place where the class is published.
  if (PyObject_SetAttrString(cls.get(), "__module__", module_name.get()) < 0) return fail(PyError::fetch());
  return cls;
}

PyResult<void> add_attribute(PyObject* module, const char* name, PyObject* value) {
  if (add_module_attribute(module, name, value) < 0) return fail(PyError::fetch());
  return {};
}

// The proxy is a live view, not a copy: writes to the dict still show through it. Callers finish
// filling the dict first and keep no other reference, which makes the published map constant. The
// proxy holds its own reference to the dict.
PyResult<PyRef> read_only_mapping(PyObject* dict) {
  PyRef proxy = PyRef::steal(PyDictProxy_New(dict));
  if (!proxy) return fail(PyError::fetch());
  return proxy;
}

namespace {

// Takes key and value as results so callers can pass conversions inline; a failed key is reported
// ahead of a failed value. The dict takes its own references, and an existing key has its value
// replaced.
PyResult<void> put_item(PyObject* dict, PyResult<PyRef> key, PyResult<PyRef> value) {
  if (!key) return std::unexpected(std::move(key).error());
  if (!value) return std::unexpected(std::move(value).error());
  if (PyDict_SetItem(dict, key->get(), value->get()) < 0) return fail(PyError::fetch());
  return {};
}

// `ResidueCode` (an enumeration of every residue, the dearest class the module makes) and
// `RESIDUE_CODE_MAP` over its members.
PyResult<void> add_residue_codes(PyObject* module) {
  PyRef members = PyRef::steal(PyDict_New());
  if (!members) return fail(PyError::fetch());
  // Each member's value is its table index, which is what lets a stored code find its member. The
  // 16-bit counter means the residue count must stay at or below 65535, or the loop would not end.
  for (std::uint16_t code = 0; code < facade::k_residue_count; ++code) {
    QM_PY_TRY_VOID(put_item(members.get(), to_python(facade::residue_code_name(code)), to_python(code)));
  }
  QM_PY_TRY(PyRef code_enum, make_int_enum("ResidueCode", members.get()));
  // Resolves a member by attribute name. The view is copied into a string because the C call needs
  // a terminating null.
  auto member = [&](std::string_view member_name) -> PyResult<PyRef> {
    PyRef m = PyRef::steal(PyObject_GetAttrString(code_enum.get(), std::string(member_name).c_str()));
    if (!m) return fail(PyError::fetch());
    return m;
  };
  PyRef map = PyRef::steal(PyDict_New());
  if (!map) return fail(PyError::fetch());
  for (std::uint16_t code = 0; code < facade::k_residue_count; ++code) {
    // Keys are the residue names from the table, while members are found by their code names; the
    // two spellings come from separate functions and need not match.
    QM_PY_TRY_VOID(
        put_item(map.get(), to_python(facade::residue_info(code).name), member(facade::residue_code_name(code))));
  }
  // Extra spellings that map to an existing member, so "WAT" and "H2O" both give the HOH member.
  // Each target must be a member name of the enumeration; a wrong one raises AttributeError and
  // stops registration.
  static constexpr std::pair<const char*, const char*> k_aliases[] = {
      {"TRY", "TRP"}, {"WAT", "HOH"}, {"H2O", "HOH"}, {"+A", "DA"}, {"+C", "DC"},
      {"+G", "DG"},   {"+I", "DI"},   {"+T", "DT"},   {"+U", "DU"}, {"+N", "DN"}};
  for (const auto& [alias, target] : k_aliases) {
    QM_PY_TRY_VOID(put_item(map.get(), to_python(alias), member(target)));
  }
  QM_PY_TRY(PyRef by_name, read_only_mapping(map.get()));
  // Published only once the enumeration and the map are complete, so an earlier failure leaves
  // neither in the module.
  QM_PY_TRY_VOID(add_attribute(module, "ResidueCode", code_enum.get()));
  return add_attribute(module, "RESIDUE_CODE_MAP", by_name.get());
}

// `ResidueInfoKind`, with its error accessor, and `RESIDUE_INFO_KIND_MAP` over its members.
PyResult<void> add_residue_info_kinds(PyObject* module) {
  PyRef kinds = PyRef::steal(PyDict_New());
  if (!kinds) return fail(PyError::fetch());
  // Member names are the same texts that kind_name reports, and the map built below is keyed by
  // them too.
  for (std::uint8_t k = 0; k < 12; ++k) {
    QM_PY_TRY_VOID(put_item(
        kinds.get(), to_python(facade::residue_info_kind_text(static_cast<facade::ResidueInfoKind>(k))), to_python(k)));
  }
  QM_PY_TRY(PyRef kind_enum, make_int_enum("ResidueInfoKind", kinds.get()));
  static constexpr AccessorPair k_name_accessor[] = {{"name", "_name_"}};
  // Installed on the finished class before the map is filled or anything is published, so Python
  // code never sees the enumeration without it.
  QM_PY_TRY_VOID(install_error_accessor(kind_enum.get(), k_name_accessor));
  PyRef kind_map = PyRef::steal(PyDict_New());
  if (!kind_map) return fail(PyError::fetch());
  for (std::uint8_t k = 0; k < 12; ++k) {
    std::string text(facade::residue_info_kind_text(static_cast<facade::ResidueInfoKind>(k)));
    PyRef m = PyRef::steal(PyObject_GetAttrString(kind_enum.get(), text.c_str()));
    if (!m) return fail(PyError::fetch());
    QM_PY_TRY_VOID(put_item(kind_map.get(), to_python(text), PyRef::borrow(m.get())));
  }
  QM_PY_TRY(PyRef by_text, read_only_mapping(kind_map.get()));
  QM_PY_TRY_VOID(add_attribute(module, "ResidueInfoKind", kind_enum.get()));
  return add_attribute(module, "RESIDUE_INFO_KIND_MAP", by_text.get());
}

PyResult<void> add_residue_enumerations(PyObject* module) {
  QM_PY_TRY_VOID(add_residue_codes(module));

  QM_PY_TRY(PyObject * parse_error, exception_class(ExceptionId::ResidueCodeParseError));
  // The exception gets its initialiser before it is added to the module, so importers only meet
  // the finished class.
  QM_PY_TRY_VOID(install_residue_code_error_init(parse_error));
  QM_PY_TRY_VOID(add_attribute(module, "ResidueCodeParseError", parse_error));

  return add_residue_info_kinds(module);
}

}  // namespace

// Follows the C convention of 0 for success and -1 for failure.
int register_residue_items(PyObject* module) {
  auto enums = add_residue_enumerations(module);
  if (!enums) {
    // The error has so far travelled as a C++ value; it must be made the pending Python exception
    // before -1 is returned.
    std::move(enums).error().restore();
    return -1;
  }
  // Classes come after the enumerations, whose members their getters return. The first failure
  // ends registration, and attributes already added are not removed here.
  for (ClassCell* cell : group_classes(k_residue_group))
    if (add_class_step(module, *cell) < 0) return -1;
  for (PyMethodDef* fn : {&k_function_find_residue_info, &k_function_find_residue_info_index, &k_function_residue_info,
                          &k_function_residue_info_checked, &k_function_residue_code, &k_function_expand_one_letter,
                          &k_function_expand_one_letter_sequence})
    if (add_module_function(module, fn) < 0) return -1;
  return 0;
}

}  // namespace quillmere::py
