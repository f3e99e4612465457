// The 2D layout from Python: the parameter class (its coordinate map read from a dict of points)
// and the four Molecule methods that run the layout operation.
#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"
#include "runtime/py_errors.hpp"
#include "quillmere/facade/depiction/depict_ops.hpp"

#include <string>

namespace quillmere::py::bodies {

namespace {

using facade::Molecule;
using Points = std::map<std::uint64_t, depict::Vec2>;

// Takes any object that passes the sequence check, such as a tuple or a list, and reads its two
// items as x and y. The errors carry no argument name; read_coordinate_map adds it.
PyResult<depict::Vec2> read_point(PyObject* value) {
  if (PySequence_Check(value) == 0) return fail(not_an_instance(value, "Sequence"));
  const Py_ssize_t size = PySequence_Size(value);
  // A negative size means that the object's own length method raised, and that exception is still
  // pending.
  if (size < 0) return fail(PyError::fetch());
  if (size != 2)
    return fail(PyError::value_error("expected a sequence of length 2 (got " + std::to_string(size) + ")"));
  double xy[2] = {};
  for (Py_ssize_t i = 0; i < 2; ++i) {
    // PySequence_GetItem returns a new reference, which PyRef releases at the end of each pass. It
    // can also run Python code, which is why the caller rechecks the dict afterwards.
    PyRef item = PyRef::steal(PySequence_GetItem(value, i));
    if (!item) return fail(PyError::fetch());
    QM_PY_TRY(xy[i], extract_f64_argument(item.get()));
  }
  return depict::Vec2{xy[0], xy[1]};
}

// Reading a value may run Python code that changes the dict; that ends the call rather than
// reading storage that has moved.
PyResult<Points> read_coordinate_map(PyObject* obj) {
  // An absent argument and None both give this empty map, the same as passing an empty dict.
  Points points;
  if (obj == nullptr || obj == Py_None) return points;
  if (!PyDict_Check(obj)) return fail(make_argument_error("coordinate_map", not_an_instance(obj, "dict")));
  const Py_ssize_t size = PyDict_Size(obj);
  // PyDict_Next keeps its place in pos, which must start at 0 and not be changed by the loop.
  Py_ssize_t pos = 0;
  Py_ssize_t seen = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(obj, &pos, &key, &value)) {
    // Catches keys swapped while the size stays equal: a dict that began with 2 entries fails when
    // a third is delivered.
    if (++seen > size) return fail(internal_failure("dictionary keys changed during iteration"));
    // PyDict_Next lends its references. Holding both keeps the key and value alive if the
    // conversions below run code that removes them from the dict.
    PyRef held_key = PyRef::borrow(key);
    PyRef held_value = PyRef::borrow(value);
    auto atom = extract_u64_argument(held_key.get());
    if (!atom) return fail(make_argument_error("coordinate_map", std::move(atom).error()));
    auto point = read_point(held_value.get());
    if (!point) return fail(make_argument_error("coordinate_map", std::move(point).error()));
    // Checked after both conversions and before the next PyDict_Next, since either conversion may
    // have added or removed entries.
    if (PyDict_Size(obj) != size) return fail(internal_failure("dictionary changed size during iteration"));
    // Distinct keys that convert to the same atom number share one slot, and the later one wins.
    points[*atom] = *point;
  }
  return points;
}

// Moves the laid-out molecule into a new Python object, for the methods that leave self as it was.
PyResult<PyRef> layout_result(Result<Molecule, errors::OperationError> result) {
  if (!result) return fail_with(result.error());
  return create_class_object<cls::Molecule>(*std::move(result));
}

// Counterpart of layout_result for the in-place methods: success carries no value, so Python
// receives None.
PyResult<PyRef> layout_status(const Result<void, errors::OperationError>& result) {
  if (!result) return fail_with(result.error());
  return none();
}

}  // namespace

PyResult<depict::Coordinate2DParams> Coordinate2DParams_tp_new(std::optional<PyObject*> coordinate_map,
                                                               bool canonical_orientation, bool clear_existing_2d,
                                                               std::uint32_t flips_per_sample, std::uint32_t samples,
                                                               std::int32_t sample_seed, bool permute_degree_four,
                                                               bool force_rdkit, bool use_ring_templates) {
  // value_or turns a missing argument into nullptr, which read_coordinate_map treats like None.
  QM_PY_TRY(Points points, read_coordinate_map(coordinate_map.value_or(nullptr)));
  return depict::Coordinate2DParams{.coordinate_map = std::move(points),
                                    .flips_per_sample = flips_per_sample,
                                    .samples = samples,
                                    .sample_seed = sample_seed,
                                    .canonical_orientation = canonical_orientation,
                                    .clear_existing_2d = clear_existing_2d,
                                    .permute_degree_four = permute_degree_four,
                                    .force_rdkit = force_rdkit,
                                    .use_ring_templates = use_ring_templates};
}

// Builds a fresh dict on each call, so changes made to it in Python do not reach the stored
// parameters.
PyResult<PyRef> Coordinate2DParams_get_coordinate_map(const depict::Coordinate2DParams& self) {
  PyRef dict = PyRef::steal(PyDict_New());
  if (!dict) return fail(PyError::fetch());
  for (const auto& [atom, point] : self.coordinate_map) {
    QM_PY_TRY(PyRef k, to_python(atom));
    QM_PY_TRY(PyRef v, to_python(std::vector<double>{point.x, point.y}));
    // PyDict_SetItem takes its own references, so k and v can release theirs at the end of the
    // pass.
    if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return fail(PyError::fetch());
  }
  return dict;
}

// The empty braces stand for a default-constructed parameter object, so the defaults come from the
// struct and not from the Python constructor.
PyResult<PyRef> Molecule_with_2d_coordinates(const Molecule& self) {
  return layout_result(facade::with_2d_coordinates_with_params(self, {}));
}

PyResult<PyRef> Molecule_with_2d_coordinates_with_params(const Molecule& self,
                                                         ClassArg<cls::Coordinate2DParams> params) {
  return layout_result(facade::with_2d_coordinates_with_params(self, *params));
}

// Takes self by non-const reference, unlike Molecule_with_2d_coordinates, and reports through
// layout_status instead of returning a molecule.
PyResult<PyRef> Molecule_compute_2d_coordinates_(Molecule& self) {
  return layout_status(facade::compute_2d_coordinates_with_params_(self, {}));
}

PyResult<PyRef> Molecule_compute_2d_coordinates_with_params_(Molecule& self, ClassArg<cls::Coordinate2DParams> params) {
  return layout_status(facade::compute_2d_coordinates_with_params_(self, *params));
}

}  // namespace quillmere::py::bodies
