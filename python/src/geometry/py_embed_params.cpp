// EmbedParams from Python: the keyword constructor (its two maps read from dicts), the presets,
// one reading method per field, the JSON form; and the smoothed bounds matrix of a Molecule as a
// NumPy array.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_coordinate_array.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/errors/display.hpp"

#include <string>
#include "quillmere/facade/geometry/embed_bounds.hpp"

namespace quillmere::py::bodies {

namespace {

using facade::EmbedParams;

// Reads an optional Python dict into a Map by passing each key and value to read_entry, which
// returns a converted pair or an error. An empty dict gives an engaged but empty map, which is not
// the same result as no map.
template <class Map, class ReadEntry>
PyResult<std::optional<Map>> read_params_dict(std::optional<PyObject*> obj, std::string_view argument,
                                              ReadEntry&& read_entry) {
  // An omitted argument, a null pointer and an explicit None all mean "no map" and give an empty
  // optional.
  if (!obj || *obj == nullptr || *obj == Py_None) return std::optional<Map>{};
  PyObject* dict = *obj;
  if (!PyDict_Check(dict)) return fail(make_argument_error(argument, not_an_instance(dict, "dict")));
  Map map;
  // The size before the first entry is the reference for both change checks in the loop.
  const Py_ssize_t size = PyDict_Size(dict);
  Py_ssize_t pos = 0;
  Py_ssize_t seen = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  // Reading an entry may run Python code that changes the dict; that ends the call rather than
  // reading storage that has moved.
  while (PyDict_Next(dict, &pos, &key, &value)) {
    // Catches a change that keeps the size: if reading an entry of a two-key dict removes one key
    // and adds another, the size is still 2, but the loop may reach a third entry, and then seen
    // is 3 and the call fails.
    if (++seen > size) return fail(internal_failure("dictionary keys changed during iteration"));
    // PyDict_Next hands out borrowed references. Python code run by read_entry could delete the
    // entry and free both objects, so they are held for the whole turn.
    PyRef held_key = PyRef::borrow(key);
    PyRef held_value = PyRef::borrow(value);
    auto entry = read_entry(held_key.get(), held_value.get());
    // The argument name is attached here, so the entry readers can report a fault without knowing
    // which parameter they serve.
    if (!entry) return fail(make_argument_error(argument, std::move(entry).error()));
    // Checked after the entry is read and before PyDict_Next runs again, because iteration must
    // not continue over a dict that has grown or shrunk.
    if (PyDict_Size(dict) != size) return fail(internal_failure("dictionary changed size during iteration"));
    // If two dict keys convert to the same map key, the one read later replaces the earlier.
    map.insert_or_assign(entry->first, entry->second);
  }
  return std::optional<Map>{std::move(map)};
}

// Converts one coord_map entry: the key becomes a signed 32-bit atom number and the value must be
// a sequence of exactly three numbers. The entry 0: (1.0, 2.0, 3.0) gives atom 0 with the array
// {1.0, 2.0, 3.0}.
PyResult<std::pair<std::int32_t, std::array<double, 3>>> read_coord_entry(PyObject* key, PyObject* value) {
  QM_PY_TRY(std::int32_t atom, extract_i32_argument(key));
  // The sequence protocol is tested, not a concrete type, so lists and tuples both pass.
  if (PySequence_Check(value) == 0) return fail(not_an_instance(value, "Sequence"));
  const Py_ssize_t size = PySequence_Size(value);
  // PySequence_Size may call a Python __len__ that raises; a negative result means that the
  // exception is set and has to be fetched.
  if (size < 0) return fail(PyError::fetch());
  if (size != 3)
    return fail(PyError::value_error("expected a sequence of length 3 (got " + std::to_string(size) + ")"));
  std::array<double, 3> xyz{};
  for (Py_ssize_t i = 0; i < 3; ++i) {
    // PySequence_GetItem returns a new reference, so it is stolen into item and dropped each turn.
    // It can also fail after the length check, for example when a custom __getitem__ raises.
    PyRef item = PyRef::steal(PySequence_GetItem(value, i));
    if (!item) return fail(PyError::fetch());
    QM_PY_TRY(xyz[static_cast<std::size_t>(i)], extract_f64_argument(item.get()));
    // The limit of every coordinate input, which the JSON form's reader keeps to as well, so that
    // what `to_json` writes reads back.
    if (!facade::coordinate_in_range(xyz[static_cast<std::size_t>(i)]))
      return fail(PyError::value_error("coordinate must be a finite number within the coordinate limit of 1e15"));
  }
  return std::pair{atom, xyz};
}

// Converts one cpci entry, such as (0, 1): 2.5, into the pair {0, 1} and the charge 2.5. The two
// numbers keep the order given; nothing here sorts them.
PyResult<std::pair<std::pair<std::uint32_t, std::uint32_t>, double>> read_cpci_entry(PyObject* key, PyObject* value) {
  if (!PyTuple_Check(key)) return fail(not_an_instance(key, "tuple"));
  // The unchecked tuple macros are valid only because PyTuple_Check passed above, and the items
  // are read only after the length is known to be 2.
  const Py_ssize_t size = PyTuple_GET_SIZE(key);
  if (size != 2)
    return fail(PyError::value_error("expected tuple of length 2, but got tuple of length " + std::to_string(size)));
  // PyTuple_GET_ITEM lends its references. The tuple is kept alive by held_key in
  // read_params_dict, so the items need no owner of their own.
  QM_PY_TRY(std::uint32_t first, extract_u32_argument(PyTuple_GET_ITEM(key, 0)));
  QM_PY_TRY(std::uint32_t second, extract_u32_argument(PyTuple_GET_ITEM(key, 1)));
  QM_PY_TRY(double charge, extract_f64_argument(value));
  return std::pair{std::pair{first, second}, charge};
}

// The shared last step of the presets and the JSON reader: the params are moved into a new Python
// object, so no two calls hand out the same one.
PyResult<PyRef> params_object(EmbedParams params) { return create_class_object<cls::EmbedParams>(std::move(params)); }

}  // namespace

// Copies each argument into its field and reads the two dicts on the way. The scalars are stored
// as given, without range checks at this level. The failures field has no argument here and keeps
// its default.
PyResult<EmbedParams> EmbedParams_tp_new(
    std::uint32_t max_iterations, std::int32_t num_threads, std::int32_t random_seed, bool clear_confs,
    bool use_random_coords, double box_size_mult, bool rand_neg_eig, std::uint32_t num_zero_fail,
    std::optional<PyObject*> coord_map, double optimizer_force_tol, bool ignore_smoothing_failures,
    bool enforce_chirality, bool use_exp_torsion_angle_prefs, bool use_basic_knowledge, bool verbose,
    double basin_thresh, double prune_rms_thresh, bool only_heavy_atoms_for_rms, std::uint32_t et_version,
    bool embed_fragments_separately, bool use_small_ring_torsions, bool use_macrocycle_torsions,
    bool use_macrocycle14config, std::uint32_t timeout, std::optional<PyObject*> cpci, bool force_trans_amides,
    bool use_symmetry_for_pruning, double bounds_mat_force_scaling, bool track_failures,
    bool enable_sequential_random_seeds, bool symmetrize_conjugated_terminal_groups_for_pruning) {
  EmbedParams p;
  p.max_iterations = max_iterations;
  p.num_threads = num_threads;
  p.random_seed = random_seed;
  p.clear_confs = clear_confs;
  p.use_random_coords = use_random_coords;
  p.box_size_mult = box_size_mult;
  p.rand_neg_eig = rand_neg_eig;
  p.num_zero_fail = num_zero_fail;
  // Returns at once on a bad entry, so when both dicts are faulty the caller hears about coord_map
  // and cpci is never looked at.
  QM_PY_TRY(p.coord_map, read_params_dict<facade::CoordMap>(coord_map, "coord_map", read_coord_entry));
  p.optimizer_force_tol = optimizer_force_tol;
  p.ignore_smoothing_failures = ignore_smoothing_failures;
  p.enforce_chirality = enforce_chirality;
  p.use_exp_torsion_angle_prefs = use_exp_torsion_angle_prefs;
  p.use_basic_knowledge = use_basic_knowledge;
  p.verbose = verbose;
  p.basin_thresh = basin_thresh;
  p.prune_rms_thresh = prune_rms_thresh;
  p.only_heavy_atoms_for_rms = only_heavy_atoms_for_rms;
  p.et_version = et_version;
  p.embed_fragments_separately = embed_fragments_separately;
  p.use_small_ring_torsions = use_small_ring_torsions;
  p.use_macrocycle_torsions = use_macrocycle_torsions;
  p.use_macrocycle14config = use_macrocycle14config;
  p.timeout = timeout;
  // Omitting cpci or passing None leaves the field empty, which EmbedParams_cpci reads back as
  // None.
  QM_PY_TRY(p.cpci, read_params_dict<facade::CpciMap>(cpci, "cpci", read_cpci_entry));
  p.force_trans_amides = force_trans_amides;
  p.use_symmetry_for_pruning = use_symmetry_for_pruning;
  p.bounds_mat_force_scaling = bounds_mat_force_scaling;
  p.track_failures = track_failures;
  p.enable_sequential_random_seeds = enable_sequential_random_seeds;
  p.symmetrize_conjugated_terminal_groups_for_pruning = symmetrize_conjugated_terminal_groups_for_pruning;
  return p;
}

// Gives the same settings as the dg preset, not those of the keyword constructor, which starts
// from a default-constructed EmbedParams.
PyResult<PyRef> EmbedParams_new() { return params_object(EmbedParams::dg()); }
PyResult<PyRef> EmbedParams_dg() { return params_object(EmbedParams::dg()); }
PyResult<PyRef> EmbedParams_kdg() { return params_object(EmbedParams::kdg()); }
PyResult<PyRef> EmbedParams_etdg() { return params_object(EmbedParams::etdg()); }
PyResult<PyRef> EmbedParams_etdg_v2() { return params_object(EmbedParams::etdg_v2()); }
PyResult<PyRef> EmbedParams_etkdg() { return params_object(EmbedParams::etkdg()); }
PyResult<PyRef> EmbedParams_etkdg_v2() { return params_object(EmbedParams::etkdg_v2()); }
PyResult<PyRef> EmbedParams_etkdg_v3() { return params_object(EmbedParams::etkdg_v3()); }
PyResult<PyRef> EmbedParams_sr_etkdg_v3() { return params_object(EmbedParams::sr_etkdg_v3()); }

// The field name is pasted into the function name and also used as the member, so both must be
// spelled alike. The two maps are left out because they need their own conversion to None or a
// dict.
#define QM_EMBED_PARAMS_FIELD(field) \
  PyResult<PyRef> EmbedParams_##field(const EmbedParams& self) { return to_python(self.field); }
QM_EMBED_PARAMS_FIELD(max_iterations)
QM_EMBED_PARAMS_FIELD(num_threads)
QM_EMBED_PARAMS_FIELD(random_seed)
QM_EMBED_PARAMS_FIELD(clear_confs)
QM_EMBED_PARAMS_FIELD(use_random_coords)
QM_EMBED_PARAMS_FIELD(box_size_mult)
QM_EMBED_PARAMS_FIELD(rand_neg_eig)
QM_EMBED_PARAMS_FIELD(num_zero_fail)
QM_EMBED_PARAMS_FIELD(optimizer_force_tol)
QM_EMBED_PARAMS_FIELD(ignore_smoothing_failures)
QM_EMBED_PARAMS_FIELD(enforce_chirality)
QM_EMBED_PARAMS_FIELD(use_exp_torsion_angle_prefs)
QM_EMBED_PARAMS_FIELD(use_basic_knowledge)
QM_EMBED_PARAMS_FIELD(verbose)
QM_EMBED_PARAMS_FIELD(basin_thresh)
QM_EMBED_PARAMS_FIELD(prune_rms_thresh)
QM_EMBED_PARAMS_FIELD(only_heavy_atoms_for_rms)
QM_EMBED_PARAMS_FIELD(et_version)
QM_EMBED_PARAMS_FIELD(embed_fragments_separately)
QM_EMBED_PARAMS_FIELD(use_small_ring_torsions)
QM_EMBED_PARAMS_FIELD(use_macrocycle_torsions)
QM_EMBED_PARAMS_FIELD(use_macrocycle14config)
QM_EMBED_PARAMS_FIELD(timeout)
QM_EMBED_PARAMS_FIELD(force_trans_amides)
QM_EMBED_PARAMS_FIELD(use_symmetry_for_pruning)
QM_EMBED_PARAMS_FIELD(bounds_mat_force_scaling)
QM_EMBED_PARAMS_FIELD(track_failures)
QM_EMBED_PARAMS_FIELD(enable_sequential_random_seeds)
QM_EMBED_PARAMS_FIELD(symmetrize_conjugated_terminal_groups_for_pruning)
QM_EMBED_PARAMS_FIELD(failures)
#undef QM_EMBED_PARAMS_FIELD

PyResult<PyRef> EmbedParams_coord_map(const EmbedParams& self) {
  // No map reads back as None, an empty map as an empty dict. The dict is built anew on each call,
  // so changing it in Python does not reach self.
  if (!self.coord_map) return none();
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return fail(PyError::fetch());
  for (const auto& [atom, point] : *self.coord_map) {
    QM_PY_TRY(PyRef key, to_python(atom));
    // The fixed array is copied into a vector, so a point goes through the same conversion as the
    // rows of a conformer.
    QM_PY_TRY(PyRef xyz, to_python(std::vector<double>(point.begin(), point.end())));
    if (PyDict_SetItem(dict.get(), key.get(), xyz.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}

PyResult<PyRef> EmbedParams_cpci(const EmbedParams& self) {
  // Keeps the same distinction as coord_map: None for no map, an empty dict for an empty one.
  if (!self.cpci) return none();
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return fail(PyError::fetch());
  for (const auto& [pair, charge] : *self.cpci) {
    PyRef key = PyRef::steal(
        Py_BuildValue("(II)", static_cast<unsigned int>(pair.first), static_cast<unsigned int>(pair.second)));
    if (!key) return fail(PyError::fetch());
    QM_PY_TRY(PyRef value, to_python(charge));
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}

PyResult<PyRef> EmbedParams_to_json(const EmbedParams& self) { return to_python(facade::to_json(self)); }

// The reader's faults are plain ValueErrors carrying the library's message, with no `domain` or
// `kind`.
PyResult<PyRef> EmbedParams_with_json(const EmbedParams& self, std::string_view json) {
  // self is taken as const and the outcome is a separate value, so the object the method was
  // called on stays unchanged whether or not reading succeeds.
  auto read = facade::with_json(self, json);
  if (!read) return fail(PyError::value_error(read.error().message()));
  return params_object(*std::move(read));
}

// Shows just four of the fields, so two objects with equal text may still differ. The flag is
// written as lower-case true or false, so the text is for reading and is not a Python expression
// to evaluate.
PyResult<std::string> EmbedParams_tp_repr(const EmbedParams& self) {
  std::string out = "EmbedParams(random_seed=" + std::to_string(self.random_seed) +
                    ", num_threads=" + std::to_string(self.num_threads) + ", prune_rms_thresh=";
  // The float goes through the formatter used for error messages and not std::to_string, which
  // would fix it at six decimals.
  errors::append_float_message(out, self.prune_rms_thresh);
  out += self.clear_confs ? ", clear_confs=true)" : ", clear_confs=false)";
  return out;
}

// A failed step is a plain ValueError with the step's error as its cause. A smoothing failure is
// no error (the bounds are handed out as they stand), but the caller is told by a RuntimeWarning:
// the array may then break the triangle inequality.
PyResult<PyRef> Molecule_dg_bounds_matrix(const facade::Molecule& self) {
  auto bounds = facade::dg_bounds(self.topology());
  if (!bounds) return fail(convert_error_source(errors::ErrorRef::of(bounds.error())));
  // The warning is raised only for unsmoothed bounds. PyErr_WarnEx returns a negative value when
  // the caller's filters turn warnings into exceptions, and then that exception is passed on and
  // no array is returned.
  if (!bounds->smoothed && PyErr_WarnEx(PyExc_RuntimeWarning, "Could not triangle bounds smooth molecule.", 1) < 0)
    return fail(PyError::fetch());
  // The matrix is square, so one dimension serves for both rows and columns: a dimension of 5
  // gives a 5 by 5 array.
  const std::uint64_t n = bounds->matrix.dimension();
  return float64_matrix(bounds->matrix.data(), n, n);
}

}  // namespace quillmere::py::bodies
