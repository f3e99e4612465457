// The test-only module `qm_error_test`: raises chosen library errors through the conversion road
// and exposes the small boundary services (enumeration lookup, strict decoding, outside-object
// calls, home-directory expansion) and the stored property values of every kind that no public
// method reaches yet. It registers the exception and value classes of every group under their
// names, as the module does.
#include "runtime/py_args.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "runtime/py_module.hpp"
#include "molecule/py_stereoisomers.hpp"

#include "quillmere/errors/bio.gen.hpp"
#include "quillmere/errors/core.gen.hpp"
#include "quillmere/errors/depict.gen.hpp"
#include "quillmere/errors/descriptors.gen.hpp"
#include "quillmere/errors/facade.gen.hpp"
#include "quillmere/errors/model.gen.hpp"
#include "quillmere/errors/search.gen.hpp"
#include "quillmere/errors/smiles.gen.hpp"
#include "quillmere/errors/stereo.gen.hpp"

#include "quillmere/model/property_keys.hpp"
#include "quillmere/model/property_value.hpp"
#include "quillmere/model/topology.hpp"
#include "quillmere/bio/residue.hpp"
#include "quillmere/bio/structure.hpp"
#include "quillmere/depict/ring_templates.hpp"
#include "quillmere/search/smarts_parse.hpp"
#include "quillmere/search/substruct_match.hpp"

#include "structures/py_bio_rows.hpp"

#include <functional>
#include <limits>
#include <map>

namespace quillmere::py::error_test {
namespace {

using namespace quillmere::errors;
using types::AtomId;
using types::BondId;

// The innermost cause that many cases wrap. It is only an error value naming bond 3 and atom 1; no
// topology holding such a bond is built to get it.
TopologyError self_loop() { return TopologyError::SelfLoopBond{BondId{3}, AtomId{1}}; }

// Seven of the cases raise or wrap this one value, so they share atom 2 and the same two texts
// below their own outer kind. A change to any field here changes what each of those cases raises.
ValenceError invalid_valence() {
  return ValenceError::InvalidValence{AtomId{2},
                                      7,
                                      -1,
                                      ValencePhase::Explicit,
                                      std::nullopt,
                                      "too many bonds",
                                      "Explicit valence for atom # 2 N, 4, is greater than permitted"};
}

// A stereoisomer enumeration failure as the operation reports it.
OperationError enumeration_failure(StereoisomerError inner) {
  // The inner error is moved into a shared constant object, so the run error holds a pointer to it
  // and not the error itself. Copies of the outer error therefore share one inner error.
  return OperationError::Enumeration{EnumerationRunError{std::make_shared<const StereoisomerError>(std::move(inner))}};
}

// Nests three library errors: stereoisomer, then valence, then topology. Passed through
// enumeration_failure it gains the operation error on the outside, which gives the deep chain of
// the parked case.
StereoisomerError valence_of_self_loop() {
  return StereoisomerError::Valence{Box<ValenceError>(ValenceError(ValenceError::InvalidTopology{self_loop()}))};
}

// A callback-exception slot holding KeyError('x'), as a failed callback leaves it.
std::shared_ptr<CallbackExceptionSlot> parked_slot(bool poisoned) {
  auto slot = std::make_shared<CallbackExceptionSlot>();
  // The exception goes through the interpreter's error indicator: it is set as a class and a
  // value, fetched back, and normalized into a real KeyError instance. PyErr_SetObject takes its
  // own reference to the text, so the temporary can release its one at the end of the statement.
  PyErr_SetObject(PyExc_KeyError, PyRef::steal(PyUnicode_FromString("x")).get());
  PyRef exception = PyError::fetch().normalize();
  // This has to run before the move below, which gives the reference away. Setting a cause, even a
  // null one, also turns on the suppress-context flag in Python.
  PyException_SetCause(exception.get(), nullptr);  // a fresh exception: no cause, context suppressed
  slot->exception = DeferredRef(std::move(exception));
  // The flag is the only thing in which the slots of the two parked cases differ.
  slot->poisoned = poisoned;
  return slot;
}

// Each case is one library error value, raised as a wrapper would raise it.
const std::map<std::string, std::function<PyError()>, std::less<>>& cases() {
  // The table is built on the first call and stores factories, not errors, so listing the names
  // creates no exception and each raise gets a fresh one. The transparent comparison lets find()
  // take a string_view without building a string. Names have to be unique: a map keeps the first
  // of two equal keys and drops the second silently.
  static const std::map<std::string, std::function<PyError()>, std::less<>> k_cases{
      {"sanitize_invalid_operations",
       [] { return library_error(SanitizeError(SanitizeError::InvalidOperations{4096u, 4096u})); }},
      {"sanitize_kekulize_chain",
       [] {
         // Three levels deep: the sanitize error carries its stage and a kekulize error, which in
         // turn carries the topology error.
         return library_error(SanitizeError(SanitizeError::Kekulize{
             SanitizeStage::Kekulize, KekulizeError(KekulizeError::InvalidTopology{self_loop()})}));
       }},
      {"kekulize_not_kekulizable",
       [] { return library_error(KekulizeError(KekulizeError::NotKekulizable{{AtomId{0}, AtomId{4}}})); }},
      {"kekulize_valence_mismatch",
       [] { return library_error(KekulizeError(KekulizeError::PostconditionValenceMismatch{AtomId{1}, -1, 3})); }},
      {"kekulize_integer_overflow",
       [] { return library_error(KekulizeError(KekulizeError::IntegerOverflow{AtomId{5}, "explicit valence"})); }},
      {"kekulize_valence", [] { return library_error(KekulizeError(KekulizeError::Valence{invalid_valence()})); }},
      {"matrix_unsupported_bond_order",
       [] {
         return library_error(
             ActiveSelectionError(ActiveSelectionError::UnsupportedBondOrder{BondId{2}, types::BondOrder::Quadruple}));
       }},
      {"matrix_endpoint_missing",
       [] {
         return library_error(
             ActiveSelectionError(ActiveSelectionError::ActiveBondEndpointMissing{BondId{1}, "end", AtomId{3}}));
       }},
      {"matrix_invalid_topology",
       [] { return library_error(ActiveSelectionError(ActiveSelectionError::InvalidTopology{self_loop()})); }},
      {"valence_invalid_valence", [] { return library_error(invalid_valence()); }},
      {"operation_contract",
       [] {
         return library_error(OperationError(OperationError::OperationContract{"with_x", "outputs", "differs", 1, 2}));
       }},
      {"operation_invalid_topology",
       [] { return library_error(OperationError(OperationError::InvalidTopology{self_loop()})); }},
      {"operation_invalid_coordinates",
       [] {
         return library_error(
             OperationError(OperationError::InvalidCoordinates{CoordinatesError::DuplicateConformerId{"2D", 4}}));
       }},
      {"smiles_serialization_write",
       [] {
         // Wraps a SMILES write error in the serialization error, so the raised case has an outer
         // kind and one cause beneath it.
         return library_error(SmilesSerializationError(
             SmilesSerializationError::Write{SmilesWriteError(SmilesWriteError::UnclosedRing{1})}));
       }},
      {"topology_plain", [] { return library_error(self_loop()); }},
      {"ranking_fallback_chain",
       [] { return library_error(RankingError(RankingError::InvalidTopology{self_loop()})); }},
      {"property_cache_valence",
       [] { return library_error(PropertyCacheError(PropertyCacheError::Valence{invalid_valence()})); }},
      {"stereoisomer_invalid_flipper_atom",
       [] { return library_error(StereoisomerError(StereoisomerError::InvalidFlipperAtom{.atom = 7})); }},
      {"stereoisomer_invalid_flipper_bond",
       [] { return library_error(StereoisomerError(StereoisomerError::InvalidFlipperBond{.bond = 4})); }},
      {"stereoisomer_random_bits",
       [] {
         return library_error(StereoisomerError(StereoisomerError::RandomBitsSource{.bit_count = 70, .message = "M"}));
       }},
      {"stereoisomer_valence",
       [] {
         return library_error(StereoisomerError(StereoisomerError::Valence{Box<ValenceError>(invalid_valence())}));
       }},
      {"stereoisomer_poisoned_source",
       [] { return library_error(StereoisomerError(StereoisomerError::RandomSourcePoisoned{PoisonError{}})); }},
      {"stereoisomer_enumeration_run",
       [] {
         // Wraps the kind that stereoisomer_invalid_flipper_atom raises directly, here with atom 2
         // in place of 7, so the same inner error can be seen both bare and inside an operation
         // error.
         return library_error(OperationError(OperationError::Enumeration{EnumerationRunError{
             std::make_shared<const StereoisomerError>(StereoisomerError::InvalidFlipperAtom{.atom = 2})}}));
       }},
      {"stereoisomer_parked_after_deep_chain",
       [] { return take_callback_exception(enumeration_failure(valence_of_self_loop()), parked_slot(false)); }},
      {"stereoisomer_parked_in_poisoned_slot",
       [] {
         // Unlike the case before it, the library error here has no deeper cause, and the slot
         // with the parked KeyError is marked poisoned.
         return take_callback_exception(enumeration_failure(StereoisomerError::InvalidFlipperAtom{.atom = 2}),
                                        parked_slot(true));
       }},
      {"stereoisomer_lock_poisoned",
       [] {
         // This one has a builder of its own and does not pass through library_error: the
         // operation name and the message are given directly as text.
         return make_stereoisomer_lock_poisoned_error("iterator.next", "poisoned lock: another task failed inside", {});
       }},
      {"smiles_property_kind",
       [] {
         // The same pair of kinds, Int and String, is raised without a wrapper by the next case,
         // so the nested and the direct form can be compared.
         return library_error(SmilesWriteError(SmilesWriteError::PropertyKind{
             PropertyValueError{types::PropertyValueKind::Int, types::PropertyValueKind::String}}));
       }},
      {"property_value_direct",
       [] {
         return library_error(PropertyValueError{types::PropertyValueKind::Int, types::PropertyValueKind::String});
       }},
      {"valence_bad_bond_type_without_bond",
       [] { return library_error(ValenceError(ValenceError::BadBondType{std::nullopt, types::BondOrder::Zero})); }},
      {"valence_invalid_topology",
       [] { return library_error(ValenceError(ValenceError::InvalidTopology{self_loop()})); }},
      {"valence_atom_out_of_range",
       [] { return library_error(ValenceError(ValenceError::AtomOutOfRange{AtomId{9}, 3})); }},
      {"cip_descriptor_property",
       [] {
         // The two kinds stand the other way round than in smiles_property_kind, so a mix-up of
         // the two fields shows when both cases are checked.
         return library_error(CipDescriptorError(CipDescriptorError::Property{
             PropertyValueError{types::PropertyValueKind::String, types::PropertyValueKind::Int}}));
       }},
      {"coordinate_z_policy",
       [] { return library_error(CoordinateInputError(CoordinateInputError::UnknownZPolicy{"zero"})); }},
      {"coordinate_three_columns",
       [] { return library_error(CoordinateInputError(CoordinateInputError::ThreeColumnsForbidden{})); }},
      {"coordinate_non_finite",
       [] {
         // NaN is unequal to itself, so whoever checks the value carried by this error has to use
         // an is-NaN test and not a comparison.
         return library_error(CoordinateInputError(
             CoordinateInputError::NonFinite{"2D", 3, 1, std::numeric_limits<double>::quiet_NaN()}));
       }},
      {"protein_projection_structure",
       [] {
         // 4294967296 is 2 to the power 32, one more than the largest value an unsigned 32-bit row
         // index can hold (4294967295).
         return library_error(ProteinReadError(ProteinReadError::Projection{
             ProteinProjectionError::Structure{BioStructureError::RowIndexTooLarge{4294967296}}}));
       }},
      {"protein_projection_entity",
       [] {
         return library_error(
             ProteinReadError(ProteinReadError::Projection{ProteinProjectionError::MissingEntityMapping{{3}}}));
       }},
      {"coordinate_duplicate_conformer",
       [] {
         return library_error(CoordinateInputError(
             CoordinateInputError::InvalidCoordinates{CoordinatesError::DuplicateConformerId{"3D", 7}}));
       }},
      // A file failure that the system gave no error number for.
      {"drawing_write_without_code",
       [] {
         return library_error(DrawingWriteError(DrawingWriteError::Io{
             "out/m.png", IoError::Error{IoErrorKind::WriteZero, "failed to write whole buffer"}}));
       }},
      {"coordinate_source_order",
       [] {
         // The four numbers all differ, so an attribute filled from the wrong field gives a
         // visibly wrong value. The row count case below uses 1, 2 and 3 in the same way.
         return library_error(CoordinateInputError(
             CoordinateInputError::InvalidCoordinates{CoordinatesError::SourceConformerOrder{1, 2, 3, 4}}));
       }},
      {"coordinate_missing_order",
       [] {
         return library_error(CoordinateInputError(
             CoordinateInputError::InvalidCoordinates{CoordinatesError::MissingSourceConformerOrder{}}));
       }},
      {"coordinate_row_count_inside",
       [] {
         return library_error(
             CoordinateInputError(CoordinateInputError::InvalidCoordinates{CoordinatesError::RowCount{"2D", 1, 2, 3}}));
       }},
      {"operation_invalid_topology_edit",
       [] {
         return library_error(OperationError(OperationError::InvalidTopologyEdit{
             TopologyEditError::InvalidSource{TopologyError::AdjacencyMismatch{}}}));
       }},
      {"descriptor_cache_poisoned",
       [] { return library_error(DescriptorReadError(DescriptorReadError::CachePoisoned{})); }},
      {"descriptor_valence",
       [] {
         return library_error(DescriptorReadError(DescriptorReadError::Algorithm{DescriptorError::Valence{
             "tpsa", Box(ValenceError(ValenceError::ImplicitValenceCacheNotInitialized{AtomId{2}}))}}));
       }},
      {"descriptor_path_rows_absent",
       [] {
         // The last field is optional and absent here. The next case gives it the value 3, so the
         // two together cover both of its forms.
         return library_error(DescriptorReadError(
             DescriptorReadError::Algorithm{DescriptorError::InvalidConnectivityPath{"chi_n_v", 3, std::nullopt}}));
       }},
      {"descriptor_path_rows",
       [] {
         return library_error(DescriptorReadError(
             DescriptorReadError::Algorithm{DescriptorError::InvalidConnectivityPath{"chi_n_v", 4, 3}}));
       }},
      {"descriptor_missing_scalar",
       [] {
         return library_error(
             DescriptorReadError(DescriptorReadError::Algorithm{DescriptorError::MissingComputedScalar{"tpsa", true}}));
       }},
      {"descriptor_crippen_cell",
       [] {
         // The cell text contains a double quote, so it also shows how a message copes with a
         // quote inside a text it reports.
         return library_error(DescriptorReadError(
             DescriptorReadError::Algorithm{DescriptorError::CrippenParamNumeric{"logp", "0.1\"x"}}));
       }},
      {"descriptor_invalid_topology",
       [] {
         return library_error(DescriptorReadError(
             DescriptorReadError::Algorithm{DescriptorError::InvalidTopology{"chi_0", Box(self_loop())}}));
       }},
      // Every kind of the potential stereo error, with values the attributes must carry.
      {"potential_stereo_InvalidPropertyKind",
       [] {
         // In the potential_stereo_ names the part after the prefix is the name of the error kind
         // that the case builds. Keep that pattern when a kind is added, since the name is the
         // only link between a test and its case.
         return library_error(PotentialStereoError(PotentialStereoError::InvalidPropertyKind{
             AtomId{3}, "_ringStereoAtoms", types::PropertyValueKind::Double}));
       }},
      {"potential_stereo_InvalidRingStereoReference",
       [] {
         // The reference is a signed number, and a negative one is given so that the sign has to
         // survive the way to Python.
         return library_error(PotentialStereoError(PotentialStereoError::InvalidRingStereoReference{AtomId{2}, -9}));
       }},
      {"potential_stereo_EmptyRingStereoReferences",
       [] { return library_error(PotentialStereoError(PotentialStereoError::EmptyRingStereoReferences{AtomId{4}})); }},
      {"potential_stereo_Ring",
       [] {
         // The ring error is itself only a wrapper here: beneath it lies the topology error of
         // self_loop.
         return library_error(
             PotentialStereoError(PotentialStereoError::Ring{RingError{RingError::InvalidTopology{self_loop()}}}));
       }},
      {"stereo_read_InvalidTopology",
       [] { return library_error(StereoReadError(StereoReadError::InvalidTopology{self_loop()})); }},
      {"potential_stereo_InvalidTopology",
       [] { return library_error(PotentialStereoError(PotentialStereoError::InvalidTopology{self_loop()})); }},
      {"potential_stereo_InvalidValence",
       [] {
         return library_error(PotentialStereoError(PotentialStereoError::InvalidValence{"explicit_valence", 3, 4}));
       }},
      {"potential_stereo_InvalidValenceValue",
       [] {
         // Carries a negative number together with the name of the field it was read for, whereas
         // the case before carries two counts and no atom.
         return library_error(
             PotentialStereoError(PotentialStereoError::InvalidValenceValue{"implicit_hydrogens", AtomId{1}, -1}));
       }},
      {"potential_stereo_AtomOutOfRange",
       [] { return library_error(PotentialStereoError(PotentialStereoError::AtomOutOfRange{AtomId{7}, 5})); }},
      {"potential_stereo_InvalidRingInfo",
       [] {
         return library_error(PotentialStereoError(
             PotentialStereoError::InvalidRingInfo{"ring information is not symmetric SSSR", 0, 2, 0}));
       }},
      {"potential_stereo_InvalidAtomDegree",
       [] { return library_error(PotentialStereoError(PotentialStereoError::InvalidAtomDegree{AtomId{1}, 7})); }},
      {"potential_stereo_InvalidBondDegree",
       [] {
         return library_error(PotentialStereoError(PotentialStereoError::InvalidBondDegree{BondId{2}, "end", 4}));
       }},
      {"potential_stereo_InvalidStereoReferences",
       [] {
         return library_error(PotentialStereoError(PotentialStereoError::InvalidStereoReferences{
             BondId{5}, "specified bond has no controlling atom on one endpoint"}));
       }},
      {"potential_stereo_UnsupportedBondOrder",
       [] {
         return library_error(
             PotentialStereoError(PotentialStereoError::UnsupportedBondOrder{BondId{1}, types::BondOrder::Dative}));
       }},
      {"potential_stereo_InvalidChiralPermutation",
       [] {
         return library_error(PotentialStereoError(PotentialStereoError::InvalidChiralPermutation{AtomId{6}, 31}));
       }},
      {"potential_stereo_AtropisomerDependencyUnavailable",
       [] {
         return library_error(PotentialStereoError(PotentialStereoError::AtropisomerDependencyUnavailable{BondId{3}}));
       }},
      {"potential_stereo_RefinementDidNotConverge",
       [] { return library_error(PotentialStereoError(PotentialStereoError::RefinementDidNotConverge{12})); }},
      {"potential_stereo_Valence",
       [] { return library_error(PotentialStereoError(PotentialStereoError::Valence{invalid_valence()})); }},
      {"potential_stereo_StereoOrder",
       [] {
         return library_error(PotentialStereoError(
             PotentialStereoError::StereoOrder{TetrahedralStereoError::BondNotIncident{BondId{4}, AtomId{1}}}));
       }},
      {"potential_stereo_DoubleStereo",
       [] {
         return library_error(PotentialStereoError(PotentialStereoError::DoubleStereo{
             DoubleBondStereoError::NotDoubleBond{BondId{0}, types::BondOrder::Single}}));
       }},
      {"potential_stereo_BondValue",
       [] {
         return library_error(
             PotentialStereoError(PotentialStereoError::BondValue{BondPropertyError::EmptyPropertyKey{}}));
       }},
      {"operation_potential_stereo",
       [] {
         // The inner error is boxed, unlike in most neighbouring cases. It is the bond degree kind
         // used above, with "begin" and 1 in place of "end" and 4, now beneath an operation error.
         return library_error(OperationError(OperationError::PotentialStereo{
             Box(PotentialStereoError(PotentialStereoError::InvalidBondDegree{BondId{2}, "begin", 1}))}));
       }},
      {"smarts_write_xor", [] { return library_error(SmartsWriteError(SmartsWriteError::XorComposite{})); }},
      {"smarts_write_valence",
       [] { return library_error(SmartsWriteError(SmartsWriteError::Valence{Box<ValenceError>(invalid_valence())})); }},
      {"substruct_periodic_table",
       [] {
         // Atomic number 6 is carbon, so the lookup yields an element and can be dereferenced at
         // once. The failure being shown is the isotope 99, not the element.
         return library_error(SubstructMatchError(SubstructMatchError::PeriodicTable{
             PeriodicTableError::UnknownIsotope{*types::Element::from_atomic_number(6), 99}}));
       }},
      {"match_query_context",
       [] {
         // The longest of the matching chains: query match, substructure match, prepared target,
         // and then the shared valence error.
         return library_error(QueryMatchError(QueryMatchError::Substruct{
             SubstructMatchError::QueryContext{PreparedTargetError::Valence{invalid_valence()}}}));
       }},
      {"match_invalid_target",
       [] { return library_error(QueryMatchError(QueryMatchError::InvalidTarget{"no atoms"})); }},
      {"query_compile_invalid_graph", [] { return library_error(InvalidGraph{"adjacency does not match topology"}); }},
  };
  // The reference is to the static table, so iterators and factories taken from it stay valid
  // between calls.
  return k_cases;
}

// Looks the name up in cases() and runs the factory found there. There is no successful outcome: a
// call ends in the error of the case, in a ValueError for an unknown name, or in the failure to
// read the argument.
PyObject* raise_case(PyObject*, PyObject* arg) {
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(std::string_view name, extract_string_argument(arg));
    auto it = cases().find(name);
    // A misspelt name raises too, so a test that accepts any exception cannot tell it from a real
    // case.
    if (it == cases().end()) return fail(PyError::value_error("no such case"));
    return fail(it->second());
  });
}

// A broken invariant of the binding, as a failed class creation or a table mismatch reports it.
PyObject* raise_internal_failure(PyObject*, PyObject*) {
  // Takes no argument and goes through internal_failure, not library_error, because no library
  // error value stands behind such a failure.
  return run_call([&]() -> PyResult<PyRef> { return fail(internal_failure("binding invariant broken")); });
}

PyObject* case_names(PyObject*, PyObject*) {
  return run_call([&]() -> PyResult<PyRef> {
    std::vector<std::string> names;
    // The names come out in the sorted order of the map, not as written above:
    // "cip_descriptor_property" is first, although "sanitize_invalid_operations" opens the table.
    // No factory is run here.
    for (const auto& [name, make] : cases()) names.push_back(name);
    return to_python(names);
  });
}

PyObject* lookup_enum(PyObject*, PyObject* args) {
  const char* cls = nullptr;
  long long code = 0;
  // Argument parsing stays outside run_call because it sets the Python error itself, so returning
  // null is enough. The text pointer is borrowed from the argument tuple and holds only for this
  // call. A number outside the long long range is refused here and never reaches the lookup.
  if (!PyArg_ParseTuple(args, "sL", &cls, &code)) return nullptr;
  return run_call([&]() { return lookup_module_enum_member(cls, code); });
}

PyObject* lookup_enum_by_name(PyObject*, PyObject* args) {
  const char* cls = nullptr;
  const char* member = nullptr;
  // Both texts are borrowed from the argument tuple, which the caller keeps alive during the call.
  // The "s" format refuses a string with an embedded null character, so the pointers can be used
  // as ordinary C strings.
  if (!PyArg_ParseTuple(args, "ss", &cls, &member)) return nullptr;
  return run_call([&]() { return lookup_module_enum_member_by_name(cls, member); });
}

PyObject* decode(PyObject*, PyObject* arg) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  // Accepts a bytes object only. The size is asked for as well, so zero bytes inside the data are
  // kept and reach the decoder; with a null size pointer the call would refuse them.
  if (PyBytes_AsStringAndSize(arg, &data, &size) < 0) return nullptr;
  return run_call([&]() { return decode_utf8_strict(std::string_view(data, static_cast<std::size_t>(size))); });
}

PyObject* call_method(PyObject*, PyObject* args) {
  PyObject* object = nullptr;
  const char* method = nullptr;
  PyObject* index = nullptr;
  // The index is optional. Left out, it stays null and selects the call without an index below.
  // None does not count as left out: it is a real object and goes on to the integer conversion.
  if (!PyArg_ParseTuple(args, "Os|O", &object, &method, &index)) return nullptr;
  return run_call([&]() -> PyResult<PyRef> {
    if (index == nullptr) return call_rdkit_method(object, method);
    // The index is converted before the method is called, so an unusable index ends the call with
    // the outside object untouched.
    QM_PY_TRY(std::uint64_t i, extract_u64_argument(index));
    return call_rdkit_method_with_index(object, method, i);
  });
}

PyObject* read_coordinate(PyObject*, PyObject* args) {
  PyObject* point = nullptr;
  const char* axis = nullptr;
  // The point is a borrowed reference and can be an object of any type at this stage; only the
  // axis has to be a string.
  if (!PyArg_ParseTuple(args, "Os", &point, &axis)) return nullptr;
  return run_call([&]() { return into_python(read_rdkit_coordinate(point, axis)); });
}

PyObject* expand_tilde(PyObject*, PyObject* arg) {
  return run_call([&]() -> PyResult<PyRef> {
    // The view points into the argument, which outlives the call, so no copy is needed for the
    // expansion.
    QM_PY_TRY(std::string_view path, extract_string_argument(arg));
    return into_python(expand_tilde_path(path));
  });
}

// Puts a ring-template text in place of the built-in one (None restores it), for this module's own
// copy of the layout.
PyObject* replace_ring_templates(PyObject*, PyObject* arg) {
  // The replacement is state that outlasts the call: later layouts in this module use it until
  // another call changes it. A test that sets a text should therefore pass None afterwards, or the
  // tests that follow see its templates.
  return run_call([&]() -> PyResult<PyRef> {
    if (arg == Py_None) {
      depict::replace_ring_templates_for_tests(std::nullopt);
      return none();
    }
    // None has been dealt with above, because it is not a string and the extraction could not give
    // the restoring value for it.
    QM_PY_TRY(std::string_view text, extract_string_argument(arg));
    // The text is copied into a string of its own, as the view is tied to the argument while the
    // replacement stays in use after the call.
    depict::replace_ring_templates_for_tests(std::string(text));
    return none();
  });
}

// Stored property values of every kind, as readers leave them on molecules, atoms and bonds.
const std::map<std::string, model::PropertyValue, std::less<>>& property_samples() {
  using model::PropertyValue;
  using types::PropertyText;
  // Samples sit at the edges of each kind. "caf\xc3\xa9" is five bytes but four characters in
  // UTF-8, and 0xff cannot occur in valid UTF-8. The smallest int is written as a subtraction
  // because 2147483648 does not fit an int literal; 4294967295 is the largest 32-bit unsigned
  // value. One list entry contains a comma and one is empty, so joined text alone could not tell
  // the entries apart. Negative zero equals zero in comparisons, so only its sign identifies it.
  static const std::map<std::string, PropertyValue, std::less<>> k_samples{
      {"string", PropertyValue::of_string(PropertyText("caf\xc3\xa9"))},
      {"string_empty", PropertyValue::of_string(PropertyText(""))},
      {"string_not_utf8", PropertyValue::of_string(PropertyText("a\xff"))},
      {"int", PropertyValue::of_int(-2147483647 - 1)},
      {"uint", PropertyValue::of_uint(4294967295u)},
      {"int_vector", PropertyValue::of_int_vector({1, -2, 3})},
      {"int_vector_empty", PropertyValue::of_int_vector({})},
      {"string_vector", PropertyValue::of_string_vector({PropertyText("a"), PropertyText("b,c"), PropertyText("")})},
      {"string_vector_empty", PropertyValue::of_string_vector({})},
      {"double", PropertyValue::of_double(2.5)},
      {"double_negative_zero", PropertyValue::of_double(-0.0)},
      {"double_infinity", PropertyValue::of_double(-std::numeric_limits<double>::infinity())},
      {"double_nan", PropertyValue::of_double(std::numeric_limits<double>::quiet_NaN())},
      {"bool_true", PropertyValue::of_bool(true)},
      {"bool_false", PropertyValue::of_bool(false)},
  };
  return k_samples;
}

PyObject* property_value(PyObject*, PyObject* arg) {
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(std::string_view name, extract_string_argument(arg));
    auto it = property_samples().find(name);
    if (it == property_samples().end()) return fail(PyError::value_error("no such sample"));
    // The Python object gets its own copy, so nothing done to it can alter the shared sample.
    return create_class_object<cls::PropertyValue>(model::PropertyValue(it->second));
  });
}

// ---- biomolecular structures that no reader makes yet ----------------------------------------

struct BioResidueSpec {
  // Names are plain pointers that the spec does not own. The fixtures pass string literals, which
  // live for the whole program.
  const char* name;
  // One atom row is made for each entry, in this order. A name may occur twice, as "CA" does in
  // the first fixture for two alternate locations.
  std::vector<const char*> atoms;
  std::int32_t seq_num;
};

// Appends one chain of the given residues to the last model; atoms sit at x = their row index.
void add_bio_chain(bio::BioStructureParts& p, const char* chain_id, std::vector<BioResidueSpec> residues) {
  // At least one model has to exist, so add_bio_model comes first. The reference stays valid
  // because nothing in this function adds to the models.
  auto& model = p.models.back();
  bio::BioChainRow c;
  c.model_id = static_cast<bio::BioModelId>(p.models.size() - 1);
  // Rows lie in flat tables, and a span names a run of them. The start is the table size before
  // the rows are added, and the length is worked out afterwards. For "three_residues" the chain
  // gets residues 0 to 2, and the residues get atom spans (start 0, length 4), (4, 2) and (6, 1).
  c.residue_span.start = static_cast<std::uint32_t>(p.residues.size());
  c.source.auth_chain_id = bio::PdbChainId::from_ascii(chain_id);
  for (const auto& r : residues) {
    bio::BioResidueRow row;
    // The chain row is not in the table yet, so the current size is the index it will get when it
    // is pushed at the end. Pushing it earlier would make each residue point one chain too far.
    row.chain_id = static_cast<bio::BioChainId>(p.chains.size());
    row.name = *bio::ResidueName::from_ascii(r.name);
    // The name alone decides the kind: it is looked up as a residue identity, and the broader kind
    // is then derived from that result, so the two fields agree with each other.
    row.residue_info_kind = bio::residue_info(bio::lookup_residue_identity(r.name)).kind;
    row.kind = bio::residue_kind_of(row.residue_info_kind);
    row.source.seq_id = bio::PdbSeqId{r.seq_num, std::nullopt};
    row.atom_span.start = static_cast<std::uint32_t>(p.atoms.size());
    for (const char* a : r.atoms) {
      bio::BioAtomRow atom;
      // Works as the chain index does: the residue is pushed after its atoms, so the table size is
      // already its future index.
      atom.residue_id = static_cast<bio::BioResidueId>(p.residues.size());
      atom.name = *bio::AtomName::from_ascii(a);
      // The first character picks the element: 'N' gives 7, 'O' gives 8 and any other gives 6.
      // "CA" and "FE" are therefore both stored with 6, as is a name that begins with a blank.
      atom.element = *types::Element::from_atomic_number(a[0] == 'N' ? 7 : a[0] == 'O' ? 8 : 6);
      p.atoms.push_back(atom);
      // Atoms and positions grow together, one position for each atom row. The size is read before
      // the push, so the first atom gets x = 0, the second x = 1, and so on across all chains and
      // models.
      p.coordinates.positions.push_back({static_cast<double>(p.coordinates.positions.size()), 0, 0});
    }
    row.atom_span.len = static_cast<std::uint32_t>(p.atoms.size() - row.atom_span.start);
    p.residues.push_back(row);
  }
  c.residue_span.len = static_cast<std::uint32_t>(p.residues.size() - c.residue_span.start);
  p.chains.push_back(c);
  // Only the length grows, so the chains of a model have to be added one after another before the
  // next model is started. A model's span could not describe chains that are scattered.
  model.chain_span.len += 1;
}

void add_bio_model(bio::BioStructureParts& p) {
  // The new model starts with an empty run at the end of the chain table, and add_bio_chain
  // lengthens it. The number counts from one, because the size is read before the push. In "mixed"
  // the three models begin at chains 0, 2 and 3 and are numbered 1, 2 and 3.
  p.models.push_back(
      {{static_cast<std::uint32_t>(p.chains.size()), 0}, static_cast<std::int32_t>(p.models.size() + 1)});
}

// Named fixtures ("large" is for the benchmark). "three_residues": ALA (N, CA with labels A and B, an unlabeled CB),
// GLY, HOH in one chain; "mixed": a water chain, a protein chain with a ligand, a ligand-only model and a second
// protein model; "ligands": no amino acid at all; "three_models": three one-atom models.
std::optional<bio::BioStructureParts> bio_fixture(std::string_view name) {
  // Each branch fills these parts by row index, so the order of the calls below fixes the indices
  // that later lines use.
  bio::BioStructureParts p;
  if (name == "three_residues") {
    add_bio_model(p);
    add_bio_chain(p, "A", {{"ALA", {"N", "CA", "CA", "CB"}, 1}, {"GLY", {"N", "CA"}, 2}, {"HOH", {"O"}, 3}});
    // Atoms 1 and 2 are the two CA rows of ALA. The labels are set afterwards because a residue
    // spec has no place for them; inserting an atom earlier would shift these indices.
    p.atoms[1].altloc = 'A';
    p.atoms[2].altloc = 'B';
    bio::BioEntityRow e;
    e.kind = bio::EntityKind::Polymer;
    e.full_sequence = {"ALA", "GLY"};
    e.subchains = {"A"};
    e.source.source_entity_id = "1";
    p.entities.push_back(e);
    // The index of the entity pushed just above. The entity lists subchain "A", and the chain's
    // label on the next line has to agree with it; the "subchain" fixture breaks exactly this
    // link.
    p.chains[0].entity_id = 0;
    p.chains[0].source.label_asym_id = "A";
    // Only the first residue gets label numbering. GLY and HOH keep the defaults, so the fixture
    // shows both filled and unfilled rows.
    p.residues[0].source.label_seq_id = 1;
    p.residues[0].source.subchain_id = "A";
    p.source_state.name = "TEST";
    bio::BioExperimentInfo experiment;
    experiment.method = "X-RAY DIFFRACTION";
    experiment.reflections.resolution_high = 1.5;
    // Two shells with default contents: their number can be checked, but they carry no values of
    // their own.
    experiment.shells.resize(2);
    p.metadata.experiments.push_back(experiment);
    p.metadata.solved_by = "MR";
    bio::BioConnection link;
    link.name = "disulf1";
    link.kind = bio::BioConnectionKind::Disulf;
    // Only the first partner is filled in; the second keeps its defaults.
    link.partner1.chain_name = *bio::PdbChainId::from_ascii("A");
    link.partner1.residue.sequence_number = 1;
    link.partner1.residue.name = *bio::ResidueName::from_ascii("ALA");
    p.connections.push_back(link);
    bio::BioNcsOperator ncs;
    ncs.id = "2";
    ncs.transform.translation = {1, 2, 3};
    p.ncs_operators.push_back(ncs);
    // The links are stored as given, not made symmetric: 5 lists 1 and 2, 1 lists 5, and 2 has no
    // entry.
    p.source_state.conect_map = {{5, {1, 2}}, {1, {5}}};
    p.source_state.info["_struct_ncs_oper.id"] = "1";
    p.input_format = bio::BioCoordinateFormat::Mmcif;
  } else if (name == "pdb_names") {
    add_bio_model(p);
    // The atom names are padded with blanks to four characters, the width of the atom name column
    // in PDB files.
    add_bio_chain(p, "A", {{"ALA", {" N  ", " CA "}, 1}});
    p.input_format = bio::BioCoordinateFormat::Pdb;
  } else if (name == "mixed") {
    add_bio_model(p);
    // Across this fixture the chains get rows W = 0, A = 1, L = 2 and B = 3. The model spans are
    // therefore (start 0, length 2), (2, 1) and (3, 1), and the water chain comes before the
    // protein chain.
    add_bio_chain(p, "W", {{"HOH", {"O"}, 1}, {"HOH", {"O"}, 2}});
    // Within one chain the ligand stands between two amino acid residues, so a reader cannot
    // simply cut the chain at the first residue that is not an amino acid.
    add_bio_chain(p, "A", {{"ALA", {"N", "CA"}, 1}, {"HEM", {"FE"}, 2}, {"MSE", {"SE"}, 3}});
    add_bio_model(p);
    add_bio_chain(p, "L", {{"NAG", {"C1"}, 1}});
    add_bio_model(p);
    add_bio_chain(p, "B", {{"GLY", {"CA"}, 1}});
    p.assemblies.resize(1);
    // The crystal is optional and has to be created before its setters can be called.
    p.crystal.emplace();
    p.crystal->set_space_group_hm("P 1 21 1");
    (void)p.crystal->set_cell(10, 20, 30, 90, 90, 90);
  } else if (name == "ligands") {
    add_bio_model(p);
    add_bio_chain(p, "L", {{"HEM", {"FE"}, 1}, {"HOH", {"O"}, 2}});
    p.metadata.authors = {"A. Author"};
  } else if (name == "empty") {
    // Parts without a single row, which is not the same as the absent result that an unknown name
    // gives below.
    return p;
  } else if (name == "large") {
    // 100,000 atoms: 10 chains of 1,000 residues of 10 atoms, every fifth residue a water.
    add_bio_model(p);
    // All ten chains are named "A" and belong to one model, so the row index is what tells them
    // apart. Residue numbers run from 0 to 999. Waters are the residues with r = 4, 9, 14 and so
    // on, 200 in each chain, and they take the same ten atom names as ALA so that the total stays
    // exact.
    for (int c = 0; c < 10; ++c) {
      std::vector<BioResidueSpec> residues;
      for (int r = 0; r < 1000; ++r)
        residues.push_back({r % 5 == 4 ? "HOH" : "ALA", {"N", "CA", "C", "O", "CB", "N", "CA", "C", "O", "CB"}, r});
      add_bio_chain(p, "A", std::move(residues));
    }
  } else if (name == "three_models") {
    // A model is opened in every round, so each ends up with a chain span of length 1, starting at
    // 0, 1 and 2.
    for (int m = 0; m < 3; ++m) {
      add_bio_model(p);
      add_bio_chain(p, "A", {{"GLY", {"CA"}, 1}});
    }
  } else {
    return std::nullopt;
  }
  return p;
}

PyObject* bio_structure(PyObject*, PyObject* arg) {
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(std::string_view name, extract_string_argument(arg));
    auto parts = bio_fixture(name);
    if (!parts) return fail(PyError::value_error("no such structure fixture"));
    // The parts go through the library's own construction, and a refusal comes back as a library
    // error. That separates this function from bio_broken_parts, which hands the parts to Python
    // without building a structure.
    auto built = bio::BioStructure::from_parts(std::move(*parts));
    if (!built) return fail(library_error(built.error()));
    // The structure is moved out of the result into a shared constant object, so the Python side
    // holds a structure that is no longer changed.
    return make_bio_structure_object(std::make_shared<const bio::BioStructure>(*std::move(built)));
  });
}

// Parts of "three_residues" with one fault each, for the validation table.
PyObject* bio_broken_parts(PyObject*, PyObject* arg) {
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(std::string_view name, extract_string_argument(arg));
    // The fixture name is known, so the result can be dereferenced. With the model and chain added
    // below, the parts have 2 models, 2 chains, 4 residues and 8 atoms; the faults are written
    // against these numbers.
    bio::BioStructureParts p = *bio_fixture("three_residues");
    add_bio_model(p);
    add_bio_chain(p, "B", {{"GLY", {"CA"}, 1}});
    if (name == "no_models") {
      p.models.clear();
    } else if (name == "gap") {
      // The second model's span should start at chain 1. Starting at 2, it leaves chain 1 in no
      // model and runs past the two chains.
      p.models[1].chain_span.start = 2;
    } else if (name == "huge_span") {
      // The span starts at 1, and 1 + 4294967295 is 2 to the power 32, which wraps to 0 in 32-bit
      // arithmetic. Only a check made with wider numbers notices that the end lies outside the
      // table.
      p.models[1].chain_span.len = 4294967295u;
    } else if (name == "parent") {
      // Chain 1 lies in the span of the second model but now names the first as its parent.
      p.chains[1].model_id = 0;
    } else if (name == "subchain") {
      // The entity of this chain lists only subchain "A", so the two no longer agree.
      p.chains[0].source.label_asym_id = "B";
    } else if (name == "coordinates") {
      // Leaves 7 positions for 8 atoms.
      p.coordinates.positions.pop_back();
    } else if (name == "earliest") {
      // Three faults at once, unlike the other names: no positions, an entity index of 5 where one
      // entity exists, and a second model that starts at the first model's chain. Which one is
      // reported shows the order in which validation checks them.
      p.coordinates.positions.clear();
      p.chains[0].entity_id = 5;
      p.models[1].chain_span.start = 0;
    } else if (name != "valid") {
      // The name "valid" passes through with the parts unchanged, as the counterpart to the faults
      // above.
      return fail(PyError::value_error("no such parts fixture"));
    }
    return create_class_object<cls::BioStructureParts>(std::move(p));
  });
}

// A coordinate block with one 2D conformer of `points` points, or none for a negative count.
PyObject* coordinate_block(PyObject*, PyObject* arg) {
  return run_call([&]() -> PyResult<PyRef> {
    // Zero and a negative number differ: 0 gives one conformer without points, while -1 gives a
    // block without any conformer.
    QM_PY_TRY(std::int64_t points, extract_i64_argument(arg));
    model::CoordinateBlock block;
    if (points >= 0) {
      model::Conformer2D conformer;
      conformer.coords.resize(static_cast<std::size_t>(points));
      block.conformers_2d.push_back(std::move(conformer));
    }
    return create_class_object<cls::CoordinateBlock>(std::move(block));
  });
}

// A coordinate block of `atoms` points per conformer that no public method builds: 2D conformers
// with the given ids, 3D conformers from (id, is_3d, props) tuples, and a source order of 0/1
// markers (None: absent). The order is taken as given, so inconsistent blocks can be made too.
PyObject* conformer_block(PyObject*, PyObject* args) {
  PyObject* two_d = nullptr;
  PyObject* three_d = nullptr;
  PyObject* order = nullptr;
  unsigned long long atoms = 0;
  // The "K" format converts without an overflow check, so the count has to be a small non-negative
  // number. The three objects are borrowed and can be anything here; their contents are checked
  // while they are read below.
  if (!PyArg_ParseTuple(args, "KOOO", &atoms, &two_d, &three_d, &order)) return nullptr;
  return run_call([&]() -> PyResult<PyRef> {
    model::CoordinateBlock block;
    QM_PY_TRY(auto ids,
              extract_sequence<std::uint64_t>(two_d, [](const PyRef& i) { return extract_u64_argument(i.get()); }));
    for (std::uint64_t id : ids) {
      model::Conformer2D c{.id = id, .coords = {}, .props = {}};
      // Each point tells where it came from: x is the atom index and y the conformer id. Id 4 with
      // three atoms gives (0, 4), (1, 4) and (2, 4).
      for (std::uint64_t a = 0; a < atoms; ++a) c.coords.push_back({double(a), double(id)});
      block.conformers_2d.push_back(std::move(c));
    }
    QM_PY_TRY(auto confs,
              extract_sequence<model::Conformer3D>(three_d, [&](const PyRef& item) -> PyResult<model::Conformer3D> {
                PyObject *id = nullptr, *flag = nullptr, *props = nullptr;
                // Each item has to be a tuple of exactly three entries. The interpreter has
                // already set the error at this point, so it is fetched into a result value, since
                // failures inside run_call travel as results.
                if (!PyArg_ParseTuple(item.get(), "OOO", &id, &flag, &props)) return fail(PyError::fetch());
                model::Conformer3D c;
                QM_PY_TRY(c.id, extract_u64_argument(id));
                QM_PY_TRY(c.is_3d, extract_bool_argument(flag));
                QM_PY_TRY(auto map, extract_string_map_argument(props));
                // The property map is optional; without one the conformer keeps an empty set of
                // properties.
                if (map)
                  for (const auto& [k, v] : *map) c.props.emplace(types::PropertyText(k), types::PropertyText(v));
                // Here z carries the id, reduced to its last three digits so that a very large id
                // still gives a small, exact number: id 1234567 gives z = 567. The constant y = 1
                // makes the points differ from the 2D ones.
                for (std::uint64_t a = 0; a < atoms; ++a) c.coords.push_back({double(a), 1.0, double(c.id % 1000)});
                return c;
              }));
    block.conformers_3d = std::move(confs);
    if (order != Py_None) {
      QM_PY_TRY(auto marks,
                extract_sequence<std::uint64_t>(order, [](const PyRef& i) { return extract_u64_argument(i.get()); }));
      // The order becomes present even when the sequence is empty, which is a different block from
      // the one None gives. Marker 0 stands for 2D and any other number for 3D.
      auto& out = block.source_conformer_order.emplace();
      for (std::uint64_t m : marks)
        out.push_back(m == 0 ? model::CoordinateDimension::TwoD : model::CoordinateDimension::ThreeD);
    }
    return create_class_object<cls::CoordinateBlock>(std::move(block));
  });
}

// Topology blocks no public method hands out: two carbons and a bond whose stored adjacency lists
// nothing, and three atoms of which the first carries a template attachment order.
model::Topology::Parts two_bonded_carbons(std::uint64_t atoms) {
  // Needs at least two atoms, because the bond names atoms 0 and 1. With three, the last atom
  // stays unbonded. The adjacency in the parts is left unfilled, and the callers depend on that or
  // leave it behind.
  model::Topology::Parts parts;
  for (std::uint64_t i = 0; i < atoms; ++i)
    parts.atoms.push_back(model::Atom{AtomId{i}, *types::Element::from_atomic_number(6), {}});
  model::Bond bond;
  bond.begin = AtomId{0};
  bond.end = AtomId{1};
  bond.order = types::BondOrder::Single;
  parts.bonds.push_back(bond);
  return parts;
}

PyObject* mismatched_adjacency_topology(PyObject*, PyObject*) {
  return run_call([&]() -> PyResult<PyRef> {
    // Refused where the parts would become a topology: no block can hold such rows.
    auto topology = model::Topology::from_parts(two_bonded_carbons(2));
    if (!topology) return fail(library_error(topology.error()));
    // Reached only if the empty adjacency were accepted; a test that expects the error would then
    // get a block and fail.
    return create_class_object<cls::TopologyBlock>(*std::move(topology));
  });
}

PyObject* templated_topology(PyObject*, PyObject*) {
  return run_call([&]() -> PyResult<PyRef> {
    model::Topology::Parts parts = two_bonded_carbons(3);
    // Creating the order can fail on its own, so it is checked before it is attached. It names
    // atoms 1 and 2, which exist only because three atoms were asked for.
    auto order = model::TemplateAttachmentOrder::create({{AtomId{1}, "R1"}, {AtomId{2}, "R2"}});
    if (!order) return fail(library_error(order.error()));
    // The order has to be attached before the atoms are moved into the topology below.
    parts.atoms[0].properties.set_template_attachment_order(*std::move(order));
    // Passes only the atoms and bonds on, not the unfilled adjacency that makes the whole-parts
    // call in mismatched_adjacency_topology fail.
    auto topology = model::Topology::from_parts(std::move(parts.atoms), std::move(parts.bonds), {}, {});
    if (!topology) return fail(library_error(topology.error()));
    return create_class_object<cls::TopologyBlock>(*std::move(topology));
  });
}

// Copies of a molecule with one field changed, for the stereo tests: what no public method sets.
// Each builds the molecule again from its parts, so nothing derived is carried over.
PyResult<PyRef> rebuilt(const facade::Molecule& m, model::Topology topology, model::CoordinateBlock coordinates) {
  // The properties are always those of the source molecule, so this helper suits changes to the
  // topology or coordinates only. The new molecule is checked again as a whole, and a refusal
  // becomes a library error.
  auto again = facade::Molecule::from_parts(std::move(topology), std::move(coordinates), m.properties());
  if (!again) return fail(library_error(again.error()));
  return create_class_object<cls::Molecule>(*std::move(again));
}

// Returns a pointer into the Python object, not a copy. It holds only while that object lives,
// which the callers' argument tuple ensures for the length of the call.
PyResult<const facade::Molecule*> molecule_of(PyObject* obj) {
  // The type has to be settled before the object is treated as a Molecule instance below. The
  // check can itself fail, and that failure is passed on separately from a plain "no".
  QM_PY_TRY(bool ok, is_instance<cls::Molecule>(obj));
  if (!ok) return fail(PyError::type_error("expected a Molecule"));
  return &as_instance<cls::Molecule>(obj)->value;
}

// with_atom_tag(molecule, atom, tag code)
PyObject* with_atom_tag(PyObject*, PyObject* args) {
  PyObject* obj = nullptr;
  unsigned long long atom = 0;
  int tag = 0;
  // The atom index is converted without an overflow check, and the tag code is later cast to the
  // enumeration as it stands, so the caller has to give an existing atom and one of the
  // enumeration's numbers.
  if (!PyArg_ParseTuple(args, "OKi", &obj, &atom, &tag)) return nullptr;
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(const facade::Molecule* m, molecule_of(obj));
    // The change is made on a clone, as the molecule belongs to a Python object that others may
    // hold.
    model::Topology t = m->topology().clone();
    t.mutable_atom_field(AtomId{atom}, &model::AtomProperties::chiral_tag) = static_cast<types::ChiralTag>(tag);
    return rebuilt(*m, std::move(t), m->coordinates());
  });
}

// with_bond_stereo(molecule, bond, stereo code, [stereo atoms])
PyObject* with_bond_stereo(PyObject*, PyObject* args) {
  PyObject* obj = nullptr;
  unsigned long long bond = 0;
  int stereo = 0;
  PyObject* atoms = nullptr;
  if (!PyArg_ParseTuple(args, "OKiO", &obj, &bond, &stereo, &atoms)) return nullptr;
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(const facade::Molecule* m, molecule_of(obj));
    model::Topology t = m->topology().clone();
    std::vector<AtomId> refs;
    for (Py_ssize_t i = 0; i < PySequence_Size(atoms); ++i) {
      // Getting an item creates a new reference, so it is stolen here and released at the end of
      // each round.
      PyRef item = PyRef::steal(PySequence_GetItem(atoms, i));
      if (!item) return fail(PyError::fetch());
      QM_PY_TRY(std::uint64_t a, extract_u64_argument(item.get()));
      refs.push_back(AtomId{a});
    }
    // The stereo value and its reference atoms are set in a single call, so the topology can judge
    // them together and refuse the pair.
    if (auto set = t.set_bond_stereo(BondId{bond}, static_cast<types::BondStereo>(stereo), refs); !set)
      return fail(library_error(set.error()));
    return rebuilt(*m, std::move(t), m->coordinates());
  });
}

// with_conformer_3d(molecule, [(x, y, z), ...], is_3d): the coordinates become one 3D conformer.
PyObject* with_conformer_3d(PyObject*, PyObject* args) {
  PyObject* obj = nullptr;
  PyObject* rows = nullptr;
  int is_3d = 1;
  // The "p" format takes any object for its truth value and writes an int, which is why the flag
  // is not declared as a bool.
  if (!PyArg_ParseTuple(args, "OOp", &obj, &rows, &is_3d)) return nullptr;
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(const facade::Molecule* m, molecule_of(obj));
    model::Conformer3D c;
    c.is_3d = is_3d != 0;
    for (Py_ssize_t i = 0; i < PySequence_Size(rows); ++i) {
      PyRef row = PyRef::steal(PySequence_GetItem(rows, i));
      if (!row) return fail(PyError::fetch());
      double xyz[3] = {};
      // Each row has to be a tuple of exactly three numbers; a shorter or longer one ends the call
      // with the error the parser set.
      if (!PyArg_ParseTuple(row.get(), "ddd", &xyz[0], &xyz[1], &xyz[2])) return fail(PyError::fetch());
      c.coords.push_back({xyz[0], xyz[1], xyz[2]});
    }
    // A new block replaces the old coordinates entirely: conformers the molecule had, 2D ones
    // included, are not carried over.
    model::CoordinateBlock block;
    block.conformers_3d.push_back(std::move(c));
    return rebuilt(*m, m->topology().clone(), std::move(block));
  });
}

// with_stored_property(molecule, key, integer): the molecule property stored as a plain Int, no
// longer listed as computed.
PyObject* with_stored_property(PyObject*, PyObject* args) {
  PyObject* obj = nullptr;
  const char* key = nullptr;
  int value = 0;
  if (!PyArg_ParseTuple(args, "Osi", &obj, &key, &value)) return nullptr;
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(const facade::Molecule* m, molecule_of(obj));
    // Works on a copy, so the source molecule keeps its property as it was.
    facade::PropertiesBlock properties = m->properties();
    // Removal has to come before the insertion, since it is what takes the key off the computed
    // list.
    if (auto r = properties.props.remove(key); !r) return fail(library_error(r.error()));
    if (auto r = properties.props.insert(model::PropertyText(key), model::PropertyValue::of_int(value)); !r) {
      return fail(library_error(r.error()));
    }
    // Built directly and not through rebuilt(), which would take over the unchanged properties of
    // the source.
    auto again = facade::Molecule::from_parts(m->topology().clone(), m->coordinates(), std::move(properties));
    if (!again) return fail(library_error(again.error()));
    return create_class_object<cls::Molecule>(*std::move(again));
  });
}

// Query graphs no SMARTS text reads into: "CC" whose first atom lists no neighbours (invalid), and
// "CC" whose second atom tests a predicate the matcher does not support.
PyResult<model::QueryGraph> parsed_query(std::string_view text) {
  // Starting from a parsed text gives the functions below a graph that is well formed except for
  // the one thing each of them changes.
  auto graph = search::parse_smarts(text);
  if (!graph) return fail(library_error(graph.error()));
  return *std::move(graph);
}

PyObject* invalid_query_graph(PyObject*, PyObject*) {
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(model::QueryGraph graph, parsed_query("CC"));
    // Atom 1 still lists atom 0 and the bond is still there, so the graph contradicts itself on
    // one side only.
    graph.adjacency[0].clear();
    return create_class_object<cls::QueryGraph>(std::move(graph));
  });
}

// "C" whose "_Name" is stored as an Int, as no reader stores it.
PyObject* int_named_query_graph(PyObject*, PyObject*) {
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(model::QueryGraph graph, parsed_query("C"));
    // The value is the integer 7, so code that asks for the name as text meets a value of another
    // kind.
    if (auto r = graph.props.insert(model::PropertyText(model::keys::k_name), model::PropertyValue::of_int(7)); !r)
      return fail(library_error(r.error()));
    return create_class_object<cls::QueryGraph>(std::move(graph));
  });
}

PyObject* unsupported_query_graph(PyObject*, PyObject*) {
  return run_call([&]() -> PyResult<PyRef> {
    QM_PY_TRY(model::QueryGraph graph, parsed_query("CC"));
    // Only the second atom is changed, so the graph keeps its shape and its first atom remains an
    // ordinary carbon test.
    graph.atoms[1].predicate = model::AtomPredicateTree(model::AtomPredicate::UnsupportedFeature{"a test feature"});
    graph.atoms[1].predicate_origin = model::PredicateOrigin::Explicit;
    return create_class_object<cls::QueryGraph>(std::move(graph));
  });
}

// match_result(atom_mapping, bond_mapping): a match as the matcher hands it out, with any entries
// (k_no_index among them) that no search of these tests finds.
PyObject* match_result(PyObject*, PyObject* args) {
  PyObject* atoms = nullptr;
  PyObject* bonds = nullptr;
  if (!PyArg_ParseTuple(args, "OO", &atoms, &bonds)) return nullptr;
  return run_call([&]() -> PyResult<PyRef> {
    const auto index = [](const PyRef& i) { return extract_u64_argument(i.get()); };
    search::MatchResult match;
    // The entries are taken as they come: neither their range nor the lengths of the two mappings
    // are compared with a molecule or a query. A bad atom entry ends the call before the bonds are
    // read.
    QM_PY_TRY(match.atom_mapping, extract_sequence<std::uint64_t>(atoms, index));
    QM_PY_TRY(match.bond_mapping, extract_sequence<std::uint64_t>(bonds, index));
    return create_class_object<cls::MatchResult>(std::move(match));
  });
}

// The flag has to fit the way the function reads its second parameter: METH_O passes the argument
// itself, METH_VARARGS a tuple and METH_NOARGS null. With a wrong flag the function would read one
// kind of object as another. The row of nulls ends the table and has to stay last.
PyMethodDef k_functions[] = {
    {"match_result", match_result, METH_VARARGS, nullptr},
    {"invalid_query_graph", invalid_query_graph, METH_NOARGS, nullptr},
    {"unsupported_query_graph", unsupported_query_graph, METH_NOARGS, nullptr},
    {"int_named_query_graph", int_named_query_graph, METH_NOARGS, nullptr},
    {"with_stored_property", with_stored_property, METH_VARARGS, nullptr},
    {"with_atom_tag", with_atom_tag, METH_VARARGS, nullptr},
    {"with_bond_stereo", with_bond_stereo, METH_VARARGS, nullptr},
    {"with_conformer_3d", with_conformer_3d, METH_VARARGS, nullptr},
    {"property_value", property_value, METH_O, nullptr},
    {"raise_case", raise_case, METH_O, nullptr},
    {"case_names", case_names, METH_NOARGS, nullptr},
    {"raise_internal_failure", raise_internal_failure, METH_NOARGS, nullptr},
    {"lookup_enum", lookup_enum, METH_VARARGS, nullptr},
    {"lookup_enum_by_name", lookup_enum_by_name, METH_VARARGS, nullptr},
    {"decode", decode, METH_O, nullptr},
    {"call_method", call_method, METH_VARARGS, nullptr},
    {"read_coordinate", read_coordinate, METH_VARARGS, nullptr},
    {"expand_tilde", expand_tilde, METH_O, nullptr},
    {"replace_ring_templates", replace_ring_templates, METH_O, nullptr},
    {"coordinate_block", coordinate_block, METH_O, nullptr},
    {"bio_structure", bio_structure, METH_O, nullptr},
    {"bio_broken_parts", bio_broken_parts, METH_O, nullptr},
    {"conformer_block", conformer_block, METH_VARARGS, nullptr},
    {"mismatched_adjacency_topology", mismatched_adjacency_topology, METH_NOARGS, nullptr},
    {"templated_topology", templated_topology, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Runs when the module is imported, after the module object has been made. For each group it adds
// the value classes and then the exception classes, and the first failure stops the import.
int module_exec(PyObject* module) {
  LockHeld held;
  for (const char* group : registration_groups()) {
    for (ClassCell* cell : group_classes(group)) {
      if (add_class_step(module, *cell) < 0) return -1;
    }
    auto added = add_group_exception_classes(module, group);
    if (!added) {
      // The error is held in the result, so it has to be put back into the interpreter before -1
      // is returned; the import machinery expects an exception to be set in that case.
      std::move(added).error().restore();
      return -1;
    }
  }
  // The text form of the sample values above, and the compiling of the query graphs above, through
  // the module's own functions.
  if (add_module_function(module, &k_function_compile_query) < 0) return -1;
  // The last step's own result, 0 or -1, serves as the result of the whole function.
  return add_module_function(module, &k_function_property_value_to_text);
}

// Slots store untyped pointers, hence the cast. The zero entry ends the list.
PyModuleDef_Slot k_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(module_exec)}, {0, nullptr}};
// The size 0 means that the module keeps no state of its own, and the presence of slots selects
// multi-phase initialization, which does not allow a negative size.
PyModuleDef k_module_def = {
    PyModuleDef_HEAD_INIT, "qm_error_test", "", 0, k_functions, k_slots, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace quillmere::py::error_test

// Returns the definition and not a finished module; the interpreter then creates the module and
// runs module_exec. The part of the name after PyInit_ has to match the module's file name, or the
// import does not find this function.
PyMODINIT_FUNC PyInit_qm_error_test() { return PyModuleDef_Init(&quillmere::py::error_test::k_module_def); }
