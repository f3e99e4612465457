// The atom-pair and topological-torsion fingerprint methods of Molecule (generator and legacy
// forms, torsion ids), their parameter classes and the JSON and info-string forms of the three
// parameter records.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_errors.hpp"
#include "fingerprints/py_fingerprint_output.hpp"
#include "runtime/py_repr.hpp"
#include "quillmere/facade/fingerprints/fingerprint_ops.hpp"
#include "quillmere/facade/fingerprints/generator_params_json.hpp"

namespace quillmere::py::bodies {

namespace {

using facade::AtomPairFingerprintParams;
using facade::FingerprintAdditionalOutput;
using facade::LegacyTopologicalTorsionParams;
using facade::Molecule;
using facade::TopologicalTorsionFingerprintParams;
using OutputArg = FingerprintOutputArg;

// Unlike the JSON helper below, the error type is a template parameter too, so one helper serves
// the atom-pair, torsion and legacy runs whatever error each facade call returns. The caller
// spells out just C, the Python class to build.
template <class C, class T, class E>
PyResult<PyRef> family_result(Result<T, E> r) {
  // The test guards the dereference below: a failed run becomes a Python error here, and no object
  // of class C is created.
  if (!r) return fail_with(r.error());
  return create_class_object<C>(*std::move(r));
}

// Wraps the record that a with_json call produced. The error type is fixed to the JSON one, so the
// result of a fingerprint run cannot be passed here by mistake.
template <class C, class T>
PyResult<PyRef> json_record(Result<T, errors::FingerprintJsonError> r) {
  if (!r) return fail_with(r.error());
  return create_class_object<C>(*std::move(r));
}

// Shared by the getters of the atom-pair and torsion parameter classes. An empty optional reads as
// None in Python.
PyResult<PyRef> invariants_generator(const std::optional<facade::AtomPairAtomInvariants>& g) {
  if (!g) return none();
  // The explicit copy gives the new Python object its own value, so it does not refer back into
  // the parameter record it was read from.
  return create_class_object<cls::AtomPairAtomInvariantsGenerator>(facade::AtomPairAtomInvariants(*g));
}

}  // namespace

// ---- Molecule: atom pairs ---------------------------------------------------------------------

PyResult<PyRef> Molecule_atom_pair_fingerprint(const Molecule& self) {
  // The defaults come from the record's own member initialisers, not from the Python constructor
  // further down. The temporary record lives until the end of the full expression, which covers
  // both the run and the wrapping of its result.
  return family_result<cls::Fingerprint>(facade::atom_pair_fingerprint(self, AtomPairFingerprintParams{}, nullptr));
}
PyResult<PyRef> Molecule_atom_pair_sparse_fingerprint(const Molecule& self) {
  return family_result<cls::SparseBitFingerprint>(
      facade::atom_pair_sparse_fingerprint(self, AtomPairFingerprintParams{}, nullptr));
}
PyResult<PyRef> Molecule_atom_pair_count_fingerprint(const Molecule& self) {
  // Counts for the folded form go into the 32-bit class; the sparse count method uses
  // SparseCountFingerprint instead. The same pairing holds for the torsion methods of the
  // generator form.
  return family_result<cls::SparseCountFingerprint32>(
      facade::atom_pair_count_fingerprint(self, AtomPairFingerprintParams{}, nullptr));
}
PyResult<PyRef> Molecule_atom_pair_sparse_count_fingerprint(const Molecule& self) {
  return family_result<cls::SparseCountFingerprint>(
      facade::atom_pair_sparse_count_fingerprint(self, AtomPairFingerprintParams{}, nullptr));
}
// The by-value arguments keep the parameter object and the exclusive hold on the output alive
// until the method returns, so both stay valid while the facade call uses them.
PyResult<PyRef> Molecule_atom_pair_fingerprint_with_params(const Molecule& self,
                                                           ClassArg<cls::AtomPairFingerprintParams> params,
                                                           OutputArg additional_output) {
  // An omitted output becomes a null pointer through output_of, which is the same value the form
  // without parameters passes.
  return family_result<cls::Fingerprint>(facade::atom_pair_fingerprint(self, *params, output_of(additional_output)));
}
PyResult<PyRef> Molecule_atom_pair_sparse_fingerprint_with_params(const Molecule& self,
                                                                  ClassArg<cls::AtomPairFingerprintParams> params,
                                                                  OutputArg additional_output) {
  // The record is passed on as it stands, so a bad value in it surfaces here, as a failed result
  // that family_result turns into a Python error, and not when the record was built.
  return family_result<cls::SparseBitFingerprint>(
      facade::atom_pair_sparse_fingerprint(self, *params, output_of(additional_output)));
}
PyResult<PyRef> Molecule_atom_pair_count_fingerprint_with_params(const Molecule& self,
                                                                 ClassArg<cls::AtomPairFingerprintParams> params,
                                                                 OutputArg additional_output) {
  return family_result<cls::SparseCountFingerprint32>(
      facade::atom_pair_count_fingerprint(self, *params, output_of(additional_output)));
}
PyResult<PyRef> Molecule_atom_pair_sparse_count_fingerprint_with_params(const Molecule& self,
                                                                        ClassArg<cls::AtomPairFingerprintParams> params,
                                                                        OutputArg additional_output) {
  // The output argument takes the same path in all four atom-pair forms; just the facade call and
  // the result class differ, and those two must be changed together.
  return family_result<cls::SparseCountFingerprint>(
      facade::atom_pair_sparse_count_fingerprint(self, *params, output_of(additional_output)));
}

// ---- Molecule: torsions -----------------------------------------------------------------------

PyResult<PyRef> Molecule_topological_torsion_fingerprint(const Molecule& self) {
  // A fresh default record is built for each call, so there is no shared state between calls, in
  // contrast to the static defaults used by the Morgan methods.
  return family_result<cls::Fingerprint>(
      facade::topological_torsion_fingerprint(self, TopologicalTorsionFingerprintParams{}, nullptr));
}
PyResult<PyRef> Molecule_topological_torsion_sparse_fingerprint(const Molecule& self) {
  return family_result<cls::SparseBitFingerprint>(
      facade::topological_torsion_sparse_fingerprint(self, TopologicalTorsionFingerprintParams{}, nullptr));
}
PyResult<PyRef> Molecule_topological_torsion_count_fingerprint(const Molecule& self) {
  return family_result<cls::SparseCountFingerprint32>(
      facade::topological_torsion_count_fingerprint(self, TopologicalTorsionFingerprintParams{}, nullptr));
}
PyResult<PyRef> Molecule_topological_torsion_sparse_count_fingerprint(const Molecule& self) {
  return family_result<cls::SparseCountFingerprint>(
      facade::topological_torsion_sparse_count_fingerprint(self, TopologicalTorsionFingerprintParams{}, nullptr));
}
// Takes the torsion record, a separate type from the atom-pair one, so the two families'
// parameters cannot be swapped without an error.
PyResult<PyRef> Molecule_topological_torsion_fingerprint_with_params(
    const Molecule& self, ClassArg<cls::TopologicalTorsionFingerprintParams> params, OutputArg additional_output) {
  // The facade writes any additional tables into the caller's object during this call; the
  // fingerprint itself comes back separately as the return value.
  return family_result<cls::Fingerprint>(
      facade::topological_torsion_fingerprint(self, *params, output_of(additional_output)));
}
PyResult<PyRef> Molecule_topological_torsion_sparse_fingerprint_with_params(
    const Molecule& self, ClassArg<cls::TopologicalTorsionFingerprintParams> params, OutputArg additional_output) {
  return family_result<cls::SparseBitFingerprint>(
      facade::topological_torsion_sparse_fingerprint(self, *params, output_of(additional_output)));
}
PyResult<PyRef> Molecule_topological_torsion_count_fingerprint_with_params(
    const Molecule& self, ClassArg<cls::TopologicalTorsionFingerprintParams> params, OutputArg additional_output) {
  return family_result<cls::SparseCountFingerprint32>(
      facade::topological_torsion_count_fingerprint(self, *params, output_of(additional_output)));
}
PyResult<PyRef> Molecule_topological_torsion_sparse_count_fingerprint_with_params(
    const Molecule& self, ClassArg<cls::TopologicalTorsionFingerprintParams> params, OutputArg additional_output) {
  // The wrapping happens after the run has finished, so the output may already be filled even if
  // creating the Python object then fails.
  return family_result<cls::SparseCountFingerprint>(
      facade::topological_torsion_sparse_count_fingerprint(self, *params, output_of(additional_output)));
}

// Returns the ids as a plain converted Python value and not as a fingerprint class, which is why
// it checks the result itself instead of going through family_result.
PyResult<PyRef> Molecule_topological_torsion_ids_with_params(const Molecule& self, std::uint32_t torsion_atom_count) {
  auto ids = facade::topological_torsion_ids(self, torsion_atom_count);
  // A failure must leave before the dereference below; the atom count is not checked here, so a
  // value the facade rejects is reported through this branch.
  if (!ids) return fail_with(ids.error());
  return to_python(*ids);
}
// Delegates with a torsion length of 4 atoms, the usual torsion: a chain of atoms 0-1-2-3 joined
// by three bonds. Errors and conversion are those of the method it calls.
PyResult<PyRef> Molecule_topological_torsion_ids(const Molecule& self) {
  return Molecule_topological_torsion_ids_with_params(self, 4);
}

// The legacy methods take no additional output, so the facade call receives just the molecule and
// the record.
PyResult<PyRef> Molecule_legacy_topological_torsion_fingerprint_with_params(
    const Molecule& self, ClassArg<cls::LegacyTopologicalTorsionParams> params) {
  return family_result<cls::Fingerprint>(facade::legacy_topological_torsion_fingerprint(self, *params));
}
// Legacy counts are wrapped in SparseCountFingerprint, not in the 32-bit class that the generator
// form's count method returns. Callers that switch between the two forms therefore get a different
// Python class.
PyResult<PyRef> Molecule_legacy_topological_torsion_count_fingerprint_with_params(
    const Molecule& self, ClassArg<cls::LegacyTopologicalTorsionParams> params) {
  return family_result<cls::SparseCountFingerprint>(
      facade::legacy_topological_torsion_count_fingerprint(self, *params));
}
PyResult<PyRef> Molecule_legacy_topological_torsion_sparse_count_fingerprint_with_params(
    const Molecule& self, ClassArg<cls::LegacyTopologicalTorsionParams> params) {
  // Same Python class as the legacy count method above, so the two results are told apart by the
  // method called and not by their type.
  return family_result<cls::SparseCountFingerprint>(
      facade::legacy_topological_torsion_sparse_count_fingerprint(self, *params));
}
PyResult<PyRef> Molecule_legacy_topological_torsion_fingerprint(const Molecule& self) {
  // The default legacy record comes from its own member initialisers; the Python constructor for
  // that class is not involved.
  return family_result<cls::Fingerprint>(
      facade::legacy_topological_torsion_fingerprint(self, LegacyTopologicalTorsionParams{}));
}
PyResult<PyRef> Molecule_legacy_topological_torsion_count_fingerprint(const Molecule& self) {
  return family_result<cls::SparseCountFingerprint>(
      facade::legacy_topological_torsion_count_fingerprint(self, LegacyTopologicalTorsionParams{}));
}
PyResult<PyRef> Molecule_legacy_topological_torsion_sparse_count_fingerprint(const Molecule& self) {
  return family_result<cls::SparseCountFingerprint>(
      facade::legacy_topological_torsion_sparse_count_fingerprint(self, LegacyTopologicalTorsionParams{}));
}

// ---- Parameter records ------------------------------------------------------------------------

PyResult<facade::AtomPairParams> AtomPairParams_tp_new(std::uint32_t min_distance, std::uint32_t max_distance,
                                                       bool include_chirality, bool use_2d, bool count_simulation,
                                                       std::uint32_t fp_size, std::uint32_t bits_per_feature,
                                                       std::optional<std::vector<std::uint32_t>> count_bounds) {
  // Starts from the record's defaults and then overwrites them. No range is checked, so a distance
  // pair such as minimum 5 and maximum 2 is stored as given.
  facade::AtomPairParams p;
  p.min_distance = min_distance;
  p.max_distance = max_distance;
  p.include_chirality = include_chirality;
  p.use_2d = use_2d;
  p.count_simulation = count_simulation;
  p.fp_size = fp_size;
  p.bits_per_feature = bits_per_feature;
  // None and an empty list differ: None leaves the defaults in place, while an empty list is a
  // present value and replaces them with no bounds at all.
  if (count_bounds) p.count_bounds = std::move(*count_bounds);  // else the default bounds 1, 2, 4, 8
  return p;
}
PyResult<PyRef> AtomPairParams_info_string(const facade::AtomPairParams& self) {
  return to_python(facade::atom_pair_params_info(self));
}
PyResult<PyRef> AtomPairParams_to_json(const facade::AtomPairParams& self) {
  return to_python(facade::atom_pair_params_json(self));
}
// The receiver is const and the outcome is a new object, so the record the method is called on
// keeps its values whether the JSON is accepted or refused. A refusal reaches Python as an error
// through json_record.
PyResult<PyRef> AtomPairParams_with_json(const facade::AtomPairParams& self, std::string_view json) {
  return json_record<cls::AtomPairParams>(facade::atom_pair_params_with_json(self, json));
}

PyResult<facade::TopologicalTorsionParams> TopologicalTorsionParams_tp_new(
    std::uint32_t torsion_atom_count, bool only_shortest_paths, bool include_chirality, bool count_simulation,
    std::uint32_t fp_size, std::uint32_t bits_per_feature, std::optional<std::vector<std::uint32_t>> count_bounds) {
  // As with the atom-pair record, fields are assigned by name after default construction, so the
  // order of members in the struct does not matter here.
  facade::TopologicalTorsionParams p;
  p.torsion_atom_count = torsion_atom_count;
  p.only_shortest_paths = only_shortest_paths;
  p.include_chirality = include_chirality;
  p.count_simulation = count_simulation;
  p.fp_size = fp_size;
  p.bits_per_feature = bits_per_feature;
  // The check keeps the record's default bounds when the argument is None. A given list is moved
  // in, and it replaces the defaults as a whole rather than being merged with them.
  if (count_bounds) p.count_bounds = std::move(*count_bounds);
  return p;
}
PyResult<PyRef> TopologicalTorsionParams_info_string(const facade::TopologicalTorsionParams& self) {
  return to_python(facade::torsion_params_info(self));
}
PyResult<PyRef> TopologicalTorsionParams_to_json(const facade::TopologicalTorsionParams& self) {
  return to_python(facade::torsion_params_json(self));
}
// The receiver goes in together with the text, and the result is a separate record of the same
// class; the receiver itself is not changed.
PyResult<PyRef> TopologicalTorsionParams_with_json(const facade::TopologicalTorsionParams& self,
                                                   std::string_view json) {
  return json_record<cls::TopologicalTorsionParams>(facade::torsion_params_with_json(self, json));
}

// Unlike the with_json methods, the info and JSON forms have no error branch of their own: the
// facade value goes straight into to_python, whose result is returned as it is.
PyResult<PyRef> MorganParams_info_string(const facade::MorganParams& self) {
  return to_python(facade::morgan_params_info(self));
}
PyResult<PyRef> MorganParams_to_json(const facade::MorganParams& self) {
  return to_python(facade::morgan_params_json(self));
}
PyResult<PyRef> MorganParams_with_json(const facade::MorganParams& self, std::string_view json) {
  // The class named here and the facade call must belong to the same record type, since the record
  // is moved into the new object of that class.
  return json_record<cls::MorganParams>(facade::morgan_params_with_json(self, json));
}

PyResult<facade::AtomPairAtomInvariants> AtomPairAtomInvariantsGenerator_tp_new(bool include_chirality,
                                                                                bool topological_torsion_correction) {
  // The braces fill the members by position. Both are bool, so exchanging the two arguments would
  // still compile and would silently swap their meaning.
  return facade::AtomPairAtomInvariants{include_chirality, topological_torsion_correction};
}
PyResult<PyRef> AtomPairAtomInvariantsGenerator_to_json(const facade::AtomPairAtomInvariants& self) {
  return to_python(facade::atom_pair_invariants_json(self));
}
PyResult<PyRef> AtomPairAtomInvariantsGenerator_info_string(const facade::AtomPairAtomInvariants& self) {
  return to_python(facade::atom_pair_invariants_info(self));
}
// The field labels match the constructor's argument names, so the text shows which arguments would
// build an equal value. A renamed argument needs its label changed as well.
PyResult<std::string> AtomPairAtomInvariantsGenerator_tp_repr(const facade::AtomPairAtomInvariants& self) {
  return FieldList("AtomPairAtomInvariantsGenerator")
      .field("include_chirality", self.include_chirality)
      .field("topological_torsion_correction", self.topological_torsion_correction)
      .finish();
}

// Types only: every value is judged by the fingerprint run.
PyResult<AtomPairFingerprintParams> AtomPairFingerprintParams_tp_new(
    std::optional<ClassArg<cls::AtomPairParams>> generator, std::optional<std::vector<std::uint32_t>> from_atoms,
    std::optional<std::vector<std::uint32_t>> ignore_atoms,
    std::optional<std::vector<std::uint32_t>> custom_atom_invariants,
    std::optional<std::vector<std::uint32_t>> custom_bond_invariants, std::optional<std::int32_t> conformer_id,
    std::optional<ClassArg<cls::AtomPairAtomInvariantsGenerator>> atom_invariants_generator,
    bool use_legacy_stereo_perception) {
  AtomPairFingerprintParams p;
  // The first star opens the optional and the second reaches the record inside the class argument.
  // When the argument is None, the default generator settings remain.
  if (generator) p.generator = **generator;
  // The optionals are moved whole, so None stays absent and an empty list stays a present, empty
  // list. That difference is kept for the run to interpret; nothing is checked or sorted here.
  p.from_atoms = std::move(from_atoms);
  p.ignore_atoms = std::move(ignore_atoms);
  p.custom_atom_invariants = std::move(custom_atom_invariants);
  p.custom_bond_invariants = std::move(custom_bond_invariants);
  // The record stores a plain integer, so None is mapped to -1: None and -1 build the same record,
  // while 0 stays 0.
  p.conformer_id = conformer_id.value_or(-1);
  // Assigned under a check, unlike the lists above, because the argument is a wrapped Python
  // object and has to be unwrapped to the plain value that the record stores.
  if (atom_invariants_generator) p.atom_invariants_generator = **atom_invariants_generator;
  p.use_legacy_stereo_perception = use_legacy_stereo_perception;
  return p;
}
// The object handed out is built anew on each read from a copy, so two reads give two separate
// Python objects with equal values.
PyResult<PyRef> AtomPairFingerprintParams_get_atom_invariants_generator(const AtomPairFingerprintParams& self) {
  return invariants_generator(self.atom_invariants_generator);
}

PyResult<TopologicalTorsionFingerprintParams> TopologicalTorsionFingerprintParams_tp_new(
    std::optional<ClassArg<cls::TopologicalTorsionParams>> generator,
    std::optional<std::vector<std::uint32_t>> from_atoms, std::optional<std::vector<std::uint32_t>> ignore_atoms,
    std::optional<std::vector<std::uint32_t>> custom_atom_invariants,
    std::optional<std::vector<std::uint32_t>> custom_bond_invariants, std::optional<std::int32_t> conformer_id,
    std::optional<ClassArg<cls::AtomPairAtomInvariantsGenerator>> atom_invariants_generator,
    bool use_legacy_stereo_perception) {
  // Follows the atom-pair constructor step for step, with the torsion generator settings in place
  // of the atom-pair ones; a rule changed for one probably has to be changed for both.
  TopologicalTorsionFingerprintParams p;
  if (generator) p.generator = **generator;
  // These four lists are independent of one another here: an atom index that appears both in
  // from_atoms and in ignore_atoms is stored in both.
  p.from_atoms = std::move(from_atoms);
  p.ignore_atoms = std::move(ignore_atoms);
  p.custom_atom_invariants = std::move(custom_atom_invariants);
  p.custom_bond_invariants = std::move(custom_bond_invariants);
  // As in the atom-pair record, an omitted conformer is stored as -1 and cannot later be told
  // apart from an explicit -1.
  p.conformer_id = conformer_id.value_or(-1);
  // The value is copied out of the argument, so the finished record does not depend on the Python
  // object it came from.
  if (atom_invariants_generator) p.atom_invariants_generator = **atom_invariants_generator;
  p.use_legacy_stereo_perception = use_legacy_stereo_perception;
  return p;
}
// Reads the same kind of optional as the atom-pair getter and goes through the same helper, so
// both classes report a missing generator as None.
PyResult<PyRef> TopologicalTorsionFingerprintParams_get_atom_invariants_generator(
    const TopologicalTorsionFingerprintParams& self) {
  return invariants_generator(self.atom_invariants_generator);
}

PyResult<LegacyTopologicalTorsionParams> LegacyTopologicalTorsionParams_tp_new(
    std::uint32_t torsion_atom_count, bool include_chirality, std::uint32_t fp_size, std::uint32_t bits_per_entry,
    std::optional<std::vector<std::uint32_t>> from_atoms, std::optional<std::vector<std::uint32_t>> ignore_atoms,
    std::optional<std::vector<std::uint32_t>> custom_atom_invariants) {
  // Positional again: the values must follow the member order of the struct. The size and the bits
  // per entry are both 32-bit integers, so a swap of these neighbours would compile unnoticed. The
  // three optionals are moved in, with None kept as absent.
  return LegacyTopologicalTorsionParams{torsion_atom_count,
                                        include_chirality,
                                        fp_size,
                                        bits_per_entry,
                                        std::move(from_atoms),
                                        std::move(ignore_atoms),
                                        std::move(custom_atom_invariants)};
}
// A factory with the same arguments as the constructor. It returns a finished Python object,
// whereas the constructor returns the bare record.
PyResult<PyRef> LegacyTopologicalTorsionParams_new(std::uint32_t torsion_atom_count, bool include_chirality,
                                                   std::uint32_t fp_size, std::uint32_t bits_per_entry,
                                                   std::optional<std::vector<std::uint32_t>> from_atoms,
                                                   std::optional<std::vector<std::uint32_t>> ignore_atoms,
                                                   std::optional<std::vector<std::uint32_t>> custom_atom_invariants) {
  // Going through the constructor keeps a single place where the arguments are mapped to members.
  // An error from it ends this method before an object is created.
  QM_PY_TRY(LegacyTopologicalTorsionParams p,
            LegacyTopologicalTorsionParams_tp_new(torsion_atom_count, include_chirality, fp_size, bits_per_entry,
                                                  std::move(from_atoms), std::move(ignore_atoms),
                                                  std::move(custom_atom_invariants)));
  return create_class_object<cls::LegacyTopologicalTorsionParams>(std::move(p));
}

}  // namespace quillmere::py::bodies
