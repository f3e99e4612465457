// The SMILES parameter classes: constructors with their defaults and the getters that build new
// Python values on every read.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_module.hpp"

namespace quillmere::py::bodies {

// The flags are assigned by name onto a default-constructed value, so a field that has no argument
// here keeps the default the struct gives it.
PyResult<facade::SmilesParseParams> SmilesParseParams_tp_new(bool sanitize, bool allow_cxsmiles, bool strict_cxsmiles,
                                                             bool parse_name, bool remove_hydrogens, bool skip_cleanup,
                                                             bool debug_parse, std::optional<StringMap> replacements) {
  facade::SmilesParseParams params;
  params.sanitize = sanitize;
  params.allow_cxsmiles = allow_cxsmiles;
  params.strict_cxsmiles = strict_cxsmiles;
  params.parse_name = parse_name;
  params.remove_hydrogens = remove_hydrogens;
  params.skip_cleanup = skip_cleanup;
  params.debug_parse = debug_parse;
  // An absent mapping and an empty one give the same result, because neither adds an entry.
  if (replacements) {
    // The mapping was taken by value, so its value strings can be moved out; emplace keeps the
    // entry already present when a key repeats.
    for (auto& [key, value] : *replacements) params.replacements.emplace(key, std::move(value));
  }
  return params;
}

// A new dict on every read, in byte-wise key order.
PyResult<PyRef> SmilesParseParams_get_replacements(const facade::SmilesParseParams& self) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return fail(PyError::fetch());
  for (const auto& [key, value] : self.replacements) {
    QM_PY_TRY(PyRef k, to_python(key));
    QM_PY_TRY(PyRef v, to_python(value));
    // PyDict_SetItem takes its own references, so k and v release theirs at the end of each pass.
    // An early return drops the partly filled dict in the same way.
    if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}

PyResult<facade::SmilesWriteParams> SmilesWriteParams_tp_new(bool do_isomeric_smiles, bool do_kekule, bool canonical,
                                                             bool clean_stereo,
                                                             std::optional<std::uint64_t> rooted_at_atom,
                                                             bool all_bonds_explicit, bool all_hydrogens_explicit,
                                                             bool include_dative_bonds, bool ignore_atom_map_numbers) {
  // The initialisers match the struct's fields by position, so this list must follow their
  // declaration order. Swapping two neighbouring flags, such as do_kekule and canonical, would
  // still compile. The root atom is passed on without a range check, since no molecule is known at
  // this point.
  return facade::SmilesWriteParams{do_isomeric_smiles,
                                   do_kekule,
                                   canonical,
                                   clean_stereo,
                                   rooted_at_atom,
                                   all_bonds_explicit,
                                   all_hydrogens_explicit,
                                   include_dative_bonds,
                                   ignore_atom_map_numbers};
}

PyResult<facade::RandomSmilesWriteParams> RandomSmilesWriteParams_tp_new(bool do_isomeric_smiles, bool do_kekule,
                                                                         bool all_bonds_explicit,
                                                                         bool all_hydrogens_explicit) {
  // Also positional: four bools in a row give the compiler no way to notice a changed field order.
  return facade::RandomSmilesWriteParams{do_isomeric_smiles, do_kekule, all_bonds_explicit, all_hydrogens_explicit};
}

// Types only: empty, repeated or out-of-range selections are judged by the fragment writer.
PyResult<facade::FragmentSmilesWriteParams> FragmentSmilesWriteParams_tp_new(
    std::vector<std::uint64_t> atoms, std::optional<ClassArg<cls::SmilesWriteParams>> smiles,
    std::optional<std::vector<std::uint64_t>> bonds, std::optional<std::vector<std::string>> atom_symbols,
    std::optional<std::vector<std::string>> bond_symbols) {
  facade::FragmentSmilesWriteParams params;
  // The lists were taken by value and are moved. The optional ones stay optional, so an absent
  // bond list remains distinct from an empty one.
  params.atoms = std::move(atoms);
  // One star unwraps the optional, the other the class argument. Without the argument the nested
  // write parameters keep their default-constructed state.
  if (smiles) params.smiles = **smiles;
  params.bonds = std::move(bonds);
  params.atom_symbols = std::move(atom_symbols);
  params.bond_symbols = std::move(bond_symbols);
  return params;
}

}  // namespace quillmere::py::bodies

namespace quillmere::py {

// The SMILES parameter classes of the shared SMILES and fingerprint registration step.
int add_smiles_parameter_classes(PyObject* module) {
  static constexpr const char* k_names[] = {"SmilesParseParams", "SmilesWriteParams"};
  // The result goes straight back to the registration step, which stops at a negative value.
  return add_named_group_classes(module, "register_smiles_fingerprint_items", k_names);
}

}  // namespace quillmere::py
