// Atom codes from Python: `with_atom_pair_atom_code`, `AtomCodeExplanation`, the encoding constants
// of `AtomPairsParameters`, and torsion path scores with `explain_path_score`.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "quillmere/facade/molecule/atom_code_ops.hpp"
#include "quillmere/facade/value/molecule_ref.hpp"
#include "quillmere/facade/fingerprints/fingerprint_values.hpp"

namespace quillmere::py {
namespace {

namespace fp = fingerprints;
using errors::TopologicalTorsionPathScoreError;

// The unknown chirality field 3 as quillmere.AtomCodeExplanationError (a KeyError whose argument is
// the field itself).
PyError unknown_chirality(std::uint32_t field) {
  // The return type is a plain PyError, so a step that fails here has no separate channel: its own
  // Python error is returned in place of the explanation error.
  auto cls = exception_class(ExceptionId::AtomCodeExplanationError);
  if (!cls) return std::move(cls).error();
  // The format "I" reads a C unsigned int, hence the cast. The number becomes the sole argument of
  // the exception, which is what a KeyError shows as its key.
  PyRef exception = PyRef::steal(PyObject_CallFunction(*cls, "I", static_cast<unsigned>(field)));
  if (!exception) return PyError::fetch();
  // The three values are converted while the list is built, before the first attribute is set; the
  // loop then stops at the first attribute that cannot be set.
  for (const auto& [name, value] : {std::pair<const char*, PyResult<PyRef>>{"domain", to_python("Fingerprint")},
                                    {"kind", to_python("UnknownChirality")},
                                    {"code", to_python(field)}}) {
    if (auto set = set_error_attribute(exception.get(), name, value); !set) return std::move(set).error();
  }
  return PyError::from_exception(std::move(exception));
}

// AtomIndexOutOfRange is raised as the built-in IndexError with the family's attributes; every
// other kind takes the family's own road.
PyError path_score_error(const TopologicalTorsionPathScoreError& error) {
  // The pointer reaches into `error`, so `index` and `atom_count` must be read below while the
  // caller still holds it.
  const auto* out_of_range = error.get_if<TopologicalTorsionPathScoreError::AtomIndexOutOfRange>();
  if (out_of_range == nullptr) return library_error(error);
  PyRef exception = PyRef::steal(PyObject_CallFunction(PyExc_IndexError, "s", error.message().c_str()));
  if (!exception) return PyError::fetch();
  for (const auto& [name, value] : {std::pair<const char*, PyResult<PyRef>>{"domain", to_python("Fingerprint")},
                                    {"kind", to_python("AtomIndexOutOfRange")},
                                    {"index", to_python(out_of_range->index)},
                                    {"atom_count", to_python(out_of_range->atom_count)}}) {
    if (auto set = set_error_attribute(exception.get(), name, value); !set) return std::move(set).error();
  }
  return PyError::from_exception(std::move(exception));
}

}  // namespace

int register_path_score_items(PyObject* module) {
  auto added = add_group_exception_classes(module, "register_path_score_items");
  if (!added) {
    // Module setup follows the C convention of -1 with an exception set, so the stored error is
    // put back as the current one before returning.
    std::move(added).error().restore();
    return -1;
  }
  return add_module_function(module, &k_function_explain_path_score);
}

namespace bodies {

PyResult<PyRef> Molecule_with_atom_pair_atom_code(const facade::Molecule& self, std::uint64_t atom_id,
                                                  std::uint32_t branch_subtract, bool include_chirality,
                                                  bool use_legacy_stereo_perception) {
  // The options are filled by position: branch_subtract, then the chirality flag, then the stereo
  // flag. The two bools would swap silently if their order changed.
  auto r = facade::with_atom_pair_atom_code(
      self, atom_id, fp::AtomCodeOptions{branch_subtract, include_chirality, use_legacy_stereo_perception});
  if (!r) return fail_with(r.error());
  return create_class_object<cls::AtomPairAtomCodeResult>(*std::move(r));
}

PyResult<PyRef> Molecule_topological_torsion_path_score(const facade::Molecule& self, std::vector<std::uint64_t> path,
                                                        std::uint64_t size,
                                                        std::optional<std::vector<std::uint32_t>> atom_codes) {
  // A view into `atom_codes`, which is a by-value parameter and so stays alive until the score is
  // computed.
  std::optional<std::span<const std::uint32_t>> codes;
  if (atom_codes && !atom_codes->empty()) codes = std::span<const std::uint32_t>(*atom_codes);  // empty counts as none
  auto score = fp::topological_torsion_path_score(facade::molecule_ref(self), path, size, codes);
  // The error goes through path_score_error rather than straight to fail_with, so that an index
  // out of range arrives in Python as an IndexError.
  if (!score) return fail(path_score_error(score.error()));
  return to_python(*score);
}

PyResult<PyRef> AtomCodeExplanation_from_code(std::uint64_t code, std::int64_t branch_subtract,
                                              bool include_chirality) {
  static_cast<void>(branch_subtract);  // accepted; the stored branch field is reported as it is
  // On failure the error is the bare chirality field, which unknown_chirality turns into the
  // Python exception.
  auto explained = fp::explain_atom_code(code, include_chirality);
  if (!explained) return fail(unknown_chirality(explained.error()));
  return create_class_object<cls::AtomCodeExplanation>(*std::move(explained));
}
PyResult<PyRef> AtomCodeExplanation_symbol(const fp::AtomCodeExplanation& self) { return to_python(self.symbol); }
PyResult<PyRef> AtomCodeExplanation_branch_count(const fp::AtomCodeExplanation& self) {
  return to_python(self.branch_count);
}
PyResult<PyRef> AtomCodeExplanation_pi_electrons(const fp::AtomCodeExplanation& self) {
  return to_python(self.pi_electrons);
}
PyResult<PyRef> AtomCodeExplanation_chirality(const fp::AtomCodeExplanation& self) { return to_python(self.chirality); }

// These getters take no self, because the values belong to the encoding and not to an instance.
PyResult<PyRef> AtomPairsParameters_version() { return to_python("1.1.0"); }
PyResult<PyRef> AtomPairsParameters_num_branch_bits() { return to_python(fp::k_num_branch_bits); }
PyResult<PyRef> AtomPairsParameters_num_pi_bits() { return to_python(fp::k_num_pi_bits); }
PyResult<PyRef> AtomPairsParameters_num_type_bits() { return to_python(fp::k_num_type_bits); }
PyResult<PyRef> AtomPairsParameters_num_chiral_bits() { return to_python(fp::k_num_chiral_bits); }
PyResult<PyRef> AtomPairsParameters_code_size() { return to_python(fp::k_code_size); }
PyResult<PyRef> AtomPairsParameters_num_path_bits() { return to_python(fp::k_num_path_bits); }
PyResult<PyRef> AtomPairsParameters_max_path_length() { return to_python(fp::k_max_path_length); }
PyResult<PyRef> AtomPairsParameters_num_atom_pair_fingerprint_bits() {
  return to_python(fp::k_num_atom_pair_fingerprint_bits);
}
PyResult<PyRef> AtomPairsParameters_atom_types() {
  // The table is copied to a vector for the conversion, so the shared constant is not touched.
  std::vector<std::uint32_t> types(fp::k_atom_pair_atom_types.begin(), fp::k_atom_pair_atom_types.end());
  return to_python(types);
}

// Sized by `size` alone; a size beyond what any score holds (8 codes, the rest zero) is refused
// rather than building an unbounded tuple.
PyResult<PyRef> explain_path_score(std::uint64_t score, std::uint64_t size) {
  // The limit is 1,048,576, and a size equal to it still passes. The check comes before the cast
  // to Py_ssize_t, so the cast cannot overflow.
  constexpr std::uint64_t k_max_explained = 1u << 20;
  if (size > k_max_explained) return fail(PyError::lazy(PyExc_OverflowError, "size is too large to explain"));
  // The slots start out null and tuple deallocation accepts null slots, so an early return from
  // the loop frees a half-filled tuple correctly.
  PyRef tuple = PyRef::steal(PyTuple_New(static_cast<Py_ssize_t>(size)));
  if (!tuple) return fail(PyError::fetch());
  for (std::uint64_t k = 0; k < size; ++k) {
    // Codes sit 9 bits apart, lowest first. With score 16938 and size 2, k=0 gives 42 and k=1
    // gives 16938 >> 9 = 33. At k=7 the shift is 63, which leaves one bit; k=8 would shift by 72,
    // undefined for 64 bits, so later codes are set to zero.
    const std::uint64_t c = k < 8 ? (score >> (9 * k)) & 511u : 0;
    // An end of the path has one neighbour in it and an inner atom two. Size 4 gives 1, 2, 2, 1,
    // and size 1 gives 1.
    const std::uint32_t s = k == 0 || k + 1 == size ? 1u : 2u;
    QM_PY_TRY(PyRef symbol, to_python(fp::atom_type_symbol(static_cast<std::uint32_t>(c >> 5))));
    // The low three bits hold the branch count without the path neighbours, so `s` is added back.
    // Code 42 at k=0 is type 1 (42 >> 5), branches 2 + 1 = 3 and pi 5 & 3 = 1. A zero code still
    // reports `s` branches.
    QM_PY_TRY(PyRef branches, to_python(static_cast<std::uint32_t>(c & 7u) + s));
    QM_PY_TRY(PyRef pi, to_python(static_cast<std::uint32_t>(c >> 3) & 3u));
    PyObject* entry = PyTuple_Pack(3, symbol.get(), branches.get(), pi.get());
    if (entry == nullptr) return fail(PyError::fetch());
    // PyTuple_Pack took its own references to the three parts, and this macro takes over the
    // reference to `entry`, so nothing is released by hand.
    PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(k), entry);
  }
  return tuple;
}

}  // namespace bodies
}  // namespace quillmere::py
