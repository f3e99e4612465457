// Substance groups, their ids and display parts, and stereo groups: immutable values whose getters
// hand out new objects and lists holding copies.
#include <array>
#include <string>

#include "generated/py_catalogue.gen.hpp"
#include "runtime/py_class.hpp"

namespace quillmere::py::bodies {

namespace {

// Ids come out as Python ints in stored order, with duplicates kept; an empty vector gives an
// empty list, not None.
template <class Id>
PyResult<PyRef> id_list(const std::vector<Id>& ids) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(ids.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    QM_PY_TRY(PyRef item, to_python_unsigned(static_cast<std::uint64_t>(ids[i])));
    // PyList_SET_ITEM takes over the reference, so `release()` must give it up or it would be
    // dropped twice. If a later item fails, the early return frees the partly filled list, whose
    // unset slots are still null, which list deallocation accepts.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

PyResult<PyRef> point_list(const model::SGroupPoint& p) { return to_python(std::vector<double>(p.begin(), p.end())); }

// A sequence of exactly three items; its length is checked before any item is read.
PyResult<void> check_triple(PyObject* obj) {
  // A `str` counts as a sequence here: "abc" passes with length 3 and is turned down only when its
  // first item is read as a number or a point.
  if (PySequence_Check(obj) == 0) return fail(not_an_instance(obj, "Sequence"));
  // The length may come from a Python `__len__`, which can raise; a negative result means that
  // exception is pending and is passed on.
  const Py_ssize_t n = PyObject_Size(obj);
  if (n < 0) return fail(PyError::fetch());
  if (n != 3) return fail(PyError::value_error("expected a sequence of length 3 (got " + std::to_string(n) + ")"));
  return {};
}

// Items are read by integer key through the general item protocol, so tuples, lists and other
// sequence types work alike. A sequence that shrinks after the length check raises its own error
// at the lookup, and that error is returned.
PyResult<model::SGroupPoint> extract_point(PyObject* obj) {
  QM_PY_TRY_VOID(check_triple(obj));
  model::SGroupPoint point{};
  for (Py_ssize_t i = 0; i < 3; ++i) {
    PyRef key = PyRef::steal(PyLong_FromSsize_t(i));
    if (!key) return fail(PyError::fetch());
    PyRef item = PyRef::steal(PyObject_GetItem(obj, key.get()));
    if (!item) return fail(PyError::fetch());
    const double v = PyFloat_AsDouble(item.get());
    // -1.0 is both the error marker and a valid coordinate, so only a pending exception makes it a
    // failure: (0, -1.0, 2) is accepted. NaN and infinities are stored unchanged.
    if (v == -1.0 && PyErr_Occurred() != nullptr) return fail(PyError::fetch());
    point[static_cast<std::size_t>(i)] = v;
  }
  return point;
}

}  // namespace

PyResult<PyRef> SubstanceGroupId_new(std::uint64_t index) {
  return create_class_object<cls::SubstanceGroupId>(types::SubstanceGroupId{index});
}

PyResult<PyRef> SubstanceGroupId_index(const types::SubstanceGroupId& self) {
  return to_python_unsigned(static_cast<std::uint64_t>(self));
}

// Expects three points of three numbers each, such as [[0, 0, 0], [1, 0, 0], [0, 1, 0]]. A flat
// [0, 0, 0] passes the outer check but fails in `extract_point`, because an int is not a sequence.
PyResult<PyRef> SGroupBracket_new(PyObject* points) {
  QM_PY_TRY_VOID(check_triple(points));
  model::SGroupBracket bracket;
  for (Py_ssize_t i = 0; i < 3; ++i) {
    PyRef key = PyRef::steal(PyLong_FromSsize_t(i));
    if (!key) return fail(PyError::fetch());
    PyRef item = PyRef::steal(PyObject_GetItem(points, key.get()));
    if (!item) return fail(PyError::fetch());
    QM_PY_TRY(bracket.points[static_cast<std::size_t>(i)], extract_point(item.get()));
  }
  return create_class_object<cls::SGroupBracket>(std::move(bracket));
}

// The nested lists are built anew on each call, so editing them from Python does not change the
// bracket.
PyResult<PyRef> SGroupBracket_points(const model::SGroupBracket& self) {
  PyRef list = PyRef::steal(PyList_New(3));
  if (!list) return fail(PyError::fetch());
  for (Py_ssize_t i = 0; i < 3; ++i) {
    QM_PY_TRY(PyRef item, point_list(self.points[static_cast<std::size_t>(i)]));
    PyList_SET_ITEM(list.get(), i, item.release());
  }
  return list;
}

// The vector is converted first, so a bad one fails before any object is created. The bond number
// is stored without being looked up in a molecule.
PyResult<PyRef> SGroupCState_new(std::uint64_t bond, PyObject* vector) {
  QM_PY_TRY(model::SGroupPoint v, extract_point(vector));
  return create_class_object<cls::SGroupCState>(model::SGroupCState{BondId{bond}, v});
}

PyResult<PyRef> SGroupCState_bond(const model::SGroupCState& self) {
  return to_python_unsigned(static_cast<std::uint64_t>(self.bond));
}

PyResult<PyRef> SGroupCState_vector(const model::SGroupCState& self) { return point_list(self.vector); }

PyResult<PyRef> SGroupDisplay_brackets(const model::SGroupDisplay& self) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.brackets.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.brackets.size(); ++i) {
    // The explicit copy gives the Python bracket its own points, independent of the display it
    // came from.
    QM_PY_TRY(PyRef item, create_class_object<cls::SGroupBracket>(model::SGroupBracket(self.brackets[i])));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

// Only the id and kind are set; the other fields keep the defaults of `model::SubstanceGroup`.
PyResult<PyRef> SubstanceGroup_new(ClassArg<cls::SubstanceGroupId> id, ClassArg<cls::SubstanceGroupKind> kind) {
  model::SubstanceGroup group;
  group.id = *id;
  group.kind = *kind;
  return create_class_object<cls::SubstanceGroup>(std::move(group));
}

PyResult<PyRef> SubstanceGroup_id(const model::SubstanceGroup& self) {
  return create_class_object<cls::SubstanceGroupId>(types::SubstanceGroupId(self.id));
}

PyResult<PyRef> SubstanceGroup_kind(const model::SubstanceGroup& self) {
  return create_class_object<cls::SubstanceGroupKind>(model::SubstanceGroupKind(self.kind));
}

// None means the group has no display at all, which differs from a display whose bracket list is
// empty.
PyResult<PyRef> SubstanceGroup_display(const model::SubstanceGroup& self) {
  if (!self.display) return none();
  return create_class_object<cls::SGroupDisplay>(model::SGroupDisplay(*self.display));
}

PyResult<PyRef> SubstanceGroup_cstates(const model::SubstanceGroup& self) {
  PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(self.cstates.size())));
  if (!list) return fail(PyError::fetch());
  for (std::size_t i = 0; i < self.cstates.size(); ++i) {
    QM_PY_TRY(PyRef item, create_class_object<cls::SGroupCState>(model::SGroupCState(self.cstates[i])));
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

PyResult<PyRef> SubstanceGroup_head_crossing_bonds(const model::SubstanceGroup& self) {
  return id_list(self.head_crossing_bonds);
}

PyResult<PyRef> SubstanceGroup_crossing_bond_correspondence(const model::SubstanceGroup& self) {
  return id_list(self.crossing_bond_correspondence);
}

// Tests whether an id is present, not its value, so an id of 0 comes back as 0 and only a missing
// one as None.
PyResult<PyRef> StereoGroup_id(const model::StereoGroup& self) {
  if (!self.id) return none();
  return to_python_unsigned(*self.id);
}

PyResult<PyRef> StereoGroup_atoms(const model::StereoGroup& self) { return id_list(self.atoms); }

PyResult<PyRef> StereoGroup_bonds(const model::StereoGroup& self) { return id_list(self.bonds); }

}  // namespace quillmere::py::bodies
