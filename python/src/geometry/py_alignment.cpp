// Alignment and RMSD from Python: the atom-pair and parameter classes (their atom maps read from
// sequences of AlignmentAtomMap), the four result classes, and the eighteen Molecule methods.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_repr.hpp"
#include "quillmere/facade/geometry/alignment_ops.hpp"

#include <string>

namespace quillmere::py::bodies {

namespace {

using facade::AlignmentParameters;
using facade::AllConformerRmsdParameters;
using facade::AtomMap;
using facade::BestAlignmentParameters;
using facade::ConformerAlignmentParameters;
using facade::CoordinateRmsdParameters;
using facade::Molecule;

// Each item is copied, so later changes to the AlignmentAtomMap objects do not reach the record.
PyResult<AtomMap> read_atom_map(PyObject* obj) {
  // Runs the lambda on the items in turn; one item of another class makes the whole read fail, and
  // no partial map is returned.
  return extract_sequence<facade::AtomPair>(obj, [](const PyRef& item) -> PyResult<facade::AtomPair> {
    // The checked argument lives no longer than this call of the lambda, so the pair has to be
    // returned by value and not as a reference into the Python object.
    QM_PY_TRY(ClassArg<cls::AlignmentAtomMap> pair, extract_class_argument<cls::AlignmentAtomMap>(item.get()));
    return *pair;
  });
}

// None or absent is no map.
PyResult<std::optional<AtomMap>> read_optional_atom_map(std::optional<PyObject*> obj) {
  if (!obj) return std::optional<AtomMap>{};
  auto map = read_atom_map(*obj);
  // Adds the argument name to the error. The constructor and the attribute assignment both come
  // through here, so they report a bad map in the same words.
  if (!map) return fail(make_argument_error("atom_map", std::move(map).error()));
  return std::optional<AtomMap>(*std::move(map));
}

// A sequence of atom maps; None only where the constructor's default stands for "no maps".
PyResult<std::vector<AtomMap>> read_atom_maps(std::optional<PyObject*> obj, bool none_is_empty) {
  // The constructors pass true and the attribute assignments pass false. So atom_maps=None in a
  // constructor means no maps, while assigning None to the attribute of an existing record is an
  // error; an empty sequence is the way to clear it.
  if (!obj) {
    if (none_is_empty) return std::vector<AtomMap>{};
    return fail(make_argument_error("atom_maps", not_an_instance(Py_None, "Sequence")));
  }
  // Two levels of sequence: [[a, b], [c]] becomes two maps, of two pairs and one pair. A flat [a,
  // b] fails, since a pair is not itself a sequence of pairs.
  auto maps = extract_sequence<AtomMap>(*obj, [](const PyRef& item) { return read_atom_map(item.get()); });
  // The name is added once, out here; read_atom_map leaves its errors without one so that both
  // kinds of caller can put in their own.
  if (!maps) return fail(make_argument_error("atom_maps", std::move(maps).error()));
  return *std::move(maps);
}

// Builds a new list of new objects on each call. Changing the list or its items in Python does not
// change the map it came from; the attribute has to be assigned again.
PyResult<PyRef> atom_map_list(const AtomMap& map) {
  // PyList_New leaves the slots null, so the list must not be handed out before the loop has
  // filled them. The PyRef takes over the new reference and frees the list on an early return.
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(map.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < map.size(); ++i) {
    // If an item cannot be made, the function returns here and the half-filled list is released;
    // Python accepts null slots when it frees a list.
    QM_PY_TRY(PyRef item, create_class_object<cls::AlignmentAtomMap>(facade::AtomPair(map[i])));
    // The macro takes over the reference, hence release(): keeping it in the PyRef as well would
    // drop it twice.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// The same construction one level up: the items are the lists made by atom_map_list, so an empty
// map shows as an empty inner list and no maps as an empty outer list.
PyResult<PyRef> atom_maps_list(const std::vector<AtomMap>& maps) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(maps.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < maps.size(); ++i) {
    QM_PY_TRY(PyRef item, atom_map_list(maps[i]));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// The record a default form uses when no parameter object is given: the constructors' defaults.
template <class C>
const typename C::value_type& or_default(const std::optional<ClassArg<C>>& params) {
  // One constant record per parameter class, built on first use and kept for the life of the
  // process, so a reference to it can be returned.
  static const typename C::value_type defaults{};
  // Both arms are references and nothing is copied. When params is given, the reference points
  // into the caller's object, so it must not be kept beyond the life of that argument.
  return params ? **params : defaults;
}

// Turns the outcome of a facade call into a Python object, choosing the kind by the type of the
// value at compile time.
template <class T, class E>
PyResult<PyRef> result_object(Result<T, E> result) {
  if (!result) return fail_with(result.error());
  // The first two branches test for their type and the last takes whatever remains as a
  // ConformerAlignmentReport. A further result type needs its own branch before that one.
  if constexpr (std::is_same_v<T, double>) {
    return to_python(*result);
  } else if constexpr (std::is_same_v<T, facade::AlignmentResult>) {
    return create_class_object<cls::AlignmentResult>(*std::move(result));
  } else {
    return create_class_object<cls::ConformerAlignmentReport>(*std::move(result));
  }
}

// The new molecule and its result as a 2-tuple; if the second object cannot be made, the first is
// released with the tuple.
template <class Cls, class T>
PyResult<PyRef> pair_object(Result<std::pair<Molecule, T>, errors::OperationError> result) {
  // Tested before the pair is opened; both members are moved out of it afterwards, so result must
  // not be read again below.
  if (!result) return fail_with(result.error());
  QM_PY_TRY(PyRef molecule, create_class_object<cls::Molecule>(std::move(result->first)));
  QM_PY_TRY(PyRef value, create_class_object<Cls>(std::move(result->second)));
  // PyTuple_Pack takes references of its own and leaves those of the two locals alone. Each object
  // goes from one reference to two here and back to one when the locals end.
  PyRef pair = PyRef::steal(PyTuple_Pack(2, molecule.get(), value.get()));
  if (!pair) return fail(PyError::fetch());
  return pair;
}

// The reference is looked at only after the weight check. The receiver itself is read through a
// snapshot of its current value (it is borrowed exclusively already); another molecule is borrowed
// just long enough to take its snapshot, so it is not held while the receiver is written.
PyResult<PyRef> align_to(Molecule& self, PyObject* reference, const AlignmentParameters& params) {
  // First in line, so with bad weights and a wrong reference the caller sees the weight error.
  // Nothing has been written to the receiver at this point.
  if (auto checked = facade::check_align_to_weights(self, params); !checked) return fail_with(checked.error());
  // A test without borrowing: it settles the class of the reference before its value is looked at,
  // and makes the cast in the comparison below valid.
  QM_PY_TRY(bool is_molecule, is_instance<cls::Molecule>(reference));
  if (!is_molecule) return fail(make_argument_error("reference", not_an_instance(reference, "Molecule")));
  std::optional<Molecule> snapshot;
  // Compares addresses, not contents, to find out whether a molecule is being aligned to itself.
  // Borrowing it through extract_class_argument would clash with the exclusive borrow the call
  // already holds.
  if (&as_instance<cls::Molecule>(reference)->value == &self) {
    snapshot = self.clone_handle();
  } else {
    // The borrow belongs to this block and ends at its closing brace, before the facade call below
    // writes the receiver.
    auto borrowed = extract_class_argument<cls::Molecule>(reference);
    if (!borrowed) return fail(make_argument_error("reference", std::move(borrowed).error()));
    snapshot = (**borrowed).clone_handle();
  }
  // The snapshot is set on both paths above, so the dereference has a value. It lives until the
  // call has returned.
  return result_object(facade::align_to_with_params_(self, *snapshot, params));
}

}  // namespace

// AlignmentAtomMap

PyResult<facade::AtomPair> AlignmentAtomMap_tp_new(std::uint64_t probe_atom, std::uint64_t reference_atom) {
  // Fields are given by name, which keeps the two equal-typed indices from being swapped. Whether
  // the atoms exist is not tested, as no molecule is known here.
  return facade::AtomPair{.probe = probe_atom, .reference = reference_atom};
}

// Does the same as the constructor but returns a finished Python object, where tp_new returns the
// bare value for its caller to wrap.
PyResult<PyRef> AlignmentAtomMap_new(std::uint64_t probe_atom, std::uint64_t reference_atom) {
  return create_class_object<cls::AlignmentAtomMap>(facade::AtomPair{.probe = probe_atom, .reference = reference_atom});
}

// Prints the names used in Python, probe_atom and reference_atom, not the shorter field names of
// the record.
PyResult<std::string> AlignmentAtomMap_tp_repr(const facade::AtomPair& self) {
  return FieldList("AlignmentAtomMap").field("probe_atom", self.probe).field("reference_atom", self.reference).finish();
}

// AlignmentParameters

PyResult<AlignmentParameters> AlignmentParameters_tp_new(std::optional<std::int32_t> probe_conformer_id,
                                                         std::optional<std::int32_t> reference_conformer_id,
                                                         std::optional<PyObject*> atom_map,
                                                         std::optional<std::vector<double>> weights, bool reflect,
                                                         std::uint32_t max_iterations) {
  // Read first because it can fail; no record exists yet at that point.
  QM_PY_TRY(std::optional<AtomMap> map, read_optional_atom_map(atom_map));
  // A conformer id of None is stored as -1, so None and an explicit -1 give the same record. The
  // weights stay optional, which keeps None apart from an empty list.
  return AlignmentParameters{.probe_conformer_id = probe_conformer_id.value_or(-1),
                             .reference_conformer_id = reference_conformer_id.value_or(-1),
                             .atom_map = std::move(map),
                             .weights = std::move(weights),
                             .reflect = reflect,
                             .max_iterations = max_iterations};
}

PyResult<PyRef> AlignmentParameters_new(std::optional<std::int32_t> probe_conformer_id,
                                        std::optional<std::int32_t> reference_conformer_id,
                                        std::optional<PyObject*> atom_map, std::optional<std::vector<double>> weights,
                                        bool reflect, std::uint32_t max_iterations) {
  // Goes through the constructor body, so conversions and errors cannot drift apart between the
  // two ways of making a record. The other parameter classes follow the same pattern.
  QM_PY_TRY(AlignmentParameters p, AlignmentParameters_tp_new(probe_conformer_id, reference_conformer_id, atom_map,
                                                              std::move(weights), reflect, max_iterations));
  return create_class_object<cls::AlignmentParameters>(std::move(p));
}

PyResult<PyRef> AlignmentParameters_get_atom_map(const AlignmentParameters& self) {
  // No map and an empty map are different states: the first reads as None, the second as an empty
  // list.
  if (!self.atom_map) return none();
  return atom_map_list(*self.atom_map);
}

PyResult<void> AlignmentParameters_assign_atom_map(AlignmentParameters& self, std::optional<PyObject*> value) {
  // The target is the field itself, not a new variable. A failed read returns before the
  // assignment, so the old map stays in place; None clears the map.
  QM_PY_TRY(self.atom_map, read_optional_atom_map(value));
  return {};
}

// BestAlignmentParameters

PyResult<BestAlignmentParameters> BestAlignmentParameters_tp_new(
    std::optional<std::int32_t> probe_conformer_id, std::optional<std::int32_t> reference_conformer_id,
    std::optional<PyObject*> atom_maps, std::optional<std::vector<double>> weights, bool reflect,
    std::uint32_t max_iterations, std::int32_t max_matches, bool symmetrize_conjugated_terminal_groups,
    bool ignore_hydrogens, std::int32_t num_threads) {
  // True lets None stand for no maps. Unlike the single atom_map above, the field is not optional:
  // absent and empty are one state here.
  QM_PY_TRY(std::vector<AtomMap> maps, read_atom_maps(atom_maps, true));
  // Numbers such as max_matches and num_threads are stored as given, without a range test, so a
  // bad value shows itself when the record is used and not when it is made.
  return BestAlignmentParameters{.probe_conformer_id = probe_conformer_id.value_or(-1),
                                 .reference_conformer_id = reference_conformer_id.value_or(-1),
                                 .atom_maps = std::move(maps),
                                 .weights = std::move(weights),
                                 .reflect = reflect,
                                 .max_iterations = max_iterations,
                                 .max_matches = max_matches,
                                 .symmetrize_conjugated_terminal_groups = symmetrize_conjugated_terminal_groups,
                                 .ignore_hydrogens = ignore_hydrogens,
                                 .num_threads = num_threads};
}

PyResult<PyRef> BestAlignmentParameters_new(std::optional<std::int32_t> probe_conformer_id,
                                            std::optional<std::int32_t> reference_conformer_id,
                                            std::optional<PyObject*> atom_maps,
                                            std::optional<std::vector<double>> weights, bool reflect,
                                            std::uint32_t max_iterations, std::int32_t max_matches,
                                            bool symmetrize_conjugated_terminal_groups, bool ignore_hydrogens,
                                            std::int32_t num_threads) {
  // The arguments are passed on by position, with neighbours of equal type such as the two
  // conformer ids and the two flags. Their order must follow the signature above.
  QM_PY_TRY(BestAlignmentParameters p,
            BestAlignmentParameters_tp_new(probe_conformer_id, reference_conformer_id, atom_maps, std::move(weights),
                                           reflect, max_iterations, max_matches, symmetrize_conjugated_terminal_groups,
                                           ignore_hydrogens, num_threads));
  return create_class_object<cls::BestAlignmentParameters>(std::move(p));
}

// Reads as an empty list when there are no maps, not as None. What it returns can be assigned
// back, whereas None cannot.
PyResult<PyRef> BestAlignmentParameters_get_atom_maps(const BestAlignmentParameters& self) {
  return atom_maps_list(self.atom_maps);
}

PyResult<void> BestAlignmentParameters_assign_atom_maps(BestAlignmentParameters& self, std::optional<PyObject*> value) {
  // False makes None an error for the attribute. The old maps are replaced only once the whole new
  // sequence has been read.
  QM_PY_TRY(self.atom_maps, read_atom_maps(value, false));
  return {};
}

// AllConformerRmsdParameters

PyResult<AllConformerRmsdParameters> AllConformerRmsdParameters_tp_new(
    std::optional<PyObject*> atom_maps, std::optional<std::vector<double>> weights, std::int32_t max_matches,
    bool symmetrize_conjugated_terminal_groups, bool ignore_hydrogens, std::int32_t num_threads) {
  // Same reading as for the best alignment, with None as no maps.
  QM_PY_TRY(std::vector<AtomMap> maps, read_atom_maps(atom_maps, true));
  // Has no conformer ids, as this record serves the run over the conformers of one molecule.
  return AllConformerRmsdParameters{.atom_maps = std::move(maps),
                                    .weights = std::move(weights),
                                    .max_matches = max_matches,
                                    .symmetrize_conjugated_terminal_groups = symmetrize_conjugated_terminal_groups,
                                    .ignore_hydrogens = ignore_hydrogens,
                                    .num_threads = num_threads};
}

PyResult<PyRef> AllConformerRmsdParameters_new(std::optional<PyObject*> atom_maps,
                                               std::optional<std::vector<double>> weights, std::int32_t max_matches,
                                               bool symmetrize_conjugated_terminal_groups, bool ignore_hydrogens,
                                               std::int32_t num_threads) {
  // The weights are moved and not needed afterwards; the raw atom_maps pointer is merely passed
  // along and read inside the call.
  QM_PY_TRY(AllConformerRmsdParameters p,
            AllConformerRmsdParameters_tp_new(atom_maps, std::move(weights), max_matches,
                                              symmetrize_conjugated_terminal_groups, ignore_hydrogens, num_threads));
  return create_class_object<cls::AllConformerRmsdParameters>(std::move(p));
}

// Builds fresh lists, so appending to the returned value leaves the record as it was.
PyResult<PyRef> AllConformerRmsdParameters_get_atom_maps(const AllConformerRmsdParameters& self) {
  return atom_maps_list(self.atom_maps);
}

PyResult<void> AllConformerRmsdParameters_assign_atom_maps(AllConformerRmsdParameters& self,
                                                           std::optional<PyObject*> value) {
  // Follows the rule of the best-alignment record: a sequence is required, and a failed read
  // leaves the old maps.
  QM_PY_TRY(self.atom_maps, read_atom_maps(value, false));
  return {};
}

// CoordinateRmsdParameters

PyResult<CoordinateRmsdParameters> CoordinateRmsdParameters_tp_new(std::optional<std::int32_t> probe_conformer_id,
                                                                   std::optional<std::int32_t> reference_conformer_id,
                                                                   std::optional<PyObject*> atom_maps,
                                                                   std::optional<std::vector<double>> weights,
                                                                   std::int32_t max_matches,
                                                                   bool symmetrize_conjugated_terminal_groups) {
  // None again means no maps, and a bad item ends the construction before the record is filled.
  QM_PY_TRY(std::vector<AtomMap> maps, read_atom_maps(atom_maps, true));
  // Conformer ids fall back to -1 as in AlignmentParameters. There is no reflect or max_iterations
  // field, in contrast to the records used for fitting.
  return CoordinateRmsdParameters{.probe_conformer_id = probe_conformer_id.value_or(-1),
                                  .reference_conformer_id = reference_conformer_id.value_or(-1),
                                  .atom_maps = std::move(maps),
                                  .weights = std::move(weights),
                                  .max_matches = max_matches,
                                  .symmetrize_conjugated_terminal_groups = symmetrize_conjugated_terminal_groups};
}

PyResult<PyRef> CoordinateRmsdParameters_new(std::optional<std::int32_t> probe_conformer_id,
                                             std::optional<std::int32_t> reference_conformer_id,
                                             std::optional<PyObject*> atom_maps,
                                             std::optional<std::vector<double>> weights, std::int32_t max_matches,
                                             bool symmetrize_conjugated_terminal_groups) {
  // Delegates like the other records, so a change to the defaults for None has to be made in
  // tp_new alone.
  QM_PY_TRY(CoordinateRmsdParameters p,
            CoordinateRmsdParameters_tp_new(probe_conformer_id, reference_conformer_id, atom_maps, std::move(weights),
                                            max_matches, symmetrize_conjugated_terminal_groups));
  return create_class_object<cls::CoordinateRmsdParameters>(std::move(p));
}

PyResult<PyRef> CoordinateRmsdParameters_get_atom_maps(const CoordinateRmsdParameters& self) {
  return atom_maps_list(self.atom_maps);
}

PyResult<void> CoordinateRmsdParameters_assign_atom_maps(CoordinateRmsdParameters& self,
                                                         std::optional<PyObject*> value) {
  // Assigning None fails here although the constructor accepts it; see read_atom_maps.
  QM_PY_TRY(self.atom_maps, read_atom_maps(value, false));
  return {};
}

// ConformerAlignmentParameters

PyResult<ConformerAlignmentParameters> ConformerAlignmentParameters_tp_new(
    std::optional<std::vector<std::uint64_t>> atom_indices, std::optional<std::vector<std::uint64_t>> conformer_ids,
    std::optional<std::vector<double>> weights, bool reflect, std::uint32_t max_iterations) {
  // Holds no Python objects to read, so this body has no failing path of its own. None and an
  // empty list stay distinct in the three optional fields. The conformer ids are a list of
  // unsigned numbers, so the -1 of the other records cannot be given.
  return ConformerAlignmentParameters{.atom_indices = std::move(atom_indices),
                                      .conformer_ids = std::move(conformer_ids),
                                      .weights = std::move(weights),
                                      .reflect = reflect,
                                      .max_iterations = max_iterations};
}

PyResult<PyRef> ConformerAlignmentParameters_new(std::optional<std::vector<std::uint64_t>> atom_indices,
                                                 std::optional<std::vector<std::uint64_t>> conformer_ids,
                                                 std::optional<std::vector<double>> weights, bool reflect,
                                                 std::uint32_t max_iterations) {
  // The three vectors are moved through both calls and end up in the record without being copied
  // here.
  QM_PY_TRY(ConformerAlignmentParameters p,
            ConformerAlignmentParameters_tp_new(std::move(atom_indices), std::move(conformer_ids), std::move(weights),
                                                reflect, max_iterations));
  return create_class_object<cls::ConformerAlignmentParameters>(std::move(p));
}

// Results

PyResult<PyRef> AlignmentTransform_matrix(const facade::AlignmentTransform& self) {
  std::vector<std::vector<double>> rows(4);
  // The matrix is stored flat, row after row, and row r takes the entries 4r to 4r + 3. For r = 2
  // that is 8 to 11, and entry 6 ends up in row 1, column 2.
  for (std::size_t r = 0; r < 4; ++r) rows[r].assign(self.matrix.begin() + 4 * r, self.matrix.begin() + 4 * r + 4);
  return to_python(rows);
}

// A fixed text that gives the shape and no numbers, which is why the receiver goes unused.
PyResult<std::string> AlignmentTransform_tp_repr(const facade::AlignmentTransform& /*self*/) {
  return std::string("AlignmentTransform(matrix=4x4)");
}

PyResult<PyRef> AlignmentResult_rmsd(const facade::AlignmentResult& self) { return to_python(self.rmsd); }

// Gives new AlignmentAtomMap objects on each call, independent of the stored map.
PyResult<PyRef> AlignmentResult_atom_map(const facade::AlignmentResult& self) { return atom_map_list(self.atom_map); }

// Wraps a copy of the stored transform, so the returned object stays valid after the result is
// gone.
PyResult<PyRef> AlignmentResult_transform(const facade::AlignmentResult& self) {
  return create_class_object<cls::AlignmentTransform>(facade::AlignmentTransform{self.transform});
}

// mapped_atoms is the number of pairs in the map; the pairs themselves come from atom_map.
PyResult<std::string> AlignmentResult_tp_repr(const facade::AlignmentResult& self) {
  return FieldList("AlignmentResult").field("rmsd", self.rmsd).field("mapped_atoms", self.atom_map.size()).finish();
}

PyResult<PyRef> ConformerRmsd_probe_conformer_id(const facade::ConformerRmsd& self) {
  return to_python(self.probe_conformer_id);
}

PyResult<PyRef> ConformerRmsd_reference_conformer_id(const facade::ConformerRmsd& self) {
  return to_python(self.reference_conformer_id);
}

PyResult<PyRef> ConformerRmsd_rmsd(const facade::ConformerRmsd& self) { return to_python(self.rmsd); }

// A small record, so it is printed in full: the two conformer ids and the value found for them.
PyResult<std::string> ConformerRmsd_tp_repr(const facade::ConformerRmsd& self) {
  return FieldList("ConformerRmsd")
      .field("probe_conformer_id", self.probe_conformer_id)
      .field("reference_conformer_id", self.reference_conformer_id)
      .field("rmsd", self.rmsd)
      .finish();
}

PyResult<PyRef> ConformerAlignmentReport_rmsds(const facade::ConformerAlignmentReport& self) {
  return to_python(self.rmsds);
}

// The field rmsds shows how many values there are, not the values: a report with three of them
// prints 3.
PyResult<std::string> ConformerAlignmentReport_tp_repr(const facade::ConformerAlignmentReport& self) {
  return FieldList("ConformerAlignmentReport").field("rmsds", self.rmsds.size()).finish();
}

// Molecule methods

PyResult<PyRef> Molecule_alignment_transform_to(const Molecule& self, ClassArg<cls::Molecule> reference,
                                                std::optional<ClassArg<cls::AlignmentParameters>> params) {
  // This form and the one with _with_params call the same facade function; they differ only in
  // where the record comes from. An omitted params gives the shared default record. The other
  // pairs of methods below are built the same way.
  return result_object(facade::alignment_transform_to_with_params(self, *reference, or_default(params)));
}

PyResult<PyRef> Molecule_alignment_transform_to_with_params(const Molecule& self, ClassArg<cls::Molecule> reference,
                                                            ClassArg<cls::AlignmentParameters> params) {
  return result_object(facade::alignment_transform_to_with_params(self, *reference, *params));
}

PyResult<PyRef> Molecule_best_alignment_to(const Molecule& self, ClassArg<cls::Molecule> reference,
                                           std::optional<ClassArg<cls::BestAlignmentParameters>> params) {
  // Uses BestAlignmentParameters, so or_default supplies the defaults of that class, which is
  // found from the type of params.
  return result_object(facade::best_alignment_to_with_params(self, *reference, or_default(params)));
}

PyResult<PyRef> Molecule_best_alignment_to_with_params(const Molecule& self, ClassArg<cls::Molecule> reference,
                                                       ClassArg<cls::BestAlignmentParameters> params) {
  return result_object(facade::best_alignment_to_with_params(self, *reference, *params));
}

PyResult<PyRef> Molecule_best_rmsd_to(const Molecule& self, ClassArg<cls::Molecule> reference,
                                      std::optional<ClassArg<cls::BestAlignmentParameters>> params) {
  // Takes the same record as best_alignment_to, so one object can be used for both calls.
  return result_object(facade::best_rmsd_to_with_params(self, *reference, or_default(params)));
}

PyResult<PyRef> Molecule_best_rmsd_to_with_params(const Molecule& self, ClassArg<cls::Molecule> reference,
                                                  ClassArg<cls::BestAlignmentParameters> params) {
  return result_object(facade::best_rmsd_to_with_params(self, *reference, *params));
}

PyResult<PyRef> Molecule_coordinate_rmsd_to(const Molecule& self, ClassArg<cls::Molecule> reference,
                                            std::optional<ClassArg<cls::CoordinateRmsdParameters>> params) {
  // Has a record class of its own; an AlignmentParameters object is refused when the arguments are
  // read.
  return result_object(facade::coordinate_rmsd_to_with_params(self, *reference, or_default(params)));
}

PyResult<PyRef> Molecule_coordinate_rmsd_to_with_params(const Molecule& self, ClassArg<cls::Molecule> reference,
                                                        ClassArg<cls::CoordinateRmsdParameters> params) {
  return result_object(facade::coordinate_rmsd_to_with_params(self, *reference, *params));
}

namespace {

// Separate from result_object because a vector has to become a list of objects. No conformer pairs
// gives an empty list, not None.
PyResult<PyRef> conformer_rmsd_list(Result<std::vector<facade::ConformerRmsd>, errors::AlignmentError> result) {
  if (!result) return fail_with(result.error());
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(result->size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < result->size(); ++i) {
    // Copies the entry into its own object, so an item of the list stays usable without the
    // others. A failure frees the list together with the items already placed.
    QM_PY_TRY(PyRef item, create_class_object<cls::ConformerRmsd>(facade::ConformerRmsd((*result)[i])));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

}  // namespace

PyResult<PyRef> Molecule_all_conformer_best_rmsds(const Molecule& self,
                                                  std::optional<ClassArg<cls::AllConformerRmsdParameters>> params) {
  // Works on one molecule and takes no reference; the pairs of conformers are named by the ids in
  // the returned items.
  return conformer_rmsd_list(facade::all_conformer_best_rmsds_with_params(self, or_default(params)));
}

PyResult<PyRef> Molecule_all_conformer_best_rmsds_with_params(const Molecule& self,
                                                              ClassArg<cls::AllConformerRmsdParameters> params) {
  return conformer_rmsd_list(facade::all_conformer_best_rmsds_with_params(self, *params));
}

PyResult<PyRef> Molecule_with_alignment_to(const Molecule& self, ClassArg<cls::Molecule> reference,
                                           std::optional<ClassArg<cls::AlignmentParameters>> params) {
  // The receiver is const and stays as it was: the aligned molecule is the first item of the
  // returned tuple and the AlignmentResult the second.
  return pair_object<cls::AlignmentResult>(facade::with_alignment_to_with_params(self, *reference, or_default(params)));
}

PyResult<PyRef> Molecule_with_alignment_to_with_params(const Molecule& self, ClassArg<cls::Molecule> reference,
                                                       ClassArg<cls::AlignmentParameters> params) {
  return pair_object<cls::AlignmentResult>(facade::with_alignment_to_with_params(self, *reference, *params));
}

// Changes the receiver in place. The reference comes in as a plain object, not as a checked
// ClassArg, because it may be the receiver itself, which is already borrowed for writing; align_to
// sorts that case out.
PyResult<PyRef> Molecule_align_to_(Molecule& self, PyObject* reference,
                                   std::optional<ClassArg<cls::AlignmentParameters>> params) {
  return align_to(self, reference, or_default(params));
}

PyResult<PyRef> Molecule_align_to_with_params_(Molecule& self, PyObject* reference,
                                               ClassArg<cls::AlignmentParameters> params) {
  // The record is required here, and the path through the weight check and the snapshot is the
  // same as without it.
  return align_to(self, reference, *params);
}

PyResult<PyRef> Molecule_with_aligned_conformers(const Molecule& self,
                                                 std::optional<ClassArg<cls::ConformerAlignmentParameters>> params) {
  // Returns the new molecule with a ConformerAlignmentReport. The template argument names the
  // class of the second item; the first is a Molecule in each use.
  return pair_object<cls::ConformerAlignmentReport>(
      facade::with_aligned_conformers_with_params(self, or_default(params)));
}

PyResult<PyRef> Molecule_with_aligned_conformers_with_params(const Molecule& self,
                                                             ClassArg<cls::ConformerAlignmentParameters> params) {
  return pair_object<cls::ConformerAlignmentReport>(facade::with_aligned_conformers_with_params(self, *params));
}

// The in-place form: the receiver is written, and what comes back is the report alone, without a
// molecule beside it. With no reference argument, there is no second object to borrow and the
// snapshot step of align_to is not needed.
PyResult<PyRef> Molecule_align_conformers_(Molecule& self,
                                           std::optional<ClassArg<cls::ConformerAlignmentParameters>> params) {
  return result_object(facade::align_conformers_with_params_(self, or_default(params)));
}

PyResult<PyRef> Molecule_align_conformers_with_params_(Molecule& self,
                                                       ClassArg<cls::ConformerAlignmentParameters> params) {
  // The record is borrowed through params for the whole call, so the facade can read it while it
  // writes the receiver.
  return result_object(facade::align_conformers_with_params_(self, *params));
}

}  // namespace quillmere::py::bodies
